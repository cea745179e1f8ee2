// Throughput of the built plug-in, driven through its VST 2.4 record exactly
// as a host drives it. Each case reports
//   frame_time  CPU time per stereo frame (lower is better)
//   xRT         seconds of audio processed per second of CPU (higher is better)
// and the Process cases also
//   yard_time   CPU time per frame of the textbook reverb (Yardstick.h), run
//               batch for batch alongside on the same input
//   ratio       Pale Kiln / yardstick; absolute times on a shared machine drift,
//               the ratio within one run much less
// and, given --against=PATH, a second plug-in run batch for batch alongside:
//   against_time   its CPU time per frame
//   against_ratio  its time / the first plug-in's
// The Memory cases report the heap one instance holds after its first block.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchHost.h"
#include "TestSignals.h"
#include "Yardstick.h"

#ifndef PALEKILN_PLUGIN_PATH
#error "PALEKILN_PLUGIN_PATH must name the built palekiln.so"
#endif

namespace {

using benchhost::Instance;
using benchsignal::Stereo;

// A plug-in to load. (The build's palekiln_generic.so is the same plug-in on
// the generic kernels.)
struct Side {
    std::unique_ptr<benchhost::Library> library;
};
Side gMain;     // --plugin
Side gAgainst;  // --against, timed batch for batch alongside when given
benchhost::Library* gLibrary = nullptr;

std::unique_ptr<Instance> instanceOf(const Side& side, double sampleRate, int block, int program) {
    return std::make_unique<Instance>(*side.library, sampleRate, block, program);
}

// Long enough that the loop seam is irrelevant, small enough to stay cached
// so the figures are the effect's, not the memory system's.
constexpr std::size_t kLoopFrames = std::size_t{1} << 17;
constexpr double kWarmUpSeconds = 0.5;

constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
constexpr int kBlocks[] = {64, 512};

// Parameter indices and the normalised values that reach the top of a range.
constexpr int kParamVerb = 3;
constexpr int kParamRoom = 5;

enum class Material { Pink, Music, Loud, Silence };

Stereo& material(Material m, double sampleRate) {
    static std::map<std::pair<Material, double>, Stereo> cache;
    // Only the music depends on the rate; the rest are rate-free sample streams.
    const double key = m == Material::Music ? sampleRate : 0.0;
    auto it = cache.find({m, key});
    if (it != cache.end()) return it->second;
    Stereo s;
    switch (m) {
        case Material::Pink:
            s = benchsignal::pinkNoise(kLoopFrames, 0.5f);
            break;
        case Material::Loud:
            s = benchsignal::pinkNoise(kLoopFrames, 1.0f);
            break;
        case Material::Music:
            s = benchsignal::musicLoop(kLoopFrames, sampleRate, 0.7f);
            break;
        case Material::Silence:
            s = Stereo{std::vector<float>(kLoopFrames), std::vector<float>(kLoopFrames)};
            break;
    }
    return cache.emplace(std::make_pair(m, key), std::move(s)).first->second;
}

// Hands out consecutive blocks of one piece of material, wrapping at its end.
class Feed {
public:
    Feed(Stereo& src, int block) : src_(src), block_(static_cast<std::size_t>(block)) {}
    float** next() {
        if (pos_ + block_ > src_.frames()) pos_ = 0;
        ptrs_[0] = src_.left.data() + pos_;
        ptrs_[1] = src_.right.data() + pos_;
        pos_ += block_;
        return ptrs_;
    }

private:
    Stereo& src_;
    std::size_t block_;
    std::size_t pos_ = 0;
    float* ptrs_[2] = {nullptr, nullptr};
};

struct Outputs {
    explicit Outputs(int block)
        : left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block)) {}
    std::vector<float> left, right;
    float* ptrs[2] = {left.data(), right.data()};

    float peak() const {
        float m = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
            m = std::fmax(m, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
        return m;
    }
    bool finite() const {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }
};

double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

long blocksFor(double seconds, double sampleRate, int block) {
    return std::lround(seconds * sampleRate / block);
}

