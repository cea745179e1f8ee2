/*
 * Reads and writes sound files through libsndfile, and puts each output in place only once it is
 * complete. A SoundWriter owns a PendingFile and encodes into its descriptor; its commit closes
 * libsndfile first, touches up the header if needed, then has the PendingFile rename or copy the
 * result to the target. When commit is not reached, the destructors drop the unfinished data. A
 * SoundReader opens its source itself and copies anything that is not a regular file into an
 * unnamed one, so libsndfile can seek in it. Failures are thrown as UserError.
 */
#include "AudioFile.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Error.h"
#include "Paths.h"

namespace host {

namespace {

[[noreturn]] void fileError(const std::string& path, const std::string& problem) {
    throw UserError(kExitFile, path + ": " + problem);
}

// Formats are matched by extension whatever its case.
std::string lowerExtensionOf(const std::string& path) {
    std::string ext = extensionOf(path);
    // The cast matters where char is signed: a byte of a UTF-8 name would be negative, and tolower
    // is undefined for that.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Encoded formats that libsndfile's table lists under one container.
struct LossyFormat {
    const char* extension;
    int format;
    const char* name;
};
constexpr LossyFormat kLossy[] = {
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis"},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis"},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "Opus"},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3"},
};

// Returns a pointer into the static table, or null when the extension is not in it. The comparison
// is exact, so the extension must already be in lower case.
const LossyFormat* lossyFormatFor(const std::string& ext) {
    for (const auto& f : kLossy)
        if (ext == f.extension) return &f;
    return nullptr;
}

// libsndfile's own table of containers it can write, matched by extension.
int majorFormatFor(const std::string& extension) {
    std::string ext = extension;
    // libsndfile lists the AIFF container under its long extension only.
    if (ext == "aif") ext = "aiff";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field works both ways: the table index goes in, and the call replaces it with the
        // format code.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info));
        if (info.extension && strcasecmp(info.extension, ext.c_str()) == 0) return info.format;
    }
    // No container has the code 0, so callers can test the result as a flag.
    return 0;
}

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir && *dir ? dir : "/tmp";
}

// A file with no name, for data that must not outlive the process.
int anonymousFile(const std::string& what) {
    const std::string dir = temporaryDirectory();
    // O_TMPFILE makes a file without a directory entry, which vanishes when its descriptor is
    // closed. Not every filesystem supports it, hence the named file below, unlinked as soon as it
    // is open. The caller owns the descriptor either way.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/palekiln-host.XXXXXX";
    // mkstemp fills in the X's in place, so it needs the string's writable buffer.
    fd = ::mkstemp(name.data());
    if (fd < 0)
        fileError(what, "cannot make a temporary file in " + dir + ": " + std::strerror(errno));
    ::unlink(name.c_str());
    return fd;
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& what) {
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again until all of it is gone.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of zero is treated as a failure too, since retrying it could loop for ever.
        if (n <= 0) fileError(what, std::string("write failed: ") + std::strerror(errno));
        done += std::size_t(n);
    }
}

void copyStream(int from, int to, const std::string& what) {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fileError(what, std::string("read failed: ") + std::strerror(errno));
        // Only a zero marks the end of the input; a pipe often returns less than a full buffer and
        // is simply read again.
        if (n == 0) return;
        writeAll(to, buffer.data(), std::size_t(n), what);
    }
}

