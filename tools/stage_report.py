#!/usr/bin/python3
"""Plays the stage headless with the autopilot over a set of seeds and reports.

For each seed the game runs in a scratch folder (a copy of mydat/) as
    mojidan --headless --autopilot --seed N --frames F --dump PIPE --dump-at every:K
and the state dump is read as it is written. The report is a PNG with the live
enemies, live bullets and lives over the run (boss fights shaded) and a table:
per seed the stage frame reached, the lives lost and where, the bombs used and
whether the stage was cleared; then the lives lost per wave over all seeds.

Waves come from the stage script itself: column 22 (the first spare column)
holds each row's wave number; a wave runs from its first row's stage frame to
the next wave's first row.

Usage: tools/stage_report.py [--seeds 1-20] [--jobs 2] [--binary build/mojidan]
                             [--plot docs/stage_report.png] [--table FILE]
Needs python3-matplotlib for the plot (Debian package); without it only the
table is written.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOSS_FRAMES = (3350, 8700)


def parse_seeds(text):
    seeds = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            seeds.extend(range(int(a), int(b) + 1))
        elif part:
            seeds.append(int(part))
    return seeds


def read_waves(script_path):
    """[(first stage frame, wave number)] sorted, from the script's column 22."""
    with open(script_path, "rb") as f:
        lines = f.read().split(b"\r\n")[2:]
    first = {}
    for raw in lines:
        fields = [x for x in raw.split(b",") if x]
        if len(fields) < 28:
            continue
        frame, wave = int(fields[0]), int(fields[22])
        first[wave] = min(first.get(wave, frame), frame)
    return sorted((f, w) for w, f in first.items())


def place_of(stage_frame, boss, waves):
    """The wave, or the boss fight, that a moment of the run belongs to."""
    if boss and boss.get("active") == 1:
        return "boss 1" if boss.get("phase", 0) <= 1 else "boss 2"
    name = "before W1"
    for first, wave in waves:
        if stage_frame >= first:
            name = "W%d" % wave
    return name


def live_bullets(d):
    n = sum(len(g["bullets"]) for g in d.get("shot_groups", []))
    shots = d.get("boss_shots")
    if shots and shots.get("state", 0) > 0:
        n += len(shots["bullets"])
    return n


def run_seed(args, seed, waves):
    work = tempfile.mkdtemp(prefix="mojidan-stage-")
    try:
        shutil.copytree(os.path.join(ROOT, "mydat"), os.path.join(work, "mydat"))
        pipe = os.path.join(work, "dump.pipe")
        os.mkfifo(pipe)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        cmd = [args.binary, "--headless", "--autopilot", "--seed", str(seed), "--frames",
               str(args.frames), "--dump", pipe, "--dump-at", "every:%d" % args.every]
        proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        samples = []  # (pass, stage_frame, enemies, bullets, lives, boss_active)
        result = {"seed": seed, "reached": 0, "cleared": False, "losses": [], "bombs": 0,
                  "boss1": False, "boss2": False, "peak_bullets": 0, "peak_at": 0,
                  "boss_spans": [], "samples": samples}
        prev_lives, prev_bomb_age, in_game, over, boss_from = None, None, False, False, None
        with open(pipe, "r", encoding="utf-8") as dump:
            # Read to the end even after the run is over, so that the game never
            # writes into a closed pipe.
            for line in dump:
                if over:
                    continue
                d = json.loads(line)
                if d["scene"] != 1:
                    over = in_game and d["scene"] == 0
                    continue
                in_game = True
                sf = d["stage_frame"]
                boss = d.get("boss") or {}
                bullets = live_bullets(d)
                lives = d["player"]["lives"]
                samples.append((d["frame"], sf, len(d["enemies"]), bullets, lives,
                                boss.get("active", 0)))
                result["reached"] = max(result["reached"], sf)
                if bullets > result["peak_bullets"]:
                    result["peak_bullets"], result["peak_at"] = bullets, sf
                if boss.get("active") == 1:
                    result["boss1" if boss.get("phase", 0) <= 1 else "boss2"] = True
                    if boss_from is None:
                        boss_from = d["frame"]
                elif boss_from is not None:
                    result["boss_spans"].append((boss_from, d["frame"]))
                    boss_from = None
                if prev_lives is not None and lives < prev_lives:
                    for _ in range(prev_lives - lives):
                        result["losses"].append((sf, place_of(sf, boss, waves)))
                prev_lives = lives
                bom = d["bom"]
                if bom["active"] == 1 and (prev_bomb_age is None or bom["age"] < prev_bomb_age):
                    result["bombs"] += 1
                prev_bomb_age = bom["age"] if bom["active"] == 1 else None
                if d["stage_clear"] == 1:
                    result["cleared"] = True
        if boss_from is not None and samples:
            result["boss_spans"].append((boss_from, samples[-1][0]))
        proc.wait()
        err = proc.stderr.read().decode("utf-8", "replace").strip()
        if proc.returncode != 0:
            result["error"] = "exit %d: %s" % (proc.returncode, err)
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def table(results, waves):
    out = []
    out.append("| seed | stage frame reached | cleared | lives lost (stage frame: where) "
               "| bombs | peak live bullets |")
    out.append("|---:|---:|:---:|---|---:|---:|")
    for r in results:
        losses = ", ".join("%d: %s" % (sf, where) for sf, where in r["losses"]) or "none"
        out.append("| %d | %d | %s | %s | %d | %d (at %d) |" %
                   (r["seed"], r["reached"], "yes" if r["cleared"] else "no", losses,
                    r["bombs"], r["peak_bullets"], r["peak_at"]))
    n = len(results)
    total = sum(len(r["losses"]) for r in results)
    per_place = {}
    for r in results:
        for _, where in r["losses"]:
            per_place[where] = per_place.get(where, 0) + 1
    out.append("")
    out.append("Runs: %d; reached the first boss: %d; met the second boss: %d; cleared: %d." %
               (n, sum(r["boss1"] or r["reached"] >= BOSS_FRAMES[0] for r in results),
                sum(r["boss2"] for r in results), sum(r["cleared"] for r in results)))
    out.append("Lives lost: %d; bombs used: %d; peak live bullets (sampled): %d." %
               (total, sum(r["bombs"] for r in results),
                max((r["peak_bullets"] for r in results), default=0)))
    if total:
        worst = max(per_place.items(), key=lambda kv: kv[1])
        out.append("Lives lost per place: " + ", ".join(
            "%s %d" % kv for kv in sorted(per_place.items(), key=lambda kv: -kv[1])) +
            "; the largest share is %s with %.0f%%." % (worst[0], 100.0 * worst[1] / total))
        stage_only = {k: v for k, v in per_place.items() if not k.startswith("boss")}
        stage_total = sum(stage_only.values())
        if stage_total:
            w = max(stage_only.items(), key=lambda kv: kv[1])
            out.append("Of the %d lost to ordinary waves, the largest share is %s with %.0f%%." %
                       (stage_total, w[0], 100.0 * w[1] / stage_total))
    for r in results:
        if "error" in r:
            out.append("seed %d: %s" % (r["seed"], r["error"]))
    return "\n".join(out) + "\n"


