// The checks plug-in validators make, run against the built library: every
// sample rate from 1 kHz to 768 kHz and every kind of block size, value texts
// typed back, state saved and restored, garbage and cut chunks, a host without
// time information, and programs and automation from another thread while
// small blocks play.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VstHost.h"

namespace {

// Also sizes the step and width tables in the display test, so a new parameter needs an entry in
// both.
constexpr VstInt32 kNumParams = 10;
// The last 4 bytes are the optional extra length, so the ten entries end at byte 143, which the
// cut test relies on.
constexpr std::size_t kChunkSize = 147;

// The callback is a plain function with no user data, so what it answers lives in globals. gTime
// is not atomic: fill it before an instance starts to play.
VstTimeInfo gTime{};
std::atomic<bool> gAnswerTime{true};

// Answers two questions, the version and the time, and returns 0 to the rest. With gAnswerTime
// false, the time request gets a null pointer, as from a host that keeps no timeline.
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime)
        return gAnswerTime.load() ? reinterpret_cast<VstIntPtr>(&gTime) : 0;
    return 0;
}

struct Fx : testhost::BareInstance {
    Fx() : BareInstance(host) {}
    // Rate and block size are set while the effect is switched off, then it is switched on.
    // Calling this again on a used instance gives the clean start that the state test needs before
    // it compares two renders.
    void start(float rate, VstInt32 announcedBlock) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(effSetBlockSize, 0, announcedBlock);
        dispatch(effMainsChanged, 0, 1);
    }
    // Normalised values in index order, so two states can be compared with a plain vector ==.
    std::vector<float> cells() {
        std::vector<float> out;
        for (VstInt32 i = 0; i < kNumParams; ++i) out.push_back(effect->getParameter(effect, i));
        return out;
    }
};

// Music-like input: a sine, noise and the odd full-scale click.
void fill(std::mt19937& rng, std::vector<float>& l, std::vector<float>& r, VstInt32 n,
          double& phase, double step) {
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (VstInt32 i = 0; i < n; ++i) {
        // The caller owns the phase, so the sine runs on across block borders instead of jumping
        // at each one.
        phase += step;
        const auto s = static_cast<float>(0.6 * std::sin(phase));
        l[static_cast<std::size_t>(i)] = s + noise(rng);
        // About one right sample in 4096 is a click at 1.0. The others stay within 0.6 + 0.3 =
        // 0.9, so the click is the loudest thing the effect gets.
        r[static_cast<std::size_t>(i)] = rng() % 4096 == 0 ? 1.0f : -s + noise(rng);
    }
}

// Counts samples that are NaN, infinite or subnormal.
long badSamples(const std::vector<float>& v, VstInt32 n) {
    // Looks at the first n samples only, as the buffers are longer than most blocks. Zero counts
    // as good: a silent output passes, a tail decaying through subnormals does not.
    long bad = 0;
    for (VstInt32 i = 0; i < n; ++i) {
        const int c = std::fpclassify(v[static_cast<std::size_t>(i)]);
        if (c == FP_NAN || c == FP_INFINITE || c == FP_SUBNORMAL) ++bad;
    }
    return bad;
}

// The program comes first because selecting it afterwards would overwrite the values set here.
// About half the parameters are then changed, and a quarter of those land exactly on 0 or 1, the
// ends a uniform draw would hardly hit.
void randomSettings(Fx& fx, std::mt19937& rng) {
    fx.dispatch(effSetProgram, 0, static_cast<VstIntPtr>(rng() % 21));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (VstInt32 i = 0; i < kNumParams; ++i)
        if (rng() % 2)
            fx.effect->setParameter(fx.effect, i,
                                    rng() % 4 ? unit(rng) : static_cast<float>(rng() % 2));
}

