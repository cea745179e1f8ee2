// The VST3 bundle driven as VST3 hosts drive it, beside the VST 2.4 build of
// the same sources: the same sound bit for bit, the same parameters, texts
// and state bytes, the programs, the model coupling, and what VST3 itself
// asks of a module.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VstHost.h"
#include "hostlib/Vst3Host.h"
#include "plugin/Factory.h"
#include "plugin/Plugin.h"
#include "vst3/Vst3Ids.h"

#ifndef PALEKILN_VST3_PATH
#error "PALEKILN_VST3_PATH must name the built bundle's binary"
#endif
#ifndef PALEKILN_VST3_MODULEINFO
#error "PALEKILN_VST3_MODULEINFO must name the built bundle's moduleinfo.json"
#endif

namespace {

using namespace vst3;
using vst3host::HandlerCall;
using vst3host::Stream;

// The binary is loaded on the first call and then shared by the tests. As a function-local static
// it lives until the program exits, so objects made by its factory inside a test are gone before
// it is.
const vst3host::Module& module() {
    static const vst3host::Module m(PALEKILN_VST3_PATH);
    return m;
}

constexpr ParamID kModel = 1, kRoom = 5, kVerb = 3, kBits = 8, kRate = 9;
constexpr ParamID kProgram = vst3fx::kProgramParamId;
// Program p travels as p / (kPrograms - 1), so 0 is sent as 0.0, 6 as 0.3, 10 as 0.5 and 20 as
// 1.0. A program added or taken away shifts these values for the others.
constexpr int32 kPrograms = 21;

// Binds the host helper to this module's factory and the processor's class id, so a test gets a
// fresh component and controller from a plain declaration.
struct Instance : vst3host::Instance {
    Instance() : vst3host::Instance(module().factory(), vst3fx::kProcessorCid) {}
};

std::string text(const String128 s) { return vst3host::narrow(s); }

using testhost::input;
using testhost::renderVst;
using testhost::Stereo;
using AutomationPoint = testhost::Point;  // a normalised value at a frame

// The VST3 render: blocks of `block` frames with each point in its queue at
// its offset; a program chosen by the program-change parameter at the start.
Stereo renderVst3(double rate, std::int32_t program, const Stereo& in, std::int32_t block,
                  const std::vector<AutomationPoint>& points = {}) {
    Instance fx;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns Stereo.
    EXPECT_TRUE(fx.start(rate, block));
    // A negative program sends no program change, which renders the effect's default settings.
    // Otherwise the change sits at offset 0 of the first block, ahead of the first sample.
    if (program >= 0) fx.in.add(kProgram, 0, double(program) / (kPrograms - 1));
    Stereo out(in.l.size());
    // Index of the next point to send, kept across blocks so that a point is sent once. The points
    // must therefore be sorted by frame: a late one in front would hold back those behind it.
    std::size_t p = 0;
    const auto total = std::int32_t(in.l.size());
    for (std::int32_t done = 0; done < total;) {
        // The last block is cut to what is left: 6000 frames in blocks of 4096 run as 4096 and
        // then 1904.
        const std::int32_t n = std::min(block, total - done);
        // Takes the points that fall before the block's end and turns their frames into offsets.
        // With blocks of 256, a point at frame 700 goes out in the third block, where done is 512,
        // at offset 188.
        for (; p < points.size() && points[p].frame < done + n; ++p)
            fx.in.add(ParamID(points[p].index), points[p].frame - done, points[p].value);
        EXPECT_EQ(fx.processStereo(in.l.data() + done, in.r.data() + done, out.l.data() + done,
                                   out.r.data() + done, n),
                  kResultOk);
        // Drops the changes the processor reported, so they do not pile up over the render.
        // Nothing is sent back to it here; the echo test further down does that.
        fx.out.clear();
        done += n;
    }
    return out;
}

// ---------------------------------------------------------------- the module

TEST(Vst3Module, FactoryAndClassesAsHostsScanThem) {
    IPluginFactory* f = module().factory();
    PFactoryInfo info{};
    ASSERT_EQ(f->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Wexal Audio");
    // Masked, so the factory may set further flags without failing the check.
    EXPECT_EQ(info.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    ASSERT_EQ(f->countClasses(), 2);
    // The query hands out a reference of its own, which the release after the index checks gives
    // back.
    auto* f3 = vst3host::query<IPluginFactory3>(f);
    ASSERT_NE(f3, nullptr);
    struct Expect {
        const Tuid* cid;
        const char* category;
        const char* subCategories;
    } expected[] = {{&vst3fx::kProcessorCid, "Audio Module Class", "Fx|Reverb|Distortion"},
                    {&vst3fx::kControllerCid, "Component Controller Class", ""}};
    // The row number is the class index, so the order counts: the processor must be class 0 and
    // the controller class 1. The name, vendor and version must agree across the three kinds of
    // class info.
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PClassInfo c{};
        ASSERT_EQ(f->getClassInfo(i, &c), kResultOk);
        EXPECT_TRUE(tuidEquals(c.cid, *expected[i].cid));
        EXPECT_STREQ(c.category, expected[i].category);
        EXPECT_STREQ(c.name, "Pale Kiln");
        PClassInfo2 c2{};
        ASSERT_EQ(f3->getClassInfo2(i, &c2), kResultOk);
        EXPECT_STREQ(c2.subCategories, expected[i].subCategories);
        EXPECT_STREQ(c2.vendor, "Wexal Audio");
        EXPECT_STREQ(c2.version, "1.4.0");
        PClassInfoW cw{};
        ASSERT_EQ(f3->getClassInfoUnicode(i, &cw), kResultOk);
        EXPECT_EQ(vst3host::narrow(cw.name), "Pale Kiln");
        EXPECT_EQ(vst3host::narrow(cw.vendor), "Wexal Audio");
        EXPECT_EQ(vst3host::narrow(cw.version), "1.4.0");
        EXPECT_STREQ(cw.subCategories, expected[i].subCategories);
    }
    PClassInfo none{};
    // With two classes, 2 is the first index past the end; a negative index must be refused too
    // and not used to reach into a table.
    EXPECT_NE(f->getClassInfo(2, &none), kResultOk);
    EXPECT_NE(f->getClassInfo(-1, &none), kResultOk);
    f3->release();

    // The ids are fixed forever; an unknown class or interface makes nothing.
    EXPECT_EQ(std::memcmp(vst3fx::kProcessorCid.bytes,
                          "\x5A\x1E\x4B\x11\x7C\x3D\x4E\x8A\x9F\x2B\x6C\x05\xD1\x4E\x7A\x63", 16),
              0);
    // Compared with literal bytes, so a change in how the ids are put together shows up even if
    // both sides of the other checks move with it. The module info test spells the same bytes as
    // hex.
    EXPECT_EQ(std::memcmp(vst3fx::kControllerCid.bytes,
                          "\xC7\xA2\xE9\x15\x3B\x6F\x4D\x20\x8E\x51\xA7\xC4\x62\xF0\x9B\x3D", 16),
              0);
    // Starts as some non-null address, so the null check after the call proves that a failed
    // createInstance writes null and does not just leave the pointer alone.
    void* obj = &info;
    EXPECT_NE(f->createInstance(IComponent::iid.data(), IComponent::iid.data(), &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    obj = &info;
    // Here the class exists but the interface is one that the controller answers and the processor
    // does not, so the refusal comes from the interface and not from the class id.
    EXPECT_NE(f->createInstance(vst3fx::kProcessorCid.data(), IUnitInfo::iid.data(), &obj),
              kResultOk);
    EXPECT_EQ(obj, nullptr);
}

// A plain text search and no JSON parsing, so spacing and quoting count: a key must be followed by
// a colon and one blank. A new version number has to be changed here and in the factory test.
TEST(Vst3Module, ModuleInfoSaysWhatTheFactorySays) {
    std::ifstream file(PALEKILN_VST3_MODULEINFO);
    ASSERT_TRUE(file);
    std::stringstream all;
    all << file.rdbuf();
    const std::string json = all.str();
    for (const char* expected :
         {"\"CID\": \"5A1E4B117C3D4E8A9F2B6C05D14E7A63\"",
          "\"CID\": \"C7A2E9153B6F4D208E51A7C462F09B3D\"", "\"Category\": \"Audio Module Class\"",
          "\"Category\": \"Component Controller Class\"",
          "\"Sub Categories\": [\"Fx\", \"Reverb\", \"Distortion\"]", "\"Vendor\": \"Wexal Audio\"",
          "\"Version\": \"1.4.0\"", "\"Name\": \"Pale Kiln\""})
        EXPECT_NE(json.find(expected), std::string::npos) << expected;
}

// Walks both classes through the interfaces they must answer and those they must refuse. Each
// class refuses the other's main interfaces, and both refuse IConnectionPoint, since the two
// halves talk only through what the host carries between them.
TEST(Vst3Module, EveryInterfaceAnsweredAndReferencesBackToZero) {
    const Tuid unknown = makeTuid(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
    struct Case {
        const Tuid* cid;
        std::vector<const Tuid*> answered;
        std::vector<const Tuid*> refused;
    } cases[] = {
        {&vst3fx::kProcessorCid,
         {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid, &IAudioProcessor::iid,
          &IProcessContextRequirements::iid},
         {&IEditController::iid, &IUnitInfo::iid, &IConnectionPoint::iid, &unknown}},
        {&vst3fx::kControllerCid,
         {&FUnknown::iid, &IPluginBase::iid, &IEditController::iid, &IUnitInfo::iid},
         {&IComponent::iid, &IAudioProcessor::iid, &IConnectionPoint::iid, &unknown}},
    };
    for (const Case& c : cases) {
        // The object arrives with one reference, held through the loops below. That is why
        // releasing each queried interface must report 1.
        auto* object = module().create<FUnknown>(*c.cid);
        ASSERT_NE(object, nullptr);
        for (const Tuid* iid : c.answered) {
            void* obj = nullptr;
            ASSERT_EQ(object->queryInterface(iid->data(), &obj), kResultOk);
            ASSERT_NE(obj, nullptr);
            // Each answer is a reference of its own, released through the interface given.
            EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 1u);
        }
        for (const Tuid* iid : c.refused) {
            // Non-null on purpose: a refused query must set the pointer to null as well as return
            // kNoInterface.
            void* obj = &object;
            EXPECT_EQ(object->queryInterface(iid->data(), &obj), kNoInterface);
            EXPECT_EQ(obj, nullptr);
        }
        EXPECT_EQ(object->queryInterface(FUnknown::iid.data(), nullptr), kInvalidArgument);
        // The count runs 1, 2, 1, 0. Starting from 1 here also shows that none of the queries
        // above, answered or refused, left a reference behind. After the last release the object
        // must not be touched.
        EXPECT_EQ(object->addRef(), 2u);
        EXPECT_EQ(object->release(), 1u);
        EXPECT_EQ(object->release(), 0u);  // gone
    }
}

// ---------------------------------------------------------------- lifecycle and buses

TEST(Vst3Lifecycle, InTheOrderHostsCallAndBack) {
    // Works on the raw interfaces instead of the Instance helper, so that the order of calls is
    // spelled out: initialize, setupProcessing, activateBus, setActive, setProcessing, process,
    // then the way back down to terminate and the releases.
    auto* component = module().create<IComponent>(vst3fx::kProcessorCid);
    ASSERT_NE(component, nullptr);
    // Declared as a local of the whole test, so the context given to initialize outlives terminate
    // and the last release.
    vst3host::HostApplication host;
    ASSERT_EQ(component->initialize(&host), kResultOk);
    auto* processor = vst3host::query<IAudioProcessor>(component);
    ASSERT_NE(processor, nullptr);

    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
    for (BusDirection dir : {kInput, kOutput}) {
        BusInfo bus{};
        ASSERT_EQ(component->getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_EQ(bus.flags & BusInfo::kDefaultActive, BusInfo::kDefaultActive);
        EXPECT_EQ(text(bus.name), dir == kInput ? "Main In" : "Main Out");
        // One bus each way, so index 1 is already out of range, and the event type has no bus even
        // at index 0.
        EXPECT_NE(component->getBusInfo(kAudio, dir, 1, bus), kResultOk);
        EXPECT_NE(component->getBusInfo(kEvent, dir, 0, bus), kResultOk);
        SpeakerArrangement arr = 0;
        EXPECT_EQ(processor->getBusArrangement(dir, 0, arr), kResultOk);
        EXPECT_EQ(arr, speaker::kStereo);
    }
    // Stereo to stereo only.
    struct Arrangement {
        // Empty lists are allowed: the row without inputs passes a count of 0 and a data pointer
        // that may be null, so the processor has to go by the count before it reads. The last row
        // has the two stereo bits plus a third speaker.
        std::vector<SpeakerArrangement> ins, outs;
        bool accepted;
    } arrangements[] = {{{speaker::kStereo}, {speaker::kStereo}, true},
                        {{speaker::kMono}, {speaker::kMono}, false},
                        {{speaker::kMono}, {speaker::kStereo}, false},
                        {{speaker::kStereo}, {speaker::kMono}, false},
                        {{speaker::kStereo, speaker::kStereo}, {speaker::kStereo}, false},
                        {{}, {speaker::kStereo}, false},
                        {{speaker::kStereo}, {speaker::kStereo | (1u << 2)}, false}};
    for (Arrangement& a : arrangements)
        EXPECT_EQ(processor->setBusArrangements(a.ins.data(), int32(a.ins.size()), a.outs.data(),
                                                int32(a.outs.size())) == kResultOk,
                  a.accepted);
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    // Both unusable setups come before the good one, so the test also shows that a refusal does
    // not stop a later valid setup. The second has a valid sample size and fails on its rate of
    // zero alone.
    ProcessSetup wide{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(processor->setupProcessing(wide), kResultOk);
    ProcessSetup bad{kRealtime, kSample32, 512, 0.0};
    EXPECT_NE(processor->setupProcessing(bad), kResultOk);
    // The rate set here is the one the tail check below multiplies by; it has to be given before
    // setActive.
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(component->activateBus(kAudio, kInput, 0, 1), kResultOk);
    EXPECT_EQ(component->activateBus(kAudio, kOutput, 0, 1), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    // Default settings: the reverb's tail, in frames at this rate.
    std::vector<float> plain;
    // The default goes to its normalised form and back, so any rounding of that trip is in the
    // expected tail too. The tail is compared exactly, after ceil, where a last-bit difference
    // could add a frame.
    for (const mpc::ParamDescriptor& d : mpc::effectParameters())
        plain.push_back(d.toPlain(d.toNormalised(d.defaultValue)));
    // A part of a frame counts as a whole one: a tail of 0.50001 seconds at 48000 is 24000.48
    // frames and must be told as 24001.
    EXPECT_EQ(processor->getTailSamples(),
              uint32(std::ceil(mpc::effectTailSeconds(plain.data()) * 48000.0)));
    EXPECT_GT(processor->getTailSamples(), 0u);
    ASSERT_EQ(processor->setProcessing(1), kResultOk);

    std::vector<float> l(512, 0.25f), r(512, -0.25f), ol(512), or_(512);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), or_.data()};
    // Two channels, no silence flags, and the array of channel pointers. The pointers refer to the
    // local vectors, which must not be resized while the buses are in use.
    AudioBusBuffers inBus{2, 0, {ins}}, outBus{2, 0, {outs}};
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 512;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    EXPECT_EQ(processor->process(data), kResultOk);
    // Fewer than 512 exact zeros means that at least one sample was written with sound, as the
    // output started out all zero.
    EXPECT_NE(std::count(ol.begin(), ol.end(), 0.0f), 512);
    // No buffers (a host flushing parameters) and 64-bit requests.
    ProcessData flush{};
    flush.symbolicSampleSize = kSample32;
    EXPECT_EQ(processor->process(flush), kResultOk);
    // The buffers and counts are those of the call that succeeded, so only the sample size can be
    // the cause of the refusal.
    data.symbolicSampleSize = kSample64;
    EXPECT_NE(processor->process(data), kResultOk);

    EXPECT_EQ(processor->setProcessing(0), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    // Component and processor are two interfaces of one object with one count: 1 from creation, 2
    // after the query. Releasing through either leaves 1, and the other release ends it.
    EXPECT_EQ(processor->release(), 1u);
    EXPECT_EQ(component->release(), 0u);
}

// ---------------------------------------------------------------- parameters

TEST(Vst3Params, TheTenAsTheVst2BuildShowsThemAndTheProgramChange) {
    Instance fx;
    testhost::Instance vst;
    // Ten effect parameters at indices 0 to 9, and the program change at index 10.
    ASSERT_EQ(fx.controller->getParameterCount(), 11);
    for (int32 i = 0; i < 10; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(fx.controller->getParameterInfo(i, info), kResultOk);
        SCOPED_TRACE(text(info.title));
        EXPECT_EQ(info.id, ParamID(i));
        EXPECT_EQ(text(info.title), vst.text(effGetParamName, i));
        EXPECT_EQ(text(info.units), vst.text(effGetParamLabel, i));
        // VST3 counts steps, not choices: 7 stands for eight models, 5 for six rooms and 0 for a
        // continuous parameter.
        EXPECT_EQ(info.stepCount, i == int32(kModel) ? 7 : i == int32(kRoom) ? 5 : 0);
        EXPECT_EQ(info.flags & ParameterInfo::kCanAutomate, ParameterInfo::kCanAutomate);
        EXPECT_EQ(info.flags & ParameterInfo::kIsProgramChange, 0);
        EXPECT_EQ(info.unitId, kRootUnitId);
        // The default is the VST 2.4 build's fresh value, and the controller's.
        EXPECT_EQ(float(info.defaultNormalizedValue), vst.get(i));
        // Both sides come from the VST3 module, so they are compared as doubles. Comparisons with
        // the VST 2.4 build narrow to float first, the type its values have.
        EXPECT_EQ(fx.controller->getParamNormalized(ParamID(i)), info.defaultNormalizedValue);
    }
    ParameterInfo program{};
    ASSERT_EQ(fx.controller->getParameterInfo(10, program), kResultOk);
    EXPECT_EQ(program.id, kProgram);
    // Steps again, so 20 for the 21 programs.
    EXPECT_EQ(program.stepCount, kPrograms - 1);
    EXPECT_EQ(program.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsList),
              ParameterInfo::kIsProgramChange | ParameterInfo::kIsList);
    EXPECT_EQ(program.unitId, kRootUnitId);
    ParameterInfo none{};
    EXPECT_NE(fx.controller->getParameterInfo(11, none), kResultOk);
    EXPECT_NE(fx.controller->getParameterInfo(-1, none), kResultOk);
}

// For each parameter the value is turned to text, to plain and back, and the text is typed in
// again, each time against the VST 2.4 build. That build shows only the value it holds, so it is
// set first; the controller formats the value passed to it.
TEST(Vst3Params, TextsAndConversionsAreTheVst2OnesBothWays) {
    Instance fx;
    testhost::Instance vst;
    vsthost::Random rng(7);
    const auto descriptors = mpc::effectParameters();
    for (ParamID i = 0; i < 10; ++i) {
        for (int k = 0; k < 16; ++k) {
            // The first two rounds pin both ends of the range, the other fourteen take random
            // values from a fixed seed.
            const float n = k == 0 ? 0.0f : k == 1 ? 1.0f : rng.unit();
            vst.set(std::int32_t(i), n);
            const std::string shown = vst.display(std::int32_t(i));
            String128 s{};
            ASSERT_EQ(fx.controller->getParamStringByValue(i, n, s), kResultOk);
            EXPECT_EQ(text(s), shown) << i << " " << n;
            EXPECT_EQ(float(fx.controller->normalizedParamToPlain(i, n)),
                      descriptors[i].toPlain(n));
            EXPECT_EQ(float(fx.controller->plainParamToNormalized(i, descriptors[i].toPlain(n))),
                      descriptors[i].toNormalised(descriptors[i].toPlain(n)));
            // Typed back, it lands where typing it into the VST 2.4 build does.
            std::u16string typed = vst3host::wide(shown);
            // Lies outside the normalised range, so a call that returns kResultOk without writing
            // a value is caught by the comparison below.
            ParamValue v = -1.0;
            ASSERT_EQ(fx.controller->getParamValueByString(i, typed.data(), v), kResultOk) << shown;
            // The VST 2.4 call takes a writable character pointer, so the text is copied instead
            // of passing the string's own constant data.
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s", shown.c_str());
            ASSERT_EQ(vst.dispatch(effString2Parameter, std::int32_t(i), 0, buffer), 1) << shown;
            EXPECT_EQ(float(v), vst.get(std::int32_t(i))) << shown;
        }
    }
    // Choice names must match in case and in full, and an index does not stand in for one: Hall
    // passes, hall and 3 do not. Numbers may have leading blanks or an exponent, but a bare unit
    // or nan is refused, as are an unknown program name, a non-ASCII text and an unknown id.
    struct Case {
        ParamID id;
        const char* text;
        bool accepted;
    } cases[] = {
        {kRoom, "Hall", true},       {kRoom, "hall", false},  {kRoom, "3", false},
        {0, "  -6", true},           {0, "dB", false},        {0, "nan", false},
        {kVerb, "1e1", true},        {kModel, "8-Bit", true}, {kProgram, "nonsense", false},
        {kVerb, "caf\u00e9", false}, {77, "1", false}};
    for (const Case& c : cases) {
        std::u16string typed = u"";
        // Each byte becomes one 16-bit unit. The cast through unsigned char matters above 127:
        // where char is signed, byte 0xC3 would otherwise widen to 0xFFC3 instead of 0x00C3.
        for (const char* p = c.text; *p; ++p) typed += char16(static_cast<unsigned char>(*p));
        ParamValue v = 0.0;
        EXPECT_EQ(fx.controller->getParamValueByString(c.id, typed.data(), v) == kResultOk,
                  c.accepted)
            << c.text;
        if (c.accepted) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s", c.text);
            EXPECT_EQ(vst.dispatch(effString2Parameter, std::int32_t(c.id), 0, buffer), 1);
            EXPECT_EQ(float(v), vst.get(std::int32_t(c.id))) << c.text;
        }
    }
    String128 s{};
    EXPECT_NE(fx.controller->getParamStringByValue(77, 0.5, s), kResultOk);
    // A value that is not a number must be refused rather than formatted.
    EXPECT_NE(fx.controller->getParamStringByValue(0, std::nan(""), s), kResultOk);
}

// ---------------------------------------------------------------- programs

TEST(Vst3Programs, TheFactoryProgramsAsAProgramList) {
    Instance fx;
    testhost::Instance vst;
    // The program list is reached through the controller, not the component. The query adds a
    // reference, given back at the end of the test.
    auto* units = vst3host::query<IUnitInfo>(fx.controller);
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    // This id is the link a host follows from the unit to its programs, so the two answers must
    // name the same list.
    EXPECT_EQ(list.id, unit.programListId);
    ASSERT_EQ(list.programCount, kPrograms);
    for (int32 p = 0; p < kPrograms; ++p) {
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, p, name), kResultOk);
        EXPECT_EQ(text(name), vst.programName(p));
        // The program-change parameter shows and reads the same names.
        const ParamValue v = double(p) / (kPrograms - 1);
        String128 shown{};
        ASSERT_EQ(fx.controller->getParamStringByValue(kProgram, v, shown), kResultOk);
        EXPECT_EQ(text(shown), vst.programName(p));
        std::u16string typed = vst3host::wide(vst.programName(p));
        ParamValue back = -1.0;
        ASSERT_EQ(fx.controller->getParamValueByString(kProgram, typed.data(), back), kResultOk);
        // Compared as doubles without narrowing, so the controller has to divide by 20 in double
        // too. Program 3 is 0.15, and passing through float would give a slightly different
        // number.
        EXPECT_EQ(back, v);
        EXPECT_EQ(fx.controller->normalizedParamToPlain(kProgram, v), double(p));
        EXPECT_EQ(fx.controller->plainParamToNormalized(kProgram, double(p)), v);
    }
    // Values past either end pick the first or the last program.
    EXPECT_EQ(fx.controller->normalizedParamToPlain(kProgram, -0.5), 0.0);
    // Far beyond the range of an integer, like the infinity after it: the value has to be limited
    // before it is converted to an index, as converting it first is undefined in C++.
    EXPECT_EQ(fx.controller->normalizedParamToPlain(kProgram, 1e300), double(kPrograms - 1));
    EXPECT_EQ(fx.controller->normalizedParamToPlain(kProgram, INFINITY), double(kPrograms - 1));
    String128 name{};
    EXPECT_NE(units->getProgramName(list.id, kPrograms, name), kResultOk);
    EXPECT_NE(units->getProgramName(list.id + 1, 0, name), kResultOk);
    units->release();
}

// Selecting a program: the processor tells the host the program's values (the
// VST 2.4 build's for it) as its own changes at the offset, but for those the
// host sets itself there; the controller's view follows silently, since hosts
// set the program-change parameter again while restoring a session, before
// its state.
TEST(Vst3Programs, TheProcessorReportsAProgramsValuesTheControllerFollows) {
    for (int32 p : {0, 3, 9, 20}) {
        SCOPED_TRACE(p);
        Instance fx;
        testhost::Instance vst;
        vst.dispatch(effSetProgram, 0, p);
        const ParamValue v = double(p) / (kPrograms - 1);
        ASSERT_TRUE(fx.start(48000.0, 256));
        fx.in.add(kProgram, 9, v);
        // Shares offset 9 with the program change but is queued after it. The host's value must
        // win over the program's, and it must not be reported back.
        fx.in.add(kVerb, 9, 0.125);
        std::vector<float> l(64), r(64);
        // Input and output are the same buffers, so the call also exercises processing in place.
        ASSERT_EQ(fx.processStereo(l.data(), r.data(), l.data(), r.data(), 64), kResultOk);
        const auto changes = fx.out.all();
        // Ten parameters less kVerb. The program-change parameter is not among them either, as the
        // host set it itself.
        ASSERT_EQ(changes.size(), 9u);
        for (const auto& c : changes) {
            EXPECT_NE(c.id, kVerb);
            EXPECT_EQ(c.offset, 9);
            EXPECT_EQ(float(c.value), vst.get(std::int32_t(c.id))) << c.id;
        }
        // Empties the handler's record, so that the next take shows only what setParamNormalized
        // caused.
        fx.handler.take();
        ASSERT_EQ(fx.controller->setParamNormalized(kProgram, v), kResultOk);
        EXPECT_TRUE(fx.handler.take().empty());
        for (ParamID i = 0; i < 10; ++i)
            EXPECT_EQ(float(fx.controller->getParamNormalized(i)), vst.get(std::int32_t(i))) << i;
        EXPECT_EQ(fx.controller->getParamNormalized(kProgram), v);
    }
}

// ---------------------------------------------------------------- the same sound

TEST(Vst3Sound, DefaultsAndEveryProgramAtSeveralBlockSizes) {
    // A length that none of the block sizes divides: the last blocks are 48, 368 and 1904 frames
    // for 64, 512 and 4096, so short blocks are compared too.
    const Stereo in = input(6000, 11);
    for (std::int32_t program = -1; program < kPrograms; ++program) {
        for (std::int32_t block : {64, 512, 4096}) {
            SCOPED_TRACE("program " + std::to_string(program) + ", block " + std::to_string(block));
            EXPECT_TRUE(renderVst3(48000.0, program, in, block) ==
                        renderVst(48000.0, program, in, block));
        }
    }
}

// A host that selects a program and then sends the reported values back with
// the next block, as hosts that echo a plug-in's changes do.
TEST(Vst3Sound, AProgramWithItsReportedValuesEchoedBack) {
    const Stereo in = input(4096, 3);
    for (std::int32_t program : {2, 14}) {
        Instance fx;
        ASSERT_TRUE(fx.start(44100.0, 512));
        fx.in.add(kProgram, 0, double(program) / (kPrograms - 1));
        Stereo out(in.l.size());
        for (std::int32_t done = 0; done < 4096; done += 512) {
            // The reports are copied before they are cleared, then queued at offset 0 of the next
            // block. The first pass echoes nothing. In the second the program's values come back
            // equal to what the processor already holds, so the sound must stay that of a render
            // without any echo.
            const auto echoed = fx.out.all();
            fx.out.clear();
            for (const auto& c : echoed) fx.in.add(c.id, 0, c.value);
            fx.processStereo(in.l.data() + done, in.r.data() + done, out.l.data() + done,
                             out.r.data() + done, 512);
        }
        EXPECT_TRUE(out == renderVst(44100.0, program, in, 512)) << program;
    }
}

TEST(Vst3Sound, QueuePointsLandAtTheirOffsetsAsBlocksSplitThere) {
    const Stereo in = input(8192, 23);
    vsthost::Random rng(99);
    std::vector<AutomationPoint> points;
    // Gaps run from 1 to 700 frames, so with blocks of 256 some blocks hold several points and
    // others none. The frames rise strictly, which leaves same-frame cases to the points added
    // below.
    for (std::int32_t frame = 3; frame < 8192; frame += 1 + rng.below(700))
        points.push_back({frame, rng.below(10), rng.unit()});
    // Same frame, several parameters, and the model with Bits after it.
    const auto descriptors = mpc::effectParameters();
    points.push_back({8000, std::int32_t(kModel), descriptors[kModel].toNormalised(7.0f)});
    points.push_back({8000, std::int32_t(kBits), descriptors[kBits].toNormalised(6.0f)});
    // The sort has to be stable: at frame 8000 Model must stay ahead of Bits, and an unstable sort
    // could swap them. Sorting is needed because renderVst3 walks the points in order of frame.
    std::stable_sort(
        points.begin(), points.end(),
        [](const AutomationPoint& a, const AutomationPoint& b) { return a.frame < b.frame; });
    for (std::int32_t block : {256, 1024})
        EXPECT_TRUE(renderVst3(44100.0, 9, in, block, points) ==
                    renderVst(44100.0, 9, in, block, points))
            << block;
}

// Each block of 1024 frames carries 1024 points for one parameter, the densest queue possible. The
// value climbs from 0.00 to 0.49 and falls back every 50 frames, so a point that is dropped or
// lands a frame off can change the output.
TEST(Vst3Sound, APointOnEverySampleStaysExact) {
    const Stereo in = input(2048, 5);
    std::vector<AutomationPoint> points;
    for (std::int32_t frame = 0; frame < 2048; ++frame)
        points.push_back({frame, kVerb, float(frame % 50) / 100.0f});
    EXPECT_TRUE(renderVst3(48000.0, -1, in, 1024, points) ==
                renderVst(48000.0, -1, in, 1024, points));
}

// ---------------------------------------------------------------- state

TEST(Vst3State, TheVst2ChunkBytesBothWaysAndTheControllerLearnsThem) {
    Instance fx;
    testhost::Instance vst;
    vsthost::Random rng(31);
    // Both builds choose program 6 and then override four values. On the VST3 side these are only
    // queued, all at offset 0, and take effect when the first block is processed, with the host's
    // own values winning over the program's.
    vst.dispatch(effSetProgram, 0, 6);
    fx.in.add(kProgram, 0, 6.0 / (kPrograms - 1));
    // Model, Bits and Rate are left out, so the coupling between them plays no part in the bytes
    // compared.
    for (ParamID i : {0u, 2u, 3u, 7u}) {
        const float v = rng.unit();
        vst.set(std::int32_t(i), v);
        fx.in.add(i, 0, v);
    }
    ASSERT_TRUE(fx.start(48000.0, 256));
    std::vector<float> l(64), r(64);
    fx.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
    const std::vector<std::uint8_t> bytes = fx.state();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, vst.chunk());
    EXPECT_EQ(fx.state(), bytes);  // twice, the same

    Instance other;
    ASSERT_EQ(other.setState(bytes), kResultOk);
    // No block has been processed since the load, and this instance was not even started: a state
    // must be in force as soon as setState returns, or a host that saves right away would write
    // the old one.
    EXPECT_EQ(other.state(), bytes);
    // The processor's load does not reach the controller, so the same bytes are handed to it
    // separately through a new stream, which starts at its beginning.
    Stream s(bytes);
    ASSERT_EQ(other.controller->setComponentState(&s), kResultOk);
    for (ParamID i = 0; i < 10; ++i)
        EXPECT_EQ(float(other.controller->getParamNormalized(i)), vst.get(std::int32_t(i))) << i;
    EXPECT_TRUE(other.handler.take().empty());  // a baseline: nothing to tell the host

    // The controller keeps no state of its own.
    Stream mine;
    EXPECT_EQ(other.controller->getState(&mine), kResultOk);
    EXPECT_TRUE(mine.bytes.empty());
}

TEST(Vst3State, BadStreamsAreRefusedAndChangeNothing) {
    Instance fx;
    // Moves the effect off its defaults first, so that a refused load which quietly resets to them
    // would be noticed.
    fx.in.add(kVerb, 0, 0.9);
    fx.in.add(kModel, 0, 0.5);
    ASSERT_TRUE(fx.start(48000.0, 256));
    std::vector<float> l(64), r(64);
    fx.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
    const auto before = fx.state();
    Stream learnt(before);
    ASSERT_EQ(fx.controller->setComponentState(&learnt), kResultOk);
    std::vector<float> values;
    for (ParamID i = 0; i < 10; ++i) values.push_back(float(fx.controller->getParamNormalized(i)));

    vsthost::Random rng(5);
    // An empty stream, three cuts of a good one at different lengths, and bytes with a foreign
    // beginning. Random noise of 1 to 400 bytes is added after them.
    std::vector<std::vector<std::uint8_t>> bad = {
        {},
        std::vector<std::uint8_t>(before.begin(), before.begin() + 1),
        std::vector<std::uint8_t>(before.begin(), before.begin() + long(before.size() / 2)),
        std::vector<std::uint8_t>(before.begin(), before.begin() + 20),
        {'F', 'o', 'r', 'e', 'i', 'g', 'n', 0, 1, 2, 3},
    };
    for (int k = 0; k < 20; ++k) {
        std::vector<std::uint8_t> noise(std::size_t(1 + rng.below(400)));
        for (auto& b : noise) b = std::uint8_t(rng.below(256));
        bad.push_back(noise);
    }
    for (const auto& bytes : bad) {
        EXPECT_NE(fx.setState(bytes), kResultOk) << bytes.size();
        // Checked after each stream and not once at the end, so a load that gave up halfway, with
        // some values already changed, is caught at the stream that caused it.
        EXPECT_EQ(fx.state(), before);
        Stream s(bytes);
        EXPECT_NE(fx.controller->setComponentState(&s), kResultOk);
        for (ParamID i = 0; i < 10; ++i)
            EXPECT_EQ(float(fx.controller->getParamNormalized(i)), values[i]);
    }
    // The bytes are good here and only the reading fails, so the refusal must come from the
    // stream's result and not from its content.
    Stream broken(before);
    broken.failReads = true;
    EXPECT_NE(fx.component->setState(&broken), kResultOk);
    EXPECT_NE(fx.component->setState(nullptr), kResultOk);
    EXPECT_NE(fx.component->getState(nullptr), kResultOk);
    EXPECT_NE(fx.controller->setComponentState(nullptr), kResultOk);
    EXPECT_EQ(fx.state(), before);
    EXPECT_EQ(fx.controller->createView(kEditorViewType), nullptr);
}

// ---------------------------------------------------------------- the model coupling

// What the VST 2.4 build's cells hold for Bits and Rate after a model change.
struct Coupled {
    float bits, rate;
};
// Takes the expected values from a fresh VST 2.4 instance rather than from a table in the test, so
// the two builds are held to the same coupling. The argument is normalised: model 3 is 3/7.
Coupled coupled(float model) {
    testhost::Instance vst;
    vst.recorder.clear();
    vst.set(std::int32_t(kModel), model);
    return {vst.get(std::int32_t(kBits)), vst.get(std::int32_t(kRate))};
}

TEST(Vst3Coupling, AModelPointMovesBitsAndRateReportedAtItsOffset) {
    for (int model : {1, 2, 3, 7}) {
        Instance fx;
        ASSERT_TRUE(fx.start(48000.0, 512));
        const float v = float(model) / 7.0f;
        fx.in.add(kModel, 17, v);
        std::vector<float> l(64), r(64);
        ASSERT_EQ(fx.processStereo(l.data(), r.data(), l.data(), r.data(), 64), kResultOk);
        const auto [bits, rate] = coupled(v);
        const auto changes = fx.out.all();
        // Bits and Rate only, in that order. Model is not among them, since the host set it and
        // needs no report of its own change.
        ASSERT_EQ(changes.size(), 2u) << model;
        EXPECT_EQ(changes[0].id, kBits);
        EXPECT_EQ(changes[0].offset, 17);
        EXPECT_EQ(float(changes[0].value), bits);
        EXPECT_EQ(changes[1].id, kRate);
        EXPECT_EQ(changes[1].offset, 17);
        EXPECT_EQ(float(changes[1].value), rate);
        // Leaves the list to the second block alone; otherwise the two reports from the first
        // would still be in it.
        fx.out.clear();
        fx.in.add(kModel, 3, v);  // the same model: nothing moves
        fx.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        EXPECT_TRUE(fx.out.all().empty());
    }
}

// Bits is queued ahead of Model here, while the automation test above has Model first. The host's
// Bits must win in both orders, so the processor has to look at the whole frame and not at the
// last value to arrive. Only Rate is then reported.
TEST(Vst3Coupling, TheHostsOwnBitsInTheSameFrameWins) {
    Instance fx;
    ASSERT_TRUE(fx.start(48000.0, 512));
    fx.in.add(kBits, 5, 0.25);
    fx.in.add(kModel, 5, 2.0 / 7.0);
    std::vector<float> l(64), r(64);
    fx.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
    const auto changes = fx.out.all();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, kRate);
    EXPECT_EQ(changes[0].offset, 5);
    // The processor's cell holds the host's Bits: its state says so.
    Instance probe;
    // The component offers no way to read a single cell, so its state bytes are loaded into a
    // second instance and read through that one's controller. The value 0.25 is exact in float,
    // which allows the plain comparison.
    ASSERT_EQ(probe.setState(fx.state()), kResultOk);
    Stream s(fx.state());
    probe.controller->setComponentState(&s);
    EXPECT_EQ(float(probe.controller->getParamNormalized(kBits)), 0.25f);
}

