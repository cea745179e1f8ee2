// Processes a given number of frames and nothing else, so that two runs under
// the instruction-counting emulator (count.sh) differ only by the per-frame
// work: the built plug-in through dlopen as a host drives it, or the
// yardstick built with the same flags, on the benchmarks' pink noise.
//   palekiln_armcount_host pk|yard FRAMES PROGRAM RATE BLOCK   (PROGRAM -1: defaults)
//   palekiln_armcount_host names       the factory programs' case names, one a line
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "TestSignals.h"
#include "Yardstick.h"

#ifndef PALEKILN_PLUGIN_PATH
#error "PALEKILN_PLUGIN_PATH must name the built palekiln.so"
#endif

int main(int argc, char** argv) {
    std::string path = PALEKILN_PLUGIN_PATH;
    if (const char* env = std::getenv("PALEKILN_PLUGIN")) path = env;
    if (argc == 2 && std::strcmp(argv[1], "names") == 0) {
        benchhost::Library lib(path);
        benchhost::Instance probe(lib, 48000.0, 512);
        for (int p = 0; p < probe.numPrograms(); ++p)
            std::printf("p%02d_%s\n", p, benchhost::slug(probe.programName(p)).c_str());
        return 0;
    }
    if (argc != 6 || (std::strcmp(argv[1], "pk") != 0 && std::strcmp(argv[1], "yard") != 0)) {
        std::fprintf(stderr, "usage: %s pk|yard FRAMES PROGRAM RATE BLOCK\n", argv[0]);
        return 2;
    }
    const bool yard = std::strcmp(argv[1], "yard") == 0;
    const long frames = std::atol(argv[2]);
    const int program = std::atoi(argv[3]);
    const double rate = std::atof(argv[4]);
    const int block = std::atoi(argv[5]);

    benchsignal::Stereo material = benchsignal::pinkNoise(std::size_t{1} << 15, 0.5f);
    std::vector<float> outL(static_cast<std::size_t>(block)), outR(static_cast<std::size_t>(block));
    float* outs[2] = {outL.data(), outR.data()};
    double sink = 0.0;
    std::size_t pos = 0;
    auto next = [&] {
        if (pos + static_cast<std::size_t>(block) > material.frames()) pos = 0;
        const std::size_t at = pos;
        pos += static_cast<std::size_t>(block);
        return at;
    };
    if (yard) {
        yardstick::Reverb reverb(rate);
        for (long done = 0; done < frames; done += block) {
            const std::size_t at = next();
            reverb.process(material.left.data() + at, material.right.data() + at, outL.data(),
                           outR.data(), block);
            sink += outL[0];
        }
    } else {
        benchhost::Library lib(path);
        benchhost::Instance fx(lib, rate, block, program);
        for (long done = 0; done < frames; done += block) {
            const std::size_t at = next();
            float* ins[2] = {material.left.data() + at, material.right.data() + at};
            fx.process(ins, outs, block);
            sink += outL[0];
        }
    }
    std::printf("%g\n", sink);  // keeps the output alive
    return 0;
}
