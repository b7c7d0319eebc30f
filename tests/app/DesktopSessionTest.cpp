// The program on the desktops operators have: under a real Wayland compositor,
// where a window cannot learn where it is, the settings file keeps the position it
// had; and the installed command runs the panel on X11 (XWayland) wherever an X
// display is there and the user has chosen no platform.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include "tests/support/DesktopServers.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Wait.h"

namespace {

QByteArray BytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes, bool executable = false) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    return false;
  return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

TEST(WaylandSessionTest, KeepsThePositionItCannotKnow) {
#if defined(__SANITIZE_THREAD__)
  // Qt's Wayland platform runs an event thread of its own that hands the display's
  // locks and Qt's shared data to the UI thread in ways the sanitizer cannot see in
  // an uninstrumented Qt; the optimised and the address-sanitizer builds run this.
  GTEST_SKIP() << "Qt's Wayland platform is not checked under ThreadSanitizer";
#endif
  WaylandCompositor compositor;
  if (!compositor.Ready())
    GTEST_SKIP() << compositor.SkipReason();
  QTemporaryDir dir;
  const QString settings = dir.filePath("QSW2x1.ini");
  ASSERT_TRUE(WriteFile(settings, "[WINDOW]\nLEFT=300\nTOP=200\nSOUND=1\n"));

  ProgramProcess::Environment environment = compositor.Environment();
#if defined(__SANITIZE_ADDRESS__)
  // libwayland-client and Qt's Wayland plugin leave their display's buffers to the
  // process's end; memory errors are still checked.
  environment["ASAN_OPTIONS"] =
      qEnvironmentVariable("ASAN_OPTIONS").toStdString() + ":detect_leaks=0";
#endif
  ProgramProcess panel;
  ASSERT_TRUE(panel.start(QString::fromUtf8(QSW2X1_BINARY), {"--settings", settings}, environment));
  ASSERT_TRUE(WaitUntil([&] { return panel.catchesTerminate() || !panel.running(); }));
  ASSERT_TRUE(panel.running()) << qPrintable(panel.err()) << qPrintable(compositor.Log());
  EXPECT_EQ(panel.terminate(SIGTERM), 0) << qPrintable(panel.err());

  const QString log = panel.err();
  EXPECT_TRUE(
      log.contains("info qsw.settings: platform wayland does not tell the window's "
                   "position: LEFT=300 and TOP=200 are kept as read"))
      << qPrintable(log);
  EXPECT_TRUE(log.contains("info qsw.settings: saved to")) << qPrintable(log);
  const QByteArray saved = BytesOf(settings);
  EXPECT_TRUE(saved.startsWith("[WINDOW]\nLEFT=300\nTOP=200\nSOUND=1\n")) << saved.constData();
}

struct LauncherCase {
  const char* name;
  ProgramProcess::Environment environment;
  const char* platform;  // what the panel sees, "-" for no variable
};

const LauncherCase LauncherCases[] = {
    {"XDisplayAndNoChoice", {{"DISPLAY", ":7"}, {"QT_QPA_PLATFORM", std::nullopt}}, "xcb"},
    {"XDisplayAndWaylandChosen", {{"DISPLAY", ":7"}, {"QT_QPA_PLATFORM", "wayland"}}, "wayland"},
    {"XDisplayAndEmptyChoice", {{"DISPLAY", ":7"}, {"QT_QPA_PLATFORM", ""}}, "xcb"},
    {"NoXDisplay",
     {{"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", "wayland-0"},
      {"QT_QPA_PLATFORM", std::nullopt}},
     "-"},
};

// The installed command with a stand-in for the panel that tells the platform it
// was given and its arguments.
TEST(LauncherTest, PrefersX11WhereThereIsAnXDisplayAndNoChoice) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("bin/" QSW_PANEL_FROM_BINDIR));
  const QString command = dir.filePath("bin/qsw2x1");
  // Configured, not yet installed: without its executable bit.
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(QSW_LAUNCHER), command));
  ASSERT_TRUE(
      QFile::setPermissions(command, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_TRUE(WriteFile(dir.filePath("bin/" QSW_PANEL_FROM_BINDIR "/QSW2x1"),
                        "#!/bin/sh\necho \"${QT_QPA_PLATFORM--}\" \"$@\"\n", true));
  for (const LauncherCase& c : LauncherCases) {
    SCOPED_TRACE(c.name);
    ProgramProcess::Environment environment = c.environment;
    environment["XDG_CONFIG_HOME"] = dir.filePath("config").toStdString();
    environment["XDG_STATE_HOME"] = dir.filePath("state").toStdString();
    ProgramProcess launcher;
    ASSERT_TRUE(launcher.start(command, {"-platform", "offscreen"}, environment));
    ASSERT_EQ(launcher.waitForExit(), 0) << qPrintable(launcher.err() + launcher.out());
    // The user's -platform comes after the variable and so wins in the panel.
    EXPECT_EQ(launcher.out().toStdString(),
              std::string(c.platform) + " --settings " + dir.filePath("config").toStdString() +
                  "/qsw2x1/QSW2x1.ini --journal " + dir.filePath("state").toStdString() +
                  "/qsw2x1/journal.sqlite -platform offscreen\n");
  }
}

}  // namespace
