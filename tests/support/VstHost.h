// The tests' host: the shared host library over the built plug-in, whose
// instances record every callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

}  // namespace testhost
