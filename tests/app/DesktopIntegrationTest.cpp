// The program's tray icon and desktop notifications, on a session bus of the
// test's own (dbus-daemon) and an X server (Xvfb), with the test playing the
// desktop: a StatusNotifierWatcher with a registered host, so Qt's D-Bus tray icon
// comes up, and a notification server that records the calls. The icon follows
// the worst state of the rows, its tool tip tells the counts, a click on it
// brings the window to the front; a new alarm gets a critical notification that
// does not expire, whose action acknowledges it; without a tray and a server, or
// with both switched off, the panel runs as before and says so in one line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QImage>
#include <QTemporaryDir>

#include <csignal>
#include <map>
#include <optional>

#include "tests/app/DesktopStandIns.h"
#include "tests/support/DesktopServers.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SettingsWriter.h"
#include "tests/support/Wait.h"
#include "tools/devsim/DevSim.h"

namespace {

void MakeApplication() {
  static int argc = 1;
  static char name[] = "test_app_desktop";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// A blocking call would stop this process's stand-ins from answering the program.
std::optional<QDBusMessage> Call(QDBusConnection& bus, const QDBusMessage& message) {
  QDBusPendingCall call = bus.asyncCall(message);
  if (!WaitUntil([&] { return call.isFinished(); }) || call.isError())
    return std::nullopt;
  return call.reply();
}

// A property of the tray item, as a D-Bus argument to take apart.
std::optional<QDBusArgument> ItemProperty(QDBusConnection& bus, const QString& service,
                                          const char* name) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      service, QStringLiteral("/StatusNotifierItem"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
  const auto reply = Call(bus, get);
  if (!reply || reply->arguments().isEmpty())
    return std::nullopt;
  return reply->arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
}

// The largest image of an a(iiay) icon, from ARGB32 in network byte order.
QImage LargestImage(const QDBusArgument& argument) {
  QImage best;
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0, height = 0;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> data;
    argument.endStructure();
    if (width <= best.width() || data.size() != width * height * 4)
      continue;
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData()) + (y * width + x) * 4;
        image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
      }
    best = image;
  }
  argument.endArray();
  return best;
}

struct TrayView {
  QString toolTip;
  QRgb badge = 0;  // the colour in the middle of the status badge
};

std::optional<TrayView> ReadTray(QDBusConnection& bus, const QString& service) {
  TrayView view;
  const auto tip = ItemProperty(bus, service, "ToolTip");
  const auto pixmap = ItemProperty(bus, service, "IconPixmap");
  if (!tip || !pixmap)
    return std::nullopt;
  QString iconName, title, text;
  tip->beginStructure();
  *tip >> iconName;
  LargestImage(*tip);
  *tip >> title >> text;
  tip->endStructure();
  view.toolTip = title + QLatin1Char('|') + text;
  const QImage icon = LargestImage(*pixmap);
  if (icon.isNull())
    return std::nullopt;
  // The badge fills the lower right, its middle at 72.5 % of the side.
  view.badge = icon.pixel(int(icon.width() * 0.725), int(icon.height() * 0.8));
  return view;
}

bool Near(QRgb colour, int r, int g, int b) {
  return qAbs(qRed(colour) - r) < 40 && qAbs(qGreen(colour) - g) < 40 &&
         qAbs(qBlue(colour) - b) < 40;
}

class DesktopIntegrationTest : public ::testing::Test {
protected:
  void SetUp() override {
    MakeApplication();
    if (!Bus.Ready())
      GTEST_SKIP() << Bus.SkipReason();
    if (!X.Ready())
      GTEST_SKIP() << X.SkipReason();
    Connection = QDBusConnection::connectToBus(QString::fromStdString(Bus.Address()),
                                               QStringLiteral("desktop"));
    ASSERT_TRUE(Connection.isConnected()) << qPrintable(Connection.lastError().message());
    ASSERT_TRUE(First.start());
    ASSERT_TRUE(Second.start());
    PanelSettings settings;
    settings.rows[0] = {true, false, QString::fromStdString(First.address())};
    settings.rows[1] = {true, false, QString::fromStdString(Second.address())};
    ASSERT_TRUE(writeSettingsFile(Dir.filePath("QSW2x1.ini"), settings));
  }

