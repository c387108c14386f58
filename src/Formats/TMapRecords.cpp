/*
 * Reads, checks and writes the records block that follows a network file's end tag, and
 * percent-encodes the texts it holds. Parse hands the block to an internal parser that walks it
 * bracket by bracket, counting lines for its errors. The parser passes each [Keyword = value] to
 * Take, which allows each single record once and keeps Inputs before Name and Scale, Labels before
 * Label, and every label before Count, with numbers ascending. Parse then checks the totals at the
 * end tag. Problem checks finished records against a map's inputs and nodes, and Write emits the
 * records in the order Take accepts them.
 */
#include "TMapRecords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ShortestNumber.h"
#include "TFormatError.h"

namespace kartlo {

namespace {

// Clamps a negative count to 0 so comparisons with unsigned sizes never see a wrapped value.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

// The six ASCII blanks, tested directly, so the result never depends on the C locale.
bool Blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Lowers ASCII letters only; other bytes, including those above 127, stay as they are.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && Blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Splits on runs of blanks: "  3  Ab " gives "3" and "Ab"; empty or all-blank text gives no
// fields.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t k = 0;
  while (k < text.size()) {
    while (k < text.size() && Blank(static_cast<unsigned char>(text[k]))) ++k;
    const std::size_t start = k;
    while (k < text.size() && !Blank(static_cast<unsigned char>(text[k]))) ++k;
    if (k > start) fields.push_back(text.substr(start, k - start));
  }
  return fields;
}

/// Reads the records block's text, record by record.
class TRecordsParser {
 public:
  TRecordsParser(std::string_view body, long line) : body_(body), line_(line) {}

  TMapRecords Parse();

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw TFormatError("map records: " + message, line_);
  }
  /// The next bracket's content, or false at the end of the text.
  bool NextBracket(std::string_view& content);
  void Take(std::string_view keyword, std::string_view value);
  long long Integer(std::string_view field, const char* what, long long low, long long high) const;
  double Number(std::string_view field, const char* what) const;
  std::string Text(std::string_view field) const;
  /// Fields of `value`: exactly `count`, or `count - 1` too when the last may be left out.
  std::vector<std::string_view> Expect(std::string_view keyword, std::string_view value,
                                       std::size_t count, bool lastOptional = false) const;

  std::string_view body_;
  std::size_t at_ = 0;
  // Advanced for each newline NextBracket skips; because a bracket must close on its own line, the
  // line never changes inside one.
  long line_;
  TMapRecords records_;
  int inputs_ = 0;       ///< the Inputs record's count; 0 before it
  int labelCount_ = 0;   ///< the Labels record's count; 0 before it
  // Scaling's once-only flag, kept apart from `given_`.
  bool scalingGiven_ = false;
  /// lattice, topology, inputs, labels, neighbourhood
  std::vector<bool> given_ = std::vector<bool>(5, false);
};

// Skips blanks, counting newlines; any other text between brackets fails, quoting at most 40
// characters of it. "[ Inputs = 3 ]" yields the content "Inputs = 3", and `at_` moves past the
// ']'.
bool TRecordsParser::NextBracket(std::string_view& content) {
  for (;;) {
    if (at_ == body_.size()) return false;
    const char c = body_[at_];
    if (c == '\n') ++line_;
    if (Blank(static_cast<unsigned char>(c))) {
      ++at_;
      continue;
    }
    if (c != '[') {
      // find_first_of gives npos when nothing follows, hence the min with the size.
      const std::size_t end = std::min(body_.find_first_of(" \t\r\n[", at_), body_.size());
      Fail("'" + std::string(body_.substr(at_, std::min<std::size_t>(end - at_, 40))) +
           "' stands outside a bracket");
    }
    // Stopping at a '[' or a line end too makes a nested bracket or a bracket spanning lines fail
    // instead of being read as content.
    const std::size_t close = body_.find_first_of("[]\n", at_ + 1);
    if (close == std::string_view::npos || body_[close] != ']') Fail("a bracket is not closed on its line");
    content = Trim(body_.substr(at_ + 1, close - at_ - 1));
    at_ = close + 1;
    return true;
  }
}

// from_chars must take the whole field, so a leading '+', a blank or trailing text fails, as does
// a value too large for long long; both bounds are inclusive.
long long TRecordsParser::Integer(std::string_view field, const char* what, long long low,
                                  long long high) const {
  long long value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) {
    Fail(std::string(what) + " '" + std::string(field) + "' is not a whole number");
  }
  if (value < low || value > high) {
    Fail(std::string(what) + " " + std::string(field) + " is not from " + std::to_string(low) +
         " to " + std::to_string(high));
  }
  return value;
}

