/*
 * Parses the SOM_PAK data format. Static helpers split lines at blanks other than newline, skip
 * comment and blank lines, and turn a token into a component, and the codebook reader also uses
 * them. A reader object must call ReadHeader before Next. Each Next parses one content line into
 * values_ and labels_, which are views into that line.
 */
#include "Text/Quoted.h"
#include "TSomPakDataReader.h"

#include <cmath>
#include <limits>
#include <string>

#include "TDelimitedReader.h"
#include "TFormatError.h"

namespace kartlo {
namespace {

/// What separates the items of a line: blanks, tabs and the other white space but "\n".
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

TSomPakDataReader::TSomPakDataReader(std::istream& in) : lines_(in) {}

// Tokens are views into `line` and are valid only while its text is.
void TSomPakDataReader::Tokens(std::string_view line, std::vector<std::string_view>& tokens) {
  tokens.clear();
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < n && !IsBlank(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
}

// Only a '#' in the first column marks a comment; "  # x" is content.
bool TSomPakDataReader::NextContentLine(TLineReader& lines, std::string_view& line) {
  while (lines.Next(line)) {
    // On the first line only, a fixed three-byte prefix is dropped before the comment test.
    if (lines.Line() == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (!line.empty() && line.front() == '#') continue;
    for (char c : line) {
      if (!IsBlank(c)) return true;
    }
  }
  return false;
}

double TSomPakDataReader::Component(std::string_view token, int index, long line) {
  if (token == kMissing) return std::numeric_limits<double>::quiet_NaN();
  double value = 0.0;
  // Only text that ParseValue classes as kText is refused.
  if (TDelimitedReader::ParseValue(token, value) == TDelimitedReader::Value::kText) {
    throw TFormatError("component " + std::to_string(index + 1) + " is not a number: " + Quoted(token),
                       line);
  }
  return value;
}

void TSomPakDataReader::ReadHeader() {
  std::string_view line;
  if (!NextContentLine(lines_, line)) {
    throw TFormatError("no header line: a SOM_PAK file starts with the vector dimension",
                       lines_.Line());
  }
  Tokens(line, tokens_);
  // NextContentLine returned a line holding a non-blank byte, so tokens_ is not empty here.
  const std::string_view first = tokens_.front();
  const bool digits = first.find_first_not_of("0123456789") == std::string_view::npos;
  // Checking the length before stoi keeps the conversion within int range; "0" fails the "from 1"
  // test.
  if (!digits || first.size() > 9 || std::stoi(std::string(first)) < 1) {
    throw TFormatError("the header line must start with the vector dimension (a whole number "
                       "from 1), not " + Quoted(first),
                       lines_.Line());
  }
  dimension_ = std::stoi(std::string(first));
}

bool TSomPakDataReader::Next() {
  std::string_view line;
  if (!NextContentLine(lines_, line)) return false;
  const long number = lines_.Line();
  // The tokens are counted first and then read in place, never listed: a wide line takes
  // its values' doubles and nothing a token.
  const std::size_t n = line.size();
  std::size_t count = 0;
  // The first pass counts tokens; the second parses in place, without building a token list.
  for (std::size_t i = 0; i < n;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n) ++count;
    while (i < n && !IsBlank(line[i])) ++i;
  }
  if (count < static_cast<std::size_t>(dimension_)) {
    throw TFormatError("a vector of " + std::to_string(count) +
                           " components where the header gives " + std::to_string(dimension_),
                       number);
  }
  values_.resize(static_cast<std::size_t>(dimension_));
  labels_.clear();
  int j = 0;
  for (std::size_t i = 0; i < n;) {
    while (i < n && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < n && !IsBlank(line[i])) ++i;
    if (i == start) continue;
    const std::string_view token = line.substr(start, i - start);
    if (j < dimension_) {
      values_[static_cast<std::size_t>(j)] = Component(token, j, number);
      ++j;
    } else if (token.substr(0, 7) != "weight=" && token.substr(0, 6) != "fixed=") {
      labels_.push_back(token);
    }
  }
  return true;
}

}  // namespace kartlo
