/*
 * Implements the two objects a VST3 host works with: a processor that renders audio and a
 * controller that describes parameters and programs. Each has its own exporter_, so the effect's
 * state exists twice and stays in step only through the host, which hands state and parameter
 * changes to both. For the processor, setupProcessing stores the rate and block size, setActive
 * applies them, and process refuses to run before that. process cuts the block at the parameter
 * points, rendering up to each and then applying it with applyFrame; meanwhile context_ lends the
 * host's time record to readTime.
 */
#include "vst3/Vst3Plugin.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "plugin/Allocation.h"

namespace vst3fx {

using namespace vst3;

namespace {

// 1 << 20 is 1048576 bytes; it caps what a stream can make readStream keep in memory.
constexpr std::size_t kMostStateBytes = std::size_t{1} << 20;
// Queues of one block the processor follows at once; a host sends one per
// parameter it changes.
constexpr int32 kMostQueues = 2 * kMostParameters;

void copyText(String128 out, const std::string& text) {
    // Ours are ASCII; anything else shows as '?' rather than a broken unit.
    std::size_t n = 0;
    // Stops at 127 so that out[127] is free for the final zero; a longer text is cut.
    for (; n < text.size() && n < 127; ++n) {
        const auto c = static_cast<unsigned char>(text[n]);
        out[n] = c < 0x80 ? char16(c) : char16('?');
    }
    out[n] = 0;
}

void copyText(String128 out, const char* text) { copyText(out, std::string(text)); }

// A host's UTF-16 text as the ASCII our parsers read; false for text that
// holds anything else or does not end within a String128.
bool narrowText(const TChar* in, char (&out)[128]) {
    if (!in) return false;
    // The longest text accepted is 127 characters and a zero. On false, out may hold part of the
    // text and no terminator, so callers must not use it.
    for (int n = 0; n < 128; ++n) {
        if (in[n] >= 0x80) return false;
        out[n] = static_cast<char>(in[n]);
        if (in[n] == 0) return true;
    }
    return false;
}

// The whole stream, bounded; false when it cannot be read or is too long to be ours.
bool readStream(IBStream* stream, std::vector<std::uint8_t>& bytes) {
    if (!stream) return false;
    const mpc::AllocationWatch watch;
    std::uint8_t part[4096];
    for (;;) {
        int32 n = 0;
        // A failed read counts as the end of the stream only when earlier reads brought bytes and
        // this one brought none. A failure on the very first read gives false.
        if (stream->read(part, int32(sizeof(part)), &n) != kResultOk)
            return !bytes.empty() && n == 0;
        if (n < 0 || std::size_t(n) > sizeof(part)) return false;
        // An empty stream ends here as true with bytes empty, which is why setState and
        // setComponentState test for that as well.
        if (n == 0) return true;
        if (bytes.size() + std::size_t(n) > kMostStateBytes) return false;
        bytes.insert(bytes.end(), part, part + n);
        if (watch.failed()) return false;
    }
}

bool writeStream(IBStream* stream, const std::uint8_t* data, std::size_t size) {
    if (!stream) return false;
    for (std::size_t done = 0; done < size;) {
        const std::size_t left = size - done;
        // Streams count in int32, so a larger size goes out in pieces of at most 0x40000000 bytes.
        const int32 chunk = left > 0x40000000 ? 0x40000000 : int32(left);
        int32 n = 0;
        if (stream->write(const_cast<std::uint8_t*>(data + done), chunk, &n) != kResultOk || n <= 0)
            return false;
        // A stream may take less than it was offered; the loop goes on from there, and since n <=
        // 0 ends it with false, each round gets further.
        done += std::size_t(n);
    }
    return true;
}

// The program-change parameter's steps: normalised v picks program
// floor(v × count), the last one at 1.
std::int32_t programOf(ParamValue v, std::int32_t count) {
    // Written as a negation so that NaN, for which v > 0.0 is false, picks program 0 along with
    // zero and negative values.
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return count - 1;  // and anything past it, infinity among them
    const auto p = std::int32_t(v * double(count));
    return p >= count ? count - 1 : p;
}

// programOf undoes this: program 7 of 21 gives 7 / 20 = 0.35, and 0.35 × 21 = 7.35 is cut to 7;
// the last program gives 1.0, which programOf treats apart. A single program gives 0 and avoids a
// division by zero.
ParamValue programValue(std::int32_t program, std::int32_t count) {
    return count > 1 ? double(program) / double(count - 1) : 0.0;
}

template <typename Self>
tresult answer(Self* self, FUnknown* iface, void** obj) {
    // The reference is counted before the pointer is handed out, since the caller will release
    // what it receives.
    self->addRef();
    *obj = iface;
    return kResultOk;
}

}  // namespace

// ------------------------------------------------------------------ processor

Processor::Processor() : exporter_(this) {}
Processor::~Processor() = default;

Processor* Processor::create() {
    const mpc::AllocationWatch watch;
    auto* p = new (std::nothrow) Processor();
    if (!p) return nullptr;
    // The limit matters later, as getTailSamples and process use arrays sized for kMostParameters.
    // values_ gets its size here once, so that process can fill it without allocating.
    if (p->exporter_.valid() && p->exporter_.numParameters() <= kMostParameters) {
        const int32 n = p->exporter_.numParameters();
        p->values_.assign(std::size_t(n), 0.0f);
        // Clearing values_ marks the failure, and the single test below then deletes the object.
        // That test also turns away an effect with no parameters.
        if (!p->changes_.prepare(n)) p->values_.clear();
    }
    if (!p->exporter_.valid() || p->values_.empty() || watch.failed()) {
        delete p;
        return nullptr;
    }
    return p;
}

uint32 Processor::release() {
    // The count is kept in a local because refs_ is gone once the object is deleted.
    const uint32 left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

tresult Processor::queryInterface(const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!interfaceId) return kNoInterface;
    // FUnknown, IPluginBase and IComponent share one pointer, so a host that compares FUnknown
    // pointers to tell objects apart sees one object whichever interface it asked through.
    if (tuidEquals(interfaceId, FUnknown::iid) || tuidEquals(interfaceId, IPluginBase::iid) ||
        tuidEquals(interfaceId, IComponent::iid))
        return answer(this, static_cast<IComponent*>(this), obj);
    if (tuidEquals(interfaceId, IAudioProcessor::iid))
        return answer(this, static_cast<IAudioProcessor*>(this), obj);
    if (tuidEquals(interfaceId, IProcessContextRequirements::iid))
        return answer(this, static_cast<IProcessContextRequirements*>(this), obj);
    return kNoInterface;
}

tresult Processor::initialize(FUnknown*) { return kResultOk; }

tresult Processor::terminate() {
    active_ = false;
    return kResultOk;
}

tresult Processor::getControllerClassId(TUID classId) {
    if (!classId) return kInvalidArgument;
    std::memcpy(classId, kControllerCid.bytes, sizeof(TUID));
    return kResultOk;
}

tresult Processor::setIoMode(IoMode) { return kNotImplemented; }

int32 Processor::getBusCount(MediaType type, BusDirection dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Processor::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = 2;
    copyText(bus.name, dir == kInput ? "Main In" : "Main Out");
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Processor::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult Processor::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    return type == kAudio && index == 0 && (dir == kInput || dir == kOutput) ? kResultOk
                                                                             : kInvalidArgument;
}

tresult Processor::setActive(TBool state) {
    if (!state) {
        active_ = false;
        return kResultOk;
    }
    // Every allocation happens here, never in process().
    exporter_.setSampleRate(sampleRate_);
    // The block size and rate go in before resume, and prepared is asked after it. active_ is set
    // last, so a first activation that fails leaves process refusing.
    exporter_.setBlockSize(maxBlock_);
    exporter_.resume();
    if (!exporter_.prepared()) return kOutOfMemory;
    active_ = true;
    return kResultOk;
}

tresult Processor::setState(IBStream* state) {
    std::vector<std::uint8_t> bytes;
    if (!readStream(state, bytes) || bytes.empty()) return kResultFalse;
    return exporter_.loadWholeState(bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
}

tresult Processor::getState(IBStream* state) {
    if (!state) return kInvalidArgument;
    const auto bytes = exporter_.saveState();
    if (!bytes.data) return kOutOfMemory;
    return writeStream(state, bytes.data, bytes.size) ? kResultOk : kResultFalse;
}

tresult Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                      SpeakerArrangement* outputs, int32 numOuts) {
    // The pointers are tested before inputs[0] and outputs[0] are read. Nothing is stored, because
    // stereo to stereo is the one layout accepted.
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs) return kResultFalse;
    return inputs[0] == speaker::kStereo && outputs[0] == speaker::kStereo ? kResultOk
                                                                           : kResultFalse;
}

