// The panel's style (its push buttons and check-box indicators) and font.
#include "panel/window/PanelStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyleOption>

namespace {

// The row boxes are 13 x 14; the indicator takes the full width.
constexpr int IndicatorSide = 13;

// Set on a push button whose face shows a lamp.
constexpr char LitProperty[] = "qswLit";
// The accessible look's border cue of a lit face: two pixels inside the frame.
constexpr int LitBorderWidth = 2;
const QColor LitBorderColour{32, 32, 32};

// Fusion's own frame colours, so that the buttons keep the frame they had.
QColor OutlineColour(const QPalette& palette) {
  return palette.color(QPalette::Window).darker(140);
}

QColor HighlightedOutlineColour(const QPalette& palette) {
  QColor colour = palette.color(QPalette::Highlight).darker(125);
  if (colour.value() > 160)
    colour.setHsl(colour.hue(), colour.saturation(), 160);
  return colour;
}

// A one-pixel frame along the edge of rect with its four corner pixels left out,
// which gives the slightly rounded corners of Fusion's buttons without blending.
void DrawFrame(QPainter* painter, const QRect& rect, const QColor& colour) {
  painter->setPen(colour);
  painter->drawLine(rect.left() + 1, rect.top(), rect.right() - 1, rect.top());
  painter->drawLine(rect.left() + 1, rect.bottom(), rect.right() - 1, rect.bottom());
  painter->drawLine(rect.left(), rect.top() + 1, rect.left(), rect.bottom() - 1);
  painter->drawLine(rect.right(), rect.top() + 1, rect.right(), rect.bottom() - 1);
}

// The face in the button's colour, flat, inside a frame of one pixel. Pressing
// darkens the face while the mouse button is held; hot-tracking (the mouse over
// an enabled button) shows in the frame, so the face keeps its exact colour.
void DrawButtonPanel(const QStyleOption* option, QPainter* painter, bool litBorder) {
  const QRect rect = option->rect;
  if (rect.width() < 3 || rect.height() < 3)
    return;
  const bool enabled = option->state & QStyle::State_Enabled;
  const bool down = option->state & (QStyle::State_Sunken | QStyle::State_On);
  const bool hot = enabled && (option->state & QStyle::State_MouseOver);
  QColor face = option->palette.color(QPalette::Button);
  if (down)
    face = face.darker(110);
  QColor frame = OutlineColour(option->palette);
  if (hot)
    frame = HighlightedOutlineColour(option->palette);
  else if (!enabled)
    frame = frame.lighter(115);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(rect.adjusted(1, 1, -1, -1), face);
  if (litBorder) {
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    const int w = LitBorderWidth;
    painter->fillRect(inner.left(), inner.top(), inner.width(), w, LitBorderColour);
    painter->fillRect(inner.left(), inner.bottom() - w + 1, inner.width(), w, LitBorderColour);
    painter->fillRect(inner.left(), inner.top(), w, inner.height(), LitBorderColour);
    painter->fillRect(inner.right() - w + 1, inner.top(), w, inner.height(), LitBorderColour);
  }
  DrawFrame(painter, rect, frame);
  painter->restore();
}

}  // namespace

PanelStyle::PanelStyle(LookKind look) : QProxyStyle(QStringLiteral("Fusion")), m_look(look) {}

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  switch (element) {
    case PE_PanelButtonCommand:
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
          button && !(button->features & QStyleOptionButton::Flat)) {
        DrawButtonPanel(
            option, painter,
            panelLook(m_look).litButtonBorder && widget && widget->property(LitProperty).toBool());
        return;
      }
      break;
    case PE_FrameFocusRect:
      // Fusion marks a focused button with a tinted, translucent box over the
      // face; here the box is drawn as a line only, so the face stays exact.
      if (qobject_cast<const QPushButton*>(widget)) {
        if (option->state & State_KeyboardFocusChange) {
          painter->save();
          painter->setRenderHint(QPainter::Antialiasing, false);
          painter->setPen(HighlightedOutlineColour(option->palette));
          painter->setBrush(Qt::NoBrush);
          painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
          painter->restore();
        }
        return;
      }
      break;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int PanelStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
      return IndicatorSide;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

void setupPanelStyle(LookKind look) {
  QApplication::setStyle(new PanelStyle(look));
  QApplication::setPalette(QApplication::style()->standardPalette());
  // Fusion caches a control's look under its palette, and every new face colour
  // of a button is a new palette. Qt's pixmap cache keeps the name of each entry it ever held,
  // even after dropping the entry, so a device whose channel keeps changing would
  // make it grow without end. The few buttons are cheap to paint uncached.
  QPixmapCache::setCacheLimit(0);
}

QFont panelFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  return font;
}

QColor buttonFace(const QWidget& widget) { return widget.palette().color(QPalette::Button); }

const PanelLook& currentLook() {
  const auto* style = qobject_cast<const PanelStyle*>(QApplication::style());
  return panelLook(style ? style->look() : LookKind::Standard);
}

QColor lampColor(Lamp lamp) { return currentLook().colour(lamp); }

void showLamp(QPushButton* button, const std::optional<Lamp>& lamp) {
  const QColor face = lamp ? lampColor(*lamp) : buttonFace(*button->window());
  QPalette pal = button->palette();
  if (pal.color(QPalette::Button) != face) {
    pal.setColor(QPalette::Button, face);
    button->setPalette(pal);
  }
  const bool lit = lamp.has_value();
  if (button->property(LitProperty).toBool() != lit) {
    button->setProperty(LitProperty, lit);
    button->update();
  }
}
