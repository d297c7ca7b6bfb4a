#pragma once
// The recorder's sampling period in the per-user settings: key "Recorder", value "Period".

inline constexpr int DefaultRecorderPeriod = 60;

// The stored period in seconds. A missing key or value, a value of another type and
// a period outside what the recorder session runs give the default 60 s.
int ReadRecorderPeriod();
// Stores the period; a store that refuses is ignored.
void WriteRecorderPeriod(int seconds);
