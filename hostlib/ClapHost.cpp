/*
 * Hosts a CLAP plug-in for testing: it loads the entry, creates an instance from the factory,
 * passes events, audio and state through it, and keeps what comes back. Each C record handed to
 * the plug-in carries a pointer to its owning object, and the static callbacks use that pointer to
 * get back to it. Calls that count as audio-thread work run inside an AudioScope, whose thread id
 * role() compares with the caller's, so host callbacks are noted with the right role. A block
 * takes the queued input events, runs the plug-in, empties the queue and then moves the clock and
 * transport on. Preset discovery follows the same pattern, with an indexer record for declarations
 * and a receiver record for metadata.
 */
#include "hostlib/ClapHost.h"

#include <algorithm>
#include <cmath>

namespace claphost {

// ---------------------------------------------------------------- Module

Module::Module(const std::string& path)
    : library_(path, "clap_entry"),
      entry_(static_cast<const clap_plugin_entry_t*>(library_.entry())) {
    // A throw here leaves the constructor unfinished, so ~Module does not run and deinit is not
    // called for an entry whose init failed; library_, already built, is still released.
    if (!entry_->init || !entry_->init(path.c_str()))
        throw std::runtime_error(path + ": clap_entry.init refused");
}

// The body runs before the members are destroyed, so the library is still loaded while deinit
// executes.
Module::~Module() { entry_->deinit(); }

const clap_plugin_factory_t* Module::pluginFactory() const {
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const clap_preset_discovery_factory_t* Module::presetDiscoveryFactory() const {
    // The order matters: the released id is tried first, and the compatibility id is asked for
    // only when the first one gives null.
    for (const char* id :
         {CLAP_PRESET_DISCOVERY_FACTORY_ID, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT})
        if (const void* f = entry_->get_factory(id))
            return static_cast<const clap_preset_discovery_factory_t*>(f);
    return nullptr;
}

// ---------------------------------------------------------------- events

StoredEvent::StoredEvent(const clap_event_header_t& event) {
    // A size field smaller than the header is raised to the header's size, so header() can always
    // read a complete one. The stored size field itself keeps the value the sender wrote.
    const std::size_t size = std::max<std::size_t>(event.size, sizeof(clap_event_header_t));
    // Rounds up to whole 8-byte words, which gives the alignment an event record with doubles or
    // pointers needs. A 20-byte event takes (20 + 7) / 8 = 3 words, or 24 bytes.
    words_.resize((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    // Copies past the header into the rest of the record, so the reference must be to the header
    // at the start of a full event of that size, not to a detached copy of the header.
    std::memcpy(words_.data(), &event, size);
}

std::vector<ParamEvent> paramEvents(const std::vector<StoredEvent>& events) {
    std::vector<ParamEvent> out;
    for (const StoredEvent& e : events) {
        const clap_event_header_t& h = e.header();
        // Type numbers only have their core meaning inside the core space; an event of another
        // space could carry the same number for something else.
        if (h.space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
        switch (h.type) {
            case CLAP_EVENT_PARAM_VALUE: {
                // Read through as(), which copies, so an event shorter than the struct gives zeros
                // for the missing fields instead of a read past its storage.
                const auto v = e.as<clap_event_param_value_t>();
                out.push_back({h.type, h.time, v.param_id, v.value, h.flags});
                break;
            }
            case CLAP_EVENT_PARAM_MOD: {
                const auto m = e.as<clap_event_param_mod_t>();
                out.push_back({h.type, h.time, m.param_id, m.amount, h.flags});
                break;
            }
            case CLAP_EVENT_PARAM_GESTURE_BEGIN:
            case CLAP_EVENT_PARAM_GESTURE_END:
                // Begin and end share one record layout and differ only in h.type, which is kept,
                // so one branch serves both.
                out.push_back(
                    {h.type, h.time, e.as<clap_event_param_gesture_t>().param_id, 0.0, h.flags});
                break;
            default:
                break;
        }
    }
    return out;
}

namespace {

// The size passed in must be that of the whole event, not of the header, because StoredEvent
// copies exactly that many bytes.
clap_event_header_t headerFor(std::uint16_t type, std::uint32_t size, std::uint32_t time) {
    return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

}  // namespace

// The list holds `this` as its context, and the static callbacks cast it back to reach events_.
InputEvents::InputEvents() : list_{this, sizeOf, get} {}

void InputEvents::push(const clap_event_header_t& event) { events_.emplace_back(event); }

void InputEvents::paramValue(std::uint32_t time, clap_id id, double value, void* cookie) {
    clap_event_param_value_t e{};
    e.header = headerFor(CLAP_EVENT_PARAM_VALUE, sizeof e, time);
    e.param_id = id;
    e.cookie = cookie;
    // In CLAP, -1 in these fields is the wildcard, so the value applies to the parameter as a
    // whole and not to one note, port, channel or key.
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.value = value;
    // Only the header is named, but push copies header.size bytes from its address, which takes in
    // the whole of `e`.
    push(e.header);
}

void InputEvents::paramMod(std::uint32_t time, clap_id id, double amount, void* cookie) {
    clap_event_param_mod_t e{};
    e.header = headerFor(CLAP_EVENT_PARAM_MOD, sizeof e, time);
    e.param_id = id;
    e.cookie = cookie;
    // The same wildcards as for a value: the modulation is aimed at no particular note.
    e.note_id = e.port_index = e.channel = e.key = -1;
    e.amount = amount;
    push(e.header);
}

void InputEvents::gesture(std::uint32_t time, clap_id id, bool begin) {
    clap_event_param_gesture_t e{};
    e.header = headerFor(begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END,
                         sizeof e, time);
    e.param_id = id;
    push(e.header);
}

const clap_input_events_t* InputEvents::list() {
    // Sorts the stored events themselves, so the order lasts after the call. The sort is stable:
    // events pushed as A at 10, B at 0, C at 10 come out as B, A, C. Pushing or clearing
    // afterwards invalidates the headers that get has handed out.
    if (sortByTime)
        std::stable_sort(events_.begin(), events_.end(),
                         [](const StoredEvent& a, const StoredEvent& b) {
                             return a.header().time < b.header().time;
                         });
    return &list_;
}

std::uint32_t InputEvents::sizeOf(const clap_input_events_t* list) {
    return static_cast<std::uint32_t>(static_cast<InputEvents*>(list->ctx)->events_.size());
}

const clap_event_header_t* InputEvents::get(const clap_input_events_t* list, std::uint32_t index) {
    const auto& events = static_cast<InputEvents*>(list->ctx)->events_;
    // An index past the end answers null, so a plug-in that asks too far gets no event rather than
    // a read outside the vector.
    return index < events.size() ? &events[index].header() : nullptr;
}

OutputEvents::OutputEvents() : list_{this, tryPush} {}

bool OutputEvents::tryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto& self = *static_cast<OutputEvents*>(list->ctx);
    // A null event, one whose size cannot even cover a header, and one arriving at a full list are
    // all refused and counted alike. Because of the size test, each event kept here has a complete
    // header of its own.
    if (!event || event->size < sizeof(clap_event_header_t) ||
        self.events.size() >= self.capacity) {
        ++self.refused;
        return false;
    }
    // The event is copied, so the plug-in may reuse or drop its record as soon as the push
    // returns.
    self.events.emplace_back(*event);
    return true;
}

// ---------------------------------------------------------------- streams

namespace {

// How many bytes a call asking for `size` may move, after `done` have moved;
// negative when the call is to fail.
std::int64_t allowance(const StreamLimits& limits, std::uint64_t done, std::uint64_t size) {
    // Tested before anything else, so once the limit is reached even a call for zero bytes fails.
    // With failAt at 0 the very first call fails.
    if (limits.failAt >= 0 && done >= static_cast<std::uint64_t>(limits.failAt)) return -1;
    if (limits.maxPerCall) size = std::min(size, limits.maxPerCall);
    // Cuts the transfer so that it stops exactly at failAt, and only the call after it fails. With
    // maxPerCall 4 and failAt 10, repeated calls for 8 bytes move 4, 4 and 2, then return -1. The
    // subtraction cannot wrap, since done is below failAt here.
    if (limits.failAt >= 0) size = std::min(size, static_cast<std::uint64_t>(limits.failAt) - done);
    return static_cast<std::int64_t>(size);
}

}  // namespace

OStream::OStream(StreamLimits limits) : limits_(limits), stream_{this, write} {}

std::int64_t OStream::write(const clap_ostream_t* stream, const void* buffer, std::uint64_t size) {
    auto& self = *static_cast<OStream*>(stream->ctx);
    ++self.calls;
    // The bytes kept so far are the progress count, so changing `bytes` from outside between
    // writes also shifts the point of failure.
    const std::int64_t n = allowance(self.limits_, self.bytes.size(), size);
    // Returns before the buffer is touched, both for a failure (-1) and for a request of zero
    // bytes (0).
    if (n <= 0) return n;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    self.bytes.insert(self.bytes.end(), p, p + n);
    return n;
}

IStream::IStream(std::vector<std::uint8_t> data, StreamLimits limits)
    : bytes(std::move(data)), limits_(limits), stream_{this, read} {}

std::int64_t IStream::read(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
    auto& self = *static_cast<IStream*>(stream->ctx);
    ++self.calls;
    // Requires position to be no greater than bytes.size(); otherwise the unsigned difference
    // would wrap to a huge count. The reads here keep to that, as they never advance by more than
    // `left`.
    const std::uint64_t left = self.bytes.size() - self.position;
    // At the end of the data `left` is 0, so the call returns 0, the CLAP sign for end of stream.
    // If failAt has been reached by then, the error wins and -1 is returned.
    const std::int64_t n = allowance(self.limits_, self.position, std::min(size, left));
    if (n <= 0) return n;
    std::memcpy(buffer, self.bytes.data() + self.position, static_cast<std::size_t>(n));
    self.position += static_cast<std::size_t>(n);
    return n;
}

// ---------------------------------------------------------------- recorder

std::vector<HostCall> Recorder::callsOf(HostCall::Kind kind) {
    // Plug-ins may call the host from several threads, so the list is copied under the same mutex
    // that Instance::note takes to append. The result is a snapshot that later calls do not
    // change.
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<HostCall> out;
    for (const auto& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

void Recorder::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

// ---------------------------------------------------------------- instance

// Marks the calling thread as the audio thread for one call into the plug-in.
class Instance::AudioScope {
public:
    // The exchange stores the calling thread's id and keeps the one it replaces, so scopes can
    // nest: the inner one puts back the outer one's id, and the outermost one puts back the id
    // that stood before it.
    explicit AudioScope(Instance& i)
        : i_(i), before_(i.audioThread_.exchange(std::this_thread::get_id())) {}
    ~AudioScope() { i_.audioThread_ = before_; }
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;

private:
    Instance& i_;
    std::thread::id before_;
};

// The host's extension records, shared by every instance: each call finds its
// instance through host_data.
struct HostCallbacks {
    using Kind = HostCall::Kind;
    static void simple(const clap_host_t* h, Kind kind) {
        // The role is worked out here, inside the callback, because it depends on the calling
        // thread and on whether an AudioScope is open at this moment. It could not be recovered
        // later from the list.
        Instance::of(h).note(HostCall(kind, Instance::of(h).role()));
    }
    static void requestRestart(const clap_host_t* h) { simple(h, Kind::RequestRestart); }
    static void requestProcess(const clap_host_t* h) { simple(h, Kind::RequestProcess); }
    static void requestCallback(const clap_host_t* h) { simple(h, Kind::RequestCallback); }

    // Several callbacks share HostCall's general-purpose fields, so what `flags` means depends on
    // the kind; here it holds the rescan flags.
    static void rescan(const clap_host_t* h, clap_param_rescan_flags flags) {
        HostCall c{Kind::ParamsRescan, Instance::of(h).role()};
        c.flags = flags;
        Instance::of(h).note(std::move(c));
    }
    static void clear(const clap_host_t* h, clap_id id, clap_param_clear_flags flags) {
        HostCall c{Kind::ParamsClear, Instance::of(h).role()};
        c.param = id;
        c.flags = flags;
        Instance::of(h).note(std::move(c));
    }
    static void requestFlush(const clap_host_t* h) { simple(h, Kind::ParamsRequestFlush); }
    static void markDirty(const clap_host_t* h) { simple(h, Kind::StateMarkDirty); }
    static void latencyChanged(const clap_host_t* h) { simple(h, Kind::LatencyChanged); }
    static void tailChanged(const clap_host_t* h) { simple(h, Kind::TailChanged); }

    // The thread-check's answer for the calling thread, noted when asked to.
    static bool is(const clap_host_t* h, Role wanted, Kind kind) {
        // The query is noted only with recordQueries on, and note() still drops it when `record`
        // is off. The answer returned to the plug-in is the same either way.
        Instance& i = Instance::of(h);
        const Role r = i.role();
        if (i.recorder.recordQueries) {
            HostCall c{kind, r};
            c.flags = r == wanted;
            i.note(std::move(c));
        }
        return r == wanted;
    }
    static bool isMain(const clap_host_t* h) { return is(h, Role::Main, Kind::IsMainThread); }
    static bool isAudio(const clap_host_t* h) { return is(h, Role::Audio, Kind::IsAudioThread); }

    static void log(const clap_host_t* h, clap_log_severity severity, const char* msg) {
        HostCall c{Kind::Log, Instance::of(h).role()};
        c.number = severity;
        // A null message is stored as an empty string, since building a std::string from a null
        // pointer is undefined.
        c.text = msg ? msg : "";
        Instance::of(h).note(std::move(c));
    }

    // Fills the fields that the loaded and error reports have in common. The caller adds the rest
    // and notes the call, so nothing is recorded yet when this returns.
    static HostCall presetCall(const clap_host_t* h, Kind kind, std::uint32_t locationKind,
                               const char* location, const char* key) {
        HostCall c{kind, Instance::of(h).role()};
        c.flags = locationKind;
        c.text = location ? location : "";
        c.key = key ? key : "";
        return c;
    }
    static void presetError(const clap_host_t* h, std::uint32_t kind, const char* location,
                            const char* key, std::int32_t osError, const char* msg) {
        HostCall c = presetCall(h, Kind::PresetError, kind, location, key);
        c.number = osError;
        c.detail = msg ? msg : "";
        Instance::of(h).note(std::move(c));
    }
    static void presetLoaded(const clap_host_t* h, std::uint32_t kind, const char* location,
                             const char* key) {
        Instance::of(h).note(presetCall(h, Kind::PresetLoaded, kind, location, key));
    }

    // These records have static storage and hold no instance data, so a pointer given out by
    // hostExtension stays valid for the whole run, and one record can serve any number of
    // instances.
    static constexpr clap_host_params_t params{rescan, clear, requestFlush};
    static constexpr clap_host_state_t state{markDirty};
    static constexpr clap_host_latency_t latency{latencyChanged};
    static constexpr clap_host_tail_t tail{tailChanged};
    static constexpr clap_host_thread_check_t threadCheck{isMain, isAudio};
    static constexpr clap_host_log_t logger{log};
    static constexpr clap_host_preset_load_t presetLoad{presetError, presetLoaded};
};

// Relies on host_data being the Instance that owns the record, which the constructor sets before
// the plug-in sees the host.
Instance& Instance::of(const clap_host_t* host) { return *static_cast<Instance*>(host->host_data); }

const void* Instance::hostExtension(const clap_host_t* host, const char* id) {
    Instance& self = of(host);
    const void* answer = nullptr;
    // The null test has to come first, because the lookup in `withheld` builds a std::string from
    // id. A withheld id is answered just like an unknown one, with null.
    if (id && !self.withheld.count(id)) {
        const std::pair<const char*, const void*> table[] = {
            {CLAP_EXT_PARAMS, &HostCallbacks::params},
            {CLAP_EXT_STATE, &HostCallbacks::state},
            {CLAP_EXT_LATENCY, &HostCallbacks::latency},
            {CLAP_EXT_TAIL, &HostCallbacks::tail},
            {CLAP_EXT_THREAD_CHECK, &HostCallbacks::threadCheck},
            {CLAP_EXT_LOG, &HostCallbacks::logger},
            {CLAP_EXT_PRESET_LOAD, &HostCallbacks::presetLoad},
            {CLAP_EXT_PRESET_LOAD_COMPAT, &HostCallbacks::presetLoad},
        };
        // Compares the text and not the pointers, since the plug-in's copy of an id string may lie
        // at another address.
        for (const auto& [name, record] : table)
            if (std::strcmp(id, name) == 0) answer = record;
    }
    if (self.recorder.recordQueries) {
        HostCall c{HostCall::Kind::GetExtension, self.role()};
        c.text = id ? id : "(null)";
        // Holds 1 when a record was given and 0 for an unknown or withheld id, so a test can tell
        // a refused question from an answered one.
        c.flags = answer != nullptr;
        self.note(std::move(c));
    }
    return answer;
}

// The creating thread becomes the main thread, and audioThread_ starts as the default id, which no
// running thread has, so no caller counts as audio until a scope opens.
Instance::Instance(const clap_plugin_factory_t* factory, const char* pluginId, bool doInit)
    : mainThread_(std::this_thread::get_id()) {
    host_.clap_version = CLAP_VERSION;
    // The host record has to be complete before create_plugin, because the plug-in receives its
    // address and may call back through it. The address must also stay put for the plug-in's life,
    // which is why an Instance cannot be copied.
    host_.host_data = this;
    host_.name = kHostName;
    host_.vendor = "Pale Kiln";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = hostExtension;
    host_.request_restart = HostCallbacks::requestRestart;
    host_.request_process = HostCallbacks::requestProcess;
    host_.request_callback = HostCallbacks::requestCallback;

    if (!factory) throw std::runtime_error("no CLAP plug-in factory");
    std::string id;
    if (pluginId) {
        id = pluginId;
    } else {
        // The count is asked first, so an empty factory is never asked for a descriptor at index
        // 0.
        const clap_plugin_descriptor_t* d = factory->get_plugin_count(factory)
                                                ? factory->get_plugin_descriptor(factory, 0)
                                                : nullptr;
        if (!d || !d->id) throw std::runtime_error("the CLAP factory describes no plug-in");
        id = d->id;
    }
    plugin = factory->create_plugin(factory, &host_, id.c_str());
    if (!plugin) throw std::runtime_error("the CLAP factory created no " + id);
    if (doInit && !init()) {
        // Needed explicitly, as ~Instance does not run for an object whose constructor throws.
        // Neither active_ nor processing_ is set yet, so only the plug-in's own destroy is called.
        destroy();
        throw std::runtime_error(id + " refused init");
    }
}

Instance::~Instance() { destroy(); }

Role Instance::role() const {
    const auto self = std::this_thread::get_id();
    // Audio is tested before main, so when one thread plays both parts it counts as audio during
    // process and no longer as main. The plug-in's is_main_thread question is then answered with
    // false until the scope closes.
    if (self == audioThread_.load()) return Role::Audio;
    return self == mainThread_.load() ? Role::Main : Role::Other;
}

void Instance::note(HostCall call) {
    // Leaves before the lock is taken, so with `record` off this function neither waits on the
    // mutex nor grows the list.
    if (!recorder.record) return;
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.calls.push_back(std::move(call));
}

bool Instance::init() { return plugin->init(plugin); }

bool Instance::activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    active_ = plugin->activate(plugin, sampleRate, minFrames, maxFrames);
    // The rate is kept only from a successful activation, and advance() uses it to turn frames
    // into seconds. Before the first one it is 0, and the transport stays where it is.
    if (active_) sampleRate_ = sampleRate;
    return active_;
}

void Instance::deactivate() {
    plugin->deactivate(plugin);
    active_ = false;
}

// The plug-in may refuse to start; processing_ then stays false, and destroy() will not send a
// stop that has no matching start.
bool Instance::startProcessing() {
    AudioScope audio(*this);
    processing_ = plugin->start_processing(plugin);
    return processing_;
}

void Instance::stopProcessing() {
    AudioScope audio(*this);
    plugin->stop_processing(plugin);
    processing_ = false;
}

void Instance::reset() {
    AudioScope audio(*this);
    plugin->reset(plugin);
}

void Instance::onMainThread() { plugin->on_main_thread(plugin); }

void Instance::destroy() {
    // Makes a second call harmless, for example an explicit destroy() followed by the destructor.
    // The other methods that call the plug-in have no such test and must not be used after this.
    if (!plugin) return;
    // CLAP fixes this order: stop processing, deactivate, destroy. The two flags let the teardown
    // begin from whichever stage the instance had reached.
    if (processing_) stopProcessing();
    if (active_) deactivate();
    plugin->destroy(plugin);
    plugin = nullptr;
}

clap_process_status Instance::process(const clap_audio_buffer_t* inputs, std::uint32_t inputCount,
                                      clap_audio_buffer_t* outputs, std::uint32_t outputCount,
                                      std::uint32_t frames) {
    clap_process_t p{};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    // Points straight at the member, not at a copy, so the transport must not change until the
    // plug-in has returned; advance() therefore comes after the call.
    p.transport = transport ? &*transport : nullptr;
    p.audio_inputs = inputs;
    p.audio_outputs = outputs;
    p.audio_inputs_count = inputCount;
    p.audio_outputs_count = outputCount;
    // Taking the list also sorts the queue by time. This happens before the audio scope opens, so
    // the scope covers just the plug-in's own call.
    p.in_events = in.list();
    p.out_events = out.list();
    clap_process_status status;
    {
        AudioScope audio(*this);
        status = plugin->process(plugin, &p);
    }
    // Input events last for one block only. Output events are not cleared here, so they pile up in
    // `out` over several blocks until the caller clears them.
    in.clear();
    advance(frames);
    return status;
}

clap_process_status Instance::processStereo(const float* inL, const float* inR, float* outL,
                                            float* outR, std::uint32_t frames) {
    // CLAP's buffer type has no const sample pointers, so the const is cast away to fill it in.
    // These pointers are handed over as the input port.
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outs[2] = {outL, outR};
    // The fields are the 32-bit channels, the 64-bit channels, the channel count, the latency and
    // the constant mask. Only one of the two sample pointers is set, which tells the plug-in the
    // sample format; a mask of 0 claims no channel is constant.
    clap_audio_buffer_t i{ins, nullptr, 2, 0, 0};
    clap_audio_buffer_t o{outs, nullptr, 2, 0, 0};
    return process(&i, 1, &o, 1, frames);
}

clap_process_status Instance::processStereo64(const double* inL, const double* inR, double* outL,
                                              double* outR, std::uint32_t frames) {
    double* ins[2] = {const_cast<double*>(inL), const_cast<double*>(inR)};
    double* outs[2] = {outL, outR};
    // Here the 64-bit pointer is the one set, and the 32-bit one is null.
    clap_audio_buffer_t i{nullptr, ins, 2, 0, 0};
    clap_audio_buffer_t o{nullptr, outs, 2, 0, 0};
    return process(&i, 1, &o, 1, frames);
}

void Instance::playTransport(double tempo) {
    // Zero-filling puts the song position, bar start and bar number at the beginning, so calling
    // this again rewinds the timeline as well as setting the tempo.
    clap_event_transport_t t{};
    t.header = headerFor(CLAP_EVENT_TRANSPORT, sizeof t, 0);
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
              CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
              CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = tempo;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    transport = t;
}

void Instance::advance(std::uint32_t frames) {
    // A negative steady time means the host keeps none, so it is left as it is instead of counting
    // up into values that look real.
    if (steadyTime >= 0) steadyTime += frames;
    // A stopped transport is still sent with each block but does not move. Without a usable sample
    // rate the frames cannot be turned into seconds, and the division below would have no meaning.
    if (!transport || !(transport->flags & CLAP_TRANSPORT_IS_PLAYING) || !(sampleRate_ > 0.0))
        return;
    clap_event_transport_t& t = *transport;
    // Beats and bars follow from the time in seconds at the tempo held.
    const double seconds =
        static_cast<double>(t.song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR) +
        frames / sampleRate_;
    // At 48000 Hz and tempo 120, 120000 frames from the start give 2.5 seconds and 2.5 * 120 / 60
    // = 5 beats. Beats are computed from the whole time so far, so a changed tempo moves the
    // position as if it had held from the start.
    const double beats = seconds * t.tempo / 60.0;
    // A timeline a test filled with arbitrary bytes is only sent, never moved.
    constexpr double kFurthest = 1e9;  // seconds or beats, far inside every field's range
    // Written as a negated "less than" so that NaN also ends here, as it fails every comparison.
    // Rounding a NaN or an out-of-range value to an integer would give no defined result.
    if (!(std::fabs(seconds) < kFurthest && std::fabs(beats) < kFurthest)) return;
    t.song_pos_seconds = std::llround(seconds * static_cast<double>(CLAP_SECTIME_FACTOR));
    t.song_pos_beats = std::llround(beats * static_cast<double>(CLAP_BEATTIME_FACTOR));
    // Beats are quarter notes, so the meter is scaled by 4 over its denominator: 4/4 gives 4, and
    // 6/8 gives 4 * 6 / 8 = 3. A zero denominator falls back to 4.
    const double beatsPerBar = t.tsig_denom ? 4.0 * t.tsig_num / t.tsig_denom : 4.0;
    // A zero numerator would make the bar length 0 and the next division meaningless; the song
    // position has moved by then, but the bar fields keep their old values.
    if (!(beatsPerBar > 0.0)) return;
    // Bars count from 0. At beat 5 in 4/4, floor(5 / 4) = 1, and that bar starts at beat 1 * 4 =
    // 4.
    const double bar = std::floor(beats / beatsPerBar);
    t.bar_number = static_cast<std::int32_t>(bar);
    t.bar_start = std::llround(bar * beatsPerBar * static_cast<double>(CLAP_BEATTIME_FACTOR));
}

std::vector<clap_audio_port_info_t> Instance::audioPorts(bool input) {
    std::vector<clap_audio_port_info_t> infos;
    const auto* ports = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    if (!ports) return infos;
    const std::uint32_t n = ports->count(plugin, input);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info_t info{};
        // An entry the plug-in declines is left out, so a position in the result matches the
        // plug-in's own index only if none was declined.
        if (ports->get(plugin, i, input, &info)) infos.push_back(info);
    }
    return infos;
}

std::vector<clap_param_info_t> Instance::paramInfos() {
    std::vector<clap_param_info_t> infos;
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params) return infos;
    const std::uint32_t n = params->count(plugin);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        // Declined entries are skipped here too, so look parameters up by their id and not by
        // their position in this vector.
        if (params->get_info(plugin, i, &info)) infos.push_back(info);
    }
    return infos;
}

std::optional<double> Instance::paramValue(clap_id id) {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double v = 0.0;
    if (params && params->get_value(plugin, id, &v)) return v;
    return std::nullopt;
}

std::optional<std::string> Instance::valueToText(clap_id id, double value, std::uint32_t capacity) {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params) return std::nullopt;
    // One byte past the capacity given, to see whether the plug-in keeps to it.
    std::vector<char> buffer(capacity + 1, '\x7f');
    if (!params->value_to_text(plugin, id, value, buffer.data(), capacity)) return std::nullopt;
    // The byte just past the capacity was set to a marker before the call, so a changed value
    // shows that the plug-in wrote there. The test needs this extra byte: without it the overrun
    // would land outside the buffer.
    if (buffer[capacity] != '\x7f')
        throw std::runtime_error("value_to_text wrote past the capacity it was given");
    // Ends the text even when the plug-in filled the full capacity without a terminator, so
    // building the string cannot run off the buffer.
    buffer[capacity] = '\0';
    return std::string(buffer.data());
}

std::optional<double> Instance::textToValue(clap_id id, const std::string& text) {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double v = 0.0;
    if (params && params->text_to_value(plugin, id, text.c_str(), &v)) return v;
    return std::nullopt;
}

bool Instance::flush() {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params) return false;
    // An optional lets the scope open on a condition and still last to the end of the function.
    // CLAP has flush called on the audio thread while the plug-in is active and on the main thread
    // otherwise, and role() must answer to match.
    std::optional<AudioScope> audio;
    if (active_) audio.emplace(*this);
    params->flush(plugin, in.list(), out.list());
    // The events count as delivered and are not sent again with the next block. When the extension
    // is missing the function has already returned, and they stay queued.
    in.clear();
    return true;
}

std::optional<std::vector<std::uint8_t>> Instance::saveState(StreamLimits limits) {
    const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    OStream stream(limits);
    // When save reports failure, whatever was written up to then is dropped, so a caller never
    // mistakes part of a state for a whole one.
    if (!state || !state->save(plugin, stream.stream())) return std::nullopt;
    return std::move(stream.bytes);
}

bool Instance::loadState(const std::vector<std::uint8_t>& bytes, StreamLimits limits) {
    const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    // The stream works on its own copy of the bytes, and it must outlive the load call, which
    // reads through a pointer into it.
    IStream stream(bytes, limits);
    return state && state->load(plugin, stream.stream());
}

std::optional<std::uint32_t> Instance::latency() {
    const auto* l = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    return l ? std::optional<std::uint32_t>(l->get(plugin)) : std::nullopt;
}

std::optional<std::uint32_t> Instance::tail() {
    const auto* t = extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    return t ? std::optional<std::uint32_t>(t->get(plugin)) : std::nullopt;
}

bool Instance::loadPreset(std::uint32_t locationKind, const char* location, const char* loadKey) {
    const auto* p = extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    // Plug-ins built against the draft of this extension only know the compatibility id, so it is
    // tried when the current one gives null.
    if (!p) p = extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT);
    return p && p->from_location(plugin, locationKind, location, loadKey);
}

