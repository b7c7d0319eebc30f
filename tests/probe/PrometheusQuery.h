// Questions to a real Prometheus server in the tests, through its HTTP API.
#pragma once

#include <map>
#include <string>

// The instance label and value of every sample an instant query returns; empty
// while the server does not answer.
std::map<std::string, std::string> queryByInstance(const std::string& host, int port,
                                                   const std::string& query);