tresult Processor::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    arr = speaker::kStereo;
    return kResultOk;
}

tresult Processor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult Processor::setupProcessing(ProcessSetup& setup) {
    // Refused while active, because the stored values reach the exporter only in setActive.
    if (active_) return kResultFalse;
    // isfinite also turns away NaN, which the test for sampleRate <= 0.0 would let through.
    if (setup.symbolicSampleSize != kSample32 || !std::isfinite(setup.sampleRate) ||
        setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0)
        return kResultFalse;
    sampleRate_ = setup.sampleRate;
    maxBlock_ = setup.maxSamplesPerBlock;
    return kResultOk;
}

tresult Processor::setProcessing(TBool) { return active_ ? kResultOk : kResultFalse; }

uint32 Processor::getProcessContextRequirements() {
    // These match what readTime takes from the host's record under a validity bit. A field it
    // starts to use needs its bit here too, or a host may leave the field unfilled.
    return kNeedProjectTimeMusic | kNeedBarPositionMusic | kNeedCycleMusic | kNeedTempo |
           kNeedTimeSignature | kNeedTransportState;
}

uint32 Processor::getTailSamples() {
    float values[kMostParameters];
    exporter_.cellValues(values);
    // Seconds times rate, rounded up: 2.5 s at 48000 Hz is 120000 frames.
    const double frames = std::ceil(mpc::effectTailSeconds(values) * sampleRate_);
    // The negation catches NaN too, so the cast below is reached only by values that fit.
    if (!(frames >= 0.0)) return kNoTail;
    return frames >= double(0x7FFFFFFF) ? kInfiniteTail : uint32(frames);
}