def plot(results, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is missing (apt-get install python3-matplotlib): no plot",
              file=sys.stderr)
        return False
    fig, axes = plt.subplots(3, 1, figsize=(11, 8), sharex=True,
                             gridspec_kw={"height_ratios": [2, 2, 1]})
    # The run whose length is the median stands out; the others are faint.
    ordered = sorted(results, key=lambda r: r["samples"][-1][0] if r["samples"] else 0)
    mid = ordered[len(ordered) // 2] if ordered else None
    for r in results:
        s = r["samples"]
        if not s:
            continue
        t0 = s[0][0]
        t = [(p - t0) / 60.0 for p, *_ in s]
        strong = r is mid
        style = dict(lw=1.4 if strong else 0.6, alpha=1.0 if strong else 0.25,
                     color="C0" if strong else "grey")
        axes[0].plot(t, [x[2] for x in s], **style)
        axes[1].plot(t, [x[3] for x in s], **dict(style, color="C3" if strong else "grey"))
        axes[2].step(t, [x[4] for x in s], where="post",
                     **dict(style, color="C2" if strong else "grey"))
        for a, b in r["boss_spans"]:
            for ax in axes:
                ax.axvspan((a - t0) / 60.0, (b - t0) / 60.0, color="orange",
                           alpha=0.25 if strong else 0.03, lw=0)
    if mid is not None and mid["samples"]:
        t0 = mid["samples"][0][0]
        for k, (a, b) in enumerate(mid["boss_spans"]):
            axes[0].text((a - t0) / 60.0, axes[0].get_ylim()[1] * 0.92, " boss %d" % (k + 1),
                         fontsize=8, color="darkorange")
    axes[0].set_ylabel("live enemies")
    axes[1].set_ylabel("live bullets")
    axes[2].set_ylabel("lives")
    axes[2].set_ylim(-0.2, 3.4)
    axes[2].set_xlabel("seconds of play (60 passes a second); shaded: boss fights")
    cleared = sum(r["cleared"] for r in results)
    fig.suptitle("Stage run by the autopilot, %d seeds (%d cleared); seed %s drawn strong" %
                 (len(results), cleared, mid["seed"] if mid else "-"))
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, dpi=90)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "mojidan"))
    ap.add_argument("--seeds", default="1-20")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--frames", type=int, default=60000)
    ap.add_argument("--every", type=int, default=10)
    ap.add_argument("--plot", default=os.path.join(ROOT, "docs", "stage_report.png"))
    ap.add_argument("--table", default="", help="also write the table to this file")
    args = ap.parse_args()
    args.binary = os.path.abspath(args.binary)
    if not os.access(args.binary, os.X_OK):
        sys.exit("no game binary at %s (build it first, or pass --binary)" % args.binary)
    waves = read_waves(os.path.join(ROOT, "mydat", "load", "storyH0.csv"))
    seeds = parse_seeds(args.seeds)
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda s: run_seed(args, s, waves), seeds))
    text = table(results, waves)
    sys.stdout.write(text)
    if args.table:
        with open(args.table, "w") as f:
            f.write(text)
    if args.plot and plot(results, args.plot):
        print("plot: %s" % args.plot)


if __name__ == "__main__":
    main()
