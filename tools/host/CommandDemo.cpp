/*
 * Makes a synthesised stereo beat in memory and saves it as a sound file. The target is checked
 * first, the whole signal is generated next, and the file takes its name only when the writer
 * commits.
 */
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "Demo.h"
#include "Error.h"

namespace host {

namespace {

constexpr const char* kHelp = R"(Usage: palekiln-host generate-demo OUT [--seconds S]

Writes a short synthesised beat (drums, bass and chords, 44.1 kHz stereo) to
try the effect on. Default length 8 seconds.
)";

struct DemoSettings {
    double seconds = 8.0;
};

const OptionTable<DemoSettings> kOptions = {
    {"--seconds", 0, true,
     [](DemoSettings& s, const std::string& v) {
         s.seconds = parseNumber("--seconds", v, 0.1, 600);
     }},
};

}  // namespace

std::vector<OptionName> demoOptionNames() { return namesOf(kOptions); }

int runGenerateDemo(const std::vector<std::string>& args) {
    DemoSettings o;
    const ParsedArgs parsed = parseOptions(args, kOptions, o, "generate-demo");
    if (parsed.help) return printHelp(kHelp), kExitOk;
    requirePositional(parsed.positional, 1, "the file to write");
    constexpr int kRate = 44100;
    const std::string& outPath = parsed.positional[0];
    checkOutputPath(outPath);
    const std::vector<float> signal = makeDemoSignal(kRate, o.seconds);
    SoundWriter out(outPath, 2, kRate, SampleFormat::Auto);
    // Two interleaved floats make one frame, so a signal of 705600 floats is 352800 frames, or 8
    // seconds at 44100 Hz.
    out.write(signal.data(), std::int64_t(signal.size() / 2));
    out.commit();
    return kExitOk;
}

}  // namespace host
