#pragma once

#include <vector>

namespace host {

// A few bars of drums, bass and chords, synthesised here so the demo needs no
// recordings from anywhere. Interleaved stereo, peak at -3 dBFS.
std::vector<float> makeDemoSignal(int sampleRate, double seconds);

}  // namespace host
