// The dashed frame of a row out of service.
#include "panel/rows/OutOfServiceFrame.h"

#include <algorithm>

#include <QPainter>

OutOfServiceFrame::OutOfServiceFrame(QWidget* strip) : QWidget(strip) {
  setObjectName(strip->objectName() + QStringLiteral(".outOfService"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(strip->rect());
  raise();
}

// The dashes run along each side from its start, so the four corners are always
// drawn and the frame reads as a frame even where a side ends in a gap.
bool OutOfServiceFrame::paints(const QSize& size, int x, int y) {
  const bool onEdge = x < Thickness || y < Thickness || x >= size.width() - Thickness ||
                      y >= size.height() - Thickness;
  if (!onEdge)
    return false;
  const bool across = y < Thickness || y >= size.height() - Thickness;
  const int along = across ? x : y;
  return along % (Dash + Gap) < Dash;
}

void OutOfServiceFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor ink = palette().color(QPalette::WindowText);
  const int w = width(), h = height();
  for (int x = 0; x < w; x += Dash + Gap) {
    const int dash = std::min(Dash, w - x);
    p.fillRect(x, 0, dash, Thickness, ink);
    p.fillRect(x, h - Thickness, dash, Thickness, ink);
  }
  // The sides between the top and bottom bands, dashed from the top.
  for (int y = 0; y < h; y += Dash + Gap) {
    const int top = std::max(y, Thickness);
    const int bottom = std::min(y + Dash, h - Thickness);
    if (bottom <= top)
      continue;
    p.fillRect(0, top, Thickness, bottom - top, ink);
    p.fillRect(w - Thickness, top, Thickness, bottom - top, ink);
  }
}
