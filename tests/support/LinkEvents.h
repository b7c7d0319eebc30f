// Records the signals of one device link as short strings: "connect 1",
// "status 0 first", "status 66", "done 1002", and the rates apart.
#pragma once

#include <string>
#include <vector>

#include <QObject>

#include "DeviceLink.h"

struct LinkEvents {
  std::vector<std::string> Events;
  std::vector<int> Rates;

  void Attach(DeviceLink& link) {
    QObject::connect(&link, &DeviceLink::linked, [this](bool connected) {
      Events.push_back("connect " + std::to_string(connected));
    });
    QObject::connect(&link, &DeviceLink::runEnded,
                     [this](RunEnd end) { Events.push_back("done " + std::to_string(int(end))); });
    QObject::connect(&link, &DeviceLink::statusChanged, [this](quint8 changed, bool first) {
      Events.push_back("status " + std::to_string(changed) + (first ? " first" : ""));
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
