/*
 * Redraws one terminal line in place as a job advances, and wipes it again on destruction if
 * anything was drawn.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace host {

Progress::Progress(bool enabled, std::int64_t total, double sampleRate)
    : enabled_(enabled), total_(total), sampleRate_(sampleRate) {}

Progress::~Progress() { clear(); }

void Progress::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Progress::update(std::int64_t done, bool inTail) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw is immediate; later ones wait 100 ms, so calling this for every small block
    // stays cheap.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    constexpr int kWidth = 32;
    const double fraction = total_ > 0 ? std::min(1.0, double(done) / double(total_)) : 0.0;
    // Rounds to the nearest cell while the percentage truncates: at 0.99 all 32 cells are filled
    // beside 99%.
    const int filled = int(fraction * kWidth + 0.5);
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(kWidth - filled), '.');
    if (inTail)
        std::fprintf(stderr, "\rrendering [%s] %3d%%  %.1f s  (reverb tail)\033[K", bar.c_str(),
                     int(fraction * 100), double(done) / sampleRate_);
    else
        std::fprintf(stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s\033[K", bar.c_str(),
                     int(fraction * 100), double(done) / sampleRate_, double(total_) / sampleRate_);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace host
