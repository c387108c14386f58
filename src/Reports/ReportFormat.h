#pragma once

#include <string>
#include <string_view>

namespace kartlo {

/// How reports write numbers and texts, the same on every machine and in every locale.

/// The shortest text that reads back as exactly `value` ("0.1", "1e+300"); "" for NaN or an
/// infinity.
std::string ExactNumber(double value);
/// `value` with `digits` significant digits ("0.1235"); "-" for NaN.
std::string RoundedNumber(double value, int digits);
/// 0.5 as "50%", 1/3 as "33.3%".
std::string Percent(double share);
/// `text` as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);
/// `text` as one CSV field: quoted (quotes doubled) when it holds a comma, a quote or a line
/// break; made valid UTF-8.
std::string CsvField(std::string_view text);

}  // namespace kartlo
