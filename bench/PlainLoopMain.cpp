// qsw_plain_loop: the reference poller on its own in a process, so that its CPU time,
// system calls and context switches can be measured from outside exactly as the
// program's are. Polls the given addresses until SIGTERM or SIGINT.
//   qsw_plain_loop [--default-slack] ADDRESS...
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ReferenceLoop.h"

int main(int argc, char** argv) {
  bool lowSlack = true;
  std::vector<std::string> addresses;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--default-slack") == 0)
      lowSlack = false;
    else
      addresses.emplace_back(argv[i]);
  }
  if (addresses.empty()) {
    std::fprintf(stderr, "usage: qsw_plain_loop [--default-slack] ADDRESS...\n");
    return 2;
  }
  // Taken by sigwait below; blocked before the pollers start so they inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  ReferenceLoop loop(addresses, lowSlack);
  if (!loop.Start()) {
    std::fprintf(stderr, "qsw_plain_loop: a device did not answer\n");
    return 1;
  }
  int sig = 0;
  sigwait(&stopSignals, &sig);
  loop.Stop();
  return 0;
}
