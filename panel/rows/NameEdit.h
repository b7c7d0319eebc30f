// A row's name edit: a single-line edit that says when the operator has entered a
// name (Enter or Return released, as the name needs) and that never throws away
// a name the operator is typing when the device's name is shown.
#pragma once

#include <QLineEdit>

class NameEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit NameEdit(QWidget* parent = nullptr);

  // Shows the device's name, unless the operator is editing (the edit has the
  // focus and its text was typed since the device's name was last shown). The
  // same text again leaves text, caret and selection alone.
  void showDeviceName(const QString& name);
  // The typed name has been sent: the next status shows the device's name again.
  void endEditing() { m_edited = false; }
  bool isBeingEdited() const { return m_edited && hasFocus(); }

signals:
  // Enter or Return was released; the text as it stands.
  void nameEntered(const QString& name);

protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  bool m_edited = false;
};
