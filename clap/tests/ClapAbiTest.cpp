// The host side of the CLAP records, used as a plug-in uses them: only
// through their function pointers. A small plug-in in this file stands in
// for ours, so the host's lists, streams, thread roles and records are known
// good before any plug-in is tested with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clap/clap.h"
#include "hostlib/ClapHost.h"

namespace {

using claphost::HostCall;
using claphost::ParamEvent;
using claphost::Role;

// Events go in out of time order, two of them at frame 5, so the list has to sort by time and keep
// insertion order for ties. The result is parameters 2, 4, 1, 3 at frames 0, 2, 5, 5.
TEST(ClapInputEvents, PluginSeesEventsInTimeOrderAlignedAndBounded) {
    claphost::InputEvents in;
    in.paramValue(5, 1, 0.5);
    in.paramValue(0, 2, 0.25);
    in.gesture(5, 3, true);  // same time as the first: stays after it
    in.paramMod(2, 4, -1.0);
    const clap_input_events_t* list = in.list();

    ASSERT_EQ(list->size(list), 4u);
    const std::vector<std::pair<std::uint32_t, clap_id>> expected = {
        {0, 2}, {2, 4}, {5, 1}, {5, 3}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const clap_event_header_t* h = list->get(list, i);
        ASSERT_NE(h, nullptr);
        // A plug-in casts the header pointer to the full record, so each record must start at an
        // address that suits the strictest member, the double value.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % alignof(clap_event_param_value_t), 0u);
        EXPECT_EQ(h->time, expected[i].first);
        EXPECT_EQ(h->space_id, CLAP_CORE_EVENT_SPACE_ID);
        // Every parameter record starts its id right after the header.
        clap_id id;
        // Value, modulation and gesture records all place param_id straight after the header, so
        // one copy serves the three types in the list.
        std::memcpy(&id, reinterpret_cast<const char*>(h) + sizeof *h, sizeof id);
        EXPECT_EQ(id, expected[i].second);
    }
    clap_event_param_value_t v;
    // Index 2 is the first of the two events at frame 5, the one added with value 0.5.
    std::memcpy(&v, list->get(list, 2), sizeof v);
    EXPECT_EQ(v.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(v.header.size, sizeof(clap_event_param_value_t));
    EXPECT_EQ(v.value, 0.5);
    // A note id or key of -1 is CLAP's wildcard, so the event addresses the parameter as a whole
    // and no single voice.
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.key, -1);
    EXPECT_EQ(list->get(list, 4), nullptr);
    // The largest index catches a bounds check that adds one to the index first: UINT32_MAX + 1
    // wraps to 0 and would pass.
    EXPECT_EQ(list->get(list, UINT32_MAX), nullptr);
}

TEST(ClapOutputEvents, CopiesWhatItTakesAndRefusesPastCapacityOrMalformed) {
    claphost::OutputEvents out;
    // With room for two, the value and the first gesture fill the list, and the second gesture is
    // turned away although it is well formed.
    out.capacity = 2;
    const clap_output_events_t* list = out.list();

    clap_event_param_value_t e{};
    e.header = {sizeof e, 7, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_IS_LIVE};
    e.param_id = 9;
    e.value = 0.75;
    EXPECT_TRUE(list->try_push(list, &e.header));
    // Changing the record after the push shows that the list copied it: the expected value further
    // down is still 0.75.
    e.value = -3.0;  // the host holds a copy, not the plug-in's record
    // A claimed size of 8 is less than the header itself, so nothing after it could be read from
    // such a record.
    clap_event_header_t tooShort = {8, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    EXPECT_FALSE(list->try_push(list, &tooShort));
    EXPECT_FALSE(list->try_push(list, nullptr));
    clap_event_param_gesture_t g{};
    g.header = {sizeof g, 8, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_END, 0};
    g.param_id = 9;
    EXPECT_TRUE(list->try_push(list, &g.header));
    EXPECT_FALSE(list->try_push(list, &g.header));

    // The three refusals are the short record, the null pointer and the push past capacity.
    EXPECT_EQ(out.refused, 3u);
    const std::vector<ParamEvent> expected = {
        {CLAP_EVENT_PARAM_VALUE, 7, 9, 0.75, CLAP_EVENT_IS_LIVE},
        {CLAP_EVENT_PARAM_GESTURE_END, 8, 9, 0.0, 0},
    };
    // A gesture carries no value, so its flattened form is expected with 0.0 there. The time, id
    // and flags of both records must survive the copy.
    EXPECT_EQ(out.params(), expected);
}

// Moves `total` bytes the way a plug-in must: looping over short transfers,
// stopping at the end or at an error. Answers the bytes moved, or -1.
std::int64_t writeAll(const clap_ostream_t* s, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int64_t n = s->write(s, bytes.data() + done, bytes.size() - done);
        // Zero counts as a failure too. A stream that takes nothing would otherwise keep this loop
        // going forever.
        if (n <= 0) return -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Reads until the stream answers 0, its end, and returns the full size of `into`, so callers pass
// an empty vector. On an error it returns -1 but leaves the bytes already read in place, which the
// stream test compares.
std::int64_t readAll(const clap_istream_t* s, std::vector<std::uint8_t>& into) {
    // The chunk is smaller than the 100-byte test data on purpose: even an unlimited stream then
    // takes more than one read.
    std::uint8_t chunk[64];
    for (;;) {
        const std::int64_t n = s->read(s, chunk, sizeof chunk);
        if (n < 0) return -1;
        if (n == 0) return static_cast<std::int64_t>(into.size());
        into.insert(into.end(), chunk, chunk + n);
    }
}

TEST(ClapStreams, ShortTransfersAndErrorsAsConfigured) {
    std::vector<std::uint8_t> data(100);
    // Steps of 7 modulo 256 give 100 different byte values, so a lost, repeated or misplaced byte
    // changes the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        claphost::StreamLimits limits;
        std::int64_t moved;   // what the loop reports
        std::uint32_t calls;  // write calls, and read calls (one more: the end)
    };
    // Call counts follow from the limits. At 30 bytes a call, 100 bytes go as 30, 30, 30, 10. With
    // 16 a call and a failure at 40, they go as 16, 16, 8 and then the failing fourth call. A
    // failure at 0 moves nothing and fails on the first call.
    const Case cases[] = {
        {{0, -1}, 100, 1}, {{1, -1}, 100, 100}, {{30, -1}, 100, 4},
        {{0, 40}, -1, 2},  {{16, 40}, -1, 4},   {{0, 0}, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("maxPerCall " + std::to_string(c.limits.maxPerCall) + ", failAt " +
                     std::to_string(c.limits.failAt));
        claphost::OStream o(c.limits);
        EXPECT_EQ(writeAll(o.stream(), data), c.moved);
        EXPECT_EQ(o.calls, c.calls);
        // When the stream fails, exactly the bytes before failAt have passed through, 40 or 0 in
        // these cases.
        const std::size_t kept = c.moved < 0 ? static_cast<std::size_t>(c.limits.failAt) : 100;
        EXPECT_EQ(o.bytes, std::vector<std::uint8_t>(data.begin(), data.begin() + kept));

        claphost::IStream i(data, c.limits);
        std::vector<std::uint8_t> back;
        EXPECT_EQ(readAll(i.stream(), back), c.moved);
        EXPECT_EQ(back, std::vector<std::uint8_t>(data.begin(), data.begin() + kept));
        // Reads stop at the 64-byte chunk as well as at the limit.
        if (c.limits.maxPerCall == 0 && c.moved > 0) {
            // The 100 bytes arrive as 64 and 36, and a third call answers 0 for the end.
            EXPECT_EQ(i.calls, 3u);
        }
    }
}

// ---------------------------------------------------------------- a stand-in plug-in

// Notes what it saw from the host; each call checks the thread-check.
struct Probe {
    // The host pointer is set on creation, while the three extension pointers stay null until init
    // has asked for them.
    const clap_host_t* host = nullptr;
    const clap_host_thread_check_t* threads = nullptr;
    const clap_host_log_t* log = nullptr;
    const clap_host_params_t* params = nullptr;
    std::vector<std::string> calls;  // "name main|audio|other"
    std::vector<std::int64_t> steadyTimes;
    std::vector<clap_beattime> beats;  // -1 without a transport
    // Ten distinct bytes, so the state tests can fail a stream partway through and notice a change
    // of order.
    std::vector<std::uint8_t> state = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The CLAP record lives inside the Probe and points back to it through plugin_data, so one
    // delete frees both, and the pointer the host holds is dead from then on.
    clap_plugin_t plugin{};

    void note(const char* name) {
        // Before init, or after an init that found no thread-check, there is nobody to ask, so the
        // call is noted without a role.
        if (!threads) return calls.push_back(std::string(name) + " unchecked");
        // The two questions are asked separately, so a host that wrongly answers yes to both shows
        // up as "both" and does not pass for main.
        const bool main = threads->is_main_thread(host);
        const bool audio = threads->is_audio_thread(host);
        calls.push_back(std::string(name) + (main && audio ? " both"
                                             : main        ? " main"
                                             : audio       ? " audio"
                                                           : " other"));
    }
};

// Valid only for records made by createProbe, since nothing else puts a Probe in plugin_data.
Probe& probe(const clap_plugin_t* p) { return *static_cast<Probe*>(p->plugin_data); }

// What the last probe saw, kept past its destruction.
std::vector<std::string> gLastCalls;

const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                 nullptr};
const clap_plugin_descriptor_t kDescriptor = {CLAP_VERSION, "test.probe", "Probe", "", "",
                                              "",           "",           "1",     "", kFeatures};

bool stateSave(const clap_plugin_t* p, const clap_ostream_t* s) {
    // writeAll answers -1 on failure, which can't equal a size, so one comparison covers both
    // errors and incomplete writes.
    return writeAll(s, probe(p).state) == static_cast<std::int64_t>(probe(p).state.size());
}
bool stateLoad(const clap_plugin_t* p, const clap_istream_t* s) {
    // The bytes are gathered in a local first and stored only after the end of the stream, so a
    // failing load leaves the old state untouched.
    std::vector<std::uint8_t> bytes;
    if (readAll(s, bytes) < 0) return false;
    probe(p).state = bytes;
    return true;
}
const clap_plugin_state_t kState = {stateSave, stateLoad};

void paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in,
                 const clap_output_events_t*) {
    // The name tells an empty flush from one that brought events. The lifecycle test queues
    // nothing before its flush and expects plain "flush".
    probe(p).note(in->size(in) ? "flush events" : "flush");
}
// Only the last member, flush, is filled in. The probe has no parameters to describe, so the host
// must not ask it for their count, info, values or texts.
const clap_plugin_params_t kParams = {nullptr, nullptr, nullptr, nullptr, nullptr, paramsFlush};

// Makes a Probe for the one known id and answers null for others. The host owns the result and
// ends it through destroy, which frees the Probe.
const clap_plugin_t* createProbe(const clap_plugin_factory_t*, const clap_host_t* host,
                                 const char* id) {
    if (std::strcmp(id, kDescriptor.id) != 0) return nullptr;
    auto* self = new Probe;
    // Only stored here: CLAP doesn't let a plug-in call the host during creation, so the
    // extensions are fetched in init.
    self->host = host;
    clap_plugin_t& p = self->plugin;
    p.desc = &kDescriptor;
    p.plugin_data = self;
    // The lambdas capture nothing, as they must to become plain C function pointers. They reach
    // their instance through plugin_data.
    p.init = [](const clap_plugin_t* q) {
        Probe& s = probe(q);
        // The thread-check is asked for first, and the test of withheld extensions relies on it
        // being the first recorded query.
        s.threads = static_cast<const clap_host_thread_check_t*>(
            s.host->get_extension(s.host, CLAP_EXT_THREAD_CHECK));
        s.log = static_cast<const clap_host_log_t*>(s.host->get_extension(s.host, CLAP_EXT_LOG));
        s.params =
            static_cast<const clap_host_params_t*>(s.host->get_extension(s.host, CLAP_EXT_PARAMS));
        // Refuses to start unless all three extensions are there, because later callbacks use the
        // log and params pointers without checking them.
        if (!s.threads || !s.log || !s.params) return false;
        s.note("init");
        return true;
    };
    // The order matters: note the call, copy the list out, then delete. After the delete, `q`
    // itself is gone, as it is part of the Probe.
    p.destroy = [](const clap_plugin_t* q) {
        probe(q).note("destroy");
        gLastCalls = probe(q).calls;
        delete &probe(q);
    };
    p.activate = [](const clap_plugin_t* q, double, std::uint32_t, std::uint32_t) {
        probe(q).note("activate");
        return true;
    };
    p.deactivate = [](const clap_plugin_t* q) { probe(q).note("deactivate"); };
    p.start_processing = [](const clap_plugin_t* q) {
        probe(q).note("start");
        return true;
    };
    p.stop_processing = [](const clap_plugin_t* q) { probe(q).note("stop"); };
    p.reset = [](const clap_plugin_t* q) { probe(q).note("reset"); };
    // Answers every parameter value it gets with one for the next parameter,
    // one frame later and doubled, and asks the host for a flush.
    p.process = [](const clap_plugin_t* q, const clap_process_t* pr) -> clap_process_status {
        Probe& s = probe(q);
        s.note("process");
        s.steadyTimes.push_back(pr->steady_time);
        s.beats.push_back(pr->transport ? pr->transport->song_pos_beats : -1);
        // For example, 0.25 for parameter 10 at frame 3 is answered with 0.5 for parameter 11 at
        // frame 4.
        for (std::uint32_t i = 0, n = pr->in_events->size(pr->in_events); i < n; ++i) {
            const clap_event_header_t* h = pr->in_events->get(pr->in_events, i);
            if (h->type != CLAP_EVENT_PARAM_VALUE) continue;
            clap_event_param_value_t v;
            // The host's input events are const, so the changes are made on a local copy. That
            // copy dies with this loop step, so the output list must copy it in turn.
            std::memcpy(&v, h, sizeof v);
            v.header.time += 1;
            v.param_id += 1;
            v.value *= 2.0;
            pr->out_events->try_push(pr->out_events, &v.header);
        }
        // Sent once per block whether or not there were events, so the test can expect one request
        // for each of its two blocks.
        s.params->request_flush(s.host);
        return CLAP_PROCESS_CONTINUE;
    };
    // The pointers handed out are to static tables, which outlive every instance.
    p.get_extension = [](const clap_plugin_t*, const char* ext) -> const void* {
        if (std::strcmp(ext, CLAP_EXT_STATE) == 0) return &kState;
        if (std::strcmp(ext, CLAP_EXT_PARAMS) == 0) return &kParams;
        return nullptr;
    };
    p.on_main_thread = [](const clap_plugin_t* q) {
        Probe& s = probe(q);
        s.log->log(s.host, CLAP_LOG_INFO, "on main");
    };
    return &p;
}

const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory_t*, std::uint32_t i) { return i == 0 ? &kDescriptor : nullptr; },
    createProbe,
};