// ---------------------------------------------------------------- preset discovery

struct IndexerCallbacks {
    static PresetIndexer& of(const clap_preset_discovery_indexer_t* i) {
        return *static_cast<PresetIndexer*>(i->indexer_data);
    }
    static PresetIndexer& of(const clap_preset_discovery_metadata_receiver_t* r) {
        return *static_cast<PresetIndexer*>(r->receiver_data);
    }
    // Turns null into an empty string, so for fields stored through this a missing text and an
    // empty one look the same afterwards.
    static std::string str(const char* s) { return s ? s : ""; }

    static bool declareFiletype(const clap_preset_discovery_indexer_t* i,
                                const clap_preset_discovery_filetype_t* f) {
        if (!f || !f->name) return false;
        of(i).filetypes.push_back({f->name, str(f->description), str(f->file_extension)});
        return true;
    }
    static bool declareLocation(const clap_preset_discovery_indexer_t* i,
                                const clap_preset_discovery_location_t* l) {
        if (!l || !l->name) return false;
        // Null is kept apart from an empty string, unlike the optional texts elsewhere, so a test
        // can see whether the provider gave a location at all.
        std::optional<std::string> where;
        if (l->location) where = l->location;
        of(i).locations.push_back({l->flags, l->name, l->kind, where});
        return true;
    }
    static bool declareSoundpack(const clap_preset_discovery_indexer_t* i,
                                 const clap_preset_discovery_soundpack_t* s) {
        if (!s || !s->id) return false;
        of(i).soundpacks.push_back({s->flags, s->id, str(s->name), str(s->description),
                                    str(s->homepage_url), str(s->vendor), str(s->image_path),
                                    s->release_timestamp});
        return true;
    }
    static const void* indexerExtension(const clap_preset_discovery_indexer_t*, const char*) {
        return nullptr;
    }

