#include "dsp/Reverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/Simd.h"
#include "dsp/Sizing.h"

namespace dsp {

void Reverb::prepare(double sampleRate) {
    const double ratio = sampleRate / 44100.0;
    const std::int32_t spread = truncateToInt(ratio * kStereoSpread);
    for (int i = 0; i < 8; ++i) {
        const std::int32_t n = truncateToInt(ratio * kCombTuning[i] * kCombCapacityFactor);
        combsL[i].size(sizeAdd(std::max(n, -1), 2));
        combsR[i].size(sizeAdd(std::max(sizeAdd(n, spread), -1), 2));
    }
    for (int j = 0; j < 4; ++j) {
        const std::int32_t n = truncateToInt(ratio * kAllpassTuning[j]);
        allpassesL[j].size(std::max(n, 1));
        allpassesR[j].size(std::max(sizeAdd(n, spread), 1));
    }
    const std::int32_t m = truncateToInt(sampleRate * 0.05);
    preDelay.size(sizeAdd(m, 2));
    appliedRoom = -1;
}

void Reverb::reset() {
    for (int i = 0; i < 8; ++i) {
        combsL[i].clear();
        combsR[i].clear();
    }
    for (int j = 0; j < 4; ++j) {
        allpassesL[j].clear();
        allpassesR[j].clear();
    }
    preDelay.clear();
    appliedRoom = -1;
}

void Reverb::setup(float roomPlain, float fs) {
    const auto r = static_cast<std::int32_t>(lroundf(roomPlain));
    const std::int32_t row = std::clamp(r, 0, 5);
    room_ = &kRooms[row];
    if (r != appliedRoom) {
        appliedRoom = r;
        const double ratio = static_cast<double>(fs) / 44100.0;
        const std::int32_t spread = saturateToInt(ratio * kStereoSpread);
        for (int i = 0; i < 8; ++i) {
            const std::int32_t n =
                saturateToInt(ratio * kCombTuning[i] * static_cast<double>(room_->lengthScale));
            combsL[i].setActiveLength(n);
            combsR[i].setActiveLength(saturateToInt(static_cast<double>(n) + spread));
        }
    }
    const float distance = std::max(room_->preDelayMs * fs * 0.001f, 1.0f);
    preDelayRead_ = std::min(distance, static_cast<float>(preDelay.maxDelay));
}

}  // namespace dsp

