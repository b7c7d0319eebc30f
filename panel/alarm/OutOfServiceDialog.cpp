// The out-of-service dialog: the reason, and an end time that counts only while
// its box is ticked.
#include "panel/alarm/OutOfServiceDialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "model/HoldInput.h"
#include "panel/alarm/HoldDialogParts.h"
#include "protocol/Utf8.h"

// Builds a modal form, checks it on confirming and hands the result back as a value. The
// constructor lays out the shared reason edit, message line and buttons around an optional end
// time. Confirming reaches the overridden accept(), which either shows a refusal and keeps the
// dialog open or fills m_choice and closes. ask() runs that cycle on a local dialog and returns a
// copy of m_choice.
OutOfServiceDialog::OutOfServiceDialog(const QString& rowTitle, QWidget* parent) : QDialog(parent) {
  setWindowTitle(utf8("Вывести из работы"));
  setAccessibleName(utf8("Вывести из работы"));

  auto* title = new QLabel(rowTitle, this);
  title->setTextFormat(Qt::PlainText);
  title->setAccessibleName(utf8("Строка"));
  title->setAccessibleDescription(rowTitle);

  auto* form = new QFormLayout;
  m_reason = addReasonEdit(this, form);

  m_hasEnd = new QCheckBox(utf8("&Окончание задано"), this);
  m_hasEnd->setAccessibleName(utf8("Окончание задано"));
  m_end = new QDateTimeEdit(this);
  m_end->setAccessibleName(utf8("Окончание"));
  m_end->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
  m_end->setCalendarPopup(true);
  // An hour ahead, on the minute: a usual first guess for a repair.
  const QDateTime now = QDateTime::currentDateTime();
  // Taking off the current seconds lands on a whole minute: at 14:20:45 it adds 3555 s and gives
  // 15:20.
  m_end->setDateTime(now.addSecs(3600 - now.time().second()));
  m_end->setEnabled(false);
  connect(m_hasEnd, &QCheckBox::toggled, m_end, &QWidget::setEnabled);
  form->addRow(m_hasEnd, m_end);

  m_message = makeMessageLine(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(form);
  layout->addWidget(m_message);
  layout->addWidget(makeButtons(this, "Вывести из работы"));
  m_reason->setFocus();
}

std::optional<OutOfServiceChoice> OutOfServiceDialog::ask(QWidget* parent,
                                                          const QString& rowTitle) {
  OutOfServiceDialog dialog(rowTitle, parent);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return dialog.choice();
}

QString OutOfServiceDialog::message() const { return m_message->text(); }

void OutOfServiceDialog::accept() {
  // The reason is checked before the end, so one refusal shows at a time and focus goes to the
  // field it is about.
  if (const QString refusal = reasonRefusal(m_reason->text()); !refusal.isEmpty()) {
    showRefusal(m_message, refusal);
    m_reason->setFocus();
    return;
  }
  // Stays empty while the box is clear, although m_end always holds a preset time.
  std::optional<QDateTime> end;
  if (m_hasEnd->isChecked()) {
    end = m_end->dateTime();
    if (const QString refusal = endRefusal(*end, QDateTime::currentDateTime());
        !refusal.isEmpty()) {
      showRefusal(m_message, refusal);
      m_end->setFocus();
      return;
    }
  }
  showRefusal(m_message, QString());
  // Must be set before QDialog::accept(), which ends exec() and lets ask() read it.
  m_choice = OutOfServiceChoice{holdReason(m_reason->text()), end};
  QDialog::accept();
}
