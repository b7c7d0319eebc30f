// A failed save at shutdown: shown in the error box when the operator closed the
// window, only logged (exit code 1) when a termination signal did; a signal that
// comes while the operator's box is up closes the box instead of waiting for it.
#include "PanelTestSupport.h"

#include <QDialog>
#include <QTimer>

#include <csignal>
#include <unistd.h>

#include "app/EventLog.h"
#include "app/ShutdownControl.h"
#include "app/TerminationSignals.h"

namespace {

QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ShutdownControlTest : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    ASSERT_TRUE(Log.openFile(Dir.filePath(QStringLiteral("events.log"))));
    Log.install();
  }
  QString BadPath() const { return Dir.filePath(QStringLiteral("missing-folder/QSW2x1.ini")); }
  QByteArray LogText() const { return BytesOf(Dir.filePath(QStringLiteral("events.log"))); }

  EventLog Log;
};

TEST_F(ShutdownControlTest, OperatorsCloseShowsTheBoxAndLogsTheFailure) {
  MainWindow& f = MakeWindow(BadPath());
  ShutdownControl shutdown(f);
  f.show();
  f.close();
  shutdown.eventLoopEnded();
  Window.reset();

  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Errors[0].contains(BadPath())) << qPrintable(Errors[0]);
  EXPECT_TRUE(
      LogText().contains(" warning qsw.settings: save failed: " + Errors[0].toUtf8() + "\n"))
      << LogText().constData();
  EXPECT_FALSE(shutdown.closedBySignal());
  EXPECT_EQ(shutdown.closedBy(), QStringLiteral("the operator"));
  EXPECT_EQ(shutdown.exitCode(), 0);
}

TEST_F(ShutdownControlTest, SignalsCloseLogsTheFailureWithoutBoxAndEndsWithCode1) {
  MainWindow& f = MakeWindow(BadPath());
  ShutdownControl shutdown(f);
  f.show();
  shutdown.onTerminationSignal(SIGHUP);
  EXPECT_FALSE(f.isVisible());
  shutdown.eventLoopEnded();
  Window.reset();

  EXPECT_TRUE(Errors.empty());
  const QByteArray log = LogText();
  EXPECT_TRUE(log.contains(" info qsw.app: SIGHUP received, closing\n")) << log.constData();
  EXPECT_TRUE(log.contains(" warning qsw.settings: save failed: ")) << log.constData();
  EXPECT_TRUE(log.contains(QFile::encodeName(BadPath()))) << log.constData();
  EXPECT_EQ(shutdown.closedBy(), QStringLiteral("SIGHUP"));
  EXPECT_EQ(shutdown.exitCode(), 1);
}

TEST_F(ShutdownControlTest, SignalsCloseWithGoodSaveEndsWithCode0) {
  MainWindow& f = MakeWindow();
  ShutdownControl shutdown(f);
  f.show();
  shutdown.onTerminationSignal(SIGTERM);
  shutdown.eventLoopEnded();
  Window.reset();
  EXPECT_TRUE(Errors.empty());
  EXPECT_TRUE(QFile::exists(IniPath()));
  EXPECT_FALSE(LogText().contains("save failed"));
  EXPECT_EQ(shutdown.exitCode(), 0);
}

// The window's own error box, a real modal dialog, and a real SIGTERM sent to this
// process while the box waits for the operator.
TEST_F(ShutdownControlTest, SignalWhileTheOperatorsBoxIsUpClosesTheBox) {
  Window = std::make_unique<MainWindow>(BadPath());
  ShutdownControl shutdown(*Window);
  TerminationSignals signalsWatch;
  QObject::connect(&signalsWatch, &TerminationSignals::received, &signalsWatch,
                   [&shutdown](int signalNumber) { shutdown.onTerminationSignal(signalNumber); });
  Window->show();
  Window->close();
  shutdown.eventLoopEnded();

  QString boxTitle;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget(); box && boxTitle.isEmpty()) {
      boxTitle = box->windowTitle();
      ::kill(::getpid(), SIGTERM);
    }
  });
  watch.start();
  // Should the signal not close the box, the test closes it itself and fails.
  bool rescued = false;
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      rescued = true;
      box->reject();
    }
  });
  rescue.start(30000);
  Window.reset();  // returns only once the box is gone
  watch.stop();

  EXPECT_FALSE(rescued) << "the box stayed up after SIGTERM";
  EXPECT_FALSE(boxTitle.isNull());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(shutdown.closedBy(), QStringLiteral("SIGTERM"));
  EXPECT_EQ(shutdown.exitCode(), 1);
  const QByteArray log = LogText();
  EXPECT_LT(log.indexOf("save failed"), log.indexOf("SIGTERM received, closing"))
      << log.constData();
}

}  // namespace
