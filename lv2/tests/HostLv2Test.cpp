// The LV2 binary through its real boundary: the same sound as the VST 2.4
// library for the same plain values at any run() size, presets that read back
// as the programs' values, and the model coupling with its baseline rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Lv2Host.h"
#include "VstHost.h"

#ifndef PALEKILN_LV2_BUNDLE
#error "PALEKILN_LV2_BUNDLE must name the built bundle folder"
#endif

namespace {

using lv2host::Feature;
using lv2host::Request;

using Values = std::vector<float>;

constexpr double kSampleRate = 48000.0;
// Parameter indices, and the ports of Bits and Rate.
constexpr int kVolume = 0, kModel = 1, kTone = 2, kDrive = 4, kRoom = 5, kBits = 8, kRate = 9,
              kParams = 10;
constexpr std::uint32_t kBitsPort = lv2host::kFirstControl + kBits;
constexpr std::uint32_t kRatePort = lv2host::kFirstControl + kRate;

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t frames = 0) : l(frames), r(frames) {}
};

Stereo noise(std::size_t frames, std::uint32_t seed) {
    Stereo x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x.l[i] = 0.8f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        x.r[i] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    // Silence at the end: the reverb's tail and the hold run on their own.
    for (std::size_t i = frames - frames / 4; i < frames; ++i) x.l[i] = x.r[i] = 0.0f;
    return x;
}

