// Soak run: the built plug-in, loaded as a host loads it, fed audio at extreme
// settings for as long as asked, with random automation, program changes and
// state round trips across every sample rate and block size a host may use.
//
// Every output sample must be finite, not subnormal and within the bound the
// signal chain allows; the effect must never go dead on loud input (a
// non-finite value caught in its memories would silence it). A fixed workload
// is timed before and after the run on the same instance; with --check-creep
// the run fails if the instance has grown grossly slower.
//
// Usage: palekiln_soak [--seconds S] [--seed N] [--plugin PATH] [--check-creep]
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/Random.h"
#include "hostlib/VstHost.h"
#include "vst2/vst2.h"

namespace {

using vsthost::Random;

// The loudest output the chain can make from an input of peak a. The drive
// leaves at most 1; the reverb adds at most 2.5 x 8 combs x 0.0375 / (1 - 0.96)
// through four allpasses whose impulse responses sum to 3 in magnitude; the
// swirl only mixes; the low-passes and the tone filter gain at most 2.4 (the
// absolute sums of their impulse responses at their worst cutoffs); the mix is
// a cross-fade with the input; the volume gains at most +6 dB.
double outputBound(double inputPeak) {
    const double reverb = 2.5 * 8.0 * (1.25 * 2.0 * 0.015) / (1.0 - 0.96) * 81.0;
    const double processed = (1.0 + reverb) * 2.4;
    return 1.9953 * std::max(inputPeak, processed) * 1.001;
}

// Medians without keeping millions of samples: log-spaced bins from 0.01 ns
// up, 0.5 % apart.
class LogHistogram {
public:
    void add(double v) {
        ++count_;
        const double x = std::log(std::max(v, kLow) / kLow) / std::log(kRatio);
        const auto bin = static_cast<std::size_t>(std::min(x, static_cast<double>(kBins - 1)));
        ++bins_[bin];
    }
    std::uint64_t count() const { return count_; }
    double median() const {
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBins; ++i) {
            seen += bins_[i];
            if (2 * seen >= count_) return kLow * std::pow(kRatio, static_cast<double>(i) + 0.5);
        }
        return 0.0;
    }

private:
    static constexpr double kLow = 0.01;
    static constexpr double kRatio = 1.005;
    static constexpr std::size_t kBins = 4700;  // up to 0.01 x 1.005^4700, about 1.5e8 ns
    std::vector<std::uint64_t> bins_ = std::vector<std::uint64_t>(kBins);
    std::uint64_t count_ = 0;
};

double threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

VstTimeInfo gTime{};
bool gAnswerTime = true;

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return gAnswerTime ? reinterpret_cast<VstIntPtr>(&gTime) : 0;
    return 0;
}

enum class Signal { Noise, HotNoise, Square, Sweep, Impulses, Dc, Silence, Subnormal, Count };

// One stretch of input of a single kind, continuous across blocks.
struct Generator {
    Signal kind = Signal::Noise;
    float amplitude = 1.0f;
    double phase = 0.0;
    double increment = 0.01;
    std::int64_t left = 0;  // frames until the next kind

    void choose(Random& rng, double rate) {
        kind = static_cast<Signal>(rng.below(static_cast<std::int32_t>(Signal::Count)));
        amplitude = static_cast<float>(0.5 + 0.5 * rng.unit());
        increment = (20.0 + rng.unit() * 0.45 * rate) / rate;
        left = static_cast<std::int64_t>(rate * (0.01 + 0.3 * rng.unit())) + 1;
    }
    bool loud() const { return kind == Signal::Noise || kind == Signal::HotNoise; }
    float sample(Random& rng) {
        phase += increment;
        if (phase >= 1.0) phase -= 1.0;
        switch (kind) {
            case Signal::Noise:
                return amplitude * rng.bipolar();
            case Signal::HotNoise:
                return 4.0f * rng.bipolar();
            case Signal::Square:
                return phase < 0.5 ? amplitude : -amplitude;
            case Signal::Sweep:
                increment = std::min(increment * 1.00001, 0.49);
                return amplitude * static_cast<float>(std::sin(6.283185307179586 * phase));
            case Signal::Impulses:
                return rng.chance(0.001) ? amplitude : 0.0f;
            case Signal::Dc:
                return amplitude;
            case Signal::Silence:
                return 0.0f;
            case Signal::Subnormal:
                return 1e-39f * rng.bipolar();
            case Signal::Count:
                break;
        }
        return 0.0f;
    }
};

// Automation biased to the ends of each range, with the odd value a careless
// host sends.
float automationValue(Random& rng) {
    const double r = rng.unit();
    if (r < 0.35) return 0.0f;
    if (r < 0.70) return 1.0f;
    if (r < 0.74) return -0.5f;
    if (r < 0.78) return 1.5f;
    if (r < 0.79) return std::numeric_limits<float>::quiet_NaN();
    if (r < 0.80) return std::numeric_limits<float>::infinity();
    return static_cast<float>(rng.unit());
}

