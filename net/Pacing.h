// The clock and the pauses that pace the poll loop and the socket waits: a wrapping
// millisecond tick, and a sleep that corrects for the wake-up latency it learns.
#pragma once

#include <chrono>
#include <cstdint>

// Wrapping 32-bit millisecond tick of a steady clock; elapsed = now - start (unsigned).
uint32_t tickMs();

// Sleeps for the duration (nothing for 0). Each thread learns the wake-up latency
// of its sleeps and asks for that much less, so a pause lasts its length on average.
void sleepFor(std::chrono::milliseconds duration);
