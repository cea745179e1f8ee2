// A one-line progress bar on standard error, drawn only when a person is
// watching: standard error is a terminal and the job is long enough to wait for.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

class Progress {
public:
    Progress(bool enabled, std::int64_t total, double sampleRate);
    ~Progress();  // leaves the terminal line clean
    // Past `total`, an automatic tail whose length is not known in advance.
    void update(std::int64_t done, bool inTail);

private:
    void clear();
    bool enabled_;
    bool drawn_ = false;
    std::int64_t total_;
    double sampleRate_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace host
