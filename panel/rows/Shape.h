// An indicator of the window: a rounded square or a circle with a black outline of
// one pixel, filled in the colour of the lamp it shows (the button face for none)
// with the look's cue inside. Tests read the fill and the cue back. Screen readers
// see it as a label whose description is its state.
#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

#include "model/RowDisplay.h"
#include "panel/window/PanelLook.h"

class Shape : public QWidget {
  Q_OBJECT
public:
  enum class Kind { RoundSquare, Circle };

  Shape(Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return m_kind; }
  const QColor& fillColor() const { return m_fill; }
  Cue cue() const { return m_cue; }
  // Paints the lamp in the current look.
  void setLamp(const std::optional<Lamp>& lamp);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void paintCue(QPainter& painter, int left, int top, int side) const;

  Kind m_kind;
  QColor m_fill = Qt::white;
  Cue m_cue = Cue::None;
};
