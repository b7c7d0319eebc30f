// A row's state kept from the operator's controls and the link's signals, shown
// in the row's controls.
#include "panel/rows/RowController.h"

#include <utility>

#include <QCheckBox>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include "panel/window/BevelPanel.h"
#include "model/DeviceEvents.h"
#include "model/GroupRules.h"
#include "journal/JournalStore.h"
#include "model/JournalTexts.h"
#include "model/LinkEventLog.h"
#include "model/LogCategories.h"
#include "panel/rows/NameEdit.h"
#include "panel/window/PanelStyle.h"
#include "model/RowDisplay.h"
#include "model/RowTexts.h"
#include "panel/rows/Shape.h"
#include "panel/window/PlainText.h"

namespace {

// Written only on change, so a state that keeps them leaves the controls alone.
void setTexts(QWidget* w, const ControlText& text) {
  const QString tip = plainToolTip(text.toolTip());
  if (w->toolTip() != tip)
    w->setToolTip(tip);
  if (w->accessibleName() != text.name)
    w->setAccessibleName(text.name);
  if (w->accessibleDescription() != text.state)
    w->setAccessibleDescription(text.state);
}

}  // namespace

RowController::RowController(int r, BevelPanel* frame, const QFont& nameFont,
                             LinkEventLog& eventLog, QObject* parent)
    : QObject(parent),
      m_row(r),
      m_w(buildRow(frame, r, nameFont)),
      m_eventLog(eventLog),
      m_link(std::make_unique<DeviceLink>()) {
  m_state.since = QDateTime::currentDateTime();

  DeviceLink* link = m_link.get();
  connect(link, &DeviceLink::stateChanged, this, &RowController::onLinkState);
  connect(link, &DeviceLink::statusChanged, this, &RowController::onStatus);
  // Twice a second: kept for the type cell's tip, which is made when asked for.
  connect(link, &DeviceLink::rateMeasured, this, [this](int rate) { m_state.rate = rate; });

  connect(m_w.linkBox, &QCheckBox::toggled, this, [this](bool on) {
    m_state.polled = on;
    changed();
  });
  connect(m_w.syncBox, &QCheckBox::toggled, this, [this](bool on) {
    m_state.synced = on;
    changed();
  });
  connect(m_w.addressEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_state.address = text;
    changed();
  });
  // clicked comes from the operator only, not from the settings load.
  connect(m_w.linkBox, &QCheckBox::clicked, this, [this](bool on) {
    if (!on)
      m_eventLog.forget(m_row);
    logCommand(on ? QStringLiteral("link box ticked") : QStringLiteral("link box cleared"));
    journal(on ? JournalCode::LinkBoxTicked : JournalCode::LinkBoxCleared, journalLinkBoxText(on));
  });
  connect(m_w.syncBox, &QCheckBox::clicked, this, [this](bool on) {
    logCommand(on ? QStringLiteral("sync box ticked") : QStringLiteral("sync box cleared"));
    journal(JournalCode::OptionChanged, journalSyncBoxText(on));
  });
  connect(m_w.channel1Button, &QPushButton::clicked, this,
          [this] { emit channelClicked(m_row, ControlValue::Channel1); });
  connect(m_w.channel2Button, &QPushButton::clicked, this,
          [this] { emit channelClicked(m_row, ControlValue::Channel2); });
  connect(m_w.modeButton, &QPushButton::clicked, this, &RowController::onModeClicked);
  connect(m_w.nameEdit, &NameEdit::keyReleased, this, &RowController::onNameKeyReleased);

  m_w.typeCell->installEventFilter(this);
  m_w.fan->installEventFilter(this);
  m_w.temperature->installEventFilter(this);
  show();
}

RowController::~RowController() = default;

std::array<QWidget*, 7> RowController::focusChain() const {
  return {m_w.linkBox,        m_w.syncBox,        m_w.addressEdit, m_w.nameEdit,
          m_w.channel1Button, m_w.channel2Button, m_w.modeButton};
}

RowSettings RowController::settings() const {
  return {m_state.polled, m_state.synced, trimLow(m_state.address)};
}

void RowController::applySettings(const RowSettings& s) {
  m_w.linkBox->setChecked(s.link);
  m_w.syncBox->setChecked(s.sync);
  m_w.addressEdit->setText(s.address);
}

void RowController::changed() {
  show();
  emit stateChanged(m_row);
}

// ---- what the link reports

void RowController::onLinkState(DeviceLink::State state) {
  using State = DeviceLink::State;
  const State before = std::exchange(m_linkState, state);
  if (state == State::Linked)
    onLinked();
  else if (state == State::Unconnected && before == State::Connecting)
    onCannotConnect();
  else if (state == State::Unconnected && before != State::Unconnected)
    onRunEnded();
}