bool sameBits(const Stereo& a, const Stereo& b) {
    return a.l.size() == b.l.size() &&
           std::memcmp(a.l.data(), b.l.data(), a.l.size() * sizeof(float)) == 0 &&
           std::memcmp(a.r.data(), b.r.data(), a.r.size() * sizeof(float)) == 0;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The numbers that follow each occurrence of `key` in a file, as a reader
// of the description gets them: a decimal text read as a double, then stored
// in a 32-bit port.
std::vector<float> numbersAfter(const std::string& text, const std::string& key) {
    std::vector<float> out;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        out.push_back(static_cast<float>(std::strtod(text.c_str() + at + key.size(), nullptr)));
    return out;
}

// The VST 2.4 build's mapping from a cell to what its engine hears, over the
// ranges the bundle declares: a choice rounds to the nearest index, any other
// parameter is minimum + n × (maximum − minimum) in one fused step.
struct Mapping {
    float minimum, maximum;
    bool choice;
    float toPlain(float n) const {
        return choice ? static_cast<float>(std::lround(n * maximum))
                      : std::fma(n, maximum - minimum, minimum);
    }
};

const std::vector<Mapping>& declaredMappings() {
    static const std::vector<Mapping> mappings = [] {
        const std::string text = readFile(PALEKILN_LV2_BUNDLE "/palekiln.ttl");
        const std::vector<float> lo = numbersAfter(text, "lv2:minimum ");
        const std::vector<float> hi = numbersAfter(text, "lv2:maximum ");
        std::vector<Mapping> out;
        std::size_t at = text.find("lv2:minimum ");
        for (std::size_t i = 0; i < lo.size() && i < hi.size(); ++i) {
            const std::size_t next = text.find("lv2:minimum ", at + 1);
            const std::string port = text.substr(at, next == std::string::npos ? next : next - at);
            out.push_back({lo[i], hi[i], port.find("lv2:enumeration") != std::string::npos});
            at = next;
        }
        return out;
    }();
    return mappings;
}

// The VST 2.4 library at the rate, after selecting `program` (-1: none).
struct VstRig {
    testhost::Instance fx;
    explicit VstRig(int program) {
        fx.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
        fx.dispatch(effMainsChanged, 0, 1);
        if (program >= 0) fx.dispatch(effSetProgram, 0, program);
    }
    // What its engine hears: the plain value of every cell.
    Values plainValues() {
        const std::vector<Mapping>& mappings = declaredMappings();
        EXPECT_EQ(mappings.size(), static_cast<std::size_t>(kParams));
        Values v;
        for (int i = 0; i < kParams && i < static_cast<int>(mappings.size()); ++i)
            v.push_back(mappings[static_cast<std::size_t>(i)].toPlain(fx.get(i)));
        return v;
    }
    Stereo render(const Stereo& in, std::size_t block) {
        Stereo out(in.l.size());
        for (std::size_t at = 0; at < in.l.size(); at += block) {
            const auto n = static_cast<VstInt32>(std::min(block, in.l.size() - at));
            fx.processStereo(&in.l[at], &in.r[at], &out.l[at], &out.r[at], n);
        }
        return out;
    }
};

// Runs `in` through an activated instance with run() sizes cycling through `sizes`.
Stereo renderLv2(lv2host::Instance& fx, const Stereo& in, const std::vector<std::size_t>& sizes) {
    Stereo out(in.l.size());
    std::size_t k = 0;
    for (std::size_t at = 0; at < in.l.size();) {
        const std::size_t n = std::min(sizes[k++ % sizes.size()], in.l.size() - at);
        fx.run(&in.l[at], &in.r[at], &out.l[at], &out.r[at], static_cast<std::uint32_t>(n));
        at += n;
    }
    return out;
}

Stereo renderLv2(const Values& values, const Stereo& in, const std::vector<std::size_t>& sizes,
                 Feature feature = Feature::None) {
    lv2host::Instance fx(kSampleRate, feature);
    std::copy(values.begin(), values.end(), fx.controls);
    fx.activate();
    return renderLv2(fx, in, sizes);
}

// Preset label → its ten values in port order, from the bundle's presets.ttl.
std::map<std::string, Values> bundlePresets() {
    const std::string text = readFile(PALEKILN_LV2_BUNDLE "/presets.ttl");
    static const char* const kSymbols[] = {"vol",  "model", "tone",  "verb", "drive",
                                           "size", "mix",   "swirl", "bits", "rate"};
    std::map<std::string, Values> out;
    const std::string label = "rdfs:label \"";
    for (std::size_t at = text.find(label); at != std::string::npos;
         at = text.find(label, at + 1)) {
        const std::size_t nameEnd = text.find('"', at + label.size());
        const std::string name = text.substr(at + label.size(), nameEnd - at - label.size());
        const std::size_t end = std::min(text.find(" .\n", at), text.size());
        const std::string body = text.substr(nameEnd, end - nameEnd);
        Values v(kParams, std::numeric_limits<float>::quiet_NaN());
        for (int i = 0; i < kParams; ++i) {
            const std::string key = std::string("lv2:symbol \"") + kSymbols[i] + "\" ;";
            const std::vector<float> found = numbersAfter(body, key + "\n        pset:value ");
            if (found.size() == 1) v[static_cast<std::size_t>(i)] = found[0];
        }
        out[name] = v;
    }
    return out;
}

TEST(HostLv2, DescriptorNamesThePlugInAndOffersTheStateInterfaceOnly) {
    const LV2_Descriptor* d = lv2host::descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, "urn:wexal:palekiln");
    EXPECT_EQ(lv2host::descriptor(1), nullptr);
    EXPECT_NE(d->extension_data(LV2_STATE__interface), nullptr);
    EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/worker#interface"), nullptr);
    EXPECT_EQ(d->instantiate(d, 0.0, "/nowhere/", nullptr), nullptr);
    EXPECT_EQ(d->instantiate(d, std::numeric_limits<double>::quiet_NaN(), "/nowhere/", nullptr),
              nullptr);
}

// Every preset, as a host reads it, holds exactly the plain values the other
// boundary's engine hears after selecting the program, and every default is
// what it hears from a fresh instance.
TEST(HostLv2, PresetsAndDefaultsReadBackAsTheVstBuildsValues) {
    const auto presets = bundlePresets();
    ASSERT_EQ(presets.size(), 21u);
    for (int p = 0; p < 21; ++p) {
        VstRig vst(p);
        const std::string name = vst.fx.text(effGetProgramName);
        ASSERT_EQ(presets.count(name), 1u) << name;
        const Values expected = vst.plainValues();
        const Values& got = presets.at(name);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(sameBits(got[i], expected[i]))
                << name << " parameter " << i << ": " << got[i] << " against " << expected[i];
    }
    const std::vector<float> defaults =
        numbersAfter(readFile(PALEKILN_LV2_BUNDLE "/palekiln.ttl"), "lv2:default ");
    const Values expected = VstRig(-1).plainValues();
    ASSERT_EQ(defaults.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameBits(defaults[i], expected[i])) << "parameter " << i;
}