// The inner scope destroys the instance before the list of calls is compared, so that deactivate
// and destroy are part of it.
TEST(ClapHostInstance, DrivesTheLifecycleWithThreadRolesAsAHostDoes) {
    {
        claphost::Instance host(&kFactory);
        Probe& p = probe(host.plugin);
        ASSERT_TRUE(host.activate(48000.0, 1, 64));
        host.playTransport(120.0);
        // The probe must see this call as "flush audio" although the test's own thread makes it:
        // the role goes with the call, not with one fixed thread.
        host.flush();  // active: from the audio side
        std::thread audio([&] {
            EXPECT_TRUE(host.startProcessing());
            float buf[2][16] = {};
            // Queued with the later event first. The expected output, frame 1 before frame 4,
            // shows that the probe received them sorted.
            host.in.paramValue(3, 10, 0.25);
            host.in.paramValue(0, 20, 0.5);
            host.processStereo(buf[0], buf[1], buf[0], buf[1], 16);
            // The second block has no events of its own. If the first block's events were left in
            // the list, the output would hold four records.
            host.processStereo(buf[0], buf[1], buf[0], buf[1], 16);
            host.stopProcessing();
        });
        audio.join();
        host.onMainThread();
        // A thread the host gave no role must be neither main nor audio. It is joined at once, so
        // its entry can't race with other calls on the list.
        std::thread([&] { p.note("elsewhere"); }).join();
        // The steady time counts frames, so the second block starts at 16, the length of the
        // first.
        EXPECT_EQ(p.steadyTimes, (std::vector<std::int64_t>{0, 16}));
        // 16 frames at 48 kHz and 120 bpm: 1/1500 of a beat.
        EXPECT_EQ(p.beats, (std::vector<clap_beattime>{0, 1431656}));

        const std::vector<ParamEvent> out = {
            {CLAP_EVENT_PARAM_VALUE, 1, 21, 1.0, 0},
            {CLAP_EVENT_PARAM_VALUE, 4, 11, 0.5, 0},
        };
        EXPECT_EQ(host.out.params(), out);
        const auto flushes = host.recorder.callsOf(HostCall::Kind::ParamsRequestFlush);
        ASSERT_EQ(flushes.size(), 2u);
        for (const HostCall& c : flushes) EXPECT_EQ(c.role, Role::Audio);
        const auto logs = host.recorder.callsOf(HostCall::Kind::Log);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].role, Role::Main);
        EXPECT_EQ(logs[0].text, "on main");
        EXPECT_EQ(host.in.size(), 0u);  // spent by the block
    }
    // The destructor deactivates before destroying, both on the main thread.
    const std::vector<std::string> expected = {
        "init main",     "activate main", "flush audio",     "start audio",     "process audio",
        "process audio", "stop audio",    "elsewhere other", "deactivate main", "destroy main",
    };
    EXPECT_EQ(gLastCalls, expected);
}

