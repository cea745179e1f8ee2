// What the built palekiln-host does to a user's files: never replaces what it
// may not, writes through links, says when the sound it wrote is not the
// sound it made, and gives identical files for identical renders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "ToolTestSupport.h"

using tooltest::makeSound;
using tooltest::readSound;
using tooltest::RunOptions;
using tooltest::runTool;
using tooltest::Sound;
using tooltest::TempDir;

namespace {

constexpr double kPi = 3.141592653589793;

// A 220 Hz tone at 0.7 of full scale for a file of 44100 Hz. The channel number shifts the phase
// by that many radians, so the two channels carry different samples.
float sine(std::int64_t i, int channel) {
    return float(0.7 * std::sin(2 * kPi * 220.0 * double(i) / 44100.0 + channel));
}

void expectOneLine(const std::string& err) {
    // An empty text has to stop here: find() would return npos and size() - 1 would wrap to the
    // same value, so the next check would pass. The assertion leaves this helper only; the calling
    // test goes on.
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
    // Searching backwards from position 0 can match at the very start only, which makes rfind a
    // prefix test.
    EXPECT_EQ(err.rfind("palekiln-host: ", 0), 0u) << err;
}

// Changes the rate in a WAV header and leaves the samples alone. The rate lies 12 bytes after the
// start of the chunk's name: 4 for the name, 4 for the size, 2 for the format tag and 2 for the
// channel count. It is stored low byte first, so 768000 (0x000BB800) becomes 00 B8 0B 00. The text
// must contain a "fmt " chunk.
std::string withRate(const std::string& wav, std::uint32_t rate) {
    std::string bytes = wav;
    const auto fmt = bytes.find("fmt ");
    for (int k = 0; k < 4; ++k) bytes[fmt + 12 + std::size_t(k)] = char(rate >> (8 * k));
    return bytes;
}

// The chunks of a RIFF file in order, with their sizes.
std::vector<std::pair<std::string, std::uint32_t>> riffChunks(const std::string& bytes) {
    std::vector<std::pair<std::string, std::uint32_t>> chunks;
    // The first chunk follows the 12 bytes of the RIFF header. Sizes are stored low byte first,
    // hence the inner loop from the highest byte down. A chunk of odd size is followed by a pad
    // byte that its size does not count: 5 bytes of content move the position by 8 + 5 + 1 = 14.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        for (int k = 3; k >= 0; --k)
            size = size << 8 | std::uint8_t(bytes[at + 4 + std::size_t(k)]);
        chunks.emplace_back(bytes.substr(at, 4), size);
        at += 8 + size + (size & 1);
    }
    return chunks;
}

}  // namespace

TEST(HostFileSafety, SampleRatesBeyondOneToSevenHundredSixtyEightKilohertzAreRefusedAtOnce) {
    // One file of ten frames serves all cases with only its rate rewritten, so the announced rate
    // alone decides the outcome and the input stays tiny even at 2 GHz.
    TempDir dir;
    tooltest::writeSound(dir / "base.wav", makeSound(2, 44100, 10, sine));
    const std::string base = TempDir::readFile(dir / "base.wav");
    struct Case {
        std::uint32_t rate;
        bool accepted;
    };
    // 999 and 768001 lie one step outside the limits, 1000 and 768000 exactly on them, so a limit
    // that is off by one shows.
    for (const Case c : {Case{500000000, false}, Case{2000000000, false}, Case{768001, false},
                         Case{999, false}, Case{1000, true}, Case{768000, true}}) {
        SCOPED_TRACE(c.rate);
        tooltest::writeFile(dir / "in.wav", withRate(base, c.rate));
        const auto r =
            runTool({"render", "in.wav", "out.wav", "--quiet", "--tail", "0"}, dir.path());
        if (c.accepted) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(readSound(dir / "out.wav").rate, int(c.rate));
        } else {
            EXPECT_EQ(r.exitCode, 3);
            expectOneLine(r.err);
            EXPECT_NE(r.err.find("in.wav: sample rate " + std::to_string(c.rate) +
                                 " Hz is outside what can be rendered (1 kHz to 768 kHz)"),
                      std::string::npos)
                << r.err;
            // access() returns 0 for a file that exists; a refusal must not even have created the
            // output.
            EXPECT_NE(access((dir / "out.wav").c_str(), F_OK), 0);
        }
        // Each case has to start without an output, or the file of the one before would be taken
        // for its own.
        unlink((dir / "out.wav").c_str());
    }
}