// The VST 2.4 build renders in blocks of 512; the LV2 binary with its ports
// at the plain values that build's engine hears must give the same bits at
// any run() size, one frame per call included.
TEST(HostLv2, SameBitsAsTheVstBuildForTheDefaultsAndEveryProgramAtAnyRunSize) {
    const Stereo in = noise(6000, 14);
    const std::vector<std::vector<std::size_t>> runSizes = {
        {1}, {512}, {4096}, {3, 64, 1, 500, 17, 1000, 2, 65, 127}};
    for (int program = -1; program < 21; ++program) {
        VstRig vst(program);
        const Values values = vst.plainValues();
        const Stereo expected = vst.render(in, 512);
        for (const auto& sizes : runSizes) {
            // Where the changes are cheap to check, they are checked against
            // every pattern; elsewhere against one.
            if (program > 2 && sizes.size() == 1 && sizes[0] != 1) continue;
            EXPECT_TRUE(sameBits(renderLv2(values, in, sizes), expected))
                << "program " << program << ", run sizes from " << sizes[0];
        }
    }
}

// A host that strays outside a range, sends a fraction to a choice or a NaN
// gets what the nearest legal value (the default, for a NaN) gives.
TEST(HostLv2, StrayPortValuesSoundAsTheNearestLegalOnes) {
    struct Case {
        const char* what;
        int index;
        float stray;
        float legal;
    };
    const Values base = VstRig(10).plainValues();
    const Values defaults = VstRig(-1).plainValues();
    const Case cases[] = {
        {"volume above its range", kVolume, 40.0f, 6.0f},
        {"drive below its range", kDrive, -5.0f, 0.0f},
        {"rate above its range", kRate, 96.0f, 44.1f},
        {"fractional model", kModel, 3.4f, 3.0f},
        {"model half way rounds up", kModel, 2.5f, 3.0f},
        {"room beyond the last", kRoom, 9.0f, 5.0f},
        {"NaN tone", kTone, std::numeric_limits<float>::quiet_NaN(), defaults[kTone]},
        {"infinite bits", kBits, std::numeric_limits<float>::infinity(), 16.0f},
    };
    const Stereo in = noise(3000, 5);
    for (const Case& c : cases) {
        Values stray = base, legal = base;
        stray[static_cast<std::size_t>(c.index)] = c.stray;
        legal[static_cast<std::size_t>(c.index)] = c.legal;
        EXPECT_TRUE(sameBits(renderLv2(stray, in, {256}), renderLv2(legal, in, {256}))) << c.what;
    }
}

TEST(HostLv2, InPlaceAndMissingBuffersAreHandled) {
    const Values values = VstRig(4).plainValues();
    const Stereo in = noise(2000, 8);
    const Stereo expected = renderLv2(values, in, {100});

    lv2host::Instance fx(kSampleRate);
    std::copy(values.begin(), values.end(), fx.controls);
    fx.activate();
    Stereo buffer = in;
    for (std::size_t at = 0; at < 2000; at += 100)
        fx.run(&buffer.l[at], &buffer.r[at], &buffer.l[at], &buffer.r[at], 100);
    EXPECT_TRUE(sameBits(buffer, expected));

    // No inputs are silence; no outputs, nothing written; no frames, no work.
    lv2host::Instance quiet(kSampleRate);
    std::copy(values.begin(), values.end(), quiet.controls);
    quiet.activate();
    Stereo out(64);
    out.l.assign(64, 7.0f);
    quiet.run(nullptr, nullptr, out.l.data(), nullptr, 64);
    quiet.run(in.l.data(), in.r.data(), nullptr, nullptr, 64);
    quiet.run(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 0);
    for (float s : out.l) EXPECT_TRUE(std::isfinite(s) && s != 7.0f);
}

