// The SOM_PAK codebook reader on an in-memory file. What it accepts must survive the writer
// and the way through a map: written back it reads back the same, and the codebook of the
// map made of it holds the same weights.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Formats/TFormatError.h"
#include "Formats/TSomPakCodebook.h"
#include "FuzzSupport.h"
#include "NeuralNets/TKohonenNetwork.h"

using kartlo::TSomPakCodebook;
using kartlo::fuzz::Require;

namespace {

std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const std::string text(reinterpret_cast<const char*>(data), size);
  TSomPakCodebook book;
  try {
    std::istringstream in(text);
    book = TSomPakCodebook::Read(in);
  } catch (const kartlo::TFormatError& e) {
    Require(!e.message.empty(), "a refusal without message");
    return 0;
  }
  Require(book.weights.size() ==
              static_cast<std::size_t>(book.Nodes()) * static_cast<std::size_t>(book.dimension),
          "weights and header disagree");

  std::ostringstream out;
  book.Write(out);
  TSomPakCodebook again;
  try {
    std::istringstream in(out.str());
    again = TSomPakCodebook::Read(in);
  } catch (const kartlo::TFormatError& e) {
    kartlo::fuzz::Finding("written codebook refused: " + e.message + "\n" + out.str());
  }
  Require(again.dimension == book.dimension && again.xdim == book.xdim &&
              again.ydim == book.ydim && again.topology == book.topology &&
              again.neighbourhood == book.neighbourhood,
          "header changed");
  Require(Bits(again.weights) == Bits(book.weights), "weights changed");
  Require(again.labels == book.labels, "labels changed");

  const std::unique_ptr<kartlo::TKohonenNetwork> map = book.ToNetwork();
  const TSomPakCodebook back = TSomPakCodebook::FromNetwork(*map, book.topology, book.neighbourhood);
  Require(Bits(back.weights) == Bits(book.weights), "weights changed through the map");
  return 0;
}
