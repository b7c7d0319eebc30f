// Connection supervision and the sound alarm: the two timer handlers of the window.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include "UnitMain.h"

namespace {
constexpr int32_t DevicePort = 10001;
constexpr int32_t PollPauseMs = 1;
constexpr uint8_t AlarmBits = 0x10 | 0x20;  // fan, temperature
constexpr uint16_t ToneFrequency = 1000;
constexpr uint32_t ToneDurationMs = 200;
}  // namespace

// Starts the ticked rows that are not connected and stops the cleared rows that
// still run. Start does nothing on a connection whose worker exists, so a row
// never has two attempts at once. The timer is off during the scan, so the next
// tick comes a full interval after it, however long a Stop took.
void TFormMain::TimerConTimer(QObject*) {
  TimerCon->stop();
  for (int r = 0; r < RowCount; ++r) {
    TQsObject* device = Devices[r].get();
    if (ConBoxes[r]->isChecked() && !device->IsConnected())
      device->Start(TrimLow(AddrEdits[r]->text()), DevicePort, PollPauseMs);
    else if (!ConBoxes[r]->isChecked() && device->IsRunning())
      device->Stop();
  }
  TimerCon->start();
}

// One tone per tick at most, however many rows alarm; a device that is no longer
// connected never alarms, whatever it reported last.
void TFormMain::AlarmTimer(QObject*) {
  for (int r = 0; r < RowCount; ++r) {
    const TQsObject* device = Devices[r].get();
    if (device->IsConnected() && device->IsRunning() && (device->Flags & AlarmBits)) {
      if (AlarmOn->isChecked() && ToneFunc)
        ToneFunc(ToneFrequency, ToneDurationMs);
      return;
    }
  }
}