// cp refuses to replace a file the user may not write, even in a folder the
// user may write; root may. As root the tool runs as nobody to see the refusal.
TEST(HostFileSafety, ProtectedOutputIsRefusedAsCpRefusesIt) {
    TempDir dir;
    RunOptions asUser;
    if (geteuid() == 0) {
        // Supplementary groups are dropped as well, since they could still grant rights that the
        // new user and group lack.
        asUser.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // A harmless command first shows whether the tool runs at all under the other user;
        // without it, a failure to start would look like the refusal tested below.
        if (runTool({"--version"}, dir.path(), asUser).exitCode != 0)
            GTEST_SKIP() << "cannot run the tool as nobody (setpriv missing, or the build "
                            "folder is closed to other users)";
    }
    // In a folder open to everyone, renaming a new file over the protected one would succeed. The
    // refusal must therefore come from the tool looking at the file's own permissions.
    chmod(dir.path().c_str(), 0777);
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 300, sine));
    // The other user must be able to read the input whatever the umask is, or the render would
    // fail for the wrong reason.
    chmod((dir / "in.wav").c_str(), 0644);
    tooltest::writeFile(dir / "theirs.wav", "someone else's take");
    chmod((dir / "theirs.wav").c_str(), 0444);
    struct stat before {};
    stat((dir / "theirs.wav").c_str(), &before);

    const auto r = runTool({"render", "in.wav", "theirs.wav", "--quiet"}, dir.path(), asUser);
    EXPECT_EQ(r.exitCode, 3);
    expectOneLine(r.err);
    EXPECT_NE(r.err.find("theirs.wav: Permission denied"), std::string::npos) << r.err;
    struct stat after {};
    stat((dir / "theirs.wav").c_str(), &after);
    EXPECT_EQ(TempDir::readFile(dir / "theirs.wav"), "someone else's take");
    // Equal content is not enough: a copy put in place of the file would have another inode
    // number.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The two are in.wav and theirs.wav; a third would be a temporary file of the refused render.
    EXPECT_EQ(dir.snapshot().size(), 2u) << "a file was left beside it";

    // A file the user may write is replaced and keeps its permissions.
    const auto mine =
        runTool({"render", "in.wav", "mine.wav", "--quiet", "--tail", "0"}, dir.path(), asUser);
    ASSERT_EQ(mine.exitCode, 0) << mine.err;
    // This mode is set between two renders of the same output, so the second one has to carry it
    // over to what it writes.
    chmod((dir / "mine.wav").c_str(), 0640);
    ASSERT_EQ(
        runTool({"render", "in.wav", "mine.wav", "--quiet", "--tail", "0"}, dir.path(), asUser)
            .exitCode,
        0);
    struct stat replaced {};
    stat((dir / "mine.wav").c_str(), &replaced);
    // The mask removes the file type bits from st_mode and keeps the permissions.
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
}