std::uint32_t le32(const std::uint8_t* p) {
    // Each byte is widened before its shift, because a plain byte is promoted to a signed int and
    // 0x80 << 24 does not fit in one. The bytes 10 00 00 00 give 16 here and 0x10000000 in be32.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// The frame count a WAV or AIFF header announces, read from the chunks
// before the audio; 0 when the header does not say or is not one of those.
// libsndfile quietly shortens a length that runs past the end of the file.
std::int64_t announcedFrameCount(int fd) {
    std::uint8_t head[65536];
    // pread leaves the file offset alone, so libsndfile still starts at the first byte afterwards.
    // Chunks beyond these 64 KiB are not looked at, and the count is then 0.
    const ssize_t got = ::pread(fd, head, sizeof(head), 0);
    if (got < 12) return 0;
    const auto size = std::size_t(got);
    const bool wav = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 ||
                                                            std::memcmp(head + 8, "AIFC", 4) == 0);
    if (!wav && !aiff) return 0;
    std::uint32_t blockAlign = 0;
    // The 12 bytes skipped are the outer id, its size and the form type. Each chunk then opens
    // with a 4-byte id and a 4-byte length, both of which must lie within what was read.
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint8_t* id = head + at;
        const std::uint32_t length = wav ? le32(id + 4) : be32(id + 4);
        if (wav && std::memcmp(id, "fmt ", 4) == 0 && at + 20 <= size)
            blockAlign = std::uint32_t(id[20]) | std::uint32_t(id[21]) << 8;
        // Frames are the data length over the bytes per frame: 400 bytes of 16-bit stereo, at 4
        // bytes a frame, make 100. A length of all ones is what streaming writers leave when they
        // do not know it. Without a format chunk before the data, blockAlign is still 0 and must
        // not be divided by.
        if (wav && std::memcmp(id, "data", 4) == 0)
            return blockAlign && length != 0xFFFFFFFFu ? std::int64_t(length / blockAlign) : 0;
        // AIFF states the frame count outright, after the 8-byte chunk header and the 2-byte
        // channel count, so at offset 10.
        if (aiff && std::memcmp(id, "COMM", 4) == 0 && at + 14 <= size) return be32(id + 10);
        // Chunks are padded to an even length that the length field does not include: a body of 5
        // bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + std::size_t(length) + (length & 1);
    }
    return 0;
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// libsndfile writes a float WAV's format chunk in 16 bytes, without the
// extension size every non-integer format carries, and readers warn about it.
// The padding chunk it puts before the audio gives up the two bytes, so the
// header is rewritten in place and the audio does not move.
void completeFloatFormatChunk(int fd) {
    std::uint8_t head[512];
    const ssize_t got = ::pread(fd, head, sizeof(head), 0);
    if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return;
    const auto size = std::size_t(got);
    std::vector<std::uint8_t> chunks;  // the chunks before the padding, rewritten
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint8_t* id = head + at;
        const std::uint32_t length = le32(id + 4);
        // The offset of the chunk that follows, counting the pad byte after an odd length.
        const std::size_t next = at + 8 + length + (length & 1);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // Only a 16-byte chunk with format tag 3, IEEE float, lacks the extension size; with
            // any other the file is left as it is.
            if (length != 16 || next > size || (id[8] | id[9] << 8) != 3) return;
            chunks.insert(chunks.end(), id, id + 24);
            // The copied chunk is the last 24 bytes, and its length field starts 4 bytes into it,
            // so 20 from the end. The length becomes 18, and the two zero bytes pushed next are an
            // extension size of 0.
            putLe32(chunks.data() + chunks.size() - 20, 18);
            chunks.push_back(0);
            chunks.push_back(0);
        } else if (std::memcmp(id, "PAD ", 4) == 0 || std::memcmp(id, "JUNK", 4) == 0) {
            // The padding must come after the format chunk, have two bytes to spare and end within
            // the bytes read, or nothing is changed.
            if (chunks.empty() || length < 2 || next > size) return;
            const std::size_t padStart = 12 + chunks.size();
            // The padding now starts two bytes later but must end where it did. With the format
            // chunk at 12 and a 100-byte padding chunk at 36, next is 144 and padStart is 12 + 26
            // = 38, which leaves 144 - 38 - 8 = 98 bytes.
            const std::size_t padLength = next - padStart - 8;
            std::vector<std::uint8_t> header(chunks);
            header.insert(header.end(), {'P', 'A', 'D', ' ', 0, 0, 0, 0});
            putLe32(header.data() + header.size() - 4, std::uint32_t(padLength));
            header.resize(header.size() + padLength, 0);
            if (12 + header.size() != next) return;
            ::pwrite(fd, header.data(), header.size(), 12);
            return;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // The audio came before any padding, so there is no room to grow the header without
            // moving samples.
            return;
        } else if (!chunks.empty()) {
            if (next > size) return;
            // Chunks between the format and the padding are kept whole and end up two bytes later.
            // The cast gives both iterators the same type, as insert requires.
            chunks.insert(chunks.end(), id, static_cast<const std::uint8_t*>(head + next));
        }
        at = next;
    }
}

