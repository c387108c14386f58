// The data set reader as the recall road runs it, through the line counter with the row
// watch on: the first byte of the input chooses the counter's chunk size, the rest is the
// file. Through a counter of any chunk size the reader takes exactly what it takes from a
// plain stream (the same values, or the same error after the same bytes), an error names the
// line of the last byte taken, and the watch finds the same row whatever the chunk size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"
#include "FileHandler/TDataSetReader.h"
#include "Text/TLineCountingBuffer.h"
#include "FuzzSupport.h"

using kartlo::FileTools;
using kartlo::TDataSetReader;
using kartlo::TLineCountingBuffer;
using kartlo::fuzz::Require;

namespace {

constexpr int kBlockRows = 7;

struct Outcome {
  std::vector<double> values;
  std::string error;  ///< the message, "" when the file was read
  long line = 0;      ///< the error's line
  std::string mismatch;
  std::size_t taken = 0;  ///< bytes taken from a plain stream when it stopped
};

/// Reads the whole data set from `in` in blocks of rows, as the recall road does.
Outcome Read(std::istream& in, bool watch) {
  Outcome outcome;
  FileTools tools;
  TDataSetReader reader(tools, in);
  reader.KeepLabels(false);
  reader.CheckRowLines(watch);
  try {
    reader.ReadHeader();
    kartlo::TRowBlock block;
    // Rows of nothing take nothing from the file, however many the header says.
    const bool empty = !reader.Layout().part1 && !reader.Layout().part2;
    const int rows = empty ? 0 : reader.Header().rows;
    for (int first = 0; first < rows; first += kBlockRows) {
      block.Clear();
      reader.ReadRows(std::min(kBlockRows, rows - first), block);
      for (const auto* part : {&block.in1, &block.out1, &block.in2, &block.out2}) {
        outcome.values.insert(outcome.values.end(), part->begin(), part->end());
      }
      if (const auto m = reader.TakeRowLineMismatch()) {
        Require(outcome.mismatch.empty(), "a second mismatch");
        Require(m->row >= 1 && m->line >= 1 && m->values >= 1 && m->expected >= 1,
                "a mismatch out of range");
        outcome.mismatch = std::to_string(m->row) + "/" + std::to_string(m->line) + "/" +
                           std::to_string(m->values) + "/" + std::to_string(m->expected);
      }
    }
    reader.ReadEnd();
  } catch (const FileTools::Error& e) {
    Require(!e.message.empty(), "empty error message");
    outcome.error = e.message;
    outcome.line = e.line;
  }
  return outcome;
}

/// Equal, with NaNs equal to NaNs.
bool Same(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double x, double y) { return x == y || (x != x && y != y); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::istringstream plainIn(text);
  Outcome plain;
  if (!kartlo::fuzz::Completes([&] { plain = Read(plainIn, false); })) return 0;
  plain.taken = static_cast<std::size_t>(
      plainIn.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in));

  std::optional<std::string> mismatch;
  for (const std::size_t c : {chunk, TLineCountingBuffer::kChunk}) {
    std::istringstream source(text);
    TLineCountingBuffer lines(*source.rdbuf(), "in", c);
    std::istream in(&lines);
    Outcome counted;
    if (!kartlo::fuzz::Completes([&] { counted = Read(in, true); })) {
      kartlo::fuzz::Finding("refused otherwise through a line counter");
    }
    Require(counted.error == plain.error, "another error through a line counter");
    Require(Same(counted.values, plain.values), "other values through a line counter");
    if (!plain.error.empty()) {
      const long line =
          plain.taken == 0
              ? 1
              : 1 + static_cast<long>(std::count(text.begin(),
                                                 text.begin() + static_cast<long>(plain.taken) - 1,
                                                 '\n'));
      Require(counted.line == line, "the error names another line");
    }
    if (mismatch) Require(*mismatch == counted.mismatch, "the watch depends on the chunk size");
    mismatch = counted.mismatch;
  }
  return 0;
}
