// The alarm tone: a generated sine played on the default sound device.
#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

constexpr uint32_t ToneSampleRate = 48000;

// Mono 16-bit samples of a sine of the given frequency and duration at
// ToneSampleRate, with a few milliseconds of fade in and out against clicks.
std::vector<int16_t> toneSamples(uint16_t frequency, uint32_t durationMs);

// Plays the tone and returns when it has been played, or within a few
// milliseconds of a stop request (the tone is then cut short). Without a usable
// sound device it returns at once (after at most a short bounded wait), silently.
// Blocks for the tone's length: the panel calls it on the tone's own thread
// (ToneWorker), never on the UI thread.
void playTone(uint16_t frequency, uint32_t durationMs, std::stop_token stop = {});
