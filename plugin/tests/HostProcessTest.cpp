// Blocks through processReplacing, as a host sends them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VstHost.h"
#include "plugin/FpControl.h"

using testhost::Instance;

TEST(HostProcess, NonPositiveFrameCountsTouchNothing) {
    Instance fx;
    float in[4] = {1, 1, 1, 1}, outL[4] = {7, 7, 7, 7}, outR[4] = {7, 7, 7, 7};
    for (int frames : {0, -5}) {
        fx.processStereo(in, in, outL, outR, frames);
        for (float v : outL) EXPECT_EQ(v, 7.0f);
    }
    // Not prepared yet, so the first real block still asks for time info.
    EXPECT_TRUE(fx.recorder.callsWith(audioMasterGetTime).empty());
}

TEST(HostProcess, FlushToZeroIsSetDuringTheBlockAndRestoredAfter) {
    Instance fx;
    const mpc::FpControlWord before = mpc::readFpMode();
    ASSERT_EQ(before & mpc::kFlushToZeroBits, 0u);
    mpc::FpControlWord during = 0;
    fx.recorder.onGetTime = [&] { during = mpc::readFpMode(); };
    std::vector<float> in(256, 0.25f), outL(256), outR(256);
    fx.processStereo(in.data(), in.data(), outL.data(), outR.data(), 256);
    EXPECT_EQ(during & mpc::kFlushToZeroBits, mpc::kFlushToZeroBits);
    EXPECT_EQ(mpc::readFpMode(), before);
}
