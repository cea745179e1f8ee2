/*
 * Puts the exporter behind CLAP's C interface: constant tables of functions lead from the host's
 * plug-in pointer to a ClapPlugin, whose methods check the arguments and pass the work on. The
 * host calls create, init and activate before process. A block is cut at the frames where
 * parameters move; values_ holds the values for the next slice and is read afresh from the
 * exporter after each such frame. State and presets go to the exporter as a whole, after which the
 * host is asked to read the values again.
 */
#include "clap/ClapPlugin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "plugin/Allocation.h"

namespace clapfx {

namespace {

// create() refuses an effect with more parameters than this, which is what keeps tailFrames() from
// writing past its array.
constexpr std::int32_t kMostParameters = 64;  // for the tail's values on the stack
// One MiB, 1048576 bytes: the limit on what loadState() gathers from a stream.
constexpr std::size_t kMostStateBytes = std::size_t{1} << 20;

ClapPlugin* self(const clap_plugin_t* plugin) { return ClapPlugin::of(plugin); }

// A parameter value event of the core space, copied out of the host's list
// (which need not align it as the record asks).
bool paramValue(const clap_event_header_t* h, clap_event_param_value_t& event) {
    // The size test comes before the copy, so memcpy does not read past the end of a shorter
    // event.
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
        h->size < sizeof(clap_event_param_value_t))
        return false;
    std::memcpy(&event, h, sizeof(event));
    return true;
}

// Cuts the text to fit and ends it with a zero: "Drive" into 4 bytes gives "Dri". The capacity
// must be at least 1, since 0 - 1 would wrap to a huge number; valueToText() tests for that.
void copyText(char* out, std::uint32_t capacity, const std::string& text) {
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// One stereo port in each direction, so index 0 is the one valid index on either side.
const clap_plugin_audio_ports_t kAudioPorts = {
    [](const clap_plugin_t*, bool) -> std::uint32_t { return 1; },
    [](const clap_plugin_t*, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        if (index != 0 || !info) return false;
        std::memset(info, 0, sizeof(*info));
        info->id = 0;
        copyText(info->name, sizeof(info->name), isInput ? "Main In" : "Main Out");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = 0;  // the other side's main port: usable in place
        return true;
    }};

// Null output pointers are refused here, which lets the methods behind take references.
// valueToText() tests its own text pointer and capacity.
const clap_plugin_params_t kParams = {
    [](const clap_plugin_t* p) { return self(p)->parameterCount(); },
    [](const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
        return info && self(p)->parameterInfo(index, *info);
    },
    [](const clap_plugin_t* p, clap_id id, double* value) {
        return value && self(p)->parameterValue(id, *value);
    },
    [](const clap_plugin_t* p, clap_id id, double value, char* text, std::uint32_t capacity) {
        return self(p)->valueToText(id, value, text, capacity);
    },
    [](const clap_plugin_t* p, clap_id id, const char* text, double* value) {
        return text && value && self(p)->textToValue(id, text, *value);
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        self(p)->flush(in, out);
    }};

// The streams are tested for null here; their write and read functions are tested in the methods.
const clap_plugin_state_t kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* stream) {
        return stream && self(p)->saveState(stream);
    },
    [](const clap_plugin_t* p, const clap_istream_t* stream) {
        return stream && self(p)->loadState(stream);
    }};

const clap_plugin_latency_t kLatency = {[](const clap_plugin_t*) -> std::uint32_t { return 0; }};

const clap_plugin_tail_t kTail = {[](const clap_plugin_t* p) { return self(p)->tailFrames(); }};

const clap_plugin_preset_load_t kPresetLoad = {
    [](const clap_plugin_t* p, std::uint32_t kind, const char* location, const char* key) {
        return self(p)->loadPreset(kind, location, key);
    }};

}  // namespace

