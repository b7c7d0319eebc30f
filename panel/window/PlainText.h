// Text that comes from a device or a file, shown where Qt guesses rich text: a
// tool tip that merely looks like HTML ("<b>", "<img src=...>") would be laid out
// and would load local images, so it goes as HTML that says exactly its
// characters, line breaks kept. A text Qt would show as plain anyway stays as it is.
#pragma once

#include <QString>
#include <QTextDocument>

inline QString plainToolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}
