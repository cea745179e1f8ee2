#include "AudioFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Error.h"

namespace host {

namespace {

[[noreturn]] void fileError(const std::string& path, const std::string& problem) {
    throw UserError(kExitFile, path + ": " + problem);
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
    const std::string base = baseOf(path);
    const auto dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = base.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// libsndfile's own table of containers it can write, matched by extension.
int majorFormatFor(const std::string& extension) {
    std::string ext = extension;
    if (ext == "aif") ext = "aiff";
    if (ext == "ogg") ext = "oga";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info));
        if (info.extension && strcasecmp(info.extension, ext.c_str()) == 0) return info.format;
    }
    return 0;
}

}  // namespace

void checkOutputPath(const std::string& target, const std::string& input) {
    struct stat dir {};
    const std::string directory = directoryOf(target);
    if (::stat(directory.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        fileError(target, "the directory " + directory + " does not exist");
    struct stat out {};
    if (::stat(target.c_str(), &out) != 0) return;
    if (S_ISDIR(out.st_mode)) fileError(target, "is a directory");
    struct stat in {};
    if (!input.empty() && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        fileError(target, "is the input file; choose another output name");
}

PendingFile::PendingFile(const std::string& target) : target_(target) {
    temp_ = directoryOf(target) + "/." + baseOf(target) + ".XXXXXX";
    std::vector<char> name(temp_.begin(), temp_.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        fileError(target, std::string("cannot create a file beside it: ") + std::strerror(errno));
    temp_ = name.data();
    // mkstemp makes the file private; a finished output gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void PendingFile::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fileError(target_, std::string("write failed: ") + std::strerror(errno));
        done += std::size_t(n);
    }
}

void PendingFile::commit() {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        fileError(target_, std::string("write failed: ") + std::strerror(errno));
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        fileError(target_,
                  std::string("cannot move the finished file into place: ") + std::strerror(errno));
    committed_ = true;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path, std::size_t limit,
                                        int oversizedCode) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fileError(path, std::strerror(errno));
    struct stat st {};
    ::fstat(fd, &st);
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw UserError(kExitFile, path + ": is a directory");
    }
    if (std::size_t(st.st_size) > limit) {
        ::close(fd);
        throw UserError(oversizedCode,
                        path + ": oversized file (" + std::to_string(st.st_size) + " bytes)");
    }
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw UserError(kExitFile, path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

SoundReader::SoundReader(const std::string& path) : path_(path) {
    // Opening it ourselves first tells a missing file from one that is not audio.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fileError(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fileError(path, "is a directory");
    }
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
    if (!file_)
        fileError(path,
                  std::string("not an audio file that can be read (") + sf_strerror(nullptr) + ")");
    if (info_.channels < 1 || info_.samplerate < 1) {
        sf_close(file_);
        file_ = nullptr;
        fileError(path, "not an audio file that can be read (no channels or sample rate)");
    }
}

SoundReader::~SoundReader() {
    if (file_) sf_close(file_);
}

std::int64_t SoundReader::read(float* interleaved, std::int64_t frames) {
    const sf_count_t n = sf_readf_float(file_, interleaved, frames);
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        fileError(path_, std::string("read failed: ") + sf_strerror(file_));
    return n;
}

SoundWriter::SoundWriter(const std::string& target, int channels, int sampleRate,
                         SampleFormat format)
    : target_(target), pending_(target) {
    const std::string ext = extensionOf(target);
    const int major = majorFormatFor(ext);
    if (!major)
        fileError(
            target,
            ext.empty()
                ? "no extension to choose a sound file format by (use .wav, .flac, .aiff, ...)"
                : "unknown sound file extension '." + ext + "' (use .wav, .flac, .aiff, ...)");
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = major | (format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    if (!sf_format_check(&info) && format == SampleFormat::Auto)
        info.format = major | SF_FORMAT_PCM_24;
    if (!sf_format_check(&info)) {
        if (format == SampleFormat::Auto)
            fileError(target, "the ." + ext +
                                  " format holds neither 32-bit float nor 24-bit samples; use "
                                  ".wav, .flac or .aiff");
        fileError(target,
                  "the ." + ext + " format cannot hold " +
                      (format == SampleFormat::Pcm24 ? "24-bit samples"
                                                     : "32-bit float samples; try --format 24"));
    }
    file_ = sf_open_fd(pending_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file_) fileError(target, std::string("cannot write: ") + sf_strerror(nullptr));
    // Otherwise libsndfile wraps integer samples beyond full scale round to the other sign.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundWriter::~SoundWriter() {
    if (file_) sf_close(file_);
}

void SoundWriter::write(const float* interleaved, std::int64_t frames) {
    if (frames <= 0) return;
    if (sf_writef_float(file_, interleaved, frames) != frames)
        fileError(target_, std::string("write failed: ") + sf_strerror(file_));
}

void SoundWriter::commit() {
    const int err = sf_close(file_);
    file_ = nullptr;
    if (err != 0) fileError(target_, std::string("write failed: ") + sf_error_number(err));
    pending_.commit();
}

}  // namespace host
