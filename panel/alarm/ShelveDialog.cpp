// The shelve dialog: the durations as radio buttons in one group, so that the
// arrow keys move between them, and the reason; both checked on confirming.
#include "panel/alarm/ShelveDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "model/HoldInput.h"
#include "panel/alarm/HoldDialogParts.h"
#include "protocol/Utf8.h"

// Offers a fixed set of durations and a reason, and yields both once they pass the checks. The
// constructor makes one radio button per entry of shelveDurations(), and chosenMinutes() turns the
// checked button's position back into minutes. accept() passes that and the reason through the
// refusal checks; a refusal leaves the dialog open, otherwise m_choice is filled for ask() to
// return.
ShelveDialog::ShelveDialog(int maxShelveHours, QWidget* parent)
    : QDialog(parent), m_maxShelveHours(maxShelveHours) {
  setWindowTitle(utf8("Отложить аварию"));
  setAccessibleName(utf8("Отложить аварию"));

  auto* group = new QGroupBox(utf8("Длительность (не дольше %1 ч)").arg(maxShelveHours), this);
  group->setAccessibleName(utf8("Длительность"));
  auto* groupLayout = new QHBoxLayout(group);
  auto* exclusive = new QButtonGroup(group);
  for (const ShelveDuration& d : shelveDurations()) {
    auto* b = new QRadioButton(utf8(d.caption), group);
    b->setAccessibleName(utf8(d.caption));
    exclusive->addButton(b);
    groupLayout->addWidget(b);
    // Pushed in list order, because chosenMinutes() uses a button's index here to look up its
    // duration.
    m_durations.push_back(b);
  }
  // The shortest is the usual shelf, and always within the maximum.
  m_durations.front()->setChecked(true);

  auto* form = new QFormLayout;
  m_reason = addReasonEdit(this, form);
  m_message = makeMessageLine(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(form);
  layout->addWidget(m_message);
  layout->addWidget(makeButtons(this, "Отложить"));
  m_durations.front()->setFocus();
}

std::optional<ShelveChoice> ShelveDialog::ask(QWidget* parent, int maxShelveHours) {
  ShelveDialog dialog(maxShelveHours, parent);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return dialog.choice();
}

QString ShelveDialog::message() const { return m_message->text(); }

// An empty result is a valid choice, the duration without a time limit. It would also mean that no
// button is checked, which the constructor rules out by checking the first one.
std::optional<int> ShelveDialog::chosenMinutes() const {
  for (size_t i = 0; i < m_durations.size(); ++i)
    if (m_durations[i]->isChecked())
      return shelveDurations()[i].minutes;
  return std::nullopt;
}

void ShelveDialog::accept() {
  const std::optional<int> minutes = chosenMinutes();
  if (const QString refusal = shelveRefusal(minutes, m_maxShelveHours); !refusal.isEmpty()) {
    showRefusal(m_message, refusal);
    // Focus returns to the checked button, so the arrow keys change the refused duration at once.
    for (QRadioButton* b : m_durations)
      if (b->isChecked())
        b->setFocus();
    return;
  }
  if (const QString refusal = reasonRefusal(m_reason->text()); !refusal.isEmpty()) {
    showRefusal(m_message, refusal);
    m_reason->setFocus();
    return;
  }
  // Clears a refusal left by an earlier attempt, so message() is empty after success.
  showRefusal(m_message, QString());
  m_choice = ShelveChoice{minutes, holdReason(m_reason->text())};
  QDialog::accept();
}
