#!/usr/bin/python3
"""Plays the stage headless with the autopilot and reports what a player feels.

Each run plays the whole stage from the title, in a scratch folder holding a
copy of mydat/, as
    mojidan --headless --autopilot --autopilot-skill SKILL --seed N
            --frames F --dump PIPE --dump-at every:K
and the state dump is read as it is written. A run is one skill and one seed;
--skill both plays every seed with the expert and with the human skill.

Every K-th pass of play is a sample. Each sample belongs to a place: the wave
whose script rows its stage frame falls in (the first spare column of the
script, column 22, holds each row's wave; a wave runs from its first row to
the next wave's first row or the next boss), the stretch after boss 1 before
the next wave, or a boss phase (boss 1a, 1b, 2a, 2b: the boss's phases 0 to
3, entry included). Per place and skill, over the runs that reached it (how
many, and the seconds each spent there):

  on screen   enemy bullets whose glyph's middle is on the screen (the text's
              middle for text, the image's place for images): mean, peak
  near        on-screen bullets whose glyph's middle lies within 100 px of the
              ship's centre: mean, peak
  threat      share of samples in which some bullet, flying straight on at its
              present speed and direction, would come within its hit radius
              plus the ship's 1.8 px of a ship that stood still, within 60
              passes; the bullet's point is the one the game tests (a text
              bullet's top-left corner, an image bullet's place moved half its
              font size down and right, a boss bullet's always so moved)
  gap         in the band 120 px tall above the ship and 200 px to each side
              (inside the ship's 10 px wall margins), each bullet's tested
              point blocks its hit radius plus the ship's on either side; the
              sample's gap is the widest free stretch of the band. Reported:
              the narrowest over the samples, and the median
  lost, bombs lives lost and bombs started while in the place
  enemies     enemies of the place's script rows: destroyed, escaped (gone
              while outside the area the ship's shots can reach), cleared
              (gone when a boss came); for enemies of 1000 hit points and
              more separately

Per skill, each text bullet colour seen on screen (enemy bullets and the
boss's apart): the least WCAG contrast against the grid's resting colour under
the glyph's middle (blue, or a boss's red) and the black between the grid's
glyphs (samples of a bomb or a boss's defeat wave are left out),
its distance in RGB from white, the ship's and the shots' colour, and the
least distance from the colour of an enemy on screen at the same moment.

The ship measures count only samples with the ship in play (not re-entering).
Per run: whether it cleared, the lives lost and where, the bombs, the peaks of
on-screen and of all live bullets, the stage length (from the first game pass
to the clear), and how long the screen held no enemy bullet before each boss.

Usage: tools/stage_report.py [--skill human|expert|both] [--seeds 1-20]
                             [--jobs 2] [--binary build/mojidan]
                             [--plot docs/stage_report.png] [--table FILE]
Needs python3-matplotlib for the plot (Debian package); without it only the
table is written.
"""

import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOSS_FRAMES = (3350, 8700)
SKILLS = ("expert", "human")
SHIP_RADIUS = 1.8
NEAR = 100.0             # pixels from the ship's centre
THREAT_PASSES = 60       # a bullet that would reach a still ship within this is a threat
BAND_HEIGHT = 120.0      # the band above the ship in which the gap is measured
BAND_HALF_WIDTH = 200.0
WALL = 10.0              # the ship's centre keeps this far from the sides
BIG_HP = 1000
EMPTY_LIMIT = 4.0        # seconds with nothing to shoot or dodge, the pre-boss quiet apart
Z95 = 1.959964           # two-sided 95 %
# Where a head can be while the ship's shots can still reach it: shots fly to
# 30 px above the screen, and an enemy leaves only 300 px or more beyond an edge.
REACH_LEFT, REACH_RIGHT, REACH_TOP, REACH_BOTTOM = -80.0, 80.0, -100.0, 80.0


def parse_seeds(text):
    seeds = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            seeds.extend(range(int(a), int(b) + 1))
        elif part:
            seeds.append(int(part))
    return seeds