// from_chars also reads "inf" and "nan"; the isfinite test rejects them along with partial
// matches.
double TRecordsParser::Number(std::string_view field, const char* what) const {
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) {
    Fail(std::string(what) + " '" + std::string(field) + "' is not a finite number");
  }
  return value;
}

// Turns Decode's std::invalid_argument into a TFormatError that names the current line.
std::string TRecordsParser::Text(std::string_view field) const {
  try {
    return TMapRecords::Decode(std::string(field));
  } catch (const std::invalid_argument&) {
    Fail("'" + std::string(field) + "' has a '%' that two hexadecimal digits do not follow");
  }
}

// With `lastOptional`, "Name = 3" passes with one field where two are expected; any other count
// fails.
std::vector<std::string_view> TRecordsParser::Expect(std::string_view keyword,
                                                     std::string_view value, std::size_t count,
                                                     bool lastOptional) const {
  std::vector<std::string_view> fields = Fields(value);
  if (fields.size() != count && !(lastOptional && fields.size() + 1 == count)) {
    Fail(std::string(keyword) + " takes " + std::to_string(count) + " values, not " +
         std::to_string(fields.size()));
  }
  return fields;
}

// Keywords match without regard to case; the value is trimmed where it is used, since Fields skips
// blanks anyway.
void TRecordsParser::Take(std::string_view keyword, std::string_view value) {
  const std::string key = Lower(keyword);
  // Indices follow the order the comment on `given_` lists.
  const auto once = [&](std::size_t k) {
    if (given_[k]) Fail(std::string(keyword) + " is given twice");
    given_[k] = true;
  };
  // The value is compared and stored in lower case, so "Hexagonal" is held as "hexagonal"; a
  // failure lists the choices, such as "rectangular or hexagonal".
  const auto choice = [&](std::initializer_list<const char*> allowed) {
    const std::string v = Lower(Trim(value));
    for (const char* a : allowed) {
      if (v == a) return v;
    }
    std::string list;
    for (const char* a : allowed) list += (list.empty() ? "" : " or ") + std::string(a);
    Fail(std::string(keyword) + " '" + std::string(Trim(value)) + "' is not " + list);
  };
  // Caps counts at int's maximum so that the casts to int below keep their values.
  const int kMaxInt = std::numeric_limits<int>::max();
  if (key == "lattice") {
    once(0);
    records_.lattice = choice({"rectangular", "hexagonal"});
  } else if (key == "topology") {
    once(1);
    records_.topology = choice({"flat", "toroidal"});
  } else if (key == "neighbourhood") {
    once(4);
    records_.neighbourhood = Text(Trim(value));
    if (records_.neighbourhood.empty()) Fail("Neighbourhood names none");
  } else if (key == "inputs") {
    once(2);
    inputs_ = static_cast<int>(Integer(Trim(value), "the input count", 1, kMaxInt));
  } else if (key == "name") {
    // Inputs must come first so the column bound is known; names must then come as 1, 2, 3 and so
    // on, with no gap or repeat.
    if (inputs_ == 0) Fail("Name comes before Inputs");
    const auto f = Expect(keyword, value, 2, true);
    const long long column = Integer(f[0], "the column", 1, inputs_);
    if (column != static_cast<long long>(records_.columns.size()) + 1) {
      Fail("Name of column " + std::string(f[0]) + " where column " +
           std::to_string(records_.columns.size() + 1) + " is due");
    }
    // A name left out is kept as "", holding the column's place.
    records_.columns.push_back(f.size() == 2 ? Text(f[1]) : std::string());
  } else if (key == "scaling") {
    if (scalingGiven_) Fail(std::string(keyword) + " is given twice");
    scalingGiven_ = true;
    records_.scaling = choice({"none", "zscore", "range"});
  } else if (key == "scale") {
    if (inputs_ == 0) Fail("Scale comes before Inputs");
    // `scaling` starts as "none", so this also requires Scaling to come before any Scale.
    if (records_.scaling == "none") Fail("Scale comes without a Scaling of zscore or range");
    const auto f = Expect(keyword, value, 3);
    const long long column = Integer(f[0], "the column", 1, inputs_);
    if (column != static_cast<long long>(records_.offsets.size()) + 1) {
      Fail("Scale of column " + std::string(f[0]) + " where column " +
           std::to_string(records_.offsets.size() + 1) + " is due");
    }
    const double offset = Number(f[1], "the offset");
    const double divisor = Number(f[2], "the divisor");
    // Both numbers are already finite, so this rejects only 0 and negative divisors.
    if (!(divisor > 0)) Fail("the divisor " + std::string(f[2]) + " is not above 0");
    records_.offsets.push_back(offset);
    records_.divisors.push_back(divisor);
  } else if (key == "labels") {
    once(3);
    labelCount_ = static_cast<int>(Integer(Trim(value), "the label count", 1, kMaxInt));
  } else if (key == "label") {
    if (labelCount_ == 0) Fail("Label comes before Labels");
    const auto f = Expect(keyword, value, 2, true);
    const long long label = Integer(f[0], "the label", 1, labelCount_);
    if (label != static_cast<long long>(records_.labels.size()) + 1) {
      Fail("Label " + std::string(f[0]) + " where label " +
           std::to_string(records_.labels.size() + 1) + " is due");
    }
    records_.labels.push_back(f.size() == 2 ? Text(f[1]) : std::string());
  } else if (key == "count") {
    // Every label must be named before any Count.
    if (labelCount_ == 0 || records_.labels.size() != Size(labelCount_)) {
      Fail("Count comes before every label is named");
    }
    const auto f = Expect(keyword, value, 3);
    TMapRecords::TLabelCount count;
    // A node is only bounded here; Problem checks it against the map's node count. The label turns
    // from counting from 1 to an index from 0.
    count.node = static_cast<int>(Integer(f[0], "the node", 0, kMaxInt - 1));
    count.label = static_cast<int>(Integer(f[1], "the label", 1, labelCount_)) - 1;
    count.count = Integer(f[2], "the count", 1, std::numeric_limits<long long>::max());
    if (!records_.counts.empty()) {
      const TMapRecords::TLabelCount& last = records_.counts.back();
      // Counts must rise strictly by node and then label: (4, 2) after (4, 2) fails as a
      // duplicate, while (5, 0) after (4, 3) passes.
      if (count.node < last.node || (count.node == last.node && count.label <= last.label)) {
        Fail("the counts are not in order of node and label");
      }
    }
    records_.counts.push_back(count);
  } else {
    Fail("unknown record " + std::string(keyword) + " (a file of a newer version?)");
  }
}

