// Records what one device link tells as short strings: "connect 1" (linked: the
// first valid reply), "connect 0" (the link could not be opened), "done no reply" (a
// run that had opened ended, and how: runEndWord), "status 66 first" (a decoded
// status with its flags byte), and the rates apart.
#pragma once

#include <string>
#include <vector>

#include <QObject>

#include "device/DeviceLink.h"

// How a run ended, in the words of the recorded events.
inline std::string runEndWord(RunEnd end) {
  switch (end) {
    case RunEnd::Stopped:
      return "stopped";
    case RunEnd::SendFailed:
      return "send failed";
    case RunEnd::NoReply:
      return "no reply";
  }
  return "?";
}

struct LinkEvents {
  std::vector<std::string> Events;
  std::vector<int> Rates;

  void Attach(DeviceLink& link) {
    QObject::connect(&link, &DeviceLink::stateChanged,
                     [this, &link](DeviceLink::State from, DeviceLink::State to) {
                       using State = DeviceLink::State;
                       if (to == State::Linked)
                         Events.push_back("connect 1");
                       else if (to == State::Unconnected && from == State::Connecting)
                         Events.push_back("connect 0");
                       else if (to == State::Unconnected)
                         Events.push_back("done " + runEndWord(link.runEnd()));
                     });
    QObject::connect(
        &link, &DeviceLink::statusChanged, [this](const DeviceStatus& status, bool first) {
          Events.push_back("status " + std::to_string(status.flags) + (first ? " first" : ""));
        });
    QObject::connect(&link, &DeviceLink::rateMeasured, [this](int rate) { Rates.push_back(rate); });
  }
  bool Has(const std::string& e) const {
    for (const auto& x : Events)
      if (x == e)
        return true;
    return false;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& x : Events)
      n += x.rfind(prefix, 0) == 0;
    return n;
  }
};
