// The alarm tone: a sine generated in memory and played on ALSA's default
// device. Every wait has a deadline and gives way to a stop request within one
// short wait, and a missing device is asked for again only after a pause, so that
// the tone's thread is free for the next tick and lets the panel shut down in time.
#include "panel/alarm/Tone.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double Amplitude = 0.5 * 32767;                    // half scale: clear, not harsh
constexpr uint64_t FadeSamples = ToneSampleRate * 5 / 1000;  // 5 ms against clicks
constexpr uint32_t ChunkFrames = ToneSampleRate / 50;        // 20 ms per write
constexpr unsigned LatencyUs = 100000;
constexpr auto ExtraWait = 500ms;       // beyond the tone's own length, at most
constexpr auto RetryAfterFailure = 5s;  // before asking a failed device again

uint64_t SampleCount(uint32_t durationMs) { return uint64_t(durationMs) * ToneSampleRate / 1000; }

// Sample i of a tone of total samples.
int16_t ToneSample(uint16_t frequency, uint64_t total, uint64_t i) {
  const uint64_t fade = std::min(FadeSamples, total / 2);
  double gain = 1.0;
  if (i < fade)
    gain = double(i) / double(fade);
  else if (total - 1 - i < fade)
    gain = double(total - 1 - i) / double(fade);
  // The phase comes from an exact integer product, so long tones keep their pitch.
  const uint64_t step = uint64_t(frequency) * i % ToneSampleRate;
  const double phase = 2 * std::numbers::pi * double(step) / ToneSampleRate;
  return int16_t(std::lround(Amplitude * gain * std::sin(phase)));
}

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Clock tick before which a failed device is not asked again.
std::atomic<Clock::rep> NextAttempt{Clock::time_point::min().time_since_epoch().count()};

void BackOff() { NextAttempt = (Clock::now() + RetryAfterFailure).time_since_epoch().count(); }

snd_pcm_t* OpenDevice() {
  // ALSA reports a missing card on stderr unless told otherwise.
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(SilentAlsaError); });
  if (Clock::now().time_since_epoch().count() < NextAttempt)
    return nullptr;

  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    BackOff();
    return nullptr;
  }
  // Native 16-bit samples (S16_LE on the target), mono, resampled by ALSA if needed.
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, ToneSampleRate,
                         1, LatencyUs) < 0) {
    snd_pcm_close(pcm);
    BackOff();
    return nullptr;
  }
  return pcm;
}

// Writes the whole tone unless the device fails, the deadline passes or stop is asked.
bool WriteTone(snd_pcm_t* pcm, uint16_t frequency, uint64_t total, Clock::time_point deadline,
               const std::stop_token& stop) {
  std::vector<int16_t> chunk;
  for (uint64_t written = 0; written < total;) {
    chunk.resize(size_t(std::min<uint64_t>(ChunkFrames, total - written)));
    for (size_t k = 0; k < chunk.size(); ++k)
      chunk[k] = ToneSample(frequency, total, written + k);
    for (size_t offset = 0; offset < chunk.size();) {
      if (Clock::now() >= deadline || stop.stop_requested())
        return false;
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm, chunk.data() + offset, chunk.size() - offset);
      if (n > 0)
        offset += size_t(n);
      else if (n == 0 || n == -EAGAIN)
        snd_pcm_wait(pcm, 10);  // buffer full
      else if (snd_pcm_recover(pcm, int(n), 1) < 0)
        return false;
    }
    written += chunk.size();
  }
  return true;
}

// Waits until the device has played what was written, the deadline passes or stop
// is asked.
bool WaitPlayed(snd_pcm_t* pcm, Clock::time_point deadline, const std::stop_token& stop) {
  // A tone shorter than the buffer has not reached the start threshold.
  if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm) < 0)
    return false;
  // No drain: it can hang on some setups. The stream runs until its buffer is empty.
  while (snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0)
      break;
    if (Clock::now() >= deadline || stop.stop_requested())
      return false;
    const auto left = std::chrono::microseconds(int64_t(delay) * 1000000 / ToneSampleRate);
    std::this_thread::sleep_for(std::min<std::chrono::microseconds>(left, 10ms));
  }
  return true;
}

}  // namespace

std::vector<int16_t> toneSamples(uint16_t frequency, uint32_t durationMs) {
  const uint64_t total = SampleCount(durationMs);
  std::vector<int16_t> samples(static_cast<size_t>(total));
  for (uint64_t i = 0; i < total; ++i)
    samples[size_t(i)] = ToneSample(frequency, total, i);
  return samples;
}

void playTone(uint16_t frequency, uint32_t durationMs, std::stop_token stop) {
  const uint64_t total = SampleCount(durationMs);
  if (total == 0)
    return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(durationMs) + ExtraWait;
  snd_pcm_t* pcm = OpenDevice();
  if (!pcm)
    return;
  // A device that fails or stalls is left alone for a while, so that the next
  // ticks do not wait on it again; a tone cut short on purpose says nothing of it.
  const bool played =
      WriteTone(pcm, frequency, total, deadline, stop) && WaitPlayed(pcm, deadline, stop);
  if (!played && !stop.stop_requested())
    BackOff();
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
}
