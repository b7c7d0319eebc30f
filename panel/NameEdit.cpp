// Key-release reporting of the name edits.
#include "NameEdit.h"

#include <QKeyEvent>

void NameEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  // A held key repeats its press but is released once; the auto-repeat releases
  // some window systems add in between are not real releases.
  if (event->isAutoRepeat())
    return;
  emit keyReleased(event->key());
}
