// Instruction counts per stereo frame, for Pale Kiln and for the yardstick, on
// the same material through the same loop. Run under callgrind (see
// callgrind.sh): collection is switched on only around each measured loop and
// every loop is dumped under its own name, so set-up and warm-up never count.
// Natively the same program just runs the cases (a quick smoke test).
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchHost.h"
#include "TestSignals.h"
#include "Yardstick.h"

#ifndef PALEKILN_PLUGIN_PATH
#error "PALEKILN_PLUGIN_PATH must name the built palekiln.so"
#endif

namespace {

// Measures plug-in and yardstick by running each over the same stretch of prepared noise. A case
// builds a fresh processor, warms it up uncounted, toggles collection on for the measured blocks
// and off again, then dumps the counts under the case's name. A tail case does the same for the
// plug-in alone, comparing loud input with silence after a burst. The loaded library and the
// material are shared by the cases, so both must outlive them.
constexpr std::size_t kMaterialFrames = std::size_t{1} << 15;
// Both counts are multiples of 64 and 512, so integer division loses no frames: 8192 frames are
// 128 or 16 blocks. Warm-up plus measurement is 20480 frames, below the 32768 of material, so
// these cases never reach the wrap.
constexpr int kWarmUpFrames = 12288;
constexpr int kMeasuredFrames = 8192;

// Hands out pointers into the material without copying, so the source must outlive the feed. A
// block that would run past the end restarts at frame 0, which needs a block no longer than the
// material.
struct Feed {
    benchsignal::Stereo& src;
    std::size_t pos = 0;
    std::pair<float*, float*> next(int block) {
        const auto b = static_cast<std::size_t>(block);
        if (pos + b > src.frames()) pos = 0;
        std::pair<float*, float*> p{src.left.data() + pos, src.right.data() + pos};
        pos += b;
        return p;
    }
};

void dump(const std::string& name) {
    // The dump also zeroes callgrind's counters, so each one holds only what was collected since
    // the last.
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    std::printf("%s\n", name.c_str());
}

void runCase(const benchhost::Library& lib, const std::string& name, double rate, int block,
             int program, benchsignal::Stereo& material) {
    std::vector<float> outL(static_cast<std::size_t>(block)), outR(static_cast<std::size_t>(block));
    float* outs[2] = {outL.data(), outR.data()};
    const int blocks = kMeasuredFrames / block;
    {
        benchhost::Instance fx(lib, rate, block, program);
        Feed feed{material};
        for (int i = 0; i < kWarmUpFrames / block; ++i) {
            auto in = feed.next(block);
            float* ins[2] = {in.first, in.second};
            fx.process(ins, outs, block);
        }
        // This flips the state rather than setting it: collection must be off when the program
        // starts, and every toggle needs its partner, or later cases would count their set-up
        // instead of their loops.
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < blocks; ++i) {
            auto in = feed.next(block);
            float* ins[2] = {in.first, in.second};
            fx.process(ins, outs, block);
        }
        CALLGRIND_TOGGLE_COLLECT;
        // The last number is the frames measured, the divisor for a per-frame figure, as in "pk
        // defaults/48000/512 8192".
        dump("pk " + name + " " + std::to_string(blocks * block));
    }
    {
        auto yard = std::make_unique<yardstick::Reverb>(rate);
        // A new feed starts at frame 0 again, so the yardstick is measured on the same frames,
        // 12288 to 20479, as the plug-in.
        Feed feed{material};
        for (int i = 0; i < kWarmUpFrames / block; ++i) {
            auto in = feed.next(block);
            yard->process(in.first, in.second, outL.data(), outR.data(), block);
        }
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < blocks; ++i) {
            auto in = feed.next(block);
            yard->process(in.first, in.second, outL.data(), outR.data(), block);
        }
        CALLGRIND_TOGGLE_COLLECT;
        dump("yard " + name + " " + std::to_string(blocks * block));
    }
}

// Silence after a loud burst against the loud signal itself, big reverb.
void runTail(const benchhost::Library& lib, benchsignal::Stereo& loud, benchsignal::Stereo& quiet) {
    const double rate = 48000;
    const int block = 512;
    std::vector<float> outL(block), outR(block);
    float* outs[2] = {outL.data(), outR.data()};
    for (int silent = 0; silent < 2; ++silent) {
        // A new instance for each pass keeps the first pass's tail out of the second.
        benchhost::Instance fx(lib, rate, block);
        fx.setParameter(3, 1.0f);  // verb 100 %
        fx.setParameter(5, 1.0f);  // Cathedral
        Feed feedLoud{loud}, feedQuiet{quiet};
        // Two seconds of loud noise, then (for the silent case) ten of silence:
        // deep into the decay, where subnormals would appear without the flushes.
        const int loudBlocks = static_cast<int>(2.0 * rate / block);
        // At 512 frames the burst truncates to 187 blocks and the silence to 937, just under ten
        // seconds.
        const int quietBlocks = silent ? static_cast<int>(10.0 * rate / block) : 0;
        for (int i = 0; i < loudBlocks + quietBlocks; ++i) {
            auto in = (i < loudBlocks ? feedLoud : feedQuiet).next(block);
            float* ins[2] = {in.first, in.second};
            fx.process(ins, outs, block);
        }
        // Carries on with the feed that warm-up ended on, so the signal continues into the
        // measured blocks.
        Feed& f = silent ? feedQuiet : feedLoud;
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < kMeasuredFrames / block; ++i) {
            auto in = f.next(block);
            float* ins[2] = {in.first, in.second};
            fx.process(ins, outs, block);
        }
        CALLGRIND_TOGGLE_COLLECT;
        dump(std::string("tail ") + (silent ? "silence_after_loud" : "loud") + "/48000/512 " +
             std::to_string(kMeasuredFrames));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = PALEKILN_PLUGIN_PATH;
    if (const char* env = std::getenv("PALEKILN_PLUGIN")) path = env;
    std::string filter = argc > 1 ? argv[1] : "";
    benchhost::Library lib(path);

    auto pink = benchsignal::pinkNoise(kMaterialFrames, 0.5f);
    auto loud = benchsignal::pinkNoise(kMaterialFrames, 1.0f);
    benchsignal::Stereo quiet{std::vector<float>(kMaterialFrames),
                              std::vector<float>(kMaterialFrames)};

    std::vector<std::pair<std::string, int>> presets{{"defaults", -1}};
    {
        // Needed only to read the program names, and destroyed before the first case runs.
        benchhost::Instance probe(lib, 48000.0, 512);
        for (int p = 0; p < probe.numPrograms(); ++p) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "p%02d_", p);
            presets.emplace_back(prefix + benchhost::slug(probe.programName(p)), p);
        }
    }
    for (const auto& [label, program] : presets)
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (int block : {64, 512}) {
                const std::string name = label + "/" + std::to_string(static_cast<int>(rate)) +
                                         "/" + std::to_string(block);
                // The filter is a plain substring of the name without its "pk" or "yard" prefix,
                // so "/96000/" selects both sides of every 96 kHz case.
                if (filter.empty() || name.find(filter) != std::string::npos)
                    runCase(lib, name, rate, block, program, pink);
            }
    // Here the filter must be part of the word "tail" itself; both passes then run.
    if (filter.empty() || std::string("tail").find(filter) != std::string::npos)
        runTail(lib, loud, quiet);
    return 0;
}