tresult Processor::process(ProcessData& data) {
    if (!active_) return kNotInitialized;
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
    // A block of no frames still has its parameter points applied further down; it just renders
    // nothing.
    const int32 frames = data.numSamples > 0 ? data.numSamples : 0;
    float* ins[2] = {};
    float* outs[2] = {};
    if (data.numInputs > 0 && data.inputs && data.inputs[0].channelBuffers32 &&
        data.inputs[0].numChannels > 0) {
        const AudioBusBuffers& b = data.inputs[0];
        ins[0] = b.channelBuffers32[0];
        ins[1] = b.numChannels > 1 ? b.channelBuffers32[1] : ins[0];
    }
    if (data.numOutputs > 0 && data.outputs && data.outputs[0].channelBuffers32 &&
        data.outputs[0].numChannels > 0) {
        AudioBusBuffers& b = data.outputs[0];
        outs[0] = b.channelBuffers32[0];
        outs[1] = b.numChannels > 1 ? b.channelBuffers32[1] : nullptr;
        // Zero marks no channel as silent, so the host does not skip output that is about to be
        // written.
        b.silenceFlags = 0;
    }
    const bool audio = frames > 0 && outs[0];
    context_ = data.processContext;

    // Audio up to `end` with the values the cells hold now.
    int32 done = 0;
    // Renders the block from done to end and moves done along. With 64 frames and points at 16 and
    // 40 it runs for frames 0–15, 16–39 and 40–63. An end at or before done does nothing, so
    // several points can land on one frame.
    const auto render = [&](int32 end) {
        if (!audio || end <= done) return;
        float* sliceIns[2] = {ins[0] ? ins[0] + done : nullptr, ins[1] ? ins[1] + done : nullptr};
        float* sliceOuts[2] = {outs[0] + done, outs[1] ? outs[1] + done : nullptr};
        // Read again for every slice, so what applyFrame changed is heard from the slice's first
        // frame.
        exporter_.cellValues(values_.data());
        exporter_.processBlock(sliceIns, sliceOuts, end - done, values_.data());
        done = end;
    };

    IParameterChanges* in = data.inputParameterChanges;
    const int32 queues = in ? in->getParameterCount() : 0;
    // Walks the queues' points in time order, one frame (an offset) at a
    // time: each step takes the earliest offset among the queues' next
    // points, and from each queue the points at it, the last one winning.
    // Every point is read once or twice and each step costs one look at each
    // queue, so a point on every sample stays within frames × queues.
    const int32 n = queues < kMostQueues ? queues : kMostQueues;
    // Arrays on the stack need no allocation while audio runs; queues past kMostQueues are not
    // read.
    IParamValueQueue* queue[kMostQueues] = {};
    int32 cursor[kMostQueues] = {};
    int32 count[kMostQueues] = {};
    for (int32 q = 0; q < n; ++q) {
        queue[q] = in->getParameterData(q);
        // A null queue counts as having no points, and so is not dereferenced in the loops below.
        count[q] = queue[q] ? queue[q]->getPointCount() : 0;
    }
    ParamID ids[kMostQueues];
    ParamValue frameValues[kMostQueues];
    for (;;) {
        // The largest int32 stands for no point found; if it is still there after the queues were
        // looked at, the walk is over.
        int32 next = 0x7FFFFFFF;
        for (int32 q = 0; q < n; ++q) {
            int32 offset = 0;
            ParamValue value = 0.0;
            // Unreadable points are stepped over, so that they cannot keep the queue from reaching
            // its later ones.
            while (cursor[q] < count[q] &&
                   queue[q]->getPoint(cursor[q], offset, value) != kResultOk)
                ++cursor[q];
            if (cursor[q] < count[q] && offset < next) next = offset;
        }
        if (next == 0x7FFFFFFF) break;
        int32 m = 0;
        for (int32 q = 0; q < n; ++q) {
            bool found = false;
            ParamValue last = 0.0;
            // Takes every point up to next, keeping the last value. With (0, 0.2), (0, 0.4), (32,
            // 0.9) in one queue and (32, 0.1) in another, the first round applies 0.4 alone and
            // the second 0.9 and 0.1 together. An offset that runs backwards within a queue is
            // taken at once as well.
            while (cursor[q] < count[q]) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue[q]->getPoint(cursor[q], offset, value) == kResultOk) {
                    // The cursor stays on this point, which a later round reads again.
                    if (offset > next) break;
                    last = value;
                    found = true;
                }
                ++cursor[q];
            }
            if (found) {
                ids[m] = queue[q]->getParameterId();
                frameValues[m++] = last;
            }
        }
        // A point before the frame reached lands there; one past the end
        // after the block's audio.
        int32 at = next < done ? done : next;
        // In a block of 64 frames, a point at 80 is applied after frame 63 and heard from the next
        // block on.
        if (at > frames) at = frames;
        if (at < 0) at = 0;
        // Audio before the frame is rendered first, with the old values; the other way round the
        // change would be heard too early.
        render(at);
        applyFrame(ids, frameValues, m, at, data.outputParameterChanges);
    }
    render(frames);
    // The host's record is borrowed for this call only, so a later readTime finds no record
    // instead of an old pointer.
    context_ = nullptr;
    return kResultOk;
}

