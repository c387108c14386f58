/*
 * Checks TSvgWriter's static Escape and Number helpers against tables of inputs and expected
 * texts, then writes a small document through Open, Text and Element and parses it back with
 * pugixml. The tables give the rules: Escape turns markup characters into entities, keeps valid
 * UTF-8 and replaces bad bytes. Number writes at most two decimals. The last test builds the
 * writer in its own block so that its destructor closes what is still open before the output is
 * parsed.
 */
#include "Pictures/TSvgWriter.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sstream>
#include <string>

namespace kartlo {
namespace {

TEST(SvgWriter, EscapesMarkupAndRepairsBadText) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Each rejected byte becomes its own U+FFFD. A lone 0xFF or a cut lead byte gives one, an
  // overlong pair gives two, and a three-byte surrogate or U+FFFF gives three. Tab, newline and
  // carriage return are kept as numeric character references, while other controls, NUL included,
  // are replaced. The control case builds its string with an explicit length of 5 so that the
  // embedded NUL stays in it.
  const Case cases[] = {
      {"plain", "setosa", "setosa"},
      {"markup", "a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;"},
      {"UTF-8 kept", "Bl\xC3\xBCte \xE2\x86\x92 \xF0\x9F\x8C\xB8", "Bl\xC3\xBCte \xE2\x86\x92 \xF0\x9F\x8C\xB8"},
      {"stray byte", "a\xFFz", "a\xEF\xBF\xBDz"},
      {"cut sequence", "a\xC3", "a\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"control", std::string("a\x01" "b\0c", 5), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
      {"line breaks", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {"not a character", "\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TSvgWriter::Escape(c.in), c.out);
  }
}

TEST(SvgWriter, WritesNumbersWithTwoDecimalsAtMost) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are rounded to two decimals, and trailing zeros and a bare point are dropped. So 1/3
  // gives "0.33" and 1e6 gives "1000000" with no exponent, while -0.001 rounds to zero and must
  // come out as "0", not "-0".
  const Case cases[] = {{12, "12"},       {3.5, "3.5"},   {-0.25, "-0.25"}, {1.0 / 3, "0.33"},
                        {-0.001, "0"},    {1e6, "1000000"}, {2.5, "2.5"}, {0.0, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TSvgWriter::Number(c.value), c.text);
  }
}

TEST(SvgWriter, DocumentsAreWellFormedWhateverTheTextsHold) {
  std::ostringstream out;
  {
    // Width 100.5 and height 40, which the root is expected to carry both as its width and as the
    // viewBox "0 0 100.5 40".
    TSvgWriter svg(out, 100.5, 40);
    svg.Open("g", {{"class", "x\"<y>"}});
    // The text mixes markup, a stray 0xFF byte and "]]>". It reads back unchanged except for the
    // byte, which becomes U+FFFD.
    svg.Text("text", {{"x", "1"}}, "R&D \xFF <tag> ]]>");
    svg.Element("rect", {{"width", "3"}});
  }  // the destructor closes what is open
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(out.str().c_str());
  // On a parse failure, pugixml's description and the whole output are printed so the bad spot can
  // be found.
  ASSERT_TRUE(parsed) << parsed.description() << "\n" << out.str();
  const pugi::xml_node root = doc.child("svg");
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
  EXPECT_STREQ(root.attribute("width").value(), "100.5");
  EXPECT_STREQ(root.attribute("viewBox").value(), "0 0 100.5 40");
  EXPECT_STREQ(root.child("g").attribute("class").value(), "x\"<y>");
  EXPECT_STREQ(root.child("g").child("text").text().get(), "R&D \xEF\xBF\xBD <tag> ]]>");
  EXPECT_TRUE(root.child("g").child("rect"));
}

}  // namespace
}  // namespace kartlo
