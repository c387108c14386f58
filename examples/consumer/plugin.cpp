// Library code inside a shared object: builds only when that code is position-independent.
#include <exception>

#include <kartlo/kartlo.h>

extern "C" int kartlo_plugin_nodes(const char* mapFile) {
  try {
    kartlo::FileTools tools;
    auto network = tools.LoadNetwork(mapFile);
    return network->layers[static_cast<std::size_t>(network->outLayer)]->numNeurons;
  } catch (const std::exception&) {
    return -1;
  }
}

extern "C" const char* kartlo_plugin_version() { return kartlo::kVersion; }
