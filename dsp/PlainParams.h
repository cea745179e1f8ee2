// The ten parameters' plain values, as a block's stages read them.
#pragma once

namespace dsp {

// In parameter index order.
struct PlainParams {
    float vol;
    float model;
    float tone;
    float verb;
    float drive;
    float size;
    float mix;
    float swirl;
    float bits;
    float rate;
};

}  // namespace dsp
