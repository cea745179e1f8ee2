// The host side of VST3 for the tests: loads a module through the one
// Library class, calls its entry and exit, makes the processor component and
// its edit controller through the factory, and supplies what a host hands a
// plug-in: streams in memory, parameter changes with their queues, a
// component handler that records what it is told, and blocks of audio.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostlib/VstHost.h"
#include "vst3/vst3.h"

namespace vst3host {

// Counts references the way every object here does; objects live on the
// caller's stack or in its members, so a count going below one is a fault.
class Counted {
public:
    vst3::uint32 count() const { return refs_; }

protected:
    vst3::uint32 up() { return ++refs_; }
    vst3::uint32 down() { return --refs_; }

private:
    vst3::uint32 refs_ = 1;
};

// A stream over bytes in memory.
class Stream final : public vst3::IBStream, public Counted {
public:
    Stream() = default;
    explicit Stream(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}
    virtual ~Stream() = default;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 addRef() override { return up(); }
    vst3::uint32 release() override { return down(); }
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* pos) override;

    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    bool failReads = false;  // read() answers an error: a broken host stream
};

struct Point {
    vst3::int32 offset;
    vst3::ParamValue value;
};

class ParamQueue final : public vst3::IParamValueQueue, public Counted {
public:
    explicit ParamQueue(vst3::ParamID paramId) : id(paramId) { points.reserve(8192); }
    virtual ~ParamQueue() = default;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 addRef() override { return up(); }
    vst3::uint32 release() override { return down(); }
    vst3::ParamID getParameterId() override { return id; }
    vst3::int32 getPointCount() override { return vst3::int32(points.size()); }
    vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                           vst3::ParamValue& value) override;
    vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                           vst3::int32& index) override;

    vst3::ParamID id;
    std::vector<Point> points;
};

class ParamChanges final : public vst3::IParameterChanges, public Counted {
public:
    ParamChanges() { queues.reserve(256); }
    virtual ~ParamChanges() = default;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 addRef() override { return up(); }
    vst3::uint32 release() override { return down(); }
    vst3::int32 getParameterCount() override { return vst3::int32(queues.size()); }
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, vst3::int32& index) override;

    // A host's side: a point for `id` at `offset` (in the queue of that id).
    void add(vst3::ParamID id, vst3::int32 offset, vst3::ParamValue value);
    // Every point, in queue order, as (id, offset, value).
    struct Change {
        vst3::ParamID id;
        vst3::int32 offset;
        vst3::ParamValue value;
        bool operator==(const Change& o) const {
            return id == o.id && offset == o.offset && value == o.value;
        }
    };
    std::vector<Change> all() const;
    void clear() { queues.clear(); }

    std::vector<std::unique_ptr<ParamQueue>> queues;
};

// What the controller told the host, in order.
struct HandlerCall {
    enum Kind { Begin, Perform, End, Restart } kind;
    vst3::ParamID id;
    vst3::ParamValue value;  // Perform's value; Restart's flags
    bool operator==(const HandlerCall& o) const {
        return kind == o.kind && id == o.id && value == o.value;
    }
};

class ComponentHandler final : public vst3::IComponentHandler, public Counted {
public:
    virtual ~ComponentHandler() = default;
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 addRef() override { return up(); }
    vst3::uint32 release() override { return down(); }
    vst3::tresult beginEdit(vst3::ParamID id) override;
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::tresult endEdit(vst3::ParamID id) override;
    vst3::tresult restartComponent(vst3::int32 flags) override;

    std::vector<HandlerCall> take();

private:
    std::mutex mutex_;
    std::vector<HandlerCall> calls_;
};

class HostApplication final : public vst3::IHostApplication, public Counted {
public:
    virtual ~HostApplication() = default;
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 addRef() override { return up(); }
    vst3::uint32 release() override { return down(); }
    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID, vst3::TUID, void** obj) override;
};

// The loaded module: ModuleEntry on load, ModuleExit before unloading.
class Module {
public:
    explicit Module(const std::string& path);  // throws vsthost::LoadError, std::runtime_error
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    vst3::IPluginFactory* factory() const { return factory_; }
    template <typename I>
    I* create(const vst3::Tuid& cid) const;
    const vsthost::Library& library() const { return library_; }

private:
    vsthost::Library library_;
    vst3::IPluginFactory* factory_ = nullptr;
};

// The interface I of a new object of class `cid`, or null.
template <typename I>
I* create(vst3::IPluginFactory* factory, const vst3::Tuid& cid) {
    void* obj = nullptr;
    if (factory->createInstance(cid.data(), I::iid.data(), &obj) != vst3::kResultOk) return nullptr;
    return static_cast<I*>(obj);
}

template <typename I>
I* Module::create(const vst3::Tuid& cid) const {
    return vst3host::create<I>(factory_, cid);
}

std::string narrow(const vst3::char16* text);
std::u16string wide(const std::string& text);

// Queries `object` for I, or null.
template <typename I>
I* query(vst3::FUnknown* object) {
    void* obj = nullptr;
    if (!object || object->queryInterface(I::iid.data(), &obj) != vst3::kResultOk) return nullptr;
    return static_cast<I*>(obj);
}

// One plug-in as a host holds it: the component, its processor, and the
// controller named by the component, initialised with the host's context
// and handler; released and terminated on destruction.
class Instance {
public:
    // Made by `factory` (a loaded module's, or one linked in, as fuzzers do).
    Instance(vst3::IPluginFactory* factory, const vst3::Tuid& componentCid);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Stereo buses, the setup, active and processing, in the order hosts call them.
    bool start(double sampleRate, vst3::int32 maxBlock);
    void stop();
    // One block; `in` goes with it and is emptied, the processor's own changes land in `out`.
    vst3::tresult processStereo(const float* inL, const float* inR, float* outL, float* outR,
                                vst3::int32 frames);

    std::vector<std::uint8_t> state();  // the component's getState bytes
    vst3::tresult setState(const std::vector<std::uint8_t>& bytes);

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    HostApplication host;
    ComponentHandler handler;
    ParamChanges in, out;
    vst3::ProcessContext* context = nullptr;

private:
    bool active_ = false;
    bool processing_ = false;
};

}  // namespace vst3host
