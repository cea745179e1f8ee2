// Flush-to-zero for the duration of a scope: subnormal operands and results
// count as zero, and the caller's control register is restored on the way out.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace mpc {

#if defined(__aarch64__)
using FpControlWord = std::uint64_t;
constexpr FpControlWord kFlushToZeroBits = FpControlWord{1} << 24;  // FPCR.FZ
constexpr FpControlWord kFpModeBits = ~FpControlWord{0};            // FPCR holds no status flags
inline FpControlWord readFpControl() {
    std::uint64_t v;
    asm volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
inline void writeFpControl(FpControlWord v) { asm volatile("msr fpcr, %0" : : "r"(v)); }
#elif defined(__arm__)
using FpControlWord = std::uint32_t;
constexpr FpControlWord kFlushToZeroBits = FpControlWord{1} << 24;  // FPSCR.FZ
constexpr FpControlWord kFpModeBits = 0x07FF9F00;  // FPSCR without NZCV, QC and sticky flags
inline FpControlWord readFpControl() {
    std::uint32_t v;
    asm volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}
inline void writeFpControl(FpControlWord v) { asm volatile("vmsr fpscr, %0" : : "r"(v)); }
#elif defined(__x86_64__) || defined(__i386__)
using FpControlWord = std::uint32_t;
constexpr FpControlWord kFlushToZeroBits = 0x8040;  // MXCSR.FTZ | MXCSR.DAZ
constexpr FpControlWord kFpModeBits = 0xFFC0;       // MXCSR without the sticky exception flags
inline FpControlWord readFpControl() { return _mm_getcsr(); }
inline void writeFpControl(FpControlWord v) { _mm_setcsr(v); }
#else
#error "no flush-to-zero control for this processor"
#endif

// The mode part of the register; the rest are flags any float comparison may change.
inline FpControlWord readFpMode() { return readFpControl() & kFpModeBits; }

class ScopedFlushToZero {
public:
    ScopedFlushToZero() : saved_(readFpControl()) { writeFpControl(saved_ | kFlushToZeroBits); }
    ~ScopedFlushToZero() { writeFpControl(saved_); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    FpControlWord saved_;
};

}  // namespace mpc
