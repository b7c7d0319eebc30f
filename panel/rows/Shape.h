// An indicator of the window: a rounded square or a circle with a black outline of
// one pixel and a fill colour that the row display sets and tests read back.
#pragma once

#include <QColor>
#include <QWidget>

class Shape : public QWidget {
  Q_OBJECT
public:
  enum class Kind { RoundSquare, Circle };

  Shape(Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return m_kind; }
  const QColor& fillColor() const { return m_fill; }
  void setFillColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Kind m_kind;
  QColor m_fill = Qt::white;
};
