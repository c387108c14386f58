#include "Pictures/TMapPicture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string>

#include "KQmessage/Assert.h"
#include "KQmessage/TException.h"
#include "Pictures/TSvgWriter.h"

namespace kartlo {

namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

constexpr double kMargin = 16;
/// The longer side of the plane at most, in user units (pixels).
constexpr double kPlotSize = 640;
constexpr double kMaxCell = 64;
constexpr double kMinCell = 2;
/// A plane is never thinner than this, so that one row or column of nodes stays visible.
constexpr double kMinExtent = 48;
/// Estimated advance of a character of the 12-unit font, for sizing the canvas.
constexpr double kCharWidth = 7;
constexpr double kBarWidth = 16;
constexpr double kBarMinHeight = 200;
constexpr double kBarMaxHeight = 400;
constexpr const char* kText = "#222222";
constexpr const char* kFont = "DejaVu Sans, Verdana, Arial, sans-serif";
const TRgb kSpecial{0xcc, 0xcc, 0xcc};
const TRgb kWhite{0xff, 0xff, 0xff};
/// The colour of the categories grouped as "other", and of the rest of a mixed node's bar.
const TRgb kOther{0x77, 0x77, 0x77};
constexpr const char* kDark = "#222222";
/// Legend names longer than this are shortened; the tooltip holds them whole.
constexpr std::size_t kLegendChars = 40;

double TextWidth(const std::string& text, double size = 12) {
  // Counts characters, not bytes: UTF-8 continuation bytes add nothing.
  std::size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return static_cast<double>(chars) * kCharWidth * size / 12;
}

/// "80%", "99.5%": a share with one decimal at most.
std::string Percent(double share) { return FormatValue(std::round(share * 1000) / 10, 4) + "%"; }

std::string Shortest(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

/// The geometry shared by both kinds of picture: title, axes and the plane's cells.
struct Layout {
  double cellW = 0;
  double cellH = 0;
  double plotX = 0;
  double plotY = 0;
  double plotW = 0;
  double plotH = 0;
  double titleBottom = 0;
  int rowStep = 1;
  int colStep = 1;
  double rowLabelWidth = 0;

  /// Hexagonal: cells are pointy-topped hexagons cellW wide, rows cellH = cellW·√3/2 apart
  /// and odd rows half a cell to the right; hexHeight is a cell's height, point to point.
  bool hexagonal = false;
  double hexHeight = 0;

  Layout(const TMapPlane& plane, const std::vector<std::string>& title) {
    const int longer = std::max(plane.rows, plane.cols);
    const double cell = std::clamp(std::floor(kPlotSize / longer), kMinCell, kMaxCell);
    cellW = std::max(cell, std::ceil(kMinExtent / plane.cols));
    cellH = std::max(cell, std::ceil(kMinExtent / plane.rows));
    plotW = cellW * plane.cols;
    plotH = cellH * plane.rows;
    hexagonal = plane.hexagonal;
    if (hexagonal) {
      cellW = std::max(cell, std::ceil(kMinExtent / (plane.cols + 0.5)));
      cellH = cellW * std::sqrt(3.0) / 2;
      hexHeight = cellW * 2 / std::sqrt(3.0);
      plotW = cellW * (plane.cols + (plane.rows > 1 ? 0.5 : 0.0));
      plotH = cellH * (plane.rows - 1) + hexHeight;
    }
    titleBottom = kMargin;
    for (std::size_t i = 0; i < title.size(); ++i) titleBottom += i == 0 ? 20 : 16;
    rowStep = Step(cellH, 14);
    colStep = Step(cellW, TextWidth(std::to_string(plane.cols - 1)) + 6);
    rowLabelWidth = TextWidth(std::to_string(plane.rows - 1));
    plotX = kMargin + 18 + rowLabelWidth + 8;
    plotY = titleBottom + 18 + 16 + 16;
  }

  /// The centre of cell (r, c).
  double CentreX(int r, int c) const {
    return plotX + (c + 0.5 + (hexagonal && r % 2 == 1 ? 0.5 : 0.0)) * cellW;
  }
  double CentreY(int r) const {
    return hexagonal ? plotY + hexHeight / 2 + r * cellH : plotY + (r + 0.5) * cellH;
  }

  /// Label every n-th position, n from 1, 2, 5, 10, 20, 50 …, so that labels are `room` apart.
  static int Step(double cell, double room) {
    for (int scale = 1;; scale *= 10) {
      for (int m : {1, 2, 5}) {
        if (cell * m * scale >= room || scale > 100000000) return m * scale;
      }
    }
  }
};

void WriteTitle(TSvgWriter& svg, const std::vector<std::string>& title) {
  double y = kMargin;
  for (std::size_t i = 0; i < title.size(); ++i) {
    y += i == 0 ? 20 : 16;
    svg.Text("text",
             {{"x", TSvgWriter::Number(kMargin)},
              {"y", TSvgWriter::Number(y - 5)},
              {"font-size", i == 0 ? "15" : "12"},
              {"font-weight", i == 0 ? "bold" : "normal"}},
             title[i]);
  }
}

void WriteAxes(TSvgWriter& svg, const TMapPlane& plane, const Layout& l) {
  svg.Open("g", {{"class", "axes"}, {"font-size", "11"}, {"fill", kText}});
  const double columnTitleY = l.titleBottom + 18;
  if (plane.columnCoordinate) {
    svg.Text("text",
             {{"x", TSvgWriter::Number(l.plotX + l.plotW / 2)},
              {"y", TSvgWriter::Number(columnTitleY)},
              {"text-anchor", "middle"},
              {"font-size", "12"}},
             plane.hexagonal ? "column (coordinate 0, x)" : "column (coordinate 1)");
  }
  svg.Text("text",
           {{"transform", "translate(" + TSvgWriter::Number(kMargin + 10) + " " +
                              TSvgWriter::Number(l.plotY + l.plotH / 2) + ") rotate(-90)"},
            {"text-anchor", "middle"},
            {"font-size", "12"}},
           plane.hexagonal ? "row (coordinate 1, y)" : "row (coordinate 0)");
  for (int c = 0; plane.columnCoordinate && c < plane.cols; c += l.colStep) {
    const double x = l.CentreX(0, c);
    svg.Text("text",
             {{"class", "col-label"},
              {"x", TSvgWriter::Number(x)},
              {"y", TSvgWriter::Number(l.plotY - 7)},
              {"text-anchor", "middle"}},
             std::to_string(c));
    svg.Element("line", {{"x1", TSvgWriter::Number(x)},
                         {"y1", TSvgWriter::Number(l.plotY - 4)},
                         {"x2", TSvgWriter::Number(x)},
                         {"y2", TSvgWriter::Number(l.plotY)},
                         {"stroke", kText}});
  }
  for (int r = 0; r < plane.rows; r += l.rowStep) {
    const double y = l.CentreY(r);
    svg.Text("text",
             {{"class", "row-label"},
              {"x", TSvgWriter::Number(l.plotX - 7)},
              {"y", TSvgWriter::Number(y + 4)},
              {"text-anchor", "end"}},
             std::to_string(r));
    svg.Element("line", {{"x1", TSvgWriter::Number(l.plotX - 4)},
                         {"y1", TSvgWriter::Number(y)},
                         {"x2", TSvgWriter::Number(l.plotX)},
                         {"y2", TSvgWriter::Number(y)},
                         {"stroke", kText}});
  }
  svg.Close();
}

/// The first characters of `text` (whole UTF-8 sequences) that take at most `room` places.
std::string Cut(const std::string& text, std::size_t room) {
  std::size_t cut = 0;
  std::size_t chars = 0;
  while (cut < text.size() && chars < room) {
    ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    ++chars;
  }
  return text.substr(0, cut);
}

constexpr double kSmallestFont = 7;
constexpr double kAdvance = 0.62;  // a character's advance per unit of font size, about
constexpr double kLineHeight = 1.15;  // per unit of font size
constexpr const char* kEllipsis = "\xE2\x80\xA6";

double Chars(const std::string& text) { return TextWidth(text) / kCharWidth; }

/// A text fitted into a box: its lines and their font size; no lines when it does not fit.
struct Fitted {
  std::vector<std::string> lines;
  double size = 0;
  bool shortened = false;
};

/// `text` in the largest font from `largest` down to kSmallestFont that fits `width` × `height`
/// with `more` lines of the same size below it: on one line, else on two parted at the space
/// that makes the longer line shortest (when `wrap`). What fits in no font is cut short with an
/// ellipsis when `mayCut`, else left out.
Fitted Fit(const std::string& text, double width, double height, double largest, int more,
           bool wrap, bool mayCut) {
  std::vector<std::string> two;
  if (wrap) {
    double longest = std::numeric_limits<double>::infinity();
    for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
      const std::string first = text.substr(0, at);
      const std::string second = text.substr(at + 1);
      if (first.empty() || second.empty()) continue;
      const double longer = std::max(Chars(first), Chars(second));
      if (longer < longest) {
        longest = longer;
        two = {first, second};
      }
    }
  }
  const auto fits = [&](const std::vector<std::string>& lines, double size) {
    for (const std::string& line : lines) {
      if (Chars(line) * kAdvance * size > width) return false;
    }
    return static_cast<double>(lines.size() + Size(more)) * kLineHeight * size <= height;
  };
  for (double size = std::floor(largest); size >= kSmallestFont; --size) {
    if (fits({text}, size)) return {{text}, size, false};
    if (!two.empty() && fits(two, size)) return {two, size, false};
  }
  if (!mayCut || !fits({kEllipsis}, kSmallestFont)) return {};
  const auto room = static_cast<std::size_t>(width / (kAdvance * kSmallestFont));
  return {{Cut(text, room > 1 ? room - 1 : 0) + kEllipsis}, kSmallestFont, true};
}

/// Where a cell's contents go: inside its gap, and whether it is large enough for text.
struct CellBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool text = false;
  /// The largest font for its text.
  double fontSize = 0;
  /// A hexagonal cell's corners (SVG polygon points) and its height from point to point;
  /// empty for a rectangular cell.
  std::string hexagon;
  double hexagonTop = 0;
  double hexagonBottom = 0;
};

