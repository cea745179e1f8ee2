// Signal memory that says when it cannot be had: the plug-in is built without
// exceptions, so preparing reports a failed allocation as false.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace dsp {

class Buffer {
public:
    // Larger requests come only from absurd rates; they fail like a full heap.
    // On a 32-bit target no object may exceed half the address space.
    static constexpr std::int64_t kMaxSize =
        sizeof(void*) >= 8 ? std::int64_t{1} << 30 : (std::int64_t{1} << 29) - 1;

    Buffer() = default;
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    Buffer& operator=(Buffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }

    // n copies of value; false leaves the buffer empty. The same size keeps
    // its memory.
    bool assign(std::int64_t n, float value) {
        if (n < 0 || n > kMaxSize) {
            reallocate(0);
            return false;
        }
        const auto count = static_cast<std::size_t>(n);
        if (count != size_ && !reallocate(count)) return false;
        if (value == 0.0f && !std::signbit(value))
            zero();
        else
            for (std::size_t i = 0; i < count; ++i) data_[i] = value;
        return true;
    }

    // Silence, without a loop the compiler would instrument element by element.
    void zero() {
        if (size_ > 0) std::memset(data_, 0, size_ * sizeof(float));
    }

    std::size_t size() const { return size_; }
    float* data() { return data_; }
    const float* data() const { return data_; }
    float& operator[](std::size_t i) { return data_[i]; }
    const float& operator[](std::size_t i) const { return data_[i]; }
    float* begin() { return data_; }
    float* end() { return data_ + size_; }
    const float* begin() const { return data_; }
    const float* end() const { return data_ + size_; }

private:
    bool reallocate(std::size_t count) {
        std::free(data_);
        data_ = count > 0 ? static_cast<float*>(std::malloc(count * sizeof(float))) : nullptr;
        size_ = data_ ? count : 0;
        return size_ == count;
    }

    float* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dsp
