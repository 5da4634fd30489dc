#!/usr/bin/python3
"""The stage report's measures on small hand-made fields: which point of a
bullet the game tests and which the player sees, when a bullet threatens a
still ship, the widest free gap, how a vanished enemy left, the places of a
run, a short run read sample by sample, and the bullet colours' contrast on
the grid and distance from the enemies on screen."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import stage_report as sr  # noqa: E402

FONTS = sr.Fonts([20, 18, 30, 42], [5.0, 6.0, 3.0, 2.0, 2.0, 3.5, 2.0, 2.5, 1.5, 2.0], 1024, 768)


def bullet(x, y, angle=0.0, speed=0.0, text="θ", as_image=0):
    return {"state": 1, "x": x, "y": y, "angle": angle, "speed": speed, "text": text,
            "as_image": as_image}


def sample(frame, stage_frame, bullets=(), font=0, ship=(500.0, 600.0), lives=3, enemies=(),
           boss=None, bomb=None, clear=0, ship_state=1):
    return {"frame": frame, "scene": 1, "stage_frame": stage_frame, "double_speed": 0,
            "stage_clear": clear,
            "player": {"x": ship[0], "y": ship[1], "state": ship_state, "lives": lives},
            "enemies": list(enemies),
            "shot_groups": [{"font": font, "bullets": list(bullets)}] if bullets else [],
            "boss": boss or {"active": 0, "phase": 0}, "boss_shots": {"state": 0},
            "bom": dict({"active": 0, "age": 0, "num": 2}, **(bomb or {}))}


def enemy(slot, x, y, age, hp=60, text="兵", vx=0.0, vy=0.0):
    return {"slot": slot, "x": x, "y": y, "age": age, "hp": hp, "max_hp": hp, "vx": vx, "vy": vy,
            "speed": 0.0, "angle": 0.0, "parts": [{"text": ch} for ch in text]}


class BulletPoints(unittest.TestCase):
    def test_the_tested_point_and_the_seen_middle(self):
        cases = [
            # bullet, font size, boss store: the tested point, the seen middle
            (bullet(100, 200), 42, False, (100, 200), (121, 221)),
            (bullet(100, 200, text="?"), 20, False, (100, 200), (105, 210)),
            (bullet(100, 200, as_image=1), 18, False, (109, 209), (100, 200)),
            (bullet(100, 200), 30, True, (115, 215), (115, 215)),
        ]
        for b, size, boss_store, tested, seen in cases:
            with self.subTest(b=b, size=size, boss=boss_store):
                self.assertEqual(sr.test_point(b, size, boss_store), tested)
                self.assertEqual(sr.glyph_middle(b, size), seen)

    def test_a_bullet_threatens_a_still_ship_that_it_reaches_in_time(self):
        reach = 6.8
        cases = [
            ("straight down, 50 steps away", (500, 300, 0, 6), True),
            ("straight down, 67 steps away", (500, 200, 0, 6), False),
            ("flying away", (500, 580, 0, -6), False),
            ("passing 10 px aside", (510, 300, 0, 6), False),
            ("still, within reach", (503, 603, 0, 0), True),
            ("crossing its path", (200, 600, 6, 0), True),
        ]
        for name, (px, py, vx, vy), hit in cases:
            with self.subTest(name):
                self.assertEqual(sr.reaches(px, py, vx, vy, 500, 600, reach, 60), hit)

    def test_the_widest_free_gap(self):
        cases = [
            ([], 0, 400, 400),
            ([(100, 150)], 0, 400, 250),
            ([(50, 120), (100, 300), (310, 320)], 0, 400, 80),
            ([(-20, 20), (380, 420)], 0, 400, 360),
            ([(-10, 410)], 0, 400, 0),
        ]
        for blocked, lo, hi, widest in cases:
            with self.subTest(blocked=blocked):
                self.assertEqual(sr.widest_gap(blocked, lo, hi), widest)


class Measures(unittest.TestCase):
    def test_a_sample_counts_what_is_on_screen_near_and_on_course(self):
        ship = (500.0, 600.0)
        d = sample(1, 100, font=3, ship=ship, bullets=[
            # on screen; its middle 50 px from the ship, its tested corner 79 px,
            # in the band above the ship
            bullet(455, 535),
            # on screen, far, falling straight at the ship's corner-tested line
            bullet(500, 250, angle=1.5707963267945, speed=7),
            # off screen: live, but not seen
            bullet(-100, 300),
        ])
        m = sr.measure(d, FONTS, 1)
        self.assertEqual((m["live"], m["on_screen"], m["near"]), (3, 2, 1))
        self.assertTrue(m["threat"])
        # The band runs from 300 to 700; the first bullet blocks 451.2 to 458.8.
        self.assertAlmostEqual(m["gap"], 700 - 458.8)

    def test_a_ship_out_of_play_is_not_measured(self):
        d = sample(1, 100, ship_state=2, bullets=[bullet(500, 590)])
        m = sr.measure(d, FONTS, 1)
        self.assertEqual(m["on_screen"], 1)
        self.assertIsNone(m["near"])
        self.assertIsNone(m["threat"])
        self.assertIsNone(m["gap"])

    def test_how_a_vanished_enemy_left(self):
        cases = [
            ("on screen", enemy(0, 400, 300, 90), False, "destroyed"),
            ("just come in from the top", enemy(0, 400, -40, 2, vy=3), False, "destroyed"),
            ("leaving at the side", enemy(0, -290, 300, 400, vx=-2), False, "escaped"),
            ("leaving at the bottom", enemy(0, 400, 1350, 400, vy=3), False, "escaped"),
            ("on screen as a boss came", enemy(0, 400, 300, 90), True, "cleared"),
        ]
        for name, last, boss_came, fate in cases:
            with self.subTest(name):
                self.assertEqual(sr.fate_of(last, 5, boss_came, 1024, 768), fate)


class Places(unittest.TestCase):
    WAVES = [(100, 1), (1000, 2), (3420, 3), (8000, 4)]

    def test_waves_bosses_and_the_stretch_after_a_boss(self):
        cases = [
            # stage frame, boss, bosses met: place
            (50, None, 0, "before W1"),
            (100, None, 0, "W1"),
            (3349, None, 0, "W2"),
            # The clock at the boss's frame a pass before the boss comes.
            (3350, None, 0, "W2"),
            (3350, {"active": 1, "phase": 0}, 1, "boss 1a"),
            (3350, {"active": 1, "phase": 1}, 1, "boss 1b"),
            (3350, {"active": 0, "phase": 1}, 1, "after boss 1"),
            (3360, None, 1, "after boss 1"),
            (3420, None, 1, "W3"),
            (8700, None, 1, "W4"),
            (8700, {"active": 1, "phase": 3}, 2, "boss 2b"),
            (8701, None, 2, "after boss 2"),
        ]
        for stage_frame, boss, met, name in cases:
            with self.subTest(stage_frame=stage_frame, boss=boss, met=met):
                self.assertEqual(sr.place_of(stage_frame, boss, self.WAVES, met), name)
        self.assertEqual(sr.place_order(self.WAVES),
                         ["before W1", "W1", "W2", "boss 1a", "boss 1b", "after boss 1", "W3",
                          "W4", "boss 2a", "boss 2b"])


class Colours(unittest.TestCase):
    def test_wcag_contrast(self):
        self.assertAlmostEqual(sr.contrast((255, 255, 255), (0, 0, 0)), 21.0, places=6)
        self.assertAlmostEqual(sr.contrast((0, 0, 0), (255, 255, 255)), 21.0, places=6)
        self.assertAlmostEqual(sr.contrast((0, 0, 255), (0, 0, 255)), 1.0)
        # Pure blue is dark: its luminance is only the blue weight.
        self.assertAlmostEqual(sr.luminance((0, 0, 255)), 0.0722)
        # A mid grey sits near the middle of the curve, not at a linear half.
        self.assertAlmostEqual(sr.luminance((128, 128, 128)), 0.2158605, places=6)

    def test_the_grid_at_rest_in_each_mode(self):
        self.assertEqual(sr.resting_grid(0, 500, 300, 1024, 768), (0, 0, 255))
        # The first boss's red falls from the top; a point takes its cell's colour.
        self.assertEqual(sr.resting_grid(2, 5, 3, 1024, 768), (255, 0, 255))
        self.assertEqual(sr.resting_grid(2, 5, 767, 1024, 768), (255 - 760 // 3, 0, 255))
        # The second boss's red passes 255 and wraps to dark at the top-left.
        self.assertEqual(sr.resting_grid(3, 0, 0, 1024, 768), ((255 + 255) & 255, 0, 255))
        self.assertEqual(sr.resting_grid(3, 1016, 760, 1024, 768),
                         ((255 - 1016 // 8 + 255 - 760 // 6) & 255, 0, 255))

    def test_a_sample_notes_each_colour_on_screen_with_the_enemies_beside_it(self):
        seen = {}
        orange = dict(bullet(100, 100), red=255, green=175, blue=60)
        white = dict(bullet(300, 300), red=255, green=255, blue=255)
        gone = dict(bullet(100, 900), red=10, green=10, blue=200)
        image = dict(bullet(200, 200, as_image=1), red=0, green=0, blue=0)
        d = sample(10, 500, bullets=[orange, white, gone, image],
                   enemies=[dict(enemy(0, 400, 100, 5), red=0, green=255, blue=0),
                            dict(enemy(1, 400, 2000, 5), red=255, green=170, blue=60)])
        d["point"] = {"state": 0}
        sr.colour_sample(d, FONTS, seen)
        self.assertEqual(set(seen), {(255, 175, 60, "enemy"), (255, 255, 255, "enemy")})
        n, c, e, under = seen[(255, 175, 60, "enemy")]
        self.assertEqual(n, 1)
        self.assertAlmostEqual(c, sr.contrast((255, 175, 60), (0, 0, 255)))
        # The enemy below the screen does not count, the green one does.
        self.assertAlmostEqual(e, sr.distance((255, 175, 60), (0, 255, 0)))
        # While a bomb paints the grid white nothing is noted.
        bombed = dict(d, bom={"active": 1, "age": 5})
        before = {k: list(v) for k, v in seen.items()}
        sr.colour_sample(bombed, FONTS, seen)
        self.assertEqual(seen, before)


class AShortRun(unittest.TestCase):
    def test_losses_bombs_enemies_and_the_clear(self):
        rows = [(100, "兵", 60, 1), (200, "鬼", 2500, 2), (210, "鬼", 2500, 2)]
        reader = sr.RunReader(rows, sr.wave_starts(rows), FONTS)
        runs = [
            sample(10, 101, enemies=[enemy(0, 400, -37, 1, vy=3)]),
            sample(15, 106, enemies=[enemy(0, 400, -22, 6, vy=3)]),
            # Slot 0 gone on screen: destroyed. Two ogres come.
            sample(20, 211, enemies=[enemy(0, 300, 100, 11, hp=2500, text="鬼"),
                                     enemy(1, 600, 100, 1, hp=2500, text="鬼")]),
            # Slot 0 gone far to the left: escaped; a life lost; a bomb starts.
            sample(25, 216, lives=2, bomb={"active": 1, "age": 3},
                   enemies=[enemy(0, -295, 100, 16, hp=2500, text="鬼", vx=-3),
                            enemy(1, 600, 100, 6, hp=2500, text="鬼")]),
            sample(30, 221, lives=2, bomb={"active": 1, "age": 8},
                   enemies=[enemy(1, 600, 100, 11, hp=2500, text="鬼")]),
            # A life lost with no bomb left: not counted as lost with a bomb in stock.
            sample(33, 224, lives=2, bomb={"num": 0}),
            sample(34, 225, lives=1, bomb={"num": 0}),
            sample(35, 226, lives=1, clear=1),
        ]
        for d in runs:
            reader.take(d)
        r = reader.result("human", 1, None)
        self.assertTrue(r["cleared"])
        self.assertAlmostEqual(r["length"], 25 / 60.0)
        self.assertEqual(r["losses"], [(216, "W2"), (225, "W2")])
        self.assertEqual(r["lost_armed"], 1)
        self.assertEqual(r["bombs"], 1)
        w1, w2 = r["places"]["W1"], r["places"]["W2"]
        self.assertEqual(w1["enemies"], {"destroyed": 1, "escaped": 0, "cleared": 0})
        self.assertEqual(w2["big"], {"destroyed": 1, "escaped": 1, "cleared": 0})


class Stretches(unittest.TestCase):
    def test_nothing_on_screen_counts_unless_a_boss_ends_it(self):
        rows = [(100, "兵", 60, 1), (700, "兵", 60, 2), (3000, "兵", 60, 3)]
        reader = sr.RunReader(rows, sr.wave_starts(rows), FONTS)
        soldier = [enemy(0, 400, 100, 1)]
        frames = [(10, 101, soldier), (20, 111, ()),
                  # 5 s with nothing, then wave 2's soldier: a stretch of 5 s.
                  (320, 411, soldier), (330, 421, ()),
                  # Empty until the boss comes: the quiet before it, not counted.
                  (620, 3350, ())]
        for frame, sf, enemies in frames:
            reader.take(sample(frame, sf, enemies=enemies))
        reader.take(sample(630, 3350, boss={"active": 1, "phase": 0}))
        r = reader.result("human", 1, None)
        self.assertEqual(len(r["empty"]), 1)
        seconds, place = r["empty"][0]
        self.assertAlmostEqual(seconds, 5.0)
        self.assertEqual(place, "W1")


class Targets(unittest.TestCase):
    def test_wilson_interval(self):
        for k, n, lo, hi in [(0, 40, 0.0, 0.0876), (20, 40, 0.352, 0.648), (40, 40, 0.912, 1.0)]:
            a, b = sr.wilson(k, n)
            self.assertAlmostEqual(a, lo, places=3)
            self.assertAlmostEqual(b, hi, places=3)

    def run_result(self, seed, cleared, losses):
        places = {}
        for _, place in losses:
            places.setdefault(place, sr.new_place())["lost"] += 1
        return {"skill": "human", "seed": seed, "cleared": cleared, "losses": losses,
                "places": places, "quiet": {1: 3.0, 2: 3.1}, "empty": [(1.5, "W1")]}

    def test_the_targets_say_which_are_missed(self):
        order = ["before W1", "W1", "W2", "W3", "boss 1a", "boss 1b", "W4"]
        # Half the runs clear; every loss in W2: the early waves and the spread fail.
        results = [self.run_result(seed, seed % 2 == 0, [(500, "W2")]) for seed in range(40)]
        table = "\n".join(sr.target_table({"human": results}, order))
        self.assertIn("| human clears 30–70 %, interval inside 25–75 % | 50 % (35–65 %) | yes |",
                      table)
        self.assertIn("| human loses no life in W1–W3 on ≥ 95 % of runs | 0 % (0–9 %) | **no** |",
                      table)
        self.assertIn("W2: 100 % of 40 | **no** |", table)
        self.assertIn("a quiet of about 3 s before boss 1 | median 3.0 s (3.0 to 3.0) | yes |",
                      table)


if __name__ == "__main__":
    unittest.main()
