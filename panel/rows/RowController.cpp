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

#include "model/GroupRules.h"
#include "model/RowDisplay.h"
#include "model/EventTexts.h"
#include "model/RowTexts.h"
#include "panel/rows/NameEdit.h"
#include "panel/rows/OutOfServiceFrame.h"
#include "panel/rows/Shape.h"
#include "panel/window/BevelPanel.h"
#include "panel/window/PanelStyle.h"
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
                             EventRecorder& recorder, QObject* parent)
    : QObject(parent),
      m_row(r),
      m_w(buildRow(frame, r, nameFont)),
      m_recorder(recorder),
      m_link(std::make_unique<DeviceLink>()) {
  m_state.since = QDateTime::currentDateTime();

  DeviceLink* link = m_link.get();
  connect(link, &DeviceLink::stateChanged, this, &RowController::onLinkStateChanged);
  connect(link, &DeviceLink::statusChanged, this, &RowController::onStatusChanged);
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
  connect(m_w.linkBox, &QCheckBox::clicked, this,
          [this](bool on) { m_recorder.linkBox(who(), on); });
  connect(m_w.syncBox, &QCheckBox::clicked, this,
          [this](bool on) { m_recorder.syncBox(who(), on); });
  connect(m_w.channel1Button, &QPushButton::clicked, this,
          [this] { emit channelClicked(m_row, ControlValue::Channel1); });
  connect(m_w.channel2Button, &QPushButton::clicked, this,
          [this] { emit channelClicked(m_row, ControlValue::Channel2); });
  connect(m_w.modeButton, &QPushButton::clicked, this, &RowController::sendMode);
  connect(m_w.nameEdit, &NameEdit::nameEntered, this, &RowController::sendName);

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

RowContext RowController::who() const {
  RowContext who;
  who.row = m_row;
  who.linkAddress = m_link->address();
  who.typedAddress = trimLow(m_state.address);
  who.address =
      m_link->state() == DeviceLink::State::Unconnected ? who.typedAddress : who.linkAddress;
  // The link keeps its last status until it starts again.
  who.name = m_link->status().name;
  return who;
}

void RowController::changed() {
  show();
  emit stateChanged(m_row, m_state, who());
}

// ---- what the link reports

void RowController::onLinkStateChanged(DeviceLink::State from, DeviceLink::State to) {
  using State = DeviceLink::State;
  if (to == State::Linked) {
    // The mode button waits for the first status, which tells the type.
    m_state.linked = true;
    m_state.since = QDateTime::currentDateTime();
    changed();
  } else if (to == State::Unconnected && from == State::Connecting) {
    m_recorder.cannotConnect(who(), m_link->failure());
  } else if (to == State::Unconnected && from != State::Unconnected) {
    onRunEnded();
  }
}

void RowController::onStatusChanged(const DeviceStatus& d, bool first) {
  const std::optional<DeviceStatus> before = std::exchange(m_state.status, d);
  // Channel bits 0 and 3 say nothing: the buttons keep what they showed.
  if (d.channelBits() == 1 || d.channelBits() == 2)
    m_state.channel = d.channelBits();
  m_w.nameEdit->showDeviceName(d.name);
  // Recorded before the change goes out, so the alarms the change brings come
  // after the connection and the device's other news.
  m_recorder.status(who(), before, d, first);
  changed();
  // Last step: a receiver may run the event loop, after which nothing more is done here.
  emit statusShown(m_row, m_state, first);
}

void RowController::onRunEnded() {
  m_recorder.runEnded(who(), m_link->failure(), m_state.linked);
  m_state.linked = false;
  m_state.status.reset();
  m_state.channel = 0;
  m_state.since = QDateTime::currentDateTime();
  m_w.nameEdit->setText(QString());
  changed();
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

  const RowTexts t = rowTexts(m_state, m_row, m_acks, m_outOfService);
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
                       plainToolTip(typeCellToolTip(m_state, m_row, m_outOfService)), m_w.typeCell);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- commands of this row

void RowController::sendMode() {
  const uint8_t value = modeControlValue(m_link->status());
  m_recorder.command(who(), value,
                     takesRequests(m_link->state()) ? std::vector<int>{m_row} : std::vector<int>{},
                     false);
  m_link->sendControl(value);
}

void RowController::sendName(const QString& typed) {
  // Sent exactly as typed; the next changed status shows the device's name again.
  m_recorder.rename(who(), m_link->status().name, typed, takesRequests(m_link->state()));
  m_link->sendName(typed);
  m_w.nameEdit->endEditing();
}

void RowController::showAlarms(const RowAlarms& alarms) {
  AlarmAcks acks{alarms[size_t(AlarmCondition::Fan)].acknowledgedAt,
                 alarms[size_t(AlarmCondition::Temperature)].acknowledgedAt,
                 {},
                 {}};
  for (const AlarmRecord& record : alarms) {
    if (record.state == AlarmState::ReturnedUnacknowledged)
      acks.returnedUnacknowledged[size_t(record.condition)] = record.since;
    if (record.state == AlarmState::Shelved)
      acks.held[size_t(record.condition)] = shelfWords(record.shelvedUntil, record.shelveReason);
    else if (record.state == AlarmState::OutOfService)
      acks.held[size_t(record.condition)] = outOfServiceWords();
  }
  if (acks == m_acks)
    return;
  m_acks = acks;
  show();
}

void RowController::setOutOfService(bool on, const QString& reason) {
  std::optional<QString> wanted;
  if (on)
    wanted = reason;
  if (wanted == m_outOfService)
    return;
  m_outOfService = std::move(wanted);
  if (on && !m_outOfServiceFrame)
    m_outOfServiceFrame = new OutOfServiceFrame(m_w.strip);
  if (m_outOfServiceFrame)
    m_outOfServiceFrame->setVisible(on);
  show();
}

void RowController::detachLink() { m_link->disconnect(this); }

void RowController::endLink() { m_link.reset(); }
