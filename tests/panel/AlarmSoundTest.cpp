// The window while the horn sounds on a sound device that takes a tone's length
// to play it, as a real card does, against a simulated device with a fan alarm on
// 127.0.40.x: the tone plays on its own thread and the UI thread keeps answering
// a 10 ms heartbeat, where the same tone played on the UI thread holds it for the
// tone's whole length at every tick.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <thread>

#include "PanelTestSupport.h"
#include "tests/support/Heartbeat.h"
#include "tests/support/Loopback.h"
#include "tests/support/PacedToneSink.h"
#include "tools/devsim/DevSim.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

constexpr auto Beat = 10ms;
constexpr auto ToneLength = 200ms;

class AlarmSoundTest : public PanelFixture {
protected:
  // The window as the program builds it, its tones going to its tone worker;
  // only the worker's sound device is the paced sink.
  MainWindow& MakeSoundingWindow() {
    Window = std::make_unique<MainWindow>(IniPath());
    Window->settings().setErrorBox([this](const QString& text) { Errors.push_back(text); });
    Window->alarmTick().toneWorker().setPlayer(
        [this](uint16_t frequency, uint32_t durationMs, std::stop_token stop) {
          Sink.play(frequency, durationMs, stop);
        });
    return *Window;
  }

  // For each of the next n tones played on the UI thread or off it: how late the
  // heartbeat was at worst while it played.
  std::vector<microseconds> LatenessDuringTones(size_t n, bool onUiThread) {
    const auto from = PacedToneSink::Clock::now();
    auto tones = [&] {
      std::vector<PacedToneSink::Played> begun;
      for (const PacedToneSink::Played& tone : Sink.played())
        if (tone.began >= from && (tone.thread == std::this_thread::get_id()) == onUiThread)
          begun.push_back(tone);
      return begun;
    };
    Heartbeat beat(Beat);
    beat.start();
    EXPECT_TRUE(WaitUntil([&] { return tones().size() >= n; }));
    // One beat more, which closes the gap around the last tone.
    const auto lastEnded = tones().back().ended;
    EXPECT_TRUE(WaitUntil([&] { return beat.lastBeat() > lastEnded; }));
    beat.stop();
    std::vector<microseconds> late;
    for (const PacedToneSink::Played& tone : tones()) {
      EXPECT_EQ(tone.frequency, 1000);
      EXPECT_EQ(tone.durationMs, 200u);
      late.push_back(beat.worstLatenessDuring(tone.began, tone.ended));
    }
    return late;
  }

  PacedToneSink Sink;
};

microseconds MedianOf(std::vector<microseconds> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0us : values[values.size() / 2];
}

TEST_F(AlarmSoundTest, WindowKeepsAnsweringWhileAnUnacknowledgedAlarmSounds) {
  const std::string address = loopback(LoopbackBlock::AlarmSound, 1);
  DevSim device(address);
  DevSimState state;
  state.flags = 0x11;  // channel 1, fan alarm
  device.setState(state);
  ASSERT_TRUE(device.start());
  MainWindow& w = MakeSoundingWindow();
  w.soundOption()->setChecked(true);
  w.row(0).addressEdit()->setText(QString::fromStdString(address));
  w.row(0).linkBox()->setChecked(true);
  ASSERT_TRUE(WaitUntil([&] { return Sink.count() > 0; }));  // linked, and sounding

  // The tone keeps its pitch and length and plays off the UI thread, and while it
  // plays the heartbeat goes on: a few milliseconds late on a quiet machine. The
  // bound is on the median tone and half a tone long, generous for a loaded
  // machine under a sanitizer, and still far below the tone's length, which is
  // what each tone held the window for when it played on the UI thread (below).
  const std::vector<microseconds> offThread = LatenessDuringTones(5, false);
  for (const PacedToneSink::Played& tone : Sink.played())
    EXPECT_NE(tone.thread, std::this_thread::get_id());
  EXPECT_LT(MedianOf(offThread), ToneLength / 2);

  // The same device played on the UI thread, the tick waiting for each tone: every
  // tone holds the heartbeat for its whole length, so the figure above measures
  // what it should.
  w.setTonePlayer(
      [this](uint16_t frequency, uint32_t durationMs) { Sink.play(frequency, durationMs); });
  for (const microseconds late : LatenessDuringTones(2, true))
    EXPECT_GE(late, ToneLength - Beat);
  EXPECT_TRUE(Errors.empty());
}

}  // namespace
