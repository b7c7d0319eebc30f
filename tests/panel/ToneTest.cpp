// The alarm tone: the generated samples, and playing without a sound device.
#include "panel/alarm/Tone.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

// Sign changes between consecutive nonzero samples: two per period.
int SignChanges(const std::vector<int16_t>& samples) {
  int changes = 0;
  int last = 0;
  for (int16_t s : samples) {
    const int sign = (s > 0) - (s < 0);
    if (sign != 0 && last != 0 && sign != last)
      ++changes;
    if (sign != 0)
      last = sign;
  }
  return changes;
}

int Peak(std::vector<int16_t>::const_iterator begin, std::vector<int16_t>::const_iterator end) {
  int peak = 0;
  for (auto i = begin; i != end; ++i)
    peak = std::max(peak, std::abs(int(*i)));
  return peak;
}

TEST(toneSamples, CountPitchAndLevel) {
  const struct {
    uint16_t frequency;
    uint32_t durationMs;
  } cases[] = {{1000, 200}, {440, 500}, {3000, 100}, {1000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.durationMs << " ms");
    const auto samples = toneSamples(c.frequency, c.durationMs);
    ASSERT_EQ(samples.size(), size_t(ToneSampleRate) * c.durationMs / 1000);
    const int periodsTimesTwo = int(2 * c.frequency * c.durationMs / 1000);
    EXPECT_NEAR(SignChanges(samples), periodsTimesTwo - 1, 3);

    const int peak = Peak(samples.begin(), samples.end());
    EXPECT_GE(peak, 8000);   // audible
    EXPECT_LE(peak, 32767);  // never clipped
    EXPECT_GT(*std::min_element(samples.begin(), samples.end()), -32768);
  }
}

TEST(toneSamples, FadesInAndOut) {
  const auto samples = toneSamples(1000, 200);
  const int peak = Peak(samples.begin(), samples.end());
  const size_t ms = ToneSampleRate / 1000;
  // The first and last millisecond stay well below the level of the middle.
  EXPECT_LT(Peak(samples.begin(), samples.begin() + ms), peak / 2);
  EXPECT_LT(Peak(samples.end() - ms, samples.end()), peak / 2);
  EXPECT_LT(std::abs(samples.front()), peak / 20);
  EXPECT_LT(std::abs(samples.back()), peak / 20);
}

TEST(toneSamples, NoDurationNoSamples) { EXPECT_TRUE(toneSamples(1000, 0).empty()); }

// Runs in a child process: points ALSA's default device at its file plugin in
// folder, plays tones and exits with 0 when the file holds exactly their samples
// each time (the plugin starts the file anew at each opening).
[[noreturn]] void PlayIntoFileAndCompare(const QString& folder) {
  const QString raw = folder + "/tone.raw";
  const QString config = folder + "/asound.conf";
  {
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
      _exit(2);
    f.write("pcm.!default {\n  type file\n  slave.pcm { type null }\n  format \"raw\"\n  file \"" +
            QFile::encodeName(raw) + "\"\n}\n");
  }
  setenv("ALSA_CONFIG_PATH", QFile::encodeName(config).constData(), 1);
  bool same = true;
  // One tone longer than the device's buffer, one shorter, which the device
  // does not start by itself.
  for (const auto& [frequency, durationMs] :
       {std::pair<uint16_t, uint32_t>{1000, 200}, {440, 30}}) {
    playTone(frequency, durationMs);
    const auto expected = toneSamples(frequency, durationMs);
    QFile f(raw);
    const QByteArray played = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const size_t bytes = expected.size() * sizeof(int16_t);
    if (size_t(played.size()) != bytes ||
        std::memcmp(played.constData(), expected.data(), bytes) != 0) {
      fprintf(stderr, "%u Hz %u ms: played %lld bytes, expected %zu\n", unsigned(frequency),
              unsigned(durationMs), static_cast<long long>(played.size()), bytes);
      same = false;
    }
  }
  QDir(folder).removeRecursively();  // the child ends without running destructors
  _exit(same ? 0 : 1);
}

// The whole path of a device that works: open, set up, write, wait, close.
// Runs in a fresh process, so no earlier failure to open a device is remembered.
TEST(playTone, PlaysTheWholeToneOnADevice) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EXIT(PlayIntoFileAndCompare(dir.path()), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The tone's thread calls this at every tick that sounds. Without a sound device
// (as on build machines) it must come back soon and say nothing, so the next
// tick's tone is not dropped; with one, it plays and still returns within its
// bounded wait.
TEST(playTone, ReturnsAndStaysSilentWithoutDevice) {
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i)
    playTone(1000, 200);
  playTone(1000, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

}  // namespace
