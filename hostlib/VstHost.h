// The host side of VST 2.4, shared by the tests, the benchmarks, the soak and
// the command-line host: loads a plug-in library, starts instances, answers
// their callbacks from a per-instance record of what the host says (and,
// when asked, of what the plug-in asked), keeps a transport and runs blocks.
// Each program adds only its own policy on top.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst2/vst2.h"

namespace vsthost {

using PluginMain = AEffect* (*)(audioMasterCallback);

class LoadError : public std::runtime_error {
public:
    enum class Kind { NotLoaded, NoEntryPoint };
    LoadError(Kind kind, const std::string& path, std::string detail);
    Kind kind;
    std::string detail;  // the loader's reason, without the path it leads with
};

// One dlopen'ed plug-in file. Only this class loads plug-ins (of either
// format: `entryPoint` names the one export a host looks for).
class Library {
public:
    explicit Library(const std::string& path,
                     const char* entryPoint = "VSTPluginMain");  // throws LoadError
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    PluginMain main() const { return reinterpret_cast<PluginMain>(entry_); }
    void* entry() const { return entry_; }
    // Another export of the file, or null (VST3's module entry and exit).
    void* symbol(const char* name) const;
    void* handle() const { return handle_; }
    const std::string& path() const { return path_; }
    // Leaves the code mapped after this object is gone: for a record that
    // could not be closed and may still point into it.
    void keepLoaded() { keep_ = true; }

private:
    std::string path_;
    void* handle_ = nullptr;
    void* entry_ = nullptr;
    bool keep_ = false;
};

// A sequencer's timeline: advances by every block processed.
struct Transport {
    VstTimeInfo info{};
    // Playing at `tempo` in 4/4, with positions in quarter notes and bars.
    void play(double sampleRate, double tempo = 120.0);
    void advance(std::int32_t frames);
};

struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// What the host answers one instance and, with `record` set, what it was asked.
struct Recorder {
    VstIntPtr versionAnswer = 2400;
    VstTimeInfo* timeInfo = nullptr;  // the answer to audioMasterGetTime
    std::function<void()> onGetTime;  // runs inside the time request
    bool record = true;               // off where locking and allocating would disturb
    std::vector<HostCall> calls;
    std::mutex mutex;

    std::vector<HostCall> callsWith(VstInt32 opcode);
    void clear();
};

// One plug-in instance, driven only through VSTPluginMain and its record.
// Closes itself unless already closed.
class Instance {
public:
    // Answered by `recorder`; `withCallback` false hands the plug-in none.
    explicit Instance(const Library& library, bool withCallback = true);
    // Answered by a callback of the caller's own; the recorder stays unused.
    Instance(const Library& library, audioMasterCallback own);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool create(bool withCallback);
    void close();
    // Gives up the record without closing it (one the plug-in made unusable).
    void abandon() { effect = nullptr; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(VstInt32 opcode, VstInt32 index = 0);
    std::string display(VstInt32 index) { return text(effGetParamDisplay, index); }
    std::string programName(VstInt32 index) { return text(effGetProgramNameIndexed, index); }
    std::vector<std::uint8_t> chunk(bool singleProgram = false);
    VstIntPtr setChunk(const std::vector<std::uint8_t>& bytes, bool singleProgram = false);
    void set(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
    float get(VstInt32 index) { return effect->getParameter(effect, index); }

    // Sample rate, block size, processing on; stop() undoes the last two.
    void start(double sampleRate, std::int32_t maxBlock);
    void stop();

    // One block, then the transport moves on.
    void process(float** inputs, float** outputs, std::int32_t frames);
    void processStereo(const float* inL, const float* inR, float* outL, float* outR,
                       std::int32_t frames);
    // Stereo audio of any length in blocks of at most `blockSize` frames.
    void run(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames,
             std::int32_t blockSize);

    AEffect* effect = nullptr;
    Recorder recorder;
    Transport transport;

private:
    static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt);
    PluginMain main_;
    audioMasterCallback own_ = nullptr;
    bool running_ = false;
};

}  // namespace vsthost
