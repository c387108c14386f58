// The reader of the rows training takes in, and training on whatever it accepts: a small map
// trained by batch and online training must come out the same, to the bit, on one thread and
// on three (chunks of a few rows, so that even small inputs are split), and a row count that
// the reader reports must be the rows it holds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "DataObject/TRowMatrix.h"
#include "FileHandler/DataSetRows.h"
#include "FileHandler/FileTools.h"
#include "FuzzSupport.h"
#include "NeuralNets/TMapGrid.h"
#include "NeuralNets/TMapTrainer.h"

using kartlo::fuzz::Require;

namespace {

/// Inputs larger than these are read but not trained on, to keep every run short.
constexpr std::size_t kMaxRows = 2000;
constexpr int kMaxColumns = 64;

std::vector<double> Train(const kartlo::TRowMatrix& rows, kartlo::TTrainingSettings settings,
                          int threads) {
  settings.threads = threads;
  return kartlo::TMapTrainer::Train(rows, kartlo::TMapGrid({3, 2}), settings);
}

void RequireSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  Require(a.size() == b.size() &&
              std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0,
          "the map depends on the thread count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const std::string text(reinterpret_cast<const char*>(data), size);
  kartlo::TRowMatrix rows;
  if (!kartlo::fuzz::Completes([&] {
        std::istringstream in(text);
        kartlo::FileTools tools;
        kartlo::ReadDataSetRows(tools, in, rows, size);
      }))
    return 0;
  Require(rows.Columns() > 0, "rows without columns accepted");
  Require(rows.Values().size() == rows.Rows() * static_cast<std::size_t>(rows.Columns()),
          "row count and values disagree");
  if (rows.Rows() == 0 || rows.Rows() > kMaxRows || rows.Columns() > kMaxColumns) return 0;

  kartlo::TTrainingSettings settings;
  settings.epochs = 2;
  settings.radius = {1.5, 0.5};
  settings.chunkRows = 3;
  for (auto init : {kartlo::TTrainingSettings::Init::Linear, kartlo::TTrainingSettings::Init::Random}) {
    settings.init = init;
    settings.mode = kartlo::TTrainingSettings::Mode::Batch;
    settings.neighbourhood = kartlo::TNeighbourhoodKind::Gaussian;
    RequireSameBits(Train(rows, settings, 1), Train(rows, settings, 3));
    settings.neighbourhood = kartlo::TNeighbourhoodKind::Bubble;
    RequireSameBits(Train(rows, settings, 1), Train(rows, settings, 3));
    settings.mode = kartlo::TTrainingSettings::Mode::Online;
    RequireSameBits(Train(rows, settings, 1), Train(rows, settings, 3));
  }
  return 0;
}
