// qsw-devsim: runs simulated devices from the command line until SIGINT or
// SIGTERM, one or many on consecutive addresses, optionally animating their
// states or following a script. Each device is a DevSim with a state and a
// serving thread of its own, so a thousand of them still cost one process.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "tools/devsim/DevSim.h"
#include "tools/devsim/DevSimAnimation.h"
#include "tools/devsim/DevSimOptions.h"
#include "Version.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto TickLength = std::chrono::milliseconds(50);

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, text.empty() ? "%02X" : " %02X", b);
    text += part;
  }
  return text;
}

int badUsage(const std::string& message) {
  std::fprintf(stderr, "qsw-devsim: %s\nTry 'qsw-devsim --help'.\n", message.c_str());
  return 2;
}

// Plays the script's steps in turn, each DelayMs after the one before.
class ScriptPlayer {
public:
  explicit ScriptPlayer(std::vector<DevSimScriptStep> steps) : m_steps(std::move(steps)) {}

  void Begin(Clock::time_point now) { m_stepStart = now; }

  // logPrefix: empty for no log line, else what each applied step's line starts with.
  void Run(DevSim& sim, Clock::time_point now, const std::string& logPrefix) {
    while (m_next < m_steps.size()) {
      const DevSimScriptStep& step = m_steps[m_next];
      if (step.repeat) {
        m_next = 0;
        return;  // at most one round per tick, even when a round takes no time
      }
      const auto due = m_stepStart + std::chrono::milliseconds(step.delayMs);
      if (now < due)
        return;
      apply(sim, step);
      if (!logPrefix.empty())
        std::printf("%s%s %s\n", logPrefix.c_str(), step.option.c_str(), step.value.c_str());
      m_stepStart = due;
      ++m_next;
    }
  }

private:
  static void apply(DevSim& sim, const DevSimScriptStep& step) {
    std::string ignored;  // every step was checked when the script was read
    if (devSimSettingKind(step.option) == SettingKind::State) {
      sim.update([&](DevSimState& state) {
        DevSimFaults unused;
        applyDevSimSetting(step.option, step.value, state, unused, ignored);
      });
    } else {
      DevSimState unused;
      DevSimFaults faults = sim.faults();
      applyDevSimSetting(step.option, step.value, unused, faults, ignored);
      sim.setFaults(faults);
    }
  }

  std::vector<DevSimScriptStep> m_steps;
  size_t m_next = 0;
  Clock::time_point m_stepStart;
};

// Each device holds a listener and an eventfd, each link one more descriptor: a
// thousand devices need more than the usual soft limit of 1024, ten thousand
// more than a common hard limit of 20,000. The soft limit goes to the hard one,
// and where the process may (root), both go up to what the devices need.
void raiseDescriptorLimit(size_t devices) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  const rlim_t wanted = rlim_t(devices) * 3 + 1024;  // a link per device at once, and spare
  if (wanted > limit.rlim_max) {
    rlimit raised{wanted, wanted};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      return;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  DevSimOptions options;
  std::string error;
  if (!parseDevSimArgs(std::vector<std::string>(argv + 1, argv + argc), options, error))
    return badUsage(error);
  if (options.help) {
    std::fputs(devSimUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("qsw-devsim %s\n", QSW_VERSION);
    return 0;
  }

  std::vector<DevSimScriptStep> steps;
  if (!options.scriptPath.empty()) {
    std::ifstream file(options.scriptPath);
    if (!file)
      return badUsage("cannot read script '" + options.scriptPath + "': " + std::strerror(errno));
    if (!parseDevSimScript(file, steps, error))
      return badUsage(options.scriptPath + ": " + error);
  }

  // Signals are taken by sigtimedwait below; blocked before the server thread
  // starts so that it inherits the mask and never receives them itself.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::vector<std::string> addresses;
  if (!devSimAddressRange(options.address, options.count, addresses, error))
    return badUsage(error);
  raiseDescriptorLimit(addresses.size());
  std::vector<std::unique_ptr<DevSim>> sims;
  for (const std::string& address : addresses) {
    auto sim = std::make_unique<DevSim>(address, options.port);
    sim->setState(options.state);
    sim->setFaults(options.faults);
    std::error_code failure;
    if (!sim->start(failure)) {
      const bool tooMany = failure == std::errc::too_many_files_open;
      std::fprintf(stderr, "qsw-devsim: cannot listen on %s:%u: %s%s\n", address.c_str(),
                   unsigned(options.port), failure.message().c_str(),
                   tooMany ? " (each device needs two descriptors; raise ulimit -n)" : "");
      return 1;
    }
    sims.push_back(std::move(sim));
  }
  if (sims.size() == 1)
    std::printf("qsw-devsim: listening on %s:%u\n", addresses.front().c_str(),
                unsigned(options.port));
  else
    std::printf("qsw-devsim: listening on %s to %s:%u (%zu devices)\n", addresses.front().c_str(),
                addresses.back().c_str(), unsigned(options.port), sims.size());
  std::fflush(stdout);

  // Every device runs its own animation and its own copy of the script; a seed
  // gives each device a seed of its own, the first one the seed itself.
  std::vector<DevSimAnimation> animations;
  std::vector<ScriptPlayer> scripts;
  for (size_t i = 0; i < sims.size(); ++i) {
    animations.emplace_back(options.seed ? std::optional<uint32_t>(*options.seed + uint32_t(i))
                                         : std::nullopt);
    scripts.emplace_back(steps);
  }
  const auto interval = std::chrono::milliseconds(options.animateIntervalMs);
  auto nextAnimation = Clock::now() + interval;
  auto nextSweep = Clock::now();
  for (ScriptPlayer& script : scripts)
    script.Begin(Clock::now());
  std::vector<int> lastOpen(sims.size(), 0);
  // Which device a verbose line is about, when there are several.
  const auto prefix = [&](size_t i) {
    return sims.size() == 1 ? std::string() : addresses[i] + " ";
  };

  for (;;) {
    const timespec wait{0, long(std::chrono::nanoseconds(TickLength).count())};
    const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
    if (signal == SIGINT || signal == SIGTERM)
      break;

    const auto now = Clock::now();
    const bool animateNow = options.animate && now >= nextAnimation;
    if (animateNow)
      nextAnimation = now + interval;
    // Quiet and without a script, the devices need only their logs emptied now
    // and then; going over ten thousand of them every tick would cost CPU that a
    // benchmark against them measures.
    if (!options.verbose && !animateNow && steps.empty() && now < nextSweep)
      continue;
    nextSweep = now + std::chrono::seconds(1);
    for (size_t i = 0; i < sims.size(); ++i) {
      DevSim& sim = *sims[i];
      if (animateNow) {
        std::string what;
        sim.update([&](DevSimState& state) { what = animations[i].step(state); });
        if (options.verbose)
          std::printf("%sanimate: %s\n", prefix(i).c_str(), what.c_str());
      }
      scripts[i].Run(sim, now, options.verbose ? prefix(i) + "script: " : std::string());

      // The log of received frames is emptied so that a long run does not grow.
      const auto frames = sim.takeReceived();
      if (options.verbose) {
        const int open = sim.openLinks();
        if (open != lastOpen[i])
          std::printf("%slinks open: %d (accepted %d)\n", prefix(i).c_str(), open, sim.accepted());
        lastOpen[i] = open;
        for (const auto& frame : frames)
          std::printf("%sreceived: %s\n", prefix(i).c_str(), hex(frame).c_str());
      }
    }
    std::fflush(stdout);
  }

  for (auto& sim : sims)
    sim->stop();
  std::printf("qsw-devsim: stopped\n");
  return 0;
}
