#pragma once

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kartlo {

/// One attribute of an element: its name and its value, unescaped.
struct TSvgAttribute {
  std::string_view name;
  std::string value;
};

/// Writes a standalone SVG document element by element, well-formed whatever the texts hold:
/// markup characters are escaped, and bytes that are not UTF-8 or not allowed in XML (control
/// characters) become U+FFFD. Numbers are written locale-independently and the same on every
/// machine.
class TSvgWriter {
 public:
  using Attributes = std::initializer_list<TSvgAttribute>;

  /// Writes the XML declaration and opens the root element, width × height user units.
  TSvgWriter(std::ostream& out, double width, double height);
  /// Closes whatever is still open.
  ~TSvgWriter();
  TSvgWriter(const TSvgWriter&) = delete;
  TSvgWriter& operator=(const TSvgWriter&) = delete;

  /// Opens an element that later elements go into, until Close.
  void Open(std::string_view name, Attributes attributes = {});
  void Close();
  /// An element without content.
  void Element(std::string_view name, Attributes attributes);
  /// An element holding `text`.
  void Text(std::string_view name, Attributes attributes, std::string_view text);
  /// Closes every element, the root included; later calls are errors.
  void Finish();

  /// `value` with two decimals at most, trailing zeros dropped ("12", "3.5", "-0.25").
  static std::string Number(double value);
  /// `text` escaped for XML character data and attribute values, made valid UTF-8.
  static std::string Escape(std::string_view text);
  /// `text` with every byte that starts no valid UTF-8 sequence, and every control character
  /// but tab, line feed and carriage return, replaced by U+FFFD.
  static std::string ValidUtf8(std::string_view text);

 private:
  void Start(std::string_view name, Attributes attributes);

  std::ostream& out_;
  std::vector<std::string> open_;
};

}  // namespace kartlo
