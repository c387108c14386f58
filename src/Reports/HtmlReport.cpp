/*
 * Builds one HTML page: a summary table from SummaryFigures, an optional note, then the pictures.
 * Every heading and text is passed through TSvgWriter::Escape, and each SVG is embedded by Inline
 * with its XML declaration removed.
 */
#include "Reports/HtmlReport.h"

#include <cstddef>
#include <ostream>

#include "Pictures/TSvgWriter.h"
#include "Reports/TextReport.h"

namespace kartlo {

namespace {

constexpr const char* kStyle =
    "body{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;color:#222;margin:2em}"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:2em}"
    "table{border-collapse:collapse}th,td{text-align:left;vertical-align:top;"
    "padding:.2em 1em .2em 0}th{white-space:nowrap}"
    ".pictures{display:grid;grid-template-columns:repeat(auto-fill,minmax(34em,1fr));"
    "gap:1.5em 2em;align-items:start}"
    ".pictures.narrow{grid-template-columns:repeat(auto-fill,minmax(18em,1fr))}"
    "figure{margin:0}figcaption{font-weight:bold;margin-bottom:.3em}"
    "svg{display:block;max-width:100%;height:auto}";

/// The SVG document without its XML declaration, to stand inside the page.
std::string Inline(const std::string& svg) {
  // Only text that starts with the declaration is cut. Without a closing "?>" the text is returned
  // whole, and line breaks after the declaration are dropped.
  if (svg.rfind("<?xml", 0) != 0) return svg;
  const auto end = svg.find("?>");
  std::size_t start = end == std::string::npos ? 0 : end + 2;
  while (start < svg.size() && (svg[start] == '\n' || svg[start] == '\r')) ++start;
  return svg.substr(start);
}

}  // namespace

void WriteHtmlReport(std::ostream& out, const TInspection& in,
                     const std::vector<THtmlPicture>& pictures, const std::string& note) {
  // An explicit title wins; otherwise the map file, followed by " with " and the data file when
  // data was measured.
  const std::string title =
      "Map inspection: " +
      (in.title.empty() ? in.mapFile + (in.HasData() ? " with " + in.dataFile : "") : in.title);
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
      << TSvgWriter::Escape(title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
  out << "<h1>" << TSvgWriter::Escape(title) << "</h1>\n<table class=\"summary\">\n";
  for (const auto& [name, value] : SummaryFigures(in)) {
    out << "<tr><th>" << TSvgWriter::Escape(name) << "</th><td>" << TSvgWriter::Escape(value)
        << "</td></tr>\n";
  }
  out << "</table>\n";
  if (!note.empty()) out << "<p>" << TSvgWriter::Escape(note) << "</p>\n";
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const THtmlPicture& p = pictures[k];
    // A new grid starts whenever the group differs from the previous picture's: groups A, A, B
    // give two grids, the first with two figures. The narrow flag of a grid's first picture sets
    // its class.
    if (k == 0 || p.group != pictures[k - 1].group) {
      if (k > 0) out << "</div>\n";
      if (!p.group.empty()) out << "<h2>" << TSvgWriter::Escape(p.group) << "</h2>\n";
      out << "<div class=\"pictures" << (p.narrow ? " narrow" : "") << "\">\n";
    }
    out << "<figure>\n<figcaption>" << TSvgWriter::Escape(p.heading) << "</figcaption>\n"
        << Inline(p.svg) << "</figure>\n";
  }
  // Closes the last grid, which is opened only when there is at least one picture.
  if (!pictures.empty()) out << "</div>\n";
  out << "</body>\n</html>\n";
}

}  // namespace kartlo
