// The fault matrix shared by the connection tests and the window tests: each case a
// fault mode of the simulated device and what it does to a run. Each suite gives
// its own first address, so the two can run at the same time.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "DevSim.h"

struct FaultCase {
  std::string Name;
  std::string Address;
  DevSimFaults Faults;
  bool Refuses = false;  // the link never opens: a connect failure, not a run that ends
  bool Lingers = false;  // an attempt sits in a reply wait until the limit runs out
};

inline std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.Name; }

inline DevSimFaults Cut(int bytes, bool reset = false) {
  DevSimFaults f;
  f.CloseAfterBytes = bytes;
  f.ResetLinks = reset;
  return f;
}

// The cases on 127.0.7.(first) and the addresses after it.
inline std::vector<FaultCase> FaultCases(int first) {
  std::vector<FaultCase> cases = {
      {"Silent", "", {.Silent = true}, false, true},
      {"CloseAtAccept", "", {.CloseAfterReplies = 0}},
      {"CloseBeforeLengthByte", "", Cut(0)},
      {"CloseMidReply", "", Cut(40)},
      {"LengthByte0", "", {.LengthByte = 0}},
      {"LengthByte1", "", {.LengthByte = 1}},
      {"LengthByte91", "", {.LengthByte = 91}},
      {"LengthByte93", "", {.LengthByte = 93}},
      {"LengthByte255", "", {.LengthByte = 255}},
      {"BadChecksum", "", {.BadChecksum = true}},
      {"Drip100ms", "", {.DripIntervalMs = 100}, false, true},
      {"Garbage", "", {.Garbage = true}},
      {"Refused", "", {.RefuseConnections = true}, true},
      {"ResetMidReply", "", Cut(40, true)},
      {"ReplyDelayedPastLimit", "", {.ReplyDelayMs = 3000}, false, true},
      {"ReadsNothing", "", {.ReadNothing = true}, false, true},
      {"Flood", "", {.Flood = true}},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    cases[i].Address = "127.0.7." + std::to_string(first + int(i));
  return cases;
}
