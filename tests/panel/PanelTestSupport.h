// Shared helpers of the window tests: one QApplication in the panel's style, and
// a window on a settings file in a temporary folder whose
// tone and error box are recorded instead of played and shown, its rows linked to
// simulated devices on a loopback block of the suite's own.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/DeviceLink.h"
#include "panel/window/MainWindow.h"
#include "net/TcpConnection.h"
#include "tests/support/Loopback.h"
#include "tests/support/StartedDevSim.h"
#include "tests/support/Wait.h"

// Ends what EnsureGuiApp started, after the last test, so that the toolkit can
// release its fonts and windows before the process exits.
class GuiAppEnvironment : public ::testing::Environment {
public:
  void TearDown() override { delete QCoreApplication::instance(); }
};
inline ::testing::Environment* const GuiAppEnv =
    ::testing::AddGlobalTestEnvironment(new GuiAppEnvironment);

inline void EnsureGuiApp() {
  static int argc = 1;
  static char name[] = "panel-tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    new QApplication(argc, argv);
    setupPanelStyle();
    ignoreSigpipe();
  }
}

// A window on its own settings file; tones and error boxes are only counted.
class PanelFixture : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureGuiApp();
    ASSERT_TRUE(Dir.isValid());
  }
  void TearDown() override { Window.reset(); }

  QString IniPath() const { return Dir.filePath(QStringLiteral("QSW2x1.ini")); }

  MainWindow& MakeWindow(const QString& path = QString()) {
    Window = std::make_unique<MainWindow>(path.isEmpty() ? IniPath() : path);
    Window->setTonePlayer([this](uint16_t frequency, uint32_t duration) {
      Tones.push_back({frequency, duration});
    });
    Window->settings().setErrorBox([this](const QString& text) { Errors.push_back(text); });
    return *Window;
  }

  // Row r set to this address, as typed, with its link box ticked.
  void Link(int r, const QString& address) {
    Window->row(r).addressEdit()->setText(address);
    Window->row(r).linkBox()->setChecked(true);
  }

  QTemporaryDir Dir;
  std::unique_ptr<MainWindow> Window;
  std::vector<std::pair<uint16_t, uint32_t>> Tones;
  std::vector<QString> Errors;
};

// The child of root of type W with this accessible name (UTF-8), as a screen
// reader or an automated test finds it; null (and a failure) when none has it.
template <typename W>
W* ByAccessibleName(QWidget& root, const char* name) {
  for (W* w : root.findChildren<W*>())
    if (w->accessibleName() == QString::fromUtf8(name))
      return w;
  ADD_FAILURE() << "no control named " << name;
  return nullptr;
}

// Each line of the table as the texts of these columns joined by '|'.
inline QStringList TableLines(const QTableWidget* table, std::initializer_list<int> columns) {
  QStringList lines;
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList texts;
    for (const int c : columns)
      texts << table->item(r, c)->text();
    lines << texts.join(QLatin1Char('|'));
  }
  return lines;
}

// A window test whose simulated devices are the hosts First + 1, First + 2, ... of
// its loopback block (First keeps suites that share a block apart).
template <LoopbackBlock Block, int First = 0>
class PanelDeviceFixture : public PanelFixture {
protected:
  static std::string Address(int host) { return loopback(Block, First + host); }

  // A device at host in this state of its flags and input signal 1, started.
  static std::unique_ptr<DevSim> Device(int host, uint8_t flags = 0x01, bool signal1 = true) {
    DevSimState state;
    state.flags = flags;
    state.signal1 = signal1;
    return StartDevSim(Address(host), state);
  }

  using PanelFixture::Link;
  // Row r linked to the device at host.
  void Link(int r, int host) { Link(r, QString::fromStdString(Address(host))); }
};
