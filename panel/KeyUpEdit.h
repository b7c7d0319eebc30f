// A single-line edit that reports every key release to its owner, as the name
// edits of the rows need (Enter sends the name when it is released).
#pragma once

#include <functional>

#include <QLineEdit>

class TKeyUpEdit : public QLineEdit {
  Q_OBJECT
public:
  using TKeyUpEvent = std::function<void(QObject* sender, int key, Qt::KeyboardModifiers modifiers)>;

  explicit TKeyUpEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  TKeyUpEvent OnKeyUp;

protected:
  void keyReleaseEvent(QKeyEvent* event) override;
};
