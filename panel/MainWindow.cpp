// The panel window: building the rows and the objects that act on them, the
// header menus, the tab order, the settings and shutdown.
#include "MainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "BevelPanel.h"
#include "JournalStore.h"
#include "JournalTexts.h"
#include "JournalWindow.h"
#include "LogCategories.h"
#include "Version.h"

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

MainWindow::MainWindow(const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_settingsPath(settingsPath) {
  m_errorBox = [](const QString& text) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
  };
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("QSW 2x1 (v%1)").arg(QStringLiteral(QSW_VERSION)));
  setFont(panelFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  setFixedSize(windowLayoutSize());

  BevelPanel* frame = buildFrame(this, m_header);
  buildMenus();
  // The cell that holds the focus after start; setTabOrder puts it before row 0
  // and then takes it out of the Tab cycle.
  m_header.linkCell->setFocusPolicy(Qt::TabFocus);

  QFont nameFont = panelFont();
  nameFont.setBold(true);
  for (int r = 0; r < RowCount; ++r)
    m_rows[size_t(r)] = new RowController(r, frame, nameFont, m_eventLog, this);

  // Both timers run from the moment the window exists.
  m_supervisor = new LinkSupervisor(m_rows, this);
  m_alarmTick = new AlarmTick(m_rows, this);
  connect(m_soundOption, &QAction::toggled, m_alarmTick, &AlarmTick::setSoundOn);
  for (RowController* row : m_rows)
    connect(row, &RowController::acknowledgeClicked, m_alarmTick, &AlarmTick::acknowledgeRow);
  // Anywhere in the window, and in no menu: the header cell's tip names it.
  auto* acknowledgeAction = new QAction(utf8("Квитировать"), this);
  acknowledgeAction->setObjectName(QStringLiteral("acknowledgeAlarms"));
  acknowledgeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  connect(acknowledgeAction, &QAction::triggered, m_alarmTick, &AlarmTick::acknowledgeAll);
  addAction(acknowledgeAction);
  m_header.alarmCell->setToolTip(
      utf8("Квитировать аварии: Ctrl+Shift+A\nЖурнал событий: Ctrl+Shift+J"));
  m_groupCommands = new GroupCommands(
      m_rows, [this] { return m_feedbackOption->isChecked(); }, this);

  // The focus step waits for the event loop's first idle moment.
  QTimer::singleShot(0, this, &MainWindow::focusHeaderCell);
  setTabOrder();
  // A monitoring window is seldom the active one; its tool tips show all the same.
  setAttribute(Qt::WA_AlwaysShowToolTips);

  SettingsFile file(m_settingsPath);
  // A missing or unreadable file reads as empty: every key gives its default.
  const SettingsFile::LoadResult loaded = file.load();
  applySettings(readPanelSettings(file));
  logSettingsLoaded(loaded, file.loadError());
}

MainWindow::~MainWindow() {
  hide();
  shutdown();
}

QColor MainWindow::buttonFace() const { return palette().color(QPalette::Button); }

void MainWindow::buildMenus() {
  m_feedbackMenu = new QMenu(this);
  m_feedbackMenu->setObjectName(QStringLiteral("feedbackMenu"));
  m_feedbackOption = m_feedbackMenu->addAction(utf8("Обратная связь"));
  m_feedbackOption->setObjectName(QStringLiteral("feedbackOption"));
  m_feedbackOption->setCheckable(true);
  m_soundMenu = new QMenu(this);
  m_soundMenu->setObjectName(QStringLiteral("soundMenu"));
  m_soundOption = m_soundMenu->addAction(utf8("Звуковая сигнализация"));
  m_soundOption->setObjectName(QStringLiteral("soundOption"));
  m_soundOption->setCheckable(true);
  // triggered comes from the operator only, not from the settings load.
  connect(m_feedbackOption, &QAction::triggered, this, [this](bool on) {
    qCInfo(lcCommand).noquote() << "option \"Обратная связь\"" << (on ? "ticked" : "cleared");
    journalOption(m_feedbackOption, on);
  });
  connect(m_soundOption, &QAction::triggered, this, [this](bool on) {
    qCInfo(lcCommand).noquote() << "option \"Звуковая сигнализация\""
                                << (on ? "ticked" : "cleared");
    journalOption(m_soundOption, on);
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
}

void MainWindow::setJournal(JournalStore* journal) {
  m_journal = journal;
  for (RowController* row : m_rows)
    row->setJournal(journal);
  m_alarmTick->setJournal(journal);
}

void MainWindow::journalOption(const QAction* option, bool on) {
  if (!m_journal)
    return;
  JournalEntry e;
  e.code = JournalCode::OptionChanged;
  e.severity = defaultSeverity(e.code);
  e.text = journalOptionText(option->text(), on);
  m_journal->record(std::move(e));
}

void MainWindow::showJournal() {
  if (!m_journal)
    return;
  if (!m_journalWindow) {
    m_journalWindow = new JournalWindow(*m_journal, this);
    // The same path as the shortcut, so the horn and the indicators' texts follow.
    connect(m_journalWindow, &JournalWindow::acknowledgeRequested, m_alarmTick,
            &AlarmTick::acknowledgeEntries);
  }
  m_journalWindow->showAndRaise();
}

// Rows from top to bottom; within a row from left to right. Disabled buttons are
// skipped by the toolkit.
void MainWindow::setTabOrder() {
  QWidget* previous = m_header.linkCell;
  for (const RowController* row : m_rows) {
    for (QWidget* next : row->focusChain()) {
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

// ---- settings and shutdown

PanelSettings MainWindow::currentSettings() const {
  PanelSettings s;
  s.position = pos();
  for (int r = 0; r < RowCount; ++r)
    s.rows[size_t(r)] = m_rows[size_t(r)]->settings();
  s.sound = m_soundOption->isChecked();
  s.feedback = m_feedbackOption->isChecked();
  return s;
}

void MainWindow::applySettings(const PanelSettings& s) {
  // Used as read, without any check against the screen.
  move(s.position);
  for (int r = 0; r < RowCount; ++r)
    m_rows[size_t(r)]->applySettings(s.rows[size_t(r)]);
  m_soundOption->setChecked(s.sound);
  m_feedbackOption->setChecked(s.feedback);
}

// Every key on every save; keys the program does not know stay in the file. A
// file that could not be read at start is not saved over: the window shows the
// defaults, not the operator's settings, and saving them would wipe the file.
void MainWindow::saveSettings() {
  if (m_settingsLeftAlone)
    return;
  QString error;
  if (m_settingsLoadError.isEmpty()) {
    SettingsFile file(m_settingsPath);
    file.load();  // a file it refuses now, save() refuses too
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
  for (const RowController* row : m_rows)
    linked += row->state().polled;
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
  m_supervisor->stop();
  m_alarmTick->stop();
  for (RowController* row : m_rows)
    row->detachLink();

  saveSettings();

  // Each link stops its worker and waits for its end, in row order.
  for (RowController* row : m_rows)
    row->endLink();
}