    // The preset the metadata calls describe; null (and counted) before any.
    static PresetIndexer::Preset* current(const clap_preset_discovery_metadata_receiver_t* r) {
        PresetIndexer& self = of(r);
        if (self.presets.empty()) {
            ++self.callsOutsidePreset;
            return nullptr;
        }
        // The pointer leads into the vector and goes stale when the next preset is added, so the
        // callbacks use it at once and do not keep it.
        return &self.presets.back();
    }
    static void onError(const clap_preset_discovery_metadata_receiver_t* r, std::int32_t os,
                        const char* msg) {
        // Does not go through current(), so an error reported before any preset is kept and not
        // counted as a stray call.
        of(r).errors.emplace_back(os, str(msg));
    }
    static bool beginPreset(const clap_preset_discovery_metadata_receiver_t* r, const char* name,
                            const char* key) {
        PresetIndexer::Preset p;
        p.name = str(name);
        // An absent load key stays unset, which keeps it distinct from an empty one.
        if (key) p.loadKey = key;
        // The new preset becomes the last element, and that alone makes it the target of the
        // metadata calls that follow; there is no matching end call.
        of(r).presets.push_back(std::move(p));
        return true;
    }
    static void addPluginId(const clap_preset_discovery_metadata_receiver_t* r,
                            const clap_universal_plugin_id_t* id) {
        if (auto* p = current(r); p && id) p->pluginIds.emplace_back(str(id->abi), str(id->id));
    }
    static void setSoundpack(const clap_preset_discovery_metadata_receiver_t* r, const char* id) {
        if (auto* p = current(r)) p->soundpackId = str(id);
    }
    static void setFlags(const clap_preset_discovery_metadata_receiver_t* r, std::uint32_t f) {
        if (auto* p = current(r)) p->flags = f;
    }
    static void addCreator(const clap_preset_discovery_metadata_receiver_t* r, const char* c) {
        if (auto* p = current(r)) p->creators.push_back(str(c));
    }
    static void setDescription(const clap_preset_discovery_metadata_receiver_t* r, const char* d) {
        if (auto* p = current(r)) p->description = str(d);
    }
    static void setTimestamps(const clap_preset_discovery_metadata_receiver_t* r,
                              clap_timestamp created, clap_timestamp modified) {
        if (auto* p = current(r)) {
            p->created = created;
            p->modified = modified;
        }
    }
    static void addFeature(const clap_preset_discovery_metadata_receiver_t* r, const char* f) {
        if (auto* p = current(r)) p->features.push_back(str(f));
    }
    static void addExtraInfo(const clap_preset_discovery_metadata_receiver_t* r, const char* k,
                             const char* v) {
        if (auto* p = current(r)) p->extraInfo.emplace_back(str(k), str(v));
    }
};

