// The panel window: building and wiring the rows, the row display, operator
// commands and group following, supervision and alarm ticks, settings, shutdown.
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include "BevelPanel.h"
#include "JournalStore.h"
#include "JournalTexts.h"
#include "JournalWindow.h"
#include "LogCategories.h"
#include "NameEdit.h"
#include "NoticeChannel.h"
#include "PanelStyle.h"
#include "RowDisplay.h"
#include "RowTexts.h"
#include "Shape.h"
#include "Tone.h"
#include "Version.h"

namespace {

constexpr int32_t PollPauseMs = 1;
constexpr int SupervisionIntervalMs = 1000;
constexpr int AlarmIntervalMs = 500;
constexpr uint16_t ToneFrequency = 1000;
constexpr uint32_t ToneDurationMs = 200;

QString utf8(const char* text) { return QString::fromUtf8(text); }

void setFace(QPushButton* button, const QColor& color) {
  QPalette pal = button->palette();
  if (pal.color(QPalette::Button) == color)
    return;
  pal.setColor(QPalette::Button, color);
  button->setPalette(pal);
}

// Handles every event waiting for the UI thread. Posted events go first and
// explicitly: inside an event handler the glib-based dispatcher would hand out only
// events posted after the current one began.
void processPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace

QString trimLow(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 32)
    ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 32)
    --end;
  return text.mid(begin, end - begin);
}

void setupPanelStyle() {
  QApplication::setStyle(new PanelStyle);
  QApplication::setPalette(QApplication::style()->standardPalette());
  // Fusion caches a control's look under its palette, and every new face colour
  // of a button is a new palette. Qt's pixmap cache keeps the name of each entry it ever held,
  // even after dropping the entry, so a device whose channel keeps changing would
  // make it grow without end. The few buttons are cheap to paint uncached.
  QPixmapCache::setCacheLimit(0);
}

QFont panelFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  return font;
}

// ---- building

