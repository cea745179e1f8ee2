/*
 * Plays the VST3 host around one plug-in, with the streams, parameter queues and callbacks a host
 * supplies. A loaded module yields a factory; an instance uses it to make a component, asks that
 * component for its audio processor and its controller's class id, and links the two halves by
 * passing state bytes through a memory stream. Audio runs after start() succeeds: each block
 * carries the queued input changes in and collects the plug-in's own changes. Teardown reverses
 * setup, so the instance must go before the module whose code it calls.
 */
#include "hostlib/Vst3Host.h"

#include <algorithm>
#include <cstring>

namespace vst3host {

using namespace vst3;

namespace {

// Shared body of the queryInterface methods. A match adds a reference the caller must release; a
// null or unknown id gives a null pointer and kNoInterface. Casting to I* before storing matters
// because the objects also inherit Counted, and a void* keeps no type to adjust by later.
template <typename I, typename Self>
tresult answerFor(Self* self, const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    if (interfaceId &&
        (tuidEquals(interfaceId, FUnknown::iid) || tuidEquals(interfaceId, I::iid))) {
        self->addRef();
        *obj = static_cast<I*>(self);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace

std::string narrow(const char16* text) {
    std::string out;
    // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
    // Null text gives an empty string.
    for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

std::u16string wide(const std::string& text) {
    std::u16string out;
    // The unsigned cast stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (const char c : text) out += char16(static_cast<unsigned char>(c));
    return out;
}

// ------------------------------------------------------------------ stream

tresult Stream::queryInterface(const TUID interfaceId, void** obj) {
    return answerFor<IBStream>(this, interfaceId, obj);
}

// A short read is still kResultOk, so callers must look at numBytesRead: with 10 bytes and
// position 6, asking for 8 delivers 4. At or past the end it delivers 0.
tresult Stream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead) *numBytesRead = 0;
    if (failReads) return kInternalError;
    if (!buffer || numBytes < 0) return kInvalidArgument;
    const std::size_t left = position < bytes.size() ? bytes.size() - position : 0;
    const std::size_t n = std::min(left, std::size_t(numBytes));
    if (n) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead) *numBytesRead = int32(n);
    return kResultOk;
}

tresult Stream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten) *numBytesWritten = 0;
    if (!buffer || numBytes < 0) return kInvalidArgument;
    // Grows only by what is lacking: 10 bytes, position 8, writing 4 resizes to 12 and overwrites
    // the last two. If a seek went past the end, resize fills the gap with zeros.
    if (bytes.size() < position + std::size_t(numBytes))
        bytes.resize(position + std::size_t(numBytes));
    std::memcpy(bytes.data() + position, buffer, std::size_t(numBytes));
    position += std::size_t(numBytes);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

// Seeking beyond the end is allowed; before the start is refused. An unknown mode first takes the
// size as its base but is rejected before position changes, so a failed seek leaves the stream
// where it was.
tresult Stream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = mode == kIBSeekSet   ? 0
                 : mode == kIBSeekCur ? int64(position)
                                      : int64(bytes.size());
    if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0) return kInvalidArgument;
    position = std::size_t(base + pos);
    if (result) *result = int64(position);
    return kResultOk;
}

tresult Stream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = int64(position);
    return kResultOk;
}

// ------------------------------------------------------- parameter changes

tresult ParamQueue::queryInterface(const TUID interfaceId, void** obj) {
    return answerFor<IParamValueQueue>(this, interfaceId, obj);
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= int32(points.size())) return kResultFalse;
    sampleOffset = points[std::size_t(index)].offset;
    value = points[std::size_t(index)].value;
    return kResultOk;
}

// Appends in call order without sorting by offset. The constructor's reserve sets the room; once
// it is used up, points are refused instead of reallocating.
tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    if (points.size() == points.capacity())
        return kResultFalse;  // no allocation on the audio thread
    points.push_back({sampleOffset, value});
    index = int32(points.size()) - 1;
    return kResultOk;
}

tresult ParamChanges::queryInterface(const TUID interfaceId, void** obj) {
    return answerFor<IParameterChanges>(this, interfaceId, obj);
}

IParamValueQueue* ParamChanges::getParameterData(int32 index) {
    return index >= 0 && index < int32(queues.size()) ? queues[std::size_t(index)].get() : nullptr;
}

// Keeps one queue per id: a known id returns its existing queue and index. Queues are held by
// pointer, so the returned address survives growth of the list and stays valid until clear().
IParamValueQueue* ParamChanges::addParameterData(const ParamID& id, int32& index) {
    for (std::size_t q = 0; q < queues.size(); ++q)
        if (queues[q]->id == id) {
            index = int32(q);
            return queues[q].get();
        }
    // Made on the audio thread here, which a test host may do; a real host
    // keeps queues ready.
    queues.push_back(std::make_unique<ParamQueue>(id));
    index = int32(queues.size()) - 1;
    return queues.back().get();
}

void ParamChanges::add(ParamID id, int32 offset, ParamValue value) {
    int32 index = 0;
    // The cast holds because the list contains only ParamQueue objects. Pushing directly bypasses
    // addPoint's capacity limit, so here the vector may grow.
    static_cast<ParamQueue*>(addParameterData(id, index))->points.push_back({offset, value});
}

// Grouped by queue in order of creation, so offsets of different parameters are not merged into
// one timeline.
std::vector<ParamChanges::Change> ParamChanges::all() const {
    std::vector<Change> out;
    for (const auto& q : queues)
        for (const Point& p : q->points) out.push_back({q->id, p.offset, p.value});
    return out;
}

