#include "Text/Quoted.h"

namespace kartlo {

std::string Quoted(std::string_view text) {
  if (text.size() <= kQuotedBytes) return "'" + std::string(text) + "'";
  // Room for the mark; a UTF-8 character is not cut in two.
  std::size_t keep = kQuotedBytes - 8;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return "'" + std::string(text.substr(0, keep)) + "...' (of " + std::to_string(text.size()) +
         " bytes)";
}

}  // namespace kartlo