MainWindow::MainWindow(NoticeChannel& channel, const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_channel(channel),
      m_settingsPath(settingsPath),
      m_playTone(playTone) {
  m_errorBox = [](const QString& text) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
  };
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("QSW 2x1 (v%1)").arg(QStringLiteral(QSW_VERSION)));
  setFont(panelFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  setFixedSize(windowLayoutSize());

  BevelPanel* frame = buildFrame(this, m_header);
  m_feedbackMenu = new QMenu(this);
  m_feedbackMenu->setObjectName(QStringLiteral("SMenu"));
  m_feedbackOption = m_feedbackMenu->addAction(utf8("Обратная связь"));
  m_feedbackOption->setObjectName(QStringLiteral("FeedBack"));
  m_feedbackOption->setCheckable(true);
  m_soundMenu = new QMenu(this);
  m_soundMenu->setObjectName(QStringLiteral("AMenu"));
  m_soundOption = m_soundMenu->addAction(utf8("Звуковая сигнализация"));
  m_soundOption->setObjectName(QStringLiteral("AlarmOn"));
  m_soundOption->setCheckable(true);
  // triggered comes from the operator only, not from the settings load.
  connect(m_feedbackOption, &QAction::triggered, this, [this](bool on) {
    qCInfo(lcCommand).noquote() << "option \"Обратная связь\"" << (on ? "ticked" : "cleared");
    journal(-1, JournalCode::OptionChanged, journalOptionText(m_feedbackOption->text(), on));
  });
  connect(m_soundOption, &QAction::triggered, this, [this](bool on) {
    qCInfo(lcCommand).noquote() << "option \"Звуковая сигнализация\""
                                << (on ? "ticked" : "cleared");
    journal(-1, JournalCode::OptionChanged, journalOptionText(m_soundOption->text(), on));
  });
  // Keyboard access to the two options: the shortcuts work anywhere in the window
  // and stand beside the items in the header menus, where the operator finds them.
  m_feedbackOption->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  m_soundOption->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  addAction(m_feedbackOption);
  addAction(m_soundOption);
  auto* journalAction = new QAction(utf8("Журнал событий"), this);
  journalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
  connect(journalAction, &QAction::triggered, this, &MainWindow::showJournal);
  addAction(journalAction);
  m_header.syncCell->setPopupMenu(m_feedbackMenu);
  m_header.alarmCell->setPopupMenu(m_soundMenu);
  // The cell that holds the focus after start; setTabOrder puts it before row 0
  // and then takes it out of the Tab cycle.
  m_header.linkCell->setFocusPolicy(Qt::TabFocus);

  QFont nameFont = panelFont();
  nameFont.setBold(true);
  for (int r = 0; r < RowCount; ++r)
    static_cast<RowWidgets&>(m_rows[r]) = buildRow(frame, r, nameFont);

  // Both timers run from the moment the window exists.
  m_supervisionTimer = new QTimer(this);
  m_supervisionTimer->setObjectName(QStringLiteral("TimerCon"));
  m_supervisionTimer->setInterval(SupervisionIntervalMs);
  connect(m_supervisionTimer, &QTimer::timeout, this, &MainWindow::superviseLinks);
  m_supervisionTimer->start();
  m_alarmTimer = new QTimer(this);
  m_alarmTimer->setObjectName(QStringLiteral("Alarm"));
  m_alarmTimer->setInterval(AlarmIntervalMs);
  connect(m_alarmTimer, &QTimer::timeout, this, &MainWindow::soundAlarm);
  m_alarmTimer->start();

  // The focus step waits for the event loop's first idle moment.
  QTimer::singleShot(0, this, &MainWindow::focusHeaderCell);

  // Every indicator shows nothing yet; the ten links, none started.
  for (int r = 0; r < RowCount; ++r) {
    for (Shape* s : m_rows[r].shapes())
      s->setFillColor(buttonFace());
    m_rows[r].link = std::make_unique<DeviceLink>(m_channel, r);
    wireRow(r);
  }
  setTabOrder();
  // A monitoring window is seldom the active one; its tool tips show all the same.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  const QDateTime now = QDateTime::currentDateTime();
  for (int r = 0; r < RowCount; ++r) {
    m_linkSince[r] = now;
    m_rows[r].typeCell->installEventFilter(this);
  }

  SettingsFile file(m_settingsPath);
  // A missing or unreadable file reads as empty: every key gives its default.
  const SettingsFile::LoadResult loaded = file.load();
  applySettings(readPanelSettings(file));
  logSettingsLoaded(loaded, file.loadError());
  for (int r = 0; r < RowCount; ++r)
    updateTexts(r);
}

MainWindow::~MainWindow() {
  hide();
  shutdown();
}

QColor MainWindow::buttonFace() const { return palette().color(QPalette::Button); }

