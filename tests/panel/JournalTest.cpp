// The journal in the window: an unusable file, the journal window's paging,
// filters and acknowledgement, and the panel's own events against a simulated
// device on 127.0.19.x (with a journal that cannot be written, polling goes on).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include "tools/devsim/DevSim.h"
#include "journal/JournalCsv.h"
#include "panel/journal/JournalModel.h"
#include "journal/JournalStore.h"
#include "panel/journal/JournalWindow.h"
#include "tests/support/Loopback.h"
#include "panel/rows/NameEdit.h"
#include "PanelTestSupport.h"
#include "tests/journal/JournalTestSupport.h"

namespace {

class JournalTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureGuiApp();
    ASSERT_TRUE(Dir.isValid());
  }
  QString Path() const { return Dir.filePath(QStringLiteral("QSW2x1.journal.sqlite")); }

  QTemporaryDir Dir;
};

// A journal that cannot be opened: the reason is kept for the window, records are
// taken and dropped, nothing else happens.
TEST_F(JournalTest, AJournalThatCannotBeOpenedSaysWhy) {
  struct Case {
    const char* name;
    QString path;
  };
  QFile plain(Dir.filePath(QStringLiteral("plain")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder")));
  for (const Case& c : {Case{"under a plain file", Dir.filePath(QStringLiteral("plain/j.sqlite"))},
                        Case{"a folder", Dir.filePath(QStringLiteral("folder"))}}) {
    SCOPED_TRACE(c.name);
    JournalStore store;
    EXPECT_FALSE(store.open(c.path));
    EXPECT_FALSE(store.failureText().isEmpty());
    store.record(Entry(T0, 1, JournalCode::Command, QStringLiteral("x")));
    store.flush();
    JournalWindow window(store);
    EXPECT_TRUE(window.statusLabel()->text().startsWith(QString::fromUtf8("Журнал не ведётся: ")))
        << qPrintable(window.statusLabel()->text());
    EXPECT_EQ(window.model()->rowCount(), 0);
  }
}

// The window reads a page at a time, newest first; new entries come in at the top;
// the filters ask the file again; "Квитировать" asks for the selected open alarms.
TEST_F(JournalTest, WindowPagesFiltersFollowsAndAcknowledges) {
  JournalStore store;
  ASSERT_TRUE(store.open(Path()));
  const int total = JournalModel::PageSize * 2 + 50;
  std::vector<int64_t> alarms;
  for (int i = 0; i < total; ++i) {
    const bool alarm = i % 100 == 0;
    const int64_t id = store.record(Entry(T0 + i, 1 + i % 10,
                                          alarm ? JournalCode::SupplyLost : JournalCode::Command,
                                          QString::number(i)));
    if (alarm)
      alarms.push_back(id);
  }
  store.flush();

  JournalWindow window(store);
  JournalModel& model = *window.model();
  ASSERT_EQ(model.rowCount(), JournalModel::PageSize);
  EXPECT_EQ(model.entryAt(0).text, QString::number(total - 1));
  window.showAndRaise();
  while (model.canFetchMore({}))
    model.fetchMore({});
  ASSERT_EQ(model.rowCount(), total);
  EXPECT_EQ(model.entryAt(total - 1).text, QStringLiteral("0"));

  store.record(Entry(T0 + total, 2, JournalCode::Command, QStringLiteral("new")));
  ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == total + 1; }));
  EXPECT_EQ(model.entryAt(0).text, QStringLiteral("new"));

  window.rowFilter()->setCurrentIndex(2);
  EXPECT_EQ(model.rowCount(), total / 10 + 1);
  window.rowFilter()->setCurrentIndex(0);
  window.alarmsOnlyFilter()->setChecked(true);
  ASSERT_EQ(model.rowCount(), int(alarms.size()));
  EXPECT_EQ(model.data(model.index(0, JournalModel::AckColumn), Qt::DisplayRole).toString(),
            QString::fromUtf8("нет"));

  QSignalSpy asked(&window, &JournalWindow::acknowledgeRequested);
  window.acknowledgeButton()->click();  // nothing selected: every open alarm
  window.table()->selectRow(1);
  window.acknowledgeButton()->click();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(asked[0][0].value<QList<qint64>>().isEmpty());
  // The window asks by the file's id; the store knows the row's reference for it.
  EXPECT_EQ(store.references(asked[1][0].value<QList<qint64>>()),
            QList<qint64>{alarms[alarms.size() - 2]});

  // Acknowledged in the store, the row says by whom and the unacknowledged filter
  // drops it.
  store.acknowledge(asked[1][0].value<QList<qint64>>(), QStringLiteral("ivan"));
  ASSERT_TRUE(WaitUntil([&] { return model.entryAt(1).acknowledgedBy == QStringLiteral("ivan"); }));
  EXPECT_TRUE(model.data(model.index(1, JournalModel::AckColumn), Qt::DisplayRole)
                  .toString()
                  .endsWith(QStringLiteral(", ivan")));
  window.unacknowledgedFilter()->setChecked(true);
  EXPECT_EQ(model.rowCount(), int(alarms.size()) - 1);

  const QString csv = Dir.filePath(QStringLiteral("out.csv"));
  window.setFileChooser([&] { return csv; });
  window.exportButton()->click();
  EXPECT_EQ(CsvLines(Path(), window.currentFilter()).size(), int(alarms.size()));
  QFile written(csv);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll().count("\r\n"), qsizetype(alarms.size()));

  // A warning raised to an alarm (the chatter filter let it through) joins the
  // alarms-only list with its new words.
  window.unacknowledgedFilter()->setChecked(false);
  JournalEntry held =
      Entry(T0 + total + 1, 3, JournalCode::FanAlarmOn, QString::fromUtf8("Вентилятор: авария"));
  held.severity = JournalSeverity::Warning;
  const int64_t heldId = store.record(held);
  store.flush();
  QCoreApplication::processEvents();
  ASSERT_EQ(model.rowCount(), int(alarms.size()));
  store.raiseToAlarm(heldId, QString::fromUtf8(" (первая)"));
  ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == int(alarms.size()) + 1; }));
  EXPECT_EQ(model.entryAt(0).text, QString::fromUtf8("Вентилятор: авария (первая)"));
  EXPECT_EQ(model.entryAt(0).severity, JournalSeverity::Alarm);
}

