// An indicator of the window: a rounded square or a circle with a black outline of
// one pixel and a fill colour that the row display sets and tests read back.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT
public:
  enum class TKind { RoundSquare, Circle };

  TShape(TKind kind, QWidget* parent = nullptr);

  TKind kind() const { return FKind; }
  const QColor& fillColor() const { return FFill; }
  void setFillColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TKind FKind;
  QColor FFill = Qt::white;
};