// ------------------------------------------------------------ host objects

tresult ComponentHandler::queryInterface(const TUID interfaceId, void** obj) {
    return answerFor<IComponentHandler>(this, interfaceId, obj);
}

tresult ComponentHandler::beginEdit(ParamID id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({HandlerCall::Begin, id, 0.0});
    return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({HandlerCall::Perform, id, valueNormalized});
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({HandlerCall::End, id, 0.0});
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The flags share the value field; a double holds any int32 exactly.
    calls_.push_back({HandlerCall::Restart, 0, double(flags)});
    return kResultOk;
}

// Swapping under the lock hands over the calls and empties the record in one step, so each call is
// returned by one take() only.
std::vector<HandlerCall> ComponentHandler::take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HandlerCall> out;
    out.swap(calls_);
    return out;
}

tresult HostApplication::queryInterface(const TUID interfaceId, void** obj) {
    return answerFor<IHostApplication>(this, interfaceId, obj);
}

tresult HostApplication::getName(String128 name) {
    const std::u16string text = wide("Pale Kiln test host");
    // The extra unit copies the terminator; the 19 characters plus it fit easily in a String128.
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(char16));
    return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
    if (obj) *obj = nullptr;
    return kResultFalse;
}

// ------------------------------------------------------------------ module

Module::Module(const std::string& path) : library_(path, "GetPluginFactory") {
    // ModuleEntry has to succeed before the factory is requested, since it lets the module set
    // itself up.
    auto entry = reinterpret_cast<ModuleEntryProc>(library_.symbol("ModuleEntry"));
    if (!entry || !entry(library_.handle()))
        throw std::runtime_error(path + ": ModuleEntry missing or refused");
    factory_ = reinterpret_cast<GetPluginFactoryProc>(library_.entry())();
    if (!factory_) throw std::runtime_error(path + ": no factory");
}

Module::~Module() {
    // The factory's code lives in the module, so it is released before ModuleExit. library_ is a
    // member and is destroyed after this body, which keeps the module loaded for both calls.
    if (factory_) factory_->release();
    if (auto exit = reinterpret_cast<ModuleExitProc>(library_.symbol("ModuleExit"))) exit();
}

// ---------------------------------------------------------------- instance

Instance::Instance(IPluginFactory* factory, const Tuid& componentCid) {
    component = create<IComponent>(factory, componentCid);
    if (!component) throw std::runtime_error("the factory made no component");
    if (component->initialize(&host) != kResultOk) throw std::runtime_error("initialize failed");
    // This query adds a second reference, released separately from the component's.
    processor = query<IAudioProcessor>(component);
    if (!processor) throw std::runtime_error("the component is no audio processor");
    Tuid controllerCid{};
    if (component->getControllerClassId(controllerCid.bytes) != kResultOk)
        throw std::runtime_error("no controller class id");
    controller = create<IEditController>(factory, controllerCid);
    if (!controller) throw std::runtime_error("the factory made no controller");
    if (controller->initialize(&host) != kResultOk)
        throw std::runtime_error("controller initialize failed");
    controller->setComponentHandler(&handler);
    // A host tells a new controller the component's state.
    Stream s(state());
    controller->setComponentState(&s);
}

Instance::~Instance() {
    // Processing and activation must end before terminate(). The handler is detached first as
    // well, so the controller lets go of it before this object's members are destroyed.
    stop();
    if (controller) {
        controller->setComponentHandler(nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor) processor->release();
    if (component) {
        component->terminate();
        component->release();
    }
}

// Bus arrangement and setup come before activation, because VST3 expects them while the component
// is inactive. Each flag is set only after its call succeeds, so after a false return stop()
// undoes just the steps that were reached.
bool Instance::start(double sampleRate, int32 maxBlock) {
    SpeakerArrangement ins[1] = {speaker::kStereo}, outs[1] = {speaker::kStereo};
    if (processor->setBusArrangements(ins, 1, outs, 1) != kResultOk) return false;
    component->activateBus(kAudio, kInput, 0, 1);
    component->activateBus(kAudio, kOutput, 0, 1);
    ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    if (component->setActive(1) != kResultOk) return false;
    active_ = true;
    if (processor->setProcessing(1) != kResultOk) return false;
    processing_ = true;
    return true;
}

void Instance::stop() {
    if (processing_) processor->setProcessing(0);
    if (active_) component->setActive(0);
    processing_ = active_ = false;
}

tresult Instance::processStereo(const float* inL, const float* inR, float* outL, float* outR,
                                int32 frames) {
    // The bus structure takes non-const channel pointers even for input, hence the casts.
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outs[2] = {outL, outR};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = ins;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &in;
    // Nothing here empties out, so changes from successive blocks add up until the caller clears
    // it.
    data.outputParameterChanges = &out;
    data.processContext = context;
    const tresult r = processor->process(data);
    // Cleared whatever process() returned, so a failed block's changes are not sent again. This
    // destroys the queues, and pointers to them must not be kept across blocks.
    in.clear();
    return r;
}

std::vector<std::uint8_t> Instance::state() {
    Stream s;
    if (component->getState(&s) != kResultOk) return {};
    return s.bytes;
}

tresult Instance::setState(const std::vector<std::uint8_t>& bytes) {
    Stream s(bytes);
    return component->setState(&s);
}

}  // namespace vst3host
