// The desktop session's servers of a test: see DesktopServers.h.
#include "tests/support/DesktopServers.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>

#include "tests/support/Wait.h"

namespace {

// The first line a server writes to stdout once it is ready, or empty when it
// ends (or says nothing) first.
QString firstLine(ProgramProcess& server) {
  // Waits for the newline, not just for output, so a half-written number or address is not taken
  // for the whole. A server that ends stops the wait early.
  if (!WaitUntil([&] { return server.out().contains('\n') || !server.running(); }))
    return QString();
  return server.out().section('\n', 0, 0).trimmed();
}

}  // namespace

// Each early return leaves m_display empty, which is what Ready() tests, and sets the reason to
// skip.
XServer::XServer() {
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
    m_skipReason = "Xvfb is not installed (Debian package xvfb)";
    return;
  }
  // -displayfd: the server picks a free display and writes its number to stdout.
  if (!m_server.start(
          {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"})) {
    m_skipReason = "Xvfb could not be started";
    return;
  }
  // The number is both the display's name and the sign that the server is up: "99" becomes ":99".
  const QString number = firstLine(m_server);
  if (number.isEmpty())
    m_skipReason = "Xvfb did not start: " + m_server.err().toStdString();
  else
    m_display = ":" + number.toStdString();
}

// Also runs when the constructor gave up before starting anything, so terminate() must accept a
// program that never started.
XServer::~XServer() { m_server.terminate(); }

WaylandCompositor::WaylandCompositor() {
  // The plugin is needed by the Qt clients, not by weston: Environment() selects the wayland
  // platform, which cannot load without it.
  const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms/libqwayland-generic.so");
  if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
    m_skipReason = "weston is not installed (Debian package weston)";
    return;
  }
  if (!QFileInfo::exists(plugin)) {
    m_skipReason = "Qt's Wayland platform is not installed (Debian package qt6-wayland)";
    return;
  }
  // The socket's folder must belong to the user alone, as XDG_RUNTIME_DIR does.
  QFile::setPermissions(m_runtimeDir.path(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The socket name and runtime folder must match the path waited for below and the values
  // Environment() hands to clients.
  if (!m_server.start(
          {"weston", "--backend=headless-backend.so", "--socket=wayland-test", "--idle-time=0"},
          {{"XDG_RUNTIME_DIR", m_runtimeDir.path().toStdString()},
           {"WAYLAND_DISPLAY", std::nullopt},
           {"DISPLAY", std::nullopt}})) {
    m_skipReason = "weston could not be started";
    return;
  }
  // The file alone is not enough: weston may have ended after creating it, hence the second
  // running() check.
  const QString socket = m_runtimeDir.filePath(QStringLiteral("wayland-test"));
  // The socket is there once the compositor listens; the shell's client follows.
  m_ready = WaitUntil([&] { return QFileInfo::exists(socket) || !m_server.running(); }) &&
            m_server.running();
  if (!m_ready)
    m_skipReason = "weston's headless backend did not start: " + Log().toStdString();
}

// Stops weston while its runtime folder still exists; m_runtimeDir is declared before m_server and
// so is removed after it.
WaylandCompositor::~WaylandCompositor() { m_server.terminate(); }

// Clients look up the socket name inside XDG_RUNTIME_DIR, so both must be passed on. The folder
// goes with this object, which must therefore outlive the programs using it.
ProgramProcess::Environment WaylandCompositor::Environment() const {
  return {{"XDG_RUNTIME_DIR", m_runtimeDir.path().toStdString()},
          {"WAYLAND_DISPLAY", "wayland-test"},
          {"QT_QPA_PLATFORM", "wayland"},
          {"DISPLAY", std::nullopt}};
}

// Writes a configuration, starts the daemon on it and keeps the address it prints. A failure at
// any step leaves m_address empty, and with it Ready() false.
SessionBus::SessionBus() {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    m_skipReason = "dbus-daemon is not installed (Debian package dbus-daemon)";
    return;
  }
  // A session bus's configuration without the system's service folders.
  const QString config = m_dir.filePath(QStringLiteral("session.conf"));
  // The configuration and the bus's socket share this object's temporary folder, so buses of tests
  // running side by side stay apart.
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(
          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" +
          QFile::encodeName(m_dir.path()) +
          "</listen>\n  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n    <allow send_destination=\"*\" "
          "eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n") < 0) {
    m_skipReason = "cannot write the bus's configuration";
    return;
  }
  // QFile buffers its writes; closing flushes them, so the daemon reads a complete file.
  file.close();
  // --nofork keeps the daemon the process started here, which the destructor can then stop; the
  // address goes to stdout, where firstLine() reads it.
  if (!m_daemon.start({"dbus-daemon", "--nofork", "--print-address=1",
                       "--config-file=" + config.toStdString()})) {
    m_skipReason = "dbus-daemon could not be started";
    return;
  }
  // The configuration names only a folder and the daemon picks the socket in it, so the address is
  // known only once printed.
  const QString address = firstLine(m_daemon);
  if (address.isEmpty())
    m_skipReason = "dbus-daemon did not start: " + m_daemon.err().toStdString();
  else
    m_address = address.toStdString();
}

SessionBus::~SessionBus() { m_daemon.terminate(); }