// Ctrl+Shift+J opens the journal window, and brings the same one to the front when
// it is open behind the panel; an option toggled from the keyboard is journaled.
TEST_F(JournalTest, ShortcutOpensTheWindowAndBringsItToTheFront) {
  JournalStore store;
  ASSERT_TRUE(store.open(Path()));
  MainWindow mainWindow(Dir.filePath(QStringLiteral("QSW2x1.ini")));
  mainWindow.journal().setStore(&store);
  mainWindow.show();
  mainWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
  QTest::keyClick(&mainWindow, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
  JournalWindow* window = mainWindow.journal().window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Журнал событий"));
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));

  mainWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
  mainWindow.row(3).nameEdit()->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return mainWindow.row(3).nameEdit()->hasFocus(); }));
  QTest::keyClick(mainWindow.row(3).nameEdit(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(mainWindow.feedbackOption()->isChecked());
  QTest::keyClick(mainWindow.row(3).nameEdit(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(mainWindow.journal().window(), window);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));
  // The option's entry shows up in the open window.
  ASSERT_TRUE(WaitUntil([&] { return window->model()->rowCount() == 1; }));
  EXPECT_EQ(window->model()->entryAt(0).code, JournalCode::OptionChanged);
  EXPECT_EQ(window->model()->entryAt(0).text, QString::fromUtf8("«Обратная связь»: включено"));
}

// The panel's own events reach the journal with their row, address and name; a
// journal that cannot be written costs nothing to polling.
TEST_F(JournalTest, PanelEventsAreJournaledAndABadJournalNeverStopsPolling) {
  for (const bool usable : {true, false}) {
    SCOPED_TRACE(usable ? "usable journal" : "journal path is a folder");
    DevSim sim(loopback(LoopbackBlock::Journal, 11));
    ASSERT_TRUE(sim.start());
    QTemporaryDir dir;
    const QString path = usable ? dir.filePath(QStringLiteral("j.sqlite")) : dir.path();
    JournalStore store;
    EXPECT_EQ(store.open(path), usable);
    {
      MainWindow mainWindow(dir.filePath(QStringLiteral("QSW2x1.ini")));
      mainWindow.journal().setStore(&store);
      mainWindow.show();
      mainWindow.row(4).addressEdit()->setText(
          QString::fromStdString(loopback(LoopbackBlock::Journal, 11)));
      mainWindow.row(4).linkBox()->click();
      ASSERT_TRUE(
          WaitUntil([&] { return mainWindow.row(4).channel1Button()->isEnabled(); }, 20000));
      mainWindow.row(4).channel2Button()->click();
      ASSERT_TRUE(WaitUntil([&] { return (sim.state().flags & 3) == 2; }, 20000));
      // The panel must have read the new channel before the device goes, or its
      // change is never journaled.
      ASSERT_TRUE(WaitUntil(
          [&] {
            const auto& status = mainWindow.row(4).state().status;
            return status && (status->flags & 3) == 2;
          },
          20000));
      // The device goes away: lost, then one "cannot connect" however often retried.
      sim.stop();
      ASSERT_TRUE(
          WaitUntil([&] { return !mainWindow.row(4).channel1Button()->isEnabled(); }, 20000));
      Pump(2500);
      mainWindow.row(4).linkBox()->click();
    }
    store.flush();
    if (!usable)
      continue;
    QStringList codes;
    const QStringList lines = CsvLines(path);
    for (const QString& line : lines.mid(1)) {
      const QStringList fields = line.split(QLatin1Char(','));
      EXPECT_EQ(fields[1], QStringLiteral("5")) << qPrintable(line);
      EXPECT_EQ(fields[2], QString::fromStdString(loopback(LoopbackBlock::Journal, 11)))
          << qPrintable(line);
      codes << fields[4];
    }
    // As in the event log, clearing the box says it all: no "lost" after it.
    EXPECT_EQ(codes, QStringList({"link_box_ticked", "connected", "command", "channel_changed",
                                  "lost", "cannot_connect", "link_box_cleared"}))
        << qPrintable(lines.join('\n'));
  }
}

// A device's name and words that look like HTML: the cells show them as they are
// (the table's delegate paints plain text), the alarm's tool tip says exactly
// them, and the status line shows a file name with markup as written.
TEST_F(JournalTest, HostileTextsInTheWindowAreShownAsPlainText) {
  JournalStore store;
  ASSERT_TRUE(store.open(Path()));
  const QString hostile = QStringLiteral("<img src=\"/usr/share/icons/x.png\"><b>BIG</b>");
  store.record(Entry(T0, 1, JournalCode::FanAlarmOn, hostile, hostile));
  store.flush();
  JournalWindow window(store);
  JournalModel& model = *window.model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(model.index(0, JournalModel::NameColumn), Qt::DisplayRole).toString(),
            hostile);
  const QString tip =
      model.data(model.index(0, JournalModel::EventColumn), Qt::ToolTipRole).toString();
  QTextDocument doc;
  doc.setHtml(tip);
  EXPECT_EQ(doc.toPlainText(), hostile + QString::fromUtf8("\nАвария продолжается"));
  EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << qPrintable(tip);

  const QString folder = Dir.filePath(QStringLiteral("<h1>plain<br>"));
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder would be
  blocker.close();
  JournalStore broken;
  EXPECT_FALSE(broken.open(folder + QStringLiteral("/j.sqlite")));
  JournalWindow brokenWindow(broken);
  EXPECT_EQ(brokenWindow.statusLabel()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(brokenWindow.statusLabel()->text().contains(QStringLiteral("<h1>plain<br>")));
}

}  // namespace