// A preset or session load starts from a clean engine, as a program
// selection does in the other build: the tails of what played before go.
TEST(HostLv2, RestoreStartsTheNextRunFromACleanEngine) {
    const Values before = VstRig(19).plainValues();
    const Values after = VstRig(9).plainValues();
    const Stereo in = noise(4000, 3);

    lv2host::Instance fx(kSampleRate);
    std::copy(before.begin(), before.end(), fx.controls);
    fx.activate();
    renderLv2(fx, noise(4000, 4), {512});
    fx.restore(after.data());
    const Stereo got = renderLv2(fx, in, {512});

    EXPECT_TRUE(sameBits(got, renderLv2(after, in, {512})));
    EXPECT_TRUE(sameBits(got, VstRig(9).render(in, 512)));
}

// Model, Bits and Rate as the VST 2.4 build leaves them after the model moves.
struct ModelTargets {
    float bits, rate;
};
ModelTargets vstModelTargets(int model) {
    VstRig vst(-1);
    vst.fx.set(kModel, model == 0 ? 1.0f : 0.0f);
    vst.fx.set(kModel, static_cast<float>(model) / 7.0f);
    const Values v = vst.plainValues();
    return {v[kBits], v[kRate]};
}

class Coupling : public ::testing::Test {
protected:
    Coupling() : fx(kSampleRate, Feature::ChangeRequest), in(64), out(64) {
        const Values start = VstRig(0).plainValues();  // MPC3000 at 16 bits, 44.1 kHz
        std::copy(start.begin(), start.end(), fx.controls);
        fx.activate();
    }
    void cycle() { fx.run(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 64); }

    lv2host::Instance fx;
    Stereo in, out;
};

TEST_F(Coupling, ANewModelAsksForItsBitsAndRateAsTheVstBuildSetsThem) {
    cycle();
    for (int model : {2, 7, 1, 3, 0}) {
        fx.requests.clear();
        fx.controls[kModel] = static_cast<float>(model);
        cycle();
        const ModelTargets t = vstModelTargets(model);
        ASSERT_FALSE(fx.requests.empty()) << "model " << model;
        for (const Request& r : fx.requests) {
            ASSERT_TRUE(r.port == kBitsPort || r.port == kRatePort) << r.port;
            EXPECT_TRUE(sameBits(r.value, r.port == kBitsPort ? t.bits : t.rate))
                << "model " << model << " port " << r.port << ": " << r.value;
        }
        // The host applied them: the ports now hold the model's values, and
        // nothing more is asked.
        EXPECT_TRUE(sameBits(fx.controls[kBits], t.bits)) << "model " << model;
        EXPECT_TRUE(sameBits(fx.controls[kRate], t.rate)) << "model " << model;
        fx.requests.clear();
        cycle();
        EXPECT_TRUE(fx.requests.empty()) << "model " << model;
    }
}

TEST_F(Coupling, OnlyAPortThatWouldMoveIsAskedFor) {
    cycle();
    fx.controls[kModel] = 5.0f;  // MPC2000XL: 16 bits and 44.1 kHz, as MPC3000
    cycle();
    EXPECT_TRUE(fx.requests.empty());
    const ModelTargets s950 = vstModelTargets(3);  // 12 bits, 32 kHz
    fx.controls[kRate] = s950.rate;
    cycle();
    fx.controls[kModel] = 3.0f;
    cycle();
    ASSERT_EQ(fx.requests.size(), 1u);
    EXPECT_EQ(fx.requests[0].port, kBitsPort);
    EXPECT_TRUE(sameBits(fx.requests[0].value, s950.bits));
    fx.requests.clear();
    fx.controls[kModel] = 3.4f;  // still S950 once rounded
    cycle();
    EXPECT_TRUE(fx.requests.empty());
}

TEST_F(Coupling, BitsOrRateMovedInTheSameCycleWin) {
    struct Case {
        const char* what;
        bool moveBits, moveRate;
        std::vector<std::uint32_t> asked;
    };
    const Case cases[] = {{"bits moved", true, false, {kRatePort}},
                          {"rate moved", false, true, {kBitsPort}},
                          {"both moved", true, true, {}}};
    for (const Case& c : cases) {
        lv2host::Instance f(kSampleRate, Feature::ChangeRequest);
        const Values start = VstRig(0).plainValues();
        std::copy(start.begin(), start.end(), f.controls);
        f.activate();
        f.run(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 64);
        f.controls[kModel] = 7.0f;
        if (c.moveBits) f.controls[kBits] = 10.0f;
        if (c.moveRate) f.controls[kRate] = 20.0f;
        f.run(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 64);
        std::vector<std::uint32_t> asked;
        for (const Request& r : f.requests) asked.push_back(r.port);
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(f.controls[kBits], c.moveBits ? 10.0f : vstModelTargets(7).bits) << c.what;
        EXPECT_EQ(f.controls[kRate], c.moveRate ? 20.0f : vstModelTargets(7).rate) << c.what;
    }
}