def read_script(path):
    """The script's rows: (stage frame, text, hit points, wave)."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")[2:]
    rows = []
    for raw in lines:
        fields = [x for x in raw.split(b",") if x]
        if len(fields) < 28:
            continue
        rows.append((int(fields[0]), fields[1].decode("cp932"), int(fields[15]),
                     int(fields[22])))
    return rows


def wave_starts(rows):
    """[(first stage frame, wave number)] sorted."""
    first = {}
    for frame, _, _, wave in rows:
        first[wave] = min(first.get(wave, frame), frame)
    return sorted((f, w) for w, f in first.items())


def place_of(stage_frame, boss, waves, met=len(BOSS_FRAMES)):
    """The wave, the stretch after a boss, or the boss phase of a moment; met is
    how many bosses the run has met (the clock shows a boss's frame for a
    moment before it comes, and again once it is gone)."""
    if boss and boss.get("active") == 1:
        phase = boss.get("phase", 0)
        return "boss %d%s" % (1 if phase <= 1 else 2, "ab"[phase % 2])
    name = "before W1"
    for first, wave in waves:
        if stage_frame >= first:
            name = "W%d" % wave
    # The stage clock resumes at the boss's frame; the next wave starts later.
    for number, boss_frame in enumerate(BOSS_FRAMES[:met], 1):
        nxt = [f for f, _ in waves if f > boss_frame]
        if boss_frame <= stage_frame < (nxt[0] if nxt else 1 << 30):
            name = "after boss %d" % number
    return name


def place_order(waves):
    """Places in the order a run meets them."""
    order = ["before W1"]
    bosses = list(enumerate(BOSS_FRAMES, 1))
    for first, wave in waves:
        while bosses and first > bosses[0][1]:
            n = bosses.pop(0)[0]
            order += ["boss %da" % n, "boss %db" % n, "after boss %d" % n]
        order.append("W%d" % wave)
    for n, _ in bosses:
        order += ["boss %da" % n, "boss %db" % n]
    return order


def row_place(rows, waves, text, spawn_frame):
    """The place of the script row an enemy came from: the latest row with its
    text at or before the frame it was spawned by (hit-stops only add to that)."""
    best = None
    for frame, row_text, _, wave in rows:
        if row_text == text and frame <= spawn_frame + 1 and (best is None or frame > best[0]):
            best = (frame, wave)
    if best is None:
        return place_of(spawn_frame, None, waves)
    return "W%d" % best[1]


# --- Geometry -----------------------------------------------------------------

_ONE_BYTE = {}


def glyph_width(text, size):
    """Full-width glyphs are two bytes in CP932 and as wide as the font's size."""
    one_byte = _ONE_BYTE.get(text)
    if one_byte is None:
        try:
            one_byte = len(text.encode("cp932")) == 1
        except UnicodeEncodeError:
            one_byte = False
        _ONE_BYTE[text] = one_byte
    return size // 2 if one_byte else size


def glyph_middle(b, size):
    """Where the glyph is seen: text is drawn from its top-left, an image around its place."""
    if b.get("as_image") == 1:
        return b["x"], b["y"]
    return b["x"] + glyph_width(b.get("text", ""), size) / 2.0, b["y"] + size / 2.0


def test_point(b, size, boss_store):
    """The point the game tests against the ship."""
    shift = size // 2 if boss_store else (size // 2) * b.get("as_image", 0)
    return b["x"] + shift, b["y"] + shift


# --- Colours -------------------------------------------------------------------

WHITE = (255, 255, 255)
READABLE = 4.5           # WCAG contrast for text of body size
GRID_PITCH = 8


def luminance(rgb):
    """WCAG relative luminance of an sRGB colour given as 0..255 components."""
    def channel(c):
        c = c / 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(min(max(int(c), 0), 255)) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """WCAG contrast ratio of two colours, 1 to 21."""
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def distance(a, b):
    return math.sqrt(sum((x - y) * (x - y) for x, y in zip(a, b)))


