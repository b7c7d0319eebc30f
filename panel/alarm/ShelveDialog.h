// "Отложить аварию": for how long (15 мин, 1 ч, 4 ч, 8 ч or "до нормы", until its
// condition clears) and why (1..200 characters, required). A choice longer than the
// panel's maximum is refused with a message, as is an empty reason; the dialog then
// stays open.
#pragma once

#include <cstdint>

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ShelveDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int MaxReasonLength = 200;

  ShelveDialog(const QString& alarmText, int maxHours, QWidget* parent = nullptr);

  // Accepted: the shelf's length (0: until the condition clears) and the reason.
  int64_t durationMs() const;
  QString reason() const;

  QComboBox* durationBox() const { return m_duration; }
  QLineEdit* reasonEdit() const { return m_reason; }
  QPushButton* shelveButton() const { return m_shelve; }
  QLabel* messageLabel() const { return m_message; }

  void accept() override;

private:
  int m_maxHours;
  QComboBox* m_duration = nullptr;
  QLineEdit* m_reason = nullptr;
  QPushButton* m_shelve = nullptr;
  QLabel* m_message = nullptr;
};