/// Writes the cells: fill(node) gives a cell's colour and tip(node) its tooltip, after its
/// coordinates; inside(node, box, colour, tooltip) writes what the cell holds.
template <class Fill, class Tip, class Inside>
void WriteCells(TSvgWriter& svg, const TMapPlane& plane, const Layout& l, Fill fill, Tip tip,
                Inside inside) {
  // Large cells are parted by a white gap so that the grid reads as nodes; small ones touch.
  const double gap = std::min(l.cellW, l.cellH) >= 8 ? 1 : 0;
  // A hexagon's contents go into the rectangle between its upright sides.
  const double boxH = l.hexagonal ? l.hexHeight / 2 : l.cellH;
  const bool writeText = l.cellW >= 30 && boxH >= 18;
  const double fontSize = std::min(12.0, std::floor(boxH * 0.4));
  svg.Open("g", {{"class", "cells"}});
  for (int r = 0; r < plane.rows; ++r) {
    for (int c = 0; c < plane.cols; ++c) {
      const int node = plane.nodes[Size(r) * Size(plane.cols) + Size(c)];
      const TRgb colour = fill(node);
      const double cx = l.CentreX(r, c);
      const double cy = l.CentreY(r);
      CellBox box{cx - (l.cellW - gap) / 2, cy - (boxH - gap) / 2, l.cellW - gap,
                  boxH - gap, writeText, fontSize, {}, 0, 0};
      // Coordinates in their order: (x, y) of a hexagonal cell is (column, row).
      const std::string tooltip =
          plane.hexagonal
              ? "(" + std::to_string(c) + ", " + std::to_string(r) + "): " + tip(node)
              : "(" + std::to_string(r) +
                    (plane.columnCoordinate ? ", " + std::to_string(c) : "") + "): " + tip(node);
      if (l.hexagonal) {
        // Pointy-topped, the gap taken off every side.
        const double half = (l.cellW - gap) / 2;
        const double point = (l.hexHeight - gap * 2 / std::sqrt(3.0)) / 2;
        const double side = point / 2;
        std::string points;
        const double xs[6] = {cx, cx + half, cx + half, cx, cx - half, cx - half};
        const double ys[6] = {cy - point, cy - side, cy + side, cy + point, cy + side, cy - side};
        for (int k = 0; k < 6; ++k)
          points += (k ? " " : "") + TSvgWriter::Number(xs[k]) + "," + TSvgWriter::Number(ys[k]);
        svg.Open("polygon", {{"points", points}, {"fill", HexColour(colour)}});
        box.hexagon = points;
        box.hexagonTop = cy - point;
        box.hexagonBottom = cy + point;
      } else {
        svg.Open("rect", {{"x", TSvgWriter::Number(box.x)},
                          {"y", TSvgWriter::Number(box.y)},
                          {"width", TSvgWriter::Number(box.width)},
                          {"height", TSvgWriter::Number(box.height)},
                          {"fill", HexColour(colour)}});
      }
      svg.Text("title", {}, tooltip);
      svg.Close();
      inside(node, box, colour, tooltip);
    }
  }
  svg.Close();
}

