// Sound files through libsndfile, and output files that appear only whole:
// everything is written to an unnamed (or, where the file system cannot make
// one, hidden) file beside the target and moved into place at the end, so a
// failed or killed run never leaves a half-written file under the name asked for.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// "-" names standard input or output.
constexpr const char* kStdStream = "-";

// A file that exists under its final name only after commit(). A symbolic
// link is written through: its target is replaced and the link stays. The
// target "-" collects everything and copies it to standard output at commit.
class PendingFile {
public:
    explicit PendingFile(const std::string& target);
    ~PendingFile();  // discards the data unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }
    void write(const std::vector<std::uint8_t>& bytes);
    void commit();
    // True when no name was ever visible: O_TMPFILE was used.
    bool unnamed() const { return temp_.empty(); }

private:
    void linkIntoPlace();
    std::string target_;  // as the user gave it, for messages
    std::string final_;   // where the data goes: the link's target for a link
    std::string temp_;    // the hidden name, when O_TMPFILE is not available
    int direct_ = -1;     // standard output or a device: copied into at commit
    int fd_ = -1;
    bool committed_ = false;
};

// Where writing `target` puts the data: the end of its chain of symbolic
// links, or `target` itself.
std::string resolveOutputPath(const std::string& target);

// Whether the user may replace an existing file; `errno`-style reason otherwise.
// Mirrors what opening it for writing would allow, as cp does.
bool mayOverwrite(const std::string& path, int* error);

// Refuses (with UserError) a target that is a directory, lies in a missing
// directory, may not be written by this user, or is the same file as `input`
// when one is given.
void checkOutputPath(const std::string& target, const std::string& input = {});

// Open and read failures are file errors; a file above `limit` bytes fails
// with `oversizedCode`.
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        int oversizedCode);

// Sample rates a render accepts; beyond them a header is more likely broken
// than meant, and the plug-in's buffers would grow with it.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;

class SoundReader {
public:
    // `path` "-" reads standard input (copied aside first, so any format works).
    explicit SoundReader(const std::string& path);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    const std::string& name() const { return path_; }
    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    std::int64_t frames() const { return info_.frames; }
    // What the header says the file holds, when that is more than it holds.
    std::int64_t announcedFrames() const { return announced_; }
    // Interleaved; returns the frames read, 0 at the end.
    std::int64_t read(float* interleaved, std::int64_t frames);

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    std::int64_t announced_ = 0;
};

enum class SampleFormat { Auto, Float32, Pcm24, Pcm16 };

struct ClipReport {
    std::int64_t clipped = 0;  // samples beyond the integer format's full scale
    float peak = 0.0f;         // largest magnitude written, 1.0 = full scale
};

class SoundWriter {
public:
    // The container comes from the target's extension (.wav, .flac, .aiff,
    // .ogg, .opus, .mp3, ...); `extension` overrides it (for "-": "wav").
    // `quality` 0..1 for lossy formats, negative for the library's default.
    SoundWriter(const std::string& target, int channels, int sampleRate, SampleFormat format,
                double quality = -1.0, const std::string& extension = {});
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    void write(const float* interleaved, std::int64_t frames);
    void commit();
    // Integer and lossy outputs cut what lies beyond full scale.
    bool clips() const { return clips_; }
    const ClipReport& clipReport() const { return clip_; }

private:
    std::string target_;
    PendingFile pending_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    int format_ = 0;
    bool clips_ = false;
    float fullScale_ = 1.0f;  // largest value the integer format holds
    ClipReport clip_;
    std::vector<short> dithered_;
    std::uint32_t ditherState_ = 0x9E3779B9u;  // fixed, so identical renders match
};

// The sound file extensions the host writes, from libsndfile's table plus
// the lossy ones it can encode: "wav, flac, aiff, ...".
std::string writableExtensions();

// libsndfile's message for a failed open, in the tool's own words.
std::string describeOpenFailure(int sndfileError);

}  // namespace host
