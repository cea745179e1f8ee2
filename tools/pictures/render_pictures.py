#!/usr/bin/python3
"""Pictures of every factory program, made through the command-line host.

For the defaults and each program it renders three test signals with
palekiln-host and draws one figure:
  * magnitude response: an exponential sweep at -12 dBFS, processed against dry;
  * impulse response envelope: the reverb tail of a single click;
  * transfer curve: a slow full-scale sine with reverb, swirl and tone out of
    the way, so drive, saturation and quantisation steps show.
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
IMPULSE_SECONDS = 8.0
TAIL_DB = -90.0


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
    f0, f1, length = 20.0, 20000.0, t[-1]
    k = np.log(f1 / f0)
    sweep = 10 ** (-12 / 20) * np.sin(2 * np.pi * f0 * length / k * (np.exp(t / length * k) - 1))
    fade = int(0.01 * RATE)
    sweep[:fade] *= np.linspace(0, 1, fade)
    sweep[-fade:] *= np.linspace(1, 0, fade)

    impulse = np.zeros(int(0.05 * RATE))
    impulse[0] = 0.5

    slow = np.sin(2 * np.pi * 1.0 * np.arange(int(2.2 * RATE)) / RATE)
    return sweep, impulse, slow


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
    centres = np.geomspace(25, 18000, 160)
    reference = band_smooth(freqs, spectrum_dry, centres)
    curves = []
    for ch in range(wet.shape[1]):
        processed = band_smooth(freqs, np.abs(np.fft.rfft(wet[:, ch], n)) ** 2, centres)
        curves.append(10 * np.log10(processed / reference + 1e-30))
    return centres, curves


def envelope(wet, window=0.01):
    hop = int(window * RATE)
    energy = (wet ** 2).mean(axis=1)
    frames = len(energy) // hop
    rms = np.sqrt(energy[:frames * hop].reshape(frames, hop).mean(axis=1))
    return np.arange(frames) * window, 20 * np.log10(rms + 1e-12)


def draw(title, bits, sweep, sweep_out, impulse_out, slow, slow_out, path):
    fig, axes = plt.subplots(1, 3, figsize=(13, 3.6), dpi=100)
    fig.suptitle(title, fontsize=11, x=0.01, ha="left")

    ax = axes[0]
    freqs, curves = magnitude_response(sweep, sweep_out)
    ax.axhline(0, color="0.55", lw=1, ls="--", label="dry")
    for curve, name, colour in zip(curves, ("left", "right"), ("C0", "C1")):
        ax.semilogx(freqs, curve, color=colour, lw=1.3, label="processed " + name)
    ax.set_xlim(25, 18000)
    ax.set_ylim(-48, 18)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("level re dry (dB)")
    ax.set_title("Magnitude response (sweep, -12 dBFS)", fontsize=9)
    ax.grid(True, which="both", alpha=0.25)
    ax.legend(fontsize=7, loc="lower left")

    ax = axes[1]
    t, env = envelope(impulse_out)
    ax.plot(t, env, color="C2", lw=1.2)
    ax.axhline(TAIL_DB, color="0.55", lw=1, ls="--", label="%d dBFS" % TAIL_DB)
    audible = np.nonzero(env > TAIL_DB)[0]
    if len(audible):
        ax.axvline(t[audible[-1]], color="C3", lw=0.8, ls=":", label="rings out: %.2f s" % t[audible[-1]])
    ax.set_xlim(0, IMPULSE_SECONDS)
    ax.set_ylim(-120, 0)
    ax.set_xlabel("time (s)")
    ax.set_ylabel("RMS, 10 ms (dBFS)")
    ax.set_title("Impulse response envelope (click at -6 dBFS)", fontsize=9)
    ax.grid(True, alpha=0.25)
    ax.legend(fontsize=7, loc="upper right")

    ax = axes[2]
    settle = int(0.2 * RATE)  # past the parameter glide at the start
    x, y = slow[settle:], slow_out[settle:len(slow), 0]
    ax.plot([-1, 1], [-1, 1], color="0.55", lw=1, ls="--", label="unity")
    ax.plot(x, y, color="C4", lw=0.9, label="output (left)")
    ax.set_xlim(-1.05, 1.05)
    lim = max(1.05, float(np.abs(y).max()) * 1.05)
    ax.set_ylim(-lim, lim)
    ax.set_xlabel("input")
    ax.set_ylabel("output")
    ax.set_title("Transfer curve (1 Hz sine, full scale; verb, swirl, tone off)", fontsize=9)
    ax.grid(True, alpha=0.25)
    ax.legend(fontsize=7, loc="upper left")
    # Close to zero, a dozen steps of the program's bit depth wide.
    h = min(0.05, max(0.002, 12.0 / 2 ** (bits - 1)))
    zoom = ax.inset_axes([0.6, 0.08, 0.37, 0.37])
    near = np.abs(x) < h
    zoom.plot([-h, h], [-h, h], color="0.55", lw=0.8, ls="--")
    zoom.step(x[near], y[near], where="post", color="C4", lw=0.8)
    zoom.set_xlim(-h, h)
    zoom.set_ylim(-h, h)
    zoom.set_xticks([])
    zoom.set_yticks([])
    zoom.set_title("near zero, ±%.3g" % h, fontsize=7, pad=2)

    fig.tight_layout(rect=(0, 0, 1, 0.93))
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

    sweep, impulse, slow = test_signals()
    entries = [("Defaults", "defaults", [])]
    entries += [("%d · %s" % (i, name), "%02d-%s" % (i, slug(name)), ["--program", str(i)])
                for i, name in programs(host)]

    page = [
        "# The programs, measured",
        "",
        "Generated by `tools/pictures/render_pictures.py` through the command-line host "
        "(`palekiln-host render`), at %d Hz with the default block size. Each figure shows:" % RATE,
        "",
        "- **Magnitude response**: an exponential sweep from 20 Hz to 20 kHz at -12 dBFS, "
        "processed, against the dry sweep (0 dB), smoothed in sixth-octave bands. "
        "Reverb, drive and the sampler models all add to it.",
        "- **Impulse response envelope**: a single click at -6 dBFS and what follows it, "
        "as RMS level in 10 ms windows; the dotted line marks where it falls below -90 dBFS for good.",
        "- **Transfer curve**: a 1 Hz sine at full scale, output against input, with Verb, Swirl "
        "and Tone at 0 so the static curve shows: drive and model saturation bend it, "
        "the bit depth cuts it into steps, shown enlarged around zero.",
        "",
        "Regenerate with `/usr/bin/python3 tools/pictures/render_pictures.py` after building the host.",
        "",
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("sweep", "impulse", "slow"):
            write_wav(os.path.join(tmp, name + ".wav"), locals()[name])
        for title, key, state in entries:
            out = {name: os.path.join(tmp, "%s-%s.wav" % (key, name)) for name in ("sweep", "impulse", "slow")}
            run(host, "render", os.path.join(tmp, "sweep.wav"), out["sweep"], "--quiet", *state)
            run(host, "render", os.path.join(tmp, "impulse.wav"), out["impulse"], "--quiet",
                "--tail", str(IMPULSE_SECONDS), *state)
            run(host, "render", os.path.join(tmp, "slow.wav"), out["slow"], "--quiet", "--tail", "0", *state,
                "--set", "Verb=0", "--set", "Swirl=0", "--set", "Tone=0")
            picture = os.path.join(picture_dir, key + ".png")
            values = parameters(host, state)
            bits = float(dict(values)["Bits"].split()[0])
            draw(title + "  —  " + ", ".join("%s %s" % v for v in values[:2] + values[3:6]), bits,
                 sweep, read_wav(out["sweep"]), read_wav(out["impulse"]), slow, read_wav(out["slow"]), picture)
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
