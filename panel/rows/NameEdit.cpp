// The name entered on the key release, and the name shown while the operator types.
#include "panel/rows/NameEdit.h"

#include <QKeyEvent>

NameEdit::NameEdit(QWidget* parent) : QLineEdit(parent) {
  // textEdited comes from the operator only, never from setText.
  connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
}

void NameEdit::showDeviceName(const QString& name) {
  if (isBeingEdited() || text() == name)
    return;
  setText(name);
  m_edited = false;
}

void NameEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  // A held key repeats its press but is released once; the auto-repeat releases
  // some window systems add in between are not real releases.
  if (event->isAutoRepeat())
    return;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    emit nameEntered(text());
}

void NameEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Left without Enter: the typed text is given up at the next status.
  m_edited = false;
}