TEST(HostFileSafety, SymbolicLinksAreWrittenThrough) {
    TempDir dir;
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 300, sine));
    mkdir((dir / "real").c_str(), 0755);
    tooltest::writeFile(dir / "real/target.wav", "old take");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        const char* out;
        const char* target;
    };
    // A relative target counts from the folder that holds the link. The chain mixes a relative
    // link with an absolute one, and the last link points at nothing, so there the target has to
    // be created through it.
    const std::vector<Case> cases = {
        {"relative link", {{"out.wav", "real/target.wav"}}, "out.wav", "real/target.wav"},
        {"chain of links",
         {{"first.wav", "second.wav"}, {"second.wav", dir / "real/target.wav"}},
         "first.wav",
         "real/target.wav"},
        {"link to a file not yet there", {{"new.wav", "real/new.wav"}}, "new.wav", "real/new.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, to] : c.links)
            ASSERT_EQ(symlink(to.c_str(), (dir / name).c_str()), 0);
        const auto r = runTool({"render", "in.wav", c.out, "--quiet", "--tail", "0"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const auto& [name, to] : c.links) {
            // lstat looks at the link itself; stat would follow it and report the target as a
            // regular file, whether or not the link had survived.
            struct stat st {};
            ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is no longer a link";
        }
        EXPECT_EQ(readSound(dir / c.target).frames(), 300);
        // A name that starts with a dot is taken for a temporary file of the render.
        for (const auto& entry : dir.snapshot())
            EXPECT_NE(entry.first[0], '.') << "left behind: " << entry.first;
        // The target's folder is searched as well, since a temporary file made beside the target
        // would lie there and not beside the link.
        DIR* real = opendir((dir / "real").c_str());
        while (dirent* e = readdir(real)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                EXPECT_NE(n[0], '.') << "left behind: real/" << n;
            }
        }
        closedir(real);
        for (const auto& link : c.links) unlink((dir / link.first).c_str());
    }
}

// A render killed at any moment leaves either nothing or the whole previous
// file under the output's name, and no partial file beside it.
TEST(HostFileSafety, KilledRenderLeavesNoPartialFile) {
    TempDir dir;
    // O_TMPFILE opens a file without a name, which vanishes with its last descriptor unless it is
    // linked in. Not every file system offers it, and the check for partial files below depends on
    // it.
    const int probe = open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "the file system makes no unnamed files; a hidden name is used";
    close(probe);
    // Thirty seconds of sound, 1323000 frames, give the render enough work that a kill after some
    // milliseconds can land in the middle of it.
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 44100 * 30, sine));
    tooltest::writeFile(dir / "out.wav", "previous take");
    // Several delays sample different moments of the run. Which stage each one hits depends on the
    // machine, so the checks below accept both an unfinished and a finished render.
    for (const int delayMs : {20, 50, 90}) {
        SCOPED_TRACE(delayMs);
        const pid_t pid = fork();
        // The child leaves by exec or _exit only, so it neither runs the test program's exit
        // handlers nor flushes its copied output buffers a second time.
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(120);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // exec keeps the process number, so the signal sent to pid hits the tool itself and
            // not a shell around it.
            execl(PALEKILN_HOST_PATH, PALEKILN_HOST_PATH, "render", "in.wav", "out.wav", "--quiet",
                  "--tail", "0", static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(useconds_t(delayMs) * 1000);
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting reaps the child and makes sure that it is gone before the folder is examined.
        waitpid(pid, &status, 0);
        const auto files = dir.snapshot();
        EXPECT_EQ(files.size(), 2u) << "a partial file is visible";
        const std::string out = files.count("out.wav") ? files.at("out.wav") : "";
        // Other content is allowed only as a complete render: one that finished before the signal,
        // in this round or an earlier one, has all 1323000 frames.
        if (out != "previous take") {
            EXPECT_EQ(readSound(dir / "out.wav").frames(), 44100 * 30);
        }
    }
}

