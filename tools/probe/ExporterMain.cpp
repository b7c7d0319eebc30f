// The exporter of qsw-probe, run from the command line until a stop signal.
#include "tools/probe/ExporterMain.h"

#include <pthread.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tools/probe/ProbeExporter.h"

int serveExporter(const ProbeOptions& options) {
  // Stop and reload signals are taken by sigwait below; blocked before any thread
  // starts so that every thread inherits the mask.
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGINT);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);

  ExporterLog log(options.logLevel, options.logFormat);
  ExporterSettings settings;
  settings.log = &log;
  settings.listen = options.listen;
  settings.allowTargets = options.allowTargets;
  settings.devicePort = options.port;
  settings.timeout = options.timeout;
  settings.concurrency = options.concurrency;
  if (options.systemdSocket) {
    // The sockets of the service's .socket unit, from descriptor 3 on.
    const int count = sd_listen_fds(1);
    for (int fd = SD_LISTEN_FDS_START; count > 0 && fd < SD_LISTEN_FDS_START + count; ++fd) {
      if (sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) <= 0) {
        log.write(LogLevel::Error, "cannot start",
                  {{"reason", "descriptor " + std::to_string(fd) +
                                  " from systemd is no listening stream socket"}});
        return 1;
      }
      settings.sockets.push_back(fd);
    }
    if (settings.sockets.empty()) {
      log.write(LogLevel::Error, "cannot start",
                {{"reason",
                  "--web.systemd-socket: systemd passed no socket (LISTEN_FDS; is "
                  "there a .socket unit for the service?)"}});
      return 1;
    }
  }
  if (!options.webConfigFile.empty()) {
    std::string error;
    settings.webConfig = WebConfig::load(options.webConfigFile, error);
    if (!settings.webConfig) {
      log.write(LogLevel::Error, "cannot start", {{"reason", "--web.config.file: " + error}});
      return 1;
    }
  }
  const char* const scheme = settings.webConfig && settings.webConfig->tls ? "https" : "http";
  ProbeExporter exporter(settings);
  std::string error;
  if (!exporter.start(error)) {
    log.write(LogLevel::Error, "cannot start", {{"reason", error}});
    return 1;
  }
  // The lines on stdout say where to point a browser; the log has the same.
  for (const std::string& address : exporter.boundAddresses()) {
    std::printf("qsw-probe: serving on %s://%s/ (/probe?target=HOST, /metrics)\n", scheme,
                address.c_str());
    log.write(LogLevel::Info, "serving", {{"address", address}});
  }
  std::fflush(stdout);
  // A service manager's reload sends SIGHUP: the web configuration file is read
  // again, and a file that does not load leaves the exporter as it was.
  int signal = 0;
  while (sigwait(&handled, &signal) == 0 && signal == SIGHUP) {
    if (options.webConfigFile.empty()) {
      std::printf("qsw-probe: SIGHUP: nothing to reload, the settings are the command line's\n");
      std::fflush(stdout);
      log.write(LogLevel::Info, "SIGHUP: nothing to reload, the settings are the command line's");
      continue;
    }
    std::string error;
    std::shared_ptr<const WebConfig> config = WebConfig::load(options.webConfigFile, error);
    if (config && exporter.reconfigure(config, error)) {
      std::printf("qsw-probe: SIGHUP: web configuration %s reloaded\n",
                  options.webConfigFile.c_str());
      log.write(LogLevel::Info, "SIGHUP: web configuration reloaded",
                {{"file", options.webConfigFile}});
    } else {
      std::printf("qsw-probe: SIGHUP: web configuration not reloaded, the previous one stays: %s\n",
                  error.c_str());
      log.write(LogLevel::Warn, "SIGHUP: web configuration not reloaded, the previous one stays",
                {{"reason", error}});
    }
    std::fflush(stdout);
  }
  exporter.stop();
  std::printf("qsw-probe: stopped\n");
  log.write(LogLevel::Info, "stopped", {{"signal", signal == SIGINT ? "SIGINT" : "SIGTERM"}});
  return 0;
}
