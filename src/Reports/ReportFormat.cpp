/*
 * Formats numbers and texts for the reports without any locale: numbers go through std::to_chars
 * or FormatValue, and texts are made valid UTF-8 by TSvgWriter::ValidUtf8 before JSON or CSV
 * escaping.
 */
#include "Reports/ReportFormat.h"

#include <charconv>
#include <cmath>

#include "Pictures/TMapPicture.h"
#include "Pictures/TSvgWriter.h"

namespace kartlo {

std::string ExactNumber(double value) {
  if (!std::isfinite(value)) return "";
  char text[64];
  // Without a format argument, to_chars writes the shortest text that reads back as the same
  // double.
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

std::string RoundedNumber(double value, int digits) {
  if (std::isnan(value)) return "-";
  return FormatValue(value, digits);
}

std::string Percent(double share) {
  if (std::isnan(share)) return "-";
  // Rounds to tenths of a percent first: 1/3 → 333.33 → 333 → 33.3.
  return FormatValue(std::round(share * 1000.0) / 10.0, 4) + "%";
}

std::string JsonString(std::string_view raw) {
  const std::string text = TSvgWriter::ValidUtf8(raw);
  std::string json = "\"";
  for (char c : text) {
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default: json += c;
    }
  }
  return json + "\"";
}

std::string CsvField(std::string_view raw) {
  const std::string text = TSvgWriter::ValidUtf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string field = "\"";
  for (char c : text) {
    // Quotes are doubled: a"b,c becomes "a""b,c".
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

}  // namespace kartlo
