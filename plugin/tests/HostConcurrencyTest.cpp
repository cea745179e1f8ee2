// One instance driven from five threads at once, as hosts do: the audio thread
// sends events and a block, again and again, while other threads automate
// parameters and type values, select programs, load and save chunks, and read
// values and their texts. Runs for PALEKILN_CONCURRENCY_SECONDS (default 1)
// and at least until enough of each kind of event has happened.
//
// Every value a cell can legitimately hold is known beforehand (defaults,
// automation values, typed values, program values, chunk values, the values a
// model moves bits and rate to), so a torn read shows up as a value outside
// that set, in a cell, a value text or a saved chunk.
//
// "Every block that starts after a program selection starts from a reset
// engine" is observed through the host's side of the ordering. The selecting
// thread counts each selection as begun before it calls effSetProgram and as
// done after; the audio thread reads "done" before each block and "begun"
// from inside each block's time request, which the plug-in makes after it has
// taken its reset flag. When a selection was done before block B but had not
// begun when block B-1 took its flag, B must be the block that resets. The
// audio thread feeds B silence, which a reset engine turns into exact zeros
// whatever the parameters; every other block gets loud noise, so an engine
// that kept its memories would be heard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VstHost.h"

namespace {

constexpr VstInt32 kNumParams = 10;
constexpr VstInt32 kNumPrograms = 21;
constexpr float kAutomation[] = {0.0f, 0.1f, 0.25f, 1.0f / 3.0f, 0.5f, 0.75f, 0.9f, 1.0f};
constexpr float kCarelessAutomation[] = {-1.0f, 2.0f, NAN};  // clamped or ignored
const char* const kTyped[kNumParams][3] = {
    {"-6", "3.5 dB", "-30"}, {"MPC60", "8-Bit", "Clean"}, {"-100", "40", "0"},
    {"0", "55.5", "100"},    {"12", "99", "0"},           {"Hall", "Closet", "Cathedral"},
    {"0", "50", "100"},      {"0", "70", "100"},          {"4", "12", "16"},
    {"4", "22.05", "44.1"},
};

double runSeconds() {
    const char* s = std::getenv("PALEKILN_CONCURRENCY_SECONDS");
    return s ? std::atof(s) : 1.0;
}

std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

float floatAt(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof(v));  // the test machines are little-endian, as the chunk is
    return v;
}

// What the test host knows and counts. The plug-in calls back on the audio
// thread (time) and on whichever thread moves the model (automation).
struct Shared {
    std::atomic<long> selectionsBegun{0};
    std::atomic<long> selectionsDone{0};
    std::atomic<long> begunSeenInBlock{0};
    std::atomic<long> badAutomation{0};
    std::atomic<bool> answerTime{false};
    VstTimeInfo time{};
};
Shared* gShared = nullptr;

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            gShared->begunSeenInBlock.store(gShared->selectionsBegun.load());
            return gShared->answerTime.load() ? reinterpret_cast<VstIntPtr>(&gShared->time) : 0;
        case audioMasterAutomate:
            if ((index != 8 && index != 9) || !(opt >= 0.0f && opt <= 1.0f))
                ++gShared->badAutomation;
            return 0;
        default:
            return 0;
    }
}

struct Fx : testhost::BareInstance {
    Fx() : BareInstance(host) {}
};

// Everything a cell may hold, worked out on a quiet instance first.
struct Allowed {
    std::vector<std::uint8_t> chunks[4];
    std::set<std::uint32_t> values[kNumParams];  // bit patterns of normalised values
    std::set<std::uint32_t> plains[kNumParams];  // as a saved chunk shows them
    std::set<std::string> texts[kNumParams];