// Fills the record the host calls through. plugin_data leads back to this object, so the object
// must stay where it was built.
ClapPlugin::ClapPlugin(const clap_host_t* host) : host_(host), exporter_(this) {
    record_.desc = &kDescriptor;
    record_.plugin_data = this;
    record_.init = [](const clap_plugin_t* p) { return self(p)->init(); };
    // The record lies inside the object, so the host must not touch its pointer after this.
    record_.destroy = [](const clap_plugin_t* p) { delete self(p); };
    record_.activate = [](const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t most) {
        return self(p)->activate(rate, most);
    };
    record_.deactivate = [](const clap_plugin_t* p) { self(p)->deactivate(); };
    record_.start_processing = [](const clap_plugin_t* p) { return self(p)->startProcessing(); };
    record_.stop_processing = [](const clap_plugin_t* p) { self(p)->stopProcessing(); };
    record_.reset = [](const clap_plugin_t* p) { self(p)->reset(); };
    record_.process = [](const clap_plugin_t* p, const clap_process_t* process) {
        return process ? self(p)->process(*process) : CLAP_PROCESS_ERROR;
    };
    record_.get_extension = [](const clap_plugin_t* p, const char* id) {
        return id ? self(p)->extension(id) : nullptr;
    };
    record_.on_main_thread = [](const clap_plugin_t*) {};
}

// Hands out a plug-in only if everything it needs was allocated. The host then owns it and gives
// it back through destroy.
const clap_plugin_t* ClapPlugin::create(const clap_host_t* host) {
    // Set up before the constructor runs, so that an allocation failing inside it is noticed as
    // well.
    const mpc::AllocationWatch watch;
    auto* p = new (std::nothrow) ClapPlugin(host);
    if (!p) return nullptr;
    // An empty values_ is the sign of failure for the test below: it stays empty with an invalid
    // exporter, too many parameters or none, and is cleared when changes_ cannot be prepared.
    if (p->exporter_.valid() && p->exporter_.numParameters() <= kMostParameters) {
        const std::int32_t n = p->exporter_.numParameters();
        p->values_.assign(std::size_t(n), 0.0f);
        if (!p->changes_.prepare(n)) p->values_.clear();
    }
    if (!p->exporter_.valid() || p->values_.empty() || watch.failed()) {
        delete p;  // no memory, or built partly on the reserve
        return nullptr;
    }
    return &p->record_;
}

// CLAP lets a plug-in query the host's extensions from init on, not while it is being created.
// Each pointer may stay null, so its users test both the table and the function they call.
bool ClapPlugin::init() {
    const auto ext = [this](const char* id) {
        return host_->get_extension ? host_->get_extension(host_, id) : nullptr;
    };
    hostParams_ = static_cast<const clap_host_params_t*>(ext(CLAP_EXT_PARAMS));
    hostState_ = static_cast<const clap_host_state_t*>(ext(CLAP_EXT_STATE));
    hostTail_ = static_cast<const clap_host_tail_t*>(ext(CLAP_EXT_TAIL));
    threadCheck_ = static_cast<const clap_host_thread_check_t*>(ext(CLAP_EXT_THREAD_CHECK));
    hostPresetLoad_ = static_cast<const clap_host_preset_load_t*>(ext(CLAP_EXT_PRESET_LOAD));
    if (!hostPresetLoad_)
        hostPresetLoad_ =
            static_cast<const clap_host_preset_load_t*>(ext(CLAP_EXT_PRESET_LOAD_COMPAT));
    return true;
}

// A host without the thread-check extension cannot be asked, and its calls are taken to be on the
// main thread.
bool ClapPlugin::onMainThread() const {
    return !threadCheck_ || !threadCheck_->is_main_thread || threadCheck_->is_main_thread(host_);
}

// Both preset-load ids lead to the same table. An unknown id gives null, CLAP's answer for an
// unsupported extension.
const void* ClapPlugin::extension(const char* id) const {
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kAudioPorts;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
    if (!std::strcmp(id, CLAP_EXT_STATE)) return &kState;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &kLatency;
    if (!std::strcmp(id, CLAP_EXT_TAIL)) return &kTail;
    if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD) || !std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT))
        return &kPresetLoad;
    return nullptr;
}

