// The parts the shelve and out-of-service dialogs share: the reason field, the
// line that says why the input is refused, and the confirm and cancel buttons.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;

// A one-line reason edit named "Причина", added to form with its label (Alt+П).
QLineEdit* addReasonEdit(QDialog* dialog, QFormLayout* form);

// The refusal line, named "Сообщение"; hidden while there is nothing to say.
QLabel* makeMessageLine(QDialog* dialog);
// Shows a refusal (or hides the line for an empty one) and has a screen reader
// announce it.
void showRefusal(QLabel* line, const QString& refusal);

// confirm (UTF-8), the default button that Return presses, and "Отмена", which
// Escape presses too; wired to the dialog's accept() and reject().
QDialogButtonBox* makeButtons(QDialog* dialog, const char* confirm);