/// Black or white, whichever reads better on `background`.
const char* TextColour(TRgb background) { return Luminance(background) > 0.35 ? "#000000" : "#ffffff"; }

/// `text` on one line in the middle of the cell, in a smaller font where it is long, left out
/// when even the smallest font is too large.
void WriteCellNumber(TSvgWriter& svg, const CellBox& box, TRgb colour, const std::string& text) {
  if (!box.text || text.empty()) return;
  const Fitted fitted = Fit(text, box.width - 3, box.height - 3, box.fontSize, 0, false, false);
  if (fitted.lines.empty()) return;
  svg.Text("text",
           {{"x", TSvgWriter::Number(box.x + box.width / 2)},
            {"y", TSvgWriter::Number(box.y + box.height / 2 + fitted.size * 0.35)},
            {"text-anchor", "middle"},
            {"font-size", TSvgWriter::Number(fitted.size)},
            {"fill", TextColour(colour)}},
           fitted.lines.front());
}

/// The frame around the plane.
void WriteFrame(TSvgWriter& svg, const Layout& l) {
  if (l.hexagonal) return;  // hexagons leave the corners of any frame empty
  svg.Element("rect", {{"x", TSvgWriter::Number(l.plotX - 0.5)},
                       {"y", TSvgWriter::Number(l.plotY - 0.5)},
                       {"width", TSvgWriter::Number(l.plotW + 1)},
                       {"height", TSvgWriter::Number(l.plotH + 1)},
                       {"fill", "none"},
                       {"stroke", kText},
                       {"stroke-width", "1"}});
}

/// Nice tick values strictly inside (min, max): multiples of 1, 2 or 5 times a power of ten,
/// at most `count` of them.
std::vector<double> Ticks(double min, double max, int count, bool integers) {
  std::vector<double> ticks;
  const double range = max - min;
  if (!(range > 0) || !std::isfinite(range) || count < 1) return ticks;
  const double raw = range / count;
  double step = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (step * m >= raw) {
      step *= m;
      break;
    }
  }
  if (integers) step = std::max(1.0, std::round(step));
  const double first = std::ceil(min / step);
  // A step too small to count in at the values' magnitude gives no ticks; at most a few more
  // than `count` otherwise.
  for (int k = 0; k <= count + 2; ++k) {
    const double value = (first + k) * step;
    if (!(value < max)) break;
    if (value > min && (ticks.empty() || value > ticks.back())) ticks.push_back(value);
  }
  return ticks;
}

