// Enemy fire in whole headless runs: script enemies fire every pattern, the
// dump carries their groups and bullets, and the player's shots destroy an enemy.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "fire/shot_groups.h"
#include "tests/support/run_game.h"

namespace {

// Each test writes its own stage script into the run's directory, plays the whole game headless
// with timed key presses, and then judges the run only by the state dumps and screenshots it
// leaves. The first test gives each enemy a different fire pattern and matches the dumped bullets
// to their owner. The second follows one enemy's hit points, tint and disappearance from dump to
// dump. Both press Enter on the title first and skip dumps from outside scene 1.
constexpr int kEnter = 28, kZ = 44;

// Callers pass rows without a line ending. The two heading lines come first, so the first row is
// always the file's third line.
std::string ScriptFile(const std::vector<std::string>& rows) {
  std::string text = "heading,,,\r\nheading,,,\r\n";
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

// glyph_text as UTF-8, by kind.
const char* const kGlyphs[] = {"Θ",  "θ", "ο",  "Φ",  "￥", "＄", "▼",  "●",  "▲", "★",
                               "飛", "?", "弾", "鎖", "追", "散", "騙", "動", "止"};
// Together these two checks keep kGlyphs[pattern] in bounds for each pattern number below
// kShotPatterns.
static_assert(std::size(kGlyphs) == kGlyphTextCount);
static_assert(kShotPatterns <= kGlyphTextCount, "enemy i fires bullet kind i");

// Patterns whose every bullet carries the owner's glyph.
bool OwnersGlyph(int pattern) {
  return pattern != 7 && pattern != 8;
}

TEST(FireRun, ScriptEnemiesFireEveryPattern) {
  // Enemy i fires pattern i from slot i, with bullet kind i and font i % 4;
  // all drop in together at stage frame 10 and stay.
  // frame,text,parts,font,r,g,b,move,breaks,shape,x,y,speed,fire_at,shot,hp,kind,bfont,br,bg,bb,turn_at
  std::vector<std::string> rows;
  for (int i = 0; i < kShotPatterns; i++) {
    // For i = 2 this gives x 150, shot 2, kind 2, font 2 and green 64, so a bullet can be traced
    // to its enemy by several values. The turn at 5000 lies far beyond the 460 passes run.
    rows.push_back("10,\x93G,1,1,255,255,255,0,0,0," + std::to_string(40 + 55 * i) + ",-40,0,1," +
                   std::to_string(i) + ",100000," + std::to_string(i) + "," +
                   std::to_string(i % 4) + ",255," + std::to_string(40 + 12 * i) +
                   ",128,5000,0,0,0,0,0,0");
  }
  GameRun run = RunGame(RunSetup()
                            .Frames(460)
                            .DumpAt("every:5")
                            .Input(KeyPress(5, kEnter))
                            .ShotAt("150,300,450")
                            .Prepare([&](const std::string& dir) {
                              WriteFileBytes(dir + "/mydat/load/storyH0.csv", ScriptFile(rows));
                            }));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* f : {"150", "300", "450"}) {
    EXPECT_TRUE(std::filesystem::exists(run.dir + "/shots/frame-" + f + ".png")) << f;
  }

  // A peak within one group in one dump, not a total; bullets living only between two sampled
  // passes go uncounted.
  std::map<int, size_t> most;  // pattern -> most bullets seen at once
  std::map<int, int> groups_seen;
  for (const nlohmann::json& d : run.dumps) {
    EXPECT_TRUE(d["console"].empty()) << d["console"];
    if (d["scene"] != 1) continue;
    for (const nlohmann::json& g : d["shot_groups"]) {
      const int pattern = g["pattern"];
      groups_seen[pattern]++;
      EXPECT_EQ(g["owner"], pattern) << "enemy i spawned into slot i and fired first";
      EXPECT_EQ(g["font"], pattern % 4);
      most[pattern] = std::max(most[pattern], g["bullets"].size());
      for (const nlohmann::json& b : g["bullets"]) {
        ASSERT_EQ(b["state"], 1);
        if (OwnersGlyph(pattern)) {
          EXPECT_EQ(b["text"], kGlyphs[pattern]) << "pattern " << pattern;
          EXPECT_EQ(b["kind"], pattern);
          EXPECT_EQ(b["as_image"], 0);
        } else if (b["as_image"] == 0) {
          EXPECT_EQ(b["text"], "θ");
        }
        // Patterns 11 and 12 still have glyph and kind checked above; only their green may differ
        // from the script's. Pattern 3, for example, must show 76.
        if (OwnersGlyph(pattern) && pattern != 11 && pattern != 12) {
          EXPECT_EQ(b["green"], 40 + 12 * pattern);
        }
      }
    }
  }
  for (int p = 0; p < kShotPatterns; p++) {
    // Groups are counted once per dump, and 460 passes sampled every fifth give about 92 dumps,
    // title included. A pattern never seen reads as 0 here and fails.
    EXPECT_GT(groups_seen[p], 60) << "pattern " << p;
    if (IsIdlePattern(p)) {
      EXPECT_EQ(most[p], 0u) << "pattern " << p;
    } else {
      EXPECT_GT(most[p], 0u) << "pattern " << p;
    }
  }
}

TEST(FireRun, HeldShotsTintAndDestroyAnEnemyAboveTheShip) {
  // 100 hit points, 28 per normal shot; two shots of each volley reach the head.
  const std::string row =
      "10,\x93G,1,1,0,255,0,0,0,0,496,-40,0,0,0,100,0,0,255,255,255,5000,0,0,0,0,0,0";
  GameRun run = RunGame(RunSetup()
                            .Frames(260)
                            .Input(KeyPress(5, kEnter) + KeyPress(100, kZ, 150))
                            .Prepare([&](const std::string& dir) {
                              WriteFileBytes(dir + "/mydat/load/storyH0.csv", ScriptFile({row}));
                            }));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int hp = 100, gone_at = -1;
  bool burst_sound = false;
  for (const nlohmann::json& d : run.dumps) {
    if (d["scene"] != 1) continue;
    // The list is also empty before the enemy arrives, so only an empty list after a recorded hit
    // counts as its end.
    if (d["enemies"].empty()) {
      if (hp < 100 && gone_at == -1) {
        gone_at = d["frame"];
        for (const nlohmann::json& id : d["sounds_started"]) burst_sound |= id == 5;
      }
      continue;
    }
    const nlohmann::json& e = d["enemies"][0];
    const int now = e["hp"];
    if (now < hp) {
      // Two shots may land between dumps: a fall from 100 to 44 is 56, still a multiple of 28.
      EXPECT_EQ((hp - now) % 28, 0) << "whole normal shots";
      // 100 / 28 = 3 shares per hit: 50 off the green, 85 onto the red.
      const int hits = (100 - now) / 28;
      // With 44 points left, hits is 2, so green is 155 and red 170.
      EXPECT_DOUBLE_EQ(e["green"].get<double>(), 255 - 50.0 * hits);
      EXPECT_DOUBLE_EQ(e["red"].get<double>(), 85.0 * hits);
      hp = now;
    }
  }
  EXPECT_GT(hp, 0) << "hurt and tinted before it goes";
  EXPECT_LT(hp, 100);
  // Fire is held from pass 100, so an earlier end, or the initial -1 of an enemy that never went,
  // fails.
  EXPECT_GT(gone_at, 100);
  EXPECT_TRUE(burst_sound) << "the enemy's end is heard in the frame it goes";
}

}  // namespace
