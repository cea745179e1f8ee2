// What the LV2 boundary needs of the effect, in plain values only: its
// identity, its controls and factory programs as the other boundary's value
// cells give them, and an instance that renders with plain values. The one
// place where lv2/ reaches into effect/, params/, dsp/ and plugin/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PaleKiln;

namespace lv2fx {

constexpr std::int32_t kNumControls = 10;
constexpr std::int32_t kModelControl = 1;
constexpr std::int32_t kBitsControl = 8;
constexpr std::int32_t kRateControl = 9;

struct Identity {
    std::string name;
    std::string vendor;
    std::int32_t version;  // 1400 is 1.4.0
};

struct Control {
    std::string symbol;
    std::string name;
    std::string unit;  // as the other boundary labels it: "dB", "%", "bit", "kHz" or empty
    float minimum;
    float maximum;
    float defaultValue;                // what the engine hears from a fresh instance
    std::vector<std::string> choices;  // non-empty: an integer enumeration 0 … n − 1
};

struct Program {
    std::string name;
    float values[kNumControls];  // what the engine hears once the program is selected
};

Identity identity();
std::vector<Control> controls();
std::vector<Program> programs();

// The model a Model value selects (0 … 7), and the Bits and Rate values
// selecting it leaves the engine with.
std::int32_t modelOf(float model);
void modelBitsAndRate(std::int32_t model, float& bits, float& rate);

// Allocations the heap has refused so far. The binary's operator new never
// fails (it falls back to a small reserve, see plugin/Allocation.h), so an
// operation that must not stand on that reserve compares this before and after.
std::uint32_t allocationFailures();

class Instance {
public:
    // Sizes the engine for the rate; null when it cannot (a bad rate or no memory).
    static std::unique_ptr<Instance> create(double sampleRate);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The real-time part: values are plain, in control order, and within the
    // controls' ranges; buffers may be null or alias each other.
    void reset(const float* values);
    void process(const float* values, const float* inL, const float* inR, float* outL, float* outR,
                 std::uint32_t frames);

private:
    Instance(std::unique_ptr<PaleKiln> effect, double sampleRate);
    std::unique_ptr<PaleKiln> effect_;
    double sampleRate_;
};

}  // namespace lv2fx