/// A legend line: a swatch and its text.
void WriteSwatch(TSvgWriter& svg, double x, double y, TRgb colour, const std::string& text,
                 const std::string& cls) {
  svg.Element("rect", {{"class", cls},
                       {"x", TSvgWriter::Number(x)},
                       {"y", TSvgWriter::Number(y)},
                       {"width", "14"},
                       {"height", "14"},
                       {"fill", HexColour(colour)},
                       {"stroke", kText},
                       {"stroke-width", "0.5"}});
  svg.Text("text", {{"x", TSvgWriter::Number(x + 20)}, {"y", TSvgWriter::Number(y + 11)}}, text);
}

}  // namespace

TMapPlane TMapPlane::Of(const TMapGrid& grid, const std::vector<int>& slice) {
  static constexpr const char* origin = "TMapPlane";
  const int d = grid.Dimensions();
  const std::size_t fixed = Size(d - 2);
  if (slice.size() != fixed) {
    std::string text = "The grid has " + std::to_string(d) + " dimension" + (d == 1 ? "" : "s");
    if (fixed == 0) {
      text += ": a picture shows it whole, without a slice";
    } else {
      text += " and a picture shows two: it needs the coordinate" +
              std::string(fixed == 1 ? " of dimension 2" : "s of dimensions 2 to " + std::to_string(d - 1)) +
              " (" + std::to_string(fixed) + " value" + (fixed == 1 ? "" : "s") + ")";
    }
    throw TException(text.c_str(), "Bad Parameter", origin);
  }
  TMapPlane plane;
  if (grid.Hexagonal()) {
    plane.hexagonal = true;
    plane.rows = grid.Size(1);
    plane.cols = grid.Size(0);
    for (int y = 0; y < plane.rows; ++y) {
      for (int x = 0; x < plane.cols; ++x) {
        const int at[2] = {x, y};
        plane.nodes.push_back(grid.Index(at));
      }
    }
    return plane;
  }
  plane.rows = grid.Sizes()[0];
  plane.cols = d >= 2 ? grid.Sizes()[1] : 1;
  plane.columnCoordinate = d >= 2;
  std::vector<int> coords(Size(d));
  for (std::size_t k = 0; k < fixed; ++k) {
    const int size = grid.Sizes()[k + 2];
    if (slice[k] < 0 || slice[k] >= size) {
      const std::string text = "Coordinate " + std::to_string(k + 2) + " of the slice is " +
                               std::to_string(slice[k]) + " but must be 0 to " +
                               std::to_string(size - 1);
      throw TException(text.c_str(), "Bad Parameter", origin);
    }
    coords[k + 2] = slice[k];
  }
  if (fixed > 0) {
    plane.slice = fixed == 1 ? "coordinate 2 = " : "coordinates 2 to " + std::to_string(d - 1) + " = ";
    for (std::size_t k = 0; k < fixed; ++k) plane.slice += (k ? ", " : "") + std::to_string(slice[k]);
  }
  plane.nodes.reserve(Size(plane.rows) * Size(plane.cols));
  for (int r = 0; r < plane.rows; ++r) {
    for (int c = 0; c < plane.cols; ++c) {
      coords[0] = r;
      if (d >= 2) coords[1] = c;
      plane.nodes.push_back(grid.Index(coords.data()));
    }
  }
  return plane;
}

std::string FormatValue(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  // Whole numbers of up to six digits read better in full than in powers of ten: 1095, not
  // 1.09e+03.
  if (std::fabs(value) >= 1 && std::fabs(value) < 999999.5) {
    const double whole = std::round(value);
    const std::string general(text, std::to_chars(text, text + sizeof text, value,
                                                  std::chars_format::general, digits).ptr);
    if (general.find('e') == std::string::npos) return general;
    return std::string(text, std::to_chars(text, text + sizeof text, whole,
                                           std::chars_format::fixed, 0).ptr);
  }
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  return std::string(text, end.ptr);
}

TRgb CategoryColour(int index) {
  // Eight colours that stay apart for colour-blind eyes (without their black), then a few
  // more, then hues a golden angle apart.
  static const TRgb kColours[] = {
      {0xe6, 0x9f, 0x00}, {0x56, 0xb4, 0xe9}, {0x00, 0x9e, 0x73}, {0xf0, 0xe4, 0x42},
      {0x00, 0x72, 0xb2}, {0xd5, 0x5e, 0x00}, {0xcc, 0x79, 0xa7}, {0x8c, 0x56, 0x4b},
      {0x7b, 0x3f, 0xa0}, {0x9a, 0xcd, 0x32}, {0x1b, 0x9e, 0x9e}, {0xb2, 0x18, 0x2b}};
  constexpr int kFixed = static_cast<int>(sizeof kColours / sizeof kColours[0]);
  KARTLO_ASSERT(index >= 0);
  if (index < kFixed) return kColours[index];
  // HSL with saturation 0.65 and lightness 0.5.
  const double h = std::fmod((index - kFixed) * 137.50776405, 360.0) / 60.0;
  const double c = 0.65;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
  }
  const double m = 0.5 - c / 2;
  auto channel = [m](double v) { return static_cast<unsigned char>(std::lround((v + m) * 255)); };
  return TRgb{channel(r), channel(g), channel(b)};
}