void MainWindow::wireRow(int r) {
  Row& row = m_rows[r];
  DeviceLink* link = row.link.get();
  connect(link, &DeviceLink::linked, this, [this, r](bool connected) { showLinked(r, connected); });
  connect(link, &DeviceLink::statusChanged, this,
          [this, r](quint8, bool first) { showStatus(r, first); });
  connect(link, &DeviceLink::runEnded, this, [this, r] { clearRow(r); });
  connect(link, &DeviceLink::rateMeasured, this, [this, r](int rate) { m_rates[r] = rate; });
  connect(row.linkBox, &QCheckBox::toggled, this, [this, r] { updateTexts(r); });
  // clicked comes from the operator only, not from the settings load.
  connect(row.linkBox, &QCheckBox::clicked, this, [this, r](bool on) {
    if (!on)
      m_eventLog.forget(r);
    logRowCommand(r, on ? QStringLiteral("link box ticked") : QStringLiteral("link box cleared"));
    journal(r, on ? JournalCode::LinkBoxTicked : JournalCode::LinkBoxCleared,
            journalLinkBoxText(on));
  });
  connect(row.syncBox, &QCheckBox::clicked, this, [this, r](bool on) {
    logRowCommand(r, on ? QStringLiteral("sync box ticked") : QStringLiteral("sync box cleared"));
    journal(r, JournalCode::OptionChanged, journalSyncBoxText(on));
  });
  connect(row.syncBox, &QCheckBox::toggled, this, [this, r] { updateTexts(r); });
  connect(row.addressEdit, &QLineEdit::textChanged, this, [this, r] { updateTexts(r); });
  connect(row.channel1Button, &QPushButton::clicked, this,
          [this, r] { onChannelClicked(r, ControlValue::Channel1); });
  connect(row.channel2Button, &QPushButton::clicked, this,
          [this, r] { onChannelClicked(r, ControlValue::Channel2); });
  connect(row.modeButton, &QPushButton::clicked, this, [this, r] { onModeClicked(r); });
  connect(row.nameEdit, &NameEdit::keyReleased, this,
          [this, r](int key) { onNameKeyReleased(r, key); });
}

