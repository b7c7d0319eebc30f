// The tone's own thread: tones play there, one at a time, a request that comes
// while one plays is dropped, shutdown gives a tone in progress no more than its
// own length, and without a sound device nothing hangs or prints.
#include "panel/alarm/ToneWorker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "tests/support/PacedToneSink.h"
#include "tests/support/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(ToneWorker, PlaysEachToneOnItsOwnThreadAndDropsRequestsWhileOnePlays) {
  PacedToneSink sink;
  ToneWorker worker(
      [&sink](uint16_t f, uint32_t ms, std::stop_token stop) { sink.play(f, ms, stop); });
  ASSERT_TRUE(worker.request(1000, 1000));
  // Asked again at once and while the first still plays: each is dropped, and
  // none waits for the device.
  const auto asked = Clock::now();
  int dropped = 0;
  for (int i = 0; i < 5; ++i)
    dropped += worker.request(440, 200) ? 0 : 1;
  EXPECT_LT(Clock::now() - asked, 500ms);
  EXPECT_EQ(dropped, 5);
  ASSERT_TRUE(WaitUntil([&] { return sink.count() == 1; }));
  // Once it has played, the next request is taken.
  ASSERT_TRUE(WaitUntil([&] { return worker.request(3000, 50); }));
  ASSERT_TRUE(WaitUntil([&] { return sink.count() == 2; }));

  const auto played = sink.played();
  EXPECT_EQ(played[0].frequency, 1000);
  EXPECT_EQ(played[0].durationMs, 1000u);
  EXPECT_GE(played[0].ended - played[0].began, 1000ms);  // the sink kept its pace
  EXPECT_EQ(played[1].frequency, 3000);
  EXPECT_EQ(played[1].durationMs, 50u);
  for (const auto& tone : played) {
    EXPECT_NE(tone.thread, std::this_thread::get_id());
    EXPECT_FALSE(tone.stopped);
  }
  EXPECT_GE(played[1].began, played[0].ended);  // one at a time
}

// A device that stalls (takes far longer than the tone) is given the tone's own
// length from the request, then asked to stop; one that keeps its pace plays out.
TEST(ToneWorker, ShutdownWaitsForATonePlayingAtMostItsOwnLength) {
  struct Case {
    const char* what;
    uint32_t deviceMs;  // how long the device takes for a 200 ms tone
    bool stopped;
  } cases[] = {{"stalled device", 20000, true}, {"device at its pace", 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PacedToneSink sink;
    std::atomic<bool> playing{false};
    std::optional<ToneWorker> worker;
    worker.emplace([&](uint16_t f, uint32_t, std::stop_token stop) {
      playing = true;
      sink.play(f, c.deviceMs, stop);
    });
    const auto asked = Clock::now();
    ASSERT_TRUE(worker->request(1000, 200));
    ASSERT_TRUE(WaitUntil([&] { return playing.load(); }));
    worker->request(1000, 200);  // dropped; nothing new starts at shutdown
    const auto down = Clock::now();
    worker.reset();
    const auto shutdown = Clock::now() - down;
    ASSERT_EQ(sink.count(), 1u);
    const auto tone = sink.played()[0];
    EXPECT_EQ(tone.stopped, c.stopped);
    if (c.stopped) {  // not before the tone's own length had passed
      EXPECT_GE(tone.ended - asked, 200ms);
    }
    EXPECT_LT(shutdown, 10s);  // far from the stalled device's 20 s
  }
}

// Runs in a child process, so that no earlier opening of a device is remembered:
// ALSA's default device is a card that does not exist. The worker plays tones on
// it, each returns, nothing is printed, and shutdown returns. Exit 0 when so.
[[noreturn]] void PlayWithoutDevice(const QString& folder) {
  const QString config = folder + "/asound.conf";
  {
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
      _exit(2);
    f.write("pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n");
  }
  setenv("ALSA_CONFIG_PATH", QFile::encodeName(config).constData(), 1);
  testing::internal::CaptureStderr();
  std::atomic<int> played{0};
  bool ok = true;
  {
    ToneWorker worker;
    worker.setPlayer([&played](uint16_t f, uint32_t ms, std::stop_token stop) {
      playTone(f, ms, stop);
      ++played;
    });
    for (int i = 1; i <= 3 && ok; ++i) {
      ok = WaitUntil([&] { return worker.request(1000, 200); }, 10000) &&
           WaitUntil([&] { return played == i; }, 10000);
    }
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  _exit(ok && printed.empty() ? 0 : 1);
}

TEST(ToneWorker, WithoutASoundDeviceNeitherHangsNorPrints) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EXIT(PlayWithoutDevice(dir.path()), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
