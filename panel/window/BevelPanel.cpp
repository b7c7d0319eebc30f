// Painting and pop-up menu of the window's bevelled panels.
#include "panel/window/BevelPanel.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

BevelPanel::BevelPanel(QWidget* parent, bool beveled) : QWidget(parent), m_beveled(beveled) {}

void BevelPanel::setCaption(const QString& caption) {
  if (caption == m_caption)
    return;
  m_caption = caption;
  update();
}

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int right = width() - 1;
  const int bottom = height() - 1;
  // Two lines on each side need four pixels; in anything smaller the opposite edges would overlap.
  if (m_beveled && width() >= 4 && height() >= 4) {
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // Raised outer line: light top and left, shadow bottom and right.
    p.setPen(light);
    // Both end points are painted, so the light lines stop one pixel short and leave the corners
    // to the shadow. At width 10, right is 9: light covers columns 0 to 8 and the shadow takes
    // column 9.
    p.drawLine(0, 0, right - 1, 0);
    p.drawLine(0, 0, 0, bottom - 1);
    p.setPen(shadow);
    p.drawLine(0, bottom, right, bottom);
    p.drawLine(right, 0, right, bottom);
    // Lowered inner line: the other way round.
    p.setPen(shadow);
    // Same corner rule one pixel further in: at width 10 the shadow covers columns 1 to 7 and the
    // light line takes column 8.
    p.drawLine(1, 1, right - 2, 1);
    p.drawLine(1, 1, 1, bottom - 2);
    p.setPen(light);
    p.drawLine(1, bottom - 1, right - 1, bottom - 1);
    p.drawLine(right - 1, 1, right - 1, bottom - 1);
  }
  if (!m_caption.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
  }
}

void BevelPanel::contextMenuEvent(QContextMenuEvent* event) {
  // An ignored event goes on to the parent widget, which may have a menu of its own.
  if (!m_popupMenu) {
    event->ignore();
    return;
  }
  m_popupMenu->popup(event->globalPos());
  event->accept();
}
