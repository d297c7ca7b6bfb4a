#pragma once
// Lets the user interface run for a while without returning to the caller.

#include <cstdint>

// Returns after ms milliseconds. Meanwhile every event the application receives is
// handled (timer ticks, clicks, repaints), so callers that must not be disturbed
// disable their windows first. With 0 it returns at once without handling events.
void Wait(uint32_t ms);