void setRateCounters(benchmark::State& st, double sampleRate, int block) {
    // The inverted frame rate: CPU seconds per frame, shown as e.g. "62.5n".
    st.counters["frame_time"] = benchmark::Counter(
        block, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["xRT"] =
        benchmark::Counter(block / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

std::string dbfs(float peak) {
    if (peak <= 0) return "exact 0";
    char text[48];
    std::snprintf(text, sizeof text, "%.2g (%.0f dBFS)", static_cast<double>(peak),
                  20.0 * std::log10(peak));
    return text;
}

using Tweak = std::function<void(Instance&)>;

void bigCathedral(Instance& fx) {
    fx.setParameter(kParamVerb, 1.0f);
    fx.setParameter(kParamRoom, 1.0f);
}

// Steady-state throughput on one kind of material.
void steady(benchmark::State& st, double sampleRate, int block, int program, Material mat,
            const Tweak& tweak) {
    const auto mainFx = instanceOf(gMain, sampleRate, block, program);
    Instance& fx = *mainFx;
    if (tweak) tweak(fx);
    Feed feed(material(mat, sampleRate), block);
    Outputs out(block);
    for (long i = blocksFor(kWarmUpSeconds, sampleRate, block); i > 0; --i)
        fx.process(feed.next(), out.ptrs, block);
    if (!out.finite()) {
        st.SkipWithError("non-finite output after warm-up");
        return;
    }
    std::unique_ptr<Instance> other;
    Feed otherFeed(material(mat, sampleRate), block);
    Outputs otherOut(block);
    if (gAgainst.library) {
        other = instanceOf(gAgainst, sampleRate, block, program);
        if (tweak) tweak(*other);
        for (long i = blocksFor(kWarmUpSeconds, sampleRate, block); i > 0; --i)
            other->process(otherFeed.next(), otherOut.ptrs, block);
    }
    yardstick::Reverb yard(sampleRate);
    Feed yardFeed(material(mat, sampleRate), block);
    Outputs yardOut(block);
    for (long i = blocksFor(kWarmUpSeconds, sampleRate, block); i > 0; --i) {
        float** in = yardFeed.next();
        yard.process(in[0], in[1], yardOut.ptrs[0], yardOut.ptrs[1], block);
    }
    // Alternating batch by batch, so both see the same moment of the machine.
    // Reading the thread's CPU clock is a system call of about a microsecond,
    // so a batch holds enough blocks (4096 frames or more) to make it vanish.
    const int batch = std::max(1, 4096 / block);
    double pk = 0.0, yd = 0.0, ot = 0.0;
    std::int64_t frames = 0;
    // The second plug-in runs before the first on every other batch, so
    // neither always follows the yardstick's use of the caches.
    bool otherFirst = false;
    const auto runOther = [&] {
        const double t0 = cpuSeconds();
        for (int b = 0; b < batch; ++b) other->process(otherFeed.next(), otherOut.ptrs, block);
        ot += cpuSeconds() - t0;
    };
    for (auto _ : st) {
        if (other && otherFirst) runOther();
        const double t0 = cpuSeconds();
        for (int b = 0; b < batch; ++b) fx.process(feed.next(), out.ptrs, block);
        const double t1 = cpuSeconds();
        for (int b = 0; b < batch; ++b) {
            float** in = yardFeed.next();
            yard.process(in[0], in[1], yardOut.ptrs[0], yardOut.ptrs[1], block);
        }
        const double t2 = cpuSeconds();
        if (other && !otherFirst) runOther();
        otherFirst = !otherFirst;
        pk += t1 - t0;
        yd += t2 - t1;
        frames += static_cast<std::int64_t>(batch) * block;
    }
    if (frames == 0 || pk <= 0.0 || yd <= 0.0) return;
    const auto f = static_cast<double>(frames);
    st.counters["frame_time"] = pk / f;
    st.counters["xRT"] = f / sampleRate / pk;
    st.counters["yard_time"] = yd / f;
    st.counters["ratio"] = pk / yd;
    if (other && ot > 0.0) {
        st.counters["against_time"] = ot / f;
        st.counters["against_ratio"] = ot / pk;
    }
}

// Silence that follows a loud burst through a big reverb, timed over a fixed
// window [from, to) seconds after the burst. The tail decays to the bottom
// of the float range; without flush-to-zero the deep part of that decay is
// where subnormal arithmetic would slow the effect down.
void silenceAfterLoud(benchmark::State& st, double sampleRate, int block, double from) {
    Instance fx(*gLibrary, sampleRate, block);
    bigCathedral(fx);
    Feed loud(material(Material::Loud, sampleRate), block);
    Feed quiet(material(Material::Silence, sampleRate), block);
    Outputs out(block);
    for (long i = blocksFor(2.0, sampleRate, block); i > 0; --i)
        fx.process(loud.next(), out.ptrs, block);
    for (long i = blocksFor(from, sampleRate, block); i > 0; --i)
        fx.process(quiet.next(), out.ptrs, block);
    const float startPeak = out.peak();
    for (auto _ : st) fx.process(quiet.next(), out.ptrs, block);
    setRateCounters(st, sampleRate, block);
    st.SetLabel("out peak " + dbfs(startPeak) + " -> " + dbfs(out.peak()));
}

// Heap in use, ordinary and mapped chunks alike.
std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Memory one instance holds once it has processed at a sample rate: the heap
// it took from creation to its first block.
void memoryPerInstance(benchmark::State& st, double sampleRate) {
    const int block = 512;
    Outputs out(block);
    Feed feed(material(Material::Pink, sampleRate), block);
    double bytes = 0.0;
    for (auto _ : st) {
        const std::size_t before = heapInUse();
        {
            Instance fx(*gLibrary, sampleRate, block);
            fx.process(feed.next(), out.ptrs, block);
            bytes = static_cast<double>(heapInUse() - before);
        }
    }
    st.counters["KiB"] = bytes / 1024.0;
    char label[64];
    std::snprintf(label, sizeof label, "%.1f KiB per instance", bytes / 1024.0);
    st.SetLabel(label);
}

std::string caseName(const std::string& group, const std::string& what, double sampleRate,
                     int block) {
    return group + "/" + what + "/" + std::to_string(static_cast<int>(sampleRate)) + "/" +
           std::to_string(block);
}

void registerAll() {
    std::vector<std::pair<std::string, int>> presets{{"defaults", -1}};
    {
        Instance probe(*gLibrary, 48000.0, 512);
        for (int p = 0; p < probe.numPrograms(); ++p) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "p%02d_", p);
            presets.emplace_back(prefix + benchhost::slug(probe.programName(p)), p);
        }
    }

    for (const auto& [label, program] : presets)
        for (double sr : kRates)
            for (int bs : kBlocks)
                benchmark::RegisterBenchmark(
                    caseName("Process", label, sr, bs).c_str(),
                    [sr = sr, bs = bs, program = program](benchmark::State& st) {
                        steady(st, sr, bs, program, Material::Pink, nullptr);
                    });

    for (double sr : {44100.0, 48000.0, 96000.0})
        benchmark::RegisterBenchmark(
            ("Memory/instance/" + std::to_string(static_cast<int>(sr))).c_str(),
            [sr](benchmark::State& st) { memoryPerInstance(st, sr); })
            ->Iterations(1)
            ->Repetitions(1);

    benchmark::RegisterBenchmark(
        caseName("Signal", "defaults_music", 48000, 512).c_str(),
        [](benchmark::State& st) { steady(st, 48000, 512, -1, Material::Music, nullptr); });

    // The subnormal check: the same big reverb on loud noise, on silence it
    // never heard, and on the silence after a loud burst.
    const double sr = 48000;
    const int bs = 512;
    benchmark::RegisterBenchmark(
        caseName("Tail", "loud", sr, bs).c_str(),
        [=](benchmark::State& st) { steady(st, sr, bs, -1, Material::Loud, bigCathedral); });
    benchmark::RegisterBenchmark(
        caseName("Tail", "silence_fresh", sr, bs).c_str(),
        [=](benchmark::State& st) { steady(st, sr, bs, -1, Material::Silence, bigCathedral); });
    const std::pair<double, double> windows[] = {{0, 60}, {0, 5}, {30, 60}};
    for (const auto& [from, to] : windows) {
        char what[64];
        std::snprintf(what, sizeof what, "silence_after_loud_%g-%gs", from, to);
        benchmark::RegisterBenchmark(
            caseName("Tail", what, sr, bs).c_str(),
            [=, from = from](benchmark::State& st) { silenceAfterLoud(st, sr, bs, from); })
            ->Iterations(blocksFor(to - from, sr, bs));
    }
}

// Collects the median (or single) result of every case and prints them as a
// Markdown table after the usual console output.
class MarkdownReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            auto ns = r.counters.find("frame_time");
            auto xrt = r.counters.find("xRT");
            auto ratio = r.counters.find("ratio");
            if ((median || single) && ns != r.counters.end() && xrt != r.counters.end())
                rows_.push_back({r.family_index, r.run_name.function_name, ns->second.value * 1e9,
                                 xrt->second.value,
                                 ratio != r.counters.end() ? ratio->second.value : 0.0,
                                 r.report_label});
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Interleaved repetitions finish in random order; print in registration order.
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const Row& a, const Row& b) { return a.order < b.order; });
        std::printf(
            "\n| Case | ns/frame | x real time | / yardstick | Note |\n|---|---:|---:|---:|---|\n");
        for (const Row& row : rows_) {
            char ratio[16] = "";
            if (row.ratio > 0) std::snprintf(ratio, sizeof ratio, "%.3f", row.ratio);
            std::printf("| %s | %.1f | %.0f | %s | %s |\n", row.name.c_str(), row.ns, row.xrt,
                        ratio, row.note.c_str());
        }
        std::fflush(stdout);
    }

