/*
 * Loads a plug-in file with dlopen, creates effects through its entry point and drives them as a
 * host would. A Library has to outlive the Instances made from it, unless told to stay loaded,
 * since their code lives in the mapped file. An Instance sends requests through the record's
 * dispatcher, while the plug-in's own questions come back through a static callback that finds the
 * Instance and answers from its Recorder. Audio belongs between start() and stop(), and each
 * processed block moves the Transport on.
 */
#include "hostlib/VstHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace vsthost {

namespace {

// The instance whose VSTPluginMain runs on this thread: its version question
// names no record yet.
thread_local Instance* tCreating = nullptr;

// With path "/a/x.so", the text "/a/x.so: no such file" becomes "no such file", so LoadError does
// not name the path twice. Text without that prefix stays as it is.
std::string withoutPath(std::string text, const std::string& path) {
    const std::string prefix = path + ": ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    return text;
}

}  // namespace

LoadError::LoadError(Kind k, const std::string& path, std::string why)
    : std::runtime_error(path + ": " + why), kind(k), detail(std::move(why)) {}

Library::Library(const std::string& path, const char* entryPoint) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw LoadError(LoadError::Kind::NotLoaded, path,
                        withoutPath(why ? why : "unknown reason", path));
    }
    entry_ = dlsym(handle_, entryPoint);
    if (!entry_) {
        // A constructor that throws never gets its destructor run, so the handle is released by
        // hand.
        dlclose(handle_);
        throw LoadError(LoadError::Kind::NoEntryPoint, path,
                        std::string("exports no ") + entryPoint);
    }
}

void* Library::symbol(const char* name) const { return dlsym(handle_, name); }

Library::~Library() {
    if (!keep_) dlclose(handle_);
}

void Transport::play(double sampleRate, double tempo) {
    info = VstTimeInfo{};
    info.sampleRate = sampleRate;
    info.tempo = tempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.flags =
        kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
}

void Transport::advance(std::int32_t frames) {
    info.samplePos += frames;
    // Positions are worked out afresh from samplePos, so rounding does not build up over blocks.
    // At 44100 Hz and tempo 120, sample 110250 is 2.5 s, or 5 quarter notes, and its bar starts at
    // 4.
    if (!(info.flags & kVstPpqPosValid) || !(info.sampleRate > 0.0)) return;
    info.ppqPos = info.samplePos / info.sampleRate * (info.tempo / 60.0);
    info.barStartPos = std::floor(info.ppqPos / 4.0) * 4.0;
}

std::vector<HostCall> Recorder::callsWith(VstInt32 opcode) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<HostCall> out;
    for (const auto& c : calls)
        if (c.opcode == opcode) out.push_back(c);
    return out;
}

void Recorder::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

Instance::Instance(const Library& library, bool withCallback) : main_(library.main()) {
    create(withCallback);
}

// Calls the entry point directly instead of create(), so the record's user field stays as the
// plug-in left it and tCreating is not set.
Instance::Instance(const Library& library, audioMasterCallback own)
    : main_(library.main()), own_(own) {
    effect = main_(own);
}

Instance::~Instance() { close(); }

bool Instance::create(bool withCallback) {
    tCreating = this;
    effect = main_(withCallback ? callback : nullptr);
    tCreating = nullptr;
    // The record's host field finds this instance from then on.
    if (effect && !own_ && effect->magic == kEffectMagic) effect->user = this;
    return effect != nullptr;
}

void Instance::close() {
    if (!effect) return;
    stop();
    dispatch(effClose);  // frees the record
    effect = nullptr;
}

VstIntPtr Instance::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                             void*, float opt) {
    // Until create() has stored the instance in the record, calls may arrive with no effect or an
    // empty user field, so the thread's tCreating stands in. With neither, the answer is 0.
    auto* self = effect && effect->user ? static_cast<Instance*>(effect->user) : tCreating;
    if (!self) return 0;
    Recorder& rec = self->recorder;
    if (rec.record) {
        // The lock ends with this block, so onGetTime below may call callsWith() or clear()
        // without deadlock.
        std::lock_guard<std::mutex> lock(rec.mutex);
        rec.calls.push_back({opcode, index, value, opt});
    }
    switch (opcode) {
        case audioMasterVersion:
            return rec.versionAnswer;
        case audioMasterGetTime:
            if (rec.onGetTime) rec.onGetTime();
            return reinterpret_cast<VstIntPtr>(rec.timeInfo);
        default:
            return 0;
    }
}

std::string Instance::text(VstInt32 opcode, VstInt32 index) {
    // Generous: some plug-ins ignore the published limits.
    char buffer[512] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[sizeof(buffer) - 1] = '\0';
    return buffer;
}

std::vector<std::uint8_t> Instance::chunk(bool singleProgram) {
    void* data = nullptr;
    // The plug-in returns the size and points data at its own memory, so the bytes are copied out
    // at once. No size or no pointer gives an empty vector.
    const VstIntPtr size = dispatch(effGetChunk, singleProgram ? 1 : 0, 0, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return size > 0 && bytes ? std::vector<std::uint8_t>(bytes, bytes + size)
                             : std::vector<std::uint8_t>{};
}

VstIntPtr Instance::setChunk(const std::vector<std::uint8_t>& bytes, bool singleProgram) {
    return dispatch(effSetChunk, singleProgram ? 1 : 0, static_cast<VstIntPtr>(bytes.size()),
                    const_cast<std::uint8_t*>(bytes.data()));
}

void Instance::start(double sampleRate, std::int32_t maxBlock) {
    transport.info.sampleRate = sampleRate;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, maxBlock);
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    running_ = true;
}

void Instance::stop() {
    if (!running_) return;
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    running_ = false;
}

// The transport moves only after the block, so a time request made during it sees the block's
// first sample when timeInfo points at transport.info.
void Instance::process(float** inputs, float** outputs, std::int32_t frames) {
    effect->processReplacing(effect, inputs, outputs, frames);
    transport.advance(frames);
}

void Instance::processStereo(const float* inL, const float* inR, float* outL, float* outR,
                             std::int32_t frames) {
    float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outs[2] = {outL, outR};
    process(ins, outs, frames);
}

// blockSize must be positive or the loop never ends. 1000 frames with a blockSize of 512 go out as
// 512 and 488.
void Instance::run(const float* inL, const float* inR, float* outL, float* outR,
                   std::int64_t frames, std::int32_t blockSize) {
    for (std::int64_t done = 0; done < frames;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, frames - done));
        processStereo(inL + done, inR + done, outL + done, outR + done, n);
        done += n;
    }
}

}  // namespace vsthost
