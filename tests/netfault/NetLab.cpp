// Making and removing the two test hosts with the `ip` command of iproute2, and
// moving threads between namespaces with setns().
#include "NetLab.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Builds a pair of network namespaces joined by a Wire, leaving their setup to ip and using
// setns() only where a thread must be inside one. Make clears leftovers, adds the namespaces,
// opens a TUN device in each, hands both descriptors to the Wire and then sets the addresses; the
// destructor undoes this. Since setns() moves only the calling thread, work inside a namespace
// runs on a short-lived thread, while EnterPanelSide moves the caller itself. Prefix, process id
// and one letter form each namespace name, from which RemoveLeftovers reads the owner back.
constexpr const char* NamePrefix = "qswnf";
constexpr const char* TunName = "qswnf0";

std::string IpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(path, X_OK) == 0)
      return path;
  return {};
}

std::string NsPath(const std::string& name) { return "/run/netns/" + name; }

// A process that has ended but whose parent has not collected it yet counts as gone.
bool IsAlive(pid_t pid) {
  // Signal 0 is only a check and is never delivered. Other errors such as EPERM mean the process
  // exists, so only ESRCH counts as gone.
  if (kill(pid, 0) != 0 && errno == ESRCH)
    return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The process name may itself contain spaces and brackets, so the last ')' ends it: in "12 (a)
  // b) Z 1" the state letter stands two places after it. An unreadable line counts as alive, which
  // keeps the namespace.
  const size_t afterName = line.rfind(')');
  return afterName == std::string::npos || line.size() < afterName + 3 ||
         line[afterName + 2] != 'Z';
}

// Runs fn on a new thread that has first joined the named namespace; false when
// it could not join (errno in why).
bool RunInNs(const std::string& name, const std::function<void()>& fn, std::string* why = nullptr) {
  bool joined = false;
  std::thread([&] {
    const int ns = open(NsPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
      if (why)
        *why = "cannot enter " + name + ": " + std::strerror(errno);
      if (ns >= 0)
        close(ns);
      return;
    }
    close(ns);
    // Set before fn runs: true means that fn was run inside the namespace, not that it succeeded.
    joined = true;
    fn();
  }).join();
  return joined;
}

// A TUN device made inside the named namespace: the device belongs to the
// namespace in which /dev/net/tun was opened, and goes when the descriptor closes.
int OpenTunIn(const std::string& name, std::string& why) {
  int fd = -1;
  const bool joined = RunInNs(
      name,
      [&] {
        fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
          why = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
          return;
        }
        ifreq request{};
        // Without the packet information header each read starts at the IP header, where Wire::Run
        // looks for the version.
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, TunName, IFNAMSIZ - 1);
        if (ioctl(fd, TUNSETIFF, &request) != 0) {
          why = std::string("cannot make a TUN device: ") + std::strerror(errno);
          close(fd);
          fd = -1;
        }
      },
      &why);
  return joined ? fd : -1;
}

// Runs `ip` with the arguments; false with its message in why when it fails.
bool RunIp(const std::string& args, std::string* why = nullptr) {
  const std::string ip = IpCommand();
  if (ip.empty()) {
    if (why)
      *why = "no ip command (iproute2)";
    return false;
  }
  // The arguments go through a shell unquoted, so they must hold no shell characters; 2>&1 brings
  // ip's error text into the pipe.
  FILE* pipe = popen((ip + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) {
    if (why)
      *why = std::string("cannot run ip: ") + std::strerror(errno);
    return false;
  }
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe))
    output += chunk;
  const int status = pclose(pipe);
  if (status == 0)
    return true;
  if (why)
    *why = "ip " + args + ": " + (output.empty() ? "failed" : output);
  return false;
}

}  // namespace

NetLab::NetLab() {
  const std::string pid = std::to_string(getpid());
  m_panelNs = NamePrefix + pid + "p";
  m_deviceNs = NamePrefix + pid + "d";
}

NetLab::~NetLab() {
  // setns() acts on the calling thread, so this must run on the thread that called EnterPanelSide.
  if (m_homeNs >= 0) {
    setns(m_homeNs, CLONE_NEWNET);
    close(m_homeNs);
  }
  m_wire.reset();
  if (m_madePanel)
    RunIp("netns del " + m_panelNs);
  if (m_madeDevice)
    RunIp("netns del " + m_deviceNs);
}

void NetLab::RemoveLeftovers() {
  DIR* dir = opendir("/run/netns");
  if (!dir)
    return;
  // Names are collected first and deleted after closedir, because each deletion removes an entry
  // from the folder being read.
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t prefix = std::strlen(NamePrefix);
    if (name.rfind(NamePrefix, 0) != 0 || name.size() < prefix + 2)
      continue;
    // Cuts off the prefix and the final letter: "qswnf1234p" has 10 characters, so 4 are taken
    // from position 5, giving "1234".
    const std::string digits = name.substr(prefix, name.size() - prefix - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (!IsAlive(pid_t(std::stol(digits))))
      stale.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : stale)
    RunIp("netns del " + name);
}

bool NetLab::Make(std::string& whyNot) {
  if (geteuid() != 0) {
    whyNot = "network namespaces need root";
    return false;
  }
  if (IpCommand().empty()) {
    whyNot = "no ip command (iproute2)";
    return false;
  }
  RemoveLeftovers();
  // The flag is stored before the test, so the destructor also removes what a Make that failed
  // halfway had added.
  if (!(m_madePanel = RunIp("netns add " + m_panelNs, &whyNot)))
    return false;
  if (!(m_madeDevice = RunIp("netns add " + m_deviceNs, &whyNot)))
    return false;

  const int panelTun = OpenTunIn(m_panelNs, whyNot);
  const int deviceTun = panelTun < 0 ? -1 : OpenTunIn(m_deviceNs, whyNot);
  if (deviceTun < 0) {
    if (panelTun >= 0)
      close(panelTun);
    return false;
  }
  // From here the Wire owns both descriptors, so the later failure returns close nothing
  // themselves.
  m_wire = std::make_unique<Wire>(panelTun, deviceTun);

  const struct {
    const std::string& Ns;
    const char* Local;
    const char* Peer;
  } sides[] = {{m_panelNs, PanelAddress, DeviceAddress}, {m_deviceNs, DeviceAddress, PanelAddress}};
  for (const auto& side : sides) {
    const std::string n = "-n " + side.Ns + " ";
    if (!RunIp(n + "link set lo up", &whyNot) ||
        !RunIp(n + "addr add " + side.Local + " peer " + side.Peer + " dev " + TunName, &whyNot) ||
        !RunIp(n + "link set " + TunName + " up", &whyNot))
      return false;
  }
  if (!m_wire->Start()) {
    whyNot = std::string("cannot start the wire: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool NetLab::EnterPanelSide() {
  // Saved on the first call only; a second call would otherwise record the panel namespace as
  // home.
  if (m_homeNs < 0)
    m_homeNs = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int ns = open(NsPath(m_panelNs).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = m_homeNs >= 0 && ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
  if (ns >= 0)
    close(ns);
  return entered;
}

bool NetLab::RunOnDeviceSide(const std::function<void()>& fn) { return RunInNs(m_deviceNs, fn); }
