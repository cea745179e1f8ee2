// Small fixtures for the host's tests: a scratch directory, sound files made
// on the spot, and running the built tool as a separate process.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tooltest {

// Owns one directory for its lifetime and deletes it with everything inside. Copying is disabled
// because two owners would remove the same directory.
class TempDir {
public:
    TempDir() {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char name[] = "/tmp/palekiln-host-test.XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Every entry, hidden ones included, with its contents: what a run may not change.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        DIR* dir = opendir(path_.c_str());
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            struct stat st {};
            stat((path_ + "/" + n).c_str(), &st);
            // A directory is recorded by a marker alone and not entered, so a snapshot compares
            // the names of subdirectories but not their contents.
            files[n] = S_ISDIR(st.st_mode) ? "<dir>" : readFile(path_ + "/" + n);
        }
        closedir(dir);
        return files;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Sound {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    // Six samples in two channels are 3 frames. With no channels the answer is 0 instead of a
    // division by zero.
    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};

inline Sound makeSound(int channels, int rate, std::int64_t frames,
                       const std::function<float(std::int64_t, int)>& f) {
    // The channel loop is the inner one, which gives the interleaved order: for stereo f(0,0),
    // f(0,1), f(1,0), f(1,1).
    Sound s{channels, rate, {}};
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s.samples.push_back(f(i, c));
    return s;
}

inline void writeSound(const std::string& path, const Sound& s,
                       int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.channels = s.channels;
    info.samplerate = s.rate;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path);
    // The writef and readf calls count frames, not single samples, hence frames() and not
    // samples.size().
    sf_writef_float(f, s.samples.data(), s.frames());
    sf_close(f);
}

inline Sound readSound(const std::string& path) {
    // Zeroed because libsndfile expects format to be 0 when opening for reading; sf_open then
    // fills in the channels, rate and frames used below.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot read " + path);
    Sound s{info.channels, info.samplerate,
            std::vector<float>(std::size_t(info.frames * info.channels))};
    sf_readf_float(f, s.samples.data(), info.frames);
    sf_close(f);
    return s;
}

struct RunResult {
    int exitCode = -1;  // -1: killed by a signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string stdinFile;            // empty: /dev/null
    std::vector<std::string> prefix;  // a command that runs the tool, e.g. setpriv ...
};

// Runs the built tool with the arguments, from `workDir`, capturing both streams.
inline RunResult runTool(const std::vector<std::string>& args, const std::string& workDir,
                         const RunOptions& options = {}) {
    // Files rather than pipes: the tool can write any amount without blocking on a reader, so the
    // parent may simply wait for it to end.
    char outName[] = "/tmp/palekiln-host-out.XXXXXX";
    char errName[] = "/tmp/palekiln-host-err.XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string in = options.stdinFile.empty() ? "/dev/null" : options.stdinFile;
        // Opened before chdir, so a relative stdinFile is resolved against the test's own
        // directory and not workDir.
        const int inFd = open(in.c_str(), O_RDONLY);
        // The child leaves through _exit so that it neither flushes stdio buffers copied from the
        // test process nor runs its exit handlers. Codes 121, 120 and 127 tell a failed stdin,
        // chdir and exec apart.
        if (inFd < 0) _exit(121);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (chdir(workDir.c_str()) != 0) _exit(120);
        std::vector<char*> argv;
        std::vector<std::string> copy = options.prefix;
        copy.push_back(PALEKILN_HOST_PATH);
        copy.insert(copy.end(), args.begin(), args.end());
        // argv points into the strings of copy, so copy must be complete before this loop and stay
        // unchanged until exec.
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Looks a bare name up in PATH, so a prefix can name a command without its directory.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(outFd);
    close(errFd);
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after waitpid, when the tool has finished writing.
    r.out = TempDir::readFile(outName);
    r.err = TempDir::readFile(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

}  // namespace tooltest
