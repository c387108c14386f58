#include "TFileFormat.h"

#include <sstream>
#include <vector>

#include "FileHandler/FileTools.h"
#include "Text/TReplayStreamBuf.h"
#include "TSomPakDataReader.h"
#include "KQmessage/StrCaseCmp.h"

namespace kartlo {
namespace {

struct Named {
  TFileFormat format;
  const char* name;
};
constexpr Named kNames[] = {{TFileFormat::kDataSet, "dataset"},
                            {TFileFormat::kNetwork, "network"},
                            {TFileFormat::kCsv, "csv"},
                            {TFileFormat::kTsv, "tsv"},
                            {TFileFormat::kSomPakData, "sompak-data"},
                            {TFileFormat::kSomPakCodebook, "sompak-codebook"}};

bool Digits(std::string_view token) {
  return !token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos;
}

/// What the start of a content line not yet ended tells (a long first line need not be read
/// whole): a delimiter, or words that begin no SOM_PAK line, make it delimited text.
std::optional<TFileFormat> FromLineStart(std::string_view line, bool dimension) {
  if (line.empty() || line.front() == '#') return std::nullopt;
  if (line.find_first_of(",;\t") != std::string_view::npos) return TFileFormat::kDelimited;
  std::vector<std::string_view> tokens;
  TSomPakDataReader::Tokens(line, tokens);
  // The last word may go on.
  if (!tokens.empty() && tokens.back().end() == line.end()) tokens.pop_back();
  if (dimension) return tokens.size() >= 2 ? std::optional(TFileFormat::kSomPakData) : std::nullopt;
  if (!tokens.empty() && !Digits(tokens[0])) return TFileFormat::kDelimited;
  if (tokens.size() >= 2 && tokens[1] != "rect" && tokens[1] != "hexa") return TFileFormat::kDelimited;
  return std::nullopt;
}

}  // namespace

std::string FormatName(TFileFormat format) {
  for (const Named& n : kNames) {
    if (n.format == format) return n.name;
  }
  return "delimited";
}

std::optional<TFileFormat> FormatOfName(std::string_view name) {
  for (const Named& n : kNames) {
    if (name == n.name) return n.format;
  }
  return std::nullopt;
}

std::optional<TFileFormat> FormatOfExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string extension(base.substr(dot + 1));
  if (strcasecmp(extension.c_str(), "dat") == 0) return TFileFormat::kDataSet;
  if (strcasecmp(extension.c_str(), "net") == 0) return TFileFormat::kNetwork;
  if (strcasecmp(extension.c_str(), "csv") == 0) return TFileFormat::kCsv;
  if (strcasecmp(extension.c_str(), "tsv") == 0) return TFileFormat::kTsv;
  if (strcasecmp(extension.c_str(), "cod") == 0) return TFileFormat::kSomPakCodebook;
  return std::nullopt;
}

bool IsDelimited(TFileFormat format) {
  return format == TFileFormat::kCsv || format == TFileFormat::kTsv ||
         format == TFileFormat::kDelimited;
}

bool IsMap(TFileFormat format) {
  return format == TFileFormat::kNetwork || format == TFileFormat::kSomPakCodebook;
}

std::optional<TFileFormat> RecogniseFormat(std::string_view start, bool complete) {
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return complete ? std::optional<TFileFormat>(TFileFormat::kDelimited) : std::nullopt;
  }
  if (start[first] == '[' || start.substr(first, 2) == "/*") {
    // Bracket tags: the first start tag (past comments and the format version) tells.
    std::istringstream in{std::string(start)};
    FileTools tools;
    tools.SetEchoStream(nullptr);
    TagInfo tag;
    try {
      tag = tools.ReadTag(in, nullptr, false);
    } catch (const FileTools::Error&) {
      if (!complete) return std::nullopt;  // perhaps only cut short
      throw;
    }
    if (tag.kind == StartTag) {
      if (strcasecmp(tag.name.c_str(), "DATASET") == 0) return TFileFormat::kDataSet;
      if (strcasecmp(tag.name.c_str(), "NEURALNETWORK") == 0) return TFileFormat::kNetwork;
      throw FileTools::Error("neither a data set file nor a network file: its first tag is [" +
                             tag.name + "]");
    }
    if (!complete) return std::nullopt;
    throw FileTools::Error("neither a data set file nor a network file: it holds no start tag");
  }
  // The first line that is neither blank nor a comment.
  std::size_t at = 0;
  bool dimension = false;  // it was a whole number alone: what follows tells
  for (;;) {
    const std::size_t end = start.find('\n', at);
    if (end == std::string_view::npos && !complete) return FromLineStart(start.substr(at), dimension);
    const std::string_view line =
        start.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
    if (!blank && line.front() != '#') {
      std::vector<std::string_view> tokens;
      TSomPakDataReader::Tokens(line.substr(0, line.find_last_not_of('\r') + 1), tokens);
      // After a lone whole number, a line of one field makes the text one column of a
      // table (as SOM_PAK data of one component without labels would be read the same,
      // but for the dimension taken as a row), and anything longer a SOM_PAK vector.
      if (dimension) return tokens.size() == 1 ? TFileFormat::kDelimited : TFileFormat::kSomPakData;
      if (tokens.size() == 1 && Digits(tokens[0])) {
        dimension = true;
        if (end == std::string_view::npos) return TFileFormat::kDelimited;
        at = end + 1;
        continue;
      }
      if (tokens.size() >= 4 && Digits(tokens[0]) && (tokens[1] == "rect" || tokens[1] == "hexa") &&
          Digits(tokens[2]) && Digits(tokens[3])) {
        return TFileFormat::kSomPakCodebook;
      }
      return TFileFormat::kDelimited;
    }
    if (end == std::string_view::npos) return TFileFormat::kDelimited;  // comments only
    at = end + 1;
  }
}

std::string TakeRecognisedStart(std::streambuf* in, std::optional<TFileFormat>& format) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  format.reset();
  // Asked after every line at first, then as the text doubles, so that a long preamble of
  // comments costs no more than a few readings of it.
  int asked = 0;
  std::size_t nextAsk = 0;
  std::string start = TReplayStreamBuf::TakeStart(in, kLimit, [&](const std::string& text) {
    if (++asked > 64 && text.size() < nextAsk) return false;
    nextAsk = 2 * text.size();
    format = RecogniseFormat(text, false);
    return format.has_value();
  });
  if (!format) format = RecogniseFormat(start, start.size() < kLimit);
  return start;
}

}  // namespace kartlo
