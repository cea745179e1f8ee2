#!/usr/bin/python3
"""Pictures of every factory program, made through the command-line host.

For the defaults and each program it renders test signals with palekiln-host
and draws one figure:
  * frequency response: an exponential sweep at -12 dBFS, processed against dry;
  * tail: noise, then silence, measured as the host's --tail auto measures it;
  * transfer curve: a slow full-scale sine with reverb, swirl and tone out of
    the way, and a ramp through zero slow enough to show the bit depth's steps;
  * pitch over time: a steady tone's spectrogram, where swirl shows.
It writes docs/programs/*.png and the page docs/programs.md.

Needs Debian's python3-numpy and python3-matplotlib (run with /usr/bin/python3).
Usage: tools/pictures/render_pictures.py [--host PATH] [--docs DIR]
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

RATE = 44100
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TAIL_DB = -90.0  # where the host's --tail auto ends a render
SWEEP_LOW, SWEEP_HIGH = 20.0, 20000.0
BURST_SECONDS = 0.5
RAMP_STEPS = 8  # the ramp spans this many steps of the bit depth each side of zero
TONE_HZ = 2000
TONE_SECONDS = 8.0  # one cycle of the slower swirl oscillator
PITCH_CENTS = 60


def write_wav(path, samples):
    """Mono 32-bit float WAV."""
    data = np.asarray(samples, dtype="<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """Float or integer PCM WAV as an array of shape (frames, channels)."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:  # extensible: the real format leads the sub-format GUID
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    code, channels, _, _, _, bits = fmt
    if code == 3:
        x = np.frombuffer(data, dtype="<f4" if bits == 32 else "<f8")
    elif bits == 24:
        raw = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        x = (raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16))
        x = np.where(x >= 1 << 23, x - (1 << 24), x) / float(1 << 23)
    else:
        x = np.frombuffer(data, dtype="<i2") / 32768.0
    return np.asarray(x, dtype=np.float64).reshape(-1, channels)


def find_host(explicit):
    candidates = [explicit] if explicit else [
        os.path.join(ROOT, "build", d, "palekiln-host") for d in ("release", "x86_64", "tools")]
    for c in candidates:
        if c and os.access(c, os.X_OK):
            return c
    sys.exit("palekiln-host not found; build it (tools/demo.sh) or pass --host PATH")


