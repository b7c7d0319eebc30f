// What a run of the plugin loads: a monitoring server starts it thousands of
// times a minute, and relocating Qt, ICU or the exporter's TLS stack cost most of
// each run's time.
#include <gtest/gtest.h>

#include "ProbeTestSupport.h"

TEST(PluginLibraries, CheckQswLoadsNeitherQtNorTheExportersLibraries) {
  const ProgramRun ldd = runProgram("/usr/bin/ldd", {CHECK_QSW_EXE});
  ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
  ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
  // No std::regex here: its code would then come from this test program, which
  // the thread sanitizer watches, also where cpp-httplib's client calls it.
  for (const char* unwanted :
       {"libQt6", "libicu", "libmicrohttpd", "libgnutls", "libyaml-cpp", "libsystemd"})
    EXPECT_EQ(ldd.out.find(unwanted), std::string::npos) << unwanted << " in\n" << ldd.out;
}