TEST(HostFileSafety, ClippedIntegerOutputsAreReportedInOneLine) {
    TempDir dir;
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 4410, sine));
    // A gain of 6 dB roughly doubles the level, which should take a tone peaking at 0.7 beyond
    // full scale; the check on the measured peak below makes sure that it did.
    const std::vector<std::string> loud = {"--set", "Volume=6", "--tail", "0", "--quiet"};
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "in.wav", out};
        args.insert(args.end(), loud.begin(), loud.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return runTool(args, dir.path());
    };
    // Float samples can exceed 1.0, so this render shows the levels before clipping. The expected
    // count and peak for the integer outputs are taken from it.
    const auto reference = render("float.wav", {});
    ASSERT_EQ(reference.exitCode, 0);
    EXPECT_EQ(reference.err, "") << "float holds every level";
    const Sound wide = readSound(dir / "float.wav");
    float peak = 0;
    for (const float x : wide.samples) peak = std::max(peak, std::fabs(x));
    ASSERT_GT(peak, 1.0f);
    char peakText[32];
    // The plus flag prints the sign too: a peak of 1.4 gives 20 * log10(1.4) = 2.92 and the text
    // "peak +2.9 dBFS".
    std::snprintf(peakText, sizeof(peakText), "peak %+.1f dBFS", 20 * std::log10(double(peak)));

    struct Case {
        const char* out;
        std::vector<std::string> extra;
        float fullScale;
    };
    // Signed integers reach one step less upwards than downwards: 16 bits hold -32768 to 32767, so
    // the highest level is 32767/32768 while -1.0 itself still fits. The FLAC case names no format
    // and is held to the 24-bit limit.
    const std::vector<Case> cases = {
        {"out24.wav", {"--format", "24"}, 8388607.0f / 8388608.0f},
        {"out.flac", {}, 8388607.0f / 8388608.0f},
        {"out16.wav", {"--format", "16"}, 32767.0f / 32768.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::size_t expected = 0;
        // The comparison yields 0 or 1, so the sum counts the samples out of range. A sample
        // exactly at a limit is not clipped.
        for (const float x : wide.samples) expected += x > c.fullScale || x < -1.0f;
        const auto r = render(c.out, c.extra);
        EXPECT_EQ(r.exitCode, 0);
        expectOneLine(r.err);
        EXPECT_NE(
            r.err.find(std::string(c.out) + ": " + std::to_string(expected) + " samples clipped"),
            std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(peakText), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("lower Volume"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--format float"), std::string::npos) << r.err;
    }
}

TEST(HostFileSafety, InputCutShortOfItsHeaderIsReportedWithBothLengths) {
    TempDir dir;
    tooltest::writeSound(dir / "whole.wav", makeSound(2, 44100, 44100, sine),
                         SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    tooltest::writeSound(dir / "whole.aiff", makeSound(2, 44100, 44100, sine),
                         SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    for (const char* name : {"whole.wav", "whole.aiff"}) {
        SCOPED_TRACE(name);
        const std::string bytes = TempDir::readFile(dir / name);
        // The header and 1000 frames of 4 bytes survive.
        const std::size_t audioStart = bytes.size() - 44100 * 4;
        // The 3 extra bytes are less than one frame of two 16-bit samples, so they must be dropped
        // and the count stay at 1000. The start of the audio was found from the end of the file:
        // 44100 frames of 4 bytes are its last 176400 bytes.
        tooltest::writeFile(dir / "cut.in", bytes.substr(0, audioStart + 1000 * 4 + 3));
        const auto r =
            runTool({"render", "cut.in", "out.wav", "--quiet", "--tail", "0"}, dir.path());
        EXPECT_EQ(r.exitCode, 0);
        expectOneLine(r.err);
        EXPECT_NE(
            r.err.find("cut.in: the header announces 44100 frames but only 1000 could be read"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(readSound(dir / "out.wav").frames(), 1000);
    }
    // The uncut file is the counter-check: a complete input must bring no warning.
    const auto whole = runTool({"render", "whole.wav", "out.wav", "--quiet"}, dir.path());
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.err, "");
}

TEST(HostFileSafety, IdenticalRendersGiveIdenticalFilesOtherToolsReadCleanly) {
    TempDir dir;
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 2000, sine));
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, {"--format", "24"}, {"--format", "16"}}) {
        SCOPED_TRACE(format.empty() ? "float" : format[1]);
        std::vector<std::string> args = {"render", "in.wav", "a.wav", "--quiet"};
        args.insert(args.end(), format.begin(), format.end());
        ASSERT_EQ(runTool(args, dir.path()).exitCode, 0);
        sleep(format.empty() ? 1 : 0);  // a time stamp in the file would now differ
        // Only the output name changes; every other argument stays as in the first run.
        args[2] = "b.wav";
        ASSERT_EQ(runTool(args, dir.path()).exitCode, 0);
        const std::string a = TempDir::readFile(dir / "a.wav");
        EXPECT_EQ(a, TempDir::readFile(dir / "b.wav"));
        const auto chunks = riffChunks(a);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks[0].first, "fmt ");
        // libsndfile can add a PEAK chunk to float files, and that chunk holds a time stamp, which
        // would make two equal renders differ.
        for (const auto& chunk : chunks) EXPECT_NE(chunk.first, "PEAK");
        if (format.empty()) {
            // A float format chunk carries the size of its (empty) extension.
            EXPECT_EQ(chunks[0].second, 18u);
            // The first chunk's content starts at 12 + 8 = 20 and its 16 fixed bytes end at 36,
            // where the two-byte size of the extension sits. Together they make the 18 bytes
            // checked above.
            EXPECT_EQ(a.substr(36, 2), std::string(2, '\0'));
        }
        // soxi comes with SoX and may not be installed; the check by a foreign reader runs only
        // where the shell finds it.
        if (std::system("command -v soxi >/dev/null 2>&1") == 0) {
            const auto soxi = std::system(
                ("soxi '" + (dir / "a.wav") + "' >/dev/null 2>'" + (dir / "soxi.err") + "'")
                    .c_str());
            EXPECT_EQ(soxi, 0);
            // soxi may warn and still exit with 0, so its error output has to be empty too.
            EXPECT_EQ(TempDir::readFile(dir / "soxi.err"), "");
            unlink((dir / "soxi.err").c_str());
        }
    }
}

