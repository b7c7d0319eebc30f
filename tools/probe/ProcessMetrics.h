// The standard process_* metrics of an exporter, read from /proc/self.
#pragma once

#include <string>

// process_cpu_seconds_total, process_resident_memory_bytes,
// process_virtual_memory_bytes, process_open_fds, process_max_fds and
// process_start_time_seconds, with their HELP and TYPE lines.
std::string processMetrics();
