// The CLAP plug-in driven as CLAP hosts drive it, beside the VST 2.4 build
// of the same sources: the same sound bit for bit, the same parameters and
// texts, the same state bytes, and what CLAP itself asks of a plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "VstHost.h"
#include "hostlib/ClapHost.h"
#include "plugin/Factory.h"
#include "plugin/FpControl.h"
#include "plugin/Plugin.h"

#ifndef PALEKILN_CLAP_PATH
#error "PALEKILN_CLAP_PATH must name the built palekiln.clap"
#endif

namespace {

using claphost::HostCall;
using claphost::ParamEvent;

// Loads the built plug-in on first use and shares that one module among the tests, each of which
// makes its own instances from it. It stays loaded until the program ends.
const claphost::Module& module() {
    static const claphost::Module m(PALEKILN_CLAP_PATH);
    return m;
}

// These ids are also the indexes into descriptors() and the VST 2.4 parameter numbers, which is
// why the helpers below cast between them freely.
constexpr clap_id kModel = 1, kRoom = 5, kVerb = 3, kBits = 8, kRate = 9;

// The effect's own parameter table, linked into the test and not asked of the loaded module, so it
// serves as an independent reference for ranges and conversions.
const std::vector<mpc::ParamDescriptor>& descriptors() {
    static const std::vector<mpc::ParamDescriptor> d = mpc::effectParameters();
    return d;
}
// VST 2.4 takes parameters as 0 to 1, CLAP in their own units. The id indexes the table unchecked,
// so it has to be below 10.
float normalisedOf(clap_id id, double plain) {
    return descriptors()[id].toNormalised(static_cast<float>(plain));
}

using testhost::input;
using testhost::Stereo;

// A value set at a frame, as a host's automation does.
struct Point {
    // Counted from the start of the whole render, not of a block. renderClap walks its points
    // once, front to back, so they must be sorted by frame.
    std::uint32_t frame;
    clap_id id;
    double plain;
};

// The VST 2.4 render of the same points, as normalised values.
Stereo renderVst(double rate, std::int32_t program, const Stereo& in, std::uint32_t block,
                 const std::vector<Point>& points = {}) {
    // Only the units differ between the two renders: frames, ids, program and block size pass
    // through unchanged, so a difference in sound comes from the builds.
    std::vector<testhost::Point> normalised;
    for (const Point& p : points)
        normalised.push_back(
            {std::int32_t(p.frame), std::int32_t(p.id), normalisedOf(p.id, p.plain)});
    return testhost::renderVst(rate, program, in, std::int32_t(block), normalised);
}

// The CLAP render: blocks of `block` frames with each point as an event at
// its offset.
Stereo renderClap(double rate, std::int32_t program, const Stereo& in, std::uint32_t block,
                  const std::vector<Point>& points = {}, bool inPlace = false) {
    claphost::Instance fx(module());
    // Nothing in a render looks at the host calls, so they are not recorded.
    fx.recorder.record = false;
    // Program -1 stands for a fresh instance with its defaults. Others are loaded by their number
    // as a decimal key, before activation.
    if (program >= 0) {
        const std::string key = std::to_string(program);
        EXPECT_TRUE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str()));
    }
    EXPECT_TRUE(fx.activate(rate, 1, block));
    EXPECT_TRUE(fx.startProcessing());
    // Starting from a copy of the input lets the same buffer serve in-place renders. Otherwise the
    // output is written over it block by block.
    Stereo out = in;
    std::size_t p = 0;
    for (std::uint32_t done = 0; done < in.l.size();) {
        // The last block is cut to what is left: 6000 frames in blocks of 4096 go as 4096 and
        // 1904.
        const std::uint32_t n = std::min<std::uint32_t>(block, std::uint32_t(in.l.size()) - done);
        // `p` carries on across blocks, so each point is sent once, with its offset in the block.
        // With blocks of 256, a point at frame 300 goes out in the second block at offset 44.
        for (; p < points.size() && points[p].frame < done + n; ++p)
            fx.in.paramValue(points[p].frame - done, points[p].id, points[p].plain);
        EXPECT_EQ(inPlace ? fx.processStereo(out.l.data() + done, out.r.data() + done,
                                             out.l.data() + done, out.r.data() + done, n)
                          : fx.processStereo(in.l.data() + done, in.r.data() + done,
                                             out.l.data() + done, out.r.data() + done, n),
                  CLAP_PROCESS_CONTINUE);
        done += n;
    }
    return out;
}

