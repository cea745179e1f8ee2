// The tests' host: the shared host library over the built plug-in, whose
// instances record every callback.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostlib/Random.h"
#include "hostlib/VstHost.h"

#ifndef PALEKILN_PLUGIN_PATH
#error "PALEKILN_PLUGIN_PATH must name the built palekiln.so"
#endif

namespace testhost {

using vsthost::HostCall;
using vsthost::Random;
using vsthost::Recorder;

// PALEKILN_TEST_PLUGIN names another build of the plug-in to drive instead
// (the generic-kernel build, for the comparisons rerun on that path).
struct Library {
    static const vsthost::Library& get() {
        static const vsthost::Library library(path());
        return library;
    }
    static const char* path() {
        const char* other = std::getenv("PALEKILN_TEST_PLUGIN");
        return other && *other ? other : PALEKILN_PLUGIN_PATH;
    }
};

// One plug-in instance with the recording host, or none with `false`.
class Instance : public vsthost::Instance {
public:
    explicit Instance(bool withCallback = true) : vsthost::Instance(Library::get(), withCallback) {}
    bool create(bool withCallback) { return vsthost::Instance::create(withCallback); }
};

// An instance behind a host callback of the test's own, for tests the
// recording host would disturb (it allocates and locks).
struct BareInstance : vsthost::Instance {
    explicit BareInstance(audioMasterCallback host) : vsthost::Instance(Library::get(), host) {}
};

// Deterministic noise within +-0.7, so instances fed the same blocks can be compared.
inline std::vector<float> noise(std::size_t frames, std::uint64_t seed) {
    Random rng(seed);
    std::vector<float> out(frames);
    for (float& v : out) v = 0.7f * rng.bipolar();
    return out;
}

// A stereo signal, compared bit for bit.
struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t n) : l(n), r(n) {}
    bool operator==(const Stereo& o) const {
        return l.size() == o.l.size() &&
               std::memcmp(l.data(), o.l.data(), l.size() * sizeof(float)) == 0 &&
               std::memcmp(r.data(), o.r.data(), r.size() * sizeof(float)) == 0;
    }
};

// Noise in the first half, then silence for the tail.
inline Stereo input(std::size_t frames, std::uint64_t seed) {
    Stereo s(frames);
    s.l = noise(frames, seed);
    s.r = noise(frames, seed + 1);
    for (std::size_t i = frames / 2; i < frames; ++i) s.l[i] = s.r[i] = 0.0f;
    return s;
}

// A normalised value set at a frame, as a host's automation does.
struct Point {
    std::int32_t frame;
    std::int32_t index;
    float value;
};

// The VST 2.4 render the other formats are held to: blocks of `block`
// frames, also split at each point, where the value is set between the
// blocks; `program` selected first unless negative.
inline Stereo renderVst(double rate, std::int32_t program, const Stereo& in, std::int32_t block,
                        const std::vector<Point>& points = {}) {
    Instance fx;
    fx.recorder.record = false;
    if (program >= 0) fx.dispatch(effSetProgram, 0, program);
    fx.start(rate, block);
    Stereo out(in.l.size());
    std::size_t p = 0;
    const auto total = static_cast<std::int32_t>(in.l.size());
    for (std::int32_t done = 0; done < total;) {
        for (; p < points.size() && points[p].frame <= done; ++p)
            fx.set(points[p].index, points[p].value);
        std::int32_t n = std::min(block, total - done);
        if (p < points.size() && points[p].frame < done + n) n = points[p].frame - done;
        fx.processStereo(in.l.data() + done, in.r.data() + done, out.l.data() + done,
                         out.r.data() + done, n);
        done += n;
    }
    return out;
}

}  // namespace testhost
