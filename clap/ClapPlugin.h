// One CLAP instance: the record the host holds and the effect behind the
// façade. Parameters are plain values in the host's eyes, stored in the
// core's cells like every format's; events are applied at their frames by
// splitting the block there. This is the CLAP side of mpc::Host: the effect's
// own moves leave as output parameter events of the same process or flush.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "clap/clap.h"
#include "plugin/FrameChanges.h"
#include "plugin/PluginExporter.h"

namespace clapfx {

extern const clap_plugin_descriptor_t kDescriptor;

class ClapPlugin final : public mpc::Host {
public:
    // The instance's record, or null when memory runs short.
    static const clap_plugin_t* create(const clap_host_t* host);
    static ClapPlugin* of(const clap_plugin_t* plugin) {
        return static_cast<ClapPlugin*>(plugin->plugin_data);
    }

    // The record's calls.
    bool init();
    bool activate(double sampleRate, std::uint32_t maxFrames);
    void deactivate() { active_ = false; }
    bool startProcessing();
    void stopProcessing() { processing_ = false; }
    void reset() { exporter_.requestReset(); }
    clap_process_status process(const clap_process_t& process);
    const void* extension(const char* id) const;

    // Extensions.
    std::uint32_t parameterCount() const { return std::uint32_t(exporter_.numParameters()); }
    bool parameterInfo(std::uint32_t index, clap_param_info_t& info) const;
    bool parameterValue(clap_id id, double& value) const;
    bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity);
    bool textToValue(clap_id id, const char* text, double& value) const;
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);
    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);
    std::uint32_t tailFrames() const;
    bool loadPreset(std::uint32_t kind, const char* location, const char* key);

    void parameterMovedByEffect(std::int32_t index) override;
    void readTime(mpc::ProcessContext& context) override;

private:
    explicit ClapPlugin(const clap_host_t* host);

    bool onMainThread() const;
    // Applies the events of one frame (those that share a time); true when
    // they move a parameter.
    bool applyFrame(const clap_input_events_t* in, std::uint32_t first, std::uint32_t end,
                    std::uint32_t time, const clap_output_events_t* out);
    void rescanValues();

    clap_plugin_t record_;
    const clap_host_t* host_;
    const clap_host_params_t* hostParams_ = nullptr;
    const clap_host_state_t* hostState_ = nullptr;
    const clap_host_tail_t* hostTail_ = nullptr;
    const clap_host_thread_check_t* threadCheck_ = nullptr;
    const clap_host_preset_load_t* hostPresetLoad_ = nullptr;

    mpc::PluginExporter exporter_;
    std::vector<float> values_;  // the cells' plain values, as the block's slice hears them
    mpc::FrameChanges changes_;  // of the frame being applied
    const clap_event_transport_t* transport_ = nullptr;  // during process
    bool active_ = false;
    bool processing_ = false;
    double sampleRate_ = 44100.0;
    std::uint32_t lastTail_ = 0;
};

}  // namespace clapfx
