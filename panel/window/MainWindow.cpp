// The panel window: building the rows and the objects that act on them, the
// header menus and their shortcuts, the tab order and shutdown.
#include "panel/window/MainWindow.h"

#include "journal/JournalStore.h"
#include "model/AlarmListLines.h"
#include "panel/alarm/AlarmListWindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "panel/window/AlarmAnnouncer.h"
#include "panel/window/BevelPanel.h"
#include "Version.h"
#include "protocol/Utf8.h"

MainWindow::MainWindow(const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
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
    m_rows[size_t(r)] = new RowController(r, frame, nameFont, m_recorder, this);

  // Both timers run from the moment the window exists.
  m_supervisor = new LinkSupervisor(m_rows, this);
  m_alarmTick = new AlarmTick(m_recorder, this);
  connect(m_soundOption, &QAction::toggled, m_alarmTick, &AlarmTick::setSoundOn);
  // The alarms follow the rows' states and the rows show the alarms' records; the
  // alarm tick never reaches into a row.
  for (RowController* row : m_rows) {
    connect(row, &RowController::stateChanged, m_alarmTick, &AlarmTick::update);
    connect(row, &RowController::acknowledgeClicked, m_alarmTick, &AlarmTick::acknowledgeRow);
  }
  connect(m_alarmTick, &AlarmTick::alarmsChanged, this,
          [this](int r, const RowAlarms& alarms) { m_rows[size_t(r)]->showAlarms(alarms); });
  connect(m_alarmTick, &AlarmTick::serviceChanged, this,
          [this](int r, bool out, const QString& reason) {
            m_rows[size_t(r)]->setOutOfService(out, reason);
          });
  new AlarmAnnouncer(*m_alarmTick, m_rows, this);
  // Anywhere in the window, and in no menu: the header cell's tip names it.
  auto* acknowledgeAction = new QAction(utf8("Квитировать"), this);
  acknowledgeAction->setObjectName(QStringLiteral("acknowledgeAlarms"));
  acknowledgeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  connect(acknowledgeAction, &QAction::triggered, m_alarmTick, &AlarmTick::acknowledgeAll);
  addAction(acknowledgeAction);
  auto* silenceAction = new QAction(utf8("Тишина"), this);
  silenceAction->setObjectName(QStringLiteral("silenceAlarms"));
  silenceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
  connect(silenceAction, &QAction::triggered, m_alarmTick, &AlarmTick::silence);
  addAction(silenceAction);
  m_header.alarmCell->setToolTip(
      utf8("Квитировать аварии: Ctrl+Shift+A\nТишина: Ctrl+Shift+T\nАварии: Ctrl+Shift+L\n"
           "Журнал событий: Ctrl+Shift+J"));
  m_groupCommands = new GroupCommands(
      m_rows, m_recorder, [this] { return m_feedbackOption->isChecked(); }, this);
  m_journal = new PanelJournal(m_recorder, *m_alarmTick, *this);

  // The focus step waits for the event loop's first idle moment.
  QTimer::singleShot(0, this, &MainWindow::focusHeaderCell);
  setTabOrder();
  // A monitoring window is seldom the active one; its tool tips show all the same.
  setAttribute(Qt::WA_AlwaysShowToolTips);

  m_settings =
      new WindowSettings(settingsPath, *this, m_rows, *m_soundOption, *m_feedbackOption, this);
  m_settings->load();
}

MainWindow::~MainWindow() {
  hide();
  shutdown();
}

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
  for (QAction* option : {m_feedbackOption, m_soundOption})
    connect(option, &QAction::triggered, this,
            [this, option](bool on) { m_recorder.option(option->text(), on); });
  // Keyboard access to the two options: the shortcuts work anywhere in the window
  // and stand beside the items in the header menus, where the operator finds them.
  m_feedbackOption->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  m_soundOption->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  addAction(m_feedbackOption);
  addAction(m_soundOption);
  auto* alarmListAction = new QAction(utf8("Аварии"), this);
  alarmListAction->setObjectName(QStringLiteral("alarmList"));
  alarmListAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
  connect(alarmListAction, &QAction::triggered, this, [this] { alarmList().showAndRaise(); });
  addAction(alarmListAction);
  auto* journalAction = new QAction(utf8("Журнал событий"), this);
  journalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
  connect(journalAction, &QAction::triggered, this, [this] { m_journal->show(); });
  addAction(journalAction);
  m_header.syncCell->setPopupMenu(m_feedbackMenu);
  m_header.alarmCell->setPopupMenu(m_soundMenu);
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

std::vector<RowState> MainWindow::rowStates() const {
  std::vector<RowState> states;
  for (const RowController* row : m_rows)
    states.push_back(row->state());
  return states;
}

