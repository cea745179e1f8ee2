// The LV2 binary's real-time part, seen from the host's process: the
// allocator, the locks and the libc functions it imports that can enter the
// kernel are interposed (plugin/tests/alloc/CallWatch.h) and counted while it runs. (Its imports
// are a subset of the VST 2.4 library's, whose allocation test checks that every one of them is
// either interposed there or cannot enter the kernel.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Lv2Host.h"
#include "plugin/tests/alloc/CallWatch.h"

namespace {

// Every cycle, from the first after activation on, at every rate and run
// size, with the model coupling asking the host and a preset load between.
TEST(HostLv2Allocation, RunMakesNoSystemCallFromTheFirstCycleOn) {
    for (double rate : {22050.0, 48000.0, 192000.0}) {
        lv2host::Instance fx(rate, lv2host::Feature::ChangeRequest);
        const float values[10] = {0, 7, -30, 20, 60, 0, 100, 50, 8, 11};
        std::copy(values, values + 10, fx.controls);
        std::vector<float> inL(70000, 0.25f), inR(70000, -0.25f), outL(70000), outR(70000);
        long calls = 0;
        {
            Watch watch;
            fx.activate();
            for (std::uint32_t n : {1u, 64u, 4096u, 70000u, 0u, 3u}) {
                fx.controls[1] = static_cast<float>(n % 8);
                fx.run(inL.data(), inR.data(), outL.data(), outR.data(), n);
            }
            fx.restore(values);
            fx.run(inL.data(), inR.data(), outL.data(), outR.data(), 512);
            calls = watch.calls();
        }
        EXPECT_EQ(calls, 0) << "at " << rate << " Hz";
        EXPECT_FALSE(fx.requests.empty()) << "the coupling did not run";
    }
}

// A host that runs out of memory while instantiating gets no instance or a
// working one, never a crash.
TEST(HostLv2Allocation, EveryFailedAllocationWhileInstantiatingLeavesNoInstanceOrAWorkingOne) {
    const LV2_Descriptor* d = lv2host::descriptor();
    bool succeeded = false;
    for (long failAt = 0; failAt < 100000 && !succeeded; ++failAt) {
        LV2_Handle h = nullptr;
        {
            Watch watch(failAt);
            h = d->instantiate(d, 48000.0, "/nowhere/", nullptr);
        }
        if (!h) continue;
        succeeded = true;
        EXPECT_GT(failAt, 0);
        float controls[10] = {0, 2, 0, 50, 50, 3, 100, 50, 12, 26.04f};
        std::vector<float> in(256, 0.5f), out(256, 9.0f);
        for (std::uint32_t p = 0; p < 10; ++p) d->connect_port(h, 4 + p, &controls[p]);
        d->connect_port(h, 0, in.data());
        d->connect_port(h, 1, in.data());
        d->connect_port(h, 2, out.data());
        d->connect_port(h, 3, out.data());
        d->activate(h);
        d->run(h, 256);
        for (float s : out) EXPECT_TRUE(std::isfinite(s) && s != 9.0f);
        d->cleanup(h);
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