// Sets rate and block size before resume(), then asks prepared() whether that worked. A second
// activate without a deactivate between is refused, so the exporter is not set up again while in
// use.
bool ClapPlugin::activate(double sampleRate, std::uint32_t maxFrames) {
    if (active_ || !onMainThread() || !std::isfinite(sampleRate) || sampleRate <= 0.0) return false;
    // Every allocation happens here, never in process().
    exporter_.setSampleRate(sampleRate);
    // Zero and anything from 0x7FFFFFFF up become 4096; 512 stays 512.
    exporter_.setBlockSize(maxFrames > 0 && maxFrames < 0x7FFFFFFF ? std::int32_t(maxFrames) : 4096);
    exporter_.resume();
    if (!exporter_.prepared()) return false;
    // tailFrames() multiplies by sampleRate_, so the rate has to be stored first. lastTail_ is
    // what process() later compares with.
    sampleRate_ = sampleRate;
    lastTail_ = tailFrames();
    active_ = true;
    return true;
}

bool ClapPlugin::startProcessing() {
    if (!active_) return false;
    processing_ = true;
    return true;
}

// Renders the block in slices between the frames where parameters move. Events at 0, 16, 16 and 40
// in a block of 64 give the slices 0 to 16, 16 to 40 and 40 to 64, with both changes at 16 applied
// together.
clap_process_status ClapPlugin::process(const clap_process_t& p) {
    if (!active_) return CLAP_PROCESS_ERROR;
    const std::uint32_t frames = p.frames_count;
    float* ins[2] = {};
    float* outs[2] = {};
    if (p.audio_inputs && p.audio_inputs_count > 0 && p.audio_inputs[0].data32) {
        const clap_audio_buffer_t& b = p.audio_inputs[0];
        ins[0] = b.channel_count > 0 ? b.data32[0] : nullptr;
        // A mono input feeds both sides. A mono output instead leaves the right pointer null.
        ins[1] = b.channel_count > 1 ? b.data32[1] : ins[0];
    }
    if (p.audio_outputs && p.audio_outputs_count > 0 && p.audio_outputs[0].data32) {
        clap_audio_buffer_t& b = p.audio_outputs[0];
        outs[0] = b.channel_count > 0 ? b.data32[0] : nullptr;
        outs[1] = b.channel_count > 1 ? b.data32[1] : nullptr;
        // A set bit would tell the host that a channel holds one repeated value; the audio written
        // here makes no such promise.
        b.constant_mask = 0;
    }
    // Kept for readTime() during this call and cleared at the end, because the host's transport is
    // valid no longer than that.
    transport_ = p.transport;

    // Audio up to `end` with the values the cells hold now (read at the
    // block's start and again after each frame's events).
    exporter_.cellValues(values_.data());
    std::uint32_t done = 0;
    const auto render = [&](std::uint32_t end) {
        // Nothing to do when the frame is already reached, as for an event at frame 0.
        if (end <= done) return;
        // Slices start `done` frames into the host's buffers. A missing channel stays null rather
        // than becoming null plus an offset.
        float* sliceIns[2] = {ins[0] ? ins[0] + done : nullptr, ins[1] ? ins[1] + done : nullptr};
        float* sliceOuts[2] = {outs[0] ? outs[0] + done : nullptr,
                               outs[1] ? outs[1] + done : nullptr};
        exporter_.processBlock(sliceIns, sliceOuts, std::int32_t(end - done), values_.data());
        done = end;
    };

    const clap_input_events_t* in = p.in_events;
    // A missing list or function counts as no events, so the loop is skipped and the block is
    // rendered in one piece.
    const std::uint32_t n = in && in->size && in->get ? in->size(in) : 0;
    // An event out of order lands at the frame reached; one past the end
    // after the block's audio.
    const auto timeOf = [&](std::uint32_t e) {
        // With 64 frames and 32 already done, a time of 10 becomes 32 and a time of 100 becomes
        // 64. A null event also takes the frame reached.
        const clap_event_header_t* h = in->get(in, e);
        std::uint32_t t = h ? h->time : done;
        if (t < done) t = done;
        return t < frames ? t : frames;
    };
    bool moved = false;
    for (std::uint32_t e = 0; e < n;) {
        const std::uint32_t t = timeOf(e);
        std::uint32_t end = e + 1;
        while (end < n && timeOf(end) == t) ++end;
        // Looks for one usable parameter event in the group. Groups without any, such as notes
        // alone, do not cut the audio.
        bool moves = false;
        clap_event_param_value_t event;
        for (std::uint32_t i = e; i < end && !moves; ++i)
            moves = paramValue(in->get(in, i), event) && event.param_id < parameterCount();
        if (moves) {
            // The audio before t must be rendered first, since applyFrame() replaces the values it
            // is rendered with.
            render(t);
            moved |= applyFrame(in, e, end, t, p.out_events);
        }
        e = end;
    }
    // The rest of the block, or all of it if nothing moved. Nothing is left if a change fell on or
    // past the end.
    render(frames);
    // The host hears of a new tail from the audio thread only.
    if (moved && hostTail_ && hostTail_->changed) {
        const std::uint32_t tail = tailFrames();
        // A parameter may move without altering the tail, so the host is told just when the length
        // in frames differs from the last one noted.
        if (tail != lastTail_) {
            lastTail_ = tail;
            hostTail_->changed(host_);
        }
    }
    transport_ = nullptr;
    return CLAP_PROCESS_CONTINUE;
}

