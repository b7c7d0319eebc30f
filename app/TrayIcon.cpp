// The tray icon: its badge, its tool tip and its click.
#include "app/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "app/ProgramIcon.h"
#include "app/EventLog.h"
#include "panel/window/MainWindow.h"

namespace {

// Draws in pixels of the pixmap's size, so each length is a share of it: at size 16 the badge's
// side is 8.8 and its box starts at 7.2. The pen is never thinner than 1, or the outline would
// fade at the small sizes (8.8 * 0.1 = 0.88 becomes 1).
void drawBadge(QPainter& painter, int size, PanelHealth health) {
  // The lower right quarter and a bit, outlined in white so it shows on any panel.
  const qreal side = size * 0.55;
  const QRectF box(size - side, size - side, side, side);
  const QRectF inner = box.adjusted(side * 0.08, side * 0.08, -side * 0.08, -side * 0.08);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, qMax(1.0, side * 0.1)));
  switch (health) {
    case PanelHealth::AllWell:
      painter.setBrush(QColor(0x00, 0xA0, 0x00));
      painter.drawEllipse(inner);
      break;
    case PanelHealth::DeviceLost:
      painter.setBrush(Qt::white);
      painter.drawEllipse(inner);
      // The ring's pen is 0.22 of the side wide and its path lies 0.12 further in, so half the pen
      // (0.11) stays inside the disc and its white edge remains visible.
      painter.setPen(QPen(QColor(0x70, 0x70, 0x70), qMax(1.0, side * 0.22)));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(inner.adjusted(side * 0.12, side * 0.12, -side * 0.12, -side * 0.12));
      break;
    case PanelHealth::AlarmAcknowledged:
      painter.setBrush(QColor(0xE0, 0xA0, 0x00));
      painter.drawRect(inner);
      break;
    case PanelHealth::AlarmUnacknowledged: {
      QPainterPath triangle;
      triangle.moveTo(inner.center().x(), inner.top());
      triangle.lineTo(inner.bottomRight());
      triangle.lineTo(inner.bottomLeft());
      triangle.closeSubpath();
      painter.setBrush(QColor(0xE0, 0x00, 0x00));
      painter.drawPath(triangle);
      break;
    }
  }
}

}  // namespace

QIcon TrayIcon::iconFor(PanelHealth health) {
  const QIcon base = programIcon();
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap = base.pixmap(size, size);
    QPainter painter(&pixmap);
    drawBadge(painter, size, health);
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

TrayIcon::TrayIcon(MainWindow& window, QObject* parent)
    : QObject(parent), m_window(window), m_icon(new QSystemTrayIcon(this)) {
  for (const RowController* row : window.rows())
    connect(row, &RowController::stateChanged, this, &TrayIcon::update);
  connect(&window.alarmTick(), &AlarmTick::alarmsChanged, this, &TrayIcon::update);
  connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why != QSystemTrayIcon::Trigger && why != QSystemTrayIcon::DoubleClick)
      return;
    qCInfo(lcApp) << "tray icon clicked: window brought to the front";
    m_window.bringToFront();
  });
  // Sets the first icon and tool tip before show(), as a tray icon needs an icon to be shown.
  update();
  m_icon->show();
}

// Runs on each row or alarm signal, so an unchanged summary ends here. m_first forces the first
// pass through, since the real summary may equal the default one in m_shown and the icon would
// then stay empty.
void TrayIcon::update() {
  const PanelSummary summary = summarize(m_window.rowStates(), m_window.alarmTick().alarms());
  if (!m_first && summary == m_shown)
    return;
  // The icon depends on the health alone: when only the counts change, the tool tip is renewed
  // without drawing the six pixmaps again.
  if (m_first || summary.health() != m_shown.health())
    m_icon->setIcon(iconFor(summary.health()));
  m_icon->setToolTip(m_window.windowTitle() + QLatin1Char('\n') + summary.text());
  m_shown = summary;
  m_first = false;
}