TEST(HostFileSafety, BatchRendersEveryFileItCanAndSaysWhichFailed) {
    TempDir dir;
    tooltest::writeSound(dir / "a.wav", makeSound(2, 44100, 300, sine));
    tooltest::writeSound(dir / "b.flac", makeSound(1, 48000, 300, sine),
                         SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // The broken file stands second of three on the command line, so the test also shows that the
    // files behind a failure are still rendered.
    tooltest::writeFile(dir / "bad.wav", "not audio");
    mkdir((dir / "out").c_str(), 0755);

    const auto r = runTool(
        {"render", "a.wav", "bad.wav", "b.flac", "-o", "out/", "-q", "--tail", "0.01"}, dir.path());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("palekiln-host: bad.wav: not an audio file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("palekiln-host: 2 of 3 files rendered into out; 1 failed"),
              std::string::npos)
        << r.err;
    // The tail of 0.01 s is 441 frames at 44100 Hz and is added to the 300 frames of input.
    EXPECT_EQ(readSound(dir / "out/a.wav").frames(), 300 + 441);
    EXPECT_EQ(readSound(dir / "out/b.flac").rate, 48000);
    EXPECT_NE(access((dir / "out/bad.wav").c_str(), F_OK), 0);

    // --ext chooses the format; the summary names every file.
    const auto ext = runTool(
        {"render", "a.wav", "b.flac", "-o", "out", "--ext", "aiff", "--tail", "0"}, dir.path());
    EXPECT_EQ(ext.exitCode, 0) << ext.err;
    EXPECT_EQ(ext.err, "");
    EXPECT_NE(ext.out.find("a.wav -> out/a.aiff: "), std::string::npos) << ext.out;
    EXPECT_NE(ext.out.find("b.flac -> out/b.aiff: "), std::string::npos) << ext.out;
    EXPECT_NE(ext.out.find("2 of 2 files rendered into out\n"), std::string::npos) << ext.out;
    EXPECT_EQ(readSound(dir / "out/b.aiff").frames(), 300);

    // Two inputs of one name would write one output twice: the second is refused.
    mkdir((dir / "sub").c_str(), 0755);
    // Another folder but the same base name: both inputs lead to out/a.wav.
    tooltest::writeSound(dir / "sub/a.wav", makeSound(2, 44100, 100, sine));
    const auto twice = runTool({"render", "a.wav", "sub/a.wav", "-o", "out/", "-q"}, dir.path());
    EXPECT_EQ(twice.exitCode, 3);
    EXPECT_NE(twice.err.find("sub/a.wav: its output out/a.wav was already written"),
              std::string::npos)
        << twice.err;
}

TEST(HostFileSafety, PipesCarryTheSoundAndNothingElse) {
    TempDir dir;
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 1500, sine));
    const auto file = runTool({"render", "in.wav", "file.wav", "--tail", "0.1"}, dir.path());
    ASSERT_EQ(file.exitCode, 0);
    const std::string expected = TempDir::readFile(dir / "file.wav");

    RunOptions fromIn;
    fromIn.stdinFile = dir / "in.wav";
    // Without --quiet: the summary must not land in the sound.
    const auto piped = runTool({"render", "-", "-", "--tail", "0.1"}, dir.path(), fromIn);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // The comparison includes the header, so the sizes in it must be the same as in a file written
    // by name.
    EXPECT_EQ(piped.out, expected);
    // With the sound on standard output, the summary has to move to standard error.
    EXPECT_NE(piped.err.find("standard output: "), std::string::npos) << piped.err;

    // Standard output has no file name to take a format from, so --ext names it. A FLAC stream
    // starts with the four letters "fLaC".
    const auto flac =
        runTool({"render", "-", "-", "--ext", "flac", "-q", "--tail", "0"}, dir.path(), fromIn);
    EXPECT_EQ(flac.exitCode, 0) << flac.err;
    EXPECT_EQ(flac.out.substr(0, 4), "fLaC");

    tooltest::writeFile(dir / "notes.txt", "not audio\n");
    fromIn.stdinFile = dir / "notes.txt";
    const auto bad = runTool({"render", "-", "out.wav"}, dir.path(), fromIn);
    EXPECT_EQ(bad.exitCode, 3);
    expectOneLine(bad.err);
    EXPECT_NE(bad.err.find("standard input: not an audio file"), std::string::npos) << bad.err;
}

