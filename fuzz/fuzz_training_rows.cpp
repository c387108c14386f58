// The reader of the rows training takes in (data set files and delimited text), and training
// on whatever it accepts:
//  - the shares of 2 and 3 processes, one after the other, are the rows read whole;
//  - a small map trained by batch and online training comes out the same, to the bit, on
//    one thread and on three (chunks of a few rows, so that even small inputs are split), and
//    batch training on two processes (threads playing them) holding a part of the rows each
//    gives that map too;
//  - rows of which none can be placed are refused alike on every thread and process count.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DataObject/TRowMatrix.h"
#include "Driver/TrainingInput.h"
#include "FuzzSupport.h"
#include "Grid/TMapGrid.h"
#include "Training/TEpochReport.h"
#include "Training/TMapTrainer.h"
#include "Parallel/WholeChunks.h"
#include "Support/TThreadGroup.h"

using kartlo::fuzz::Require;

namespace {

/// Inputs larger than these are read but not trained on, to keep every run short.
constexpr std::size_t kMaxRows = 2000;
constexpr int kMaxColumns = 64;

/// Share `rank` of `processes` of `text` as one input; false when the reader refuses it.
bool Read(const std::string& text, int rank, int processes, kartlo::TRowMatrix& rows) {
  std::istringstream in(text);
  kartlo::TTrainingSource source;
  source.name = "input";
  source.stream = &in;
  source.size = text.size();
  try {
    kartlo::ReadTrainingRows({source}, {}, rank, processes, rows);
    return true;
  } catch (const kartlo::TTrainingInputError& e) {
    Require(std::strlen(e.what()) > 0, "empty error message");
  } catch (const std::bad_alloc&) {
  }
  return false;
}

/// The rows' values with every NaN the same, to compare bits.
std::vector<std::uint64_t> Bits(const kartlo::TRowMatrix& rows) {
  std::vector<std::uint64_t> bits;
  for (double v : rows.Values()) {
    std::uint64_t b = 0;
    if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(&b, &v, sizeof b);
    bits.push_back(b);
  }
  return bits;
}

const kartlo::TMapGrid& Grid() {
  static const kartlo::TMapGrid grid({3, 2});
  return grid;
}

/// The trained map, or no weights when training refuses rows of which none has a best node
/// (every value missing or too large to measure): a refusal every thread count must agree on.
std::vector<double> Train(const kartlo::TRowMatrix& rows, kartlo::TTrainingSettings settings,
                          int threads) {
  settings.threads = threads;
  try {
    return kartlo::TMapTrainer::Train(rows, Grid(), settings);
  } catch (const kartlo::TNoRowPlaced&) {
    return {};
  }
}

/// Batch training on two processes, the first holding rows [0, cut).
std::vector<double> TrainOnTwo(const kartlo::TRowMatrix& rows,
                               const kartlo::TTrainingSettings& settings, std::size_t cut) {
  kartlo::testsupport::TThreadGroup processes(2);
  const std::vector<std::vector<double>> maps =
      processes.Run<std::vector<double>>([&](kartlo::TProcessGroup& group) {
        kartlo::TRowMatrix part(rows.Columns());
        const std::size_t from = group.Rank() == 0 ? 0 : cut;
        const std::size_t to = group.Rank() == 0 ? cut : rows.Rows();
        for (std::size_t r = from; r < to; ++r) part.AppendRows(rows.Row(r), 1);
        kartlo::GatherWholeChunks(part, settings.chunkRows, group);
        try {
          return kartlo::TMapTrainer::Train(part, Grid(), settings, {}, group);
        } catch (const kartlo::TNoRowPlaced&) {
          return std::vector<double>{};
        }
      });
  Require(maps[0] == maps[1], "processes ended with different maps");
  return maps[0];
}

void RequireSameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  Require(a.size() == b.size() &&
              (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0),
          what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const std::string text(reinterpret_cast<const char*>(data), size);
  kartlo::TRowMatrix rows;
  if (!Read(text, 0, 1, rows)) return 0;
  Require(rows.Values().size() == rows.Rows() * static_cast<std::size_t>(rows.Columns()),
          "row count and values disagree");
  const std::vector<std::uint64_t> whole = Bits(rows);
  for (int processes : {2, 3}) {
    std::vector<std::uint64_t> shares;
    for (int rank = 0; rank < processes; ++rank) {
      kartlo::TRowMatrix part;
      Require(Read(text, rank, processes, part), "a share refused what the whole accepts");
      Require(part.Columns() == rows.Columns(), "a share has other columns");
      const std::vector<std::uint64_t> bits = Bits(part);
      shares.insert(shares.end(), bits.begin(), bits.end());
    }
    Require(shares == whole, "the shares are not the rows read whole");
  }
  if (rows.Rows() == 0 || rows.Rows() > kMaxRows || rows.Columns() > kMaxColumns) return 0;

  kartlo::TTrainingSettings settings;
  settings.epochs = 2;
  settings.radius = {1.5, 0.5};
  settings.chunkRows = 3;
  const std::size_t cut = size % (rows.Rows() + 1);
  for (auto init : {kartlo::TTrainingSettings::Init::Linear, kartlo::TTrainingSettings::Init::Random}) {
    settings.init = init;
    settings.mode = kartlo::TTrainingSettings::Mode::Batch;
    for (auto kind : {kartlo::TNeighbourhoodKind::Gaussian, kartlo::TNeighbourhoodKind::Bubble}) {
      settings.neighbourhood = kind;
      const std::vector<double> one = Train(rows, settings, 1);
      RequireSameBits(one, Train(rows, settings, 3), "the map depends on the thread count");
      RequireSameBits(one, TrainOnTwo(rows, settings, cut), "the map depends on the processes");
    }
    settings.mode = kartlo::TTrainingSettings::Mode::Online;
    RequireSameBits(Train(rows, settings, 1), Train(rows, settings, 3),
                    "the map depends on the thread count");
  }
  return 0;
}