// The first bracket must be [MapRecords], in any case.
TMapRecords TRecordsParser::Parse() {
  std::string_view content;
  if (!NextBracket(content) || Lower(content) != "maprecords") Fail("the block does not start with [MapRecords]");
  for (;;) {
    if (!NextBracket(content)) Fail("the block ends without [~MapRecords]");
    if (Lower(content) == "~maprecords") break;
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
      Fail("[" + std::string(content.substr(0, 40)) + "] is not a record of the form [Name = value]");
    }
    Take(Trim(content.substr(0, equals)), content.substr(equals + 1));
  }
  std::string_view rest;
  // The search for text after the end tag counts newlines beyond it, so the end tag's line is
  // saved for the checks that follow.
  const long endLine = line_;
  if (NextBracket(rest)) Fail("[" + std::string(rest.substr(0, 40)) + "] follows [~MapRecords]");
  line_ = endLine;  // what the block lacks is told at its end tag
  // Inputs alone needs names or scales; names must cover every input or none, and scales every
  // input exactly when a scaling is set.
  if (inputs_ != 0) {
    if (records_.columns.empty() && records_.offsets.empty()) {
      Fail("Inputs is given without names or scales");
    }
    if (!records_.columns.empty() && records_.columns.size() != Size(inputs_)) {
      Fail(std::to_string(records_.columns.size()) + " names for " + std::to_string(inputs_) +
           " inputs");
    }
    if (records_.offsets.size() != (records_.scaling == "none" ? 0 : Size(inputs_))) {
      Fail(std::to_string(records_.offsets.size()) + " scales for " + std::to_string(inputs_) +
           " inputs");
    }
  } else if (records_.scaling != "none") {
    Fail("Scaling " + records_.scaling + " comes without Inputs and scales");
  }
  // Every label the Labels record counts must be named.
  if (labelCount_ != 0 && records_.labels.size() != Size(labelCount_)) {
    Fail(std::to_string(records_.labels.size()) + " labels named of " +
         std::to_string(labelCount_));
  }
  return records_;
}

}  // namespace

// True exactly when every field has its default, so Write puts out nothing.
bool TMapRecords::Empty() const {
  return lattice == "rectangular" && topology == "flat" && neighbourhood.empty() &&
         scaling == "none" &&
         offsets.empty() && divisors.empty() && columns.empty() && labels.empty() &&
         counts.empty();
}

