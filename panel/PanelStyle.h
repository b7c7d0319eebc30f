// The window's look: Fusion with two changes. Push buttons get a flat face in
// exactly their palette's button colour, because a lime or yellow face is a
// status the operator reads (Fusion paints a gradient that holds no pixel of the
// colour itself). Check-box indicators are 13 pixels square, so that the row
// boxes (13 x 14) show the whole box; Fusion's is 14 wide.
#pragma once

#include <QProxyStyle>

class PanelStyle : public QProxyStyle {
  Q_OBJECT
public:
  PanelStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};