private:
    struct Row {
        std::int64_t order;
        std::string name;
        double ns, xrt, ratio;
        std::string note;
    };
    std::vector<Row> rows_;
};

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "unknown";
}

bool takeFlag(const char* arg, const char* name, std::string* value) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    if (value) {
        if (arg[n] != '=') return false;
        *value = arg + n + 1;
    } else if (arg[n] != '\0') {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath = PALEKILN_PLUGIN_PATH;
    if (const char* env = std::getenv("PALEKILN_PLUGIN")) pluginPath = env;
    std::string againstPath;
    bool markdown = false;

    // Our defaults come first so that the same flags given by the user win.
    // Repetitions are interleaved at random across all cases, so a burst of
    // load from elsewhere on the machine smears over many cases instead of
    // spoiling every repetition of one.
    std::vector<std::string> defaults{"--benchmark_min_time=0.1", "--benchmark_repetitions=3",
                                      "--benchmark_display_aggregates_only=true",
                                      "--benchmark_enable_random_interleaving=true"};
    std::vector<char*> args{argv[0]};
    for (std::string& d : defaults) args.push_back(d.data());
    for (int i = 1; i < argc; ++i) {
        if (takeFlag(argv[i], "--plugin", &pluginPath)) continue;
        if (takeFlag(argv[i], "--against", &againstPath)) continue;
        if (takeFlag(argv[i], "--markdown", nullptr)) {
            markdown = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    try {
        const auto open = [](Side& side, const std::string& path) {
            side.library = std::make_unique<benchhost::Library>(path);
        };
        open(gMain, pluginPath);
        gLibrary = gMain.library.get();
        if (!againstPath.empty()) open(gAgainst, againstPath);
        registerAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "palekiln_bench: %s\n", e.what());
        return 1;
    }
    benchmark::AddCustomContext("plugin", pluginPath);
    if (!againstPath.empty()) benchmark::AddCustomContext("against", againstPath);
    benchmark::AddCustomContext("cpu_model", cpuModel());

    if (markdown) {
        MarkdownReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    gAgainst.library.reset();
    gMain.library.reset();
    return 0;
}
