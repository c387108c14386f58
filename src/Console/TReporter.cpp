/*
 * Writes each message to the error stream prefixed with the program name; both file forms share
 * Line, differing only in the kind text.
 */
#include "Console/TReporter.h"

#include <ostream>
#include <utility>

namespace kartlo {

TReporter::TReporter(std::string program, std::ostream& err)
    : program_(std::move(program)), err_(err) {}

void TReporter::Error(std::string_view message) const {
  err_ << program_ << ": " << message << std::endl;
}

void TReporter::Error(std::string_view file, long line, std::string_view message) const {
  Line(file, line, "", message);
}

void TReporter::Warning(std::string_view file, long line, std::string_view message) const {
  Line(file, line, "warning: ", message);
}

void TReporter::Line(std::string_view file, long line, std::string_view kind,
                     std::string_view message) const {
  err_ << program_ << ": " << file;
  if (line > 0) err_ << ':' << line;
  // kind sits directly before the message, so a non-empty kind carries its own trailing space.
  err_ << ": " << kind << message << std::endl;
}

}  // namespace kartlo