def resting_grid(mode, x, y, w, h):
    """The grid's base colour at a point, as the game paints it in each mode;
    components keep their low 8 bits as the kit packs them."""
    cx = int(min(max(x, 0), w - 1)) // GRID_PITCH * GRID_PITCH
    cy = int(min(max(y, 0), h - 1)) // GRID_PITCH * GRID_PITCH
    if mode == 2:
        red = 255 - cy // (h // 200)
    elif mode == 3:
        red = (255 - cx // (w // 120)) + (255 - cy // (h // 120))
    else:
        red = 0
    return (int(red) & 255, 0, 255)


def grid_at_rest(d):
    """False while a bomb or a boss's defeat wave paints the grid (the grey
    aura around a boss covers only its surroundings and is left out)."""
    return d.get("bom", {}).get("active") != 1 and (d.get("boss") or {}).get("defeat_wave") != 1


def least(a, b):
    """The smaller of two figures, either of which may be None (not seen)."""
    if a is None:
        return b
    return a if b is None else min(a, b)


def colour_sample(d, fonts, seen):
    """Adds the sample's on-screen bullet colours to seen: (r, g, b, store) ->
    [bullets, least contrast, least distance from an enemy on screen, bullets
    under 4.5:1]."""
    if not grid_at_rest(d):
        return
    w, h = fonts.screen_w, fonts.screen_h
    mode = (d.get("point") or {}).get("state", 0)
    enemy_colours = set()
    for e in d.get("enemies", []):
        if "red" in e and -40 <= e["x"] <= w and -40 <= e["y"] <= h:
            enemy_colours.add((int(e["red"]), int(e["green"]), int(e["blue"])))
    for bullets, font, boss_store in stores(d):
        size = fonts.sizes[fonts.index(font)]
        for b in bullets:
            if b["state"] != 1 or "red" not in b:
                continue
            mx, my = glyph_middle(b, size)
            if not (0 <= mx <= w and 0 <= my <= h):
                continue
            if b.get("as_image") == 1:
                continue  # images carry their own colours
            colour = (int(b["red"]), int(b["green"]), int(b["blue"]))
            key = colour + ("boss" if boss_store else "enemy",)
            entry = seen.setdefault(key, [0, None, None, 0])
            entry[0] += 1
            grid = resting_grid(mode, mx, my, w, h)
            c = min(contrast(colour, grid), contrast(colour, (0, 0, 0)))
            entry[1] = least(entry[1], c)
            entry[3] += c < READABLE
            for ec in enemy_colours:
                entry[2] = least(entry[2], distance(colour, ec))


def colour_table(results):
    """Each colour the enemies' bullets showed; the bosses pick theirs at random,
    so theirs are summed up in one line."""
    seen = {}
    for r in results:
        for key, (n, c, e, under) in r.get("colours", {}).items():
            k = key if key[3] == "enemy" else ("boss",)
            m = seen.setdefault(k, [0, None, None, 0, None, set()])
            m[0] += n
            m[3] += under
            m[5].add(key[:3])
            m[1] = least(m[1], c)
            m[2] = least(m[2], e)
            m[4] = least(m[4], distance(key[:3], WHITE))
    if not seen:
        return []
    out = ["| bullet colour | bullets seen | least contrast on the resting grid | under 4.5:1 "
           "| from white | least from an enemy on screen |",
           "|---|---:|---:|---:|---:|---:|"]
    for key in sorted(seen, key=lambda k: (k[0] == "boss", -seen[k][0])):
        n, c, e, under, white, colours = seen[key]
        name = ("the bosses' (%d colours)" % len(colours) if key[0] == "boss" else
                "(%d, %d, %d)" % key[:3])
        out.append("| %s | %d | %s | %s | %.0f | %s |" % (
            name, n, "%.1f:1" % c if c is not None else "–", percent(under, n), white,
            "%.0f" % e if e is not None else "–"))
    return out


def reaches(px, py, vx, vy, sx, sy, reach, steps):
    """Whether a point moving straight by (vx, vy) a step comes within reach of
    (sx, sy) within steps steps."""
    dx, dy = sx - px, sy - py
    v2 = vx * vx + vy * vy
    t = 0.0
    if v2 > 1e-12:
        t = (dx * vx + dy * vy) / v2
        t = 0.0 if t < 0 else (steps if t > steps else t)
    ex, ey = dx - vx * t, dy - vy * t
    return ex * ex + ey * ey < reach * reach


def widest_gap(blocked, lo, hi):
    """The longest stretch of [lo, hi] that none of the intervals covers."""
    if hi <= lo:
        return 0.0
    best, edge = 0.0, lo
    for a, b in sorted(blocked):
        if a > edge:
            best = max(best, min(a, hi) - edge)
        edge = max(edge, b)
        if edge >= hi:
            break
    return max(best, hi - edge)


def reachable(x, y, screen_w, screen_h):
    return (REACH_LEFT <= x <= screen_w + REACH_RIGHT and
            REACH_TOP <= y <= screen_h + REACH_BOTTOM)


def head_motion(e):
    """An enemy's motion per update step."""
    return (math.cos(e["angle"]) * e["speed"] + e["vx"],
            math.sin(e["angle"]) * e["speed"] + e["vy"])


def fate_of(last, steps, boss_came, screen_w, screen_h):
    """How an enemy last seen as `last`, gone steps update steps later, left."""
    vx, vy = head_motion(last)
    x, y = last["x"] + vx * steps, last["y"] + vy * steps
    if not reachable(x, y, screen_w, screen_h):
        return "escaped"
    return "cleared" if boss_came else "destroyed"


class Fonts:
    """The bullet fonts' pixel sizes and hit radii, as the game made them."""

    def __init__(self, sizes, radii, screen_w, screen_h):
        self.sizes, self.radii = sizes, radii
        self.screen_w, self.screen_h = screen_w, screen_h

    def index(self, font):
        return min(max(font, 0), len(self.sizes) - 1)


def stores(d):
    """(bullets, font, boss store) of every store with bullets."""
    for g in d.get("shot_groups", []):
        yield g["bullets"], g["font"], False
    shots = d.get("boss_shots")
    if shots and shots.get("state", 0) > 0:
        yield shots["bullets"], shots["font"], True


def measure(d, fonts, steps_per_pass):
    """The sample's bullet measures: on screen, live, near, threat, gap."""
    w, h = fonts.screen_w, fonts.screen_h
    ship = d["player"]
    sx, sy = ship["x"], ship["y"]
    in_play = ship["state"] == 1
    horizon = THREAT_PASSES * steps_per_pass
    lo, hi = max(WALL, sx - BAND_HALF_WIDTH), min(w - WALL, sx + BAND_HALF_WIDTH)
    on_screen = live = near = 0
    threat = False
    blocked = []
    near2 = NEAR * NEAR
    band_top = sy - BAND_HEIGHT
    for bullets, font, boss_store in stores(d):
        fi = fonts.index(font)
        size, reach = fonts.sizes[fi], fonts.radii[fi] + SHIP_RADIUS
        for b in bullets:
            if b["state"] != 1:
                continue
            live += 1
            mx, my = glyph_middle(b, size)
            if 0 <= mx <= w and 0 <= my <= h:
                on_screen += 1
                if in_play and (mx - sx) * (mx - sx) + (my - sy) * (my - sy) < near2:
                    near += 1
            if not in_play:
                continue
            px, py = test_point(b, size, boss_store)
            if not threat:
                a, v = b["angle"], b["speed"]
                threat = reaches(px, py, math.cos(a) * v, math.sin(a) * v, sx, sy, reach,
                                 horizon)
            if band_top <= py < sy and lo - reach < px < hi + reach:
                blocked.append((px - reach, px + reach))
    gap = widest_gap(blocked, lo, hi) if in_play else None
    return {"on_screen": on_screen, "live": live, "near": near if in_play else None,
            "threat": threat if in_play else None, "gap": gap}


def enemy_on_screen(d, fonts):
    """Some glyph of a live enemy or the boss lies on the screen."""
    boss = d.get("boss") or {}
    if boss.get("active") == 1:
        return True
    for e in d["enemies"]:
        for part in e["parts"]:
            x, y = part.get("x", e["x"]), part.get("y", e["y"])
            if 0 <= x < fonts.screen_w and 0 <= y < fonts.screen_h:
                return True
    return False


# --- One run ------------------------------------------------------------------

def new_place():
    return {"runs": 1, "samples": 0, "ship_samples": 0, "on_screen_sum": 0, "on_screen_peak": 0,
            "near_sum": 0, "near_peak": 0, "threat": 0, "gaps": [], "lost": 0, "bombs": 0,
            "enemies": {"destroyed": 0, "escaped": 0, "cleared": 0},
            "big": {"destroyed": 0, "escaped": 0, "cleared": 0}}


class RunReader:
    """Reads one run's samples in order and keeps what the report needs."""

    def __init__(self, rows, waves, fonts):
        self.rows, self.waves, self.fonts = rows, waves, fonts
        self.places = {}
        self.samples = []  # (pass, on screen, near, lives, boss active)
        self.losses = []   # (stage frame, place)
        self.bombs = 0
        self.lost_armed = 0  # lives lost with a bomb in stock
        self.cleared = False
        self.reached = 0
        self.peak_on_screen = self.peak_live = 0
        self.first_pass = self.clear_pass = None
        self.boss_spans = []
        self.quiet = {}    # boss number: seconds without enemy bullets on screen before it
        self.colours = {}
        self.tracked = {}  # enemy slot: what was last seen of it
        self.prev = None
        self.boss_from = None
        self.met = 0       # bosses met so far
        self.last_bullet_pass = None
        self.in_game = False
        self.over = False
        self.empty_from = None  # (pass, place) where the screen last went empty
        self.empty = []         # (seconds, place) of each stretch, the pre-boss ones left out

    def place(self, name):
        if name not in self.places:
            self.places[name] = new_place()
        return self.places[name]

    def enemy_gone(self, t, d, boss_came):
        steps = (d["frame"] - t["pass"]) * (d["double_speed"] + 1)
        fate = fate_of(t["last"], steps, boss_came, self.fonts.screen_w, self.fonts.screen_h)
        p = self.place(t["place"])
        p["enemies"][fate] += 1
        if t["max_hp"] >= BIG_HP:
            p["big"][fate] += 1

    def follow_enemies(self, d, boss_came):
        now = {e["slot"]: e for e in d["enemies"]}
        for slot in list(self.tracked):
            t, e = self.tracked[slot], now.get(slot)
            if e is None or e["age"] < t["last"]["age"] or e["max_hp"] != t["max_hp"]:
                self.enemy_gone(t, d, boss_came)
                del self.tracked[slot]
        for slot, e in now.items():
            if slot in self.tracked:
                self.tracked[slot]["last"], self.tracked[slot]["pass"] = e, d["frame"]
                continue
            text = "".join(p["text"] for p in e["parts"])
            spawn = d["stage_frame"] - e["age"]
            self.tracked[slot] = {"last": e, "pass": d["frame"], "max_hp": e["max_hp"],
                                  "place": row_place(self.rows, self.waves, text, spawn)}

    def follow_empty(self, d, name, empty, boss_came):
        """Stretches with no enemy and no enemy bullet on screen; the one a boss
        ends is the quiet before it and is not counted."""
        if empty and self.empty_from is None:
            self.empty_from = (d["frame"], name)
        if not empty and self.empty_from is not None:
            if not boss_came:
                start, place = self.empty_from
                self.empty.append(((d["frame"] - start) / 60.0, place))
            self.empty_from = None

    def take(self, d):
        if self.over:
            return
        if d["scene"] != 1:
            self.over = self.in_game and d["scene"] == 0
            return
        if not self.in_game:
            self.in_game, self.first_pass = True, d["frame"]
        if self.cleared:
            return
        sf = d["stage_frame"]
        boss = d.get("boss") or {}
        boss_on = boss.get("active") == 1
        was_boss = self.prev is not None and (self.prev.get("boss") or {}).get("active") == 1
        if boss_on:
            self.met = max(self.met, 1 if boss.get("phase", 0) <= 1 else 2)
        name = place_of(sf, boss, self.waves, self.met)
        p = self.place(name)
        m = measure(d, self.fonts, d["double_speed"] + 1)
        lives = d["player"]["lives"]
        self.reached = max(self.reached, sf)
        self.samples.append((d["frame"], m["on_screen"], m["near"], lives, boss_on))
        self.peak_on_screen = max(self.peak_on_screen, m["on_screen"])
        self.peak_live = max(self.peak_live, m["live"])

        p["samples"] += 1
        p["on_screen_sum"] += m["on_screen"]
        p["on_screen_peak"] = max(p["on_screen_peak"], m["on_screen"])
        if m["near"] is not None:
            p["ship_samples"] += 1
            p["near_sum"] += m["near"]
            p["near_peak"] = max(p["near_peak"], m["near"])
            p["threat"] += 1 if m["threat"] else 0
            p["gaps"].append(m["gap"])

        if boss_on and not was_boss:
            number = 1 if boss.get("phase", 0) <= 1 else 2
            if self.last_bullet_pass is not None:
                self.quiet[number] = (d["frame"] - self.last_bullet_pass) / 60.0
            self.boss_from = d["frame"]
        if not boss_on and self.boss_from is not None:
            self.boss_spans.append((self.boss_from, d["frame"]))
            self.boss_from = None
        if m["on_screen"] > 0:
            self.last_bullet_pass = d["frame"]
        self.follow_empty(d, name, m["on_screen"] == 0 and not boss_on and
                          not enemy_on_screen(d, self.fonts), boss_on and not was_boss)

        self.follow_enemies(d, boss_on and not was_boss)
        colour_sample(d, self.fonts, self.colours)

        if self.prev is not None:
            lost = self.prev["player"]["lives"] - lives
            for _ in range(max(lost, 0)):
                self.losses.append((sf, name))
                p["lost"] += 1
                if self.prev["bom"]["num"] > 0:
                    self.lost_armed += 1
            bom, before = d["bom"], self.prev["bom"]
            if bom["active"] == 1 and (before["active"] != 1 or bom["age"] < before["age"]):
                self.bombs += 1
                p["bombs"] += 1
        elif d["bom"]["active"] == 1:
            self.bombs += 1
            p["bombs"] += 1
        self.prev = d
        if d["stage_clear"] == 1:
            self.cleared, self.clear_pass = True, d["frame"]

    def result(self, skill, seed, error):
        if self.boss_from is not None and self.samples:
            self.boss_spans.append((self.boss_from, self.samples[-1][0]))
        length = None
        if self.cleared and self.first_pass is not None:
            length = (self.clear_pass - self.first_pass) / 60.0
        return {"skill": skill, "seed": seed, "reached": self.reached, "cleared": self.cleared,
                "losses": self.losses, "lost_armed": self.lost_armed, "bombs": self.bombs, "places": self.places,
                "peak_on_screen": self.peak_on_screen, "peak_live": self.peak_live,
                "length": length, "quiet": self.quiet, "boss_spans": self.boss_spans,
                "samples": self.samples, "colours": self.colours, "empty": self.empty,
                "error": error}


def scratch_data(work, data=ROOT):
    shutil.copytree(os.path.join(data, "mydat"), os.path.join(work, "mydat"))
    return dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


def read_fonts(binary):
    """The bullet fonts' sizes and hit radii from the first dump of a short run."""
    work = tempfile.mkdtemp(prefix="mojidan-stage-")
    try:
        env = scratch_data(work)
        out = os.path.join(work, "first.jsonl")
        subprocess.run([binary, "--headless", "--frames", "2", "--dump-all", "--dump", out,
                        "--dump-at", "0-1"], cwd=work, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out, encoding="utf-8") as f:
            res = json.loads(f.readline())["resources"]
        return Fonts(res["font_bullet_size"], res["bullet_hit_radius"], res["screen_w"],
                     res["screen_h"])
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_one(job):
    binary, frames, every, skill, seed, rows, fonts, data = job
    waves = wave_starts(rows)
    work = tempfile.mkdtemp(prefix="mojidan-stage-")
    try:
        env = scratch_data(work, data)
        pipe = os.path.join(work, "dump.pipe")
        os.mkfifo(pipe)
        cmd = [binary, "--headless", "--autopilot", "--autopilot-skill", skill, "--seed",
               str(seed), "--frames", str(frames), "--dump", pipe, "--dump-at",
               "every:%d" % every]
        proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        reader = RunReader(rows, waves, fonts)
        with open(pipe, "r", encoding="utf-8") as dump:
            # Read to the end even after the run is over, so that the game never
            # writes into a closed pipe.
            for line in dump:
                if not reader.over:
                    reader.take(json.loads(line))
        proc.wait()
        err = proc.stderr.read().decode("utf-8", "replace").strip()
        error = "exit %d: %s" % (proc.returncode, err) if proc.returncode != 0 else None
        return reader.result(skill, seed, error)
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- Tables ---------------------------------------------------------------------

def merge_places(results):
    merged = {}
    for r in results:
        for name, p in r["places"].items():
            if name not in merged:
                merged[name] = new_place()
                merged[name]["runs"] = 0
            m = merged[name]
            for key in ("runs", "samples", "ship_samples", "on_screen_sum", "near_sum", "threat",
                        "lost", "bombs"):
                m[key] += p[key]
            m["on_screen_peak"] = max(m["on_screen_peak"], p["on_screen_peak"])
            m["near_peak"] = max(m["near_peak"], p["near_peak"])
            m["gaps"].extend(p["gaps"])
            for kind in ("enemies", "big"):
                for fate, n in p[kind].items():
                    m[kind][fate] += n
    return merged


def percent(a, b):
    return "%.0f %%" % (100.0 * a / b) if b else "–"


def fates(f):
    total = f["destroyed"] + f["escaped"] + f["cleared"]
    if not total:
        return "–"
    text = "%d / %d" % (f["destroyed"], f["escaped"])
    return text + (" (+%d)" % f["cleared"] if f["cleared"] else "")


def place_table(results, order, every):
    merged = merge_places(results)
    total_lost = sum(p["lost"] for p in merged.values())
    out = ["| place | runs | s a run | on screen mean / peak | near ship mean / peak | threat "
           "| gap narrowest / median | lives lost | bombs | enemies destroyed / escaped "
           "| ≥ 1000 hp destroyed / escaped |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name in order + sorted(set(merged) - set(order)):
        p = merged.get(name)
        if not p or not p["samples"]:
            continue
        ship = p["ship_samples"]
        near = "%.1f / %d" % (p["near_sum"] / ship, p["near_peak"]) if ship else "–"
        gap = "–"
        if p["gaps"]:
            gap = "%d / %d" % (min(p["gaps"]), statistics.median(p["gaps"]))
        lost = "%d" % p["lost"] + (" (%s)" % percent(p["lost"], total_lost) if p["lost"] else "")
        out.append("| %s | %d | %.1f | %.1f / %d | %s | %s | %s | %s | %d | %s | %s |" % (
            name, p["runs"], p["samples"] * every / 60.0 / p["runs"],
            p["on_screen_sum"] / p["samples"],
            p["on_screen_peak"], near, percent(p["threat"], ship), gap, lost, p["bombs"],
            fates(p["enemies"]), fates(p["big"])))
    return out


def summary(results):
    runs = len(results)
    cleared = [r for r in results if r["cleared"]]
    lengths = [r["length"] for r in cleared if r["length"] is not None]
    merged = merge_places(results)
    big = {"destroyed": 0, "escaped": 0, "cleared": 0}
    for p in merged.values():
        for fate, n in p["big"].items():
            big[fate] += n
    big_total = sum(big.values())
    lost = sum(len(r["losses"]) for r in results)
    line = ("%d runs, cleared %d (%s); lives lost %d (%.2f a run; %d with a bomb in stock); "
            "bombs %d (%.2f a run)" %
            (runs, len(cleared), percent(len(cleared), runs), lost, lost / runs if runs else 0,
             sum(r["lost_armed"] for r in results),
             sum(r["bombs"] for r in results),
             sum(r["bombs"] for r in results) / runs if runs else 0))
    if lengths:
        line += "; stage length of the clears: median %s (%s to %s)" % (
            clock(statistics.median(lengths)), clock(min(lengths)), clock(max(lengths)))
    line += "; enemies of ≥ 1000 hp destroyed %s of %d (%d escaped, %d cleared by a boss)" % (
        percent(big["destroyed"], big_total), big_total, big["escaped"], big["cleared"])
    for number in (1, 2):
        quiet = [r["quiet"][number] for r in results if number in r["quiet"]]
        if quiet:
            line += "; no enemy bullet on screen before boss %d: median %.1f s" % (
                number, statistics.median(quiet))
    return line + "."


def clock(seconds):
    return "%d:%02d" % (seconds // 60, seconds % 60)


def seed_table(results):
    out = ["| seed | stage frame reached | cleared | length | lives lost (stage frame: where) "
           "| bombs | peak bullets on screen / live |",
           "|---:|---:|:---:|---:|---|---:|---:|"]
    for r in results:
        losses = ", ".join("%d: %s" % (sf, where) for sf, where in r["losses"]) or "none"
        out.append("| %d | %d | %s | %s | %s | %d | %d / %d |" % (
            r["seed"], r["reached"], "yes" if r["cleared"] else "no",
            clock(r["length"]) if r["length"] is not None else "–", losses, r["bombs"],
            r["peak_on_screen"], r["peak_live"]))
    return out


def report(by_skill, order, every, title=None):
    out = []
    if title:
        out += ["## %s" % title, ""]
    out += target_table(by_skill, order)
    out.append("")
    for skill, results in by_skill.items():
        seeds = [r["seed"] for r in results]
        out.append("### %s, seeds %s" % (skill, seed_list(seeds)))
        out.append("")
        out.append(summary(results))
        out.append("")
        out += place_table(results, order, every)
        out.append("")
        out += seed_table(results)
        out.append("")
        colours = colour_table(results)
        if colours:
            out += colours
            out.append("")
        for r in results:
            if r["error"]:
                out.append("seed %d: %s" % (r["seed"], r["error"]))
    return "\n".join(out) + "\n"


def wilson(k, n):
    """95 % interval of a share of k in n (Wilson's), as fractions."""
    if n == 0:
        return 0.0, 1.0
    p = k / n
    centre = (p + Z95 * Z95 / (2 * n)) / (1 + Z95 * Z95 / n)
    half = Z95 * math.sqrt(p * (1 - p) / n + Z95 * Z95 / (4 * n * n)) / (1 + Z95 * Z95 / n)
    return max(0.0, centre - half), min(1.0, centre + half)


def share(k, n):
    lo, hi = wilson(k, n)
    return "%s (%.0f–%.0f %%)" % (percent(k, n), 100 * lo, 100 * hi)


def halves(order):
    """The waves before the first boss and those after it."""
    first = order.index("boss 1a")
    return ([p for p in order[:first] if p.startswith("W")],
            [p for p in order[first:] if p.startswith("W")])


def target_table(by_skill, order):
    """The stage's targets, each with what this set of runs shows."""
    out = ["| target | measured | met |", "|---|---|:---:|"]

    def row(name, measured, met):
        out.append("| %s | %s | %s |" % (name, measured, "yes" if met else "**no**"))

    human, expert = by_skill.get("human"), by_skill.get("expert")
    if human:
        n = len(human)
        cleared = sum(1 for r in human if r["cleared"])
        lo, hi = wilson(cleared, n)
        row("human clears 30–70 %, interval inside 25–75 %", share(cleared, n),
            0.30 <= cleared / n <= 0.70 and lo >= 0.25 and hi <= 0.75)
        early = {"W1", "W2", "W3"}
        clean = sum(1 for r in human if not any(place in early for _, place in r["losses"]))
        row("human loses no life in W1–W3 on ≥ 95 % of runs", share(clean, n), clean / n >= 0.95)
        merged = merge_places(human)
        total = sum(p["lost"] for p in merged.values())
        if total:
            worst = max(merged, key=lambda name: merged[name]["lost"])
            row("no place holds over 35 % of the human's losses",
                "%s: %s of %d" % (worst, percent(merged[worst]["lost"], total), total),
                merged[worst]["lost"] / total <= 0.35)
        first, second = halves(order)

        def near(name):
            p = merged.get(name)
            return p["near_sum"] / p["ship_samples"] if p and p["ship_samples"] else 0.0
        a = max(first, key=near) if first else None
        b = max(second, key=near) if second else None
        if a and b:
            row("the hardest wave of the second half is above the first half's (near ship)",
                "%s %.2f against %s %.2f" % (b, near(b), a, near(a)), near(b) > near(a))
    for skill, results in by_skill.items():
        for number in (1, 2):
            quiet = [r["quiet"][number] for r in results if number in r["quiet"]]
            if quiet:
                q = statistics.median(quiet)
                row("%s: a quiet of about 3 s before boss %d" % (skill, number),
                    "median %.1f s (%.1f to %.1f)" % (q, min(quiet), max(quiet)),
                    2.5 <= q <= 4.0)
        stretches = [(sec, place, r["seed"]) for r in results for sec, place in r["empty"]]
        if stretches:
            sec, place, seed = max(stretches)
            over = sum(1 for r in results if any(t > EMPTY_LIMIT for t, _ in r["empty"]))
            row("%s: nothing to shoot or dodge for at most %.0f s (the quiets apart)" %
                (skill, EMPTY_LIMIT),
                "longest %.1f s in %s (seed %d); runs with one over: %d of %d" %
                (sec, place, seed, over, len(results)), over == 0)
    if expert:
        big = {"destroyed": 0, "escaped": 0, "cleared": 0}
        for p in merge_places(expert).values():
            for fate, k in p["big"].items():
                big[fate] += k
        n = sum(big.values())
        if n:
            row("expert destroys ≥ 80 % of the enemies of 1 000 hp and more",
                share(big["destroyed"], n), big["destroyed"] / n >= 0.80)
    return out


def seed_list(seeds):
    if seeds and seeds == list(range(seeds[0], seeds[-1] + 1)) and len(seeds) > 2:
        return "%d–%d" % (seeds[0], seeds[-1])
    return ", ".join(str(s) for s in seeds)


# --- Plot -------------------------------------------------------------------------

def plot(by_skill, order, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is missing (apt-get install python3-matplotlib): no plot",
              file=sys.stderr)
        return False
    skills = list(by_skill)
    fig = plt.figure(figsize=(6 * len(skills) + 1, 10))
    grid = fig.add_gridspec(4, len(skills), height_ratios=[2, 2, 1, 2])
    rows = (("bullets on screen", 1, "C3"), ("bullets within 100 px", 2, "C1"),
            ("lives", 3, "C2"))
    top = None
    for col, skill in enumerate(skills):
        results = by_skill[skill]
        # The run whose length is the median stands out; the others are faint.
        ordered = sorted(results, key=lambda r: r["samples"][-1][0] if r["samples"] else 0)
        mid = ordered[len(ordered) // 2] if ordered else None
        for row, (label, field, colour) in enumerate(rows):
            ax = fig.add_subplot(grid[row, col], sharex=top)
            top = top or ax
            for r in results:
                s = r["samples"]
                if not s:
                    continue
                t0 = s[0][0]
                t = [(x[0] - t0) / 60.0 for x in s]
                y = [x[field] if x[field] is not None else 0 for x in s]
                strong = r is mid
                style = dict(lw=1.2 if strong else 0.5, alpha=1.0 if strong else 0.2,
                             color=colour if strong else "grey")
                if field == 3:
                    ax.step(t, y, where="post", **style)
                else:
                    ax.plot(t, y, **style)
                for a, b in r["boss_spans"]:
                    ax.axvspan((a - t0) / 60.0, (b - t0) / 60.0, color="orange",
                               alpha=0.25 if strong else 0.02, lw=0)
            if field == 3:
                ax.set_ylim(-0.2, 3.4)
                ax.set_xlabel("seconds of play; shaded: boss fights")
            if col == 0:
                ax.set_ylabel(label)
            if row == 0:
                cleared = sum(r["cleared"] for r in results)
                ax.set_title("%s: %d runs, %d cleared; seed %s drawn strong" %
                             (skill, len(results), cleared, mid["seed"] if mid else "-"),
                             fontsize=10)
    # Per place, the share of time under threat for each skill.
    ax = fig.add_subplot(grid[3, :])
    names = [n for n in order if any(n in r["places"] for rs in by_skill.values() for r in rs)]
    width = 0.8 / len(skills)
    for k, skill in enumerate(skills):
        merged = merge_places(by_skill[skill])
        share = [100.0 * merged[n]["threat"] / merged[n]["ship_samples"]
                 if n in merged and merged[n]["ship_samples"] else 0 for n in names]
        ax.bar([i + (k - (len(skills) - 1) / 2) * width for i in range(len(names))], share,
               width, label=skill, color="C%d" % k)
    ax.set_xticks(range(len(names)))
    ax.set_xticklabels(names, rotation=45, ha="right", fontsize=8)
    ax.set_ylabel("% of time under threat\n(reach within 60 passes)")
    ax.legend(fontsize=8)
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, dpi=80)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "mojidan"))
    ap.add_argument("--skill", choices=("human", "expert", "both"), default="both")
    ap.add_argument("--seeds", default="1-20")
    ap.add_argument("--tune-seeds", default="",
                    help="the seeds the stage is shaped on; with --check-seeds, both sets "
                         "are played and reported apart, the plot from the checking set")
    ap.add_argument("--check-seeds", default="", help="the seeds the stage is checked on")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--frames", type=int, default=60000)
    ap.add_argument("--every", type=int, default=5)
    ap.add_argument("--plot", default=os.path.join(ROOT, "docs", "stage_report.png"))
    ap.add_argument("--table", default="", help="also write the table to this file")
    args = ap.parse_args()
    args.binary = os.path.abspath(args.binary)
    if not os.access(args.binary, os.X_OK):
        sys.exit("no game binary at %s (build it first, or pass --binary)" % args.binary)
    # Every run plays the data as it was when the report started, whatever is
    # edited in the tree meanwhile.
    data = tempfile.mkdtemp(prefix="mojidan-stage-data-")
    try:
        report_all(args, data)
    finally:
        shutil.rmtree(data, ignore_errors=True)


def report_all(args, data):
    shutil.copytree(os.path.join(ROOT, "mydat"), os.path.join(data, "mydat"))
    rows = read_script(os.path.join(data, "mydat", "load", "storyH0.csv"))
    order = place_order(wave_starts(rows))
    fonts = read_fonts(args.binary)
    skills = SKILLS if args.skill == "both" else (args.skill,)
    if bool(args.tune_seeds) != bool(args.check_seeds):
        sys.exit("--tune-seeds and --check-seeds go together")
    if args.tune_seeds:
        sets = [("Tuning seeds", parse_seeds(args.tune_seeds)),
                ("Checking seeds", parse_seeds(args.check_seeds))]
        both = set(sets[0][1]) & set(sets[1][1])
        if both:
            sys.exit("a seed is in both sets: %s" % seed_list(sorted(both)))
    else:
        sets = [(None, parse_seeds(args.seeds))]
    jobs = [(args.binary, args.frames, args.every, skill, seed, rows, fonts, data)
            for _, seeds in sets for skill in skills for seed in seeds]
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(run_one, jobs))
    text = ""
    for title, seeds in sets:
        chosen = set(seeds)
        by_skill = {skill: [r for r in results if r["skill"] == skill and r["seed"] in chosen]
                    for skill in skills}
        text += report(by_skill, order, args.every,
                       "%s %s" % (title, seed_list(seeds)) if title else None)
    sys.stdout.write(text)
    if args.table:
        with open(args.table, "w") as f:
            f.write(text)
    if args.plot and plot(by_skill, order, args.plot):
        print("plot: %s" % args.plot)


if __name__ == "__main__":
    main()