void WriteValuePicture(std::ostream& out, const TMapPlane& plane, const TValuePicture& p) {
  const auto special = [&](double v) { return !std::isfinite(v) || (p.zeroIsSpecial && v == 0); };
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  bool anySpecial = false;
  for (int node : plane.nodes) {
    const double v = p.values[Size(node)];
    if (special(v)) {
      anySpecial = true;
      continue;
    }
    min = std::min(min, v);
    max = std::max(max, v);
  }
  const bool anyValue = min <= max;
  const int digits = 4;
  const auto format = [&](double v) {
    return p.integers && std::isfinite(v) ? FormatValue(v, 17) : FormatValue(v, digits);
  };
  const auto fraction = [&](double v) { return max > min ? (v - min) / (max - min) : 0.5; };

  const auto number = [&](int node) {
    const double v = p.values[Size(node)];
    if (special(v) && !(p.zeroIsSpecial && v == 0)) return std::string();
    return p.integers ? format(v) : FormatValue(v, 3);
  };

  const Layout l(plane, p.title);
  const double barX = l.plotX + l.plotW + 32;
  const double barY = l.plotY + 8;
  const double barH = std::clamp(l.plotH - 8, kBarMinHeight, kBarMaxHeight);
  double labelWidth = std::max(TextWidth(format(min)), TextWidth(format(max)));
  const std::vector<double> ticks =
      anyValue ? Ticks(min, max, static_cast<int>(barH / 40), p.integers) : std::vector<double>{};
  for (double t : ticks) labelWidth = std::max(labelWidth, TextWidth(format(t)));
  double legendW = std::max(kBarWidth + 6 + labelWidth, TextWidth(p.scaleName));
  if (anySpecial) legendW = std::max(legendW, 20 + TextWidth(p.specialName));
  double width = barX + legendW + kMargin;
  for (std::size_t i = 0; i < p.title.size(); ++i)
    width = std::max(width, 2 * kMargin + TextWidth(p.title[i], i == 0 ? 15 : 12));
  const double legendBottom = barY + (anyValue ? barH : 0) + (anySpecial ? 30 : 0);
  const double height = std::max(l.plotY + l.plotH, legendBottom) + kMargin;

  TSvgWriter svg(out, width, height);
  svg.Open("g", {{"font-family", kFont}, {"fill", kText}});
  svg.Element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
  WriteTitle(svg, p.title);
  WriteAxes(svg, plane, l);
  WriteCells(
      svg, plane, l,
      [&](int node) {
        const double v = p.values[Size(node)];
        return special(v) ? kSpecial : Viridis(fraction(v));
      },
      [&](int node) {
        const double v = p.values[Size(node)];
        std::string text = p.integers ? format(v) : FormatValue(v, 6);
        if (!p.unit.empty()) text += " " + p.unit;
        return text;
      },
      [&](int node, const CellBox& box, TRgb colour, const std::string&) {
        WriteCellNumber(svg, box, colour, number(node));
      });
  WriteFrame(svg, l);

  // The scale: its ends are the smallest and largest value shown.
  svg.Open("g", {{"class", "scale"},
                 {"data-min", anyValue ? Shortest(min) : ""},
                 {"data-max", anyValue ? Shortest(max) : ""},
                 {"font-size", "11"}});
  svg.Text("text",
           {{"x", TSvgWriter::Number(barX)}, {"y", TSvgWriter::Number(barY - 8)}, {"font-size", "12"}},
           p.scaleName);
  if (anyValue) {
    const std::string gradient = p.id + "-gradient";
    svg.Open("defs");
    svg.Open("linearGradient", {{"id", gradient}, {"x1", "0"}, {"y1", "1"}, {"x2", "0"}, {"y2", "0"}});
    constexpr int kStops = 32;
    for (int k = 0; k <= kStops; ++k) {
      const double t = max > min ? static_cast<double>(k) / kStops : 0.5;
      svg.Element("stop", {{"offset", TSvgWriter::Number(static_cast<double>(k) / kStops)},
                           {"stop-color", HexColour(Viridis(t))}});
    }
    svg.Close();
    svg.Close();
    svg.Element("rect", {{"class", "bar"},
                         {"x", TSvgWriter::Number(barX)},
                         {"y", TSvgWriter::Number(barY)},
                         {"width", TSvgWriter::Number(kBarWidth)},
                         {"height", TSvgWriter::Number(barH)},
                         {"fill", "url(#" + gradient + ")"},
                         {"stroke", kText},
                         {"stroke-width", "0.5"}});
    const auto tick = [&](double v, double y, const char* cls) {
      svg.Element("line", {{"x1", TSvgWriter::Number(barX + kBarWidth)},
                           {"y1", TSvgWriter::Number(y)},
                           {"x2", TSvgWriter::Number(barX + kBarWidth + 4)},
                           {"y2", TSvgWriter::Number(y)},
                           {"stroke", kText}});
      svg.Text("text",
               {{"class", cls},
                {"x", TSvgWriter::Number(barX + kBarWidth + 6)},
                {"y", TSvgWriter::Number(y + 4)}},
               format(v));
    };
    if (max > min) {
      tick(max, barY, "scale-max");
      tick(min, barY + barH, "scale-min");
      for (double t : ticks) {
        const double y = barY + (1 - fraction(t)) * barH;
        if (y - barY >= 14 && barY + barH - y >= 14) tick(t, y, "scale-tick");
      }
    } else {
      tick(min, barY + barH / 2, "scale-min scale-max");
    }
  }
  if (anySpecial) {
    WriteSwatch(svg, barX, barY + (anyValue ? barH : 0) + 14, kSpecial, p.specialName, "special");
  }
  svg.Close();
  svg.Finish();
}

