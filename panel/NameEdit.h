// A row's name edit: a single-line edit that reports every real key release, as
// the name needs (Enter sends it when the key is released).
#pragma once

#include <QLineEdit>

class NameEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit NameEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

signals:
  void keyReleased(int key);

protected:
  void keyReleaseEvent(QKeyEvent* event) override;
};
