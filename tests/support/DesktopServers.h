// The servers of a desktop session, each a test's own and stopped by its
// destructor: an X server (Xvfb), a headless Wayland compositor (weston) and a
// session bus (dbus-daemon). Where one cannot run, Ready() is false and
// SkipReason() says why, for GTEST_SKIP.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

#include "tests/support/ProgramProcess.h"

// Xvfb on the first free display.
class XServer {
public:
  XServer();
  ~XServer();
  bool Ready() const { return !m_display.empty(); }
  const std::string& Display() const { return m_display; }  // ":N"
  const std::string& SkipReason() const { return m_skipReason; }

private:
  ProgramProcess m_server;
  std::string m_display;
  std::string m_skipReason;
};

// weston with its headless backend, listening in a runtime folder of its own.
// Environment() is what a Qt program needs to run on it.
class WaylandCompositor {
public:
  WaylandCompositor();
  ~WaylandCompositor();
  bool Ready() const { return m_ready; }
  const std::string& SkipReason() const { return m_skipReason; }
  ProgramProcess::Environment Environment() const;
  // What the compositor wrote, for a failure's message.
  QString Log() const { return m_server.err() + m_server.out(); }

private:
  QTemporaryDir m_runtimeDir;
  ProgramProcess m_server;
  bool m_ready = false;
  std::string m_skipReason;
};

// A session bus (dbus-daemon) with nothing on it: no service is activatable, so
// only what the test puts there answers.
class SessionBus {
public:
  SessionBus();
  ~SessionBus();
  bool Ready() const { return !m_address.empty(); }
  const std::string& Address() const { return m_address; }
  const std::string& SkipReason() const { return m_skipReason; }

private:
  QTemporaryDir m_dir;
  ProgramProcess m_daemon;
  std::string m_address;
  std::string m_skipReason;
};
