// Painting of the indicator shapes.
#include "Shape.h"

#include <QPainter>

#include <algorithm>

TShape::TShape(TKind kind, QWidget* parent) : QWidget(parent), FKind(kind) {}

void TShape::setFillColor(const QColor& color) {
  if (color == FFill)
    return;
  FFill = color;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(FFill);
  // Outline inside the widget: a one-pixel pen on integer coordinates covers
  // the pixels from the start point to the end point inclusive.
  const int side = std::min(width(), height());
  if (FKind == TKind::Circle) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r((width() - side) / 2 + 0.5, (height() - side) / 2 + 0.5, side - 1, side - 1);
    p.drawEllipse(r);
  } else {
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal radius = side / 4.0;
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), radius, radius);
  }
}
