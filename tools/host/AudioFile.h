// Sound files through libsndfile, and output files that appear only whole:
// everything is written to a temporary file beside the target and renamed
// into place at the end, so a failed run leaves nothing half-written.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A file that exists under its final name only after commit().
class PendingFile {
public:
    explicit PendingFile(const std::string& target);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }
    void write(const std::vector<std::uint8_t>& bytes);
    void commit();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Refuses (with UserError) a target that is a directory, lies in a missing
// directory, or is the same file as `input` when one is given.
void checkOutputPath(const std::string& target, const std::string& input = {});

// Open and read failures are file errors; a file above `limit` bytes fails
// with `oversizedCode`.
std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        int oversizedCode);

class SoundReader {
public:
    explicit SoundReader(const std::string& path);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    std::int64_t frames() const { return info_.frames; }
    // Interleaved; returns the frames read, 0 at the end.
    std::int64_t read(float* interleaved, std::int64_t frames);

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
};

enum class SampleFormat { Auto, Float32, Pcm24 };

class SoundWriter {
public:
    // The container comes from the target's extension (.wav, .flac, .aiff, ...).
    SoundWriter(const std::string& target, int channels, int sampleRate, SampleFormat format);
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    void write(const float* interleaved, std::int64_t frames);
    void commit();

private:
    std::string target_;
    PendingFile pending_;
    SNDFILE* file_ = nullptr;
};

}  // namespace host
