// Shared helpers of the window tests: one QApplication in the panel's style with
// the socket layer and the notification channel started, waiting for a condition
// while the event loop runs, and a window on a settings file in a temporary folder
// whose tone and error box are recorded instead of played and shown.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SockUtils.h"
#include "MainWindow.h"
#include "DeviceLink.h"

// Ends what EnsureGuiApp started, after the last test, so that the toolkit can
// release its fonts and windows before the process exits.
class GuiAppEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    if (NotifyWnd)
      DestroyNotifyWindow();
    if (QCoreApplication::instance()) {
      delete QCoreApplication::instance();
    }
  }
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
  if (!NotifyWnd)
    CreateNotifyWindow();
}

// Runs the event loop until the condition holds or the limit passes.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A window on its own settings file; tones and error boxes are only counted.
class PanelFixture : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureGuiApp();
    ASSERT_TRUE(Dir.isValid());
  }
  void TearDown() override { Form.reset(); }

  QString IniPath() const { return Dir.filePath(QStringLiteral("QSW2x1.ini")); }

  MainWindow& MakeForm(const QString& path = QString()) {
    Form = std::make_unique<MainWindow>(path.isEmpty() ? IniPath() : path);
    Form->ToneFunc = [this](uint16_t frequency, uint32_t duration) {
      Tones.push_back({frequency, duration});
    };
    Form->ErrorBox = [this](const QString& text) { Errors.push_back(text); };
    return *Form;
  }

  QTemporaryDir Dir;
  std::unique_ptr<MainWindow> Form;
  std::vector<std::pair<uint16_t, uint32_t>> Tones;
  std::vector<QString> Errors;
};