void MainWindow::bringToFront() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void MainWindow::focusHeaderCell() { m_header.linkCell->setFocus(Qt::OtherFocusReason); }

AlarmListWindow& MainWindow::alarmList() {
  if (m_alarmList)
    return *m_alarmList;
  const JournalStore* store = m_journal->store();
  // A window of its own (no parent widget), deleted at the shutdown.
  m_alarmList = new AlarmListWindow(store ? store->path() : QString());
  m_alarmList->setAttribute(Qt::WA_QuitOnClose, false);
  const auto refresh = [this] {
    std::array<QString, RowCount> addresses, names, titles;
    for (int r = 0; r < RowCount; ++r) {
      addresses[size_t(r)] = m_alarmTick->rows()[size_t(r)].address;
      names[size_t(r)] = m_alarmTick->rows()[size_t(r)].name;
      const QString typed = m_rows[size_t(r)]->state().address.trimmed();
      titles[size_t(r)] = typed.isEmpty() ? utf8("Строка %1").arg(r + 1)
                                          : utf8("Строка %1, %2").arg(r + 1).arg(typed);
    }
    m_alarmList->setRowTitles(titles);
    m_alarmList->setMaxShelveHours(m_alarmTick->maxShelveHours());
    m_alarmList->setLines(alarmListLines(m_alarmTick->alarms(), addresses, names));
  };
  connect(m_alarmTick, &AlarmTick::alarmsChanged, m_alarmList, refresh);
  connect(m_alarmTick, &AlarmTick::holdsChanged, m_alarmList, refresh);
  // The time a hold has left, while there is one.
  connect(m_alarmTick->timer(), &QTimer::timeout, m_alarmList, [this, refresh] {
    if (m_alarmTick->alarms().anyHeld() && m_alarmList->isVisible())
      refresh();
  });
  connect(m_alarmList, &AlarmListWindow::silenceRequested, m_alarmTick, &AlarmTick::silence);
  const auto refused = [this](const QString& refusal) {
    if (!refusal.isEmpty())
      QMessageBox::warning(m_alarmList, utf8("Аварии"), refusal);
  };
  const auto alarmsOf = [](const QList<AlarmListWindow::Key>& keys) {
    QList<std::pair<int, AlarmCondition>> alarms;
    for (const AlarmListWindow::Key& key : keys)
      alarms << std::pair{key.row, key.condition};
    return alarms;
  };
  connect(m_alarmList, &AlarmListWindow::shelveRequested, m_alarmTick,
          [this, refused, alarmsOf](const QList<AlarmListWindow::Key>& keys,
                                    const ShelveChoice& choice) {
            refused(m_alarmTick->shelve(
                alarmsOf(keys),
                choice.minutes ? std::optional<int64_t>(int64_t(*choice.minutes) * 60000)
                               : std::nullopt,
                choice.reason));
          });
  connect(m_alarmList, &AlarmListWindow::unshelveRequested, m_alarmTick,
          [this, alarmsOf](const QList<AlarmListWindow::Key>& keys) {
            m_alarmTick->unshelve(alarmsOf(keys));
          });
  connect(m_alarmList, &AlarmListWindow::outOfServiceRequested, m_alarmTick,
          [this, refused](int row, const OutOfServiceChoice& choice) {
            refused(m_alarmTick->takeOutOfService(row, choice.reason,
                                                  choice.end.value_or(QDateTime())));
          });
  connect(m_alarmList, &AlarmListWindow::backInServiceRequested, m_alarmTick,
          &AlarmTick::returnToService);
  connect(m_alarmList, &AlarmListWindow::acknowledgeRequested, m_alarmTick,
          [this](const QList<AlarmListWindow::Key>& keys) {
            if (keys.isEmpty()) {
              m_alarmTick->acknowledgeAll();
              return;
            }
            QList<std::pair<int, AlarmCondition>> alarms;
            for (const AlarmListWindow::Key& key : keys)
              alarms << std::pair{key.row, key.condition};
            m_alarmTick->acknowledgeAlarms(alarms);
          });
  refresh();
  return *m_alarmList;
}

void MainWindow::shutdown() {
  if (m_shutDown)
    return;
  m_shutDown = true;
  // The error box of a failed save runs a nested event loop: no tick and no link
  // signal may act from here on.
  m_supervisor->stop();
  m_alarmTick->stop();
  delete m_alarmList;
  m_alarmList = nullptr;
  for (RowController* row : m_rows)
    row->detachLink();

  m_settings->save();

  // Each link stops its worker and waits for its end, in row order.
  for (RowController* row : m_rows)
    row->endLink();
}
