// Painting of the indicator shapes.
#include "Shape.h"

#include <QPainter>

#include <algorithm>

Shape::Shape(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {}

void Shape::setFillColor(const QColor& color) {
  if (color == m_fill)
    return;
  m_fill = color;
  update();
}

void Shape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(m_fill);
  // Outline inside the widget: a one-pixel pen on integer coordinates covers
  // the pixels from the start point to the end point inclusive.
  const int side = std::min(width(), height());
  if (m_kind == Kind::Circle) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r((width() - side) / 2 + 0.5, (height() - side) / 2 + 0.5, side - 1, side - 1);
    p.drawEllipse(r);
  } else {
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal radius = side / 4.0;
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), radius, radius);
  }
}