    explicit Allowed(Fx& fx) {
        auto collect = [&] {
            for (VstInt32 i = 0; i < kNumParams; ++i)
                values[i].insert(bits(fx.effect->getParameter(fx.effect, i)));
        };
        collect();
        for (VstInt32 i = 0; i < kNumParams; ++i) {
            for (float v : kAutomation) {
                fx.effect->setParameter(fx.effect, i, v);
                collect();
            }
            for (const char* t : kTyped[i]) {
                fx.dispatch(effString2Parameter, i, 0, const_cast<char*>(t));
                collect();
            }
        }
        // Each model row moves bits and rate to its own values, also midway
        // through a program selection or a chunk load.
        for (int m = 0; m < 16; ++m) {
            fx.effect->setParameter(fx.effect, 1, static_cast<float>(m < 8 ? m : 15 - m) / 7.0f);
            collect();
        }
        for (VstInt32 p = 0; p < kNumPrograms; ++p) {
            fx.dispatch(effSetProgram, 0, p);
            collect();
            if (p % 6 == 0) {  // four chunks, each of another program with some automation on top
                fx.effect->setParameter(fx.effect, p % kNumParams, 0.75f);
                collect();
                chunks[p / 6] = fx.chunk();
            }
        }
        for (VstInt32 i = 0; i < kNumParams; ++i) {
            for (std::uint32_t b : values[i]) {
                float v;
                std::memcpy(&v, &b, sizeof(v));
                fx.effect->setParameter(fx.effect, i, v);
                texts[i].insert(fx.display(i));
                const std::vector<std::uint8_t> c = fx.chunk();
                plains[i].insert(bits(floatAt(&c[entryOffset(c, i) + 1 + c[entryOffset(c, i)]])));
            }
        }
    }

    static std::size_t entryOffset(const std::vector<std::uint8_t>& c, VstInt32 index) {
        std::size_t p = 12;
        for (VstInt32 i = 0; i < index; ++i) p += 1u + c[p] + 8u;
        return p;
    }
    bool holds(VstInt32 index, float v) const { return values[index].count(bits(v)) != 0; }
};

}  // namespace

