// Painting of the indicator shapes.
#include "panel/rows/Shape.h"

#include <QPainter>

#include "panel/window/AccessibleRoles.h"
#include "panel/window/PanelStyle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Columns [first, last] of one row of pixels; empty when first > last.
struct PixelSpan {
  int first = 0;
  int last = -1;
};

// The pixels of a shape side pixels square, row by row. The outline runs through
// the centres of the edge pixels as a rounded square of the given corner radius
// (a circle when the radius is half the outline's side); a pixel belongs to the
// shape when its centre lies within half a pixel of that outline or inside it.
// Whole pixels only, so the outline can be painted in pure black.
std::vector<PixelSpan> shapeRows(int side, double radius) {
  const double low = 0.5 + radius;  // the corner arcs' centres
  const double high = side - 0.5 - radius;
  const double reach = (radius + 0.5) * (radius + 0.5) + 1e-9;
  std::vector<PixelSpan> rows(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    const double cy = y + 0.5;
    const double dy = cy < low ? low - cy : cy > high ? cy - high : 0.0;
    const double rest = reach - dy * dy;
    if (rest < 0)
      continue;
    // Columns whose centre lies within sqrt(rest) of [low, high].
    const double halfWidth = std::sqrt(rest);
    rows[size_t(y)] = {int(std::ceil(low - halfWidth - 0.5)),
                       int(std::floor(high + halfWidth - 0.5))};
  }
  return rows;
}

// The cues, 7 x 7 pixels, drawn in whole pixels in the middle of the shape: at
// 11 and 12 pixels a shape has no room for anything finer, and a cue read in
// greyscale must stay sharp.
using CueBitmap = std::array<const char*, 7>;
constexpr int CueSide = 7;

const CueBitmap& cueBitmap(Cue cue) {
  static const CueBitmap check{"......#", ".....##", "#...##.", "##.##..",
                               ".###...", "..#....", "......."};
  static const CueBitmap cross{"#.....#", "##...##", ".##.##.", "..###..",
                               ".##.##.", "##...##", "#.....#"};
  static const CueBitmap exclamation{"..###..", "..###..", "..###..", "...#...",
                                     ".......", "..###..", "..###.."};
  static const CueBitmap dash{".......", ".......", "#######", "#######",
                              ".......", ".......", "......."};
  static const CueBitmap none{".......", ".......", ".......", ".......",
                              ".......", ".......", "......."};
  switch (cue) {
    case Cue::Check:
      return check;
    case Cue::Cross:
      return cross;
    case Cue::Exclamation:
      return exclamation;
    case Cue::Dash:
      return dash;
    case Cue::None:
      break;
  }
  return none;
}

}  // namespace

Shape::Shape(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
  installAccessibleRoles();
}

void Shape::setLamp(const std::optional<Lamp>& lamp) {
  const PanelLook& look = currentLook();
  const QColor fill = lamp ? look.colour(*lamp) : buttonFace(*this);
  const Cue cue = look.cue(lamp);
  if (fill == m_fill && cue == m_cue)
    return;
  m_fill = fill;
  m_cue = cue;
  update();
}

// A one-pixel black outline and the fill inside it, in whole pixels: an
// anti-aliased outline would blend grey into the edge (and the fill colour into
// the outline), and the indicators are read by their exact colours.
void Shape::paintEvent(QPaintEvent*) {
  const int side = std::min(width(), height());
  if (side <= 0)
    return;
  const double radius = m_kind == Kind::Circle ? (side - 1) / 2.0 : side / 4.0;
  const std::vector<PixelSpan> rows = shapeRows(side, radius);
  const int left = (width() - side) / 2;
  const int top = (height() - side) / 2;

  QPainter p(this);
  for (int y = 0; y < side; ++y) {
    const PixelSpan& row = rows[size_t(y)];
    if (row.first > row.last)
      continue;
    p.fillRect(left + row.first, top + y, row.last - row.first + 1, 1, Qt::black);
    // A pixel is filled when it and its four neighbours belong to the shape;
    // the rows are intervals, so the filled pixels of a row are one interval too.
    if (y == 0 || y == side - 1)
      continue;
    const PixelSpan& above = rows[size_t(y - 1)];
    const PixelSpan& below = rows[size_t(y + 1)];
    const int first = std::max({row.first + 1, above.first, below.first});
    const int last = std::min({row.last - 1, above.last, below.last});
    if (first <= last)
      p.fillRect(left + first, top + y, last - first + 1, 1, m_fill);
  }
  paintCue(p, left, top, side);
}

void Shape::paintCue(QPainter& painter, int left, int top, int side) const {
  if (m_cue == Cue::None)
    return;
  const CueBitmap& bitmap = cueBitmap(m_cue);
  const QColor colour = currentLook().cueColour;
  const int x0 = left + (side - CueSide) / 2;
  const int y0 = top + (side - CueSide) / 2;
  for (int y = 0; y < CueSide; ++y)
    for (int x = 0; x < CueSide; ++x)
      if (bitmap[size_t(y)][x] == '#')
        painter.fillRect(x0 + x, y0 + y, 1, 1, colour);
}
