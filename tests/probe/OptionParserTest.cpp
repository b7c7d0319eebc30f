// The command line's rules, which the monitoring servers' configurations rely
// on: letters run together, values after "=" or in the next argument whatever
// they look like, "--" ending the options, no abbreviations, the messages of bad
// usage, and the help text's layout.
#include <gtest/gtest.h>

#include "tools/probe/ProbeOptions.h"

TEST(ProbeOptions, ReadsEveryFormOfAnOptionAndItsValue) {
  struct Case {
    std::vector<std::string> args;
    int verbosity;
    int timeoutMs;
    std::vector<std::string> hosts;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {{"-vv", "-v", "10.0.0.1"}, 3, 2000, {}, {"10.0.0.1"}},
      {{"--verbose", "-t5", "10.0.0.1"}, 1, 5000, {}, {"10.0.0.1"}},
      {{"-t=0.5", "10.0.0.1"}, 0, 500, {}, {"10.0.0.1"}},
      {{"--timeout=2.5", "10.0.0.1", "-t", " 3 "}, 0, 3000, {}, {"10.0.0.1"}},
      {{"-vt", "1", "10.0.0.1"}, 1, 1000, {}, {"10.0.0.1"}},
      {{"-H", "-v"}, 0, 2000, {"-v"}, {}},  // a value is taken whatever it looks like
      {{"--hostname=a=b", "-Hc"}, 0, 2000, {"a=b", "c"}, {}},
      {{"-H=d", "--", "10.0.0.2"}, 0, 2000, {"d"}, {"10.0.0.2"}},
  };
  for (const Case& c : cases) {
    ProbeOptions options;
    std::string error;
    ASSERT_TRUE(parseProbeArgs(c.args, options, error)) << c.args.front() << ": " << error;
    EXPECT_EQ(options.verbosity, c.verbosity) << c.args.front();
    EXPECT_EQ(options.timeout.count(), c.timeoutMs) << c.args.front();
    EXPECT_EQ(options.hosts, c.hosts) << c.args.front();
    EXPECT_EQ(options.addresses, c.addresses) << c.args.front();
  }
}

TEST(ProbeOptions, BadUsageSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"-x", "--y", "10.0.0.1"}, "Unknown options: x, y."},
      {{"-vx", "10.0.0.1"}, "Unknown option 'x'."},
      {{"--host", "a"}, "Unknown option 'host'."},  // no abbreviations
      {{"-H"}, "Missing value after '-H'."},
      {{"10.0.0.1", "--port"}, "Missing value after '--port'."},
      {{"--help=1"}, "Unexpected value after '--help'."},
      {{"-v=2", "10.0.0.1"}, "Unexpected value after '-v'."},
      {{"--", "-v"}, "'-v' is not an IPv4 address in dotted-quad form"},
      {{"-p", "0x10", "10.0.0.1"}, "--port: expected a TCP port from 1 to 65535, got '0x10'"},
      {{"-t", "0x1p1", "10.0.0.1"}, "--timeout: expected seconds from 0.01 to 3600, got '0x1p1'"},
      {{"-t", "inf", "10.0.0.1"}, "--timeout: expected seconds from 0.01 to 3600, got 'inf'"},
      {{"-w", "x", "10.0.0.1"},
       "--warning: 'x' is not a range of seconds ([@]START:END, START:, ~:END or END)"},
  };
  for (const Case& c : cases) {
    ProbeOptions options;
    std::string error;
    EXPECT_FALSE(parseProbeArgs(c.args, options, error)) << c.args.front();
    EXPECT_EQ(error, c.error) << c.args.front();
  }
}

TEST(ProbeOptions, HelpWrapsDescriptionsBesideTheNames) {
  const std::string help = probeUsage();
  EXPECT_EQ(help.rfind("Usage: qsw-probe [options] [ADDRESS...]\nProbes 2x1 switchers: ", 0), 0u)
      << help;
  // The names column is as wide as the widest names and a blank; descriptions
  // break at a blank by column 80.
  EXPECT_NE(help.find("\n  -H, --hostname <HOST>               A device to probe by host name or\n"
                      "                                      address, resolved within the time "
                      "limit;\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("\n  -V, --version                       Show the version and exit.\n\n"
                      "Arguments:\n  ADDRESS                             IPv4 address of a device, "
                      "dotted quad;\n"),
            std::string::npos)
      << help;
  EXPECT_NE(
      help.find(
          "\n  --web.listen-address <[HOST]:PORT>  Run as a Prometheus exporter listening on\n"),
      std::string::npos)
      << help;
}