// Applies the events from first up to but not including end as one set of changes, then sends the
// host what changes_ marks for reporting, stamped with the given time. Returns whether a usable
// parameter event was among them, even if it brought the value already held.
bool ClapPlugin::applyFrame(const clap_input_events_t* in, std::uint32_t first, std::uint32_t end,
                            std::uint32_t time, const clap_output_events_t* out) {
    const std::size_t n = values_.size();
    changes_.begin();
    bool any = false;
    for (std::uint32_t e = first; e < end; ++e) {
        clap_event_param_value_t event;
        // Foreign events and unknown ids are skipped one by one; the rest of the group still
        // counts.
        if (!paramValue(in->get(in, e), event) || event.param_id >= n) continue;
        changes_.setPlain(exporter_, std::int32_t(event.param_id), float(event.value));
        any = true;
    }
    changes_.end(exporter_);
    for (std::size_t i = 0; i < n; ++i) {
        if (!changes_.toReport(std::int32_t(i)) || !out || !out->try_push) continue;
        clap_event_param_value_t report{};
        report.header.size = sizeof(report);
        report.header.time = time;
        report.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        report.header.type = CLAP_EVENT_PARAM_VALUE;
        report.param_id = clap_id(i);
        // In CLAP, -1 here means no particular note, port, channel or key: the value holds for the
        // whole plug-in.
        report.note_id = -1;
        report.port_index = -1;
        report.channel = -1;
        report.key = -1;
        // Read back from the exporter, so the host hears the value now held, not the one it sent.
        report.value = exporter_.plainValue(std::int32_t(i));
        out->try_push(out, &report.header);
    }
    // The next slice is rendered from values_, so it must be refreshed after the changes are in.
    exporter_.cellValues(values_.data());
    return any;
}

// Takes parameter events outside process(). Neighbours with equal times still go in as one group:
// times 0, 0, 5 make two calls of applyFrame(). With no audio block to place them in, reports
// carry time 0.
void ClapPlugin::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    if (!in || !in->size || !in->get) return;
    const std::uint32_t n = in->size(in);
    for (std::uint32_t e = 0; e < n;) {
        const clap_event_header_t* h = in->get(in, e);
        const std::uint32_t t = h ? h->time : 0;
        std::uint32_t end = e + 1;
        while (end < n) {
            const clap_event_header_t* next = in->get(in, end);
            if ((next ? next->time : 0) != t) break;
            ++end;
        }
        applyFrame(in, e, end, 0, out);
        e = end;
    }
}