// A FIFO (or a device) is written into and read from, never replaced by a
// file: renaming over /dev/null would replace the device.
TEST(HostFileSafety, FifosAreWrittenIntoAndReadFrom) {
    TempDir dir;
    tooltest::writeSound(dir / "in.wav", makeSound(2, 44100, 1000, sine));
    ASSERT_EQ(runTool({"render", "in.wav", "file.wav", "-q", "--tail", "0"}, dir.path()).exitCode,
              0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    // Opening one end of a FIFO blocks until the other end is opened, so the reader must be a
    // process of its own, started before the tool.
    const pid_t reader = fork();
    if (reader == 0) {
        alarm(20);  // should the tool never open the FIFO
        const int in = open((dir / "pipe").c_str(), O_RDONLY);
        const int out = open((dir / "received").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[4096];
        // read() returns 0 once the tool has closed its end, which finishes the copy.
        for (ssize_t n; (n = read(in, buffer, sizeof(buffer))) > 0;)
            if (write(out, buffer, std::size_t(n)) != n) _exit(1);
        _exit(0);
    }
    const auto r =
        runTool({"render", "in.wav", "pipe", "--ext", "wav", "-q", "--tail", "0"}, dir.path());
    int status = 0;
    // The received file is complete only when the reader has ended, so it must be waited for
    // before the comparison.
    waitpid(reader, &status, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat((dir / "pipe").c_str(), &st), 0);
    // Had the output been renamed into place, a regular file would now stand where the FIFO was.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(TempDir::readFile(dir / "received"), TempDir::readFile(dir / "file.wav"));

    // And read from: the FIFO gets the file while the tool reads it.
    const pid_t writer = fork();
    if (writer == 0) {
        // The writer too would block for good if the tool never opened the FIFO; the alarm ends
        // it, so the wait below returns.
        alarm(20);
        const int out = open((dir / "pipe").c_str(), O_WRONLY);
        const std::string bytes = TempDir::readFile(dir / "in.wav");
        if (write(out, bytes.data(), bytes.size()) != ssize_t(bytes.size())) _exit(1);
        _exit(0);
    }
    const auto fromPipe = runTool({"render", "pipe", "again.wav", "-q", "--tail", "0"}, dir.path());
    waitpid(writer, &status, 0);
    EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
    // Equal output shows that nothing was lost or misread in an input that cannot be rewound.
    EXPECT_EQ(TempDir::readFile(dir / "again.wav"), TempDir::readFile(dir / "file.wav"));
}