void Processor::applyFrame(const ParamID* ids, const ParamValue* frameValues, int32 count,
                           int32 reportAt, IParameterChanges* out) {
    const int32 n = int32(values_.size());
    // A program first: its values are the frame's baseline, which the host
    // hears as the processor's own changes, and the host's own values of the
    // same frame go over it.
    bool program = false;
    for (int32 k = 0; k < count; ++k)
        if (ids[k] == kProgramParamId) {
            exporter_.setProgram(programOf(frameValues[k], exporter_.numPrograms()));
            program = true;
        }
    changes_.begin();
    for (int32 k = 0; k < count; ++k)
        if (ids[k] < ParamID(n))
            changes_.setNormalised(exporter_, int32(ids[k]), float(frameValues[k]));
    changes_.end(exporter_);
    if (!out) return;
    for (int32 i = 0; i < n; ++i) {
        // A value the host set itself is not sent back. After a program change the others are
        // reported whether moved or not: with a program and a value for parameter 3 in one frame,
        // all but 3 go out.
        if (changes_.setByHost(i) || !(program || changes_.moved(i))) continue;
        int32 queueIndex = 0;
        const ParamID id = ParamID(i);
        IParamValueQueue* queue = out->addParameterData(id, queueIndex);
        int32 pointIndex = 0;
        // Read after end, so the host gets the value as it stands once the whole frame is applied;
        // a null queue drops that one report.
        if (queue) queue->addPoint(reportAt, exporter_.parameterValue(i), pointIndex);
    }
}

