// The LV2 binary's real-time part, seen from the host's process: the
// allocator, the locks and the libc functions it imports that can enter the
// kernel are interposed here and counted while it runs. (Its imports are a
// subset of the VST 2.4 library's, whose allocation test checks that every
// one of them is either interposed there or cannot enter the kernel.)
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Lv2Host.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace {

std::atomic<bool> gWatching{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gOtherCalls{0};
std::atomic<long> gFailAt{-1};  // fail the n-th watched allocation (0-based), -1: never

bool watchedAllocationFails() {
    if (!gWatching.load(std::memory_order_relaxed)) return false;
    return gAllocations.fetch_add(1, std::memory_order_relaxed) ==
           gFailAt.load(std::memory_order_relaxed);
}

void countOnly() {
    if (gWatching.load(std::memory_order_relaxed))
        gOtherCalls.fetch_add(1, std::memory_order_relaxed);
}

struct Watch {
    explicit Watch(long failAt = -1) {
        gAllocations = 0;
        gOtherCalls = 0;
        gFailAt = failAt;
        gWatching = true;
    }
    ~Watch() { gWatching = false; }
    long calls() const { return gAllocations.load() + gOtherCalls.load(); }
};

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define PASS_ON(ret, name, params, args)  \
    ret name params {                     \
        using Fn = ret(*) params;         \
        static Fn real = next<Fn>(#name); \
        countOnly();                      \
        return real args;                 \
    }

extern "C" {
void* malloc(size_t n) { return watchedAllocationFails() ? nullptr : __libc_malloc(n); }
void* calloc(size_t n, size_t size) {
    return watchedAllocationFails() ? nullptr : __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    return watchedAllocationFails() ? nullptr : __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    return watchedAllocationFails() ? nullptr : __libc_memalign(a, n);
}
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
PASS_ON(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
PASS_ON(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
PASS_ON(int, pthread_mutex_unlock, (pthread_mutex_t * m), (m))
PASS_ON(int, pthread_once, (pthread_once_t * once, void (*init)()), (once, init))
PASS_ON(int, __pthread_key_create, (pthread_key_t * key, void (*destroy)(void*)), (key, destroy))
PASS_ON(ssize_t, read, (int fd, void* buffer, size_t n), (fd, buffer, n))
PASS_ON(ssize_t, write, (int fd, const void* buffer, size_t n), (fd, buffer, n))
PASS_ON(int, close, (int fd), (fd))
PASS_ON(int, ioctl, (int fd, unsigned long request, void* arg), (fd, request, arg))
PASS_ON(int, getentropy, (void* buffer, size_t n), (buffer, n))
PASS_ON(uint32_t, arc4random, (), ())
PASS_ON(int, fputc, (int c, FILE* f), (c, f))
PASS_ON(int, fputs, (const char* s, FILE* f), (s, f))
PASS_ON(size_t, fwrite, (const void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
PASS_ON(int, vfprintf, (FILE * f, const char* format, va_list args), (f, format, args))
PASS_ON(char*, gettext, (const char* id), (id))
PASS_ON(int, _dl_find_object, (void* pc, struct dl_find_object* result), (pc, result))
int open(const char* path, int flags, ...) {
    using Fn = int (*)(const char*, int, ...);
    static Fn real = next<Fn>("open");
    countOnly();
    va_list args;
    va_start(args, flags);
    const int mode = (flags & O_CREAT) ? va_arg(args, int) : 0;
    va_end(args);
    return real(path, flags, mode);
}
}  // extern "C"

namespace {

// Every cycle, from the first after activation on, at every rate and run
// size, with the model coupling asking the host and a preset load between.
TEST(HostLv2Allocation, RunMakesNoSystemCallFromTheFirstCycleOn) {
    for (double rate : {22050.0, 48000.0, 192000.0}) {
        lv2host::Instance fx(rate, lv2host::Feature::ChangeRequest);
        const float values[10] = {0, 7, -30, 20, 60, 0, 100, 50, 8, 11};
        std::copy(values, values + 10, fx.controls);
        std::vector<float> inL(70000, 0.25f), inR(70000, -0.25f), outL(70000), outR(70000);
        long calls = 0;
        {
            Watch watch;
            fx.activate();
            for (std::uint32_t n : {1u, 64u, 4096u, 70000u, 0u, 3u}) {
                fx.controls[1] = static_cast<float>(n % 8);
                fx.run(inL.data(), inR.data(), outL.data(), outR.data(), n);
            }
            fx.restore(values);
            fx.run(inL.data(), inR.data(), outL.data(), outR.data(), 512);
            calls = watch.calls();
        }
        EXPECT_EQ(calls, 0) << "at " << rate << " Hz";
        EXPECT_FALSE(fx.requests.empty()) << "the coupling did not run";
    }
}

// A host that runs out of memory while instantiating gets no instance or a
// working one, never a crash.
TEST(HostLv2Allocation, EveryFailedAllocationWhileInstantiatingLeavesNoInstanceOrAWorkingOne) {
    const LV2_Descriptor* d = lv2host::descriptor();
    bool succeeded = false;
    for (long failAt = 0; failAt < 100000 && !succeeded; ++failAt) {
        LV2_Handle h = nullptr;
        {
            Watch watch(failAt);
            h = d->instantiate(d, 48000.0, "/nowhere/", nullptr);
        }
        if (!h) continue;
        succeeded = true;
        EXPECT_GT(failAt, 0);
        float controls[10] = {0, 2, 0, 50, 50, 3, 100, 50, 12, 26.04f};
        std::vector<float> in(256, 0.5f), out(256, 9.0f);
        for (std::uint32_t p = 0; p < 10; ++p) d->connect_port(h, 4 + p, &controls[p]);
        d->connect_port(h, 0, in.data());
        d->connect_port(h, 1, in.data());
        d->connect_port(h, 2, out.data());
        d->connect_port(h, 3, out.data());
        d->activate(h);
        d->run(h, 256);
        for (float s : out) EXPECT_TRUE(std::isfinite(s) && s != 9.0f);
        d->cleanup(h);
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