// The generator is taken by value, so two calls with the same seed and sizes feed exactly the same
// audio. Blocks run in place, and no size may exceed the 16384 samples of the buffers. The result
// holds left then right for each block in turn.
std::vector<float> render(Fx& fx, std::mt19937 rng, const std::vector<VstInt32>& sizes) {
    std::vector<float> l(16384), r(16384), all;
    double phase = 0.0;
    for (VstInt32 n : sizes) {
        fill(rng, l, r, n, phase, 0.05);
        float* io[2] = {l.data(), r.data()};
        fx.effect->processReplacing(fx.effect, io, io, n);
        all.insert(all.end(), l.begin(), l.begin() + n);
        all.insert(all.end(), r.begin(), r.begin() + n);
    }
    return all;
}

// Compares bits, not values: 0.0 and -0.0 differ here, although == would call them equal.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// Each rate gets a fresh instance that plays 54 blocks: the 14 fixed sizes, then 40 random ones.
// One generator with a fixed seed feeds all the rates in turn, so adding or moving a rate changes
// the settings and audio of those after it.
TEST(HostValidator, EveryRateAndBlockSizeGivesOnlyNormalFiniteSamples) {
    const float rates[] = {1000.0f,   8000.0f,   11025.0f,  16000.0f,   22050.0f,
                           32000.0f,  44100.0f,  48000.0f,  88200.0f,   96000.0f,
                           176400.0f, 192000.0f, 352800.0f, 384000.0f,  705600.0f,
                           768000.0f, 22050.5f,  44099.75f, 47999.999f, 96000.001f};
    const VstInt32 fixed[] = {1, 2, 3, 7, 16, 31, 64, 127, 128, 441, 512, 1023, 4095, 16384};
    std::mt19937 rng(7);
    for (float rate : rates) {
        Fx fx;
        // Some hosts announce the largest block, some a smaller one, some none.
        const VstInt32 announced[] = {16384, 512, 0};
        // The choice is independent of the sizes that follow, so an instance told 512 or 0 still
        // receives a block of 16384.
        fx.start(rate, announced[rng() % 3]);
        randomSettings(fx, rng);
        std::vector<float> l(16384), r(16384);
        double phase = 0.0;
        std::vector<VstInt32> sizes(std::begin(fixed), std::end(fixed));
        for (int k = 0; k < 40; ++k)
            sizes.push_back(1 + static_cast<VstInt32>(rng() % (rng() % 2 ? 64 : 2048)));
        long bad = 0;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const VstInt32 n = sizes[k];
            // Settings change before blocks 8, 17, 26, 35, 44 and 53, so the effect also has to
            // move between states while it holds audio from earlier blocks.
            if (k % 9 == 8) randomSettings(fx, rng);
            // A 440 Hz tone at every rate: about 2.76 radians a sample at 1000 Hz, still below pi,
            // and about 0.063 at 44100 Hz.
            fill(rng, l, r, n, phase, 2.0 * 3.141592653589793 * 440.0 / rate);
            float* io[2] = {l.data(), r.data()};
            fx.effect->processReplacing(fx.effect, io, io, n);
            bad += badSamples(l, n) + badSamples(r, n);
        }
        EXPECT_EQ(bad, 0) << rate << " Hz";
    }
}

TEST(HostValidator, EveryValueShownAndTypedBackComesBackWithinOneDisplayStep) {
    // One unit of the last digit shown, in plain units, and each range's width.
    const float step[kNumParams] = {0.1f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.1f};
    // Turns a normalised difference into plain units. For parameter 0, a difference of 0.003 is
    // 0.003 * 30 = 0.09, within its step of 0.1.
    const float width[kNumParams] = {30.0f, 7.0f,   200.0f, 100.0f, 100.0f,
                                     5.0f,  100.0f, 100.0f, 12.0f,  40.1f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Two instances, so that the value read back can come only from the text and not from what the
    // first one was set to.
    Fx shown, typed;
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        for (int k = 0; k < 300; ++k) {
            const float n = k < 2 ? static_cast<float>(k) : unit(rng);  // both ends, then anywhere
            shown.effect->setParameter(shown.effect, i, n);
            // The comparison starts from what the instance holds, not from the n it was given.
            const float value = shown.effect->getParameter(shown.effect, i);
            const std::string text = shown.display(i);
            // The dispatcher takes an untyped, non-const pointer, hence the cast. If the text is
            // refused, the test stops here, since reading the value back would mean nothing.
            ASSERT_EQ(typed.dispatch(effString2Parameter, i, 0, const_cast<char*>(text.c_str())), 1)
                << "parameter " << i << " shows \"" << text << "\"";
            const float back = typed.effect->getParameter(typed.effect, i);
            // The factor 1.001 leaves room for float rounding when the difference is exactly one
            // step.
            EXPECT_LE(std::fabs(back - value) * width[i], step[i] * 1.001f)
                << "parameter " << i << ": " << value << " shows \"" << text << "\", typed back "
                << back;
            // Stricter than the distance check: the typed value must also show the very same text,
            // so repeated typing cannot drift.
            EXPECT_EQ(typed.display(i), text) << "parameter " << i;
        }
    }
}

