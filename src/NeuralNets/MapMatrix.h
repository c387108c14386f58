#pragma once

namespace kartlo {

class TBasicConnections;
class TKohonenNetwork;

/// The connected matrix joining a map's input layer (1) to its map layer (2), or null when
/// the map lacks either layer or the matrix: what a map read from a file must have before
/// its weights are read.
TBasicConnections* MapMatrix(TKohonenNetwork& map);

}  // namespace kartlo