// Passes on a move made by the effect itself, which applyFrame then asks for with moved.
void Processor::parameterMovedByEffect(std::int32_t index) { changes_.effectMoved(index); }

void Processor::readTime(mpc::ProcessContext& context) {
    const vst3::ProcessContext* t = context_;
    // Outside process, or when the host gave no record, context is left as the caller set it.
    if (!t) return;
    context.hasTimeInfo = true;
    context.playing = (t->state & vst3::ProcessContext::kPlaying) != 0;
    context.recording = (t->state & vst3::ProcessContext::kRecording) != 0;
    context.cycleActive = (t->state & vst3::ProcessContext::kCycleActive) != 0;
    // A value is copied only under its own bit; otherwise the caller's value stays. Tempo and
    // position also pass the bit on, so the two cases can be told apart.
    context.tempoValid = (t->state & vst3::ProcessContext::kTempoValid) != 0;
    if (context.tempoValid) context.tempo = t->tempo;
    context.ppqValid = (t->state & vst3::ProcessContext::kProjectTimeMusicValid) != 0;
    if (context.ppqValid) context.ppqPosition = t->projectTimeMusic;
    if (t->state & vst3::ProcessContext::kBarPositionValid)
        context.barStartPosition = t->barPositionMusic;
    if (t->state & vst3::ProcessContext::kCycleValid) {
        context.cycleStartPosition = t->cycleStartMusic;
        context.cycleEndPosition = t->cycleEndMusic;
    }
    context.samplePosition = double(t->projectTimeSamples);
    // A signature with a zero or negative part is ignored even when the host marks it valid.
    if ((t->state & vst3::ProcessContext::kTimeSigValid) && t->timeSigNumerator > 0 &&
        t->timeSigDenominator > 0) {
        context.timeSigNumerator = t->timeSigNumerator;
        context.timeSigDenominator = t->timeSigDenominator;
    }
}

// ----------------------------------------------------------------- controller

Controller::Controller() : exporter_(this) {}
Controller::~Controller() {
    // Covers a host that lets go of the controller without calling terminate.
    if (handler_) handler_->release();
}

Controller* Controller::create() {
    const mpc::AllocationWatch watch;
    auto* c = new (std::nothrow) Controller();
    if (!c) return nullptr;
    if (!c->exporter_.valid() || c->exporter_.numParameters() > kMostParameters || watch.failed()) {
        delete c;
        return nullptr;
    }
    return c;
}

uint32 Controller::release() {
    const uint32 left = refs_.drop();
    if (left == 0) delete this;
    return left;
}

