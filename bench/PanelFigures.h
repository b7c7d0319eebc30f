// End-to-end figures of the panel, each next to the reference poller: reply rate
// and CPU time per exchange against device processes, events reaching the UI
// thread, and the latency from a device's state change to the status being shown
// (the link's statusChanged, after the window's own handler) and to the repaint of
// the row's indicator.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QApplication>

class DevSimProcesses;
class DevSim;
class MainWindow;

// The application object of the driver: lets a figure look at every event after
// its receiver has handled it (a paint has then been drawn into the window).
class BenchApp : public QApplication {
public:
  BenchApp(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
  std::function<void(QObject*, QEvent*)> AfterEvent;
};

struct RateResult {
  double RatePerDevice = 0;           // valid replies per second per device
  double CpuUsPerExchange = 0;        // this process
  double DeviceCpuUsPerExchange = 0;  // the device processes
  double StatusEventsPerSec = 0;      // statusChanged signals
  double NotifyEventsPerSec = 0;      // notifications reaching the UI thread
  double UiEventsPerSec = 0;          // every event the UI thread handled
  double UiCpuMsPerSec = 0;           // CPU time of the UI thread
};

// The panel window (offscreen), one ticked row per address; arrange, when given,
// sets the window up once every row is linked (false: the figure is not taken).
RateResult MeasurePanelRate(const std::vector<std::string>& addresses, int measureMs,
                            const DevSimProcesses& devices,
                            const std::function<bool(MainWindow&)>& arrange = {});
RateResult MeasureReferenceRate(const std::vector<std::string>& addresses, int measureMs,
                                bool lowSlack, const DevSimProcesses& devices,
                                bool panelOptions = false);

struct LatencyResult {
  std::vector<double> StatusMs;  // change -> status shown (panel) or -> noticed (reference)
  std::vector<double> PaintMs;   // change -> indicator repainted (panel only)
};

// Toggles the fan alarm of the devices in turn, at random moments, samples times.
LatencyResult MeasurePanelLatency(const std::vector<DevSim*>& devices, int samples);
LatencyResult MeasureReferenceLatency(const std::vector<DevSim*>& devices, int samples,
                                      bool lowSlack);