// ---------------------------------------------------------------- scanning

TEST(ClapFactory, OnePluginUnderItsIdAndNothingElse) {
    const clap_plugin_factory_t* f = module().pluginFactory();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    EXPECT_STREQ(d->id, "wexal.palekiln");
    EXPECT_STREQ(d->name, "Pale Kiln");
    EXPECT_STREQ(d->vendor, "Wexal Audio");
    // The version number packs its parts in decimal: 1234 would be shown as "1.2.34".
    const std::int32_t v = mpc::effectIdentity().version;
    EXPECT_EQ(std::string(d->version), std::to_string(v / 1000) + "." +
                                           std::to_string(v / 100 % 10) + "." +
                                           std::to_string(v % 100));
    std::vector<std::string> features;
    // The feature list has no count and ends at a null pointer.
    for (const char* const* f2 = d->features; *f2; ++f2) features.push_back(*f2);
    EXPECT_EQ(features.at(0), "audio-effect");
    EXPECT_NE(std::find(features.begin(), features.end(), "stereo"), features.end());

    const clap_plugin_entry_t& entry = module().entry();
    EXPECT_EQ(entry.get_factory("clap.no-such-factory"), nullptr);
    EXPECT_NE(module().presetDiscoveryFactory(), nullptr);
    claphost::Instance fx(module(), d->id);
    // Compares the pointers, not the texts: instance and factory must hand out the same descriptor
    // record.
    EXPECT_EQ(fx.plugin->desc, d);  // the instance describes itself as the factory does
    // Near misses on both sides of the real id, one character longer, one shorter, a trailing
    // space and an empty string, so a comparison of prefixes would be caught.
    for (const char* id : {"wexal.palekiln2", "wexal.paleki", "", "wexal.palekiln ", "x"})
        EXPECT_THROW(claphost::Instance(module(), id), std::runtime_error) << id;
}

TEST(ClapPorts, OneStereoMainPortEachWayUsableInPlace) {
    claphost::Instance fx(module());
    for (bool input : {true, false}) {
        const auto ports = fx.audioPorts(input);
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].channel_count, 2u);
        EXPECT_EQ(ports[0].flags & CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN);
        // Without this flag a host must supply 32-bit buffers, the only kind these tests send.
        EXPECT_EQ(ports[0].flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
        EXPECT_STREQ(ports[0].port_type, CLAP_PORT_STEREO);
        // The pair is named by port id, so input and output each point at port 0 on the other
        // side, which allows one buffer for both.
        EXPECT_EQ(ports[0].in_place_pair, 0u);
    }
    EXPECT_EQ(fx.latency(), 0u);
}

// ---------------------------------------------------------------- parameters

TEST(ClapParams, TheTenAsTheVst2BuildShowsThem) {
    claphost::Instance fx(module());
    testhost::Instance vst;
    const auto infos = fx.paramInfos();
    ASSERT_EQ(infos.size(), 10u);
    for (clap_id i = 0; i < 10; ++i) {
        const clap_param_info_t& info = infos[i];
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(std::string(info.name), vst.text(effGetParamName, std::int32_t(i)));
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(info.flags & CLAP_PARAM_IS_AUTOMATABLE, CLAP_PARAM_IS_AUTOMATABLE);
        // Model and room are choices from a list and must be marked as stepped. The other eight
        // must not be, or hosts would round them to whole numbers.
        const bool choice = i == kModel || i == kRoom;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, choice);
        // The default is exactly what a fresh instance's engine hears.
        EXPECT_EQ(info.default_value, fx.paramValue(i).value());
        // The comparison is made in float because the descriptors convert in float, and the VST
        // value passes through that same conversion.
        EXPECT_EQ(float(info.default_value),
                  descriptors()[i].toPlain(vst.get(std::int32_t(i))));
        EXPECT_EQ(info.min_value, descriptors()[i].minValue);
        EXPECT_EQ(info.max_value, descriptors()[i].maxValue);
    }
    // The values count from 0, so these ends mean eight models and six rooms.
    EXPECT_EQ(infos[kModel].max_value, 7.0);
    EXPECT_EQ(infos[kRoom].max_value, 5.0);
}