// Unlike the parser, this checks values set in code too: the names, the scale counts and
// finiteness, and each count's node in [0, nodes) and label index below labels.size(). With 12
// nodes, node 12 fails.
std::string TMapRecords::Problem(int inputs, int nodes) const {
  if (lattice != "rectangular" && lattice != "hexagonal") return "the lattice '" + lattice + "' is unknown";
  if (topology != "flat" && topology != "toroidal") return "the topology '" + topology + "' is unknown";
  // No names at all is allowed; otherwise there must be one per input.
  if (!columns.empty() && columns.size() != Size(inputs)) {
    return "the map records " + std::to_string(columns.size()) + " column names for " +
           std::to_string(inputs) + " inputs";
  }
  if (scaling == "none") {
    if (!offsets.empty() || !divisors.empty()) return "scales are recorded without a scaling";
  } else if (scaling == "zscore" || scaling == "range") {
    if (offsets.size() != Size(inputs) || divisors.size() != Size(inputs)) {
      return "the map records " + std::to_string(offsets.size()) + " scales for " +
             std::to_string(inputs) + " inputs";
    }
    for (std::size_t j = 0; j < offsets.size(); ++j) {
      if (!std::isfinite(offsets[j]) || !std::isfinite(divisors[j]) || !(divisors[j] > 0)) {
        return "the scale of column " + std::to_string(j + 1) + " is not a finite offset and a divisor above 0";
      }
    }
  } else {
    return "the scaling '" + scaling + "' is unknown";
  }
  for (const TLabelCount& c : counts) {
    if (c.node < 0 || c.node >= nodes) {
      return "a label count is recorded for node " + std::to_string(c.node) + " of a map of " +
             std::to_string(nodes) + " nodes";
    }
    if (c.label < 0 || Size(c.label) >= labels.size() || c.count < 1) {
      return "a label count of node " + std::to_string(c.node) + " names no recorded label";
    }
  }
  return "";
}

// `row` must hold offsets.size() values; with no scales it is left unchanged. With offset 2 and
// divisor 4, 10 becomes 2.
void TMapRecords::Scale(double* row) const {
  for (std::size_t j = 0; j < offsets.size(); ++j) row[j] = (row[j] - offsets[j]) / divisors[j];
}

// The inverse of Scale: weight 2 with divisor 4 and offset 2 gives 10; without scales the weight
// is returned as it is.
double TMapRecords::Unscale(int column, double weight) const {
  if (offsets.empty()) return weight;
  const std::size_t j = Size(column);
  return weight * divisors[j] + offsets[j];
}

void TMapRecords::Write(std::ostream& out) const {
  if (Empty()) return;
  std::string text = "/* [MapRecords]\n";
  text += "[Lattice = " + lattice + "]\n";
  text += "[Topology = " + topology + "]\n";
  if (!neighbourhood.empty()) text += "[Neighbourhood = " + Encode(neighbourhood) + "]\n";
  // Either names or scales may be absent, so the input count comes from whichever is longer.
  const std::size_t inputs = std::max(columns.size(), offsets.size());
  if (inputs > 0) text += "[Inputs = " + std::to_string(inputs) + "]\n";
  for (std::size_t j = 0; j < columns.size(); ++j) {
    text += "[Name = " + std::to_string(j + 1);
    if (!columns[j].empty()) text += " " + Encode(columns[j]);
    text += "]\n";
  }
  if (scaling != "none") {
    text += "[Scaling = " + scaling + "]\n";
    for (std::size_t j = 0; j < offsets.size(); ++j) {
      text += "[Scale = " + std::to_string(j + 1) + " ";
      AppendShortest(text, offsets[j]);
      text += " ";
      AppendShortest(text, divisors[j]);
      text += "]\n";
    }
  }
  if (!labels.empty()) {
    text += "[Labels = " + std::to_string(labels.size()) + "]\n";
    for (std::size_t k = 0; k < labels.size(); ++k) {
      text += "[Label = " + std::to_string(k + 1);
      if (!labels[k].empty()) text += " " + Encode(labels[k]);
      text += "]\n";
    }
    // Counts are written only with labels, since each count's label refers to them; the label
    // index is written counting from 1, as Take reads it.
    for (const TLabelCount& c : counts) {
      text += "[Count = " + std::to_string(c.node) + " " + std::to_string(c.label + 1) + " " +
              std::to_string(c.count) + "]\n";
    }
  }
  text += "[~MapRecords] */\n";
  out << text;
}

TMapRecords TMapRecords::Parse(std::string_view block, long line) {
  return TRecordsParser(block, line).Parse();
}

// Works byte by byte, in upper-case hex: "a b" becomes "a%20b", and each byte of a multi-byte
// character is escaped on its own.
std::string TMapRecords::Encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// Takes hex digits in either case, so "%20" and "%2F" both decode; Encode writes only upper case.
std::string TMapRecords::Decode(const std::string& text) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '%') {
      decoded += text[k];
      continue;
    }
    // `k` is below the size here, so the subtraction cannot wrap; a '%' with fewer than two
    // characters after it throws.
    if (text.size() - k < 3) throw std::invalid_argument("a '%' ends the text");
    const int high = digit(text[k + 1]);
    const int low = digit(text[k + 2]);
    if (high < 0 || low < 0) throw std::invalid_argument("bad escape");
    decoded += static_cast<char>(high * 16 + low);
    k += 2;
  }
  return decoded;
}

}  // namespace kartlo