// libsndfile's reason is the system's when there is one (a full disk, say).
[[noreturn]] void writeFailed(const std::string& target) {
    // Taken before the message is built, since allocating could change it. Callers clear errno
    // before calling libsndfile, so a zero here means the system gave no reason.
    const int e = errno;
    fileError(target, std::string("write failed: ") +
                          (e ? std::strerror(e) : "the sound file library stopped writing"));
}

}  // namespace

std::string describeOpenFailure(int code) {
    switch (code) {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "not an audio file that can be read (the format is not one libsndfile knows)";
        case SF_ERR_MALFORMED_FILE:
            return "not an audio file that can be read (its header is damaged)";
        case SF_ERR_UNSUPPORTED_ENCODING:
            return "not an audio file that can be read (its sample encoding is not supported)";
        default:
            return "not an audio file that can be read";
    }
}

// Follows the links by hand, so that a later rename replaces the file at the end of the chain and
// not the link itself. A path that does not exist is returned as it stands, so a dangling link
// yields the name it points to.
std::string resolveOutputPath(const std::string& target) {
    std::string path = target;
    // The kernel's own limit on links followed in one lookup.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // A link's size is normally the length of its target, but some, such as those in /proc,
        // report 0 and get the largest path length instead. readlink adds no terminator, so the
        // string is built from the returned count.
        std::vector<char> link(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size() - 1);
        if (n < 0) return path;
        const std::string to(link.data(), std::size_t(n));
        // A relative target counts from the link's own directory: /out/a.wav pointing to b.wav
        // becomes /out/b.wav.
        path = to.empty() || to[0] == '/' ? to : directoryOf(path) + "/" + to;
    }
    fileError(target, "too many levels of symbolic links");
}

// Renaming over a file needs write permission on the directory only, so a read-only file would be
// replaced without complaint; this check makes its own permission count. A path that stat cannot
// reach passes, and error may be null.
bool mayOverwrite(const std::string& path, int* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    if (::access(path.c_str(), W_OK) == 0) return true;
    if (error) *error = errno;
    return false;
}

