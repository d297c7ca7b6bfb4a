#pragma once
// Simulator scenarios that several tests run the programs against.

// Line 1: channel 0 reads, channel 1's sensor fails its CRC; line 2 is short-circuited.
inline constexpr char FaultyScenario[] = R"({
  "lines": [
    { "fault": "none",
      "devices": [ { "rom": "28FF0A1B2C3D018C", "channel": 0, "temperature": 21.5 },
                   { "rom": "28FF0A1B2C3D026E", "channel": 1, "temperature": 22.8, "fault": "CRC error" } ] },
    { "fault": "short circuit",
      "devices": [ { "rom": "2803119744AB20D0", "channel": 20, "temperature": -12.5 } ] }
  ]
})";
