// Helpers of the probe tests: checking Prometheus text with promtool, scrape
// configurations, temporary files and free ports. Programs run through the test
// kit's ProgramProcess and runProgram.
#pragma once

#include "tests/support/ProgramProcess.h"

#include <string>
#include <vector>

// Where promtool is, or "" when it is not installed.
std::string promtoolPath();
// promtool check metrics on the text: "" when it passes, else promtool's words.
std::string promtoolProblems(const std::string& metrics);

// A test failure unless promtool accepts the text; nothing when promtool is missing.
void expectValidExposition(const std::string& metrics);

// A file name in the test's temporary folder, unique to this process.
std::string tempPath(const std::string& name);

// The "scrape_configs:" section of the multi-target pattern docs/monitoring.md
// shows: job qsw probes each target through the exporter at exporterAddress,
// job qsw_exporter scrapes the exporter's own metrics. jobSettings (indented as a
// job's keys, e.g. scheme, tls_config, basic_auth) go into both jobs.
std::string probeScrapeConfigs(const std::vector<std::string>& targets,
                               const std::string& exporterAddress,
                               const std::string& jobSettings = {});

// A TCP port that was free on address a moment ago.
int freePort(const std::string& address);