// Throws for a target that cannot take the output, without creating or opening anything. Standard
// output always passes.
void checkOutputPath(const std::string& target, const std::string& input) {
    if (target == kStdStream) return;
    const std::string path = resolveOutputPath(target);
    struct stat dir {};
    const std::string directory = directoryOf(path);
    if (::stat(directory.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        fileError(target, "the directory " + directory + " does not exist");
    struct stat out {};
    // A file that does not exist yet has nothing to protect and cannot be the input.
    if (::stat(path.c_str(), &out) != 0) return;
    if (S_ISDIR(out.st_mode)) fileError(target, "is a directory");
    int error = 0;
    if (!mayOverwrite(path, &error)) fileError(target, std::strerror(error));
    struct stat in {};
    // Device and inode are compared instead of names, so another spelling of the path, a symbolic
    // link or a hard link to the input is caught as well.
    if (!input.empty() && input != kStdStream && ::stat(input.c_str(), &in) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        fileError(target, "is the input file; choose another output name");
}

// Sets up one of three routes, which commit tells apart by direct_ and temp_. Standard output and
// special files are gathered in an unnamed file and copied to direct_ at the end. Other targets
// get an unnamed file that is linked in later, or, where that cannot be made, one named in temp_
// that is renamed.
PendingFile::PendingFile(const std::string& target) : target_(target) {
    if (target == kStdStream) {
        final_ = target;
        direct_ = STDOUT_FILENO;
        fd_ = anonymousFile("standard output");
        return;
    }
    final_ = resolveOutputPath(target);
    const std::string dir = directoryOf(final_);
    struct stat existing {};
    const bool replacing = ::stat(final_.c_str(), &existing) == 0;
    // A device, FIFO or socket is written into, as cp does: renaming over
    // /dev/null would replace the device with a file.
    if (replacing && !S_ISREG(existing.st_mode)) {
        direct_ = ::open(final_.c_str(), O_WRONLY | O_CLOEXEC);
        if (direct_ < 0) fileError(target, std::strerror(errno));
        fd_ = anonymousFile(target);
        return;
    }
    // The mask can be read only by setting it, so it is zeroed and put back at once. With a mask
    // of 022 a new file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A replaced file keeps its permissions, as cp leaves them.
    const mode_t mode = replacing ? existing.st_mode & 07777 : 0666 & ~mask;

    // Made in the target's own directory because neither a link nor a rename can cross
    // filesystems. It starts as 0600, and the fchmod below gives it the final mode.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        temp_ = dir + "/." + baseName(final_) + ".XXXXXX";
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0)
            fileError(target,
                      std::string("cannot create a file beside it: ") + std::strerror(errno));
    }
    ::fchmod(fd_, mode);
    // Only root gets here for another's file; it keeps its owner, as cp's rewrite does.
    if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) ::fchmod(fd_, mode & 0777);
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    // Standard output belongs to the process and stays open; only a descriptor opened by the
    // constructor is closed.
    if (direct_ > STDOUT_FILENO) ::close(direct_);
    // After a commit the temporary name has been renamed away and is no longer this object's to
    // remove. An unnamed file disappears with its descriptor.
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void PendingFile::write(const std::vector<std::uint8_t>& bytes) {
    writeAll(fd_, bytes.data(), bytes.size(), target_);
}

// The unnamed file gets a hidden name only once it is complete, and that name
// is at once renamed over the target, which a reader sees change in one step.
void PendingFile::linkIntoPlace() {
    const std::string dir = directoryOf(final_);
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // Adding the attempt to the process id changes the name on each try: process 0x1234 uses
        // .1234, then .1235, each followed by the same nanoseconds.
        std::snprintf(suffix, sizeof(suffix), ".%x%lx", unsigned(::getpid()) + attempt,
                      long(now.tv_nsec));
        // Short whatever the target's name, so it never runs past NAME_MAX.
        const std::string name = dir + "/.palekiln-host" + suffix;
        // Following the /proc link gives the open, unnamed file a name. linkat refuses a name that
        // exists, so it cannot replace the target itself and the rename has to do that.
        int r = ::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (r != 0 && errno == ENOENT)  // no /proc: the call needs a capability, but try it
            r = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (r != 0 && errno == EEXIST) continue;
        if (r != 0)
            fileError(target_, std::string("cannot move the finished file into place: ") +
                                   std::strerror(errno));
        if (::rename(name.c_str(), final_.c_str()) != 0) {
            // Saved first, because the unlink that clears away the extra name may change errno.
            const int e = errno;
            ::unlink(name.c_str());
            fileError(target_,
                      std::string("cannot move the finished file into place: ") + std::strerror(e));
        }
        return;
    }
    fileError(target_, "cannot move the finished file into place: no free name beside it");
}

