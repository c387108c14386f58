// Loads a map and a data set and prints each row's best node: its index and grid coordinates.
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include <kartlo/kartlo.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: best_nodes MAP DATA\n";
    // Wrong argument count exits with 2, so callers can tell usage errors from the 1 returned for
    // maps or data sets that cannot be used.
    return 2;
  }
  try {
    kartlo::FileTools tools;
    std::unique_ptr<kartlo::TBasicNetwork> network = tools.LoadNetwork(argv[1]);
    auto* map = dynamic_cast<kartlo::TKohonenNetwork*>(network.get());
    std::unique_ptr<kartlo::Data> data;
    if (map == nullptr || tools.LoadDataSet(argv[2], data) != kartlo::FileTools::kSuccess ||
        data == nullptr) {
      std::cerr << "best_nodes: cannot use " << argv[1] << " with " << argv[2] << '\n';
      return 1;
    }
    std::vector<double> row(static_cast<std::size_t>(data->GetNumInputs()));
    std::vector<double> weights(row.size());
    // One coordinate per map dimension, filled by IndexToCoordinates for each row's best node.
    std::vector<int> coordinates(static_cast<std::size_t>(map->numDimensions));
    // Starts reading at the first row, so the loop's GetNumRows reads cover the whole set.
    data->Rewind();
    for (int r = 0; r < data->GetNumRows(); ++r) {
      data->GetNextRow(row.data(), nullptr, nullptr);
      const int node = map->FindBestNode(row.data(), weights.data());
      map->IndexToCoordinates(coordinates.data(), node);
      std::cout << node;
      for (int c : coordinates) std::cout << ' ' << c;
      std::cout << '\n';
    }
  } catch (const std::exception& e) {  // every error of the library is a std::exception
    std::cerr << "best_nodes: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
