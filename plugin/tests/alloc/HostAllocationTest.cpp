// Allocation behaviour of the built plug-in, seen from the host's process: the
// allocator and the mutex are interposed here, so every call the library makes
// is counted, and chosen allocations can be made to fail.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "VstHost.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace {

std::atomic<bool> gWatching{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gOtherCalls{0};  // frees and locks
std::atomic<long> gFailAt{-1};     // fail the n-th watched allocation (0-based), -1: never

bool watchedAllocationFails() {
    if (!gWatching.load(std::memory_order_relaxed)) return false;
    const long n = gAllocations.fetch_add(1, std::memory_order_relaxed);
    return n == gFailAt.load(std::memory_order_relaxed);
}

void countOnly() {
    if (gWatching.load(std::memory_order_relaxed)) gOtherCalls.fetch_add(1, std::memory_order_relaxed);
}

struct Watch {
    explicit Watch(long failAt = -1) {
        gAllocations = 0;
        gOtherCalls = 0;
        gFailAt = failAt;
        gWatching = true;
    }
    ~Watch() { gWatching = false; }
    long allocations() const { return gAllocations.load(); }
    long calls() const { return gAllocations.load() + gOtherCalls.load(); }
};

}  // namespace

extern "C" {
void* malloc(size_t n) { return watchedAllocationFails() ? nullptr : __libc_malloc(n); }
void* calloc(size_t n, size_t size) { return watchedAllocationFails() ? nullptr : __libc_calloc(n, size); }
void* realloc(void* p, size_t n) { return watchedAllocationFails() ? nullptr : __libc_realloc(p, n); }
void* memalign(size_t a, size_t n) { return watchedAllocationFails() ? nullptr : __libc_memalign(a, n); }
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    countOnly();
    __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* m) {
    using Lock = int (*)(pthread_mutex_t*);
    static Lock next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    countOnly();
    return next(m);
}
}

namespace {

using testhost::Instance;

void stereoBlock(Instance& fx, std::vector<float>& buffer, VstInt32 frames) {
    fx.processStereo(buffer.data(), buffer.data(), buffer.data(), buffer.data() + frames, frames);
}

// The recording test host allocates and locks itself; this one does neither,
// so whatever is counted below is the plug-in's own doing.
VstTimeInfo gTime{};
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return reinterpret_cast<VstIntPtr>(&gTime);
    return 0;
}

struct QuietInstance {
    AEffect* e = testhost::Library::get().main(quietHost);
    ~QuietInstance() { e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f); }
    VstIntPtr dispatch(VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr = nullptr, float opt = 0.0f) {
        return e->dispatcher(e, op, index, value, ptr, opt);
    }
    void block(std::vector<float>& buffer, VstInt32 frames) {
        float* ins[2] = {buffer.data(), buffer.data() + frames};
        float* outs[2] = {buffer.data(), buffer.data() + frames};
        e->processReplacing(e, ins, outs, frames);
    }
};

}  // namespace

TEST(HostAllocation, BlocksAndEventsNeverAllocateFreeOrLockAfterTheFirstBlock) {
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(note);
    note.midiData[0] = static_cast<char>(0x90);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);

    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (VstInt32 frames : {1, 64, 333, 4096}) {
            QuietInstance fx;
            fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            fx.dispatch(effSetBlockSize, 0, frames);
            fx.dispatch(effMainsChanged, 0, 1);
            std::vector<float> buffer(2 * static_cast<std::size_t>(frames));
            for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>(i % 7) * 0.2f - 0.6f;
            fx.block(buffer, frames);
            Watch watch;
            for (VstInt32 program = 0; program < 21; program += 4) {
                fx.dispatch(effSetProgram, 0, program);  // the next block resets
                fx.dispatch(effProcessEvents, 0, 0, &events);
                fx.block(buffer, frames);
                fx.e->setParameter(fx.e, 3, 0.7f);
                fx.e->setParameter(fx.e, 5, static_cast<float>(program) / 20.0f);  // a room change
                fx.block(buffer, frames);
            }
            EXPECT_EQ(watch.calls(), 0) << rate << " Hz, " << frames << " frames";
        }
    }
}

TEST(HostAllocation, EveryFailedAllocationWhileCreatingLeavesNoInstanceOrAWorkingOne) {
    for (long failAt = 0;; ++failAt) {
        AEffect* effect = nullptr;
        long calls = 0;
        {
            Watch watch(failAt);
            effect = testhost::Library::get().main(nullptr);
            calls = watch.allocations();
        }
        if (effect) {
            float l[32] = {}, r[32] = {};
            float* io[2] = {l, r};
            effect->processReplacing(effect, io, io, 32);
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        if (failAt >= calls) break;  // every allocation has had its turn to fail
        EXPECT_EQ(effect, nullptr) << "allocation " << failAt << " failed unseen";
    }
}

TEST(HostAllocation, AFailedPrepareSilencesTheBlockAndTheNextBlockRetries) {
    Instance fx;
    std::vector<float> buffer(256, 0.5f);
    {
        Watch watch(0);  // the first allocation of the first block's prepare fails
        stereoBlock(fx, buffer, 128);
    }
    for (float v : buffer) ASSERT_EQ(v, 0.0f);
    std::fill(buffer.begin(), buffer.end(), 0.5f);
    stereoBlock(fx, buffer, 128);
    EXPECT_NE(buffer[0], 0.0f);
}

TEST(HostAllocation, AFailedChunkRequestHandsOutNothingAndTheInstanceStaysUsable) {
    Instance fx;
    fx.set(4, 0.9f);
    void* data = reinterpret_cast<void*>(0x1);
    VstIntPtr size = 0;
    {
        Watch watch(0);
        size = fx.dispatch(effGetChunk, 0, 0, &data);
    }
    EXPECT_EQ(size, 0);
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1));
    const std::vector<std::uint8_t> chunk = fx.chunk();
    EXPECT_EQ(chunk.size(), 147u);
    Instance other;
    EXPECT_EQ(other.setChunk(chunk), 1);
    EXPECT_EQ(other.get(4), 0.9f);
}
