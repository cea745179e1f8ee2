// The built palekiln-host, run as a user runs it, on small generated files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ToolTestSupport.h"
#include "VstHost.h"

using tooltest::makeSound;
using tooltest::readSound;
using tooltest::runTool;
using tooltest::Sound;
using tooltest::TempDir;

namespace {

float testSignal(std::int64_t i, int channel) {
    // A chirp with a click every 300 frames: level, pitch and transients all move.
    const double t = double(i) / 44100.0;
    // The pitch is the derivative of the phase, 200 + 6000 t Hz, so 2000 frames at 44100 Hz sweep
    // from 200 to about 472 Hz. With the click the sum stays within 0.9. The time always counts
    // 44100 frames to the second, whatever rate the file is given.
    const double chirp = 0.6 * std::sin(2 * 3.141592653589793 * (200 + 3000 * t) * t + channel);
    return float(chirp + (i % 300 == 0 ? 0.3 : 0.0));
}

// What renderDirect() needs to repeat a run of the tool. The test cases fill it by position, so
// the order of the fields matters.
struct DirectSettings {
    int rate;
    std::int32_t block;
    // A negative number selects no program and leaves the plug-in at its defaults.
    std::int32_t program = -1;
    std::vector<std::pair<std::string, std::string>> sets;  // parameter name, typed value
};

// Looks a parameter up by the name the plug-in itself reports. An unknown name fails the test but
// still returns 0, a usable index, so the caller can go on.
std::int32_t paramIndex(testhost::Instance& fx, const std::string& name) {
    for (std::int32_t i = 0; i < fx.effect->numParams; ++i)
        if (fx.text(effGetParamName, i) == name) return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// The same blocks the tool processes, by direct calls on the library: the
// input in blocks, then `tailFrames` of silence in blocks of their own.
Sound renderDirect(const Sound& input, std::int64_t tailFrames, const DirectSettings& s) {
    testhost::Instance fx;
    // The program comes before the single values, because selecting one replaces the values of all
    // parameters and would undo them.
    if (s.program >= 0) fx.dispatch(effSetProgram, 0, s.program);
    for (const auto& [name, value] : s.sets) {
        // The dispatcher takes a pointer to writable characters, so it is given a copy and not the
        // constant setting. A result of 1 means that the plug-in took the text.
        std::string text = value;
        EXPECT_EQ(fx.dispatch(effString2Parameter, paramIndex(fx, name), 0, text.data()), 1)
            << name;
    }
    // Rate and block size are set while the plug-in is switched off; effMainsChanged with value 1
    // then switches it on with both in place.
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, float(s.rate));
    fx.dispatch(effSetBlockSize, 0, s.block);
    fx.dispatch(effMainsChanged, 0, 1);

    Sound out{2, s.rate, {}};
    std::vector<float> inL(std::size_t(s.block)), inR(std::size_t(s.block)),
        outL(std::size_t(s.block)), outR(std::size_t(s.block));
    // Processes one stretch in blocks, the last one shorter if need be: 1037 frames at a block
    // size of 96 give ten full blocks and one of 77.
    auto run = [&](std::int64_t start, std::int64_t frames, bool silent) {
        for (std::int64_t done = 0; done < frames;) {
            const auto n = std::int32_t(std::min<std::int64_t>(s.block, frames - done));
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int64_t f = start + done + i;
                const int c = input.channels;
                inL[std::size_t(i)] = silent ? 0.0f : input.samples[std::size_t(f * c)];
                // A mono input has no second sample in its frame, so the offset stays 0 and the
                // right input gets the same sample as the left. During silence the samples are not
                // touched, so the tail may run past the end of the input.
                inR[std::size_t(i)] =
                    silent ? 0.0f : input.samples[std::size_t(f * c + (c > 1 ? 1 : 0))];
            }
            fx.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), n);
            for (std::int32_t i = 0; i < n; ++i) {
                out.samples.push_back(outL[std::size_t(i)]);
                out.samples.push_back(outR[std::size_t(i)]);
            }
            done += n;
        }
    };
    // Two separate runs keep the border between input and tail on a block border: a partial last
    // block of sound is not filled up with silence. The plug-in keeps its state between them, so
    // reverberation and echoes carry on into the tail.
    run(0, input.frames(), false);
    run(0, tailFrames, true);
    return out;
}

void expectExit(const tooltest::RunResult& r, int code) {
    EXPECT_EQ(r.exitCode, code) << "stderr: " << r.err;
}

}  // namespace

