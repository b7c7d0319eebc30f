// Shared helpers of the window tests: one QApplication in the panel's style, and
// a window on a settings file in a temporary folder whose
// tone and error box are recorded instead of played and shown.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "device/DeviceLink.h"
#include "panel/window/MainWindow.h"
#include "net/TcpConnection.h"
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