TEST(ClapParams, TextsAreTheVst2TextsBothWays) {
    claphost::Instance fx(module());
    testhost::Instance vst;
    vsthost::Random rng(7);
    for (clap_id i = 0; i < 10; ++i) {
        for (int k = 0; k < 12; ++k) {
            // The first two rounds take the ends of the range, the other ten random values from a
            // fixed seed, so a failure can be repeated.
            const float n = k == 0 ? 0.0f : k == 1 ? 1.0f : rng.unit();
            vst.set(std::int32_t(i), n);
            const double plain = descriptors()[i].toPlain(n);
            std::string shown = vst.display(std::int32_t(i));
            const std::string unit = vst.text(effGetParamLabel, std::int32_t(i));
            // VST 2.4 gives number and unit separately, CLAP one text. The unit is joined with a
            // space, and a parameter without a unit gets no trailing space.
            if (!unit.empty()) shown += " " + unit;
            EXPECT_EQ(fx.valueToText(i, plain).value_or("?"), shown) << i << " " << plain;
            // Typed back, it lands where typing it into the VST 2.4 build does.
            const auto typed = fx.textToValue(i, shown);
            ASSERT_TRUE(typed.has_value()) << shown;
            char text[64];
            // The VST call takes a writable char pointer, so the text is copied into a buffer
            // first.
            std::snprintf(text, sizeof text, "%s", shown.c_str());
            ASSERT_EQ(vst.dispatch(effString2Parameter, std::int32_t(i), 0, text), 1) << shown;
            // The string call changed the VST parameter, so both parsers are compared by the value
            // they arrive at, even if the shown text had lost digits.
            EXPECT_EQ(float(*typed), descriptors()[i].toPlain(vst.get(std::int32_t(i)))) << shown;
        }
    }
    // Choices match only their exact name, with no other case and no index number. Numbers may
    // have leading spaces, a unit or an exponent, and "inf" is taken, but "nan" or a unit alone is
    // not.
    struct Case {
        clap_id id;
        const char* text;
        bool accepted;
    } cases[] = {{kRoom, "Hall", true},   {kRoom, "hall", false}, {kRoom, "3", false},
                 {0, "  -6 dB", true},    {0, "dB", false},       {0, "nan", false},
                 {0, "inf", true},        {kVerb, "1e1", true},   {kModel, "8-Bit", true}};
    for (const Case& c : cases)
        EXPECT_EQ(fx.textToValue(c.id, c.text).has_value(), c.accepted) << c.text;
    EXPECT_EQ(fx.textToValue(kRoom, "Hall"), 3.0);
    // Ten is the first id past the last parameter.
    EXPECT_FALSE(fx.valueToText(10, 0.0).has_value());
    EXPECT_FALSE(fx.valueToText(0, std::nan("")).has_value());
    // The size given counts the terminating zero, so room for 3 leaves two letters.
    EXPECT_EQ(fx.valueToText(kRoom, 3.0, 3).value_or("?"), "Ha");  // cut to the room given
}

// ---------------------------------------------------------------- the same sound

TEST(ClapSound, DefaultsAndEveryProgramAtSeveralBlockSizes) {
    // The length is a multiple of none of the block sizes, so each render also ends on a short
    // block, of 48, 368 or 1904 frames.
    const Stereo in = input(6000, 11);
    // Starts at -1 for the untouched defaults, then goes through programs 0 to 20.
    for (std::int32_t program = -1; program < 21; ++program) {
        for (std::uint32_t block : {64u, 512u, 4096u}) {
            SCOPED_TRACE("program " + std::to_string(program) + ", block " + std::to_string(block));
            const Stereo vst = renderVst(48000.0, program, in, block);
            EXPECT_TRUE(renderClap(48000.0, program, in, block) == vst);
            if (block == 512) {
                // One block size is rendered in place as well, where the effect overwrites its
                // input as it goes. The result must still equal the render with separate buffers.
                EXPECT_TRUE(renderClap(48000.0, program, in, block, {}, true) == vst);
            }
        }
    }
}

