// The map records block on an in-memory text. What it accepts must survive the writer: written
// back (as the comment after a network file's end tag) it reads back the same.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

#include "Formats/TFormatError.h"
#include "Formats/TMapRecords.h"
#include "Formats/TRecordsCapture.h"
#include "FuzzSupport.h"

using kartlo::TMapRecords;
using kartlo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const std::string text(reinterpret_cast<const char*>(data), size);
  TMapRecords records;
  try {
    records = TMapRecords::Parse(text, 1);
  } catch (const kartlo::TFormatError& e) {
    Require(!e.message.empty(), "a refusal without message");
    return 0;
  }
  std::ostringstream out;
  out << "[~NeuralNetwork]\n";
  records.Write(out);
  std::istringstream in(out.str());
  kartlo::TRecordsCapture capture(*in.rdbuf());
  std::string all((std::istreambuf_iterator<char>(&capture)), {});
  TMapRecords again;
  try {
    again = capture.Records();
  } catch (const kartlo::TFormatError& e) {
    kartlo::fuzz::Finding("written records refused: " + e.message + "\n" + out.str());
  }
  Require(again == records || records.Empty(), "records changed");
  return 0;
}
