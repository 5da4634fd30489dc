#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Seeds are realistic files (the shipped ones and the ways players edit them)
and hostile ones (limits, broken encodings, line ends, junk). Run from
anywhere; existing seeds of the same name are replaced.
"""
import os
import random
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CRLF = b"\r\n"


def sjis(text):
    return text.encode("cp932")


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def shipped(name):
    with open(os.path.join(ROOT, "mydat", "load", name), "rb") as f:
        return f.read()


def game_constant(header, name):
    """An integer constant of the game's, as its header defines it."""
    with open(os.path.join(ROOT, header), encoding="utf-8") as f:
        return int(re.search(r"constexpr int %s = (\d+);" % name, f.read()).group(1))


MOVE_PATTERNS = game_constant("enemies/move_patterns.h", "kMovePatterns")
SHOT_PATTERNS = game_constant("fire/shot_groups.h", "kShotPatterns")
BULLET_KINDS = game_constant("core/game_state.h", "kGlyphTextCount")


# ---- The stage script ----

HEADINGS = sjis("mojidan ステージ台本,,,,,,,,,,,,,,,,,,,,,,,,,,,") + CRLF + sjis(
    "出現フレーム,文字,パーツ数,フォント,赤,緑,青,移動,改行,形,x,y,速さ,発射,弾パターン,"
    "体力,弾の種類,弾フォント,弾の赤,弾の緑,弾の青,転回,予備1,予備2,予備3,予備4,予備5,予備6") + CRLF


def row(frame=120, text="敵", parts=1, font=1, rgb=(255, 255, 255), move=0, breaks="0",
        shape=0, x=200, y=-40, speed=0, fire_at=60, pattern=0, hp=300, kind=1, bfont=0,
        brgb=(255, 255, 0), turn=120, extra=(0, 0, 0, 0, 0, 0)):
    fields = [frame, text, parts, font, *rgb, move, breaks, shape, x, y, speed, fire_at,
              pattern, hp, kind, bfont, *brgb, turn, *extra]
    return b",".join(f.encode("cp932") if isinstance(f, str) else str(f).encode() for f in fields)


def script(rows, eol=CRLF, headings=HEADINGS):
    return headings + b"".join(r + eol for r in rows)


def stage_seeds():
    t = "fuzz_stage_script"
    write(t, "shipped.csv", shipped("storyH0.csv"))
    # Every movement and bullet pattern, glyphs of one to four characters.
    glyphs = ["敵", "鬼鬼", "凸凹", "卍", "雷龍妖", "敵鬼雷龍"]
    rows = [row(frame=10 + i, text=glyphs[i % len(glyphs)], parts=1 + i % 4, font=i % 7,
                move=i % MOVE_PATTERNS, pattern=i % SHOT_PATTERNS, kind=i % BULLET_KINDS, bfont=i % 4,
                breaks="2:4" if i % 3 else "0",
                x=100 + 30 * i, y=100, fire_at=1 + i % 5, turn=10 + i)
            for i in range(36)]
    write(t, "every_pattern.csv", script(rows))
    write(t, "first_row.csv", script(rows[:1]))
    write(t, "reals.csv", script([row(rgb=(255, 255, "13.75"), x="10.5", y="-20.25", speed="2.5")]))
    # Out of range and malformed numbers.
    hostile = ["-1", "-2147483648", "2147483647", "99999999999", "1e308", "nan", "inf", "abc",
               " 7", "7abc", "+", "0x10"]
    for column in [2, 3, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17]:
        rows = []
        for i, v in enumerate(hostile):
            fields = row(frame=10 + i).split(b",")
            fields[column] = v.encode()
            rows.append(b",".join(fields))
        write(t, "column%02d.csv" % column, script(rows))
    write(t, "list_items.csv", script([row(breaks=":".join(["1", "2"] * 150), parts=127),
                                        row(breaks="1:2147483647:-5:0"), row(breaks=":::")]))
    # Line shapes: long, short, empty fields, bare line feeds, no final line end.
    long_row = row(extra=(0, 0, 0, 0, 0, "0" * 600))
    write(t, "long_lines.csv", script([long_row[:639], long_row[:640], long_row + b"9" * 4000]))
    write(t, "short_lines.csv", script([b"", b",,,,", row()[:40], b"120,,1,1"]))
    write(t, "bare_lf.csv", script([row(frame=10 + i) for i in range(5)], eol=b"\n",
                                   headings=b"h\nh\n"))
    write(t, "mixed_ends.csv", HEADINGS + row() + b"\n" + row() + b"\r" + row() + CRLF + row())
    write(t, "utf8.csv", script([row(text="x"), row(text="x")]).replace(b"x", "敵鬼鬼鬼".encode()))
    write(t, "broken_sjis.csv", script([row(text="x")]).replace(b",x,", b",\x81\xa0\xff\x93,"))
    write(t, "nul_bytes.csv", script([row()[:30] + b"\0" + row()[30:]]))
    write(t, "headings_only.csv", HEADINGS)
    write(t, "one_heading.csv", b"only one heading\r\n")
    write(t, "empty.csv", b"")
    write(t, "rows_501.csv", script([row(frame=i) for i in range(1, 502)]))
    write(t, "commas.csv", script([b"," * 60, b"1" + b",1" * 40]))
    write(t, "binary.bin", bytes(random.Random(1).randrange(256) for _ in range(3000)))


