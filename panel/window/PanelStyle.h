// The window's look and font. The style is Fusion with two changes. Push
// buttons get a flat face in exactly their palette's button colour, because a
// lime or yellow face is a status the operator reads (Fusion paints a gradient that holds no pixel
// of the colour itself). Check-box indicators are 13 pixels square, so that the row boxes (13 x 14)
// show the whole box; Fusion's is 14 wide.
#pragma once

#include <QColor>
#include <QFont>
#include <QProxyStyle>

#include "model/RowDisplay.h"

// The look the window is laid out for: the panel's style over Fusion with its
// standard palette, so that button face and the bevel colours are the same
// everywhere.
void setupPanelStyle();

// The window's font: a sans-serif with Cyrillic, 11 pixels high.
QFont panelFont();

// The colour that stands for nothing to show: the widget's button face.
QColor buttonFace(const QWidget& widget);

// The colours of the row display.
namespace IndicatorColor {
inline const QColor Lime{0, 255, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor White{255, 255, 255};
}  // namespace IndicatorColor

// What a lamp of the row look is painted in.
QColor lampColor(Lamp lamp);

class PanelStyle : public QProxyStyle {
  Q_OBJECT
public:
  PanelStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};