  void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("desktop")); }

  bool StartPanel(const QStringList& extra = {}) {
    return Panel.start(QString::fromUtf8(QSW2X1_BINARY),
                       QStringList{"--settings", Dir.filePath("QSW2x1.ini")} + extra,
                       {{"QT_QPA_PLATFORM", "xcb"},
                        {"DISPLAY", X.Display()},
                        {"DBUS_SESSION_BUS_ADDRESS", Bus.Address()},
                        {"XDG_CURRENT_DESKTOP", std::nullopt},
                        {"QT_QPA_PLATFORMTHEME", std::nullopt}}) &&
           WaitUntil([&] { return Panel.catchesTerminate() || !Panel.running(); }) &&
           Panel.running();
  }

  bool LogHas(const QString& line) {
    return WaitUntil([&] { return Panel.err().contains(line) || !Panel.running(); }) &&
           Panel.err().contains(line);
  }

  QTemporaryDir Dir;
  XServer X;
  SessionBus Bus;
  QDBusConnection Connection{QString()};
  // The cases run side by side, each with devices of its own.
  static int FirstHostOfThisCase() {
    static const std::map<std::string, int> hosts = {
        {"TrayIconAndNotificationsFollowTheRows", 61},
        {"WithoutTrayAndServerThePanelRunsAsBeforeAndSaysSoOnce", 63},
        {"SwitchedOffTheyAskTheDesktopNothing", 65},
        {"NotificationFollowsWhatTheServerOffers", 67}};
    return hosts.at(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  DevSim First{loopback(LoopbackBlock::App, FirstHostOfThisCase())};
  DevSim Second{loopback(LoopbackBlock::App, FirstHostOfThisCase() + 1)};
  ProgramProcess Panel;
};

TEST_F(DesktopIntegrationTest, TrayIconAndNotificationsFollowTheRows) {
  First.update([](DevSimState& s) { s.name = "Hall A"; });
  StatusNotifierWatcher watcher;
  NotificationServer server;
  ASSERT_TRUE(watcher.registerOn(Connection));
  ASSERT_TRUE(server.registerOn(Connection, {"actions", "body"}));
  ASSERT_TRUE(StartPanel()) << qPrintable(Panel.err());
  ASSERT_TRUE(
      LogHas("info qsw.app: desktop: tray icon shown; notifications of new alarms, "
             "with actions\n"))
      << qPrintable(Panel.err());
  ASSERT_TRUE(WaitUntil([&] { return !watcher.items.isEmpty(); })) << qPrintable(Panel.err());
  const QString item = watcher.items.constFirst();

  // Each state its tip and its badge: green, a ring (white in the middle), red, amber.
  auto trayShows = [&](const char* tip, int r, int g, int b) {
    std::optional<TrayView> view;
    const bool shown = WaitUntil([&] {
      view = ReadTray(Connection, item);
      return view && view->toolTip.contains(QString::fromUtf8(tip)) && Near(view->badge, r, g, b);
    });
    if (!shown)
      ADD_FAILURE() << "wanted " << tip << "; tip " << (view ? qPrintable(view->toolTip) : "(none)")
                    << ", badge " << std::hex << (view ? view->badge : 0);
    return shown;
  };
  EXPECT_TRUE(trayShows("На связи: 2 из 2\nАварий нет", 0x00, 0xA0, 0x00));
  Second.stop();
  EXPECT_TRUE(trayShows("На связи: 1 из 2\nБез связи: 1\nАварий нет", 0xFF, 0xFF, 0xFF));
  EXPECT_TRUE(server.notified.empty());

  First.update([](DevSimState& s) { s.flags |= 0x10; });  // the fan alarm
  EXPECT_TRUE(trayShows("Без связи: 1\nАварии не квитированы: 1", 0xE0, 0x00, 0x00));
  ASSERT_TRUE(WaitUntil([&] { return !server.notified.empty(); })) << qPrintable(Panel.err());
  const NotifyCall notice = server.notified.front();
  EXPECT_EQ(notice.summary.toStdString(), "Авария: Строка 1, Вентилятор");
  EXPECT_EQ(notice.body.toStdString(),
            "Устройство " + First.address() + " «Hall A»: авария, не квитирована");
  EXPECT_EQ(notice.actions, QStringList({"acknowledge", "Квитировать"}));
  EXPECT_EQ(notice.expireTimeout, 0) << "never expires";
  EXPECT_EQ(notice.hints.value("urgency").toInt(), 2) << "critical";
  EXPECT_EQ(notice.hints.value("urgency").metaType().id(), QMetaType::UChar)
      << "a byte, as the notification protocol has it";
  EXPECT_TRUE(notice.appName.startsWith("QSW 2x1")) << qPrintable(notice.appName);

  // "Квитировать" on the notification acknowledges the alarm, which withdraws it.
  server.invokeAction(notice.id, "acknowledge");
  EXPECT_TRUE(LogHas(QStringLiteral("info qsw.alarm: row 1 %1: fan alarm acknowledged by ")
                         .arg(QString::fromStdString(First.address()))))
      << qPrintable(Panel.err());
  EXPECT_TRUE(WaitUntil([&] { return !server.closed.empty(); }));
  EXPECT_EQ(server.closed, std::vector<uint>{notice.id});
  EXPECT_TRUE(trayShows("Без связи: 1\nАварии квитированы: 1", 0xE0, 0xA0, 0x00));
  EXPECT_EQ(server.notified.size(), 1u) << "an acknowledged alarm is no new alarm";

  // A click on the icon.
  QDBusMessage activate = QDBusMessage::createMethodCall(
      item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
      QStringLiteral("Activate"));
  activate << 10 << 10;
  EXPECT_TRUE(Call(Connection, activate));
  EXPECT_TRUE(LogHas("info qsw.app: tray icon clicked: window brought to the front\n"))
      << qPrintable(Panel.err());
  // The window is the active one now (there is no window manager to say otherwise):
  // a new alarm shows in the window and the icon, and no notification comes.
  Pump(1000);
  First.update([](DevSimState& s) { s.flags |= 0x20; });  // the temperature alarm
  EXPECT_TRUE(trayShows("Аварии не квитированы: 1\nАварии квитированы: 1", 0xE0, 0x00, 0x00));
  Pump(1000);
  EXPECT_EQ(server.notified.size(), 1u);
  EXPECT_EQ(Panel.terminate(SIGTERM), 0) << qPrintable(Panel.err());
}

// A server without actions gets none; one that reads markup gets a device's name
// (which comes off the network) as text.
TEST_F(DesktopIntegrationTest, NotificationFollowsWhatTheServerOffers) {
  First.update([](DevSimState& s) { s.name = "A&B <i>"; });
  NotificationServer server;
  ASSERT_TRUE(server.registerOn(Connection, {"body", "body-markup"}));
  ASSERT_TRUE(StartPanel({"--no-tray"})) << qPrintable(Panel.err());
  ASSERT_TRUE(
      LogHas("info qsw.app: desktop: no tray icon (--no-tray); notifications of new "
             "alarms, without actions\n"))
      << qPrintable(Panel.err());
  EXPECT_TRUE(WaitUntil([&] { return First.repliesSent() > 0; }));
  First.update([](DevSimState& s) { s.flags |= 0x20; });  // the temperature alarm
  ASSERT_TRUE(WaitUntil([&] { return !server.notified.empty(); })) << qPrintable(Panel.err());
  const NotifyCall notice = server.notified.front();
  EXPECT_EQ(notice.summary.toStdString(), "Авария: Строка 1, Температура");
  EXPECT_EQ(notice.body.toStdString(),
            "Устройство " + First.address() + " «A&amp;B &lt;i&gt;»: авария, не квитирована");
  EXPECT_TRUE(notice.actions.isEmpty());
  // Over: the notification is withdrawn.
  First.update([](DevSimState& s) { s.flags &= uint8_t(~0x20); });
  EXPECT_TRUE(WaitUntil([&] { return !server.closed.empty(); }));
  EXPECT_EQ(server.closed, std::vector<uint>{notice.id});
  EXPECT_EQ(Panel.terminate(SIGTERM), 0);
}

TEST_F(DesktopIntegrationTest, WithoutTrayAndServerThePanelRunsAsBeforeAndSaysSoOnce) {
  ASSERT_TRUE(StartPanel()) << qPrintable(Panel.err());
  EXPECT_TRUE(
      LogHas("info qsw.app: desktop: no tray icon (no system tray); no notifications "
             "(no notification server (org.freedesktop.DBus.Error.ServiceUnknown))\n"))
      << qPrintable(Panel.err());
  EXPECT_TRUE(WaitUntil([&] { return First.repliesSent() > 0 && Second.repliesSent() > 0; }));
  First.update([](DevSimState& s) { s.flags |= 0x10; });
  EXPECT_TRUE(LogHas("warning qsw.alarm: row 1 " + QString::fromStdString(First.address()) +
                     ": fan alarm on\n"));
  EXPECT_EQ(Panel.terminate(SIGTERM), 0);
  EXPECT_EQ(Panel.err().count(" qsw.app: desktop: "), 1) << qPrintable(Panel.err());
}

TEST_F(DesktopIntegrationTest, SwitchedOffTheyAskTheDesktopNothing) {
  StatusNotifierWatcher watcher;
  NotificationServer server;
  ASSERT_TRUE(watcher.registerOn(Connection));
  ASSERT_TRUE(server.registerOn(Connection, {"actions", "body"}));
  ASSERT_TRUE(StartPanel({"--no-tray", "--no-notifications"})) << qPrintable(Panel.err());
  EXPECT_TRUE(
      LogHas("info qsw.app: desktop: no tray icon (--no-tray); no notifications "
             "(--no-notifications)\n"))
      << qPrintable(Panel.err());
  First.update([](DevSimState& s) { s.flags |= 0x10; });
  EXPECT_TRUE(LogHas("warning qsw.alarm: row 1 " + QString::fromStdString(First.address()) +
                     ": fan alarm on\n"));
  Pump(500);
  EXPECT_TRUE(watcher.items.isEmpty());
  EXPECT_EQ(server.capabilityCalls, 0);
  EXPECT_TRUE(server.notified.empty());
  EXPECT_EQ(Panel.terminate(SIGTERM), 0);
}

}  // namespace