// Rows from top to bottom; within a row from left to right. Disabled buttons are
// skipped by the toolkit.
void MainWindow::setTabOrder() {
  QWidget* previous = m_header.linkCell;
  for (const Row& row : m_rows) {
    for (QWidget* next :
         std::initializer_list<QWidget*>{row.linkBox, row.syncBox, row.addressEdit, row.nameEdit,
                                         row.channel1Button, row.channel2Button, row.modeButton}) {
      QWidget::setTabOrder(previous, next);
      previous = next;
    }
  }
  // The "Связь" cell is no control: after start it is neither a Tab stop (Tab
  // from row 9 wraps to row 0, Shift+Tab from row 0 to row 9) nor taken by a
  // click. focusHeaderCell still gives it the focus, and Tab from there reaches
  // row 0's link box, since the cell keeps its place in the focus chain.
  m_header.linkCell->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::focusHeaderCell() { m_header.linkCell->setFocus(Qt::OtherFocusReason); }

// ---- row display

void MainWindow::showLinked(int r, bool connected) {
  if (!connected) {
    const DeviceLink& link = *m_rows[r].link;
    const QString line = m_eventLog.cannotConnect(r, link.address(), link.lastFailure());
    if (!line.isEmpty()) {
      qCWarning(lcLink).noquote() << line;
      journal(r, JournalCode::CannotConnect, journalCannotConnectText(link.lastFailure()));
    }
    return;
  }
  // The mode button waits for the first status, which tells the type.
  m_rows[r].channel1Button->setEnabled(true);
  m_rows[r].channel2Button->setEnabled(true);
  m_linkSince[r] = QDateTime::currentDateTime();
  updateTexts(r);
}

void MainWindow::showStatus(int r, bool first) {
  using namespace IndicatorColor;
  const Row& row = m_rows[r];
  const DeviceStatus& d = row.link->status();
  const QColor face = buttonFace();

  row.typeCell->setCaption(typeLabel(d.type));
  row.nameEdit->showDeviceName(d.name);

  // Written only on change, so a status that keeps the kind leaves the button alone.
  const ModeKind mode = modeKindOf(d.type);
  if (row.modeButton->text() != mode.caption)
    row.modeButton->setText(mode.caption);
  if (row.modeButton->isEnabled() != mode.enabled)
    row.modeButton->setEnabled(mode.enabled);

  row.signal1->setFillColor(d.signal1 ? Lime : Red);
  row.signal2->setFillColor(!d.signal2 ? Red : d.has(StatusFlag::Signal2Yellow) ? Yellow : Lime);

  // Channel bits 0 and 3 say nothing: the buttons keep what they showed.
  if (d.channelBits() == 1) {
    setFace(row.channel1Button, Lime);
    setFace(row.channel2Button, face);
  } else if (d.channelBits() == 2) {
    setFace(row.channel2Button, Lime);
    setFace(row.channel1Button, face);
  }

  const bool yellowMode = d.has(StatusFlag::Auto) || (isBypassType(d.type) && d.bypass);
  setFace(row.modeButton, yellowMode ? Yellow : face);

  const bool noSupply = hasNoSupplyIndicators(d.type);
  row.power1->setFillColor(noSupply ? face : d.power1 ? Lime : Red);
  row.power2->setFillColor(noSupply ? face : d.power2 ? Lime : Red);
  row.fan->setFillColor(noSupply ? face : d.has(StatusFlag::FanAlarm) ? Red : Lime);
  row.temperature->setFillColor(noSupply ? face : d.has(StatusFlag::TemperatureAlarm) ? Red : Lime);
  row.gpi->setFillColor(d.has(StatusFlag::Gpi) ? Yellow : White);

  updateTexts(r);
  logStatus(r, first);
  // Last step: it may run the event loop, after which nothing more is done here.
  followGroupFrom(r, first);
}

void MainWindow::clearRow(int r) {
  const Row& row = m_rows[r];
  const int64_t upForMs = m_eventLog.upForMs(r);
  const QString lostLine = m_eventLog.lost(r, row.link->address(), row.link->lastFailure());
  if (!lostLine.isEmpty()) {
    qCWarning(lcLink).noquote() << lostLine;
    journal(r, JournalCode::Lost, journalLostText(row.link->lastFailure(), upForMs));
  }
  const QColor face = buttonFace();
  row.typeCell->setCaption(QString());
  row.nameEdit->setText(QString());
  for (Shape* s : row.shapes())
    s->setFillColor(face);
  for (QPushButton* b : row.buttons())
    setFace(b, face);
  for (QPushButton* b : row.buttons())
    b->setEnabled(false);
  if (!row.modeButton->text().isEmpty())
    row.modeButton->setText(QString());
  m_linkSince[r] = QDateTime::currentDateTime();
  updateTexts(r);
}

void MainWindow::logStatus(int r, bool first) {
  const DeviceLink& link = *m_rows[r].link;
  const DeviceStatus& d = link.status();
  if (first) {
    qCInfo(lcLink).noquote() << m_eventLog.connected(r, link.address(), typeLabel(d.type), d.name);
    journal(r, JournalCode::Connected, journalConnectedText(typeLabel(d.type), d.name));
  }
  for (const LinkEventLog::AlarmLine& alarm : m_eventLog.alarms(r, link.address(), d.flags)) {
    if (alarm.on)
      qCWarning(lcAlarm).noquote() << alarm.text;
    else
      qCInfo(lcAlarm).noquote() << alarm.text;
  }
}

void MainWindow::logRowCommand(int r, const QString& what) {
  qCInfo(lcCommand).noquote() << rowTag(r, trimLow(m_rows[r].addressEdit->text())) + ": " + what;
}

// The row's address and the device's last reported name go with the entry; r -1
// is the panel as a whole.
void MainWindow::journal(int r, JournalCode code, const QString& text) {
  if (!m_journal)
    return;
  JournalEntry e;
  e.code = code;
  e.severity = defaultSeverity(code);
  e.text = text;
  if (r >= 0) {
    const DeviceLink& link = *m_rows[r].link;
    e.row = r + 1;
    // The address the link runs on; without a link, the one the row will use.
    e.address = link.isRunning() ? link.address() : trimLow(m_rows[r].addressEdit->text());
    e.name = link.status().name;
    if (code == JournalCode::Lost && link.lastFailure().step == FailedStep::Stopped)
      e.severity = JournalSeverity::Info;
  }
  m_journal->record(std::move(e));
}

void MainWindow::showJournal() {
  if (!m_journal)
    return;
  if (!m_journalWindow) {
    m_journalWindow = new JournalWindow(*m_journal, this);
    // Acknowledged in the journal in the operator's name.
    connect(m_journalWindow, &JournalWindow::acknowledgeRequested, this,
            [this](const QList<qint64>& ids) { m_journal->acknowledge(ids, loginName()); });
  }
  m_journalWindow->showAndRaise();
}

void MainWindow::updateTexts(int r) { updateRowTexts(m_rows[r], r, buttonFace()); }

// The type cell's tool tip is made when asked for, so the rate notices that
// arrive twice a second cost no more than storing a number.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    for (int r = 0; r < RowCount; ++r) {
      if (watched != m_rows[r].typeCell)
        continue;
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                         typeCellToolTip(m_rows[r], m_rates[r], m_linkSince[r]),
                         m_rows[r].typeCell);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- operator commands and group following