TEST(HostTool, RenderEqualsDirectLibraryCalls) {
    // toolArgs and direct describe the same settings twice, once as command-line options and once
    // for the library. A change to one needs the same change in the other, including the program's
    // number where the option gives its name.
    struct Case {
        const char* what;
        int channels, rate;
        std::int64_t frames;
        std::int32_t block;
        std::vector<std::string> toolArgs;
        DirectSettings direct;
        const char* format;
        float tolerance;  // 0: bit for bit
    };
    // One step of a 24-bit sample, 2 to the power of -23.
    const float lsb24 = 1.0f / 8388608.0f;
    // clang-format off
    const std::vector<Case> cases = {
        {"defaults, stereo", 2, 44100, 2000, 512, {}, {44100, 512, -1, {}}, "float", 0},
        {"program and typed values, partial last block", 2, 44100, 1037, 96,
         {"--program", "Crate Diggin'", "--set", "Drive=70", "--set", "Room=Cathedral"},
         {44100, 96, 3, {{"Drive", "70"}, {"Room", "Cathedral"}}}, "float", 0},
        {"mono feeds both inputs, 48 kHz", 1, 48000, 1500, 128, {"--program", "17"}, {48000, 128, 17, {}}, "float", 0},
        {"one-frame blocks", 2, 22050, 300, 1, {"--program", "Seasick Tape"}, {22050, 1, 18, {}}, "float", 0},
        {"24-bit output", 2, 44100, 1200, 256, {"--program", "8-Bit Smash"}, {44100, 256, 17, {}}, "24", lsb24},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Sound input = makeSound(c.channels, c.rate, c.frames, testSignal);
        tooltest::writeSound(dir / "in.wav", input);
        std::vector<std::string> args = {"render",   "in.wav", "out.wav", "--quiet",
                                         "--tail",   "0.05",   "--block", std::to_string(c.block),
                                         "--format", c.format};
        args.insert(args.end(), c.toolArgs.begin(), c.toolArgs.end());
        const auto r = runTool(args, dir.path());
        expectExit(r, 0);
        EXPECT_EQ(r.err, "");

        const Sound got = readSound(dir / "out.wav");
        // The tail in seconds becomes frames at the file's own rate: 2205 at 44100 Hz, 2400 at
        // 48000 Hz and 1103 at 22050 Hz, where 1102.5 is rounded away from zero.
        const Sound want = renderDirect(input, std::llround(0.05 * c.rate), c.direct);
        EXPECT_EQ(got.channels, 2);
        EXPECT_EQ(got.rate, c.rate);
        // The sizes must agree before the loop, which uses one index for both renders.
        ASSERT_EQ(got.samples.size(), want.samples.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < want.samples.size(); ++i) {
            // A 24-bit file cannot hold 1.0 or more, so the expected value is limited to what
            // fits. The comparison for float output uses the unlimited sample instead.
            const float expected = std::max(-1.0f, std::min(1.0f - lsb24, want.samples[i]));
            // Comparing the bytes is stricter than comparing numbers: 0.0 and -0.0 count as
            // different.
            const bool same = c.tolerance == 0
                                  ? std::memcmp(&got.samples[i], &want.samples[i], 4) == 0
                                  : std::fabs(got.samples[i] - expected) <= c.tolerance;
            // The counter rises for every differing sample, but only the first is printed, so a
            // render that is wrong throughout does not flood the log. Samples are interleaved:
            // index 7 is the right channel of frame 3.
            if (!same && differing++ == 0)
                ADD_FAILURE() << "first difference at sample " << i << ": " << got.samples[i]
                              << " vs " << want.samples[i];
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(HostTool, AutomaticTailEndsAtTheLastAudibleSample) {
    TempDir dir;
    // Sound for 441 frames, 10 ms, and silence for the rest, so what follows the input's end comes
    // from the plug-in alone.
    const Sound input =
        makeSound(2, 44100, 4410, [](std::int64_t i, int) { return i < 441 ? 0.8f : 0.0f; });
    tooltest::writeSound(dir / "in.wav", input);
    // No --tail is given, which leaves the length of the tail to the tool.
    const auto r = runTool(
        {"render", "in.wav", "out.wav", "--quiet", "--program", "Ghost Chops", "--block", "256"},
        dir.path());
    expectExit(r, 0);
    const Sound got = readSound(dir / "out.wav");
    // Without a tail of at least one frame the checks below would not test where it ends.
    ASSERT_GT(got.frames(), input.frames());

    // Half a second more than the tool wrote, rendered directly: the tool's
    // file is its prefix, and nothing after it reaches -90 dBFS.
    const std::int64_t tail = got.frames() - input.frames() + 22050;
    // Program 9 is the direct counterpart of "Ghost Chops", and the block size repeats the tool's
    // --block 256.
    const Sound longer = renderDirect(input, tail, {44100, 256, 9, {}});
    // -90 dBFS as a sample value: 10 to the power of -4.5, about 0.0000316.
    const float threshold = std::pow(10.0f, -90.0f / 20.0f);
    // std::equal reads as many samples from the longer render as the tool's file has, so the
    // length has to be checked first.
    ASSERT_GE(longer.samples.size(), got.samples.size());
    EXPECT_TRUE(std::equal(got.samples.begin(), got.samples.end(), longer.samples.begin()));
    // The last two samples are the left and right of the final frame. One of them reaching the
    // threshold is enough for the frame to count as audible.
    float lastFrame = std::max(std::fabs(got.samples[got.samples.size() - 1]),
                               std::fabs(got.samples[got.samples.size() - 2]));
    EXPECT_GE(lastFrame, threshold);
    for (std::size_t i = got.samples.size(); i < longer.samples.size(); ++i)
        ASSERT_LT(std::fabs(longer.samples[i]), threshold) << "audible at sample " << i;
}

TEST(HostTool, PresetSavedAndLoadedReproducesEveryParameter) {
    TempDir dir;
    // The state mixes a program with values of its own: a choice given by name and numbers with
    // decimals. A preset that kept the program alone, or rounded values, would not reproduce it.
    const std::vector<std::string> state = {"--program", "Dusty Horns",    "--set", "Volume=-7.3",
                                            "--set",     "Room=Cathedral", "--set", "Bits=9.5",
                                            "--set",     "Rate=17.77"};
    // Keeps only the parameter lines of the listing. Lines about the current program may differ
    // between a chosen program and a loaded preset even when all values agree.
    auto paramLines = [](const std::string& tsv) {
        std::string lines;
        std::istringstream in(tsv);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("param\t", 0) == 0) lines += line + "\n";
        return lines;
    };
    std::vector<std::string> info = {"info", "--tsv"};
    info.insert(info.end(), state.begin(), state.end());
    const auto direct = runTool(info, dir.path());
    expectExit(direct, 0);
    const auto defaults = runTool({"info", "--tsv"}, dir.path());
    // Guards the test itself: if the state equalled the defaults, a preset that loaded nothing
    // would pass.
    ASSERT_NE(paramLines(direct.out), paramLines(defaults.out));

    for (const char* file : {"saved.fxp", "saved.fxb"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> save = {"preset", "save", file};
        save.insert(save.end(), state.begin(), state.end());
        expectExit(runTool(save, dir.path()), 0);
        const auto loaded = runTool({"info", "--tsv", "--preset", file}, dir.path());
        expectExit(loaded, 0);
        EXPECT_EQ(paramLines(loaded.out), paramLines(direct.out));

        // Loaded and saved again, the file comes back byte for byte, except a
        // bank's current-program word: the chunk does not carry the program
        // number, and selecting it again would overwrite the values.
        const std::string again = std::string("again") + (file + 5);
        // "file + 5" skips the word "saved", so saved.fxb becomes again.fxb. The name is passed
        // explicitly because the loaded state has no chosen program to take it from.
        expectExit(runTool({"preset", "save", again, "--preset", file, "--name", "Dusty Horns"},
                           dir.path()),
                   0);
        std::string first = TempDir::readFile(dir / file), second = TempDir::readFile(dir / again);
        ASSERT_EQ(first.size(), second.size());
        if (std::string(file).find(".fxb") != std::string::npos) {
            // The current program is a four-byte number with the high byte first, here 4 for Dusty
            // Horns. The length is passed to the string because a plain literal would end at the
            // first zero byte.
            EXPECT_EQ(first.substr(28, 4), std::string("\0\0\0\x04", 4));
            // The same word is blanked in both files, so all other bytes still take part in the
            // comparison.
            first.replace(28, 4, 4, '\0');
            second.replace(28, 4, 4, '\0');
        }
        EXPECT_EQ(second, first);
    }

    // The program preset carries the plug-in's identity, and its chunk loads
    // into a plug-in driven directly to the same cell values, bit for bit.
    const std::string bytes = TempDir::readFile(dir / "saved.fxp");
    // In a program preset the plug-in's chunk starts at byte 60: 28 bytes of header fields, 28 for
    // the name and 4 for the chunk's size.
    ASSERT_GT(bytes.size(), 60u);
    EXPECT_EQ(bytes.substr(16, 4), "Kv3r");
    // Eleven letters and the zero byte that ends the name within its field.
    EXPECT_EQ(bytes.substr(28, 12), std::string("Dusty Horns") + '\0');
    testhost::Instance fx;
    testhost::Instance reference;
    // A second instance is brought to the same state by direct calls, program 4 first and then the
    // typed values, so the chunk is compared with something that never went through a file.
    reference.dispatch(effSetProgram, 0, 4);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Volume", "-7.3"}, {"Room", "Cathedral"}, {"Bits", "9.5"}, {"Rate", "17.77"}}) {
        std::string text = value;
        reference.dispatch(effString2Parameter, paramIndex(reference, name), 0, text.data());
    }
    // Drops the file's header; the plug-in gets only its own chunk.
    std::vector<std::uint8_t> chunk(bytes.begin() + 60, bytes.end());
    ASSERT_EQ(fx.setChunk(chunk), 1);
    for (std::int32_t i = 0; i < fx.effect->numParams; ++i) {
        const float a = fx.get(i), b = reference.get(i);
        // The bytes are compared, so a value changed by the slightest rounding on its way through
        // the chunk would show.
        EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << "parameter " << i;
    }
}

TEST(HostTool, UserErrorsGiveOneLineAnExitCodeAndNoFile) {
    TempDir dir;
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 500, testSignal));
    tooltest::writeSound(dir / "three.wav", makeSound(3, 44100, 100, testSignal));
    tooltest::writeSound(dir / "keep.wav", makeSound(1, 8000, 10, testSignal));
    tooltest::writeFile(dir / "notes.txt", "not audio at all\n");
    mkdir((dir / "folder").c_str(), 0755);
    // A plug-in for another processor: an ELF file with a foreign machine field.
    std::string foreignElf = TempDir::readFile(FAKE_NO_ENTRY_PATH);
    // Byte 18 of an ELF file is the low byte of its machine field, 62 for x86-64 and 183 for
    // 64-bit ARM. The test reads its own program file to learn which one it runs on and writes the
    // other, so the library is foreign on either.
    const char otherMachine = TempDir::readFile("/proc/self/exe")[18] == 62 ? char(183) : char(62);
    foreignElf[18] = otherMachine;
    // Both numbers fit in one byte, so the high byte of the field is zero.
    foreignElf[19] = 0;
    tooltest::writeFile(dir / "foreign.so", foreignElf);
    ASSERT_EQ(runTool({"preset", "save", "good.fxp", "--program", "3"}, dir.path()).exitCode, 0);
    const std::string good = TempDir::readFile(dir / "good.fxp");
    std::string foreign = good;
    // Bytes 16 to 19 hold the plug-in's id; all else stays valid, so the id alone is the reason
    // for the refusal.
    foreign.replace(16, 4, "Zzzz");
    tooltest::writeFile(dir / "foreign.fxp", foreign);
    // Five bytes too few here and seven too many below: the sizes written in the header match
    // neither file.
    tooltest::writeFile(dir / "truncated.fxp", good.substr(0, good.size() - 5));
    tooltest::writeFile(dir / "oversized.fxp", good + std::string(7, '\0'));
    std::string refused = good;
    // With the length unchanged the file passes as well formed, and the damage is first noticed
    // when the plug-in is handed its chunk.
    refused.replace(60, 4, "JUNK");  // same length, not a state chunk
    tooltest::writeFile(dir / "refused.fxp", refused);

    // The message is only a part of the expected line, so a case names what matters to the user
    // and not the whole wording. Cases that write to keep.wav or good.fxp name a file that exists,
    // which shows that a failed run leaves an earlier output as it was.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const std::string render = "render";
    // clang-format off
    const std::vector<Case> cases = {
        {{render, "missing.wav", "out.wav"}, 3, "missing.wav: No such file or directory"},
        {{render, "folder", "out.wav"}, 3, "folder: is a directory"},
        {{render, "notes.txt", "out.wav"}, 3, "notes.txt: not an audio file"},
        {{render, "three.wav", "out.wav"}, 3, "three.wav: 3 channels, but the plug-in takes 2; pick which with --channels"},
        {{render, "in.wav", "in.wav"}, 3, "is the input file"},
        {{render, "in.wav", "nowhere/out.wav"}, 3, "the directory nowhere does not exist"},
        {{render, "in.wav", "folder"}, 3, "folder: is a directory"},
        {{render, "in.wav", "out.xyz"}, 3, "unknown sound file extension '.xyz'"},
        {{render, "in.wav", "out"}, 3, "no extension"},
        {{render, "in.wav", "out.flac", "--format", "float"}, 3, "cannot hold 32-bit float samples; try --format 24"},
        {{render, "in.wav", "out.ogg", "--format", "24"}, 3, "encoded, not stored as samples; leave out --format"},
        {{render, "in.wav", "out.wav", "--quality", "5"}, 2, "--quality applies to lossy outputs only"},
        {{render, "in.wav", "out.opus"}, 3, "Opus takes only 8, 12, 16, 24 or 48 kHz"},
        {{render, "three.wav", "out.wav", "--channels", "1,4"}, 3, "--channels names channel 4, but the file has 3"},
        {{render, "in.wav", "out.wav", "--channels", "1,2,3"}, 2, "--channels expects one or two"},
        {{render, "a.wav", "b.wav", "c.wav"}, 2, "unexpected argument 'c.wav'"},
        {{render, "in.wav", "keep.wav", "-o", "x.wav"}, 2, "several inputs go into a folder"},
        {{render, "in.wav", "-o", "nowhere/"}, 3, "nowhere/: no such folder"},
        {{render, "-", "in.wav", "-o", "folder"}, 2, "standard input (\"-\") cannot be one of several inputs"},
        {{render, "in.wav", "out.wav", "--plugin", "missing.so"}, 4, "missing.so: No such file or directory"},
        {{render, "in.wav", "out.wav", "--plugin", "notes.txt"}, 4, "notes.txt: not a shared library"},
        {{render, "in.wav", "out.wav", "--plugin", "foreign.so"}, 4, "foreign.so: built for "},
        {{render, "in.wav", "out.wav", "--plugin", "folder"}, 4, "folder: is a directory, not a plug-in"},
        {{render, "in.wav", "out.wav", "--plugin", FAKE_NO_ENTRY_PATH}, 4, "no VSTPluginMain"},
        {{render, "in.wav", "out.wav", "--plugin", FAKE_REFUSES_PATH}, 4, "refused to start"},
        {{render, "in.wav", "out.wav", "--plugin", FAKE_BAD_MAGIC_PATH}, 4, "wrong magic"},
        {{"info", "--plugin", FAKE_NO_ENTRY_PATH}, 4, "no VSTPluginMain"},
        {{render, "in.wav", "keep.wav", "--set", "Loudness=3"}, 6, "unknown parameter 'Loudness'"},
        {{render, "in.wav", "keep.wav", "--set", "Room=Huge"}, 6, "Room: the plug-in refused the value 'Huge'"},
        {{render, "in.wav", "out.wav", "--set", "Volume=loud"}, 6, "refused the value 'loud'"},
        {{render, "in.wav", "out.wav", "--program", "No Such"}, 6, "unknown program 'No Such'"},
        {{render, "in.wav", "out.wav", "--program", "21"}, 6, "program 21 does not exist"},
        {{render, "in.wav", "keep.wav", "--preset", "foreign.fxp"}, 5, "for another plug-in (id Zzzz"},
        {{render, "in.wav", "out.wav", "--preset", "truncated.fxp"}, 5, "truncated preset file"},
        {{render, "in.wav", "out.wav", "--preset", "oversized.fxp"}, 5, "oversized preset file"},
        {{render, "in.wav", "out.wav", "--preset", "refused.fxp"}, 5, "refused the preset's chunk"},
        {{render, "in.wav", "out.wav", "--preset", "notes.txt"}, 5, "not a VST preset file"},
        {{render, "in.wav", "out.wav", "--preset", "missing.fxp"}, 3, "missing.fxp: No such file"},
        {{"preset", "save", "new.fxp", "--preset", "foreign.fxp"}, 5, "another plug-in"},
        {{"preset", "save", "good.fxp", "--set", "Room=Huge"}, 6, "refused the value"},
        {{"preset", "save", "new.txt"}, 2, "ends in .fxp"},
        {{"preset", "show", "truncated.fxp"}, 5, "truncated"},
        {{"preset", "bake"}, 2, "unknown preset action 'bake'"},
        {{"preset"}, 2, "preset needs an action"},
        {{render, "in.wav", "out.wav", "--set", "Volume"}, 2, "--set expects Name=Value"},
        {{render, "in.wav", "out.wav", "--block", "0"}, 2, "--block expects a number from 1 to 65536"},
        {{render, "in.wav", "out.wav", "--block", "2.5"}, 2, "--block expects a whole number"},
        {{render, "in.wav", "out.wav", "--tail", "-1"}, 2, "--tail expects a number"},
        {{render, "in.wav", "out.wav", "--format", "8"}, 2, "--format expects float, 24 or 16"},
        {{render, "in.wav", "out.wav", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{render, "in.wav", "out.wav", "--tsv"}, 2, "unknown option '--tsv'"},
        {{render, "in.wav", "out.wav", "--program"}, 2, "--program needs a value"},
        {{render, "in.wav"}, 2, "missing OUT"},
        {{render, "in.wav", "out.wav", "extra"}, 2, "unexpected argument 'extra'"},
        {{"bake"}, 2, "unknown command 'bake'"},
    };
    // clang-format on
    const auto before = dir.snapshot();
    // The folder is recorded once, after all inputs are made, and must look the same after each
    // run. That also keeps the cases independent of their order.
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto r = runTool(c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.code);
        // Errors belong on standard error; a script that reads standard output must get nothing
        // from a failed run.
        EXPECT_EQ(r.out, "");
        // This must stop the test on an empty text, where find() and the wrapped size() - 1 would
        // give the same value and the next check would pass.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        EXPECT_EQ(r.err.rfind("palekiln-host: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(dir.snapshot(), before) << "the run left or changed a file";
    }
}

