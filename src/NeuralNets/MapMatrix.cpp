/*
 * Looks up a map's layer-1-to-layer-2 matrix, first checking the layer count, table sizes and both
 * layers, so that a partly built map yields null instead of indexing past its tables.
 */
#include "NeuralNets/MapMatrix.h"

#include <cstddef>

#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {

TBasicConnections* MapMatrix(TKohonenNetwork& map) {
  const int n = map.numLayers;
  if (n < 3 || map.layers.size() < static_cast<std::size_t>(n) ||
      map.priv_conns_index.size() < static_cast<std::size_t>(n) ||
      map.priv_conns.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(n) ||
      map.layers[1] == nullptr || map.layers[2] == nullptr) {
    return nullptr;
  }
  // The index is to-layer first, then from-layer; a matrix that exists but is not connected also
  // gives null.
  TBasicConnections* matrix = map.priv_conns_index[2][1].get();
  return matrix != nullptr && matrix->IsConnected() ? matrix : nullptr;
}

}  // namespace kartlo
