#pragma once

#include <string>
#include <string_view>

namespace kartlo {

/// A label as a data set file can hold it: one word of the bracket-tag syntax, whose bytes
/// are printable ASCII other than blanks, "," and "[]/*=<>". Every other byte, and "%",
/// is written as "%" and two upper-case hexadecimal digits, so that any label text is kept
/// and distinct labels stay distinct (日本 is "%E6%97%A5%E6%9C%AC"); a label of only such
/// words reads as a label anywhere.
std::string LabelWord(std::string_view label);
/// The label text a word written by LabelWord stands for: "%" and two hexadecimal digits are
/// the byte they give; any other "%" is itself.
std::string LabelOfWord(std::string_view word);

}  // namespace kartlo