void WriteCategoryPicture(std::ostream& out, const TMapPlane& plane, const TCategoryPicture& p) {
  const std::size_t n = p.names.size();
  const auto share = [&](int node) { return p.shares ? std::clamp(p.share[Size(node)], 0.0, 1.0) : 1.0; };
  // The nodes each category wins on the whole map (for its colour, the same on every slice)
  // and on the plane shown (for the legend).
  std::vector<long long> mapNodes(n, 0);
  std::vector<long long> planeNodes(n, 0);
  for (int c : p.category) {
    if (c >= 0) ++mapNodes[Size(c)];
  }
  bool anyNone = false;
  for (int node : plane.nodes) {
    const int c = p.category[Size(node)];
    if (c < 0) {
      anyNone = true;
    } else {
      ++planeNodes[Size(c)];
    }
  }
  // Colours go to the categories that win a node, in their order. When more win than there
  // are colours to tell apart, those that win the most nodes keep theirs (of equal counts, the
  // earlier category) and the rest share one.
  std::vector<int> coloured;
  for (std::size_t c = 0; c < n; ++c) {
    if (mapNodes[c] > 0) coloured.push_back(static_cast<int>(c));
  }
  const bool grouped = coloured.size() > Size(kDistinctColours);
  if (grouped) {
    std::stable_sort(coloured.begin(), coloured.end(),
                     [&](int a, int b) { return mapNodes[Size(a)] > mapNodes[Size(b)]; });
    coloured.resize(Size(kDistinctColours - 1));
    std::sort(coloured.begin(), coloured.end());
  }
  std::vector<int> colourIndex(n, -1);
  for (std::size_t k = 0; k < coloured.size(); ++k) colourIndex[Size(coloured[k])] = static_cast<int>(k);
  const auto full = [&](int c) { return colourIndex[Size(c)] < 0 ? kOther : CategoryColour(colourIndex[Size(c)]); };
  // A share of 1 gives the full colour; smaller shares fade towards white.
  const auto pale = [](TRgb colour, double s) { return Mix(kWhite, colour, 0.3 + 0.7 * s); };

  // The legend: the categories that win a node of the plane, long names shortened.
  struct Entry {
    TRgb colour;
    std::string text;
    std::string full;
    const char* cls;
  };
  const auto shortened = [](const std::string& name) {
    return Chars(name) > static_cast<double>(kLegendChars) ? Cut(name, kLegendChars - 1) + kEllipsis : name;
  };
  const auto nodes = [](long long count) { return std::to_string(count) + (count == 1 ? " node" : " nodes"); };
  std::vector<Entry> entries;
  long long otherNodes = 0;
  int otherCategories = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (planeNodes[c] == 0) continue;
    if (colourIndex[c] < 0) {
      otherNodes += planeNodes[c];
      ++otherCategories;
      continue;
    }
    entries.push_back({full(static_cast<int>(c)), shortened(p.names[c]) + " (" + nodes(planeNodes[c]) + ")",
                       p.names[c], "category"});
  }
  if (otherCategories > 0) {
    entries.push_back({kOther,
                       "other: " + std::to_string(otherCategories) + " " + p.otherName + " (" +
                           nodes(otherNodes) + "; tooltips name them)",
                       "", "other"});
  }
  if (anyNone) entries.push_back({kSpecial, p.noneName, "", "special"});

  const Layout l(plane, p.title);
  const double legendX = l.plotX + l.plotW + 32;
  const double legendY = l.plotY + 8;
  double legendW = TextWidth(p.legendName);
  for (const Entry& e : entries) legendW = std::max(legendW, 20 + TextWidth(e.text, 11));
  // Mixed nodes' bars need cells of some size; without them the key shows paleness alone.
  const bool bars = std::min(l.cellW, l.cellH) >= 11;
  const std::vector<std::string> keyLines = !p.shares ? std::vector<std::string>{} : bars ? p.shareKey : p.paleKey;
  for (const std::string& line : keyLines) legendW = std::max(legendW, TextWidth(line, 11));
  const double keyY = legendY + static_cast<double>(entries.size()) * 20 + 16;
  constexpr double kSample = 30;
  constexpr double kSampleStep = 44;
  const double keyShares[] = {1.0, 0.8, 0.6, 0.4};
  const double samplesY = keyY + static_cast<double>(keyLines.size()) * 14 + 2;
  legendW = std::max(legendW, 4 * kSampleStep);
  const double legendBottom = p.shares ? samplesY + kSample + 16 : keyY;
  double width = legendX + legendW + kMargin;
  for (std::size_t i = 0; i < p.title.size(); ++i)
    width = std::max(width, 2 * kMargin + TextWidth(p.title[i], i == 0 ? 15 : 12));
  const double height = std::max(l.plotY + l.plotH, legendBottom) + kMargin;

  TSvgWriter svg(out, width, height);
  svg.Open("g", {{"font-family", kFont}, {"fill", kText}});
  svg.Element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
  WriteTitle(svg, p.title);
  WriteAxes(svg, plane, l);
  // A mixed node's bar at the foot of its cell: its share in full colour, the rest dark.
  const auto bar = [&](const CellBox& box, TRgb colour, double s) {
    if (s >= 1 || !bars) return 0.0;
    const double barH = std::clamp(std::round(box.height * 0.14), 3.0, 8.0);
    const double barW = box.width - 2;
    const double x = box.x + 1;
    const double y = box.y + box.height - barH - 1;
    svg.Open("g", {{"class", "share-bar"}, {"data-share", Shortest(s)}});
    svg.Element("rect", {{"x", TSvgWriter::Number(x)},
                         {"y", TSvgWriter::Number(y)},
                         {"width", TSvgWriter::Number(barW)},
                         {"height", TSvgWriter::Number(barH)},
                         {"fill", kDark}});
    svg.Element("rect", {{"class", "share"},
                         {"x", TSvgWriter::Number(x)},
                         {"y", TSvgWriter::Number(y)},
                         {"width", TSvgWriter::Number(barW * s)},
                         {"height", TSvgWriter::Number(barH)},
                         {"fill", HexColour(colour)}});
    svg.Close();
    return barH + 1;
  };
  WriteCells(
      svg, plane, l,
      [&](int node) {
        const int c = p.category[Size(node)];
        return c < 0 ? kSpecial : pale(full(c), share(node));
      },
      [&](int node) {
        const int c = p.category[Size(node)];
        std::string text = c < 0 ? p.noneName : p.names[Size(c)] + " " + Percent(share(node));
        if (Size(node) < p.detail.size() && !p.detail[Size(node)].empty()) text += " " + p.detail[Size(node)];
        return text;
      },
      [&](int node, const CellBox& box, TRgb colour, const std::string& tooltip) {
        const int c = p.category[Size(node)];
        if (c < 0) return;
        if (!p.parts.empty()) {
          // Parts side by side, left to right in the order given, widths summed in that order.
          long long total = 0;
          for (const auto& part : p.parts[Size(node)]) total += part.second;
          double x = box.x;
          // A hexagon is filled whole: the parts run from point to point, cut to its shape.
          const bool hexagon = !box.hexagon.empty();
          const double top = hexagon ? box.hexagonTop : box.y;
          const double height = hexagon ? box.hexagonBottom - box.hexagonTop : box.height;
          if (hexagon) {
            const std::string clip = p.id + "-cell-" + std::to_string(node);
            svg.Open("clipPath", {{"id", clip}});
            svg.Element("polygon", {{"points", box.hexagon}});
            svg.Close();
            svg.Open("g", {{"class", "parts"}, {"clip-path", "url(#" + clip + ")"}});
          } else {
            svg.Open("g", {{"class", "parts"}});
          }
          for (const auto& [category, count] : p.parts[Size(node)]) {
            const double width = box.width * static_cast<double>(count) / static_cast<double>(total);
            svg.Open("rect", {{"x", TSvgWriter::Number(x)},
                              {"y", TSvgWriter::Number(top)},
                              {"width", TSvgWriter::Number(width)},
                              {"height", TSvgWriter::Number(height)},
                              {"fill", HexColour(full(category))}});
            svg.Text("title", {}, tooltip);
            svg.Close();
            x += width;
          }
          svg.Close();
          return;
        }
        const double s = share(node);
        const double barH = bar(box, full(c), s);
        if (!box.text) return;
        // The name, on two lines or shortened where it is long, and a mixed node's share.
        const std::string name = p.names[Size(c)];
        const std::string note = s < 1 ? Percent(s) : "";
        const double w = box.width - 3;
        const double h = box.height - 3 - barH;
        Fitted fitted = Fit(name, w, h, box.fontSize, note.empty() ? 0 : 1, true, true);
        const bool withNote = !note.empty() && !fitted.lines.empty();
        if (!note.empty() && fitted.lines.empty()) fitted = Fit(name, w, h, box.fontSize, 0, true, true);
        if (fitted.lines.empty()) return;
        if (withNote) fitted.lines.push_back(note);
        const double line = kLineHeight * fitted.size;
        double baseline = box.y + (box.height - barH) / 2 - line * static_cast<double>(fitted.lines.size()) / 2 +
                          line / 2 + fitted.size * 0.35;
        svg.Open("text", {{"text-anchor", "middle"},
                          {"font-size", TSvgWriter::Number(fitted.size)},
                          {"fill", TextColour(colour)}});
        svg.Text("title", {}, tooltip);
        for (const std::string& text : fitted.lines) {
          svg.Text("tspan",
                   {{"x", TSvgWriter::Number(box.x + box.width / 2)}, {"y", TSvgWriter::Number(baseline)}},
                   text);
          baseline += line;
        }
        svg.Close();
      });
  if (!p.regions.empty()) {
    // Borders between regions: the sides a cell shares with a neighbour in another region.
    svg.Open("g", {{"class", "borders"}, {"stroke", kText}, {"stroke-width", "2.5"}, {"stroke-linecap", "round"}});
    const auto region = [&](int r, int c) { return p.regions[Size(plane.nodes[Size(r) * Size(plane.cols) + Size(c)])]; };
    const auto line = [&](double x1, double y1, double x2, double y2) {
      svg.Element("line", {{"x1", TSvgWriter::Number(x1)},
                           {"y1", TSvgWriter::Number(y1)},
                           {"x2", TSvgWriter::Number(x2)},
                           {"y2", TSvgWriter::Number(y2)}});
    };
    for (int r = 0; r < plane.rows; ++r) {
      for (int c = 0; c < plane.cols; ++c) {
        if (l.hexagonal) {
          // The hexagon's edges shared with its right, lower right and lower left neighbours
          // (odd rows lie half a cell to the right).
          const double cx = l.CentreX(r, c), cy = l.CentreY(r);
          const double half = l.cellW / 2, point = l.hexHeight / 2, side = point / 2;
          const int below = r % 2 == 1 ? c + 1 : c;  // the lower right neighbour's column
          if (c + 1 < plane.cols && region(r, c) != region(r, c + 1))
            line(cx + half, cy - side, cx + half, cy + side);
          if (r + 1 < plane.rows && below < plane.cols && region(r, c) != region(r + 1, below))
            line(cx + half, cy + side, cx, cy + point);
          if (r + 1 < plane.rows && below >= 1 && region(r, c) != region(r + 1, below - 1))
            line(cx, cy + point, cx - half, cy + side);
          continue;
        }
        const double x = l.plotX + c * l.cellW;
        const double y = l.plotY + r * l.cellH;
        if (c + 1 < plane.cols && region(r, c) != region(r, c + 1)) line(x + l.cellW, y, x + l.cellW, y + l.cellH);
        if (r + 1 < plane.rows && region(r, c) != region(r + 1, c)) line(x, y + l.cellH, x + l.cellW, y + l.cellH);
      }
    }
    svg.Close();
  }
  WriteFrame(svg, l);

  svg.Open("g", {{"class", "legend"}, {"font-size", "11"}});
  svg.Text("text",
           {{"x", TSvgWriter::Number(legendX)}, {"y", TSvgWriter::Number(legendY - 8)}, {"font-size", "12"}},
           p.legendName);
  double y = legendY;
  for (const Entry& e : entries) {
    svg.Element("rect", {{"class", e.cls},
                         {"x", TSvgWriter::Number(legendX)},
                         {"y", TSvgWriter::Number(y)},
                         {"width", "14"},
                         {"height", "14"},
                         {"fill", HexColour(e.colour)},
                         {"stroke", kText},
                         {"stroke-width", "0.5"}});
    if (e.full.empty() || e.text.rfind(e.full, 0) == 0) {
      svg.Text("text", {{"x", TSvgWriter::Number(legendX + 20)}, {"y", TSvgWriter::Number(y + 11)}}, e.text);
    } else {
      svg.Open("text", {{"x", TSvgWriter::Number(legendX + 20)}, {"y", TSvgWriter::Number(y + 11)}});
      svg.Text("title", {}, e.full);
      svg.Text("tspan", {}, e.text);
      svg.Close();
    }
    y += 20;
  }
  // The key of shares: sample cells of the first colour, paler and barred as shares shrink.
  if (!p.shares) {
    svg.Close();
    svg.Close();
    svg.Finish();
    return;
  }
  svg.Open("g", {{"class", "share-key"}});
  for (std::size_t i = 0; i < keyLines.size(); ++i) {
    svg.Text("text",
             {{"x", TSvgWriter::Number(legendX)}, {"y", TSvgWriter::Number(keyY + 11 + 14 * static_cast<double>(i))}},
             keyLines[i]);
  }
  const TRgb sampleColour = entries.empty() || entries.front().cls != std::string("category")
                                ? kOther
                                : entries.front().colour;
  for (std::size_t k = 0; k < std::size(keyShares); ++k) {
    const CellBox box{legendX + kSampleStep * static_cast<double>(k), samplesY, kSample, kSample, false, 0, {}, 0, 0};
    svg.Element("rect", {{"class", "sample"},
                         {"x", TSvgWriter::Number(box.x)},
                         {"y", TSvgWriter::Number(box.y)},
                         {"width", TSvgWriter::Number(kSample)},
                         {"height", TSvgWriter::Number(kSample)},
                         {"fill", HexColour(pale(sampleColour, keyShares[k]))},
                         {"stroke", kText},
                         {"stroke-width", "0.5"}});
    bar(box, sampleColour, keyShares[k]);
    svg.Text("text",
             {{"x", TSvgWriter::Number(box.x + kSample / 2)},
              {"y", TSvgWriter::Number(box.y + kSample + 12)},
              {"text-anchor", "middle"}},
             Percent(keyShares[k]));
  }
  svg.Close();
  svg.Close();
  svg.Finish();
}

}  // namespace kartlo