tresult Controller::queryInterface(const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!interfaceId) return kNoInterface;
    if (tuidEquals(interfaceId, FUnknown::iid) || tuidEquals(interfaceId, IPluginBase::iid) ||
        tuidEquals(interfaceId, IEditController::iid))
        return answer(this, static_cast<IEditController*>(this), obj);
    if (tuidEquals(interfaceId, IUnitInfo::iid))
        return answer(this, static_cast<IUnitInfo*>(this), obj);
    return kNoInterface;
}

tresult Controller::initialize(FUnknown*) { return kResultOk; }

tresult Controller::terminate() {
    setComponentHandler(nullptr);
    return kResultOk;
}

tresult Controller::setComponentState(IBStream* state) {
    std::vector<std::uint8_t> bytes;
    if (!readStream(state, bytes) || bytes.empty()) return kResultFalse;
    return exporter_.loadWholeState(bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
}

// The controller keeps nothing of its own: the component's state is all.
tresult Controller::setState(IBStream* state) { return state ? kResultOk : kInvalidArgument; }
tresult Controller::getState(IBStream* state) { return state ? kResultOk : kInvalidArgument; }

int32 Controller::getParameterCount() { return exporter_.numParameters() + 1; }

tresult Controller::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    // Zeroed first so that flags can be built with |= and texts not set below stay empty.
    std::memset(&info, 0, sizeof(info));
    info.unitId = kRootUnitId;
    // Index and id part ways here: the effect's parameters use their index as id, while the
    // program parameter has the index after the last of them and the id 1000.
    if (paramIndex == exporter_.numParameters()) {
        info.id = kProgramParamId;
        copyText(info.title, "Program");
        copyText(info.shortTitle, "Program");
        info.stepCount = exporter_.numPrograms() - 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        return kResultOk;
    }
    if (!exporter_.validParameter(paramIndex)) return kInvalidArgument;
    const mpc::ParamDescriptor& d = exporter_.parameter(paramIndex);
    info.id = ParamID(paramIndex);
    copyText(info.title, d.name);
    copyText(info.shortTitle, d.name);
    copyText(info.units, d.unit);
    switch (d.kind) {
        case mpc::ParamKind::Choice:
            // Steps are the gaps between values: four choices make three steps, and an integer
            // range of 1 to 16 makes 15.
            info.stepCount = int32(d.choices.size()) - 1;
            info.flags |= ParameterInfo::kIsList;
            break;
        case mpc::ParamKind::Integer:
            info.stepCount = int32(d.maxValue - d.minValue);
            break;
        case mpc::ParamKind::Toggle:
            info.stepCount = 1;
            break;
        case mpc::ParamKind::Continuous:
            info.stepCount = 0;
            break;
    }
    // The value the parameter's cell holds before anything is written to it.
    info.defaultNormalizedValue = d.toNormalised(d.defaultValue);
    if (d.automatable) info.flags |= ParameterInfo::kCanAutomate;
    return kResultOk;
}

tresult Controller::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) {
    // NaN would pass through the clamp below, as both its comparisons are false.
    if (!string || std::isnan(valueNormalized)) return kInvalidArgument;
    const mpc::AllocationWatch watch;
    std::string text;
    if (id == kProgramParamId) {
        text = exporter_.program(programOf(valueNormalized, exporter_.numPrograms())).name;
    } else {
        if (id >= ParamID(exporter_.numParameters())) return kInvalidArgument;
        const auto index = std::int32_t(id);
        float v = float(valueNormalized);
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        text = exporter_.parameterText(index, exporter_.parameter(index).toPlain(v));
    }
    // Asked before the copy, so a text spoilt by a failed allocation is not handed to the host.
    if (watch.failed()) return kOutOfMemory;
    copyText(string, text);
    return kResultOk;
}

