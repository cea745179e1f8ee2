// The host side of CLAP, shared by the tests, the fuzzers and the command-line
// host: loads a .clap, creates instances that each own their host record,
// drives the lifecycle as a host does, and records what the plug-in asked of
// the host, from which thread, and which events it sent back.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clap/clap.h"
#include "hostlib/VstHost.h"

namespace claphost {

inline constexpr char kHostName[] = "palekiln test host";

// A .clap with its entry initialised (with the file's path) for as long as
// this object lives.
class Module {
public:
    explicit Module(const std::string& path);  // throws vsthost::LoadError, or std::runtime_error
                                               // when init refuses
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    const std::string& path() const { return library_.path(); }
    const clap_plugin_factory_t* pluginFactory() const;
    // Under its released id, else under the draft one; null when neither.
    const clap_preset_discovery_factory_t* presetDiscoveryFactory() const;

private:
    vsthost::Library library_;
    const clap_plugin_entry_t* entry_;
};

// One event, copied whole into storage aligned for any event record.
class StoredEvent {
public:
    explicit StoredEvent(const clap_event_header_t& event);
    const clap_event_header_t& header() const {
        return *reinterpret_cast<const clap_event_header_t*>(words_.data());
    }
    // The record as T, zero-filled past what the event held.
    template <class T>
    T as() const {
        T out{};
        std::memcpy(&out, words_.data(), std::min<std::size_t>(sizeof(T), header().size));
        return out;
    }

private:
    std::vector<std::uint64_t> words_;
};

// The parameter events among a list, flattened for comparison in tests.
struct ParamEvent {
    std::uint16_t type;  // CLAP_EVENT_PARAM_VALUE, _MOD, _GESTURE_BEGIN or _GESTURE_END
    std::uint32_t time;
    clap_id id;
    double value;  // the value or the modulation amount; 0 for a gesture
    std::uint32_t flags;
    bool operator==(const ParamEvent& o) const {
        return type == o.type && time == o.time && id == o.id && value == o.value &&
               flags == o.flags;
    }
};
std::vector<ParamEvent> paramEvents(const std::vector<StoredEvent>& events);

// The host's events for the next process or flush. The record points into
// this object, so it neither copies nor moves.
class InputEvents {
public:
    InputEvents();
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    void push(const clap_event_header_t& event);  // copies header.size bytes
    void paramValue(std::uint32_t time, clap_id id, double value, void* cookie = nullptr);
    void paramMod(std::uint32_t time, clap_id id, double amount, void* cookie = nullptr);
    void gesture(std::uint32_t time, clap_id id, bool begin);
    void clear() { events_.clear(); }
    std::size_t size() const { return events_.size(); }

    // The list as the plug-in sees it: in time order (pushes at one time keep
    // their order) unless `sortByTime` is off, to hand over a faulty one.
    const clap_input_events_t* list();
    bool sortByTime = true;

private:
    static std::uint32_t sizeOf(const clap_input_events_t* list);
    static const clap_event_header_t* get(const clap_input_events_t* list, std::uint32_t index);
    std::vector<StoredEvent> events_;
    clap_input_events_t list_;
};

// What the plug-in pushes, kept until cleared.
class OutputEvents {
public:
    OutputEvents();
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    const clap_output_events_t* list() { return &list_; }
    void clear() {
        events.clear();
        refused = 0;
    }
    std::vector<ParamEvent> params() const { return paramEvents(events); }

    std::vector<StoredEvent> events;
    std::size_t capacity = SIZE_MAX;  // pushes past this many are refused
    std::uint32_t refused = 0;

private:
    static bool tryPush(const clap_output_events_t* list, const clap_event_header_t* event);
    clap_output_events_t list_;
};

// How a stream misbehaves, within what the interface allows, to see the
// plug-in cope: short transfers, and an error from some byte on.
struct StreamLimits {
    std::uint64_t maxPerCall = 0;  // 0: as much as asked
    std::int64_t failAt = -1;      // once this many bytes have moved, every call fails
};

class OStream {
public:
    explicit OStream(StreamLimits limits = {});
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;
    const clap_ostream_t* stream() { return &stream_; }

