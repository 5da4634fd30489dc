#!/usr/bin/python3
"""Renders the sound of a whole-stage autopilot run through the real mixer and
measures it.

The game runs headless with MOJIDAN_SOUND_CAPTURE set, so SDL_mixer mixes what the
game asks for, 1/60 s of sound per pass, into a WAV file (platform/sound_capture.cpp).
This prints the share of clipped samples over the run and in its worst second, the
peak, the RMS level and the loudness (ITU-R BS.1770: K-weighted, gated, in LUFS).
Needs sox, which applies the K-weighting filters.

Usage (from the repository root, after make build):
  /usr/bin/python3 tools/sound_report.py [--seed 1] [--wav run.wav] [--frames N]
  /usr/bin/python3 tools/sound_report.py --measure run.wav   # an existing WAV
"""
import argparse
import array
import math
import os
import subprocess
import sys
import tempfile
import time
import wave

FULL_SCALE = 32768.0
# SDL_mixer clamps its sum to the 16-bit range: a clamped sample sits at the rail.
CLIP_VALUES = (32767, -32767, -32768)


def db(x):
    return 20 * math.log10(x) if x > 0 else float("-inf")


def render(args, wav_path):
    env = dict(os.environ, MOJIDAN_SOUND_CAPTURE=wav_path)
    cmd = [args.binary, "--headless", "--autopilot", "--seed", str(args.seed)]
    if args.frames:
        cmd += ["--frames", str(args.frames)]
    start = time.monotonic()
    done = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    # SDL's disk driver announces itself on stderr; anything else is shown.
    for line in done.stderr.splitlines():
        if "disk i/o audio driver" not in line and "Writing to file" not in line:
            print(line, file=sys.stderr)
    if done.returncode != 0:
        sys.exit("sound_report: %s exited with %d" % (" ".join(cmd), done.returncode))
    return time.monotonic() - start


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit("sound_report: %s is not 16-bit" % path)
        rate, channels = w.getframerate(), w.getnchannels()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return rate, channels, samples


def k_weighting(rate):
    """The two BS.1770 filter stages for this rate, as sox biquad arguments
    (b0 b1 b2 a0 a1 a2), derived from the analogue prototype as libebur128 does."""
    # High shelf, about +4 dB above 1.7 kHz: the head's effect.
    f0, gain, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (gain / 20)
    vb = vh ** 0.4996667741545416
    shelf = [vh + vb * k / q + k * k, 2 * (k * k - vh), vh - vb * k / q + k * k,
             1 + k / q + k * k, 2 * (k * k - 1), 1 - k / q + k * k]
    # High-pass at about 38 Hz.
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    high = [a0, -2 * a0, a0, a0, 2 * (k * k - 1), 1 - k / q + k * k]  # b stays 1, -2, 1
    return shelf, high


def loudness(path, rate, channels):
    """Integrated loudness (gated) and the loudest 3 s, in LUFS."""
    shelf, high = k_weighting(rate)
    cmd = ["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-"]
    cmd += ["biquad"] + ["%.17g" % c for c in shelf] + ["biquad"] + ["%.17g" % c for c in high]
    raw = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    z = array.array("f", raw)
    if sys.byteorder != "little":
        z.byteswap()
    # Mean square per 100 ms step, all channels weighted 1 (left and right).
    step = rate // 10 * channels
    steps = []
    for i in range(0, len(z) - step + 1, step):
        part = z[i:i + step]
        steps.append(sum(v * v for v in part) / (rate // 10))

    def lufs(ms):
        return -0.691 + 10 * math.log10(ms) if ms > 0 else float("-inf")

    blocks = [sum(steps[i:i + 4]) / 4 for i in range(len(steps) - 3)]  # 400 ms, 75 % overlap
    above = [b for b in blocks if lufs(b) > -70]
    integrated = float("-inf")
    if above:
        gate = lufs(sum(above) / len(above)) - 10
        kept = [b for b in above if lufs(b) > gate]
        integrated = lufs(sum(kept) / len(kept))
    short = [sum(steps[i:i + 30]) / 30 for i in range(len(steps) - 29)]  # 3 s windows
    loudest = max(short) if short else 0
    return integrated, lufs(loudest), short.index(loudest) / 10 if short else 0


def clock(seconds):
    return "%d:%04.1f" % (seconds // 60, seconds % 60)


def report(path, wall=None):
    rate, channels, samples = read_wav(path)
    n = len(samples)
    if n == 0:
        sys.exit("sound_report: %s holds no sound" % path)
    second = rate * channels
    clipped_total = 0
    per_second = []
    for i in range(0, n, second):
        part = samples[i:i + second]
        clipped = sum(part.count(v) for v in CLIP_VALUES)
        clipped_total += clipped
        per_second.append((clipped / len(part), i // second))
    peak = max(max(samples), -min(samples)) / FULL_SCALE
    rms = math.sqrt(sum(v * v for v in samples) / n) / FULL_SCALE
    integrated, loudest, loudest_at = loudness(path, rate, channels)
    worst = sorted(per_second, reverse=True)

    print("sound of the run: %s, %s, %d Hz, %d channels" %
          (path, clock(n / second), rate, channels))
    if wall is not None:
        print("rendered in %.1f s" % wall)
    print("clipped samples, whole run: %.3f %% (%d of %d)" %
          (100.0 * clipped_total / n, clipped_total, n))
    print("clipped samples, worst second: %.3f %%%s" %
          (100 * worst[0][0], " (at %s)" % clock(worst[0][1]) if worst[0][0] > 0 else ""))
    print("seconds with any clipping: %d of %d" %
          (sum(1 for share, _ in per_second if share > 0), len(per_second)))
    print("peak: %.2f dBFS" % db(peak))
    print("RMS: %.2f dBFS" % db(rms))
    print("loudness, integrated: %.1f LUFS" % integrated)
    print("loudness, loudest 3 s: %.1f LUFS (from %s)" % (loudest, clock(loudest_at)))
    return 100.0 * clipped_total / n, 100 * worst[0][0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default="build/mojidan")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--frames", type=int, default=0, help="end after N passes")
    parser.add_argument("--wav", help="keep the rendered sound in this file")
    parser.add_argument("--measure", metavar="WAV", help="measure this file, render nothing")
    args = parser.parse_args()
    if args.measure:
        report(args.measure)
        return
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.abspath(args.wav) if args.wav else os.path.join(tmp, "run.wav")
        wall = render(args, path)
        report(path, wall)


if __name__ == "__main__":
    main()
