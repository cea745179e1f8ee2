// A stretch of frames over delay rings, cut where a ring wraps: whole vectors
// as far as every ring runs on without wrapping, single frames where one
// would wrap inside a vector.
#pragma once

#include <algorithm>

namespace dsp {

// Frames 0 to n in runs: room(t) gives how many frames the rings take from
// frame t before the nearest wrap; vectors(t, end) runs frames t to end, whole
// vectors of W frames, and frame(t) frame t alone, each advancing the rings.
template <int W, typename Room, typename Vectors, typename Frame>
[[gnu::always_inline]] inline void ringRuns(int n, Room room, Vectors vectors, Frame frame) {
    int t = 0;
    while (t < n) {
        const int end = t + (std::min(n - t, static_cast<int>(room(t))) & ~(W - 1));
        if (end > t) {
            vectors(t, end);
            t = end;
            if (t == n) break;
        }
        frame(t);
        ++t;
    }
}

}  // namespace dsp
