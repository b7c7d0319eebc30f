// A site monitored the way docs/monitoring.md sets one up: the qsw-probe exporter,
// a real Prometheus loading the shipped alert and recording rules (only their
// "for:" durations shortened) and, when asked, a real Alertmanager that sends
// notifications to a webhook. Everything runs on one loopback /24 of the test's
// own, with its own ports and data folders, and is stopped when the object goes.
#pragma once

#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

#include "ProbeTestSupport.h"

// Why the monitoring tests cannot run here (a program is missing), or "".
std::string missingMonitoringPrograms(bool withAlertmanager);

// The shipped alert rules with every "for:" duration set to forDuration and every
// keep_firing_for to keepFiringFor.
std::string rulesWithShortFor(const std::string& rules, const std::string& forDuration,
                              const std::string& keepFiringFor);

class MonitoredSite {
public:
  // net is the first three parts of the addresses ("127.0.31."): the exporter,
  // Prometheus and Alertmanager take .200 to .202. targets are the switchers'
  // addresses. An empty webhookUrl runs no Alertmanager.
  MonitoredSite(std::string net, std::vector<std::string> targets, std::string webhookUrl = {});
  ~MonitoredSite();
  MonitoredSite(const MonitoredSite&) = delete;
  MonitoredSite& operator=(const MonitoredSite&) = delete;

  // Starts everything and waits until each is ready: "" then, else what failed.
  std::string start();

  // The samples of an instant query ("metric" and "value" of each), empty when the
  // query fails; error tells why when it did.
  std::vector<QJsonObject> query(const std::string& expr, std::string* error = nullptr) const;

  // Stops the exporter (SIGKILL: an outage, not a clean stop), and starts it again
  // on the same address; false when it did not come up.
  void killExporter();
  bool restartExporter();

  // The logs of the programs, for a failure message.
  std::string logs() const;

private:
  std::string writeFiles();
  bool startExporter();

  const std::string m_net, m_webhookUrl;
  const std::vector<std::string> m_targets;
  const std::string m_dir;
  std::string m_exporterAddress, m_prometheusAddress, m_alertmanagerAddress;
  std::unique_ptr<ProgramProcess> m_exporter, m_alertmanager, m_prometheus;
};
