// qsw-devsim: runs one simulated device from the command line until SIGINT or
// SIGTERM, optionally animating its state or following a script.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DevSim.h"
#include "DevSimAnimation.h"
#include "DevSimOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto TickLength = std::chrono::milliseconds(50);

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, text.empty() ? "%02X" : " %02X", b);
    text += part;
  }
  return text;
}

int BadUsage(const std::string& message) {
  std::fprintf(stderr, "qsw-devsim: %s\nTry 'qsw-devsim --help'.\n", message.c_str());
  return 2;
}

// Plays the script's steps in turn, each DelayMs after the one before.
class TScriptPlayer {
public:
  explicit TScriptPlayer(std::vector<TDevSimScriptStep> steps) : FSteps(std::move(steps)) {}

  void Begin(Clock::time_point now) { FStepStart = now; }

  void Run(TDevSim& sim, Clock::time_point now, bool verbose) {
    while (FNext < FSteps.size()) {
      const TDevSimScriptStep& step = FSteps[FNext];
      if (step.Repeat) {
        FNext = 0;
        return;  // at most one round per tick, even when a round takes no time
      }
      const auto due = FStepStart + std::chrono::milliseconds(step.DelayMs);
      if (now < due) return;
      Apply(sim, step);
      if (verbose) std::printf("script: %s %s\n", step.Option.c_str(), step.Value.c_str());
      FStepStart = due;
      ++FNext;
    }
  }

private:
  static void Apply(TDevSim& sim, const TDevSimScriptStep& step) {
    std::string ignored;  // every step was checked when the script was read
    if (DevSimSettingKind(step.Option) == TDevSimSettingKind::State) {
      sim.Update([&](TDevSimState& state) {
        TDevSimFaults unused;
        ApplyDevSimSetting(step.Option, step.Value, state, unused, ignored);
      });
    } else {
      TDevSimState unused;
      TDevSimFaults faults = sim.Faults();
      ApplyDevSimSetting(step.Option, step.Value, unused, faults, ignored);
      sim.SetFaults(faults);
    }
  }

  std::vector<TDevSimScriptStep> FSteps;
  size_t FNext = 0;
  Clock::time_point FStepStart;
};

}  // namespace

int main(int argc, char** argv) {
  TDevSimOptions options;
  std::string error;
  if (!ParseDevSimArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) return BadUsage(error);
  if (options.Help) {
    std::fputs(DevSimUsage().c_str(), stdout);
    return 0;
  }

  std::vector<TDevSimScriptStep> steps;
  if (!options.ScriptPath.empty()) {
    std::ifstream file(options.ScriptPath);
    if (!file) return BadUsage("cannot read script '" + options.ScriptPath + "': " + std::strerror(errno));
    if (!ParseDevSimScript(file, steps, error)) return BadUsage(options.ScriptPath + ": " + error);
  }

  // Signals are taken by sigtimedwait below; blocked before the server thread
  // starts so that it inherits the mask and never receives them itself.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  TDevSim sim(options.Address, options.Port);
  sim.SetState(options.State);
  sim.SetFaults(options.Faults);
  if (!sim.Start()) {
    std::fprintf(stderr, "qsw-devsim: cannot listen on %s:%u: %s\n", options.Address.c_str(),
                 unsigned(options.Port), std::strerror(errno));
    return 1;
  }
  std::printf("qsw-devsim: listening on %s:%u\n", options.Address.c_str(), unsigned(options.Port));
  std::fflush(stdout);

  TDevSimAnimation animation(options.Seed);
  TScriptPlayer script(std::move(steps));
  const auto interval = std::chrono::milliseconds(options.AnimateIntervalMs);
  auto nextAnimation = Clock::now() + interval;
  script.Begin(Clock::now());
  int lastOpen = 0;

  for (;;) {
    const timespec wait{0, long(std::chrono::nanoseconds(TickLength).count())};
    const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
    if (signal == SIGINT || signal == SIGTERM) break;

    const auto now = Clock::now();
    if (options.Animate && now >= nextAnimation) {
      std::string what;
      sim.Update([&](TDevSimState& state) { what = animation.Step(state); });
      if (options.Verbose) std::printf("animate: %s\n", what.c_str());
      nextAnimation = now + interval;
    }
    script.Run(sim, now, options.Verbose);

    // The log of received frames is emptied every tick so that a long run does not grow.
    const auto frames = sim.TakeReceived();
    if (options.Verbose) {
      const int open = sim.OpenLinks();
      if (open != lastOpen) std::printf("links open: %d (accepted %d)\n", open, sim.Accepted());
      lastOpen = open;
      for (const auto& frame : frames) std::printf("received: %s\n", Hex(frame).c_str());
    }
    std::fflush(stdout);
  }

  sim.Stop();
  std::printf("qsw-devsim: stopped\n");
  return 0;
}