struct Totals {
    std::uint64_t rounds = 0, blocks = 0, frames = 0, programChanges = 0, chunkTrips = 0,
                  failures = 0;
    double audioSeconds = 0.0, inputPeak = 0.0, outputPeak = 0.0;
};

bool fail(Totals& totals, const char* what, double rate, std::int32_t frames) {
    if (totals.failures++ < 20)
        std::fprintf(stderr, "FAIL: %s (%.3f Hz, block of %d)\n", what, rate, frames);
    return false;
}

// Thread CPU time per block of one fixed workload: the first program at
// 48 kHz, 512-frame blocks of the same noise every time. The least of three
// medians, since other work on the machine only ever adds time.
double referenceBlockNanoseconds(AEffect* fx) {
    constexpr std::int32_t kFrames = 512;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    fx->dispatcher(fx, effMainsChanged, 0, 0, nullptr, 0.0f);
    fx->dispatcher(fx, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    fx->dispatcher(fx, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    fx->dispatcher(fx, effSetProgram, 0, 0, nullptr, 0.0f);
    fx->dispatcher(fx, effMainsChanged, 0, 1, nullptr, 0.0f);
    Random rng{12345};
    double least = 0.0;
    for (int round = 0; round < 3; ++round) {
        LogHistogram perBlock;
        for (int block = 0; block < 200; ++block) {
            for (std::int32_t i = 0; i < kFrames; ++i) {
                inL[static_cast<std::size_t>(i)] = 0.5f * rng.bipolar();
                inR[static_cast<std::size_t>(i)] = 0.5f * rng.bipolar();
            }
            const double before = threadCpuNanoseconds();
            fx->processReplacing(fx, ins, outs, kFrames);
            perBlock.add(threadCpuNanoseconds() - before);
        }
        least = round == 0 ? perBlock.median() : std::min(least, perBlock.median());
    }
    return least;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    std::uint64_t seed = 1;
    const char* pluginPath = PALEKILN_PLUGIN_PATH;
    bool checkCreep = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--check-creep")) {
            checkCreep = true;
        } else if (hasValue && !std::strcmp(argv[i], "--seconds")) {
            seconds = std::atof(argv[++i]);
        } else if (hasValue && !std::strcmp(argv[i], "--seed")) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (hasValue && !std::strcmp(argv[i], "--plugin")) {
            pluginPath = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--seed N] [--plugin PATH] [--check-creep]\n",
                         argv[0]);
            return 2;
        }
    }

    std::unique_ptr<vsthost::Library> library;
    try {
        library = std::make_unique<vsthost::Library>(pluginPath);
    } catch (const vsthost::LoadError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    vsthost::Instance instance(*library, host);
    AEffect* fx = instance.effect;
    if (!fx) {
        std::fprintf(stderr, "no instance from %s\n", pluginPath);
        return 2;
    }
    auto dispatch = [fx](VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr = nullptr,
                         float opt = 0.0f) {
        return fx->dispatcher(fx, op, index, value, ptr, opt);
    };

    const double rates[] = {1000.0,   8000.0,   11025.0, 16000.0,  22050.0,  32000.0,  44100.0,
                            48000.0,  88200.0,  96000.0, 176400.0, 192000.0, 352800.0, 384000.0,
                            705600.0, 768000.0, 44099.5, 47999.75, 7999.9,   96000.001};
    const std::int32_t sizes[] = {1,   2,   3,    7,    31,   32,   64,   100,  128,
                                  441, 512, 1000, 1024, 2047, 4096, 8192, 16384};
    constexpr std::int32_t kMaxFrames = 16384;
    std::vector<float> inL(kMaxFrames), inR(kMaxFrames), outL(kMaxFrames), outR(kMaxFrames);
    std::vector<std::uint8_t> loud(kMaxFrames);  // the input frame is loud noise
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(note);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);

    Random rng{seed};
    Generator generator;
    Totals totals;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<std::uint8_t> savedChunk;

    const double referenceBefore = referenceBlockNanoseconds(fx);
    while (elapsed() < seconds) {
        const double rate = rates[totals.rounds % (sizeof(rates) / sizeof(rates[0]))];
        const bool varying = rng.chance(0.5);
        const std::int32_t fixedSize = sizes[rng.below(sizeof(sizes) / sizeof(sizes[0]))];
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        dispatch(effSetBlockSize, 0, varying ? kMaxFrames : fixedSize);
        dispatch(effMainsChanged, 0, 1);
        generator.choose(rng, rate);
        ++totals.rounds;

        // Dead output: a run of exact zeros while loud noise goes in.
        std::int64_t deadRun = 0;
        const std::int64_t deadLimit =
            std::max<std::int64_t>(static_cast<std::int64_t>(rate), 4096);
        const auto roundFrames = static_cast<std::int64_t>(std::min(rate * 0.5, 400000.0));
        for (std::int64_t done = 0; done < roundFrames && totals.failures == 0;) {
            if ((totals.blocks & 255) == 0 && elapsed() >= seconds) break;
            const std::int32_t n =
                varying ? 1 + rng.below(rng.chance(0.3) ? 64 : kMaxFrames) : fixedSize;
            for (std::int32_t i = 0; i < n; ++i) {
                if (--generator.left <= 0) generator.choose(rng, rate);
                loud[static_cast<std::size_t>(i)] = generator.loud();
                inL[static_cast<std::size_t>(i)] = generator.sample(rng);
                inR[static_cast<std::size_t>(i)] =
                    rng.chance(0.5) ? inL[static_cast<std::size_t>(i)] : generator.sample(rng);
                totals.inputPeak =
                    std::max(totals.inputPeak,
                             static_cast<double>(std::fabs(inL[static_cast<std::size_t>(i)])));
                totals.inputPeak =
                    std::max(totals.inputPeak,
                             static_cast<double>(std::fabs(inR[static_cast<std::size_t>(i)])));
            }

            if (rng.chance(0.3))
                for (std::int32_t k = 1 + rng.below(3); k > 0; --k)
                    fx->setParameter(fx, rng.below(10), automationValue(rng));
            if (rng.chance(0.005)) {
                dispatch(effSetProgram, 0, rng.below(21));
                ++totals.programChanges;
                deadRun = 0;  // the reset that follows would clear what we look for
            }
            if (rng.chance(0.002)) {
                void* data = nullptr;
                const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                savedChunk.assign(bytes, bytes + size);
                if (dispatch(effSetChunk, 0, size, savedChunk.data()) != 1)
                    fail(totals, "own chunk refused", rate, n);
                ++totals.chunkTrips;
                deadRun = 0;
            }
            gAnswerTime = rng.chance(0.5);
            if (rng.chance(0.1)) {
                note.deltaFrames = rng.below(n + 8) - 4;
                note.midiData[0] = static_cast<char>(0x80 + rng.below(0x80));
                dispatch(effProcessEvents, 0, 0, &events);
            }

            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            const bool inPlace = rng.chance(0.25);
            if (inPlace) {
                std::copy_n(inL.begin(), n, outL.begin());
                std::copy_n(inR.begin(), n, outR.begin());
                ins[0] = outL.data();
                ins[1] = outR.data();
            }
            fx->processReplacing(fx, ins, outs, n);

            const double bound = outputBound(totals.inputPeak);
            for (std::int32_t i = 0; i < n; ++i) {
                for (float y :
                     {outL[static_cast<std::size_t>(i)], outR[static_cast<std::size_t>(i)]}) {
                    if (!std::isfinite(y))
                        fail(totals, "output not finite", rate, n);
                    else if (std::fpclassify(y) == FP_SUBNORMAL)
                        fail(totals, "subnormal output", rate, n);
                    else if (std::fabs(y) > bound)
                        fail(totals, "output beyond the chain's bound", rate, n);
                    totals.outputPeak =
                        std::max(totals.outputPeak, static_cast<double>(std::fabs(y)));
                }
                const bool silent = outL[static_cast<std::size_t>(i)] == 0.0f &&
                                    outR[static_cast<std::size_t>(i)] == 0.0f;
                deadRun = (loud[static_cast<std::size_t>(i)] && silent) ? deadRun + 1
                                                                        : (silent ? deadRun : 0);
                if (deadRun > deadLimit) {
                    fail(totals, "output dead on loud input", rate, n);
                    deadRun = 0;
                }
            }
            done += n;
            ++totals.blocks;
            totals.frames += static_cast<std::uint64_t>(n);
            totals.audioSeconds += n / rate;
        }
        if (totals.failures) break;
    }
    const double referenceAfter = referenceBlockNanoseconds(fx);
    instance.close();
    const double creep = referenceAfter / std::max(referenceBefore, 1.0);
    std::printf("soak: %.1f s wall, %" PRIu64 " rounds, %" PRIu64 " blocks, %" PRIu64
                " frames (%.2f h of audio)\n",
                elapsed(), totals.rounds, totals.blocks, totals.frames,
                totals.audioSeconds / 3600.0);
    std::printf("soak: %" PRIu64 " program changes, %" PRIu64
                " chunk round trips; peak input %.3g, peak output %.3g (bound %.4g)\n",
                totals.programChanges, totals.chunkTrips, totals.inputPeak, totals.outputPeak,
                outputBound(totals.inputPeak));
    std::printf(
        "soak: CPU per reference block (least median of three) %.0f ns before the run, %.0f ns "
        "after: "
        "x%.2f\n",
        referenceBefore, referenceAfter, creep);
    if (totals.failures) {
        std::printf("soak: FAILED (%" PRIu64 " failures)\n", totals.failures);
        return 1;
    }
    // A soak, not a benchmark: only a gross creep fails it, and only when asked
    // (the short run among the tests never judges time).
    if (checkCreep && creep > 3.0) {
        std::printf("soak: FAILED: CPU per frame crept by x%.2f\n", creep);
        return 1;
    }
    std::printf("soak: ok\n");
    return 0;
}