TEST(ClapSound, EventsLandAtTheirFramesAsBlocksSplitThere) {
    const Stereo in = input(8192, 23);
    vsthost::Random rng(99);
    std::vector<Point> points;
    // Frames strictly increase here, so the points from this loop never share a frame. The two
    // added after it do.
    for (std::uint32_t frame = 3; frame < 8192; frame += 1 + rng.below(700)) {
        const clap_id id = clap_id(rng.below(10));
        points.push_back({frame, id, descriptors()[id].toPlain(rng.unit())});
    }
    // Same frame, several parameters, and the model with Bits after it.
    points.push_back({8000, kModel, 7.0});
    // Changing the model moves Bits by itself, so a Bits value in the same frame gives the right
    // sound only if both builds apply it in the same order.
    points.push_back({8000, kBits, 6.0});
    // The last two points were added out of place. The sort must be stable, or the model and Bits
    // at frame 8000 could swap and change what is being tested.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.frame < b.frame; });
    for (std::uint32_t block : {256u, 1024u})
        EXPECT_TRUE(renderClap(44100.0, 9, in, block, points) ==
                    renderVst(44100.0, 9, in, block, points))
            << block;
}

TEST(ClapSound, AnEventOnEverySampleStaysExact) {
    const Stereo in = input(1024, 5);
    // One event at each frame leaves no two samples that can be processed together. The value runs
    // from 20 to 69 and repeats, so it differs from one sample to the next.
    std::vector<Point> points;
    for (std::uint32_t frame = 0; frame < 1024; ++frame)
        points.push_back({frame, kVerb, 20.0 + (frame % 50)});
    EXPECT_TRUE(renderClap(48000.0, -1, in, 512, points) ==
                renderVst(48000.0, -1, in, 512, points));
}

// ---------------------------------------------------------------- the model coupling

struct Running : claphost::Instance {
    // Comes up active and processing at 48 kHz with at most 512 frames a block, so a test can
    // queue events and call block() straight away.
    Running() : claphost::Instance(module()) {
        activate(48000.0, 1, 512);
        startProcessing();
    }
    // Runs one silent block in place and returns what the plug-in reported during it. The list is
    // copied and then cleared, so each call shows only its own events.
    std::vector<ParamEvent> block(std::uint32_t frames = 64) {
        std::vector<float> a(frames), b(frames);
        processStereo(a.data(), b.data(), a.data(), b.data(), frames);
        const auto events = out.params();
        out.clear();
        return events;
    }
};

// What the VST 2.4 build's engine hears of a model's Bits and Rate.
std::pair<double, double> coupled(double model) {
    testhost::Instance vst;
    // Moves to a different model first, so that the next set is a real change. Asking for the
    // model already in place might move nothing, and the values read would be the defaults of Bits
    // and Rate.
    vst.set(std::int32_t(kModel), normalisedOf(kModel, model == 0.0 ? 1.0 : 0.0));
    vst.set(std::int32_t(kModel), normalisedOf(kModel, model));
    return {descriptors()[kBits].toPlain(vst.get(std::int32_t(kBits))),
            descriptors()[kRate].toPlain(vst.get(std::int32_t(kRate)))};
}

TEST(ClapCoupling, AModelEventMovesBitsAndRateAndReportsThemAtItsFrame) {
    // A model that is already set reports nothing, so two events for each of these mean that none
    // is the one a new instance starts on. Each gets an instance of its own for that reason.
    for (double model : {1.0, 2.0, 3.0, 7.0, 0.0}) {
        Running fx;
        fx.in.paramValue(17, kModel, model);
        const auto [bits, rate] = coupled(model);
        const auto events = fx.block();
        ASSERT_EQ(events.size(), 2u) << model;
        // The reports carry the frame of the model event, 17, and not the start of the block, so a
        // host records the automation where the change is heard.
        EXPECT_EQ(events[0], (ParamEvent{CLAP_EVENT_PARAM_VALUE, 17, kBits, bits, 0}));
        EXPECT_EQ(events[1], (ParamEvent{CLAP_EVENT_PARAM_VALUE, 17, kRate, rate, 0}));
        EXPECT_EQ(fx.paramValue(kBits), bits);
        EXPECT_EQ(fx.paramValue(kRate), rate);
        // A choice is taken to the nearest whole number, so 3.2 is still model 3. Had it counted
        // as a change, Bits and Rate would be reported again.
        fx.in.paramValue(3, kModel, model + 0.2);  // the same model: nothing moves
        EXPECT_TRUE(fx.block().empty());
    }
}