TEST(ClapHostInstance, StateThroughShortAndFailingStreams) {
    claphost::Instance host(&kFactory);
    const std::vector<std::uint8_t> original = probe(host.plugin).state;
    // One byte per call and no failure, so the probe's ten bytes need ten writes. The next save
    // fails after 4 bytes and must give no state at all.
    auto saved = host.saveState({1, -1});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, original);
    EXPECT_FALSE(host.saveState({0, 4}));

    const std::vector<std::uint8_t> other = {42, 43};
    EXPECT_TRUE(host.loadState(other, {1, -1}));
    EXPECT_EQ(probe(host.plugin).state, other);
    EXPECT_FALSE(host.loadState(original, {0, 3}));
}

TEST(ClapHostInstance, WithheldExtensionsAreAnsweredNull) {
    // The probe needs the thread-check, so without it init fails and the
    // host destroys the instance.
    claphost::Instance host(&kFactory, nullptr, false);
    // The instance was built with `false` so that the test calls init itself. The withheld list
    // and the query recording must be set before that, as the probe asks for its extensions inside
    // init.
    host.withheld.insert(CLAP_EXT_THREAD_CHECK);
    host.recorder.recordQueries = true;
    EXPECT_FALSE(host.init());
    const auto asked = host.recorder.callsOf(HostCall::Kind::GetExtension);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].text, CLAP_EXT_THREAD_CHECK);
    // The query is recorded with flags 0, the mark of one that was answered with null.
    EXPECT_EQ(asked[0].flags, 0u);
    EXPECT_EQ(asked[0].role, Role::Main);
}

