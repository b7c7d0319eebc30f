// "Отложить аварию": how long to shelve the chosen alarms ("15 мин", "1 ч",
// "4 ч", "8 ч" or "до нормы") and why. Every duration is offered; one longer than
// the panel's maximum is refused with a message when the operator confirms, as is
// a reason that is blank or longer than 200 characters, and the dialog stays open.
// Every control has an accessible name and the dialog works from the keyboard
// alone: the arrows choose a duration, Tab goes on to the reason, Return confirms
// and Escape cancels.
//
//   if (const std::optional<ShelveChoice> choice = ShelveDialog::ask(this, 8))
//     tick.shelve(keys, *choice);
//
// A test builds the dialog, fills it in through the controls' accessible names
// and presses Return or calls accept(); choice() then holds what was taken.
#pragma once

#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QRadioButton;

struct ShelveChoice {
  std::optional<int> minutes;  // none: "до нормы", until the condition clears
  QString reason;              // trimmed, 1..200 characters
  bool operator==(const ShelveChoice&) const = default;
};

class ShelveDialog : public QDialog {
  Q_OBJECT
public:
  ShelveDialog(int maxShelveHours, QWidget* parent = nullptr);

  // Runs the dialog; none when the operator cancels.
  static std::optional<ShelveChoice> ask(QWidget* parent, int maxShelveHours);

  // What was taken, once the dialog is accepted; none before and after a cancel.
  const std::optional<ShelveChoice>& choice() const { return m_choice; }
  // The refusal shown, empty while none.
  QString message() const;

  // Closes the dialog with the input taken, or shows why it is refused.
  void accept() override;

private:
  std::optional<int> chosenMinutes() const;

  const int m_maxShelveHours;
  std::vector<QRadioButton*> m_durations;  // in the order of shelveDurations()
  QLineEdit* m_reason = nullptr;
  QLabel* m_message = nullptr;
  std::optional<ShelveChoice> m_choice;
};
