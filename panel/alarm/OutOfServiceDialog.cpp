// The out-of-service dialog's fields and checks.
#include "panel/alarm/OutOfServiceDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/PanelSettings.h"

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

OutOfServiceDialog::OutOfServiceDialog(int row, int64_t nowMs, QWidget* parent)
    : QDialog(parent), m_nowMs(nowMs) {
  setWindowTitle(utf8("Вывести из работы"));
  setAccessibleName(utf8("Вывести из работы"));
  m_row = new QComboBox(this);
  m_row->setAccessibleName(utf8("Строка"));
  for (int r = 1; r <= RowCount; ++r)
    m_row->addItem(utf8("Строка %1").arg(r), r);
  m_row->setCurrentIndex(std::clamp(row, 1, RowCount) - 1);
  m_reason = new QLineEdit(this);
  m_reason->setAccessibleName(utf8("Причина"));
  m_reason->setMaxLength(200);
  m_hasEnd = new QCheckBox(utf8("До"), this);
  m_hasEnd->setAccessibleName(utf8("До времени"));
  m_end = new QDateTimeEdit(QDateTime::fromMSecsSinceEpoch(nowMs).addSecs(3600), this);
  m_end->setAccessibleName(utf8("Время возврата"));
  m_end->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
  m_end->setEnabled(false);
  connect(m_hasEnd, &QCheckBox::toggled, m_end, &QWidget::setEnabled);
  m_message = new QLabel(this);
  m_message->setTextFormat(Qt::PlainText);
  m_message->setAccessibleName(utf8("Сообщение"));

  auto* buttons = new QDialogButtonBox(this);
  m_takeOut = buttons->addButton(utf8("Вывести"), QDialogButtonBox::AcceptRole);
  m_takeOut->setAccessibleName(utf8("Вывести"));
  QPushButton* cancel = buttons->addButton(utf8("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setAccessibleName(utf8("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &OutOfServiceDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OutOfServiceDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(utf8("&Строка:"), m_row);
  form->addRow(utf8("&Причина:"), m_reason);
  auto* end = new QHBoxLayout;
  end->addWidget(m_hasEnd);
  end->addWidget(m_end, 1);
  form->addRow(utf8("Возврат:"), end);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_message);
  layout->addWidget(buttons);
}

int OutOfServiceDialog::row() const { return m_row->currentData().toInt(); }

QString OutOfServiceDialog::reason() const { return m_reason->text().trimmed(); }

int64_t OutOfServiceDialog::endMs() const {
  return m_hasEnd->isChecked() ? m_end->dateTime().toMSecsSinceEpoch() : 0;
}

void OutOfServiceDialog::accept() {
  if (reason().isEmpty()) {
    m_message->setText(utf8("Укажите причину."));
    m_reason->setFocus();
    return;
  }
  if (m_hasEnd->isChecked() && endMs() <= m_nowMs) {
    m_message->setText(utf8("Время возврата уже прошло."));
    m_end->setFocus();
    return;
  }
  QDialog::accept();
}