TEST(HostConcurrency, AudioThreadAgainstAutomationProgramsChunksAndTexts) {
    Shared shared;
    gShared = &shared;
    Fx quiet;
    const Allowed allowed(quiet);
    Fx fx;
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    fx.dispatch(effSetBlockSize, 0, 256);
    fx.dispatch(effMainsChanged, 0, 1);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, checkedResets{0}, notReset{0}, badOutput{0};
    std::atomic<long> tornCells{0}, tornTexts{0}, badChunks{0}, refusedChunks{0};
    std::atomic<long> writes{0}, selections{0}, chunkLoads{0}, chunkSaves{0}, reads{0};

    std::thread audio([&] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> loud(-1.0f, 1.0f);
        const VstInt32 sizes[] = {32, 32, 64, 100, 256};
        std::vector<float> inL(256), inR(256), outL(256), outR(256);
        VstMidiEvent notes[2]{};
        VstEvents events{};
        events.numEvents = 2;
        for (int k = 0; k < 2; ++k) {
            notes[k].type = kVstMidiType;
            notes[k].byteSize = sizeof(VstMidiEvent);
            notes[k].midiData[0] = static_cast<char>(0x90);
            events.events[k] = reinterpret_cast<VstEvent*>(&notes[k]);
        }
        long begunWhenLastBlockTookItsFlag = 0;
        while (!stop.load()) {
            const VstInt32 n = sizes[rng() % 5];
            const bool mustBeReset = shared.selectionsDone.load() > begunWhenLastBlockTookItsFlag;
            for (VstInt32 i = 0; i < n; ++i) {
                inL[static_cast<std::size_t>(i)] = mustBeReset ? 0.0f : loud(rng);
                inR[static_cast<std::size_t>(i)] = mustBeReset ? 0.0f : loud(rng);
            }
            notes[0].deltaFrames = static_cast<VstInt32>(rng() % 300);
            notes[1].deltaFrames = -1;
            fx.dispatch(effProcessEvents, 0, 0, &events);
            shared.answerTime.store(rng() % 2 == 0);
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            fx.effect->processReplacing(fx.effect, ins, outs, n);
            begunWhenLastBlockTookItsFlag = shared.begunSeenInBlock.load();
            for (VstInt32 i = 0; i < n; ++i) {
                const float l = outL[static_cast<std::size_t>(i)],
                            r = outR[static_cast<std::size_t>(i)];
                if (!std::isfinite(l) || !std::isfinite(r)) ++badOutput;
                if (mustBeReset && (l != 0.0f || r != 0.0f)) {
                    ++notReset;
                    break;
                }
            }
            if (mustBeReset) ++checkedResets;
            ++blocks;
        }
    });

    std::thread automation([&] {
        std::mt19937 rng(2);
        while (!stop.load()) {
            const auto i = static_cast<VstInt32>(rng() % kNumParams);
            if (rng() % 4 == 0) {
                fx.dispatch(effString2Parameter, i, 0, const_cast<char*>(kTyped[i][rng() % 3]));
            } else {
                const bool careless = rng() % 8 == 0;
                fx.effect->setParameter(
                    fx.effect, i,
                    careless ? kCarelessAutomation[rng() % 3] : kAutomation[rng() % 8]);
            }
            ++writes;
        }
    });

    // Selections and chunk loads (which reset too) are paced by the audio
    // thread, so that most blocks get loud input and build up the memories a
    // missing reset would leave behind.
    auto awaitBlocks = [&](long count) {
        const long due = blocks.load() + count;
        while (!stop.load() && blocks.load() < due)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    std::thread programs([&] {
        std::mt19937 rng(3);
        while (!stop.load()) {
            awaitBlocks(3);
            shared.selectionsBegun.fetch_add(1);
            fx.dispatch(effSetProgram, 0, static_cast<VstIntPtr>(rng() % kNumPrograms));
            shared.selectionsDone.fetch_add(1);
            ++selections;
        }
    });

    std::thread state([&] {
        std::mt19937 rng(4);
        std::vector<std::uint8_t> chunks[4];
        for (int k = 0; k < 4; ++k) chunks[k] = allowed.chunks[k];
        long loadDue = 0;
        while (!stop.load()) {
            if (blocks.load() >= loadDue) {
                if (fx.setChunk(chunks[rng() % 4]) != 1) ++refusedChunks;
                ++chunkLoads;
                loadDue = blocks.load() + 7;
            }
            const std::vector<std::uint8_t> saved = fx.chunk();
            bool good = saved.size() == chunks[0].size() &&
                        std::memcmp(saved.data(), chunks[0].data(), 12) == 0;
            for (VstInt32 i = 0; good && i < kNumParams; ++i) {
                const std::size_t p = Allowed::entryOffset(saved, i);
                good = allowed.plains[i].count(bits(floatAt(&saved[p + 1 + saved[p]]))) != 0 &&
                       allowed.holds(i, floatAt(&saved[p + 5 + saved[p]]));
            }
            if (!good) ++badChunks;
            ++chunkSaves;
        }
    });

    std::thread display([&] {
        std::mt19937 rng(5);
        while (!stop.load()) {
            const auto i = static_cast<VstInt32>(rng() % kNumParams);
            if (!allowed.holds(i, fx.effect->getParameter(fx.effect, i))) ++tornCells;
            if (allowed.texts[i].count(fx.display(i)) == 0) ++tornTexts;
            ++reads;
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const double seconds = runSeconds();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
               seconds ||
           blocks.load() < 400 || checkedResets.load() < 20 || chunkLoads.load() < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.store(true);
    for (std::thread* t : {&audio, &automation, &programs, &state, &display}) t->join();

    std::printf(
        "[ concurrency ] %ld blocks, %ld checked to start reset, %ld writes, %ld selections, "
        "%ld chunk loads, %ld saves, %ld reads\n",
        blocks.load(), checkedResets.load(), writes.load(), selections.load(), chunkLoads.load(),
        chunkSaves.load(), reads.load());
    EXPECT_EQ(notReset.load(), 0)
        << "blocks after a program selection that did not start from a reset";
    EXPECT_EQ(badOutput.load(), 0) << "non-finite output samples";
    EXPECT_EQ(tornCells.load(), 0) << "cell values no writer wrote";
    EXPECT_EQ(tornTexts.load(), 0) << "value texts of no value any writer wrote";
    EXPECT_EQ(badChunks.load(), 0) << "saved chunks holding values no writer wrote";
    EXPECT_EQ(refusedChunks.load(), 0);
    EXPECT_EQ(shared.badAutomation.load(), 0)
        << "automation reports other than bits and rate within 0 ... 1";
    for (VstInt32 i = 0; i < kNumParams; ++i)
        EXPECT_TRUE(allowed.holds(i, fx.effect->getParameter(fx.effect, i)));
    gShared = nullptr;
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs each body on a thread of its own, all released at once, for
// PALEKILN_CONCURRENCY_SECONDS and at least `rounds` rounds each. A body
// returns false to count a fault.
struct Race {
    explicit Race(long leastRounds) : rounds(leastRounds) {}
    long rounds;
    std::vector<long> done, faults;
    double seconds = 0.0;

    template <typename... Body>
    void run(Body... bodies) {
        constexpr std::size_t n = sizeof...(Body);
        done.assign(n, 0);
        faults.assign(n, 0);
        std::atomic<bool> go{false}, stop{false};
        std::atomic<std::size_t> finished{0};
        std::vector<std::thread> threads;
        std::size_t k = 0;
        auto start = [&](auto body, std::size_t slot) {
            threads.emplace_back([&, body, slot]() mutable {
                while (!go.load()) std::this_thread::yield();
                bool counted = false;
                while (!stop.load() || done[slot] < rounds) {
                    if (!body()) ++faults[slot];
                    if (++done[slot] >= rounds && !counted) {
                        counted = true;
                        ++finished;
                    }
                }
            });
        };
        (start(bodies, k++), ...);
        const auto begin = std::chrono::steady_clock::now();
        go.store(true);
        const double least = runSeconds();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() <
                   least ||
               finished.load() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.store(true);
        for (auto& t : threads) t.join();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
};

Bytes savedChunk(vsthost::Instance& fx) {
    void* data = nullptr;
    const VstIntPtr size = fx.dispatch(effGetChunk, 0, 0, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return size > 0 && bytes ? Bytes(bytes, bytes + size) : Bytes{};
}

}  // namespace

// A session save on a worker thread while the user browses presets: two
// threads ask one instance for its chunk at once, and each gets all of it.
TEST(HostConcurrency, TwoThreadsAskingForTheChunkOfAnUnchangedStateEachGetTheWholeSameBytes) {
    testhost::BareInstance fx(nullptr);
    fx.dispatch(effSetProgram, 0, 4);
    fx.effect->setParameter(fx.effect, 4, 0.9f);
    const Bytes expected = savedChunk(fx);
    ASSERT_EQ(expected.size(), 147u);

    auto save = [&] { return savedChunk(fx) == expected; };
    Race race(20000);
    race.run(save, save);
    std::printf("[ concurrency ] 2 threads, %ld + %ld chunk requests in %.2f s\n", race.done[0],
                race.done[1], race.seconds);
    EXPECT_EQ(race.faults[0] + race.faults[1], 0) << "requests that got other bytes";
    EXPECT_EQ(savedChunk(fx), expected);
}

// A chunk asked for while another thread loads chunks is one of them, whole:
// never some entries of one and some of another, nor bits and rate that a
// loaded model moved before the chunk's own entries put them back.
TEST(HostConcurrency, AChunkAskedForWhileAnotherThreadLoadsChunksIsOneLoadedChunkWhole) {
    testhost::BareInstance fx(nullptr);
    Bytes chunks[4];
    const VstInt32 programs[4] = {1, 8, 13, 17};  // each a different sampler model
    for (int k = 0; k < 4; ++k) {
        fx.dispatch(effSetProgram, 0, programs[k]);
        chunks[k] = savedChunk(fx);
    }
    for (const Bytes& c : chunks) {
        ASSERT_EQ(fx.setChunk(c), 1);
        ASSERT_EQ(savedChunk(fx), c) << "a loaded chunk saves back as itself";
    }

    unsigned next = 0;
    auto load = [&] { return fx.setChunk(chunks[next++ % 4]) == 1; };
    auto save = [&] {
        const Bytes saved = savedChunk(fx);
        for (const Bytes& c : chunks)
            if (saved == c) return true;
        return false;
    };
    Race race(20000);
    race.run(load, save);
    std::printf("[ concurrency ] %ld chunk loads against %ld chunk requests in %.2f s\n",
                race.done[0], race.done[1], race.seconds);
    EXPECT_EQ(race.faults[0], 0) << "refused loads";
    EXPECT_EQ(race.faults[1], 0) << "requests that got a mixture of chunks";
}