TEST(HostValidator, StateSavedTwiceIsIdenticalAndARestoredInstanceRendersIdentically) {
    std::mt19937 rng(13);
    for (float rate : {8000.0f, 44100.0f, 192000.0f}) {
        Fx original;
        original.start(rate, 1024);
        randomSettings(original, rng);
        // The output is dropped. The point is to leave audio inside the instance, so that saving
        // is tested on one that has been playing.
        render(original, std::mt19937(1), {300, 1, 777});  // an instance in use, with memories
        const std::vector<std::uint8_t> first = original.chunk(), second = original.chunk();
        ASSERT_EQ(first.size(), kChunkSize);
        EXPECT_EQ(first, second) << rate << " Hz";

        Fx restored;
        restored.start(rate, 1024);
        ASSERT_EQ(restored.setChunk(first), 1);
        // Saving again right after loading must give the same bytes, so nothing in the chunk is
        // lost or rounded on the way in.
        EXPECT_EQ(restored.chunk(), first);
        // Both from a clean start, as after a host's reload.
        original.start(rate, 1024);
        // Without both restarts the original would still carry its earlier audio and the two
        // renders would differ for that reason alone.
        restored.start(rate, 1024);
        // The 4096 block is larger than the 1024 announced, so an oversized block is compared too.
        const std::vector<VstInt32> sizes = {1, 64, 1000, 333, 4096, 17};
        EXPECT_TRUE(sameBits(render(original, std::mt19937(2), sizes),
                             render(restored, std::mt19937(2), sizes)))
            << rate << " Hz";
    }
}

