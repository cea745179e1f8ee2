/*
 * Pulls interleaved blocks from the reader, spreads them over the plug-in's separate input
 * channels, and writes the processed output interleaved again. Once the input ends, the same
 * buffers are fed silence for the tail, either for a fixed length or until the output has stayed
 * quiet long enough. The plug-in keeps its state from one block to the next, so all blocks must go
 * through it in order. An interrupt leaves by exception between blocks.
 */
#include "Render.h"

#include <cmath>
#include <vector>

#include "AudioFile.h"
#include "Error.h"
#include "PluginHost.h"
#include "Progress.h"

namespace host {

volatile std::sig_atomic_t gInterrupted = 0;

namespace {

// Separate input and output buffers, one per plug-in channel.
struct Buffers {
    // The pointer lists hold the addresses of the channel vectors' storage, so those vectors must
    // not be resized afterwards, and a copy of this struct would still point into the original.
    Buffers(std::int32_t ins, std::int32_t outs, std::int32_t frames)
        : in(std::size_t(ins), std::vector<float>(std::size_t(frames))),
          out(std::size_t(outs), std::vector<float>(std::size_t(frames))),
          interleavedOut(std::size_t(outs) * std::size_t(frames)) {
        for (auto& c : in) inPtr.push_back(c.data());
        for (auto& c : out) outPtr.push_back(c.data());
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
    std::vector<float> interleavedOut;

    void silenceInputs() {
        for (auto& c : in) std::fill(c.begin(), c.end(), 0.0f);
    }
    // The result points into a shared buffer that the next call overwrites, so it must be written
    // or copied before then.
    const float* interleave(std::int32_t frames) {
        const std::size_t channels = out.size();
        for (std::size_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < frames; ++i)
                interleavedOut[std::size_t(i) * channels + c] = out[c][std::size_t(i)];
        return interleavedOut.data();
    }
};

void checkInterrupted() {
    if (gInterrupted) throw UserError(kExitInterrupted, "interrupted; no output written");
}

}  // namespace

RenderResult render(PluginHost& plugin, SoundReader& in, SoundWriter& out,
                    const RenderSettings& settings) {
    const std::int32_t block = settings.blockSize;
    const std::int32_t numIn = plugin.numInputs();
    const std::int32_t numOut = plugin.numOutputs();
    const int fileChannels = in.channels();
    const double rate = in.sampleRate();
    Buffers buf(numIn, numOut, block);
    std::vector<float> interleavedIn(std::size_t(fileChannels) * std::size_t(block));
    RenderResult result;

    const std::int64_t fixedTail =
        settings.tailSeconds >= 0.0 ? std::int64_t(std::llround(settings.tailSeconds * rate)) : 0;
    Progress progress(settings.progress, in.frames() + fixedTail, rate);

    for (;;) {
        checkInterrupted();
        const std::int64_t got = in.read(interleavedIn.data(), block);
        if (got <= 0) break;
        const auto frames = std::int32_t(got);
        for (std::int32_t ch = 0; ch < numIn; ++ch) {
            float* dst = buf.in[std::size_t(ch)].data();
            const auto& map = settings.channelMap;
            if (!map.empty() || fileChannels == 1 || ch < fileChannels) {
                // A map shorter than the input count repeats: {1, 0} over four inputs reads
                // channels 1, 0, 1, 0. Its entries index the interleaved frame directly, so they
                // must be below the file's channel count.
                const int src = !map.empty()        ? map[std::size_t(ch) % map.size()]
                                : fileChannels == 1 ? 0
                                                    : ch;
                for (std::int32_t i = 0; i < frames; ++i)
                    dst[i] = interleavedIn[std::size_t(i) * std::size_t(fileChannels) +
                                           std::size_t(src)];
            } else {
                std::fill(dst, dst + frames, 0.0f);
            }
        }
        plugin.process(buf.inPtr.data(), buf.outPtr.data(), frames);
        out.write(buf.interleave(frames), frames);
        result.inputFrames += frames;
        progress.update(result.inputFrames, false);
    }

    buf.silenceInputs();
    if (settings.tailSeconds >= 0.0) {
        std::int64_t left = fixedTail;
        // The last block is cut to fit: 96000 frames in blocks of 512 end with one of 256. A tail
        // of zero skips the loop.
        while (left > 0) {
            checkInterrupted();
            const auto frames = std::int32_t(std::min<std::int64_t>(left, block));
            plugin.process(buf.inPtr.data(), buf.outPtr.data(), frames);
            out.write(buf.interleave(frames), frames);
            left -= frames;
            result.tailFrames += frames;
            progress.update(result.inputFrames + result.tailFrames, false);
        }
        return result;
    }

    // Automatic tail: quiet frames wait in `pending` and are written only if
    // something loud follows, so the file ends at the last audible sample.
    const float threshold = float(std::pow(10.0, kTailThresholdDb / 20.0));
    // At 48000 Hz this is 24000 quiet frames, and the cap below is 2880000.
    const auto quietNeeded = std::int64_t(kTailQuietSeconds * rate);
    const auto maxTail = std::int64_t(kMaxAutoTailSeconds * rate);
    std::vector<float> pending;
    std::int64_t quietRun = 0;
    std::int64_t rendered = 0;
    while (quietRun < quietNeeded) {
        if (rendered >= maxTail) {
            result.tailCapped = true;
            break;
        }
        checkInterrupted();
        // Shortening the last block keeps the tail from running past the cap.
        const auto frames = std::int32_t(std::min<std::int64_t>(maxTail - rendered, block));
        plugin.process(buf.inPtr.data(), buf.outPtr.data(), frames);
        rendered += frames;
        std::int32_t lastLoud = -1;
        // Finds the last frame in which any channel reaches the threshold. The negated comparison
        // also counts a NaN as loud, so it cannot pass for silence.
        for (std::int32_t i = 0; i < frames; ++i)
            for (const auto& c : buf.out)
                if (!(std::fabs(c[std::size_t(i)]) < threshold)) lastLoud = i;
        const float* frameData = buf.interleave(frames);
        const auto channels = std::size_t(numOut);
        if (lastLoud >= 0) {
            // The held frames come earlier in time, so they go out before this block's loud part.
            // With 512 frames and lastLoud 99, the 100 frames up to it are written and the other
            // 412 become the new `pending` and the new quietRun.
            out.write(pending.data(), std::int64_t(pending.size() / channels));
            out.write(frameData, lastLoud + 1);
            result.tailFrames += std::int64_t(pending.size() / channels) + lastLoud + 1;
            pending.assign(frameData + std::size_t(lastLoud + 1) * channels,
                           frameData + std::size_t(frames) * channels);
            quietRun = frames - lastLoud - 1;
        } else {
            pending.insert(pending.end(), frameData, frameData + std::size_t(frames) * channels);
            quietRun += frames;
        }
        // Counts rendered frames, not written ones, so the display moves on while quiet frames are
        // held back.
        progress.update(result.inputFrames + rendered, true);
    }
    // Whatever is still in `pending` is dropped here, whether the tail went quiet or hit the cap.
    return result;
}

}  // namespace host
