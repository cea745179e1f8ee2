#include "plugin/Allocation.h"

#include <atomic>
#include <cstdlib>

namespace mpc {

namespace {

// Room for everything one failed operation can hold at once: creation's
// largest arrays are a few kilobytes, a chunk a few hundred bytes.
constexpr std::size_t kReserveSize = 64 * 1024;
constexpr std::size_t kReserveAlignment = 64;
alignas(kReserveAlignment) unsigned char gReserve[kReserveSize];

// Bytes handed out (high half) and blocks still held (low half), in one word
// so both move together; the reserve starts over when the last block returns.
std::atomic<std::uint64_t> gReserveState{0};
std::atomic<std::uint32_t> gFailures{0};

bool inReserve(const void* p) {
    const auto* c = static_cast<const unsigned char*>(p);
    return c >= gReserve && c < gReserve + kReserveSize;
}

void* fromReserve(std::size_t size, std::size_t alignment) {
    gFailures.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t state = gReserveState.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint64_t used = state >> 32;
        const std::uint64_t start = (used + alignment - 1) & ~std::uint64_t{alignment - 1};
        if (alignment > kReserveAlignment || size > kReserveSize || start > kReserveSize - size)
            std::abort();
        const std::uint64_t next = ((start + size) << 32) | ((state & 0xFFFFFFFFu) + 1);
        if (gReserveState.compare_exchange_weak(state, next, std::memory_order_acq_rel))
            return gReserve + start;
    }
}

void toReserve() {
    std::uint64_t state = gReserveState.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint64_t held = (state & 0xFFFFFFFFu) - 1;
        const std::uint64_t next = held == 0 ? 0 : ((state >> 32) << 32) | held;
        if (gReserveState.compare_exchange_weak(state, next, std::memory_order_acq_rel)) return;
    }
}

}  // namespace

void* tryAllocate(std::size_t size, std::size_t alignment) {
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (void* p = tryAllocate(size, alignment)) return p;
    return fromReserve(size == 0 ? 1 : size, alignment);
}

void release(void* p) {
    if (!p) return;
    if (inReserve(p))
        toReserve();
    else
        std::free(p);
}

std::uint32_t allocationFailures() { return gFailures.load(std::memory_order_relaxed); }

}  // namespace mpc