    std::vector<std::uint8_t> bytes;
    std::uint32_t calls = 0;

private:
    static std::int64_t write(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
    StreamLimits limits_;
    clap_ostream_t stream_;
};

class IStream {
public:
    explicit IStream(std::vector<std::uint8_t> bytes, StreamLimits limits = {});
    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;
    const clap_istream_t* stream() { return &stream_; }

    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::uint32_t calls = 0;

private:
    static std::int64_t read(const clap_istream_t* stream, void* buffer, std::uint64_t size);
    StreamLimits limits_;
    clap_istream_t stream_;
};

// Which thread a call came from, as this host's thread-check answers it.
enum class Role { Main, Audio, Other };

struct HostCall {
    enum class Kind {
        RequestRestart,
        RequestProcess,
        RequestCallback,
        ParamsRescan,  // flags
        ParamsClear,   // param, flags
        ParamsRequestFlush,
        StateMarkDirty,
        LatencyChanged,
        TailChanged,
        Log,           // number: severity, text: message
        PresetLoaded,  // flags: location kind, text: location, key: load key
        PresetError,   // as PresetLoaded, number: os error, message in `detail`
        // Only with Recorder::recordQueries:
        GetExtension,   // text: id, flags: 1 if answered
        IsMainThread,   // flags: the answer
        IsAudioThread,  // flags: the answer
    };
    HostCall(Kind k, Role r) : kind(k), role(r) {}
    Kind kind;
    Role role;
    std::uint32_t flags = 0;
    clap_id param = CLAP_INVALID_ID;
    std::int32_t number = 0;
    std::string text;
    std::string key;
    std::string detail;
};

// What the plug-in asked of one instance's host.
struct Recorder {
    bool record = true;          // off where locking and allocating would disturb
    bool recordQueries = false;  // extension and thread-check questions too
    std::vector<HostCall> calls;
    std::mutex mutex;

    std::vector<HostCall> callsOf(HostCall::Kind kind);
    std::size_t count(HostCall::Kind kind) { return callsOf(kind).size(); }
    void clear();
};

// One plug-in instance and the host record made for it. Every call into the
// plug-in goes through here, so the thread-check knows which thread is in an
// audio-thread call: the thread that made the instance is "main" (unless
// set otherwise), and a thread is "audio" while it is inside process,
// start/stop_processing, reset, or a flush of an active instance.
class Instance {
public:
    // Creates `pluginId` (the factory's first plug-in when null) and, with
    // `init`, initialises it. Throws std::runtime_error when the factory gives
    // no plug-in, or it refuses init (it is destroyed then).
    explicit Instance(const clap_plugin_factory_t* factory, const char* pluginId = nullptr,
                      bool init = true);
    explicit Instance(const Module& module, const char* pluginId = nullptr, bool init = true)
        : Instance(module.pluginFactory(), pluginId, init) {}
    // Stops, deactivates and destroys, as far as still needed.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The lifecycle, each step on the role a host calls it from.
    bool init();
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    void onMainThread();
    void destroy();
    bool active() const { return active_; }
    bool processing() const { return processing_; }

    // One block with the events in `in` (cleared after), the plug-in's events
    // going to `out`, and `transport` when set; steady time and the transport
    // then move on by `frames`.
    clap_process_status process(const clap_audio_buffer_t* inputs, std::uint32_t inputCount,
                                clap_audio_buffer_t* outputs, std::uint32_t outputCount,
                                std::uint32_t frames);
    // One stereo port each way, 32- or 64-bit; in and out may be the same.
    clap_process_status processStereo(const float* inL, const float* inR, float* outL, float* outR,
                                      std::uint32_t frames);
    clap_process_status processStereo64(const double* inL, const double* inR, double* outL,
                                        double* outR, std::uint32_t frames);