tresult Controller::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    char text[128];
    if (!narrowText(string, text)) return kResultFalse;
    if (id == kProgramParamId) {
        // The match is exact, capitals included; of two programs with one name the first is found.
        for (std::int32_t p = 0; p < exporter_.numPrograms(); ++p)
            if (exporter_.program(p).name == text) {
                valueNormalized = programValue(p, exporter_.numPrograms());
                return kResultOk;
            }
        return kResultFalse;
    }
    if (id >= ParamID(exporter_.numParameters())) return kInvalidArgument;
    const mpc::ParamDescriptor& d = exporter_.parameter(std::int32_t(id));
    float plain = 0.0f;
    if (!d.parseValue(text, plain)) return kResultFalse;
    float v = d.toNormalised(plain);
    if (std::isnan(v)) return kResultFalse;
    // A typed value outside the range is pinned to the nearer end.
    valueNormalized = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return kResultOk;
}

ParamValue Controller::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    if (id == kProgramParamId) return programOf(valueNormalized, exporter_.numPrograms());
    if (id >= ParamID(exporter_.numParameters())) return 0.0;
    return exporter_.parameter(std::int32_t(id)).toPlain(float(valueNormalized));
}

ParamValue Controller::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    if (id == kProgramParamId) {
        const double last = double(exporter_.numPrograms() - 1);
        // Fractions fall to the program below and the ends are clamped: with 21 programs 7.9
        // becomes 7, which gives 7 / 20 = 0.35.
        const double p = plainValue < 0.0 ? 0.0 : plainValue > last ? last : std::floor(plainValue);
        return last > 0.0 ? p / last : 0.0;
    }
    if (id >= ParamID(exporter_.numParameters())) return 0.0;
    return exporter_.parameter(std::int32_t(id)).toNormalised(float(plainValue));
}

ParamValue Controller::getParamNormalized(ParamID id) {
    if (id == kProgramParamId) return programValue(program_, exporter_.numPrograms());
    if (id >= ParamID(exporter_.numParameters())) return 0.0;
    return exporter_.parameterValue(std::int32_t(id));
}

tresult Controller::setParamNormalized(ParamID id, ParamValue value) {
    if (std::isnan(value)) return kInvalidArgument;
    if (id == kProgramParamId) {
        // The controller's view follows; the processor, which gets the same
        // change, tells the host the program's values.
        program_ = programOf(value, exporter_.numPrograms());
        exporter_.setProgram(program_);
        return kResultOk;
    }
    if (id >= ParamID(exporter_.numParameters())) return kInvalidArgument;
    // What the effect moves with it follows in this view too; the host hears
    // of it from the processor.
    exporter_.setParameterNormalised(std::int32_t(id), float(value));
    return kResultOk;
}

tresult Controller::setComponentHandler(IComponentHandler* handler) {
    if (handler == handler_) return kResultOk;
    // The new handler is held before the old one is let go, and the same handler again returns
    // early above, so one reference is kept per stored pointer.
    if (handler) handler->addRef();
    if (handler_) handler_->release();
    handler_ = handler;
    return kResultOk;
}

// There is no editor, so a host has to show the parameters in a view of its own.
IPlugView* Controller::createView(FIDString) { return nullptr; }

tresult Controller::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kInvalidArgument;
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    copyText(info.name, "Root");
    // Tying the list to the root unit links the program parameter, whose unit is the root too,
    // with the names getProgramName gives.
    info.programListId = kProgramListId;
    return kResultOk;
}

tresult Controller::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0) return kInvalidArgument;
    info.id = kProgramListId;
    copyText(info.name, "Factory Programs");
    info.programCount = exporter_.numPrograms();
    return kResultOk;
}

tresult Controller::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != kProgramListId || programIndex < 0 || programIndex >= exporter_.numPrograms() ||
        !name)
        return kInvalidArgument;
    copyText(name, exporter_.program(programIndex).name);
    return kResultOk;
}

tresult Controller::getProgramInfo(ProgramListID, int32, CString, String128) {
    return kResultFalse;
}

tresult Controller::selectUnit(UnitID unitId) {
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

tresult Controller::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId) {
    unitId = kRootUnitId;
    return kResultOk;
}

// Empty because the processor reports the same move to the host; telling it from here as well
// would report it twice.
void Controller::parameterMovedByEffect(std::int32_t) {}

}  // namespace vst3fx
