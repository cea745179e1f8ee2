// One frame's parameter changes from a host that sends them with the audio
// (CLAP events, VST3 queues), the effect's own moves among them, and what the
// host must hear back. Where the host set a parameter in the frame and the
// effect moved it too, the host's value stands, and the host is not told of
// its own change. Real-time safe once prepared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "plugin/PluginExporter.h"

namespace mpc {

class FrameChanges {
public:
    // Room for `count` parameters; while preparing only. False without memory.
    bool prepare(std::int32_t count) {
        const auto n = static_cast<std::size_t>(count);
        setByHost_.reset(new (std::nothrow) bool[n]());
        hostValue_.reset(new (std::nothrow) float[n]());
        moved_.reset(new (std::nothrow) std::atomic<bool>[n]());
        count_ = setByHost_ && hostValue_ && moved_ ? count : 0;
        return count_ == count;
    }

    // A frame: begin(), the host's writes, end(); the effect's moves are
    // noted in between.
    void begin() {
        for (std::int32_t i = 0; i < count_; ++i) {
            setByHost_[i] = false;
            moved_[i].store(false, std::memory_order_relaxed);
        }
        collecting_.store(true, std::memory_order_relaxed);
    }
    void setPlain(PluginExporter& x, std::int32_t index, float plain) {
        if (index < 0 || index >= count_) return;
        x.setParameterPlain(index, plain);
        hostSet(x, index);
    }
    void setNormalised(PluginExporter& x, std::int32_t index, float normalised) {
        if (index < 0 || index >= count_) return;
        x.setParameterNormalised(index, normalised);
        hostSet(x, index);
    }
    void end(PluginExporter& x) {
        for (std::int32_t i = 0; i < count_; ++i)
            if (setByHost_[i] && moved(i)) x.setParameterNormalised(i, hostValue_[i]);
        collecting_.store(false, std::memory_order_relaxed);
    }

    // From mpc::Host::parameterMovedByEffect, on whichever thread made the
    // write: outside a frame (a state or preset loaded) it is not noted, and
    // the host reads the values back instead.
    void effectMoved(std::int32_t index) {
        if (collecting_.load(std::memory_order_relaxed) && index >= 0 && index < count_)
            moved_[index].store(true, std::memory_order_relaxed);
    }

    // After end(): what happened to a parameter in the frame.
    bool setByHost(std::int32_t index) const { return setByHost_[index]; }
    bool moved(std::int32_t index) const { return moved_[index].load(std::memory_order_relaxed); }
    // The effect moved it and the host did not set it: the host must hear of it.
    bool toReport(std::int32_t index) const { return moved(index) && !setByHost(index); }

private:
    void hostSet(const PluginExporter& x, std::int32_t index) {
        setByHost_[index] = true;
        hostValue_[index] = x.parameterValue(index);  // normalised, as the cell took it
    }

    std::int32_t count_ = 0;
    std::unique_ptr<bool[]> setByHost_;
    std::unique_ptr<float[]> hostValue_;
    std::unique_ptr<std::atomic<bool>[]> moved_;
    std::atomic<bool> collecting_{false};
};

}  // namespace mpc
