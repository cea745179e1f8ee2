// Signal memory that says when it cannot be had: the plug-in is built without
// exceptions, so preparing reports a failed allocation as false.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace dsp {

class Buffer {
public:
    // Larger requests come only from absurd rates; they fail like a full heap.
    static constexpr std::int64_t kMaxSize = std::int64_t{1} << 30;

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
        if (n != static_cast<std::int64_t>(size_)) {
            std::free(data_);
            data_ = nullptr;
            size_ = 0;
            if (n < 0 || n > kMaxSize) return false;
            if (n > 0) {
                data_ =
                    static_cast<float*>(std::malloc(static_cast<std::size_t>(n) * sizeof(float)));
                if (!data_) return false;
                size_ = static_cast<std::size_t>(n);
            }
        }
        std::fill(begin(), end(), value);
        return true;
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
    float* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dsp
