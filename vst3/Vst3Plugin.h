// The VST3 module's two classes, each on its own façade over an effect of
// its own: the processor component, which renders, and the edit controller,
// which answers the host's generic controls. They share nothing but what the
// host carries between them (the state bytes and parameter values), so a
// host may keep them apart.
//
// Both are mpc::Host. The effect's own moves (a Model change moving Bits and
// Rate) and a selected program's values leave the processor as output
// parameter changes of the same block, at the change's offset. The
// controller tells the host nothing by itself: hosts restore a session by
// setting the program-change parameter again before the saved state, and
// edits made then would win over the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/FrameChanges.h"
#include "plugin/PluginExporter.h"
#include "vst3/Vst3Ids.h"
#include "vst3/vst3.h"

namespace vst3fx {

// Reference counting as every object of the module does it.
class RefCount {
public:
    vst3::uint32 add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count left; zero when the caller must delete the object.
    vst3::uint32 drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<vst3::uint32> count_{1};
};

// Most parameters either class handles without allocating.
constexpr std::int32_t kMostParameters = 64;

class Processor final : public vst3::IComponent,
                        public vst3::IAudioProcessor,
                        public vst3::IProcessContextRequirements,
                        public mpc::Host {
public:
    // A new processor with one reference, or null when memory runs short.
    static Processor* create();
    virtual ~Processor();

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override;

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override { return 0; }
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override;

    // IProcessContextRequirements
    vst3::uint32 getProcessContextRequirements() override;

    // mpc::Host
    void parameterMovedByEffect(std::int32_t index) override;
    void readTime(mpc::ProcessContext& context) override;

private:
    Processor();

    // Applies one frame's values (ids[k] set to values[k]); the effect's
    // own moves go out at `reportAt`.
    void applyFrame(const vst3::ParamID* ids, const vst3::ParamValue* values, vst3::int32 count,
                    vst3::int32 reportAt, vst3::IParameterChanges* out);

    RefCount refs_;
    mpc::PluginExporter exporter_;
    std::vector<float> values_;                   // the cells, as the block's slice hears them
    mpc::FrameChanges changes_;  // of the frame being applied
    const vst3::ProcessContext* context_ = nullptr;
    double sampleRate_ = 44100.0;
    vst3::int32 maxBlock_ = 1024;
    bool active_ = false;
};

class Controller final : public vst3::IEditController, public vst3::IUnitInfo, public mpc::Host {
public:
    static Controller* create();
    virtual ~Controller();

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override;

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IEditController
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    vst3::tresult setState(vst3::IBStream* state) override;
    vst3::tresult getState(vst3::IBStream* state) override;
    vst3::int32 getParameterCount() override;
    vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                            vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // IUnitInfo
    vst3::int32 getUnitCount() override { return 1; }
    vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override { return 1; }
    vst3::tresult getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                 vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                                 vst3::CString attributeId,
                                 vst3::String128 attributeValue) override;
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID, vst3::int32) override {
        return vst3::kResultFalse;
    }
    vst3::tresult getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16,
                                      vst3::String128) override {
        return vst3::kResultFalse;
    }
    vst3::UnitID getSelectedUnit() override { return vst3::kRootUnitId; }
    vst3::tresult selectUnit(vst3::UnitID unitId) override;
    vst3::tresult getUnitByBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 busIndex,
                               vst3::int32 channel, vst3::UnitID& unitId) override;
    vst3::tresult setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*) override {
        return vst3::kNotImplemented;
    }

    // mpc::Host
    void parameterMovedByEffect(std::int32_t index) override;
    void readTime(mpc::ProcessContext&) override {}

private:
    Controller();

    RefCount refs_;
    mpc::PluginExporter exporter_;
    vst3::IComponentHandler* handler_ = nullptr;
    std::int32_t program_ = 0;
};

}  // namespace vst3fx
