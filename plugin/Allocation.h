// Control-side memory without exceptions. The plug-in is built with
// -fno-exceptions (so no unwinder is linked), yet its parameter table,
// programs, texts and chunk live in standard containers that cannot be told
// an allocation failed. So the library's operator new never fails: what the
// heap refuses is served from a fixed reserve, the operation completes on
// that memory, and the entry point that started it sees the failure count
// move and undoes its work (creation returns null, a chunk request hands out
// nothing). Signal memory is not served this way: dsp::Buffer reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpc {

// Heap memory aligned to `alignment` (a power of two), or the reserve when the
// heap has none.
// Never null; aborts only when the reserve is exhausted too.
void* allocate(std::size_t size, std::size_t alignment);
// Heap memory or nothing, for the non-throwing forms of new.
void* tryAllocate(std::size_t size, std::size_t alignment);
void release(void* p);

// Allocations the heap refused so far, in any thread of the process.
std::uint32_t allocationFailures();

// Whether an allocation failed since it was made. Another thread's failure in
// that time counts too: the operation is then undone though it need not be,
// which is harmless when memory is that short.
class AllocationWatch {
public:
    AllocationWatch() : start_(allocationFailures()) {}
    bool failed() const { return allocationFailures() != start_; }

private:
    std::uint32_t start_;
};

}  // namespace mpc
