// qsw-probe short of threads: address space capped (ulimit -v) so that a thousand
// thread stacks cannot be had. The plugin ends UNKNOWN with a line, the exporter
// ends with status 1 and the reason before it ever says it serves.
#include <gtest/gtest.h>

#include "tests/support/Loopback.h"
#include "ProbeTestSupport.h"

namespace {

// A shell that caps the address space and then runs qsw-probe with args.
ProgramRun runCapped(const std::string& args) {
  return runProgram("/bin/sh", {"-c", "ulimit -v 300000 && exec " PROBE_EXE " " + args});
}

}  // namespace

TEST(ProbeResources, NoThreadsIsAClearLineNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap allows";
#endif
  std::string targets;
  for (int i = 1; i <= 200; ++i)
    targets += " " + loopback(LoopbackBlock::ProbeResource, i);  // nobody listens: refused at once
  const ProgramRun plugin = runCapped("--concurrency 1000" + targets);
  EXPECT_EQ(plugin.exitCode, 3) << plugin.out << plugin.err;
  EXPECT_EQ(plugin.out.rfind("QSW UNKNOWN - cannot start a thread: ", 0), 0u) << plugin.out;

  const ProgramRun exporter =
      runCapped("--concurrency 1000 --serve " + loopback(LoopbackBlock::ProbeResource, 1) + ":" +
                std::to_string(freePort(loopback(LoopbackBlock::ProbeResource, 1))));
  EXPECT_EQ(exporter.exitCode, 1) << exporter.out << exporter.err;
  EXPECT_EQ(exporter.out.find("serving"), std::string::npos) << exporter.out;
  EXPECT_NE(exporter.err.find("cannot create 1000 probe threads"), std::string::npos)
      << exporter.err;
}
