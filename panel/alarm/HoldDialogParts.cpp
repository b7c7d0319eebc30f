// The shared controls of the hold dialogs, each with its accessible name.
#include "panel/alarm/HoldDialogParts.h"

#include <QAccessible>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "protocol/Utf8.h"

QLineEdit* addReasonEdit(QDialog* dialog, QFormLayout* form) {
  auto* edit = new QLineEdit(dialog);
  edit->setAccessibleName(utf8("Причина"));
  // No length limit on the edit itself: a longer text pasted in is refused
  // with a message rather than cut short without a word.
  auto* label = new QLabel(utf8("&Причина:"), dialog);
  label->setBuddy(edit);
  form->addRow(label, edit);
  return edit;
}

QLabel* makeMessageLine(QDialog* dialog) {
  auto* line = new QLabel(dialog);
  line->setAccessibleName(utf8("Сообщение"));
  line->setWordWrap(true);
  line->setTextFormat(Qt::PlainText);
  line->hide();
  return line;
}

void showRefusal(QLabel* line, const QString& refusal) {
  line->setText(refusal);
  line->setVisible(!refusal.isEmpty());
  if (!refusal.isEmpty()) {
    QAccessibleEvent event(line, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
}

QDialogButtonBox* makeButtons(QDialog* dialog, const char* confirm) {
  auto* box = new QDialogButtonBox(dialog);
  QPushButton* ok = box->addButton(utf8(confirm), QDialogButtonBox::AcceptRole);
  ok->setAccessibleName(utf8(confirm));
  ok->setDefault(true);
  QPushButton* cancel = box->addButton(utf8("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setAccessibleName(utf8("Отмена"));
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}