PresetIndexer::PresetIndexer(const clap_preset_discovery_factory_t* factory,
                             const char* providerId) {
    // Both records are filled before create and init, because the provider gets the indexer's
    // address there and makes its declarations through it. They point back to this object, which
    // therefore must not move.
    indexer_ = {CLAP_VERSION,
                kHostName,
                "Pale Kiln",
                "",
                "1",
                this,
                IndexerCallbacks::declareFiletype,
                IndexerCallbacks::declareLocation,
                IndexerCallbacks::declareSoundpack,
                IndexerCallbacks::indexerExtension};
    receiver_ = {this,
                 IndexerCallbacks::onError,
                 IndexerCallbacks::beginPreset,
                 IndexerCallbacks::addPluginId,
                 IndexerCallbacks::setSoundpack,
                 IndexerCallbacks::setFlags,
                 IndexerCallbacks::addCreator,
                 IndexerCallbacks::setDescription,
                 IndexerCallbacks::setTimestamps,
                 IndexerCallbacks::addFeature,
                 IndexerCallbacks::addExtraInfo};
    if (!factory) throw std::runtime_error("no CLAP preset-discovery factory");
    std::string id;
    if (providerId) {
        id = providerId;
    } else {
        const auto* d = factory->count(factory) ? factory->get_descriptor(factory, 0) : nullptr;
        if (!d || !d->id)
            throw std::runtime_error("the preset-discovery factory describes no provider");
        id = d->id;
    }
    provider = factory->create(factory, &indexer_, id.c_str());
    // A throw here means the destructor never runs, so the destructor can rely on `provider` being
    // non-null.
    if (!provider) throw std::runtime_error("the preset-discovery factory created no " + id);
    // A refused init does not throw: the answer is kept for the caller to check, and the provider
    // is still destroyed in the destructor.
    initialised = provider->init(provider);
}

PresetIndexer::~PresetIndexer() { provider->destroy(provider); }

bool PresetIndexer::read(std::uint32_t kind, const char* location) {
    // Results are added to `presets` and `errors` through the receiver while this call runs.
    // Nothing is cleared first, so reading several locations collects them all in order.
    return provider->get_metadata(provider, kind, location, &receiver_);
}

}  // namespace claphost
