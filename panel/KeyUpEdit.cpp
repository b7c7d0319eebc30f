// Key-release reporting of the name edits.
#include "KeyUpEdit.h"

#include <QKeyEvent>

void TKeyUpEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  // A held key repeats its press but is released once; the auto-repeat releases
  // some window systems add in between are not real releases.
  if (event->isAutoRepeat())
    return;
  if (OnKeyUp)
    OnKeyUp(this, event->key(), event->modifiers());
}
