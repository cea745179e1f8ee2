/*
 * Runs sound files through the plug-in, one input into one output or several into a folder. The
 * entry point parses the options, installs the signal handlers and picks the mode; both modes do
 * their work in renderFile, which opens the input, checks the target, loads the plug-in, applies
 * the state, renders and commits. One session serves the whole run, while reader, plug-in host and
 * writer are made anew for each file. Failures travel as UserError: the folder mode catches and
 * counts them, except an interrupt, which ends the run.
 */
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "Error.h"
#include "Paths.h"
#include "PluginHost.h"
#include "Render.h"
#include "Session.h"
#include "Terminal.h"

namespace host {

namespace {

constexpr const char* kHelp = R"(Usage: palekiln-host render IN OUT [options]
       palekiln-host render IN... -o DIR/ [options]

Reads IN (WAV, FLAC, AIFF, or any format libsndfile reads), runs it through
the plug-in at the file's own sample rate and writes OUT, whose format follows
its extension (.wav, .flac, .aiff, .ogg, .opus, .mp3). A mono IN feeds both
inputs. Silence is appended so the reverb can ring out. OUT appears only when
the whole render succeeded; a symbolic link is written through.
IN "-" reads standard input; OUT "-" writes a WAV to standard output.
With -o DIR/, every IN is rendered into DIR under its own name; one that fails
does not stop the others.

Options:
{state}  -o, --output OUT|DIR/ the output file, or the folder for several inputs
  --ext EXT             format of the output by extension, for a folder, "-" or
                        a device (default: the input's; OUT's own; wav for "-")
  --block N             frames per processing block, 1 to 65536 (default 512)
  --tail SECONDS|auto   silence to append after IN; auto (the default) runs
                        until the output stays below -90 dBFS, at most 60 s
  --format float|24|16  samples of OUT: 32-bit float, 24-bit, or 16-bit with
                        dither (default: float where the format holds it, else 24)
  --quality Q           encoder quality of .ogg, .opus and .mp3, 0 to 10
                        (default: the encoder's own)
  --channels A,B        the two channels of IN to use, counted from 1
                        (needed for files of more than two channels)
  -q, --quiet           no progress bar and no summary (warnings still show)
)";

struct RenderOptions : StateSettings {
    std::string output;
    std::string ext;
    std::int32_t block = 512;
    double tail = -1.0;  // negative: auto
    SampleFormat format = SampleFormat::Auto;
    // From 0 to 1 once given; negative leaves the choice to the encoder.
    double quality = -1.0;
    std::vector<int> channels;  // from 0
    bool quiet = false;
};

SampleFormat parseFormat(const std::string& value) {
    if (value == "float" || value == "32") return SampleFormat::Float32;
    if (value == "24") return SampleFormat::Pcm24;
    if (value == "16") return SampleFormat::Pcm16;
    usage("--format expects float, 24 or 16, got '" + value + "'");
}

// Turns channel numbers counted from 1 into indices from 0, keeping their order: "2,1" gives {1,
// 0}.
std::vector<int> parseChannels(const std::string& value) {
    std::vector<int> channels;
    std::size_t start = 0;
    for (;;) {
        const auto comma = value.find(',', start);
        // At the last part `comma` is npos, and npos - start is still at least what remains, so
        // substr takes the rest. For "3,4" the parts are "3" (start 0, comma 1) and "4" (start 2,
        // no comma).
        const std::string part = value.substr(start, comma - start);
        channels.push_back(parseWhole("--channels", part, 1, 4096) - 1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (channels.size() > 2)
        usage("--channels expects one or two channel numbers, e.g. 1,2; got '" + value + "'");
    return channels;
}

const OptionTable<RenderOptions> kOptions = withStateOptions<RenderOptions>({
    {"--output", 'o', true,
     [](RenderOptions& s, const std::string& v) {
         if (v.empty()) usage("--output needs a file or folder name");
         s.output = v;
     }},
    {"--ext", 0, true,
     [](RenderOptions& s, const std::string& v) {
         // Both "wav" and ".wav" give "wav", and a lone "." ends up empty and is refused. A slash
         // is refused because the extension is joined onto the output path in folder mode, where
         // it would point into another folder.
         s.ext = v.empty() || v[0] != '.' ? v : v.substr(1);
         if (s.ext.empty() || s.ext.find('/') != std::string::npos)
             usage("--ext expects an extension such as wav or flac, got '" + v + "'");
     }},
    {"--block", 0, true,
     [](RenderOptions& s, const std::string& v) { s.block = parseWhole("--block", v, 1, 65536); }},
    {"--tail", 0, true,
     [](RenderOptions& s, const std::string& v) {
         // The -1 for auto lies outside the 0 to 3600 a number may have, so --tail 0 keeps its own
         // meaning.
         s.tail = v == "auto" ? -1.0 : parseNumber("--tail", v, 0, 3600);
     }},
    {"--format", 0, true,
     [](RenderOptions& s, const std::string& v) { s.format = parseFormat(v); }},
    {"--quality", 0, true,
     [](RenderOptions& s, const std::string& v) {
         // The user's scale of 0 to 10 becomes the writer's 0 to 1: 7 is passed on as 0.7.
         s.quality = parseNumber("--quality", v, 0, 10) / 10.0;
     }},
    {"--channels", 0, true,
     [](RenderOptions& s, const std::string& v) { s.channels = parseChannels(v); }},
    {"--quiet", 'q', false, [](RenderOptions& s, const std::string&) { s.quiet = true; }},
});

// A handler can run in the middle of almost anything, so it sets a flag and does no output or
// clean-up itself.
void onSignal(int) { gInterrupted = 1; }

// Things that went wrong but left a usable file: one line each, after the render.
void reportShortRead(const SoundReader& in, const RenderResult& r) {
    if (r.inputFrames >= in.announcedFrames()) return;
    message(in.name() + ": the header announces " + std::to_string(in.announcedFrames()) +
            " frames but only " + std::to_string(r.inputFrames) +
            " could be read (the file is cut short); rendered those");
}

void reportClipping(const std::string& outPath, const SoundWriter& out) {
    const ClipReport& c = out.clipReport();
    if (!out.clips() || c.clipped == 0) return;
    // The early return above also keeps a zero peak away from the logarithm. A peak of 1.25 is
    // +1.94 dBFS; 19.38 + 0.5 rounds up to 20, so the advice is 2.0 dB. The added half leaves at
    // least 0.05 dB to spare.
    const double peakDb = 20.0 * std::log10(double(c.peak));
    char line[200];
    // Rounded up to the next tenth, so following the advice clears the clipping.
    std::snprintf(line, sizeof(line),
                  ": %lld samples clipped at full scale (peak %+.1f dBFS); lower Volume by "
                  "%.1f dB or more, or write a float WAV (--format float)",
                  static_cast<long long>(c.clipped), peakDb, std::ceil(peakDb * 10.0 + 0.5) / 10.0);
    message(outPath + line);
}

// One input into one output; throws UserError. `batch` names the input in the summary.
void renderFile(const std::string& inPath, const std::string& outPath, const RenderOptions& o,
                Session& session, bool batch) {
    const bool toStdout = outPath == kStdStream;
    SoundReader in(inPath);
    // The input's path goes along so that rendering a file onto itself is refused. The writer is
    // made further down, after the channel choice and the state have been accepted too.
    checkOutputPath(outPath, inPath);
    PluginHost p(session.pluginPath());
    if (p.numOutputs() < 1) throw UserError(kExitPlugin, p.path() + ": the plug-in has no outputs");
    // Indices count from 0, so a stereo file allows 0 and 1. --channels 3 is stored as 2 and
    // refused, and the message adds the 1 back.
    for (const int c : o.channels)
        if (c >= in.channels())
            throw UserError(kExitFile, in.name() + ": --channels names channel " +
                                           std::to_string(c + 1) + ", but the file has " +
                                           std::to_string(in.channels()));
    // Without --channels, surplus channels are an error and are not dropped unasked. Mono is
    // exempt, since a single channel can feed both inputs.
    if (o.channels.empty() && in.channels() > 1 && in.channels() > p.numInputs())
        throw UserError(kExitFile, in.name() + ": " + std::to_string(in.channels()) +
                                       " channels, but the plug-in takes " +
                                       std::to_string(p.numInputs()) +
                                       "; pick which with --channels, e.g. --channels 1,2");
    session.applyState(p, o);
    p.start(in.sampleRate(), o.block);

    RenderSettings settings;
    settings.blockSize = o.block;
    settings.tailSeconds = o.tail;
    settings.channelMap = o.channels;
    // Long enough that watching a bar beats watching nothing.
    settings.progress =
        !o.quiet && stderrIsTerminal() && in.frames() > std::int64_t(in.sampleRate()) * 10;

    // An empty extension lets the writer go by the target's name. Standard output has no name to
    // go by, so it gets "wav" unless --ext says otherwise.
    SoundWriter out(outPath, p.numOutputs(), in.sampleRate(), o.format, o.quality,
                    !o.ext.empty() ? o.ext
                    : toStdout     ? std::string("wav")
                                   : std::string());
    const RenderResult r = render(p, in, out, settings);
    // Reached only if the render did not throw. Otherwise the writer is destroyed uncommitted and
    // its pending file discards the data.
    out.commit();
    p.stop();
    // Both warnings stand outside the quiet check, so --quiet does not hide them.
    reportShortRead(in, r);
    reportClipping(toStdout ? "standard output" : outPath, out);

    if (!o.quiet) {
        // A double, so the divisions below keep their fractions: 441000 input and 88200 tail
        // frames at 44100 Hz print as 12.00 s (input 10.00 s, tail 2.00 s).
        const double rate = in.sampleRate();
        // Standard output carries the sound when OUT is "-".
        std::FILE* summary = toStdout ? stderr : stdout;
        const std::string what = (batch ? printable(inPath) + " -> " : std::string()) +
                                 (toStdout ? std::string("standard output") : printable(outPath));
        std::fprintf(summary, "%s: %.2f s at %d Hz, %d channels (input %.2f s, tail %.2f s%s)\n",
                     what.c_str(), double(r.inputFrames + r.tailFrames) / rate, in.sampleRate(),
                     p.numOutputs(), double(r.inputFrames) / rate, double(r.tailFrames) / rate,
                     r.tailCapped ? ", cut at the 60 s limit" : "");
        // Into a pipe or file, standard output is buffered in blocks; flushing shows each line as
        // soon as its file is done.
        std::fflush(summary);
    }
}

// Several inputs into a folder: each stands alone, so one that fails is
// reported and the rest go on.
int renderIntoFolder(const std::vector<std::string>& inputs, const RenderOptions& o,
                     Session& session) {
    if (inputs.empty()) usage("missing IN");
    // "DIR/" and "DIR//" both become "DIR"; the size test keeps the root folder "/" from turning
    // into an empty name.
    std::string dir = o.output;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!isDirectory(dir)) throw UserError(kExitFile, printable(o.output) + ": no such folder");
    // All inputs are checked before the first render, so this mistake cannot stop a run halfway.
    for (const auto& in : inputs)
        if (in == kStdStream) usage("standard input (\"-\") cannot be one of several inputs");
    // Output paths taken in this run. Inputs of the same name from two folders, such as a/kick.wav
    // and b/kick.wav, lead to one path; the second counts as failed and does not replace the first
    // one's result.
    std::set<std::string> written;
    // Keeps the code of the first failure, whatever follows, and is returned at the end; it stays
    // kExitOk only if no input failed.
    int firstFailure = kExitOk;
    std::size_t failed = 0;
    for (const auto& in : inputs) {
        // --ext wins over the input's own extension. With neither, the name is joined without a
        // dot.
        const std::string ext = o.ext.empty() ? extensionOf(in) : o.ext;
        const std::string out = dir + "/" + stem(in) + (ext.empty() ? "" : "." + ext);
        try {
            if (!written.insert(out).second)
                throw UserError(kExitFile, printable(in) + ": its output " + printable(out) +
                                               " was already written from another input");
            renderFile(in, out, o, session, true);
        } catch (const UserError& e) {
            // An interrupt is meant for the whole run, so it is passed on to the caller and the
            // remaining inputs are not started.
            if (e.code == kExitInterrupted) throw;
            message(e.what());
            ++failed;
            if (firstFailure == kExitOk) firstFailure = e.code;
        }
    }
    const std::string summary = std::to_string(inputs.size() - failed) + " of " +
                                std::to_string(inputs.size()) + " files rendered into " +
                                printable(dir);
    // With failures the summary goes out as a message even under --quiet, for example "2 of 3
    // files rendered into DIR; 1 failed".
    if (failed) {
        message(summary + "; " + std::to_string(failed) + " failed");
    } else if (!o.quiet) {
        std::printf("%s\n", summary.c_str());
    }
    return firstFailure;
}

}  // namespace

std::vector<OptionName> renderOptionNames() { return namesOf(kOptions); }

int runRender(const std::vector<std::string>& args) {
    RenderOptions o;
    const ParsedArgs parsed = parseOptions(args, kOptions, o, "render");
    if (parsed.help) return printHelp(kHelp), kExitOk;
    const std::vector<std::string>& positional = parsed.positional;

    // The empty braces zero the flags. Without SA_RESTART a blocking system call ends with EINTR
    // when a signal arrives and is not resumed.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    Session session(o.plugin);
    // A trailing slash asks for a folder even if none exists, so the error then names the missing
    // folder and no file is written in its place. An existing folder is recognised without the
    // slash, and a single input may go there too.
    if (!o.output.empty() && (endsWith(o.output, "/") || isDirectory(o.output)))
        return renderIntoFolder(positional, o, session);

    std::string inPath, outPath;
    if (o.output.empty()) {
        // The text names just what is absent: both names without arguments, only OUT when one was
        // given.
        requirePositional(positional, 2, positional.empty() ? "IN and OUT" : "OUT");
        inPath = positional[0];
        outPath = positional[1];
    } else {
        if (positional.size() > 1)
            usage("several inputs go into a folder: -o DIR/ (" + printable(o.output) +
                  " is not one)");
        requirePositional(positional, 1, "IN");
        inPath = positional[0];
        outPath = o.output;
    }
    if (inPath.empty() || outPath.empty()) usage("an empty file name");
    // Both terminal checks come before any sound file is opened; without them the run would wait
    // for typed input or fill the screen with sound data.
    if (inPath == kStdStream && stdinIsTerminal())
        usage("standard input is a terminal; pipe a sound file in (< in.wav) or name one");
    if (outPath == kStdStream && stdoutIsTerminal())
        usage("standard output is a terminal; redirect it (> out.wav) or name an output file");
    // A UserError is not caught here and goes to the caller, so kExitOk is returned only after a
    // committed output.
    renderFile(inPath, outPath, o, session, false);
    return kExitOk;
}

}  // namespace host
