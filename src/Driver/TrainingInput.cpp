// Where kartlo-train's rows come from: the one place that knows the input formats.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <system_error>

#include "Driver/KartloTrain.h"
#include "FileHandler/DataSetRows.h"
#include "FileHandler/FileTools.h"
#include "FileHandler/TDataSetReader.h"

namespace kartlo {

namespace {

/// Delimited text (CSV, TSV, whitespace), read as kartlo-map reads it.
void LoadDelimitedRows(std::istream&, TRowMatrix&) {
  throw TTrainingInputError("not a data set file (delimited text is not read yet)", 0);
}

}  // namespace

void LoadTrainingRows(const std::string& name, std::istream& standardInput, TRowMatrix& rows) {
  std::ifstream file;
  std::istream* in = &standardInput;
  std::size_t bytes = 0;
  if (name != "-") {
    errno = 0;
    if (!TDataSetReader::Open(name.c_str(), file)) {
      const int error = errno;
      throw TTrainingInputError(std::string("cannot open") +
                                    (error != 0 ? std::string(" (") + std::strerror(error) + ")"
                                                : std::string()),
                                0);
    }
    in = &file;
    std::error_code failed;
    const auto size = std::filesystem::file_size(name, failed);
    if (!failed) bytes = static_cast<std::size_t>(size);
  }
  *in >> std::ws;
  const int first = in->peek();
  if (first != '[' && first != '/' && first != std::char_traits<char>::eof()) {
    LoadDelimitedRows(*in, rows);
    return;
  }
  FileTools tools;
  tools.SetEchoStream(nullptr);
  try {
    ReadDataSetRows(tools, *in, rows, bytes);
  } catch (const FileTools::Error& e) {
    throw TTrainingInputError(e.message, 0);
  }
}

}  // namespace kartlo