TEST(ClapCoupling, TheHostsOwnBitsOrRateAtTheSameFrameOrLaterWins) {
    // Both orders within frame 5 are tried: Bits sent before the model must not be overwritten by
    // it, just as Bits sent after it must not.
    for (bool bitsFirst : {true, false}) {
        Running fx;
        if (bitsFirst) fx.in.paramValue(5, kBits, 6.0);
        fx.in.paramValue(5, kModel, 2.0);
        if (!bitsFirst) fx.in.paramValue(5, kBits, 6.0);
        fx.in.paramValue(9, kRate, 20.0);
        const auto events = fx.block();
        // Bits is not reported because the host set it itself. Rate is, at frame 5, since the
        // host's own value for it only comes at frame 9.
        ASSERT_EQ(events.size(), 1u);  // Rate only, and the host moves it again later
        EXPECT_EQ(events[0].id, kRate);
        EXPECT_EQ(events[0].time, 5u);
        EXPECT_FLOAT_EQ(float(*fx.paramValue(kBits)), 6.0f);
        EXPECT_FLOAT_EQ(float(*fx.paramValue(kRate)), 20.0f);
    }
}

TEST(ClapCoupling, FlushAppliesAndReportsStateAndPresetLoadsMoveNothing) {
    claphost::Instance fx(module());  // inactive: flush on the main thread
    fx.in.paramValue(0, kModel, 3.0);
    EXPECT_TRUE(fx.flush());
    const auto events = fx.out.params();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, kBits);
    EXPECT_EQ(events[1].id, kRate);
    // Drops the reports of the flush, so that the empty list at the end speaks for the loads
    // alone.
    fx.out.clear();

    // Basement Crunch: 8-Bit at 10.4 kHz comes back as saved, silently.
    ASSERT_TRUE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "1"));
    EXPECT_FLOAT_EQ(float(*fx.paramValue(kRate)), 10.4f);
    const auto saved = fx.saveState().value();
    // Moves the model away, and Rate with it, so the load has something to restore. The reports
    // from this change are dropped before the load.
    fx.in.paramValue(0, kModel, 2.0);
    fx.flush();
    fx.out.clear();
    ASSERT_TRUE(fx.loadState(saved));
    EXPECT_FLOAT_EQ(float(*fx.paramValue(kRate)), 10.4f);
    // Loaded values are not changes made by the effect's coupling, so they are not sent as events.
    // The host learns of them from the rescan requests counted next.
    EXPECT_TRUE(fx.out.events.empty());
    EXPECT_EQ(fx.recorder.count(HostCall::Kind::ParamsRescan), 2u);  // the preset, the state
}

// ---------------------------------------------------------------- state

TEST(ClapState, TheVst2ChunkBytesBothWays) {
    testhost::Instance vst;
    claphost::Instance fx(module());
    // Two untouched instances must agree byte for byte before any change is made.
    EXPECT_EQ(fx.saveState().value(), vst.chunk());
    vst.dispatch(effSetProgram, 0, 12);
    vst.set(0, 0.3f);
    // A normalised 1.0 is the last room, 5.
    vst.set(std::int32_t(kRoom), 1.0f);
    ASSERT_TRUE(fx.loadState(vst.chunk()));
    const auto bytes = fx.saveState().value();
    EXPECT_EQ(bytes, vst.chunk());
    // Saving must not alter what it saves.
    EXPECT_EQ(fx.saveState().value(), bytes);  // twice, the same
    // Streams that move a few bytes at a time.
    EXPECT_EQ(fx.saveState({1, -1}).value(), bytes);
    claphost::Instance other(module());
    ASSERT_TRUE(other.loadState(bytes, {3, -1}));
    EXPECT_EQ(other.saveState().value(), bytes);
    EXPECT_FALSE(fx.saveState({0, 10}).has_value());  // the stream fails partway
}

TEST(ClapState, ALoadThatIsNotWholeChangesNothing) {
    claphost::Instance fx(module());
    // Starts from a program other than the defaults, so a failed load that fell back to the
    // defaults would show as a change.
    ASSERT_TRUE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "9"));
    const auto before = fx.saveState().value();
    testhost::Instance vst;
    vst.dispatch(effSetProgram, 0, 3);
    const auto good = vst.chunk();
    std::vector<std::vector<std::uint8_t>> bad = {{}, {'M', 'P', 'C'}, {'X', 'Y', 'Z', 'W', 2}};
    // Cut anywhere before its last entry ends (the four bytes after it, the
    // length of an empty extra block, may be missing from a whole chunk).
    for (std::size_t n = 1; n + 4 < good.size(); ++n)
        bad.emplace_back(good.begin(), good.begin() + long(n));
    vsthost::Random rng(3);
    for (int k = 0; k < 200; ++k) {
        std::vector<std::uint8_t> random(rng.below(300));
        // Random bytes of up to 299 in length, from a fixed seed, reach parts of the reader that
        // neat cuts of a good chunk don't.
        for (auto& b : random) b = std::uint8_t(rng.below(256));
        bad.push_back(random);
    }
    for (const auto& bytes : bad) {
        EXPECT_FALSE(fx.loadState(bytes)) << bytes.size();
        // The state is compared after each attempt, so the input that caused a change is the one
        // named. It stops at the first, since later comparisons would fail as well.
        ASSERT_EQ(fx.saveState().value(), before) << bytes.size();
    }
    // The bytes are a whole, valid chunk this time. Only the stream breaks after 20 of them, and
    // that too must leave the old state.
    EXPECT_FALSE(fx.loadState(good, {0, 20}));  // the stream fails partway
    EXPECT_EQ(fx.saveState().value(), before);
}

