#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kartlo {

/// The most bytes of input a message quotes.
constexpr std::size_t kQuotedBytes = 40;

/// Input text as a message quotes it: 'text' when it is at most kQuotedBytes long, else
/// its first bytes (cut at a character's start) marked as an excerpt: 'abc...' (of N bytes).
/// A message thus stays short however long a field or a token of the input is.
std::string Quoted(std::string_view text);

}  // namespace kartlo