// A session or preset brings its own Bits and Rate with its Model: the first
// run after activation or a restore takes them as they are.
TEST_F(Coupling, TheFirstRunAfterActivationOrRestoreIsABaseline) {
    const Values crunch = VstRig(1).plainValues();  // 8-Bit at 10.4 kHz, not the model's 11

    lv2host::Instance session(kSampleRate, Feature::ChangeRequest);
    std::copy(crunch.begin(), crunch.end(), session.controls);
    session.activate();
    session.run(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 64);
    EXPECT_TRUE(session.requests.empty());
    EXPECT_EQ(session.controls[kRate], crunch[kRate]);

    // A session that kept 16 bits and 44.1 kHz with the 8-Bit model.
    Values kept = VstRig(0).plainValues();
    kept[kModel] = 7.0f;
    cycle();
    fx.restore(kept.data());
    cycle();
    EXPECT_TRUE(fx.requests.empty());
    EXPECT_EQ(fx.controls[kBits], kept[kBits]);
    EXPECT_EQ(fx.controls[kRate], kept[kRate]);

    // Deactivation and activation: the ports may have moved meanwhile.
    fx.deactivate();
    fx.controls[kModel] = 2.0f;
    fx.activate();
    cycle();
    EXPECT_TRUE(fx.requests.empty());

    // After a baseline, a change is a change again.
    fx.controls[kModel] = 1.0f;
    cycle();
    EXPECT_EQ(fx.requests.size(), 2u);
}

TEST_F(Coupling, ARefusedRequestIsNotRepeated) {
    cycle();
    fx.answer = 1;
    fx.controls[kModel] = 7.0f;
    cycle();
    EXPECT_EQ(fx.requests.size(), 2u);
    cycle();
    cycle();
    EXPECT_EQ(fx.requests.size(), 2u);
    EXPECT_EQ(fx.controls[kBits], 16.0f);
}

// Without the feature the sound is a function of the port values alone: a
// model change leaves Bits and Rate, and the output is what those ports give.
TEST(HostLv2, WithoutTheFeatureTheSoundFollowsThePortsAlone) {
    const Values start = VstRig(0).plainValues();
    Values changed = start;
    changed[kModel] = 7.0f;
    const Stereo in = noise(4096, 2);

    lv2host::Instance fx(kSampleRate);
    std::copy(start.begin(), start.end(), fx.controls);
    fx.activate();
    Stereo first(2048), second(2048);
    fx.run(in.l.data(), in.r.data(), first.l.data(), first.r.data(), 2048);
    fx.controls[kModel] = 7.0f;
    fx.run(&in.l[2048], &in.r[2048], second.l.data(), second.r.data(), 2048);
    EXPECT_EQ(fx.controls[kBits], start[kBits]);
    EXPECT_EQ(fx.controls[kRate], start[kRate]);

    // The same port values through the other build, whose model coupling is
    // undone by writing Bits and Rate back.
    VstRig vst(0);
    Stereo a(2048), b(2048);
    vst.fx.processStereo(in.l.data(), in.r.data(), a.l.data(), a.r.data(), 2048);
    const float bits = vst.fx.get(kBits), rate = vst.fx.get(kRate);
    vst.fx.set(kModel, 1.0f);
    vst.fx.set(kBits, bits);
    vst.fx.set(kRate, rate);
    vst.fx.processStereo(&in.l[2048], &in.r[2048], b.l.data(), b.r.data(), 2048);
    EXPECT_TRUE(sameBits(first, a));
    EXPECT_TRUE(sameBits(second, b));
}

}  // namespace