# ---- The configuration file ----

CONFIG_HEADER = sjis("mojidan 設定ファイル,,,,,,,,,") + CRLF + sjis("項目,値,,,,,,,,") + CRLF
LABELS = ["左移動", "上移動", "右移動", "下移動", "ショット", "ボム", "低速移動", "一時停止"]
VALUES = [203, 200, 205, 208, 44, 45, 42, 57, 1, 3, 2, 0, 5, 4, 11, 13, 0]


def config(values=VALUES, labels=None, comments=(8, 16), eol=CRLF, last_eol=False,
           header=CONFIG_HEADER):
    labels = labels or [sjis(l) for l in LABELS] + [sjis(l + "(パッド)") for l in LABELS] + [
        sjis("倍速モード")]
    lines = []
    for r, v in enumerate(values):
        if r in comments:
            lines.append(sjis("//コメント %d" % r))
        lines.append(labels[r % len(labels)] + b"," + str(v).encode() + b",,,,,,,,")
    return header + eol.join(lines) + (eol if last_eol else b"")


def config_seeds():
    seeds = {
        "shipped.csv": shipped("config.csv"),
        "standard.csv": config(),
        "last_line_ended.csv": config(last_eol=True),
        "comments_anywhere.csv": config(comments=(0, 3, 9, 16)) + CRLF + b"//after",
        "many_comments.csv": config(comments=tuple(range(17))),
        "blank_lines.csv": config().replace(CRLF + sjis("ボム"), CRLF + CRLF + sjis("ボム")),
        "bad_values.csv": config(values=[222, 255, 256, -1, 2147483647, -2147483648, 300, 0,
                                         16, -1, 99, 65535, 2147483647, -7, 15, 0, 2]),
        "junk_values.csv": config(values=["abc", "12abc", " 7", "+", "0x10", "1e5", "", "-",
                                          "99999999999", "-99999999999", "1", "2", "3", "4",
                                          "5", "6", "7"]),
        "no_second_field.csv": CONFIG_HEADER + b"lonely\r\n,,,,5,,,\r\nlabel\r\n",
        "unlabelled_row.csv": CONFIG_HEADER + b"left,203,,,,,,,,\r\n,,,,\r\nright,205,,,,,,,,\r\n",
        "comment_label.csv": CONFIG_HEADER + b"left,203,,,,,,,,\r\n,,//up,200,,,,,,,,\r\n",
        "rows_beyond_17.csv": config(values=VALUES + list(range(900, 930))),
        "few_rows.csv": config(values=VALUES[:5]),
        "long_label.csv": config(labels=[b"x" * 700, b"y" * 98, sjis("表ソ能" * 20)]),
        "long_value.csv": config(values=["1" + " " * 700] + VALUES[1:]),
        "label_spaces.csv": config(labels=[b"Shot  ", sjis("表ソ"), b" lead"]),
        "bare_lf.csv": config(eol=b"\n", header=CONFIG_HEADER.replace(CRLF, b"\n")),
        "utf8.csv": config(labels=["左移動".encode(), "倍速モード".encode()]),
        "headers_only.csv": CONFIG_HEADER,
        "one_header.csv": b"title only",
        "second_header_unended.csv": b"title\r\ncolumns",
        "empty.csv": b"",
        "big.csv": config(labels=[b"L" * 90]) + CRLF + (b"//" + b"c" * 900 + CRLF) * 3,
        "nul_bytes.csv": config().replace(b"44,", b"4\x004,").replace(sjis("ボム"), b"\0"),
        "cr_only.csv": config(eol=b"\r"),
        "binary.bin": bytes(random.Random(2).randrange(256) for _ in range(1500)),
    }
    for target in ("fuzz_config_reader", "fuzz_config_text"):
        for name, data in seeds.items():
            write(target, name, data)


# ---- Replays (bodies: the replay targets add the checksum line themselves) ----

# Format 1, without the bindings, as replays were first written.
REPLAY_HEAD = ("mojidan-replay 1\nseed 953453411\ndouble_speed 0\nstart_frame 2\n"
               "carry flash 0 0 0 0 0000000000000000\n"
               "checkpoint run ship enemies fire boss grid effects\n")


def with_bindings(keys, pads, head=REPLAY_HEAD):
    """The head in format 2: the bindings after double_speed."""
    return head.replace("replay 1", "replay 2").replace(
        "start_frame", "keys %s\npads %s\nstart_frame" % (keys, pads))


