// The delimited text reader on an in-memory file, deciding delimiter and header itself. What
// it accepts must survive the writer: the records written back read back field for field,
// and every number a field holds is written in a form that reads back to the same double.
// The same input goes to the recogniser of file formats, which must tell a whole file's
// format or refuse it as a bad tag file.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FileHandler/FileTools.h"
#include "Formats/ShortestNumber.h"
#include "Formats/TDelimitedTable.h"
#include "Formats/TDelimitedWriter.h"
#include "Formats/TFileFormat.h"
#include "Formats/TFormatError.h"
#include "FuzzSupport.h"

using kartlo::TDelimitedReader;
using kartlo::TDelimitedTable;
using kartlo::fuzz::Require;

namespace {

struct Table {
  char delimiter = TDelimitedReader::kDetect;
  bool header = false;
  std::vector<std::vector<std::string>> records;  ///< the header first, when there is one
};

Table Read(const std::string& text, char delimiter, TDelimitedTable::Header header) {
  std::istringstream in(text);
  TDelimitedTable table(in, delimiter, header);
  Table read;
  if (!table.Start()) return read;
  read.delimiter = table.Delimiter();
  read.header = table.HasHeader();
  if (read.header) read.records.push_back(table.Names());
  while (table.Next()) {
    std::vector<std::string> record;
    for (std::size_t i = 0; i < table.Size(); ++i) record.emplace_back(table.Field(i));
    read.records.push_back(record);
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kartlo::fuzz::QuietLibraryStreams();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    Require(kartlo::RecogniseFormat(text, true).has_value(), "a whole file of no format");
    int cuts = 0;
    for (std::size_t cut = text.find('\n'); cut != std::string::npos && ++cuts <= 8;
         cut = text.find('\n', cut + 1)) {
      kartlo::RecogniseFormat(std::string_view(text).substr(0, cut + 1), false);
    }
  } catch (const kartlo::FileTools::Error& e) {
    Require(!e.message.empty(), "a refusal without message");
  }
  Table first;
  try {
    first = Read(text, TDelimitedReader::kDetect, TDelimitedTable::Header::kDetect);
  } catch (const kartlo::TFormatError& e) {
    Require(!e.message.empty() && e.line >= 1, "a refusal without message or line");
    return 0;
  }

  std::ostringstream out;
  kartlo::TDelimitedWriter writer(out, first.delimiter);
  for (const std::vector<std::string>& record : first.records) {
    for (const std::string& field : record) {
      writer.Text(field);
      double value = 0.0;
      if (TDelimitedReader::ParseValue(field, value) == TDelimitedReader::Value::kNumber) {
        std::string shortest;
        kartlo::AppendShortest(shortest, value);
        double back = 0.0;
        Require(TDelimitedReader::ParseValue(shortest, back) == TDelimitedReader::Value::kNumber &&
                    std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(value),
                "a number's shortest text reads back to another value");
      }
    }
    writer.EndRecord();
  }
  writer.Finish();

  Table second;
  try {
    second = Read(out.str(), first.delimiter,
                  first.header ? TDelimitedTable::Header::kPresent : TDelimitedTable::Header::kAbsent);
  } catch (const kartlo::TFormatError& e) {
    kartlo::fuzz::Finding("written text refused: " + e.message + "\n" + out.str());
  }
  if (second.records != first.records) kartlo::fuzz::Finding("records changed:\n" + out.str());
  return 0;
}
