// The fault matrix shared by the connection tests and the window tests: each case a
// fault mode of the simulated device and what it does to a run. Each suite gives
// its own first address, so the two can run at the same time.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/devsim/DevSim.h"
#include "tests/support/Loopback.h"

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
  f.closeAfterBytes = bytes;
  f.resetLinks = reset;
  return f;
}

// The cases on 127.0.7.(first) and the addresses after it.
inline std::vector<FaultCase> FaultCases(int first) {
  std::vector<FaultCase> cases = {
      {"Silent", "", {.silent = true}, false, true},
      {"CloseAtAccept", "", {.closeAfterReplies = 0}},
      {"CloseBeforeLengthByte", "", Cut(0)},
      {"CloseMidReply", "", Cut(40)},
      {"LengthByte0", "", {.lengthByte = 0}},
      {"LengthByte1", "", {.lengthByte = 1}},
      {"LengthByte91", "", {.lengthByte = 91}},
      {"LengthByte93", "", {.lengthByte = 93}},
      {"LengthByte255", "", {.lengthByte = 255}},
      {"BadChecksum", "", {.badChecksum = true}},
      {"Drip100ms", "", {.dripIntervalMs = 100}, false, true},
      {"Garbage", "", {.garbage = true}},
      {"Refused", "", {.refuseConnections = true}, true},
      {"ResetMidReply", "", Cut(40, true)},
      {"ReplyDelayedPastLimit", "", {.replyDelayMs = 3000}, false, true},
      {"ReadsNothing", "", {.readNothing = true}, false, true},
      {"Flood", "", {.flood = true}},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    cases[i].Address = loopback(LoopbackBlock::Faults, first + int(i));
  return cases;
}