TEST(HostTool, EveryCommandHasHelp) {
    TempDir dir;
    // Covers both spellings of a command's help, "help render" and "render --help", and the
    // actions of preset on their own.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"help", "render"},
                                               {"info", "--help"},
                                               {"render", "--help"},
                                               {"preset", "--help"},
                                               {"preset", "save", "--help"},
                                               {"preset", "show", "--help"},
                                               {"generate-demo", "--help"}}) {
        const auto r = runTool(args, dir.path());
        EXPECT_EQ(r.exitCode, 0) << args[0];
        // Help that was asked for is a result, so it goes to standard output with status 0 and
        // nothing to standard error.
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << args[0];
        EXPECT_EQ(r.err, "");
    }
}

TEST(HostTool, InfoListsIdentityParametersAndPrograms) {
    TempDir dir;
    const auto r = runTool({"info", "--tsv", "--program", "Golden Era"}, dir.path());
    expectExit(r, 0);
    // The lines tie different views of one value together. The id's four letters are the bytes 4B
    // 76 33 72 of the number beside them. Hall is choice 3 of 0 to 5, so its value is 3 / 5 = 0.6,
    // printed as 0.600000024 because that is the nearest float.
    for (const char* line : {"effect\tPale Kiln\n", "vendor\tWexal Audio\n",
                             "unique id\tKv3r (0x4B763372)\n", "inputs\t2\n", "outputs\t2\n",
                             "param\t5\tRoom\tHall\t\t0.600000024\n", "param\t9\tRate\t26.0\tkHz\t",
                             "program\t10\tGolden Era\tcurrent\n", "program\t20\tClean Room\t\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST(HostTool, ReadsAndWritesOtherSoundFormats) {
    TempDir dir;
    // Mono at 32 kHz, so the output shows both that the rate is kept and that the plug-in's two
    // channels are written.
    const Sound input = makeSound(1, 32000, 800, testSignal);
    tooltest::writeSound(dir / "in.flac", input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    tooltest::writeSound(dir / "in.aiff", input, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    for (const char* in : {"in.flac", "in.aiff"}) {
        for (const char* out : {"out.flac", "out.aif", "out.wav"}) {
            SCOPED_TRACE(std::string(in) + " -> " + out);
            expectExit(runTool({"render", in, out, "--tail", "0.01", "--quiet"}, dir.path()), 0);
            const Sound got = readSound(dir / out);
            EXPECT_EQ(got.rate, 32000);
            EXPECT_EQ(got.channels, 2);
            // The tail of 0.01 s is 320 frames at 32000 Hz.
            EXPECT_EQ(got.frames(), 800 + 320);
        }
    }
}

TEST(HostTool, SaysWhatItAppliedWhenAValueWasNotTakenAsTyped) {
    TempDir dir;
    // Pairs a typed setting with the full text of the expected note, without the program's prefix
    // and the line end, which the comparison adds.
    struct Case {
        const char* set;
        const char* line;  // empty: taken as typed, nothing said
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"Volume=100", "Volume=100 is above the range (-24.0 to 6.0 dB); applied 6.0 dB"},
        {"Bits=24", "Bits=24 is above the range (4 to 16 bit); applied 16 bit"},
        {"Rate=1", "Rate=1 is below the range (4.0 to 44.1 kHz); applied 4.0 kHz"},
        {"Volume=0,5", "Volume=0,5 was read as 0 (the rest, ',5', was ignored); applied 0.0 dB"},
        {"Volume=-6xxx", "Volume=-6xxx was read as -6 (the rest, 'xxx', was ignored); applied -6.0 dB"},
        {"Volume=-6", ""},
        {"Room=Hall", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const auto r = runTool({"info", "--tsv", "-s", c.set}, dir.path());
        expectExit(r, 0);
        // The whole of standard error is compared, so a second note or a stray line fails the case
        // too; for a value taken as typed it must be empty.
        EXPECT_EQ(r.err, *c.line ? std::string("palekiln-host: ") + c.line + "\n" : "");
    }
    // Said once per run, not once per file of a batch.
    tooltest::writeSound(dir / "a.wav", makeSound(2, 44100, 100, testSignal));
    tooltest::writeSound(dir / "b.wav", makeSound(2, 44100, 100, testSignal));
    mkdir((dir / "out").c_str(), 0755);
    // Both files are rendered with the same setting. Comparing the entire error output with one
    // line shows that the note is not repeated for the second file.
    const auto batch =
        runTool({"render", "a.wav", "b.wav", "-o", "out/", "-q", "-s", "Volume=-30"}, dir.path());
    expectExit(batch, 0);
    EXPECT_EQ(batch.err,
              "palekiln-host: Volume=-30 is below the range (-24.0 to 6.0 dB); applied -24.0 dB\n");

    // Choices are matched with their capitals: Hall was accepted above, hall is refused. The
    // message lists the valid names.
    const auto room = runTool({"info", "-s", "Room=hall"}, dir.path());
    expectExit(room, 6);
    EXPECT_NE(room.err.find("refused the value 'hall' (one of: Closet, Basement, Studio, Hall, "
                            "Church, Cathedral)"),
              std::string::npos)
        << room.err;
}

TEST(HostTool, InfoShowsRangesDefaultsChoicesAndOnlyAProgramReallyChosen) {
    TempDir dir;
    const auto plain = runTool({"info", "--tsv"}, dir.path());
    expectExit(plain, 0);
    // Each kind of line has its own columns: a range gives lowest, highest and default value, a
    // choice gives its number and name. For Room the range is given in names, with Basement as the
    // default.
    for (const char* line : {"range\t0\tVolume\t-24.0\t6.0\t0.0\n", "range\t8\tBits\t4\t16\t16\n",
                             "range\t5\tRoom\tCloset\tCathedral\tBasement\n",
                             "choice\t5\tRoom\t3\tHall\n", "choice\t1\tModel\t0\tClean\n"})
        EXPECT_NE(plain.out.find(line), std::string::npos) << line;
    EXPECT_EQ(plain.out.find("current"), std::string::npos) << "no program was chosen";

    // Changing a value by hand does not count as choosing a program, so the heading must say where
    // the values come from instead of naming one.
    const auto table = runTool({"info", "--set", "Drive=70"}, dir.path());
    EXPECT_NE(table.out.find("Programs: 21 (none chosen; the values above are the defaults, "
                             "changed by --set)"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("  Room: Closet, Basement, Studio, Hall, Church, Cathedral\n"),
              std::string::npos);

    // The preset is saved from program 4, but loading it brings back values only. The listing must
    // therefore name the file as their source and mark no program as current.
    ASSERT_EQ(runTool({"preset", "save", "p.fxp", "-p", "4"}, dir.path()).exitCode, 0);
    const auto loaded = runTool({"info", "--preset", "p.fxp"}, dir.path());
    EXPECT_NE(loaded.out.find("(none chosen; the values above are from p.fxp)"), std::string::npos)
        << loaded.out;
    EXPECT_EQ(loaded.out.find("  *"), std::string::npos) << "a program marked current";
    // The counter-check: the same program chosen directly is named in the heading and marked with
    // a star in the list.
    const auto chosen = runTool({"info", "-p", "4"}, dir.path());
    EXPECT_NE(chosen.out.find("(current: 4 Dusty Horns)"), std::string::npos) << chosen.out;
    EXPECT_NE(chosen.out.find("  *  4  Dusty Horns\n"), std::string::npos) << chosen.out;
}

TEST(HostTool, BanksSayTheyHoldOneStateAndControlCharactersArePrintedEscaped) {
    TempDir dir;
    // Escape followed by [2J is the sequence that clears a terminal's screen.
    const std::string evil = "e\x1b[2Jvil";
    const auto save = runTool({"preset", "save", evil + ".fxb", "-p", "3"}, dir.path());
    expectExit(save, 0);
    // The file keeps its odd name on disk, as the next command opens it with the same raw bytes;
    // only what is printed about it is escaped.
    EXPECT_EQ(save.out.find('\x1b'), std::string::npos);
    EXPECT_NE(save.out.find("e\\x1B[2Jvil.fxb: bank holding the current state only"),
              std::string::npos)
        << save.out;
    const auto show = runTool({"preset", "show", evil + ".fxb"}, dir.path());
    expectExit(show, 0);
    EXPECT_EQ(show.out.find('\x1b'), std::string::npos);
    EXPECT_NE(show.out.find("the header counts 21 programs, but this plug-in's bank chunk holds "
                            "its current state only"),
              std::string::npos)
        << show.out;

    // The name holds the sequence that sets a window's title, ended by the bell character, and
    // then C2 9B, the UTF-8 form of a control character above 0x7F. All of them must be shown as
    // escapes, while the plain letters between them stay as they are.
    const auto named = runTool({"preset", "save", "n.fxp", "--name",
                                std::string("red\x1b]0;title\x07") + "\xc2\x9b" + "ok"},
                               dir.path());
    expectExit(named, 0);
    const auto shown = runTool({"preset", "show", "n.fxp"}, dir.path());
    EXPECT_NE(shown.out.find("program name:   red\\x1B]0;title\\x07\\xC2\\x9Bok\n"),
              std::string::npos)
        << shown.out;
    const auto missing = runTool({"render", evil + ".wav", "out.wav"}, dir.path());
    // An error message passes through the same escaping, and it still is exactly one line.
    EXPECT_EQ(missing.err, "palekiln-host: e\\x1B[2Jvil.wav: No such file or directory\n");
}

TEST(HostTool, VersionAndShortOptions) {
    TempDir dir;
    const auto v = runTool({"--version"}, dir.path());
    expectExit(v, 0);
    // Only the start of the number is compared, so the test holds for every version that begins
    // with "1.".
    EXPECT_EQ(v.out.rfind("palekiln-host 1.", 0), 0u) << v.out;
    const auto longForm =
        runTool({"info", "--tsv", "--program", "9", "--set", "Drive=12"}, dir.path());
    // The value may be joined to a short option, as in -sDrive=12. Equal listings show that both
    // spellings set the same program and value.
    const auto shortForm = runTool({"info", "--tsv", "-p", "9", "-sDrive=12"}, dir.path());
    expectExit(shortForm, 0);
    EXPECT_EQ(shortForm.out, longForm.out);
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 100, testSignal));
    // With a single input, -o may name a file instead of a folder.
    const auto quiet = runTool({"render", "in.wav", "-o", "o.wav", "-q"}, dir.path());
    expectExit(quiet, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    // No tail length is given, so the output may be longer than the 100 frames of input but not
    // shorter.
    EXPECT_EQ(readSound(dir / "o.wav").frames() >= 100, true);
}

TEST(HostTool, ChannelsDitherAndLossyOutputs) {
    TempDir dir;
    // Four channels, each its own sound; --channels 3,4 must render exactly
    // what a stereo file of those two renders.
    const Sound four = makeSound(4, 44100, 2000, [](std::int64_t i, int c) {
        // Channel c swings c + 1 times as fast as the first, so picking a wrong channel or
        // swapping two changes the render.
        return float(0.3 * std::sin(0.01 * double(i) * (c + 1)));
    });
    tooltest::writeSound(dir / "four.wav", four);
    // Copies the third and fourth samples of each frame of four. The option counts channels from
    // 1, the index from 0, hence the offset of 2.
    tooltest::writeSound(dir / "pair.wav", makeSound(2, 44100, 2000, [&](std::int64_t i, int c) {
                             return four.samples[std::size_t(i * 4 + 2 + c)];
                         }));
    expectExit(runTool({"render", "four.wav", "picked.wav", "-q", "--channels", "3,4"}, dir.path()),
               0);
    expectExit(runTool({"render", "pair.wav", "direct.wav", "-q"}, dir.path()), 0);
    EXPECT_EQ(TempDir::readFile(dir / "picked.wav"), TempDir::readFile(dir / "direct.wav"));

    // 16-bit: within a step and a half of the float render, and dithered:
    // quantisation error is spread, not the same rounding everywhere.
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 4000, testSignal));
    expectExit(runTool({"render", "in.wav", "f.wav", "-q", "--tail", "0"}, dir.path()), 0);
    expectExit(
        runTool({"render", "in.wav", "s.wav", "-q", "--tail", "0", "--format", "16"}, dir.path()),
        0);
    const Sound f = readSound(dir / "f.wav"), s16 = readSound(dir / "s.wav");
    ASSERT_EQ(f.samples.size(), s16.samples.size());
    std::size_t differentFromRounding = 0;
    for (std::size_t i = 0; i < f.samples.size(); ++i) {
        // One 16-bit step is 1/32768, so multiplying expresses a sample in steps and puts the
        // error on the same scale.
        const double steps = double(f.samples[i]) * 32768.0;
        // Rounding alone is off by at most half a step; the rest of the limit leaves one step for
        // the dither noise.
        ASSERT_LE(std::fabs(double(s16.samples[i]) * 32768.0 - steps), 1.5) << i;
        // Counts the samples that landed on another step than plain rounding would choose.
        differentFromRounding += std::lround(s16.samples[i] * 32768.0) != std::lround(steps);
    }
    // Without dither this count would stay near zero. More than a tenth of the samples must
    // differ.
    EXPECT_GT(differentFromRounding, f.samples.size() / 10);

    // Lossy outputs: read back at the right rate and length, smaller at lower quality.
    for (const char* ext : {"ogg", "mp3"}) {
        SCOPED_TRACE(ext);
        const std::string low = std::string("low.") + ext, high = std::string("high.") + ext;
        const auto r = runTool({"render", "in.wav", low, "-q", "--quality", "1"}, dir.path());
        // The sound library may have been built without this encoder. The tool then says that it
        // cannot write the format, and the case is passed over rather than failed.
        if (r.exitCode == 3 && r.err.find("cannot write") != std::string::npos) continue;
        expectExit(r, 0);
        expectExit(runTool({"render", "in.wav", high, "-q", "--quality", "9"}, dir.path()), 0);
        // The same sound at quality 1 and 9: a smaller file for the lower number shows that the
        // option reaches the encoder and in the right direction.
        EXPECT_LT(TempDir::readFile(dir / low).size(), TempDir::readFile(dir / high).size());
        EXPECT_EQ(readSound(dir / high).rate, 44100);
    }
}
