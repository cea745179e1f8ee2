// The host process's view of the calls a plug-in makes: the allocator, the
// locks and every libc function a plug-in here imports that can enter the
// kernel are interposed, counted while a Watch is alive, and passed on; a
// chosen allocation can be made to fail. Defines the interposers, so exactly
// one file of a test program includes it.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace {

std::atomic<bool> gWatching{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gOtherCalls{0};  // frees, locks and system-call wrappers
std::atomic<long> gFailAt{-1};     // fail the n-th watched allocation (0-based), -1: never

bool watchedAllocationFails() {
    if (!gWatching.load(std::memory_order_relaxed)) return false;
    const long n = gAllocations.fetch_add(1, std::memory_order_relaxed);
    return n == gFailAt.load(std::memory_order_relaxed);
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
    long allocations() const { return gAllocations.load(); }
    long calls() const { return gAllocations.load() + gOtherCalls.load(); }
};

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Counted and passed on to libc. Every name here is one the library imports
// (on some target) or may come to import.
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
PASS_ON(int, getentropy, (void* buffer, size_t n), (buffer, n))
PASS_ON(uint32_t, arc4random, (), ())
PASS_ON(int, fputc, (int c, FILE* f), (c, f))
PASS_ON(int, fputs, (const char* s, FILE* f), (s, f))
PASS_ON(size_t, fwrite, (const void* p, size_t size, size_t n, FILE* f), (p, size, n, f))
PASS_ON(int, vfprintf, (FILE * f, const char* format, va_list args), (f, format, args))
PASS_ON(char*, gettext, (const char* id), (id))
// The unwinder's look-ups: an exception thrown on the audio path.
PASS_ON(int, _dl_find_object, (void* pc, struct dl_find_object* result), (pc, result))
PASS_ON(void*, __gnu_Unwind_Find_exidx, (void* pc, int* count), (pc, count))
int open(const char* path, int flags, ...) {
    using Fn = int (*)(const char*, int, ...);
    static Fn real = next<Fn>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    countOnly();
    return real(path, flags, mode);
}
int ioctl(int fd, unsigned long request, ...) {
    using Fn = int (*)(int, unsigned long, ...);
    static Fn real = next<Fn>("ioctl");
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    countOnly();
    return real(fd, request, argument);
}
}  // extern "C"