void RowController::onCannotConnect() {
  const QString line = m_eventLog.cannotConnect(m_row, m_link->address(), m_link->failure());
  if (!line.isEmpty()) {
    qCWarning(lcLink).noquote() << line;
    journal(JournalCode::CannotConnect, journalCannotConnectText(m_link->failure()));
  }
}

void RowController::onLinked() {
  // The mode button waits for the first status, which tells the type.
  m_state.linked = true;
  m_state.since = QDateTime::currentDateTime();
  changed();
}

void RowController::onStatus(bool first) {
  const DeviceStatus& d = m_link->status();
  const std::optional<DeviceStatus> before = std::exchange(m_state.status, d);
  // Channel bits 0 and 3 say nothing: the buttons keep what they showed.
  if (d.channelBits() == 1 || d.channelBits() == 2)
    m_state.channel = d.channelBits();
  m_w.nameEdit->showDeviceName(d.name);
  // Logged before the change goes out, so the alarms the change brings come after
  // the connection and the device's other news in the journal too.
  logStatus(first, before);
  changed();
  // Last step: a receiver may run the event loop, after which nothing more is done here.
  emit statusShown(m_row, first);
}

void RowController::onRunEnded() {
  const int64_t upForMs = m_eventLog.upForMs(m_row);
  const ExchangeFailure& failure = m_link->failure();
  const QString lostLine = m_eventLog.lost(m_row, m_link->address(), failure);
  if (!lostLine.isEmpty()) {
    qCWarning(lcLink).noquote() << lostLine;
    journal(JournalCode::Lost, journalLostText(failure, upForMs));
  } else if (!m_state.linked) {
    // The device took the connection but never gave a valid reply.
    const QString line = m_eventLog.noValidReply(m_row, m_link->address(), failure);
    if (!line.isEmpty()) {
      qCWarning(lcLink).noquote() << line;
      journal(JournalCode::NoValidReply, journalNoValidReplyText(failure));
    }
  }
  closeConditionEntries();
  m_state.linked = false;
  m_state.status.reset();
  m_state.channel = 0;
  m_state.since = QDateTime::currentDateTime();
  m_w.nameEdit->setText(QString());
  changed();
}

void RowController::logStatus(bool first, const std::optional<DeviceStatus>& before) {
  const DeviceStatus& d = m_link->status();
  if (first) {
    qCInfo(lcLink).noquote() << m_eventLog.connected(m_row, m_link->address(), typeLabel(d.type),
                                                     d.name);
    journal(JournalCode::Connected, journalConnectedText(typeLabel(d.type), d.name));
  }
  const QString tag = rowTag(m_row, m_link->address());
  for (const DeviceEvent& e : deviceEvents(before, d)) {
    if (defaultSeverity(e.code) == JournalSeverity::Info)
      qCInfo(lcLink).noquote() << tag + QStringLiteral(": ") + e.logText;
    else
      qCWarning(lcLink).noquote() << tag + QStringLiteral(": ") + e.logText;
    const int64_t id = journal(e.code, e.text);
    if (!e.condition)
      continue;
    int64_t& open = m_conditionEntries[size_t(*e.condition)];
    if (m_journal && open != 0)  // back: the lost entry's condition has ended
      m_journal->markCleared(open);
    m_unacknowledgedEntries.removeOne(open);
    open = 0;
    if (e.code == JournalCode::SignalLost || e.code == JournalCode::SupplyLost) {
      open = id;
      if (id != 0)
        m_unacknowledgedEntries << id;
    }
  }
  for (const LinkEventLog::AlarmLine& alarm :
       m_eventLog.alarms(m_row, m_link->address(), d.flags)) {
    if (alarm.on)
      qCWarning(lcAlarm).noquote() << alarm.text;
    else
      qCInfo(lcAlarm).noquote() << alarm.text;
  }
}

// ---- showing the state