// ---------------------------------------------------------------- a stand-in preset provider

const clap_preset_discovery_provider_descriptor_t kProviderDescriptor = {
    CLAP_VERSION, "test.presets", "Presets", ""};

const clap_preset_discovery_provider_t* createProvider(const clap_preset_discovery_factory_t*,
                                                       const clap_preset_discovery_indexer_t* ix,
                                                       const char* id) {
    if (std::strcmp(id, kProviderDescriptor.id) != 0) return nullptr;
    auto* p = new clap_preset_discovery_provider_t{};
    p->desc = &kProviderDescriptor;
    // The provider keeps the indexer it was given without owning it. provider_data is a plain void
    // pointer, hence the const_cast, and init casts it back to const.
    p->provider_data = const_cast<clap_preset_discovery_indexer_t*>(ix);
    // Succeeds only if the host accepts the file type and the first location and refuses the
    // nameless one, so a successful init already checks all three answers.
    p->init = [](const clap_preset_discovery_provider_t* q) {
        const auto* i = static_cast<const clap_preset_discovery_indexer_t*>(q->provider_data);
        // These records are locals, gone when init returns. What the test later reads from the
        // indexer must be the host's own copies.
        const clap_preset_discovery_filetype_t type = {"Bank", nullptr, "bank"};
        const clap_preset_discovery_location_t inside = {
            CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory",
            CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
        // Only the name is missing, so the name alone can be the ground for the refusal.
        const clap_preset_discovery_location_t nameless = {0, nullptr, 0, "/x"};
        return i->declare_filetype(i, &type) && i->declare_location(i, &inside) &&
               !i->declare_location(i, &nameless);
    };
    p->destroy = [](const clap_preset_discovery_provider_t* q) { delete q; };
    p->get_metadata = [](const clap_preset_discovery_provider_t*, std::uint32_t kind, const char*,
                         const clap_preset_discovery_metadata_receiver_t* r) {
        if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            r->on_error(r, 2, "no such file");
            return false;
        }
        // Sent before begin_preset on purpose: there is no preset to attach it to, and the test
        // expects the receiver to count it as one call outside a preset.
        r->add_creator(r, "before any preset");
        const clap_universal_plugin_id_t plugin = {"clap", kDescriptor.id};
        const char* const names[] = {"Room", "Hall"};
        for (int n = 0; n < 2; ++n) {
            // The key string lives for one loop step, so the receiver has to copy it during
            // begin_preset.
            const std::string key = std::to_string(n);
            if (!r->begin_preset(r, names[n], key.c_str())) return false;
            r->add_plugin_id(r, &plugin);
            r->add_feature(r, n ? CLAP_PLUGIN_FEATURE_REVERB : CLAP_PLUGIN_FEATURE_DELAY);
            // Only "Hall" sets flags. "Room" leaves them out, which lets the test tell unset flags
            // from flags that are zero.
            if (n) r->set_flags(r, CLAP_PRESET_DISCOVERY_IS_FAVORITE);
        }
        return true;
    };
    p->get_extension = [](const clap_preset_discovery_provider_t*, const char*) -> const void* {
        return nullptr;
    };
    return p;
}