void PendingFile::commit() {
    if (direct_ >= 0) {
        const std::string what = final_ == kStdStream ? "standard output" : target_;
        // Writing left the offset elsewhere, and the copy has to start at the first byte.
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            fileError(what, std::string("write failed: ") + std::strerror(errno));
        // There is no single-step replacement on this route: a failure partway leaves the receiver
        // with what was already copied.
        copyStream(fd_, direct_, what);
        ::close(fd_);
        fd_ = -1;
        committed_ = true;
        return;
    }
    // The data is flushed before the rename, so that a crash cannot leave the target's name on a
    // file whose contents never reached the disk. It also brings out write errors the kernel had
    // put off.
    if (::fsync(fd_) != 0) fileError(target_, std::string("write failed: ") + std::strerror(errno));
    if (temp_.empty()) {
        linkIntoPlace();
    } else if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        fileError(target_,
                  std::string("cannot move the finished file into place: ") + std::strerror(errno));
    }
    // Set as soon as the target is in place: if the close below fails, the destructor must not
    // unlink a name that has already been renamed.
    committed_ = true;
    const int fd = fd_;
    // Cleared before the close, so the destructor cannot close the same number again if this
    // throws.
    fd_ = -1;
    if (::close(fd) != 0) fileError(target_, std::string("write failed: ") + std::strerror(errno));
}

// Files larger than limit are refused with the caller's own exit code, and other failures use
// kExitFile.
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
    // Checked before the buffer is allocated, so the limit also bounds the memory used.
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
        // The file became shorter after its size was taken; the resize below drops the bytes that
        // were never filled.
        if (n == 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

SoundReader::SoundReader(const std::string& path) : path_(path) {
    int fd = -1;
    if (path == kStdStream) {
        // Copied aside, so formats that need to seek read from a pipe too.
        path_ = "standard input";
        fd = anonymousFile(path_);
        copyStream(STDIN_FILENO, fd, path_);
        ::lseek(fd, 0, SEEK_SET);
    } else {
        // Opening it ourselves first tells a missing file from one that is not audio.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fileError(path, std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fileError(path, "is a directory");
        }
        if (!S_ISREG(st.st_mode)) {  // a FIFO, such as <(command): copied aside like stdin
            const int copy = anonymousFile(path);
            copyStream(fd, copy, path);
            ::close(fd);
            fd = copy;
            ::lseek(fd, 0, SEEK_SET);
        }
    }
    announced_ = announcedFrameCount(fd);
    // SF_TRUE hands the descriptor to libsndfile, so from here sf_close is what closes it.
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
    // With no handle to ask, a null one gives the reason for the last failed open.
    if (!file_) fileError(path_, describeOpenFailure(sf_error(nullptr)));
    if (info_.channels < 1 || info_.samplerate < 1) {
        // The destructor does not run when a constructor throws, so the file is closed here and
        // before the rate error below.
        sf_close(file_);
        file_ = nullptr;
        fileError(path_, "not an audio file that can be read (no channels or sample rate)");
    }
    if (info_.samplerate < kMinSampleRate || info_.samplerate > kMaxSampleRate) {
        const int rate = info_.samplerate;
        sf_close(file_);
        file_ = nullptr;
        fileError(path_, "sample rate " + std::to_string(rate) +
                             " Hz is outside what can be rendered (1 kHz to 768 kHz)");
    }
    // An unknown count of 0 becomes the one libsndfile found, while a larger one is kept: a header
    // announcing 1000 frames over 600 present leaves announced_ at 1000 and info_.frames at 600,
    // which shows the file was cut short.
    if (announced_ < info_.frames) announced_ = info_.frames;
}

SoundReader::~SoundReader() {
    if (file_) sf_close(file_);
}

std::int64_t SoundReader::read(float* interleaved, std::int64_t frames) {
    const sf_count_t n = sf_readf_float(file_, interleaved, frames);
    // Fewer frames than asked is also how the audio ends normally, so it is an error only if
    // libsndfile reports one.
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        fileError(path_, sf_error(file_) == SF_ERR_SYSTEM
                             ? std::string("read failed: ") + std::strerror(errno)
                             : "read failed partway: the audio data is damaged");
    return n;
}