void RowController::show() {
  const RowLook look = rowLook(m_state);
  m_w.typeCell->setCaption(look.typeCaption);
  if (m_w.modeButton->text() != look.modeCaption)
    m_w.modeButton->setText(look.modeCaption);
  for (QPushButton* b : {m_w.channel1Button, m_w.channel2Button})
    if (b->isEnabled() != look.channelsEnabled)
      b->setEnabled(look.channelsEnabled);
  if (m_w.modeButton->isEnabled() != look.modeEnabled)
    m_w.modeButton->setEnabled(look.modeEnabled);
  showLamp(m_w.channel1Button, look.channel1Face);
  showLamp(m_w.channel2Button, look.channel2Face);
  showLamp(m_w.modeButton, look.modeFace);
  m_w.signal1->setLamp(look.signal1);
  m_w.signal2->setLamp(look.signal2);
  m_w.gpi->setLamp(look.gpi);
  m_w.power1->setLamp(look.power1);
  m_w.power2->setLamp(look.power2);
  m_w.fan->setLamp(look.fan);
  m_w.temperature->setLamp(look.temperature);

  const RowTexts t = rowTexts(m_state, m_row);
  setTexts(m_w.linkBox, t.linkBox);
  setTexts(m_w.syncBox, t.syncBox);
  setTexts(m_w.addressEdit, t.address);
  setTexts(m_w.typeCell, t.type);
  setTexts(m_w.nameEdit, t.name);
  setTexts(m_w.channel1Button, t.channel1);
  setTexts(m_w.channel2Button, t.channel2);
  setTexts(m_w.modeButton, t.mode);
  setTexts(m_w.signal1, t.signal1);
  setTexts(m_w.signal2, t.signal2);
  setTexts(m_w.gpi, t.gpi);
  setTexts(m_w.power1, t.power1);
  setTexts(m_w.power2, t.power2);
  setTexts(m_w.fan, t.fan);
  setTexts(m_w.temperature, t.temperature);
}

// The type cell's tool tip is made when asked for, so the rate notices that
// arrive twice a second cost no more than storing a number.
bool RowController::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == m_w.fan || watched == m_w.temperature) &&
      event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const RowLook look = rowLook(m_state);
    const std::optional<Lamp>& shown = watched == m_w.fan ? look.fan : look.temperature;
    if (shown == Lamp::Red)
      emit acknowledgeClicked(m_row);
    return false;
  }
  if (watched == m_w.typeCell && event->type() == QEvent::ToolTip) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                       plainToolTip(typeCellToolTip(m_state, m_row)), m_w.typeCell);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- commands of this row

void RowController::onModeClicked() {
  const uint8_t value = modeControlValue(m_link->status());
  logCommand(controlText(value));
  journal(JournalCode::Command,
          journalCommandText(value, takesRequests(m_link->state()) ? std::vector<int>{m_row}
                                                                   : std::vector<int>{}));
  m_link->sendControl(value);
}

void RowController::onNameKeyReleased(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter)
    return;
  // Sent exactly as typed; the next changed status shows the device's name again.
  const QString typed = m_w.nameEdit->text();
  logCommand(
      QStringLiteral("rename %1 -> %2%3")
          .arg(quotedText(m_link->status().name), quotedText(typed),
               takesRequests(m_link->state()) ? QString() : QStringLiteral(", not sent: no link")));
  journal(JournalCode::Rename,
          journalRenameText(m_link->status().name, typed, takesRequests(m_link->state())));
  m_link->sendName(typed);
  m_w.nameEdit->endEditing();
}

void RowController::logCommand(const QString& what) const {
  qCInfo(lcCommand).noquote() << rowTag(m_row, trimLow(m_state.address)) + ": " + what;
}

int64_t RowController::journal(JournalCode code, const QString& text) const {
  if (!m_journal)
    return 0;
  JournalEntry e;
  e.code = code;
  e.severity = defaultSeverity(code);
  e.text = text;
  e.row = m_row + 1;
  // The address the link runs on; without a link, the one the row will use.
  e.address = m_link->state() == DeviceLink::State::Unconnected ? trimLow(m_state.address)
                                                                : m_link->address();
  e.name = m_link->status().name;
  if (code == JournalCode::Lost && m_link->failure().error == ExchangeError::Stopped)
    e.severity = JournalSeverity::Info;
  return m_journal->record(std::move(e));
}

QString RowController::tagAddress() const {
  return m_link->state() == DeviceLink::State::Unconnected ? trimLow(m_state.address)
                                                           : m_link->address();
}

void RowController::setAlarmAcks(const AlarmAck& fan, const AlarmAck& temperature) {
  if (m_state.fanAck == fan && m_state.temperatureAck == temperature)
    return;
  m_state.fanAck = fan;
  m_state.temperatureAck = temperature;
  show();
}

QList<qint64> RowController::takeOpenAlarmEntries() {
  return std::exchange(m_unacknowledgedEntries, {});
}

void RowController::dropOpenAlarmEntries(const QList<qint64>& ids) {
  m_unacknowledgedEntries.removeIf([&ids](qint64 id) { return ids.contains(id); });
}

// A lost link ends what the device reported: if a signal is still lost when the
// device is back, that is news again, like its alarms.
void RowController::closeConditionEntries() {
  for (int64_t& open : m_conditionEntries) {
    if (m_journal && open != 0)
      m_journal->markCleared(open);
    m_unacknowledgedEntries.removeOne(open);
    open = 0;
  }
}

void RowController::detachLink() { m_link->disconnect(this); }

void RowController::endLink() { m_link.reset(); }
