// The SOM_PAK data file reader on an in-memory file. What it accepts must survive the
// writer: the vectors written back read back with the same components (bit for bit) and
// labels.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Formats/TFormatError.h"
#include "Formats/TSomPakDataReader.h"
#include "Formats/TSomPakDataWriter.h"
#include "FuzzSupport.h"

using kartlo::fuzz::Require;

namespace {

// One file as read: the dimension, every component flattened row by row (row r, column j at r *
// dimension + j), and each row's labels, whose count is the row count.
struct Vectors {
  int dimension = 0;
  std::vector<std::uint64_t> values;  ///< bits; every NaN as one
  std::vector<std::vector<std::string>> labels;
};

// Reads the header, then rows until Next reports none; a TFormatError from the reader reaches the
// caller, which tells a refusal of the input from one of the written file.
Vectors Read(const std::string& text) {
  std::istringstream in(text);
  kartlo::TSomPakDataReader reader(in);
  reader.ReadHeader();
  Vectors read;
  read.dimension = reader.Dimension();
  while (reader.Next()) {
    Require(reader.Values().size() == static_cast<std::size_t>(read.dimension), "wrong width");
    for (double v : reader.Values()) {
      // Mapping every NaN to the pattern 1 makes NaNs with differing payloads compare equal.
      read.values.push_back(std::isnan(v) ? 1 : std::bit_cast<std::uint64_t>(v));
    }
    read.labels.emplace_back(reader.Labels().begin(), reader.Labels().end());
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const std::string text(reinterpret_cast<const char*>(data), size);
  Vectors first;
  try {
    first = Read(text);
  } catch (const kartlo::TFormatError& e) {
    Require(!e.message.empty(), "a refusal without message");
    return 0;
  }

  std::ostringstream out;
  kartlo::TSomPakDataWriter writer(out);
  writer.Header(first.dimension);
  // The loop takes its row count from the labels, one entry per row read, and slices values by
  // this width.
  const std::size_t width = static_cast<std::size_t>(first.dimension);
  for (std::size_t r = 0; r < first.labels.size(); ++r) {
    std::vector<double> values;
    for (std::size_t j = 0; j < width; ++j) {
      const std::uint64_t bits = first.values[r * width + j];
      // The pattern 1 becomes a NaN again, so the writer sees a NaN where the reader saw one.
      values.push_back(bits == 1 ? std::nan("") : std::bit_cast<double>(bits));
    }
    writer.Values(values.data(), first.dimension);
    for (const std::string& label : first.labels[r]) {
      Require(writer.Label(label), "a label read could not be written as it was");
    }
    writer.EndRow();
  }
  writer.Finish();

  Vectors second;
  try {
    second = Read(out.str());
  } catch (const kartlo::TFormatError& e) {
    kartlo::fuzz::Finding("written file refused: " + e.message + "\n" + out.str());
  }
  Require(second.dimension == first.dimension, "dimension changed");
  // The comparison is on the encoded bits, so a changed sign of zero counts as a change.
  if (second.values != first.values) kartlo::fuzz::Finding("values changed:\n" + out.str());
  if (second.labels != first.labels) kartlo::fuzz::Finding("labels changed:\n" + out.str());
  return 0;
}