const clap_preset_discovery_factory_t kPresetFactory = {
    [](const clap_preset_discovery_factory_t*) -> std::uint32_t { return 1; },
    [](const clap_preset_discovery_factory_t*, std::uint32_t i) {
        return i == 0 ? &kProviderDescriptor : nullptr;
    },
    createProvider,
};

TEST(ClapPresetIndexer, KeepsDeclarationsAndPresetsAsTheProviderSendsThem) {
    claphost::PresetIndexer indexer(&kPresetFactory);
    ASSERT_TRUE(indexer.initialised);
    ASSERT_EQ(indexer.filetypes.size(), 1u);
    EXPECT_EQ(indexer.filetypes[0].extension, "bank");
    // The provider passed a null description, which the indexer keeps as an empty string. A null
    // location, by contrast, stays an unset optional.
    EXPECT_EQ(indexer.filetypes[0].description, "");
    ASSERT_EQ(indexer.locations.size(), 1u);  // the nameless one refused
    EXPECT_EQ(indexer.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_FALSE(indexer.locations[0].location);

    EXPECT_TRUE(indexer.read(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr));
    EXPECT_EQ(indexer.callsOutsidePreset, 1u);
    ASSERT_EQ(indexer.presets.size(), 2u);
    const auto& hall = indexer.presets[1];
    EXPECT_EQ(hall.name, "Hall");
    EXPECT_EQ(hall.loadKey, "1");
    EXPECT_EQ(hall.pluginIds,
              (std::vector<std::pair<std::string, std::string>>{{"clap", "test.probe"}}));
    EXPECT_EQ(hall.features, std::vector<std::string>{"reverb"});
    EXPECT_EQ(hall.flags, CLAP_PRESET_DISCOVERY_IS_FAVORITE);
    EXPECT_FALSE(indexer.presets[0].flags);  // inherited from the location

    // A file location sends the provider down its error path, so the read fails and the error code
    // 2 it reported is kept.
    EXPECT_FALSE(indexer.read(CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/nowhere.bank"));
    ASSERT_EQ(indexer.errors.size(), 1u);
    EXPECT_EQ(indexer.errors[0].first, 2);
}

}  // namespace