// ---------------------------------------------------------------- what CLAP asks of a plug-in

TEST(ClapProcess, RatesAndBlockSizesFromHostsStayFiniteAndContinue) {
    vsthost::Random rng(17);
    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        claphost::Instance fx(module());
        ASSERT_TRUE(fx.activate(rate, 1, 8192));
        ASSERT_TRUE(fx.startProcessing());
        // The tempo grows with the rate, from 55.125 bpm at 22050 Hz through 120 at 48000 to 480
        // at 192000.
        fx.playTransport(rate / 400.0);
        for (int k = 0; k < 12; ++k) {
            // The first two blocks are the smallest and the largest that activate promised, and
            // the rest fall at random between them.
            const std::uint32_t n = k == 0 ? 1 : k == 1 ? 8192 : 1 + rng.below(8192);
            Stereo buf(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                // 1e-41 is below the smallest normal float, about 1.2e-38. The third block
                // consists of it entirely.
                buf.l[i] = k == 2 ? 1e-41f : rng.bipolar();  // subnormal input too
                buf.r[i] = -buf.l[i];
            }
            // The ports are filled in by hand here because the test needs to set and read the
            // constant masks.
            clap_audio_buffer_t inPort{}, outPort{};
            float* ins[2] = {buf.l.data(), buf.r.data()};
            Stereo out(n);
            float* outs[2] = {out.l.data(), out.r.data()};
            inPort.data32 = ins;
            inPort.channel_count = 2;
            inPort.constant_mask = 3;
            outPort.data32 = outs;
            outPort.channel_count = 2;
            // Starts with all bits set, so the zero expected afterwards can only come from the
            // plug-in writing it. A mask left set would tell the host that varying output is
            // constant.
            outPort.constant_mask = ~std::uint64_t{0};
            // Read just before the call and compared just after, since a plug-in that changes how
            // subnormals are treated must restore the setting of the host's thread.
            const mpc::FpControlWord mode = mpc::readFpMode();
            ASSERT_EQ(fx.process(&inPort, 1, &outPort, 1, n), CLAP_PROCESS_CONTINUE);
            EXPECT_EQ(mpc::readFpMode(), mode);  // the host's floating-point mode comes back
            EXPECT_EQ(outPort.constant_mask, 0u);
            for (std::uint32_t i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << rate;
                ASSERT_NE(std::fpclassify(out.l[i]), FP_SUBNORMAL) << rate;
            }
        }
        fx.stopProcessing();
        fx.deactivate();
    }
}

TEST(ClapProcess, ResetAndReactivationStartCleanAsANewInstance) {
    const Stereo in = input(2048, 31);
    // The reference is a new instance that has played nothing else. Each later run must equal it
    // exactly.
    const Stereo fresh = renderClap(48000.0, 4, in, 256);
    claphost::Instance fx(module());
    ASSERT_TRUE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "4"));
    // The run at 96 kHz leaves its own delay contents and rate-dependent settings behind. Only the
    // second pass, at 48 kHz, can be compared with the reference, and it shows whether activation
    // cleared them.
    for (double rate : {96000.0, 48000.0}) {
        ASSERT_TRUE(fx.activate(rate, 1, 256));
        ASSERT_TRUE(fx.startProcessing());
        Stereo out = in;
        for (std::uint32_t done = 0; done < 2048; done += 256)
            fx.processStereo(in.l.data() + done, in.r.data() + done, out.l.data() + done,
                             out.r.data() + done, 256);
        fx.stopProcessing();
        fx.deactivate();
        if (rate == 48000.0) {
            EXPECT_TRUE(out == fresh);
        }
    }
    ASSERT_TRUE(fx.activate(48000.0, 1, 256));
    ASSERT_TRUE(fx.startProcessing());
    Stereo noise = input(512, 8), out(2048);
    fx.processStereo(noise.l.data(), noise.r.data(), noise.l.data(), noise.r.data(), 512);
    // The noise before this leaves a tail in the effect. Reset has to silence it without touching
    // the loaded program, or the following render would differ from the reference.
    fx.reset();
    for (std::uint32_t done = 0; done < 2048; done += 256)
        fx.processStereo(in.l.data() + done, in.r.data() + done, out.l.data() + done,
                         out.r.data() + done, 256);
    EXPECT_TRUE(out == fresh);
}

