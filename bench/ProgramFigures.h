// Figures of whole processes measured from outside, the same way for the program
// and for the plain poll loop: exchanges counted on the devices' sockets, CPU time
// and context switches of every thread from /proc. The program runs with its
// window offscreen or on a real X server (Xvfb).
#pragma once

#include <string>
#include <vector>

#include "tests/support/DesktopServers.h"
#include "tests/support/ProgramProcess.h"

struct ProcessFigures {
  bool Ok = false;
  double RatePerDevice = 0;           // exchanges per second per device
  double CpuUsPerExchange = 0;        // all threads of the process
  double UiCpuUsPerExchange = 0;      // its main thread alone
  double VoluntaryPerExchange = 0;    // context switches by waiting: its wake-ups
  double InvoluntaryPerExchange = 0;  // context switches by preemption
};

// The mean of two measurements of the same process; not Ok unless both are.
ProcessFigures AverageOf(const ProcessFigures& a, const ProcessFigures& b);

// Runs argv with extra environment entries ("NAME=value") for a warm-up and then
// measures it for measureMs; the devices listen on the addresses (port 10001).
ProcessFigures MeasureProcess(const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment,
                              const std::vector<std::string>& addresses, int warmUpMs,
                              int measureMs);
