// What one device row is in: what the operator set (its boxes and address) and
// what its link reported (linked, the last status, the reply rate, since when).
// A plain value; the row's look, its words, its metrics and its alarms are pure
// functions of it, so nothing is ever read back from a widget. The alarms'
// acknowledgements are the alarm records'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "model/RowDisplay.h"
#include "protocol/DeviceStatus.h"
#include "settings/PanelSettings.h"

// When the operator acknowledged a row's fan and temperature alarms, as the
// alarm records say; invalid while not acknowledged (or not active).
struct AlarmAcks {
  QDateTime fan, temperature;
  // Per alarm condition (AlarmCondition's order): when an alarm that has returned
  // to normal without being acknowledged came; invalid for none.
  std::array<QDateTime, 7> returnedUnacknowledged;
  // Per alarm condition: the words of a shelf ("отложена до 14:30 (ремонт)"); empty
  // for an alarm not shelved.
  std::array<QString, 7> held;
  bool operator==(const AlarmAcks&) const = default;
};

struct RowState {
  // Set by the operator (and the settings file).
  bool polled = false;  // the link box: the row is to be connected
  bool synced = false;  // the sync box: the row is in the sync group
  QString address;      // as typed; trimLow gives the address used

  // Reported by the row's link.
  bool linked = false;                 // from the first valid reply until the run ends
  std::optional<DeviceStatus> status;  // the last status of the current run
  uint8_t channel = 0;  // 1 or 2: the last channel a status of this run named; 0 none
  int rate = 0;         // replies per second, as last measured
  QDateTime since;      // when the link state last changed
};

// Text without its leading and trailing characters of codes 0 to 32.
QString trimLow(const QString& text);

// The status the row shows a device by: from the first status of a run while
// the link holds; none otherwise.
std::optional<DeviceStatus> shownStatus(const RowState& state);

// What the row's controls show. An empty lamp is the button face: nothing to
// show, which is no link or a type without that indicator.
struct RowLook {
  QString typeCaption;
  QString modeCaption;  // "Авто", "Обход" or empty
  bool channelsEnabled = false;
  bool modeEnabled = false;
  std::optional<Lamp> channel1Face, channel2Face, modeFace;
  std::optional<Lamp> signal1, signal2, gpi, power1, power2, fan, temperature;
};
RowLook rowLook(const RowState& state);