TEST(Vst3Coupling, TheControllersViewFollowsAndBaselinesReportNothing) {
    Instance fx;
    fx.handler.take();
    const auto [bits, rate] = coupled(3.0f / 7.0f);
    ASSERT_EQ(fx.controller->setParamNormalized(kModel, 3.0 / 7.0), kResultOk);
    EXPECT_EQ(float(fx.controller->getParamNormalized(kBits)), bits);
    EXPECT_EQ(float(fx.controller->getParamNormalized(kRate)), rate);
    // Other parameters, the same model again, and a state move nothing else.
    fx.controller->setParamNormalized(kVerb, 0.1);
    fx.controller->setParamNormalized(kModel, 3.0 / 7.0);
    fx.controller->setParamNormalized(kBits, 0.5);
    Instance other;
    other.controller->setParamNormalized(kModel, 1.0);
    // These bytes come from the processor, which knows nothing of the Model set on the controller
    // one line up. Loading them therefore takes the first controller from model 3 back to default
    // settings.
    Stream s(other.state());
    EXPECT_EQ(fx.controller->setComponentState(&s), kResultOk);
    EXPECT_TRUE(fx.handler.take().empty());
    // A state load in the processor reports nothing either.
    Instance third;
    ASSERT_TRUE(third.start(48000.0, 256));
    // Puts the processor on the last model, so that the state loaded next really moves values. A
    // load that changed nothing would prove little about reporting.
    third.in.add(kModel, 0, 1.0);
    std::vector<float> l(64), r(64);
    third.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
    third.out.clear();
    ASSERT_EQ(third.setState(fx.state()), kResultOk);
    // Reports leave the processor with a block, so one must run after the load before their
    // absence means anything.
    third.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
    EXPECT_TRUE(third.out.all().empty());
}