def run(host, *args):
    done = subprocess.run([host, *args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("palekiln-host %s failed: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout


def test_signals():
    t = np.arange(int(4.0 * RATE)) / RATE
    f0, f1, length = SWEEP_LOW, SWEEP_HIGH, t[-1]
    k = np.log(f1 / f0)
    sweep = 10 ** (-12 / 20) * np.sin(2 * np.pi * f0 * length / k * (np.exp(t / length * k) - 1))
    fade = int(0.01 * RATE)
    sweep[:fade] *= np.linspace(0, 1, fade)
    sweep[-fade:] *= np.linspace(1, 0, fade)

    # Noise at -12 dBFS RMS, fixed seed: the pictures must not change between runs.
    burst = np.random.default_rng(1).standard_normal(int(BURST_SECONDS * RATE)) * 10 ** (-12 / 20)

    slow = np.sin(2 * np.pi * 1.0 * np.arange(int(2.2 * RATE)) / RATE)
    tone = 10 ** (-12 / 20) * np.sin(2 * np.pi * TONE_HZ * np.arange(int(TONE_SECONDS * RATE)) / RATE)
    return sweep, burst, slow, tone


def ramp_signal(bits):
    """Silence while the parameters settle, then a ramp through zero so slow
    that one step of the bit depth spans hundreds of samples."""
    step = 2.0 ** -(bits - 1)
    settle = np.zeros(int(0.3 * RATE))
    ramp = np.linspace(-RAMP_STEPS * step, RAMP_STEPS * step, int(2.0 * RATE))
    return np.concatenate([settle, ramp]), len(settle)


def band_smooth(freqs, power, centres, fraction=6):
    """Mean power in bands 1/fraction octave wide around each centre."""
    half = 2 ** (1 / (2 * fraction))
    out = np.empty(len(centres))
    for i, c in enumerate(centres):
        sel = (freqs >= c / half) & (freqs < c * half)
        out[i] = power[sel].mean() if sel.any() else np.nan
    return out


def magnitude_response(dry, wet):
    n = max(len(dry), len(wet))
    spectrum_dry = np.abs(np.fft.rfft(dry, n)) ** 2
    freqs = np.fft.rfftfreq(n, 1 / RATE)
    centres = np.geomspace(SWEEP_LOW * 1.15, SWEEP_HIGH / 1.15, 170)
    reference = band_smooth(freqs, spectrum_dry, centres)
    curves = []
    for ch in range(wet.shape[1]):
        processed = band_smooth(freqs, np.abs(np.fft.rfft(wet[:, ch], n)) ** 2, centres)
        curves.append(10 * np.log10(processed / reference + 1e-30))
    return centres, curves


def peak_envelope(x, window=0.005):
    """Largest magnitude in each window, in dBFS: the level a -90 dBFS test sees."""
    hop = int(window * RATE)
    frames = len(x) // hop
    peaks = np.abs(x[:frames * hop]).reshape(frames, hop).max(axis=1)
    return np.arange(frames) * window, 20 * np.log10(peaks + 1e-12)


def pitch_track(x, centre):
    """Spectrogram around `centre` Hz: times, offsets in cents, level in dB."""
    window = int(0.25 * RATE)  # fine enough in pitch, quick enough for the 0.45 Hz wobble
    hop = int(0.025 * RATE)
    pad = 1 << 16
    taper = np.hanning(window)
    freqs = np.fft.rfftfreq(pad, 1 / RATE)
    cents = 1200 * np.log2(np.maximum(freqs, 1) / centre)
    keep = np.abs(cents) <= PITCH_CENTS
    columns, times = [], []
    for start in range(0, len(x) - window, hop):
        spectrum = np.abs(np.fft.rfft(x[start:start + window] * taper, pad))[keep]
        columns.append(20 * np.log10(spectrum + 1e-9))
        times.append((start + window / 2) / RATE)
    image = np.array(columns).T
    return np.array(times), cents[keep], image - image.max()


def differ(a, b, tolerance):
    return bool(np.nanmax(np.abs(np.asarray(a) - np.asarray(b))) > tolerance)


def hz_label(f):
    return "%dk" % (f // 1000) if f >= 1000 else "%d" % f


def draw(title, subtitle, bits, signals, outputs, path):
    sweep, burst, slow, tone = signals
    fig = plt.figure(figsize=(13, 7.6), dpi=100)
    grid = fig.add_gridspec(2, 6, height_ratios=(1, 0.9), hspace=0.42, wspace=1.1)
    fig.suptitle(title, fontsize=12, x=0.01, y=0.985, ha="left", fontweight="bold")
    fig.text(0.01, 0.935, subtitle, fontsize=9.5, ha="left")

    ax = fig.add_subplot(grid[0, 0:2])
    freqs, curves = magnitude_response(sweep, outputs["sweep"])
    ax.axhline(0, color="0.55", lw=1, ls="--", label="dry")
    if differ(curves[0], curves[1], 0.5):
        ax.semilogx(freqs, curves[0], color="C0", lw=1.3, label="left")
        ax.semilogx(freqs, curves[1], color="C1", lw=1.1, label="right")
    else:
        ax.semilogx(freqs, curves[0], color="C0", lw=1.3, label="left = right")
    ticks = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
    ax.set_xticks(ticks)
    ax.set_xticklabels([hz_label(f) for f in ticks])
    ax.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    ax.set_xlim(SWEEP_LOW, SWEEP_HIGH)
    ax.set_ylim(-48, 18)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("level re dry (dB)")
    ax.set_title("Frequency response (sweep 20 Hz-20 kHz, -12 dBFS)", fontsize=9)
    ax.grid(True, which="both", alpha=0.25)
    ax.legend(fontsize=7, loc="lower left")

    ax = fig.add_subplot(grid[0, 2:4])
    wet = outputs["burst"]
    ring = (len(wet) - len(burst)) / RATE  # the host's own --tail auto length
    start = len(burst) - int(0.1 * RATE)
    envelopes = [peak_envelope(wet[start:, ch]) for ch in range(wet.shape[1])]
    t = envelopes[0][0] - 0.1
    if differ(envelopes[0][1], envelopes[1][1], 3.0):
        ax.plot(t, envelopes[0][1], color="C0", lw=1.0, label="left")
        ax.plot(t, envelopes[1][1], color="C1", lw=0.9, label="right")
    else:
        ax.plot(t, envelopes[0][1], color="C2", lw=1.1, label="left = right")
    ax.axhline(TAIL_DB, color="0.55", lw=1, ls="--", label="%d dBFS" % TAIL_DB)
    ax.axvline(0, color="0.3", lw=0.8)
    ax.axvline(ring, color="C3", lw=1.0, ls=":", label="rings out: %.2f s" % ring)
    ax.set_xlim(-0.1, max(0.25, ring * 1.15))
    ax.set_ylim(-110, 0)
    ax.set_xlabel("time after the input ends (s)")
    ax.set_ylabel("peak level, 5 ms (dBFS)")
    ax.set_title("Tail after %.1f s of noise at -12 dBFS" % BURST_SECONDS, fontsize=9)
    ax.grid(True, alpha=0.25)
    ax.legend(fontsize=7, loc="lower left")  # below the noise, where no tail is yet

    ax = fig.add_subplot(grid[0, 4:6])
    settle = int(0.2 * RATE)  # past the parameter glide at the start
    x, y = slow[settle:], outputs["slow"][settle:len(slow), 0]
    ax.plot([-1, 1], [-1, 1], color="0.55", lw=1, ls="--", label="unity")
    ax.plot(x, y, color="C4", lw=0.9, label="output")
    ax.set_xlim(-1.05, 1.05)
    lim = max(1.05, float(np.abs(y).max()) * 1.05)
    ax.set_ylim(-lim, lim)
    ax.set_xlabel("input")
    ax.set_ylabel("output")
    ax.set_title("Transfer curve (verb, swirl, tone off)", fontsize=9)
    ax.grid(True, alpha=0.25)
    ax.legend(fontsize=7, loc="upper left")
    ramp, ramp_start = outputs["ramp_in"]
    rx, ry = ramp[ramp_start:], outputs["ramp"][ramp_start:len(ramp), 0]
    step = 2.0 ** -(bits - 1)
    h = (RAMP_STEPS - 2) * step
    zoom = ax.inset_axes([0.6, 0.08, 0.37, 0.37])
    near = np.abs(rx) < h
    zoom.plot([-h, h], [-h, h], color="0.55", lw=0.8, ls="--")
    zoom.plot(rx[near], ry[near], color="C4", lw=0.9)
    zoom.set_xlim(-h, h)
    top = max(h, float(np.abs(ry[near]).max()) * 1.1)
    zoom.set_ylim(-top, top)
    zoom.set_xticks([])
    zoom.set_yticks([])
    # Where the converter stage is off (16 bits at the full rate) nothing is
    # quantised, and the inset says so rather than implying steps.
    # The mu-law model's levels crowd together near zero, finer than the
    # uniform steps of its bit depth.
    levels = len(np.unique(ry[near])) / near.sum()
    zoom.set_title("near zero: ±%d steps of %d bits" % (RAMP_STEPS - 2, bits), fontsize=7, pad=2)
    remark = "no steps" if levels > 0.5 else "mu-law: finer\nsteps near zero" if levels > 0.02 else ""
    if remark:
        zoom.text(0.05, 0.92, remark, transform=zoom.transAxes, fontsize=7, va="top")

    ax_l = fig.add_subplot(grid[1, 0:3])
    ax_r = fig.add_subplot(grid[1, 3:6], sharey=ax_l)
    for ax, ch, name in ((ax_l, 0, "left"), (ax_r, 1, "right")):
        times, cents, image = pitch_track(outputs["tone"][:, ch], TONE_HZ)
        ax.pcolormesh(times, cents, image, shading="auto", cmap="magma", vmin=-40, vmax=0,
                      rasterized=True)
        ax.axhline(0, color="0.8", lw=0.6, ls="--")
        ax.set_xlabel("time (s)")
        ax.set_title("Pitch over time, %s: a steady %d Hz tone (verb off)" % (name, TONE_HZ),
                     fontsize=9)
    ax_l.set_ylabel("pitch re the tone (cents)")
    ax_l.set_ylim(-PITCH_CENTS, PITCH_CENTS)

    fig.subplots_adjust(left=0.06, right=0.985, top=0.86, bottom=0.08)
    fig.savefig(path, dpi=100)
    plt.close(fig)


def parameters(host, state):
    rows = []
    for line in run(host, "info", "--tsv", *state).splitlines():
        fields = line.split("\t")
        if fields[0] == "param":
            rows.append((fields[2], fields[3] + (" " + fields[4] if fields[4] else "")))
    return rows


def programs(host):
    names = []
    for line in run(host, "info", "--tsv").splitlines():
        fields = line.split("\t")
        if fields[0] == "program":
            names.append((int(fields[1]), fields[2]))
    return names


def slug(text):
    out = "".join(c.lower() if c.isalnum() else "-" for c in text)
    while "--" in out:
        out = out.replace("--", "-")
    return out.strip("-")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--host", help="palekiln-host to use (default: the one in build/)")
    parser.add_argument("--docs", default=os.path.join(ROOT, "docs"), help="where programs.md and programs/ go")
    args = parser.parse_args()
    host = find_host(args.host)
    picture_dir = os.path.join(args.docs, "programs")
    os.makedirs(picture_dir, exist_ok=True)

    signals = test_signals()
    entries = [("Defaults", "defaults", [])]
    entries += [("%d · %s" % (i, name), "%02d-%s" % (i, slug(name)), ["--program", str(i)])
                for i, name in programs(host)]

    page = [
        "# The programs, measured",
        "",
        "Generated by `tools/pictures/render_pictures.py` through the command-line host "
        "(`palekiln-host render`), at %d Hz with the default block size. Each figure shows:" % RATE,
        "",
        "- **Frequency response**: an exponential sweep from 20 Hz to 20 kHz at -12 dBFS, "
        "processed, against the dry sweep (0 dB), smoothed in sixth-octave bands. "
        "Reverb, drive, the sampler models, Rate and Tone all shape it. Left and right are "
        "drawn separately where they differ by more than half a decibel.",
        "- **Tail**: half a second of noise at -12 dBFS, then silence; the peak level in 5 ms "
        "windows, from just before the noise stops. \"Rings out\" is the time from the end of "
        "the input until the output stays below -90 dBFS for good, the same measure "
        "`palekiln-host render` uses to end a file (`--tail auto`), so a render of your own "
        "material ends about that long after it (louder material rings a little longer). "
        "Each panel's time axis is scaled to its tail. With 8 or 12 bits the tail stops short: "
        "once it falls to the converter's smallest step (about -42 dBFS at 8 bits, -66 dBFS at "
        "12) it flickers between that step and silence, then stays silent.",
        "- **Transfer curve**: a 1 Hz sine at full scale, output against input, with Verb, Swirl "
        "and Tone at 0 so the static curve shows how drive and model saturation bend it. The "
        "inset enlarges a slow ramp through zero, a few steps of the program's bit depth wide: "
        "the staircase there is the Bits setting cutting the signal into steps, softened a "
        "little by the model's reconstruction filter. At 16 bits and the full 44.1 kHz rate "
        "the converter stage is off, so those programs show a smooth line (\"no steps\"); "
        "lower Bits or Rate to switch it on. The MPC60 model quantises on a mu-law curve, whose "
        "levels crowd together near zero, so its steps there are finer than the bit depth's.",
        "- **Pitch over time**: a steady %d Hz tone at -12 dBFS with Verb at 0, as a "
        "spectrogram in cents around the tone (brighter is louder). Swirl mixes the sound with a "
        "copy of itself whose delay two slow oscillators (0.45 Hz and 0.13 Hz) sweep: the "
        "straight line at 0 cents is the direct sound, the wavy one the delayed copy, its pitch "
        "rising while the delay shortens and falling while it grows, left and right in opposite "
        "directions. With Swirl at 0 only the straight line is left." % TONE_HZ,
        "",
        "**The ripple at low frequencies.** Below a few hundred hertz most programs' responses "
        "swing by several decibels, differently left and right. This is not a tone control at "
        "work: the swirl's moving delayed copy adds to the direct sound and cancels it in turn "
        "(a comb whose notches sweep), and the reverb's rooms have resonances that a sixth-octave "
        "band at low frequency holds too few of to average out. With Verb and Swirl at 0 the "
        "same measurement is flat within a decibel below 300 Hz.",
        "",
        "Regenerate with `/usr/bin/python3 tools/pictures/render_pictures.py` after building the host.",
        "",
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for name, signal in zip(("sweep", "burst", "slow", "tone"), signals):
            write_wav(os.path.join(tmp, name + ".wav"), signal)
        for title, key, state in entries:
            out = {name: os.path.join(tmp, "%s-%s.wav" % (key, name))
                   for name in ("sweep", "burst", "slow", "ramp", "tone")}
            values = parameters(host, state)
            bits = int(round(float(dict(values)["Bits"].split()[0])))
            ramp, ramp_start = ramp_signal(bits)
            write_wav(os.path.join(tmp, "ramp.wav"), ramp)
            static = ["--set", "Verb=0", "--set", "Swirl=0", "--set", "Tone=0"]
            run(host, "render", os.path.join(tmp, "sweep.wav"), out["sweep"], "--quiet", *state)
            run(host, "render", os.path.join(tmp, "burst.wav"), out["burst"], "--quiet", *state)
            run(host, "render", os.path.join(tmp, "slow.wav"), out["slow"], "--quiet", "--tail", "0",
                *state, *static)
            run(host, "render", os.path.join(tmp, "ramp.wav"), out["ramp"], "--quiet", "--tail", "0",
                *state, *static)
            run(host, "render", os.path.join(tmp, "tone.wav"), out["tone"], "--quiet", "--tail", "0",
                *state, "--set", "Verb=0")
            outputs = {name: read_wav(out[name]) for name in out}
            outputs["ramp_in"] = (ramp, ramp_start)
            picture = os.path.join(picture_dir, key + ".png")
            subtitle = ", ".join("%s %s" % v for v in values)
            draw(title, subtitle, bits, signals, outputs, picture)
            page += ["## " + title, ""]
            page += ["| " + " | ".join(n for n, _ in values) + " |",
                     "|" + "---|" * len(values),
                     "| " + " | ".join(v for _, v in values) + " |", ""]
            page += ["![%s](programs/%s.png)" % (title, key), ""]
            print(picture)
    with open(os.path.join(args.docs, "programs.md"), "w") as f:
        f.write("\n".join(page))
    print(os.path.join(args.docs, "programs.md"))


if __name__ == "__main__":
    main()