namespace dsp {

namespace {

using simd::F4;

// Combs four by four over a stretch of frames, one group of four per channel
// side by side. Four frames at a time the combs' reads are contiguous, so each
// comb loads one vector over time; the vectors are transposed so each lane
// runs one comb's damping recursion, and transposed back for the stores. More
// than one group per pass interleaves their recursions but spills registers
// and costs more instructions than it saves, so the passes take one. Frames in
// which any comb would wrap inside a vector go one by one. acc[g] collects the
// group's outputs in comb order, after what earlier groups left there.
constexpr int kGroups = 1;

void combGroups(Comb* const* c, const float* feed, float* const* acc, bool first, int n,
                float feedback, float damping) {
    float* s[kGroups][4];
    std::int32_t pos[kGroups][4], len[kGroups][4];
    F4 ds[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        for (int k = 0; k < 4; ++k) {
            s[g][k] = c[g][k].storage.data();
            pos[g][k] = c[g][k].position;
            len[g][k] = c[g][k].activeLength;
        }
        ds[g] = F4{c[g][0].dampingState, c[g][1].dampingState, c[g][2].dampingState,
                   c[g][3].dampingState};
    }
    const float keep = 1.0f - damping;
    const F4 keepV = simd::splat(keep), dampV = simd::splat(damping), fbV = simd::splat(feedback);
    int t = 0;
    while (t < n) {
        std::int32_t room = n - t;
        for (int g = 0; g < kGroups; ++g)
            for (int k = 0; k < 4; ++k) room = std::min(room, len[g][k] - pos[g][k]);
        const int vecEnd = t + (room & ~3);
        for (; t < vecEnd; t += 4) {
            F4 o[kGroups][4];
            for (int g = 0; g < kGroups; ++g) {
                for (int k = 0; k < 4; ++k) o[g][k] = simd::load(s[g][k] + pos[g][k]);
                F4 sum = first ? o[g][0] : simd::load(acc[g] + t) + o[g][0];
                sum = sum + o[g][1];
                sum = sum + o[g][2];
                sum = sum + o[g][3];
                simd::store(acc[g] + t, sum);
                simd::transpose(o[g][0], o[g][1], o[g][2], o[g][3]);
            }
            for (int k = 0; k < 4; ++k)
                for (int g = 0; g < kGroups; ++g) {
                    ds[g] = simd::flushTiny(o[g][k] * keepV + dampV * ds[g]);
                    o[g][k] = ds[g];
                }
            const F4 in = simd::load(feed + t);
            for (int g = 0; g < kGroups; ++g) {
                simd::transpose(o[g][0], o[g][1], o[g][2], o[g][3]);
                for (int k = 0; k < 4; ++k) {
                    simd::store(s[g][k] + pos[g][k], o[g][k] * fbV + in);
                    pos[g][k] += 4;
                }
            }
        }
        for (int g = 0; g < kGroups; ++g)
            for (int k = 0; k < 4; ++k)
                if (pos[g][k] == len[g][k]) pos[g][k] = 0;
        if (t == n) break;
        // One frame in which some comb wraps.
        for (int g = 0; g < kGroups; ++g) {
            float sum = first ? 0.0f : acc[g][t];
            for (int k = 0; k < 4; ++k) {
                const float out = s[g][k][pos[g][k]];
                float d = out * keep + damping * ds[g][k];
                if (std::fabs(d) < 1e-15f) d = 0.0f;
                ds[g][k] = d;
                s[g][k][pos[g][k]] = d * feedback + feed[t];
                if (++pos[g][k] == len[g][k]) pos[g][k] = 0;
                sum = (first && k == 0) ? out : sum + out;
            }
            acc[g][t] = sum;
        }
        ++t;
    }
    for (int g = 0; g < kGroups; ++g)
        for (int k = 0; k < 4; ++k) {
            c[g][k].position = pos[g][k];
            c[g][k].dampingState = ds[g][k];
        }
}

// One allpass over a stretch, in place. Its delay is longer than four frames,
// so four frames at a time are independent and run as one vector over time.
void allpassRun(Allpass& a, float* io, int n) {
    float* s = a.storage.data();
    const auto len = static_cast<std::int32_t>(a.storage.size());
    std::int32_t pos = a.position;
    const F4 half = simd::splat(0.5f);
    int t = 0;
    while (t < n) {
        const std::int32_t room = std::min(n - t, len - pos);
        const int vecEnd = t + (room & ~3);
        for (; t < vecEnd; t += 4, pos += 4) {
            const F4 b = simd::load(s + pos);
            const F4 in = simd::load(io + t);
            simd::store(s + pos, simd::flushTiny(in + half * b));
            simd::store(io + t, b - in);
        }
        if (pos == len) pos = 0;
        if (t == n) break;
        const float b = s[pos];
        float stored = io[t] + 0.5f * b;
        if (std::fabs(stored) < 1e-15f) stored = 0.0f;
        s[pos] = stored;
        if (++pos == len) pos = 0;
        io[t] = b - io[t];
        ++t;
    }
    a.position = pos;
}

}  // namespace

void Reverb::processBlock(const float* vb, float* vL, float* vR, int n) {
    alignas(16) float feed[kMaxBlock];
    alignas(16) float sumL[kMaxBlock];
    alignas(16) float sumR[kMaxBlock];
    const float gain = room_->inputGain;
    for (int t = 0; t < n; ++t) {
        preDelay.write(vL[t] + vR[t]);
        const float x = preDelay.read(preDelayRead_);
        feed[t] = gain * (x * 0.015f);
    }
    const float fb = room_->feedback;
    const float damp = room_->damping;
    float* const left[1] = {sumL};
    float* const right[1] = {sumR};
    Comb* const l0[1] = {&combsL[0]};
    Comb* const l4[1] = {&combsL[4]};
    Comb* const r0[1] = {&combsR[0]};
    Comb* const r4[1] = {&combsR[4]};
    combGroups(l0, feed, left, true, n, fb, damp);
    combGroups(l4, feed, left, false, n, fb, damp);
    combGroups(r0, feed, right, true, n, fb, damp);
    combGroups(r4, feed, right, false, n, fb, damp);
    for (int j = 0; j < 4; ++j) {
        allpassRun(allpassesL[j], sumL, n);
        allpassRun(allpassesR[j], sumR, n);
    }
    for (int t = 0; t < n; ++t) {
        vL[t] = vL[t] + 2.5f * (vb[t] * sumL[t]);
        vR[t] = vR[t] + 2.5f * (vb[t] * sumR[t]);
    }
}

}  // namespace dsp
