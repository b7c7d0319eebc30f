// Linux only, as the program is: /proc/self/stat gives the times and sizes,
// /proc/self/fd the open descriptors, /proc/stat the boot time.
#include "tools/probe/ProcessMetrics.h"

#include "protocol/StatusMetrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// Reads the process's figures from the kernel anew on each call and formats them as metric text,
// keeping nothing in between. processMetrics splits the stat line into fields, scales clock ticks
// to seconds and pages to bytes, and takes the descriptor count and boot time from the helpers.
// Each figure then becomes a block of HELP, TYPE and value lines.
std::string metric(const char* name, const char* type, const char* help, double value) {
  return std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' +
         name + ' ' + metricValue(value) + '\n';
}

int openDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return 0;
  int count = 0;
  // The names are descriptor numbers, apart from "." and "..", which the test skips.
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++count;
  closedir(dir);
  // With 0, 1 and 2 open, the loop counts four and the result is 3.
  return count - 1;  // the directory's own descriptor
}

double bootTime() {
  std::ifstream in("/proc/stat");
  std::string key;
  double value = 0;
  // Goes word by word until "btime" and takes the number after it; 0 if there is none.
  while (in >> key)
    if (key == "btime" && in >> value)
      return value;
  return 0;
}

}  // namespace

std::string processMetrics() {
  // The fields after the command name, which may itself hold spaces and brackets.
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The last bracket is sought because the name may contain one: "7 (a) b) S 1" continues at "S".
  // The 2 skips the bracket and the space.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
  // Field n of proc(5) is f[n - 3].
  const auto field = [&f](size_t n) { return n - 3 < f.size() ? std::stod(f[n - 3]) : 0.0; };
  // Fields 14, 15 and 22 are in these ticks: at 100 a second, 250 ticks are 2.5 s. Field 24 counts
  // pages, while field 23 is in bytes already.
  const double ticks = double(sysconf(_SC_CLK_TCK));
  const double page = double(sysconf(_SC_PAGESIZE));
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);

  std::string text;
  text +=
      metric("process_cpu_seconds_total", "counter",
             "Total user and system CPU time spent in seconds.", (field(14) + field(15)) / ticks);
  text += metric("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                 field(24) * page);
  text +=
      metric("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.", field(23));
  text +=
      metric("process_open_fds", "gauge", "Number of open file descriptors.", openDescriptors());
  // An unlimited number is given as -1.
  text += metric("process_max_fds", "gauge", "Maximum number of open file descriptors.",
                 files.rlim_cur == RLIM_INFINITY ? -1.0 : double(files.rlim_cur));
  // Field 22 counts from boot, so the boot time is added to get a time since the epoch.
  text += metric("process_start_time_seconds", "gauge",
                 "Start time of the process since unix epoch in seconds.",
                 bootTime() + field(22) / ticks);
  return text;
}