TEST(HostValidator, GarbageAndCutChunksAreAnsweredByTheRules) {
    Fx source;
    std::mt19937 rng(17);
    randomSettings(source, rng);
    const std::vector<std::uint8_t> valid = source.chunk();
    ASSERT_EQ(valid.size(), kChunkSize);
    // Kept to the end: the last chunk loaded is the whole valid one, so the cells must then equal
    // these.
    const std::vector<float> saved = source.cells();

    Fx fx;
    fx.start(44100.0f, 512);
    // Random bytes without the magic never change anything; with the magic and a
    // huge entry count they read entries until the data runs out, and are refused.
    for (std::size_t size : {std::size_t{1}, std::size_t{11}, std::size_t{12}, std::size_t{4096},
                             std::size_t{1} << 20, std::size_t{3} << 20}) {
        for (bool magic : {false, true}) {
            std::vector<std::uint8_t> garbage(size);
            for (auto& b : garbage) b = static_cast<std::uint8_t>(rng());
            // A header takes 12 bytes, so sizes 1 and 11 cannot carry one and go through the other
            // branch even when magic is true.
            if (garbage.size() >= 12 && magic) {
                // The length is given explicitly because the header contains zero bytes. The entry
                // count is 0xFFFFFFFF, far more than even 3 MiB can hold.
                std::memcpy(garbage.data(), "MPCP\2\0\0\0\377\377\377\377", 12);
            } else if (garbage.size() >= 4 && garbage[0] == 'M') {
                // Keeps random bytes from spelling the magic by chance. Below 4 bytes the magic
                // cannot fit, so nothing is changed.
                garbage[0] = 'X';
            }
            const std::vector<float> before = fx.cells();
            EXPECT_EQ(fx.setChunk(garbage), 0) << size << " bytes";
            // With a full header, entries read before the refusal may already have changed cells,
            // so unchanged cells are required only without one.
            if (!magic || size < 12) {
                EXPECT_EQ(fx.cells(), before) << size << " bytes";
            }
            // Holds in both cases: whatever random entries were read, no cell may leave 0 to 1 or
            // become NaN, which would fail both comparisons.
            for (float v : fx.cells()) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
        }
    }
    // Every cut of a valid chunk: refused while an entry is incomplete, accepted
    // once all ten are there (the extra length is optional).
    const std::size_t entriesEnd = kChunkSize - 4;
    // Runs from the empty chunk to the whole one. Lengths 0 to 142 must be refused and 143 to 147
    // accepted, including 144 to 146, where the extra length itself is cut short.
    for (std::size_t n = 0; n <= valid.size(); ++n) {
        const std::vector<std::uint8_t> cut(valid.begin(),
                                            valid.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(fx.setChunk(cut), n >= entriesEnd ? 1 : 0) << n << " bytes";
    }
    EXPECT_EQ(fx.cells(), saved);
    // And the instance still plays.
    std::vector<float> l(256, 0.5f), r(256, -0.5f);
    float* io[2] = {l.data(), r.data()};
    fx.effect->processReplacing(fx.effect, io, io, 256);
    EXPECT_EQ(badSamples(l, 256) + badSamples(r, 256), 0);
}

TEST(HostValidator, AHostWithoutTimeInformationHearsTheSame) {
    std::vector<float> with, without;
    for (bool answer : {true, false}) {
        // Set before the instance exists, so its whole life is spent with one kind of host. The
        // time is filled in both rounds but handed out only in the first.
        gAnswerTime = answer;
        gTime.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
        gTime.tempo = 93.0;
        Fx fx;
        fx.start(48000.0f, 512);
        fx.dispatch(effSetProgram, 0, 9);
        (answer ? with : without) = render(fx, std::mt19937(3), {512, 100, 512, 7});
    }
    // The flag is shared by all tests in this program, so it goes back to its default.
    gAnswerTime = true;
    EXPECT_TRUE(sameBits(with, without));
}

TEST(HostValidator, ProgramsAndAutomationFromAnotherThreadWhileBlocksOf32Play) {
    Fx fx;
    fx.start(44100.0f, 32);
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    // This thread has its own generator, since std::mt19937 must not be shared without a lock.
    // About one change in eight selects a program, the others move a single parameter.
    std::thread other([&] {
        std::mt19937 rng(19);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (!stop.load()) {
            if (rng() % 8 == 0)
                fx.dispatch(effSetProgram, 0, static_cast<VstIntPtr>(rng() % 21));
            else
                fx.effect->setParameter(fx.effect, static_cast<VstInt32>(rng() % kNumParams),
                                        unit(rng));
            ++changes;
        }
    });
    std::mt19937 rng(23);
    std::vector<float> l(32), r(32);
    double phase = 0.0;
    // Bad samples are summed and checked after the join. An ASSERT that returned while the thread
    // was still joinable would end the whole program through std::terminate.
    long bad = 0;
    // Plays at least 3000 blocks and goes on until 1000 changes have been made, so the two threads
    // really overlap even if the other one starts late.
    for (int block = 0; block < 3000 || changes.load() < 1000; ++block) {
        fill(rng, l, r, 32, phase, 0.03);
        float* io[2] = {l.data(), r.data()};
        fx.effect->processReplacing(fx.effect, io, io, 32);
        bad += badSamples(l, 32) + badSamples(r, 32);
    }
    stop = true;
    // The thread uses fx, stop and changes by reference, so it must end before they go, and before
    // the cells are read below.
    other.join();
    EXPECT_EQ(bad, 0);
    for (float v : fx.cells()) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}