std::string writableExtensions() {
    std::string list = "wav, flac, aiff";
    for (const auto& f : kLossy) {
        // The same format as ogg, which is already in the list.
        if (std::strcmp(f.extension, "oga") == 0) continue;
        // The probe uses stereo at 48 kHz, which Opus accepts too, so a refusal means the library
        // lacks the encoder.
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 48000;
        info.format = f.format;
        if (sf_format_check(&info)) list += std::string(", ") + f.extension;
    }
    return list + ", ...";
}

// A negative quality means none was given. The pending file exists before the format checks, so
// when one of them throws, its destructor discards it and the target is untouched.
SoundWriter::SoundWriter(const std::string& target, int channels, int sampleRate,
                         SampleFormat format, double quality, const std::string& extension)
    : target_(target), pending_(target), channels_(channels) {
    // An extension passed in wins over the target's own, which serves a target such as standard
    // output that has none.
    const std::string ext = extension.empty() ? lowerExtensionOf(target) : extension;
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    if (const LossyFormat* lossy = lossyFormatFor(ext)) {
        if (format != SampleFormat::Auto)
            fileError(target, std::string(lossy->name) +
                                  " is encoded, not stored as samples; leave out --format");
        if (quality > 1.0) quality = 1.0;
        info.format = lossy->format;
        if (lossy->format == (SF_FORMAT_OGG | SF_FORMAT_OPUS) && sampleRate != 8000 &&
            sampleRate != 12000 && sampleRate != 16000 && sampleRate != 24000 &&
            sampleRate != 48000)
            fileError(target, "Opus takes only 8, 12, 16, 24 or 48 kHz, and the input is at " +
                                  std::to_string(sampleRate) +
                                  " Hz; write .ogg (Vorbis) or resample the input first");
        if (!sf_format_check(&info))
            fileError(target, std::string("the installed libsndfile cannot write ") + lossy->name +
                                  (lossy->format == (SF_FORMAT_OGG | SF_FORMAT_OPUS)
                                       ? " (Opus takes 8, 12, 16, 24 or 48 kHz)"
                                       : "") +
                                  "; write one of: " + writableExtensions());
    } else {
        if (quality >= 0.0)
            throw UserError(kExitUsage,
                            "--quality applies to lossy outputs only (.ogg, .opus, .mp3)");
        const int major = majorFormatFor(ext);
        // Ogg and MPEG hold encoded audio, so the sample formats chosen below do not apply to
        // them; they are reached through the lossy table only.
        if (!major || major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG)
            fileError(target, ext.empty() ? "no extension to choose a sound file format by (use " +
                                                writableExtensions() + ")"
                                          : "unknown sound file extension '." + ext + "' (use " +
                                                writableExtensions() + ")");
        const int subtype = format == SampleFormat::Pcm24   ? SF_FORMAT_PCM_24
                            : format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16
                                                            : SF_FORMAT_FLOAT;
        info.format = major | subtype;
        // Auto prefers float and falls back to 24-bit: FLAC has no float samples, so .flac ends up
        // as 24-bit PCM. A format asked for by name is not swapped but refused below.
        if (!sf_format_check(&info) && format == SampleFormat::Auto)
            info.format = major | SF_FORMAT_PCM_24;
        if (!sf_format_check(&info)) {
            if (format == SampleFormat::Auto)
                fileError(target, "the ." + ext +
                                      " format holds neither 32-bit float nor 24-bit samples; use "
                                      ".wav, .flac or .aiff");
            fileError(target, "the ." + ext + " format cannot hold " +
                                  (format == SampleFormat::Pcm24   ? "24-bit samples"
                                   : format == SampleFormat::Pcm16 ? "16-bit samples"
                                                                   : "32-bit float samples; try "
                                                                     "--format 24"));
        }
    }
    format_ = info.format;
    // SF_FALSE leaves the descriptor with pending_, which still needs it after libsndfile has
    // closed.
    file_ = sf_open_fd(pending_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file_)
        fileError(target, "the installed libsndfile would not start a ." + ext + " file of " +
                              std::to_string(channels) + " channels at " +
                              std::to_string(sampleRate) + " Hz");
    const int subtype = format_ & SF_FORMAT_SUBMASK;
    clips_ = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
    // The largest positive sample is one step short of 1.0, while the negative side reaches -1.0
    // exactly. So 1.0 counts as clipped and -1.0 does not.
    fullScale_ = subtype == SF_FORMAT_PCM_16 ? 32767.0f / 32768.0f : 8388607.0f / 8388608.0f;
    // Otherwise libsndfile wraps integer samples beyond full scale round to the other sign.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk carries the time of writing, so two identical renders would differ.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (quality >= 0.0) {
        double q = quality;
        sf_command(file_, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof(q));
    }
}