// ---------------------------------------------------------------- threads

// Hosts call the controller and the component's state on their main thread
// while the audio thread processes with parameter queues.
TEST(Vst3Threads, ControllerAndStateCallsWhileTheAudioThreadProcesses) {
    Instance fx;
    ASSERT_TRUE(fx.start(48000.0, 256));
    std::atomic<bool> stop{false};
    // The queues fx.in and fx.out belong to this thread while it runs; the main thread keeps to
    // the state, the controller, the tail and the handler. Model changes from block to block, so
    // the coupling and its reports stay busy throughout.
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        for (std::uint32_t k = 0; !stop.load(); ++k) {
            fx.in.add(kModel, int32(k % 256), double(k % 8) / 7.0);
            fx.in.add(kVerb, int32((k * 7) % 256), double(k % 100) / 100.0);
            fx.processStereo(l.data(), r.data(), l.data(), r.data(), 256);
            fx.out.clear();
        }
    });
    for (int k = 0; k < 300; ++k) {
        const auto bytes = fx.state();
        ASSERT_FALSE(bytes.empty());
        Stream s(bytes);
        ASSERT_EQ(fx.controller->setComponentState(&s), kResultOk);
        ASSERT_EQ(fx.controller->setParamNormalized(kModel, double(k % 8) / 7.0), kResultOk);
        String128 shown{};
        ASSERT_EQ(fx.controller->getParamStringByValue(kRate, 0.5, shown), kResultOk);
        // Six of the 300 rounds load a state into the running processor. The bytes were taken a
        // moment earlier, so they may already differ from what the audio thread has set since.
        if (k % 50 == 0) {
            ASSERT_EQ(fx.setState(bytes), kResultOk);
        }
        fx.processor->getTailSamples();
        // Empties the record on each round; what it holds is not checked here.
        fx.handler.take();
    }
    // The thread works on locals of this test by reference, so it has to be stopped and joined
    // before they go out of scope.
    stop = true;
    audio.join();
}

}  // namespace
