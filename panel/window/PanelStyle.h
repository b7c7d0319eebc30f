// The window's look and font. The style is Fusion with two changes. Push
// buttons get a flat face in exactly their palette's button colour, because a
// lime or yellow face is a status the operator reads (Fusion paints a gradient that holds no pixel
// of the colour itself). Check-box indicators are 13 pixels square, so that the row boxes (13 x 14)
// show the whole box; Fusion's is 14 wide.
#pragma once

#include <QColor>
#include <QFont>
#include <QProxyStyle>

#include <optional>

#include "model/RowDisplay.h"
#include "panel/window/PanelLook.h"

class QPushButton;

// The look the window is laid out for: the panel's style over Fusion with its
// standard palette, so that button face and the bevel colours are the same
// everywhere, and the row display in the given look.
void setupPanelStyle(LookKind look = LookKind::Standard);

// The row display's look chosen with the style (the standard one without it).
const PanelLook& currentLook();

// The window's font: a sans-serif with Cyrillic, 11 pixels high.
QFont panelFont();

// The colour that stands for nothing to show: the widget's button face.
QColor buttonFace(const QWidget& widget);

// What a lamp of the row look is painted in, in the current look.
QColor lampColor(Lamp lamp);

// Shows a lamp, or nothing (the face of the button's window), on a push button's
// face; a lit face gets the look's border cue.
void showLamp(QPushButton* button, const std::optional<Lamp>& lamp);

class PanelStyle : public QProxyStyle {
  Q_OBJECT
public:
  explicit PanelStyle(LookKind look = LookKind::Standard);

  LookKind look() const { return m_look; }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;

private:
  LookKind m_look;
};