TEST(ClapProcess, EventsAHostShouldNotSendChangeNothing) {
    // `a` gets the odd events and `b` only the plain one, so `b` shows where the value should end
    // up.
    Running a, b;
    int cookie = 0;
    a.in.paramValue(0, kVerb, 80.0, &cookie);  // a cookie we never gave: ignored, the value taken
    b.in.paramValue(0, kVerb, 80.0);
    clap_event_param_value_t foreign{};
    // The type number means a parameter value only in CLAP's core event space. This event has the
    // same type in space 7, so a plug-in that checks the type alone would set 10.
    foreign.header = {sizeof(foreign), 1, 7, CLAP_EVENT_PARAM_VALUE, 0};  // another namespace
    foreign.param_id = kVerb;
    foreign.value = 10.0;
    a.in.push(foreign.header);
    a.in.paramValue(2, 10, 1.0);                     // no such parameter
    a.in.paramValue(3, kVerb, std::nan(""));         // not a number
    a.in.paramMod(4, kVerb, 0.5);                    // nothing is modulatable
    a.block();
    b.block();
    EXPECT_EQ(a.paramValue(kVerb), b.paramValue(kVerb));
    a.in.paramValue(0, kVerb, 1e9);  // beyond the range: its end
    a.block();
    // A value past the range is limited to its end, not dropped like NaN.
    EXPECT_EQ(a.paramValue(kVerb), 100.0);

    // A transport of any content is only read.
    vsthost::Random rng(5);
    for (int k = 0; k < 50; ++k) {
        clap_event_transport_t t;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&t);
        // Every byte is random, the header and the flags included, so tempo and positions can hold
        // any bit pattern, even NaN or infinity.
        for (std::size_t i = 0; i < sizeof(t); ++i) bytes[i] = std::uint8_t(rng.below(256));
        a.transport = t;
        a.block(32);
    }
    // Goes back to having no transport, which the plug-in must also accept right after having had
    // one.
    a.transport.reset();
    a.block(32);
}

TEST(ClapTail, FromTheReverbsSettings) {
    claphost::Instance fx(module());
    fx.activate(48000.0, 1, 512);
    fx.startProcessing();
    const auto frames = [&](double verb, double room) {
        // Both values take effect at the first frame of the block, so the tail asked for
        // afterwards belongs to the new settings.
        fx.in.paramValue(0, kVerb, verb);
        fx.in.paramValue(0, kRoom, room);
        std::vector<float> a(16);
        fx.processStereo(a.data(), a.data(), a.data(), a.data(), 16);
        return fx.tail().value();
    };
    // The same amount of reverb in the first and the last room, so only the room can make the
    // tails differ.
    const std::uint32_t closet = frames(50.0, 0.0), cathedral = frames(50.0, 5.0);
    const std::uint32_t dry = frames(0.0, 5.0);
    EXPECT_GT(cathedral, closet);
    EXPECT_GT(cathedral, 48000u * 5);  // a cathedral rings for seconds
    EXPECT_LT(cathedral, 48000u * 60);
    // With the reverb at 0 even the largest room must leave less than half a second, 24000 frames.
    EXPECT_LT(dry, 48000u / 2);
    // Three settings were played, with long and short tails among them, and the host must hear of
    // such changes or it would go on using an old length.
    EXPECT_GE(fx.recorder.count(HostCall::Kind::TailChanged), 2u);
}

