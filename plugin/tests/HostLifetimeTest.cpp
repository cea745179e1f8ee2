// Instances come and go as hosts make them: thousands created, used and closed
// in turn, dozens alive at once on several threads. Nothing may leak (the heap
// in use returns to where it was; LeakSanitizer checks the same in the asan
// build) and no instance may feel another: each renders, bit for bit, what it
// renders alone.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "VstHost.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PALEKILN_OWN_ALLOCATOR 0  // a sanitizer's allocator keeps its own books
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PALEKILN_OWN_ALLOCATOR 0
#endif
#endif
#ifndef PALEKILN_OWN_ALLOCATOR
#define PALEKILN_OWN_ALLOCATOR 1
#endif

namespace {

using testhost::Random;

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

long envCount(const char* name, long fallback) {
    const char* s = std::getenv(name);
    return s ? std::atol(s) : fallback;
}

// Everything that makes one instance's run its own: rate, settings, program,
// audio. The same seed always gives the same run.
struct Session {
    std::uint32_t seed;
    float rate;
    VstInt32 program;
    float settings[10];
    static constexpr VstInt32 kBlocks = 12;
    static constexpr VstInt32 kFrames = 96;

    explicit Session(std::uint32_t s) : seed(s) {
        Random rng{s};
        const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
        rate = rates[rng.next() % 4];
        program = static_cast<VstInt32>(rng.next() % 21);
        for (float& v : settings) v = rng.unit();
    }

    AEffect* open() const {
        AEffect* e = testhost::Library::get().main()(quietHost);
        if (!e) return nullptr;
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
        e->dispatcher(e, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
        e->dispatcher(e, effSetProgram, 0, program, nullptr, 0.0f);
        for (VstInt32 i = 0; i < 10; ++i)
            if (i != 1) e->setParameter(e, i, settings[i]);  // the program's model stays
        return e;
    }
    // One block of this run's audio; returns its output appended to `out`.
    static void block(AEffect* e, std::uint32_t seed, VstInt32 index, std::vector<float>& out) {
        Random rng{seed * 7919u + static_cast<std::uint32_t>(index)};
        std::vector<float> l(kFrames), r(kFrames);
        for (VstInt32 i = 0; i < kFrames; ++i) {
            l[static_cast<std::size_t>(i)] = rng.unit() * 2.0f - 1.0f;
            r[static_cast<std::size_t>(i)] = rng.unit() * 2.0f - 1.0f;
        }
        float* io[2] = {l.data(), r.data()};
        e->processReplacing(e, io, io, kFrames);
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    std::vector<float> alone() const {
        AEffect* e = open();
        std::vector<float> out;
        for (VstInt32 b = 0; b < kBlocks; ++b) block(e, seed, b, out);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        return out;
    }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void useAndClose(AEffect* e, std::uint32_t seed) {
    std::vector<float> out;
    Session::block(e, seed, 0, out);
    e->setParameter(e, static_cast<VstInt32>(seed % 10), 0.9f);
    e->dispatcher(e, effSetProgram, 0, static_cast<VstIntPtr>(seed % 21), nullptr, 0.0f);
    void* chunk = nullptr;
    e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0.0f);
    char text[32];
    e->dispatcher(e, effGetParamDisplay, static_cast<VstInt32>(seed % 10), 0, text, 0.0f);
    Session::block(e, seed, 1, out);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace

TEST(HostLifetime, ThousandsOfInstancesInTurnLeaveTheHeapAsTheyFoundIt) {
    const long instances = envCount("PALEKILN_LIFETIME_INSTANCES", 2000);
    for (std::uint32_t k = 0; k < 40; ++k)
        useAndClose(Session(k).open(), k);  // one-time set-up, if any
#if PALEKILN_OWN_ALLOCATOR
    const std::size_t before = mallinfo2().uordblks;
#endif
    for (long k = 1; k <= instances; ++k) {
        AEffect* e = Session(static_cast<std::uint32_t>(k)).open();
        ASSERT_NE(e, nullptr) << "instance " << k;
        useAndClose(e, static_cast<std::uint32_t>(k));
    }
#if PALEKILN_OWN_ALLOCATOR
    // Less than one byte per instance: any leak per instance shows.
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + static_cast<std::size_t>(instances))
        << "bytes in use grew by " << after - before;
#endif
}

TEST(HostLifetime, DozensAliveOnSeveralThreadsEachRenderWhatTheyRenderAlone) {
    constexpr int kThreads = 4;
    constexpr int kAlivePerThread = 12;
    constexpr int kGenerations = 2;  // each thread closes its dozen and opens another
    std::vector<std::vector<float>> expected;
    for (int k = 0; k < kThreads * kAlivePerThread * kGenerations; ++k)
        expected.push_back(Session(1000u + static_cast<std::uint32_t>(k)).alone());

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int g = 0; g < kGenerations; ++g) {
                std::vector<AEffect*> alive;
                std::vector<std::vector<float>> out(kAlivePerThread);
                const int first = (g * kThreads + t) * kAlivePerThread;
                for (int k = 0; k < kAlivePerThread; ++k)
                    alive.push_back(Session(1000u + static_cast<std::uint32_t>(first + k)).open());
                // Interleaved block by block: shared state would mix their runs.
                for (VstInt32 b = 0; b < Session::kBlocks; ++b)
                    for (int k = 0; k < kAlivePerThread; ++k)
                        Session::block(alive[static_cast<std::size_t>(k)],
                                       1000u + static_cast<std::uint32_t>(first + k), b,
                                       out[static_cast<std::size_t>(k)]);
                for (int k = 0; k < kAlivePerThread; ++k) {
                    alive[static_cast<std::size_t>(k)]->dispatcher(
                        alive[static_cast<std::size_t>(k)], effClose, 0, 0, nullptr, 0.0f);
                    if (!sameBits(out[static_cast<std::size_t>(k)],
                                  expected[static_cast<std::size_t>(first + k)]))
                        ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}