SoundWriter::~SoundWriter() {
    // This runs before pending_ is destroyed, so libsndfile still has an open descriptor to finish
    // on. After a commit file_ is null.
    if (file_) sf_close(file_);
}

void SoundWriter::write(const float* interleaved, std::int64_t frames) {
    if (frames <= 0) return;
    const std::size_t count = std::size_t(frames) * std::size_t(channels_);
    // Peak and clipping are measured on the input, before dither. Clipping is counted per sample,
    // so a stereo frame can add two.
    for (std::size_t i = 0; i < count; ++i) {
        const float x = interleaved[i];
        const float magnitude = std::fabs(x);
        if (magnitude > clip_.peak) clip_.peak = magnitude;
        if (clips_ && (x > fullScale_ || x < -1.0f)) ++clip_.clipped;
    }
    sf_count_t written = 0;
    // Cleared so that writeFailed does not report an error left over from an earlier call.
    errno = 0;
    if ((format_ & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        // TPDF dither of one step peak to peak each way, from a fixed seed.
        dithered_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            auto next = [this] {
                // This xorshift generator would stay at zero for ever if its state were zero. The
                // state carries over between calls, so how the audio is cut into blocks does not
                // change the dither.
                ditherState_ ^= ditherState_ << 13;
                ditherState_ ^= ditherState_ >> 17;
                ditherState_ ^= ditherState_ << 5;
                return double(ditherState_) / 4294967296.0;
            };
            const double noise = next() - next();
            // Adding 0.5 and taking the floor rounds to the nearest step. A sample of 0.5 is 16384
            // steps: noise of 0.3 leaves it at 16384, and -0.7 gives floor(16383.8) = 16383.
            const double v = std::floor(double(interleaved[i]) * 32768.0 + noise + 0.5);
            // Limited before the conversion, since 1.0 scales to 32768, one more than a short can
            // hold.
            dithered_[i] = short(std::min(32767.0, std::max(-32768.0, v)));
        }
        written = sf_writef_short(file_, dithered_.data(), frames);
    } else {
        // 24-bit output takes this path as well; libsndfile converts the floats and clips them, as
        // set in the constructor.
        written = sf_writef_float(file_, interleaved, frames);
    }
    if (written != frames) writeFailed(target_);
}

void SoundWriter::commit() {
    errno = 0;
    // Closing writes the final header and any buffered audio, so it can still fail. file_ is
    // cleared before the result is checked, so the destructor does not close it twice.
    const int err = sf_close(file_);
    file_ = nullptr;
    if (err != 0) writeFailed(target_);
    // The header can be changed only after libsndfile has written it for the last time, and before
    // the pending commit gives up the descriptor.
    if (format_ == (SF_FORMAT_WAV | SF_FORMAT_FLOAT)) completeFloatFormatChunk(pending_.fd());
    pending_.commit();
}

}  // namespace host