TEST(ClapPresets, TheFactoryProgramsReachTheBrowser) {
    claphost::PresetIndexer indexer(module());
    ASSERT_TRUE(indexer.initialised);
    ASSERT_EQ(indexer.locations.size(), 1u);
    EXPECT_EQ(indexer.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_FALSE(indexer.locations[0].location.has_value());
    ASSERT_TRUE(indexer.read(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr));
    testhost::Instance vst;
    ASSERT_EQ(indexer.presets.size(), 21u);
    for (std::size_t p = 0; p < 21; ++p) {
        const auto& preset = indexer.presets[p];
        EXPECT_EQ(preset.name, vst.programName(std::int32_t(p)));
        // The keys are the program numbers in decimal, the same ones loadPreset takes throughout
        // these tests.
        EXPECT_EQ(preset.loadKey.value_or(""), std::to_string(p));
        ASSERT_EQ(preset.pluginIds.size(), 1u);
        EXPECT_EQ(preset.pluginIds[0].second, "wexal.palekiln");
        EXPECT_EQ(preset.flags.value_or(0), CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }
    claphost::Instance fx(module());
    // One past the last program, a negative number, trailing letters and an empty key: the whole
    // text must be a number from 0 to 20.
    for (const char* key : {"21", "-1", "1x", "", "01a"})
        EXPECT_FALSE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key)) << key;
    // The key itself is valid here, so the refusal must come from the location kind.
    EXPECT_FALSE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/x", "1"));
    // Five bad keys and one bad location, each reported to the host once.
    EXPECT_EQ(fx.recorder.count(HostCall::Kind::PresetError), 6u);
}

// ---------------------------------------------------------------- threads

TEST(ClapThreads, MainThreadCallsFromAnotherThreadAreRefused) {
    claphost::Instance fx(module());
    // This thread holds no CLAP role. It is joined before the test goes on, so the two threads
    // never use the instance at the same time.
    std::thread other([&] {
        EXPECT_FALSE(fx.activate(48000.0, 1, 512));
        EXPECT_FALSE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "2"));
        EXPECT_FALSE(fx.saveState().has_value());
    });
    other.join();
    // The same call now succeeds on the main thread, so the refused one left nothing half
    // activated.
    EXPECT_TRUE(fx.activate(48000.0, 1, 512));
    // What the plug-in asked of the host came from the threads CLAP names.
    ASSERT_TRUE(fx.loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "2"));
    for (const HostCall& c : fx.recorder.calls)
        if (c.kind == HostCall::Kind::ParamsRescan || c.kind == HostCall::Kind::PresetLoaded) {
            EXPECT_EQ(c.role, claphost::Role::Main);
        }
}

// CLAP lets the main thread read values and texts and save the state while
// the audio thread processes with parameter events; the effect's moves are
// reported from the audio thread meanwhile.
TEST(ClapThreads, MainThreadCallsWhileTheAudioThreadProcesses) {
    claphost::Instance fx(module());
    // The audio loop runs an unknown number of blocks and nothing here reads the record, so it is
    // switched off.
    fx.recorder.record = false;
    ASSERT_TRUE(fx.activate(48000.0, 1, 256));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        ASSERT_TRUE(fx.startProcessing());
        std::vector<float> l(256), r(256);
        for (std::uint32_t k = 0; !stop.load(); ++k) {
            // The remainders keep each event valid however far `k` counts: offsets inside the 256
            // frames, models 0 to 7 and reverb 0 to 99. Most blocks change the model, so Bits and
            // Rate move while the main thread reads them.
            fx.in.paramValue(k % 256, kModel, double(k % 8));
            fx.in.paramValue((k * 7) % 256, kVerb, double(k % 100));
            fx.processStereo(l.data(), r.data(), l.data(), r.data(), 256);
            // The loop has no fixed end, so the reports are dropped after each block to keep the
            // list from filling up.
            fx.out.clear();
        }
        fx.stopProcessing();
    });
    for (int k = 0; k < 300; ++k) {
        const auto bytes = fx.saveState();
        ASSERT_TRUE(bytes.has_value());
        // The size does not depend on the values, so a state caught in the middle of changes must
        // still be complete.
        ASSERT_EQ(bytes->size(), 147u);
        ASSERT_TRUE(fx.paramValue(kBits).has_value());
        ASSERT_TRUE(fx.valueToText(kRate, 32.0).has_value());
        ASSERT_TRUE(fx.tail().has_value());
    }
    // The audio thread finishes its block, stops processing and is joined before the instance goes
    // out of scope.
    stop = true;
    audio.join();
}

}  // namespace