GroupView MainWindow::groupView() const {
  GroupView view;
  for (int r = 0; r < RowCount; ++r)
    view[r] = {m_rows[r].syncBox->isChecked(), m_rows[r].link->status()};
  return view;
}

void MainWindow::onChannelClicked(int r, uint8_t channel) {
  std::vector<int> reached;
  for (int target : channelTargets(r, groupView())) {
    if (m_rows[target].link->isConnected())
      reached.push_back(target);
    m_rows[target].link->sendControl(channel);
  }
  logRowCommand(r, controlText(channel) + QStringLiteral(", sent to ") + rowListText(reached));
  journal(r, JournalCode::Command, journalCommandText(channel, reached));
}

void MainWindow::onModeClicked(int r) {
  if (r < 0 || r >= RowCount)
    return;
  DeviceLink& link = *m_rows[r].link;
  const uint8_t value = modeControlValue(link.status());
  logRowCommand(r, controlText(value));
  journal(r, JournalCode::Command,
          journalCommandText(value, link.isConnected() ? std::vector<int>{r} : std::vector<int>{}));
  link.sendControl(value);
}

void MainWindow::onNameKeyReleased(int r, int key) {
  if (r < 0 || r >= RowCount || (key != Qt::Key_Return && key != Qt::Key_Enter))
    return;
  // Sent exactly as typed; the next changed status shows the device's name again.
  const DeviceLink& link = *m_rows[r].link;
  logRowCommand(r,
                QStringLiteral("rename %1 -> %2%3")
                    .arg(quotedText(link.status().name), quotedText(m_rows[r].nameEdit->text()),
                         link.isConnected() ? QString() : QStringLiteral(", not sent: no link")));
  journal(r, JournalCode::Rename,
          journalRenameText(link.status().name, m_rows[r].nameEdit->text(), link.isConnected()));
  m_rows[r].link->sendName(m_rows[r].nameEdit->text());
  m_rows[r].nameEdit->endEditing();
}

void MainWindow::followGroupFrom(int r, bool first) {
  const FollowStep step = followGroup(m_feedbackOption->isChecked(), r, first, groupView());
  for (const GroupSend& send : step.sends) {
    DeviceLink& target = *m_rows[send.row].link;
    if (target.isConnected())  // a send to a row without a link goes nowhere
      qCInfo(lcCommand).noquote() << rowTag(send.row, target.address()) +
                                         QStringLiteral(": group following from row %1: %2")
                                             .arg(r + 1)
                                             .arg(controlText(send.value));
    target.sendControl(send.value);
  }
  if (step.processEvents)
    processPendingEvents();
}

// ---- supervision and alarm

// Start does nothing on a link whose worker exists, so a row never has two
// attempts at once. The timer is off during the scan, so the next tick comes a
// full interval after it, however long a stop took.
void MainWindow::superviseLinks() {
  m_supervisionTimer->stop();
  for (Row& row : m_rows) {
    DeviceLink& link = *row.link;
    if (row.linkBox->isChecked() && !link.isConnected())
      link.start(trimLow(row.addressEdit->text()), DevicePort, PollPauseMs);
    else if (!row.linkBox->isChecked() && link.isRunning())
      link.stop();
  }
  m_supervisionTimer->start();
}

