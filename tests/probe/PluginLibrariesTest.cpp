// What a run of the plugin loads: a monitoring server starts it thousands of
// times a minute, and relocating Qt, ICU or the exporter's TLS stack cost most of
// each run's time.
#include <gtest/gtest.h>

#include <regex>

#include "ProbeTestSupport.h"

TEST(PluginLibraries, CheckQswLoadsNeitherQtNorTheExportersLibraries) {
  const ProgramRun ldd = runProgram("/usr/bin/ldd", {CHECK_QSW_EXE});
  ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
  ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
  const std::regex unwanted(R"(libQt6|libicu|libmicrohttpd|libgnutls|libyaml-cpp|libsystemd)");
  EXPECT_FALSE(std::regex_search(ldd.out, unwanted)) << ldd.out;
}
