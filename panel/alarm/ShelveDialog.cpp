// The shelving dialog's choices and checks.
#include "panel/alarm/ShelveDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int64_t MinuteMs = 60 * 1000;

QString utf8(const char* text) { return QString::fromUtf8(text); }

struct Choice {
  const char* text;
  int64_t ms;  // 0: until the condition clears
};
constexpr Choice Choices[] = {{"15 мин", 15 * MinuteMs},
                              {"1 ч", 60 * MinuteMs},
                              {"4 ч", 240 * MinuteMs},
                              {"8 ч", 480 * MinuteMs},
                              {"до нормы", 0}};

}  // namespace

ShelveDialog::ShelveDialog(const QString& alarmText, int maxHours, QWidget* parent)
    : QDialog(parent), m_maxHours(maxHours) {
  setWindowTitle(utf8("Отложить аварию"));
  setAccessibleName(utf8("Отложить аварию"));
  auto* what = new QLabel(alarmText, this);
  what->setTextFormat(Qt::PlainText);
  m_duration = new QComboBox(this);
  m_duration->setAccessibleName(utf8("Срок"));
  for (const Choice& c : Choices)
    m_duration->addItem(utf8(c.text), QVariant::fromValue<qint64>(c.ms));
  m_reason = new QLineEdit(this);
  m_reason->setAccessibleName(utf8("Причина"));
  m_reason->setMaxLength(MaxReasonLength);
  m_message = new QLabel(this);
  m_message->setTextFormat(Qt::PlainText);
  m_message->setAccessibleName(utf8("Сообщение"));

  auto* buttons = new QDialogButtonBox(this);
  m_shelve = buttons->addButton(utf8("Отложить"), QDialogButtonBox::AcceptRole);
  m_shelve->setAccessibleName(utf8("Отложить"));
  QPushButton* cancel = buttons->addButton(utf8("Отмена"), QDialogButtonBox::RejectRole);
  cancel->setAccessibleName(utf8("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &ShelveDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ShelveDialog::reject);

  auto* form = new QFormLayout;
  form->addRow(utf8("&Срок:"), m_duration);
  form->addRow(utf8("&Причина:"), m_reason);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(what);
  layout->addLayout(form);
  layout->addWidget(m_message);
  layout->addWidget(buttons);
}

int64_t ShelveDialog::durationMs() const { return m_duration->currentData().toLongLong(); }

QString ShelveDialog::reason() const { return m_reason->text().trimmed(); }

void ShelveDialog::accept() {
  if (reason().isEmpty()) {
    m_message->setText(utf8("Укажите причину."));
    m_reason->setFocus();
    return;
  }
  if (durationMs() > m_maxHours * 60 * MinuteMs) {
    m_message->setText(utf8("Дольше %1 ч откладывать нельзя.").arg(m_maxHours));
    m_duration->setFocus();
    return;
  }
  QDialog::accept();
}
