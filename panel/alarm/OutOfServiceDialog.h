// "Вывести из работы": takes a row out of service. Asks why (required, 1 to 200
// characters after trimming) and, if the operator ticks "Окончание задано", when
// the row goes back into service by itself (a date and time still ahead). A blank
// or too long reason or an end already past is refused with a message when the
// operator confirms, and the dialog stays open. Every control has an accessible
// name and the dialog works from the keyboard alone: Tab moves between the
// reason, the end's box and its time, Return confirms and Escape cancels.
//
//   if (const auto choice = OutOfServiceDialog::ask(this, utf8("Строка 3, 10.0.0.5")))
//     tick.takeOutOfService(row, choice->reason, choice->end);
//
// A test builds the dialog, fills it in through the controls' accessible names
// and presses Return or calls accept(); choice() then holds what was taken.
#pragma once

#include <optional>

#include <QDateTime>
#include <QDialog>
#include <QString>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

struct OutOfServiceChoice {
  QString reason;                // trimmed, 1..200 characters
  std::optional<QDateTime> end;  // none: until the operator brings it back
  bool operator==(const OutOfServiceChoice&) const = default;
};

class OutOfServiceDialog : public QDialog {
  Q_OBJECT
public:
  // rowTitle: the row as the operator knows it, shown at the top.
  explicit OutOfServiceDialog(const QString& rowTitle, QWidget* parent = nullptr);

  // Runs the dialog; none when the operator cancels.
  static std::optional<OutOfServiceChoice> ask(QWidget* parent, const QString& rowTitle);

  // What was taken, once the dialog is accepted; none before and after a cancel.
  const std::optional<OutOfServiceChoice>& choice() const { return m_choice; }
  // The refusal shown, empty while none.
  QString message() const;

  // Closes the dialog with the input taken, or shows why it is refused; an end
  // is checked against the clock at this moment.
  void accept() override;

private:
  QLineEdit* m_reason = nullptr;
  QCheckBox* m_hasEnd = nullptr;
  QDateTimeEdit* m_end = nullptr;
  QLabel* m_message = nullptr;
  std::optional<OutOfServiceChoice> m_choice;
};
