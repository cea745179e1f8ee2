// The C++ runtime pieces the library needs, linked into the shipped plug-in
// only (tests and sanitized builds use the toolchain's). With these, nothing
// from libstdc++ that throws, unwinds or asks for a newer glibc is linked:
// operator new takes its memory through mpc::allocate, and the containers'
// length checks, which no size in this library can reach, end the process.
// The string members the headers leave to the library are instantiated here,
// without exceptions, rather than taken from libstdc++'s copy, which catches
// and so would link the unwinder.
#include <cstdlib>
#include <new>
#include <string>

#include "plugin/Allocation.h"

namespace {
constexpr std::size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
std::size_t alignmentOf(std::align_val_t a) { return static_cast<std::size_t>(a); }
}  // namespace

void* operator new(std::size_t n) { return mpc::allocate(n, kDefault); }
void* operator new[](std::size_t n) { return mpc::allocate(n, kDefault); }
void* operator new(std::size_t n, std::align_val_t a) { return mpc::allocate(n, alignmentOf(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return mpc::allocate(n, alignmentOf(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return mpc::tryAllocate(n, kDefault);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return mpc::tryAllocate(n, kDefault);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return mpc::tryAllocate(n, alignmentOf(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return mpc::tryAllocate(n, alignmentOf(a));
}

void operator delete(void* p) noexcept { mpc::release(p); }
void operator delete[](void* p) noexcept { mpc::release(p); }
void operator delete(void* p, std::size_t) noexcept { mpc::release(p); }
void operator delete[](void* p, std::size_t) noexcept { mpc::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { mpc::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mpc::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mpc::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mpc::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mpc::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mpc::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mpc::release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    mpc::release(p);
}

// A pure virtual call is a bug; without this the library would import the
// host's handler, if the host has one.
extern "C" void __cxa_pure_virtual() { std::abort(); }

namespace std {
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
}  // namespace std

template class std::basic_string<char>;

#if defined(__arm__)
// The ARM personality routines that the runtime's type-information objects
// name in their unwind entries. Nothing in this library throws, so no frame
// of it is ever unwound: saying so here keeps the unwinder out of the link.
extern "C" {
int __aeabi_unwind_cpp_pr0(int, void*, void*) { return 9; }  // _URC_FAILURE
int __aeabi_unwind_cpp_pr1(int, void*, void*) { return 9; }
int __aeabi_unwind_cpp_pr2(int, void*, void*) { return 9; }
}
#endif
