// The mark of a row out of service: a dashed dark frame two pixels wide along the
// edge of the row's strip, drawn over the cells' bevels only, so that every
// control and indicator of the row keeps its colours. Dashes rather than a
// colour, so that it reads in either look and in greyscale. It lets every mouse
// event through to the controls below and never takes the focus; the row makes
// it only when first taken out of service and hides it when back, so a row that
// never was out of service looks exactly as before.
#pragma once

#include <QWidget>

class OutOfServiceFrame : public QWidget {
  Q_OBJECT
public:
  // Covers the whole of strip, above its cells.
  explicit OutOfServiceFrame(QWidget* strip);

  static constexpr int Thickness = 2;
  static constexpr int Dash = 6;
  static constexpr int Gap = 4;

  // Whether the frame paints the pixel at (x, y) of a strip of this size.
  static bool paints(const QSize& size, int x, int y);

protected:
  void paintEvent(QPaintEvent* event) override;
};
