// The recall road on a pair of in-memory files: the input is the network file, a line "%%",
// then the data set file. The whole-file road (load, map, write) ends with a complete result
// or with one of the exceptions the driver handles; a result must read back with the same
// rows. The streaming road in blocks of a few rows read in small chunks must end alike on one
// thread and on two, with every byte the same: status, messages, and what reached the result
// (a descriptor, so a partial result counts too). In blocks of its own size it ends with the
// same status and result, which is the whole-file road's result when that has one with rows,
// and the same messages but for the row-line warning: that is given once a block holding the
// row is read, so a read error later in the same block comes first.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "DataObject/Data.h"
#include "Driver/Kartlo.h"
#include "FileHandler/FileTools.h"
#include "FuzzSupport.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"

using kartlo::Data;
using kartlo::FileTools;
using kartlo::fuzz::Require;

namespace {

constexpr long long kMaxWork = 50'000'000;

/// What the whole-file road did.
struct WholeFile {
  bool tooMuch = false;  ///< the map is too large to try on this many rows
  std::string written;   ///< the result, "" when the road stopped
};

WholeFile Road(const std::string& networkText, const std::string& dataText) {
  WholeFile outcome;
  FileTools networkTools;
  FileTools dataTools;
  std::istringstream networkIn(networkText);
  const std::unique_ptr<kartlo::TBasicNetwork> network = networkTools.ReadNetwork(networkIn);
  Require(network != nullptr, "null network without an error");
  auto* map = dynamic_cast<kartlo::TKohonenNetwork*>(network.get());
  if (map == nullptr) return outcome;
  // A small file may describe a large map; mapping it is honest work, not a hang, so rows
  // (at most one per two bytes of data) times weights is bounded here to keep every run
  // quick.
  const long long weights =
      static_cast<long long>(map->layers[1]->numNeurons) * map->layers[2]->numNeurons;
  if (weights * static_cast<long long>(dataText.size() / 2 + 1) > kMaxWork) {
    outcome.tooMuch = true;
    return outcome;
  }

  std::istringstream dataIn(dataText);
  std::unique_ptr<Data> input;
  if (dataTools.ReadDataSet(dataIn, input) != FileTools::kSuccess) return outcome;
  if (input == nullptr) return outcome;
  const std::unique_ptr<Data> result = map->MapToCoordinates(input.get());
  Require(result != nullptr, "null result without an error");
  Require(result->MbrNdxRows == input->MbrNdxRows, "result rows differ from input rows");
  std::ostringstream out;
  Require(dataTools.WriteDataSet(out, result.get(), nullptr) == FileTools::kSuccess,
          "the result cannot be written");
  outcome.written = out.str();
  return outcome;
}

/// A file in memory, named through /proc/self/fd.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& text) : fd_(::memfd_create("kartlo-fuzz", 0)) {
    Require(fd_ >= 0, "memfd_create failed");
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      Require(n > 0, "writing a memory file failed");
      done += static_cast<std::size_t>(n);
    }
    Require(::lseek(fd_, 0, SEEK_SET) == 0, "seeking a memory file failed");
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }
  std::string Text() const {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    for (off_t at = 0; (n = ::pread(fd_, buffer, sizeof buffer, at)) > 0; at += n) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fd_;
};

/// What a streaming run left.
struct Streamed {
  int status;
  std::string out;
  std::string err;
  std::string result;
};

Streamed Stream(const MemoryFile& network, const std::string& dataText,
                const kartlo::TRecallSettings& settings) {
  const MemoryFile result("");
  std::istringstream in(dataText);
  std::ostringstream out;
  std::ostringstream err;
  const std::string networkName = network.Name();
  const std::string resultName = result.Name();
  const int status = kartlo::RunHandled(
      [&] {
        return kartlo::RecallRoad(networkName.c_str(), "-", resultName.c_str(), in, out, err,
                                  settings);
      },
      out, err);
  return {status, out.str(), err.str(), result.Text()};
}

/// The lines of `messages` that are no warnings.
std::string WithoutWarnings(const std::string& messages) {
  std::string kept;
  std::istringstream lines(messages);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(": warning: ") == std::string::npos) kept += line + '\n';
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const auto files = kartlo::fuzz::NetworkAndData(data, size);
  if (!files) return 0;
  const std::string& networkText = files->first;
  const std::string& dataText = files->second;

  WholeFile whole;
  if (!kartlo::fuzz::Completes([&] { whole = Road(networkText, dataText); })) {
    whole = WholeFile{};
  }
  if (whole.tooMuch) return 0;

  if (!whole.written.empty()) {
    // The result is a complete data set file.
    std::istringstream in(whole.written);
    FileTools tools;
    std::unique_ptr<Data> back;
    try {
      Require(tools.ReadDataSet(in, back) == FileTools::kSuccess, "result refused");
    } catch (const FileTools::Error& e) {
      kartlo::fuzz::Finding("result refused: " + e.message + "\n" + whole.written);
    }
  }

  const MemoryFile network(networkText);
  const int blockRows = 1 + static_cast<int>(size % 5);
  const std::size_t chunk = 1 + size % 61;
  const Streamed alone = Stream(network, dataText, {1, blockRows, chunk});
  const Streamed paired = Stream(network, dataText, {2, blockRows, chunk});
  Require(paired.status == alone.status, "the status differs with two threads");
  Require(paired.out == alone.out, "standard output differs with two threads");
  Require(paired.err == alone.err, "messages differ with two threads");
  Require(paired.result == alone.result, "the result differs with two threads");
  const Streamed large = Stream(network, dataText, {1, 0, 0});
  Require(large.status == alone.status, "the status differs with the block size");
  Require(large.out == alone.out, "standard output differs with the block size");
  Require(WithoutWarnings(large.err) == WithoutWarnings(alone.err),
          "messages differ with the block size");
  Require(large.result == alone.result, "the result differs with the block size");
  // (An empty data set whose width is not the map's is refused by the streaming road, as one
  // with rows would be.)
  if (!whole.written.empty() && whole.written.find("[Rows = 0]") == std::string::npos) {
    Require(alone.status == 0, "the streaming road fails where the whole-file road does not");
    Require(alone.result == whole.written, "the streaming road's result differs");
  }
  return 0;
}
