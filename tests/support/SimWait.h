#pragma once

// How long a test waits for the simulator to answer, connect or stream, in ms:
// far above what any machine needs, so a test waits for its condition and a
// slow machine only makes it slower, never makes it fail.
inline constexpr int kWait = 20000;