// One tone per tick at most, however many rows alarm; a device that is no longer
// connected never alarms, whatever it reported last.
void MainWindow::soundAlarm() {
  for (const Row& row : m_rows) {
    const DeviceLink& link = *row.link;
    if (link.isConnected() && link.isRunning() && link.status().has(StatusFlag::Alarms)) {
      if (m_soundOption->isChecked() && m_playTone)
        m_playTone(ToneFrequency, ToneDurationMs);
      return;
    }
  }
}

// ---- settings and shutdown

PanelSettings MainWindow::currentSettings() const {
  PanelSettings s;
  s.position = pos();
  for (int r = 0; r < RowCount; ++r)
    s.rows[r] = {m_rows[r].linkBox->isChecked(), m_rows[r].syncBox->isChecked(),
                 trimLow(m_rows[r].addressEdit->text())};
  s.sound = m_soundOption->isChecked();
  s.feedback = m_feedbackOption->isChecked();
  return s;
}

void MainWindow::applySettings(const PanelSettings& s) {
  // Used as read, without any check against the screen.
  move(s.position);
  for (int r = 0; r < RowCount; ++r) {
    m_rows[r].linkBox->setChecked(s.rows[r].link);
    m_rows[r].syncBox->setChecked(s.rows[r].sync);
    m_rows[r].addressEdit->setText(s.rows[r].address);
  }
  m_soundOption->setChecked(s.sound);
  m_feedbackOption->setChecked(s.feedback);
}

// Every key on every save; keys the program does not know stay in the file.
// A file that could not be read at start is not saved over: the window shows
// the defaults, not the operator's settings, and saving them would wipe the file.
void MainWindow::saveSettings() {
  if (m_settingsLeftAlone)
    return;
  QString error;
  if (m_settingsLoadError.isEmpty()) {
    SettingsFile file(m_settingsPath);
    file.load();  // keeps the keys of others; a file it refuses now, save() refuses too
    writePanelSettings(file, currentSettings());
    if (file.save()) {
      qCInfo(lcSettings).noquote() << "saved to" << m_settingsPath;
      return;
    }
    error = file.errorText();
  } else {
    error = SettingsFile::unreadFileText(m_settingsPath, m_settingsLoadError);
  }
  if (m_errorBox)
    m_errorBox(error);  // the box's owner logs the failure
}

void MainWindow::logSettingsLoaded(SettingsFile::LoadResult result, const QString& error) {
  if (result == SettingsFile::LoadResult::Refused) {
    m_settingsLoadError = error;
    qCWarning(lcSettings).noquote()
        << QStringLiteral("cannot read %1: %2; defaults used, the file will not be saved over")
               .arg(m_settingsPath, error);
    return;
  }
  if (result == SettingsFile::LoadResult::Missing) {
    qCInfo(lcSettings).noquote() << "no file" << m_settingsPath << "yet, defaults used";
    return;
  }
  int linked = 0;
  for (const Row& row : m_rows)
    linked += row.linkBox->isChecked();
  qCInfo(lcSettings).noquote() << QStringLiteral("loaded from %1 (%2 of %3 rows linked)")
                                      .arg(m_settingsPath)
                                      .arg(linked)
                                      .arg(RowCount);
}

void MainWindow::shutdown() {
  if (m_shutDown)
    return;
  m_shutDown = true;
  // The error box of a failed save runs a nested event loop: no tick and no link
  // signal may act from here on.
  m_supervisionTimer->stop();
  m_alarmTimer->stop();
  for (Row& row : m_rows)
    row.link->disconnect(this);

  saveSettings();

  // Each link stops its worker and waits for its end, in row order.
  for (Row& row : m_rows)
    row.link.reset();
}
