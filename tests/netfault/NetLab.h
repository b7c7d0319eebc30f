// Two test hosts on this machine for the network-fault tests: a "panel" and a
// "device" network namespace of the test's own, each with one TUN device, joined
// by a Wire that can lose or delay packets. The panel side holds 10.231.0.1 and
// the device side 10.231.0.2, point to point; nothing else is configured in either
// and nothing is routed to the host's own interfaces, so no packet leaves the two
// namespaces. The names carry the process id, and namespaces left behind by a test
// process that no longer exists are removed before new ones are made.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Wire.h"

class NetLab {
public:
  static constexpr const char* PanelAddress = "10.231.0.1";
  static constexpr const char* DeviceAddress = "10.231.0.2";

  NetLab();
  // Takes the calling thread back to its own namespace if EnterPanelSide moved it,
  // then stops the wire and removes both namespaces.
  ~NetLab();
  NetLab(const NetLab&) = delete;
  NetLab& operator=(const NetLab&) = delete;

  // Makes both hosts and starts the wire. False, with the reason, where this machine
  // does not let the test make network namespaces (not root, no `ip`, no TUN).
  bool Make(std::string& whyNot);

  // Moves the calling thread into the panel side; threads it starts from then on
  // (the device connections' workers) are born there.
  bool EnterPanelSide();
  // Runs fn on a thread of its own inside the device side and waits for it; the
  // threads that fn starts (a simulated device's server) stay on that side.
  bool RunOnDeviceSide(const std::function<void()>& fn);

  Wire& wire() { return *m_wire; }

private:
  static void RemoveLeftovers();

  std::string m_panelNs, m_deviceNs;
  bool m_madePanel = false, m_madeDevice = false;
  int m_homeNs = -1;  // the calling thread's own namespace while it is on the panel side
  std::unique_ptr<Wire> m_wire;
};