SHIPPED_BINDINGS = ("203 200 205 208 44 45 42 57", "1 3 2 0 5 4 11 13")
HASHES = " ".join("%016x" % (0x9fb45554c0de86c8 * (k + 1) % 2**64) for k in range(7))


def replay(lines, head=REPLAY_HEAD):
    return (head + "".join(l + "\n" for l in lines)).encode()


def replay_seeds(t):
    states = ["........p", ".........", "...pp....", "...hh....", "p..hh.h..", "h..hh.h.."]
    typical = []
    for k in range(12):
        typical.append("i %d %s" % (k * 13, states[k % len(states)]))
        if k % 4 == 3:
            typical.append("c %d %s" % (k * 13, HASHES))
    typical += ["c 150 " + HASHES, "end 150"]
    write(t, "typical.replay", replay(typical))
    write(t, "interrupted.replay", replay(typical[:-1] + ["end 150 interrupted"]))
    write(t, "minimal.replay", replay(["i 0 .........", "c 0 " + HASHES, "end 0"]))
    write(t, "crlf.replay", replay(typical).replace(b"\n", b"\r\n"))
    write(t, "double_speed.replay",
          replay(typical, REPLAY_HEAD.replace("double_speed 0", "double_speed 1")))
    write(t, "bindings_shipped.replay", replay(typical, with_bindings(*SHIPPED_BINDINGS)))
    # Shot and bomb on one key and one button; keys and buttons the game ignores.
    write(t, "bindings_shared.replay",
          replay(typical, with_bindings("30 17 32 31 44 44 45 25", "3 1 0 2 7 7 9 8")))
    write(t, "bindings_odd.replay",
          replay(typical, with_bindings("-2147483648 1 0 255 256 222 28 2147483647",
                                        "-1 16 99 15 0 0 2147483647 -2147483648")))
    hostile = {
        "version_3": replay(typical, with_bindings(*SHIPPED_BINDINGS).replace("replay 2",
                                                                              "replay 3")),
        "bindings_short": replay(typical, with_bindings("203 200", "1 3 2 0 5 4 11 13")),
        "bindings_missing": replay(typical, REPLAY_HEAD.replace("replay 1", "replay 2")),
        "big_numbers": replay(["i 0 .........", "i 2147483647 ppppppppp",
                               "c 2147483647 " + HASHES, "end 2147483647"],
                              REPLAY_HEAD.replace("seed 953453411", "seed 4294967296")),
        "negative": replay(["i -1 .........", "c -5 " + HASHES, "end -1"],
                           REPLAY_HEAD.replace("double_speed 0", "double_speed -2147483649")),
        "descending": replay(["i 0 .........", "i 9 p........", "i 3 .........",
                              "c 9 " + HASHES, "end 9"]),
        "bad_states": replay(["i 0 .........", "i 1 ..x......", "i 2 ........", "c 2 " + HASHES,
                              "end 2"]),
        "bad_hashes": replay(["i 0 .........", "c 0 " + HASHES + " 0", "c 1 zz", "end 1"]),
        "input_after_end": replay(["i 0 .........", "i 50 p........", "c 10 " + HASHES,
                                   "end 10"]),
        "no_end_checkpoint": replay(["i 0 .........", "c 5 " + HASHES, "end 9"]),
        "blank_lines": replay(["", "i 0 .........", "", "c 0 " + HASHES, "end 0", "", ""]),
        "long_line": replay(["i 0 " + "." * 5000, "c 0 " + HASHES, "end 0"]),
        "words": replay(["i  0   .........  ", "\tc 0 " + HASHES, "end 0 interrupted extra"]),
        "truncated": REPLAY_HEAD.encode()[:70],
        "not_a_replay": b"mojidan-replays 1\n",
        "empty": b"",
    }
    for name, data in hostile.items():
        write(t, name + ".replay", data)
    # The ends of what a run can take over and how long it can last.
    edges = {
        "flash_fading_in": "carry flash 1 12 0 30 4059800000000000",
        "flash_fading_out": "carry flash 1 45 1 90 405fd55555555555",
        "flash_over": "carry flash 0 61 0 30 c021000000000000",
        "flash_huge": "carry flash 1 2147483647 1 2147483647 7fefffffffffffff",
    }
    for name, carry in edges.items():
        write(t, name + ".replay",
              replay(typical, REPLAY_HEAD.replace("carry flash 0 0 0 0 0000000000000000", carry)))
    write(t, "fastest.replay",
          replay(typical, REPLAY_HEAD.replace("double_speed 0", "double_speed 63")))
    write(t, "late_start.replay",
          replay(typical, REPLAY_HEAD.replace("start_frame 2", "start_frame 2130706000")))
    write(t, "long_end.replay", replay(typical[:-2] + ["c 3000000 " + HASHES, "end 3000000"]))


if __name__ == "__main__":
    stage_seeds()
    config_seeds()
    for target in ("fuzz_replay", "fuzz_replay_playback"):
        replay_seeds(target)