    template <class T>
    const T* extension(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    // Each answers empty when the plug-in lacks the extension or says no.
    std::vector<clap_audio_port_info_t> audioPorts(bool input);
    std::vector<clap_param_info_t> paramInfos();
    std::optional<double> paramValue(clap_id id);
    // Throws std::runtime_error when the plug-in writes past `capacity`.
    std::optional<std::string> valueToText(clap_id id, double value,
                                           std::uint32_t capacity = CLAP_NAME_SIZE);
    std::optional<double> textToValue(clap_id id, const std::string& text);
    bool flush();  // `in` to the plug-in, its events to `out`
    std::optional<std::vector<std::uint8_t>> saveState(StreamLimits limits = {});
    bool loadState(const std::vector<std::uint8_t>& bytes, StreamLimits limits = {});
    std::optional<std::uint32_t> latency();
    std::optional<std::uint32_t> tail();
    bool loadPreset(std::uint32_t locationKind, const char* location, const char* loadKey);

    // A playing 4/4 timeline at `tempo` from the start, sent with each block.
    void playTransport(double tempo);

    void setMainThread(std::thread::id id = std::this_thread::get_id()) { mainThread_ = id; }
    Role role() const;  // of the calling thread

    const clap_plugin_t* plugin = nullptr;
    Recorder recorder;
    std::set<std::string> withheld;  // host extensions to answer null for
    InputEvents in;
    OutputEvents out;
    std::optional<clap_event_transport_t> transport;
    std::int64_t steadyTime = 0;  // -1: the host keeps none

private:
    class AudioScope;
    static Instance& of(const clap_host_t* host);
    static const void* hostExtension(const clap_host_t* host, const char* id);
    void note(HostCall call);
    void advance(std::uint32_t frames);

    clap_host_t host_{};
    std::atomic<std::thread::id> mainThread_;
    std::atomic<std::thread::id> audioThread_{};
    double sampleRate_ = 0.0;
    bool active_ = false;
    bool processing_ = false;

    friend struct HostCallbacks;
};

// The host's side of preset discovery for one provider: creates and inits it,
// keeping what it declares, and reads locations into preset records.
class PresetIndexer {
public:
    struct Filetype {
        std::string name, description, extension;
    };
    struct Location {
        std::uint32_t flags;
        std::string name;
        std::uint32_t kind;
        std::optional<std::string> location;
    };
    struct Soundpack {
        std::uint32_t flags;
        std::string id, name, description, homepageUrl, vendor, imagePath;
        clap_timestamp released;
    };
    struct Preset {
        std::string name;
        std::optional<std::string> loadKey;
        std::vector<std::pair<std::string, std::string>> pluginIds;  // abi, id
        std::string soundpackId;
        std::optional<std::uint32_t> flags;
        std::vector<std::string> creators;
        std::string description;
        clap_timestamp created = CLAP_TIMESTAMP_UNKNOWN;
        clap_timestamp modified = CLAP_TIMESTAMP_UNKNOWN;
        std::vector<std::string> features;
        std::vector<std::pair<std::string, std::string>> extraInfo;
    };

    // Throws std::runtime_error when the factory is missing or creates no
    // provider of that id (the first when null); init's answer is `initialised`.
    explicit PresetIndexer(const clap_preset_discovery_factory_t* factory,
                           const char* providerId = nullptr);
    explicit PresetIndexer(const Module& module, const char* providerId = nullptr)
        : PresetIndexer(module.presetDiscoveryFactory(), providerId) {}
    ~PresetIndexer();
    PresetIndexer(const PresetIndexer&) = delete;
    PresetIndexer& operator=(const PresetIndexer&) = delete;

    // Reads one location's presets into `presets`; the provider's answer.
    bool read(std::uint32_t kind, const char* location);

    const clap_preset_discovery_provider_t* provider = nullptr;
    bool initialised = false;
    std::vector<Filetype> filetypes;
    std::vector<Location> locations;
    std::vector<Soundpack> soundpacks;
    std::vector<Preset> presets;
    std::vector<std::pair<std::int32_t, std::string>> errors;  // os error, message
    std::uint32_t callsOutsidePreset = 0;                      // metadata before any begin_preset

private:
    friend struct IndexerCallbacks;
    clap_preset_discovery_indexer_t indexer_{};
    clap_preset_discovery_metadata_receiver_t receiver_{};
};

}  // namespace claphost
