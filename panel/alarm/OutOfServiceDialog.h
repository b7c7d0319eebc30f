// "Вывести из работы": which row (the selected alarm's, or any), why it is taken
// out of service (required) and, if wanted, when it comes back by itself.
#pragma once

#include <cstdint>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class OutOfServiceDialog : public QDialog {
  Q_OBJECT
public:
  // rows: 1..10, "Строка N" for each; row: the one chosen at first.
  OutOfServiceDialog(int row, int64_t nowMs, QWidget* parent = nullptr);

  int row() const;
  QString reason() const;
  // UTC ms; 0 without an end time.
  int64_t endMs() const;

  QComboBox* rowBox() const { return m_row; }
  QLineEdit* reasonEdit() const { return m_reason; }
  QCheckBox* endBox() const { return m_hasEnd; }
  QDateTimeEdit* endEdit() const { return m_end; }
  QPushButton* takeOutButton() const { return m_takeOut; }
  QLabel* messageLabel() const { return m_message; }

  void accept() override;

private:
  int64_t m_nowMs;
  QComboBox* m_row = nullptr;
  QLineEdit* m_reason = nullptr;
  QCheckBox* m_hasEnd = nullptr;
  QDateTimeEdit* m_end = nullptr;
  QPushButton* m_takeOut = nullptr;
  QLabel* m_message = nullptr;
};