// Just tells changes_, the object applyFrame() asks for what to report; the host is not called
// from here.
void ClapPlugin::parameterMovedByEffect(std::int32_t index) { changes_.effectMoved(index); }

// Translates the transport of the block being processed. Outside process() there is none, and the
// context stays as it was; fields whose flag is missing also keep their values.
void ClapPlugin::readTime(mpc::ProcessContext& context) {
    const clap_event_transport_t* t = transport_;
    if (!t) return;
    context.hasTimeInfo = true;
    context.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    context.recording = (t->flags & CLAP_TRANSPORT_IS_RECORDING) != 0;
    context.cycleActive = (t->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    context.tempoValid = (t->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0;
    if (context.tempoValid) context.tempo = t->tempo;
    context.ppqValid = (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0;
    if (context.ppqValid) {
        // Beat times arrive as fixed-point integers: a position of three times the factor becomes
        // 3.0.
        const double beat = double(CLAP_BEATTIME_FACTOR);
        context.ppqPosition = double(t->song_pos_beats) / beat;
        context.barStartPosition = double(t->bar_start) / beat;
        context.cycleStartPosition = double(t->loop_start_beats) / beat;
        context.cycleEndPosition = double(t->loop_end_beats) / beat;
    }
    // Seconds are fixed point too, and the context wants samples: 2 seconds at 48000 Hz give
    // 96000.
    if (t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
        context.samplePosition = double(t->song_pos_seconds) / double(CLAP_SECTIME_FACTOR) *
                                 exporter_.sampleRate();
    // A zero in either half would make no usable time signature, so the context then keeps its
    // own.
    if ((t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) && t->tsig_num > 0 && t->tsig_denom > 0) {
        context.timeSigNumerator = t->tsig_num;
        context.timeSigDenominator = t->tsig_denom;
    }
}

// The parameter's id is its index. The other methods rely on this when they test an id against
// parameterCount() and pass it on as an index.
bool ClapPlugin::parameterInfo(std::uint32_t index, clap_param_info_t& info) const {
    if (index >= parameterCount()) return false;
    const mpc::ParamDescriptor& d = exporter_.parameter(std::int32_t(index));
    std::memset(&info, 0, sizeof(info));
    info.id = index;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    // Choices are stepped and shown as a list, integers and toggles are stepped, and other kinds
    // stay continuous.
    if (d.kind == mpc::ParamKind::Choice)
        info.flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    else if (d.kind == mpc::ParamKind::Integer || d.kind == mpc::ParamKind::Toggle)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    info.cookie = nullptr;
    copyText(info.name, sizeof(info.name), d.name);
    info.module[0] = '\0';
    info.min_value = d.minValue;
    info.max_value = d.maxValue;
    // Goes through heardValue(), as typed text does in textToValue(), so both reach the host in
    // the same form.
    info.default_value = mpc::PluginExporter::heardValue(d, d.defaultValue);
    return true;
}

bool ClapPlugin::parameterValue(clap_id id, double& value) const {
    if (id >= parameterCount()) return false;
    value = exporter_.plainValue(std::int32_t(id));
    return true;
}

// Writes the value as text with its unit, if it has one, after a space. NaN and a zero capacity
// are refused before any text is built.
bool ClapPlugin::valueToText(clap_id id, double value, char* text, std::uint32_t capacity) {
    if (id >= parameterCount() || !text || capacity == 0 || std::isnan(value)) return false;
    const mpc::AllocationWatch watch;
    const std::int32_t index = std::int32_t(id);
    std::string shown = exporter_.parameterText(index, float(value));
    const std::string& unit = exporter_.parameter(index).unit;
    if (!unit.empty()) shown += " " + unit;
    // Tested before the copy, so the host's buffer is left alone if memory failed while the text
    // was built.
    if (watch.failed()) return false;
    copyText(text, capacity, shown);
    return true;
}

// Text that does not parse leaves the host's value untouched.
bool ClapPlugin::textToValue(clap_id id, const char* text, double& value) const {
    if (id >= parameterCount()) return false;
    const mpc::ParamDescriptor& d = exporter_.parameter(std::int32_t(id));
    float plain = 0.0f;
    if (!d.parseValue(text, plain)) return false;
    value = mpc::PluginExporter::heardValue(d, plain);
    return true;
}

// A stream may take fewer bytes than offered, so the rest is offered again: 1000 bytes to a stream
// taking 400 at a time go as 400, 400 and 200.
bool ClapPlugin::saveState(const clap_ostream_t* stream) {
    if (!onMainThread() || !stream->write) return false;
    const auto bytes = exporter_.saveState();
    if (!bytes.data) return false;
    for (std::size_t done = 0; done < bytes.size;) {
        const std::int64_t n = stream->write(stream, bytes.data + done, bytes.size - done);
        // Zero counts as failure as well, since a stream that takes nothing would keep the loop
        // running for good.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Reads the stream to its end before the exporter sees a byte, so a read that fails halfway leaves
// the current state as it is.
bool ClapPlugin::loadState(const clap_istream_t* stream) {
    if (!onMainThread() || !stream->read) return false;
    const mpc::AllocationWatch watch;
    std::vector<std::uint8_t> bytes;
    std::uint8_t part[4096];
    for (;;) {
        const std::int64_t n = stream->read(stream, part, sizeof(part));
        // A count above the buffer's size would make the insert below read past the end of part.
        if (n < 0 || std::size_t(n) > sizeof(part)) return false;
        if (n == 0) break;
        // Tested before the bytes are added: exactly 1 MiB still passes, one byte more does not.
        if (bytes.size() + std::size_t(n) > kMostStateBytes) return false;  // no state of ours
        bytes.insert(bytes.end(), part, part + n);
        if (watch.failed()) return false;
    }
    if (bytes.empty() || !exporter_.loadWholeState(bytes.data(), bytes.size())) return false;
    rescanValues();
    return true;
}

// Called after a state or program replaces the values, since the host would otherwise go on
// showing the old ones.
void ClapPlugin::rescanValues() {
    if (hostParams_ && hostParams_->rescan) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
}

// Works from the values held now, not from values_, and rounds up to whole frames: 2.5 seconds at
// 48000 Hz give 120000.
std::uint32_t ClapPlugin::tailFrames() const {
    float values[kMostParameters];
    exporter_.cellValues(values);
    const double frames = std::ceil(mpc::effectTailSeconds(values) * sampleRate_);
    // CLAP reads INT32_MAX as an endless tail. Longer tails end up there, and so do negative
    // numbers and NaN, which fail the comparison with 0.
    return frames >= double(INT32_MAX) || !(frames >= 0.0) ? std::uint32_t(INT32_MAX)
                                                           : std::uint32_t(frames);
}

// Selects a factory program by its key. Failures past the thread check are also reported through
// the host's on_error, if it has one.
bool ClapPlugin::loadPreset(std::uint32_t kind, const char* location, const char* key) {
    if (!onMainThread()) return false;
    const auto fail = [&](const char* message) {
        if (hostPresetLoad_ && hostPresetLoad_->on_error)
            hostPresetLoad_->on_error(host_, kind, location, key, 0, message);
        return false;
    };
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) return fail("no such preset location");
    // The key is the program's number, as the preset provider wrote it.
    char* rest = nullptr;
    // strtol would accept leading spaces and a sign, so the first character must be a digit. A
    // null or other key gives -1 and leaves rest null.
    const long index = key && *key >= '0' && *key <= '9' ? std::strtol(key, &rest, 10) : -1;
    // The order matters: index < 0 is tested first, so rest is not read while null. "12x" stops at
    // the x and is refused.
    if (index < 0 || *rest != '\0' || index >= exporter_.numPrograms())
        return fail("no such factory program");
    // The program is set before the host is asked to read the values again, and `loaded` confirms
    // it last.
    exporter_.setProgram(std::int32_t(index));
    rescanValues();
    if (hostPresetLoad_ && hostPresetLoad_->loaded)
        hostPresetLoad_->loaded(host_, kind, location, key);
    return true;
}

}  // namespace clapfx
