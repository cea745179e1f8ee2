#include "dsp/Sampler.h"

#include <algorithm>
#include <cstring>

#include "dsp/Simd.h"

namespace dsp {

namespace {

using simd::F4;
using simd::I4;

}  // namespace

void Sampler::setup(const PlainParams& p, float fs) {
    const float bitsPlain = p.bits;
    const std::int32_t rowIndex = modelRow(p.model);
    const ModelSpec& row = kModels[rowIndex];
    active_ = rowIndex >= 1;
    if (bits_.changed(bitsPlain)) {
        const float levels = exp2f(bitsPlain);
        q_ = 2.0f / levels;
        inverse_ = 1.0f / q_;
        std::uint32_t inverseBits;
        std::memcpy(&inverseBits, &inverse_, sizeof inverseBits);
        wholeDepth_ = (inverseBits & 0x007fffffu) == 0 && inverse_ >= 1.0f;
    }
    muLaw_ = (row.muLaw & 1) != 0;
    const float rateHz = p.rate * 1000.0f;
    holding_ = (bitsPlain < 15.95f || rateHz < 44000.0f) ? true : muLaw_;
    float step = rateHz / fs;
    if (step < 0.0f) step = 0.0f;
    if (step > 1.0f) step = 1.0f;
    holdStep_ = step;
    if (active_ && filterRow_.changed(rowIndex)) {
        setCutoff(filterL, filterR, row.cutoffHz, kModelFilterDamping);
    }
    gain_ = row.saturationGain;
    inverseGain_ = 1.0f / gain_;
}

void Sampler::process(float* vL, float* vR, int n) {
    if (active_) {
        using simd::F4;
        const F4 gain = simd::splat(gain_), inverse = simd::splat(inverseGain_);
        for (int t = 0; t < n; t += 4) {
            simd::store(vL + t, inverse * softClip(gain * simd::load(vL + t)));
            simd::store(vR + t, inverse * softClip(gain * simd::load(vR + t)));
        }
    }
    if (holding_ && !muLaw_ && inverse_ < 4194304.0f) {
        // Every frame quantized in lanes, whether captured or not; the hold
        // then only picks. The bound keeps the levels inside int32.
        using simd::F4;
        alignas(16) float qL[kMaxBlock], qR[kMaxBlock];
        if (wholeDepth_) {
            for (int t = 0; t < n; t += 4) {
                simd::store(qL + t,
                            quantizeUniform<true>(limitUnit(simd::load(vL + t)), q_, inverse_));
                simd::store(qR + t,
                            quantizeUniform<true>(limitUnit(simd::load(vR + t)), q_, inverse_));
            }
        } else {
            for (int t = 0; t < n; t += 4) {
                simd::store(qL + t, quantizeUniform(limitUnit(simd::load(vL + t)), q_, inverse_));
                simd::store(qR + t, quantizeUniform(limitUnit(simd::load(vR + t)), q_, inverse_));
            }
        }
        holdBlock(vL, vR, n, [&](int t, float& hl, float& hr) {
            hl = qL[t];
            hr = qR[t];
        });
    } else if (holding_ && muLaw_) {
        if (expansionStep_ != q_) {
            std::fill(expansion_.begin(), expansion_.end(), kUnknown);
            expansionStep_ = q_;
        }
        if (inverse_ < 1073741824.0f) {
            muLawHold(vL, vR, n);
        } else {
            holdBlock(vL, vR, n, [&](int t, float& hl, float& hr) {
                hl = quantizeMuLawRemembered(limitUnit(vL[t]));
                hr = quantizeMuLawRemembered(limitUnit(vR[t]));
            });
        }
    } else if (holding_) {
        holdBlock(vL, vR, n, [&](int t, float& hl, float& hr) {
            hl = quantizeUniform(limitUnit(vL[t]), q_, inverse_);
            hr = quantizeUniform(limitUnit(vR[t]), q_, inverse_);
        });
    }
}

float Sampler::expansion(float level, float w) {
    // |w| is the step times the level whatever the sign, so one entry serves
    // both signs.
    const float index = std::fabs(level);
    float y;
    if (index < expansionLevels_) {
        float& e = expansion_[static_cast<std::uint32_t>(static_cast<std::int32_t>(index))];
        if (e == kUnknown) e = muLawExpand(w);
        y = e;
    } else {
        y = muLawExpand(w);
    }
    return w < 0.0f ? -y : y;
}

// The mu-law quantizer, its expansion remembered by level.
float Sampler::quantizeMuLawRemembered(float x) {
    const float level = muLawLevel(x, muLawLog(x), inverse_);
    return expansion(level, q_ * level);
}

// quantizeMuLawRemembered for every capture of the stretch, the levels in
// lanes: exact while they stay inside int32 (the caller's bound on the
// inverse).
void Sampler::muLawHold(float* vL, float* vR, int n) {
    std::int32_t at[kMaxBlock], seen[kMaxBlock];
    float phase = holdPhase;
    const float step = holdStep_;
    int m = 0;
    for (int t = 0; t < n; ++t) {
        phase = phase + step;
        const bool captured = phase >= 1.0f;
        if (captured) phase = phase - 1.0f;
        at[m] = t;
        m += captured;
        seen[t] = m;
    }
    holdPhase = phase;

    // Captures in pairs, left then right, padded to whole vectors.
    const int count = 2 * m;
    const int padded = (count + 3) & ~3;
    alignas(16) float x[2 * kMaxBlock], lg[2 * kMaxBlock], level[2 * kMaxBlock], w[2 * kMaxBlock];
    for (int k = 0; k < m; ++k) {
        x[2 * k] = limitUnit(vL[at[k]]);
        x[2 * k + 1] = limitUnit(vR[at[k]]);
    }
    for (int i = count; i < padded; ++i) x[i] = 0.0f;
    for (int i = 0; i < padded; ++i) lg[i] = muLawLog(x[i]);
    for (int i = 0; i < padded; i += 4) {
        const F4 fl = muLawLevel(simd::load(x + i), simd::load(lg + i), simd::splat(inverse_));
        simd::store(level + i, fl);
        simd::store(w + i, simd::splat(q_) * fl);
    }

    float pickL[kMaxBlock + 1], pickR[kMaxBlock + 1];
    pickL[0] = heldL;
    pickR[0] = heldR;
    for (int i = 0; i < count; ++i) {
        const float y = expansion(level[i], w[i]);
        (i & 1 ? pickR : pickL)[i / 2 + 1] = y;
    }
    for (int t = 0; t < n; ++t) {
        vL[t] = pickL[seen[t]];
        vR[t] = pickR[seen[t]];
    }
    heldL = pickL[m];
    heldR = pickR[m];
}

}  // namespace dsp
