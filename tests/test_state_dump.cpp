// The state dump with --dump-all: every field of the game's state under its own
// name, on top of the default dump, which it leaves as it is.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "app/config.h"
#include "app/key_config.h"
#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "harness/state_dump.h"
#include "play/bomb.h"
#include "play/grid.h"
#include "play/player_ship.h"
#include "play/player_shots.h"
#include "tests/support/game_test.h"
#include "tests/support/run_game.h"

namespace {

constexpr int kX = 45, kDown = 208, kUp = 200, kEnter = 28;

nlohmann::json Dump(bool all, bool grid = false) {
  dump_all_fields = all;
  dump_grid_colours = grid;
  std::string line;
  AppendStateJson(&line);
  dump_all_fields = false;
  dump_grid_colours = false;
  return nlohmann::json::parse(line);
}

// Every member of `want` is in `got` with the same value; objects may hold more.
void ExpectHolds(const nlohmann::json& got, const nlohmann::json& want, const std::string& path) {
  if (want.is_object()) {
    ASSERT_TRUE(got.is_object()) << path;
    for (const auto& [key, value] : want.items()) {
      ASSERT_TRUE(got.contains(key)) << path << "/" << key;
      ExpectHolds(got[key], value, path + "/" + key);
    }
  } else if (want.is_array()) {
    ASSERT_TRUE(got.is_array()) << path;
    ASSERT_EQ(got.size(), want.size()) << path;
    for (size_t i = 0; i < want.size(); i++)
      ExpectHolds(got[i], want[i], path + "/" + std::to_string(i));
  } else {
    ASSERT_EQ(got, want) << path;
  }
}

class DumpAllTest : public GameTest {
 protected:
  // A field with a live enemy, a bullet, the boss and an effect, each field of
  // which holds a value of its own.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    Enemy& e = enemies[3];
    e = Enemy{};
    e.alive = 1;
    e.part_count = 3;
    e.font = 1;
    for (int p = 0; p < 3; p++) {
      GlyphPart& place = PartPlace(e, p);
      strcpy(place.text, "a");
      place.shown = 1;
      place.x = 100 + 30 * p;
      place.y = 50;
      // Part p's colour lives in element p, which for p = 1 is no place of any part.
      PartColour(e, p).red = 10 + p;
      PartColour(e, p).green = 20 + p;
      PartColour(e, p).blue = 30 + p;
    }
    PartPlace(e, 1).line_break = 1;
    PartPlace(e, 2).text_h = 17;
    for (int k = 0; k < 6; k++) e.extra[k] = 100 + k;
    e.burst_kind = 3;
    e.shot_pattern = 7;
    e.bullet_kind = 4;
    e.bullet_font = 2;
    e.turn_at = 90;
    e.bullet_red = 201;
    e.bullet_green = 202;
    e.bullet_blue = 203;
    enemy_font_size[3] = 42;

    ShotGroup& g = shot_groups[5];
    g.state = 1;
    g.laser_on = 1;
    g.bullets[7].state = 1;
    g.bullets[7].cull_delay = 9;
    g.bullets[7].additive = 1;
    SyncLiveBullets(5);

    boss.active = 1;
    boss.part_count = 1;
    boss.font = 5;
    boss.phase_hp[0] = 1111;
    boss.phase_hp[3] = 4444;
    boss.last_phase[1] = 3;
    boss.parts[0].red = 12;
    boss.draw_x[0] = 500.5;
    boss.draw_y[0] = 60.25;
    boss_shots.pattern = 6;
    boss_shots.owner = 8;

    player.parts[0].red = 77;
    player.parts[6].blue = 66;
    player_shots[2].active = 1;
    player_shots[2].font = 1;
    player_shots[2].speed = 12.5;
    player_shots[2].parts[0].green = 33;

    effects[4] = Effect{};
    effects[4].active = 1;
    effects[4].kind = 1;
    effects[4].heading = 1.25;
    strcpy(effects[4].parts[0].text, "b");
    effects[4].parts[0].text_h = 50;

    bursts[2] = Burst{};
    bursts[2].active = 1;

    key_config_items[17].box_x = 432;
    key_config_items[17].box_red = 100;
    return_select = 5;
    state_key[kX] = 3;
    state_key[kDown] = 1;
    state_pad[6] = 2;
    state_eith[4] = 3;
    se_request[se_out_enemy] = 1;
    se_request_count[se_out_enemy] = 2;
  }
  void TearDown() override {
    enemies[3] = Enemy{};
    shot_groups[5] = ShotGroup{};
    boss = Boss{};
    boss_shots.pattern = boss_shots.owner = 0;
    player_shots[2] = PlayerShot{};
    effects[4] = Effect{};
    bursts[2] = Burst{};
    for (int32_t& v : state_key) v = 0;
    state_pad[6] = state_eith[4] = 0;
    se_request[se_out_enemy] = se_request_count[se_out_enemy] = 0;
    return_select = 0;
  }
};

TEST_F(DumpAllTest, EachFieldShowsItsOwnValue) {
  const nlohmann::json d = Dump(true);
  const auto& enemy = d["enemies"][0];
  ASSERT_EQ(enemy["slot"], 3);
  struct Case {
    const char* pointer;
    nlohmann::json want;
  } cases[] = {
      // Every part's colour, from its own element, and its line break.
      {"/enemies/0/parts/0/red", 10},
      {"/enemies/0/parts/1/red", 11},
      {"/enemies/0/parts/1/green", 21},
      {"/enemies/0/parts/2/blue", 32},
      {"/enemies/0/parts/1/line_break", 1},
      {"/enemies/0/parts/0/line_break", 0},
      {"/enemies/0/parts/2/text_h", 17},
      {"/enemies/0/enemy_font_size", 42},
      {"/enemies/0/burst_kind", 3},
      {"/enemies/0/extra", {100, 101, 102, 103, 104, 105}},
      {"/enemies/0/part_count", 3},
      {"/enemies/0/shot_pattern", 7},
      {"/enemies/0/bullet_kind", 4},
      {"/enemies/0/bullet_font", 2},
      {"/enemies/0/turn_at", 90},
      {"/enemies/0/bullet_blue", 203},
      {"/shot_groups/0/laser_on", 1},
      {"/shot_groups/0/bullets/0/slot", 7},
      {"/shot_groups/0/bullets/0/cull_delay", 9},
      {"/shot_groups/0/bullets/0/additive", 1},
      {"/boss/phase_hp/0", 1111},
      {"/boss/phase_hp/3", 4444},
      {"/boss/last_phase/1", 3},
      {"/boss/font", 5},
      {"/boss/parts/0/red", 12},
      {"/boss/parts/0/draw_x", 500.5},
      {"/boss/parts/0/draw_y", 60.25},
      {"/boss_shots/pattern", 6},
      {"/boss_shots/owner", 8},
      {"/player/parts/0/red", 77},
      {"/player/parts/6/blue", 66},
      {"/player_shots/0/font", 1},
      {"/player_shots/0/speed", 12.5},
      {"/player_shots/0/parts/0/green", 33},
      {"/effects/0/heading", 1.25},
      {"/effects/0/parts/0/text_h", 50},
      {"/bursts/0/active", 1},
      {"/key_config_items/17/box_x", 432},
      {"/key_config_items/17/box_red", 100},
      {"/key_config_items/17/box_w", 200},
      {"/return_select", 5},
      {"/state_key", {{"45", 3}, {"208", 1}}},  // the keys that are down, and only those
      {"/state_pad/6", 2},
      {"/state_eith/4", 3},
      {"/se_request", {{"5", 1}}},
      {"/se_request_count", {{"5", 2}}},
      {"/glyph_text/1", "θ"},
  };
  for (const Case& c : cases) {
    const nlohmann::json::json_pointer at(c.pointer);
    ASSERT_TRUE(d.contains(at)) << c.pointer;
    EXPECT_EQ(d[at], c.want) << c.pointer;
  }
  // None of it without --dump-all.
  const nlohmann::json plain = Dump(false);
  for (const char* key : {"state_key", "return_select", "se_request_count", "glyph_text"}) {
    EXPECT_FALSE(plain.contains(key)) << key;
  }
  EXPECT_FALSE(plain["enemies"][0].contains("burst_kind"));
  EXPECT_FALSE(plain["enemies"][0]["parts"][1].contains("red"));
  EXPECT_FALSE(plain["boss"].contains("phase_hp"));
}

// --dump-all adds members and changes none: the default dump is all in it, value for
// value, and every array as long.
TEST_F(DumpAllTest, AddsToTheDefaultDumpAndChangesNothingInIt) {
  const nlohmann::json plain = Dump(false, true), all = Dump(true, true);
  ExpectHolds(all, plain, "");
  EXPECT_GT(all.dump().size(), plain.dump().size());
}

TEST_F(DumpAllTest, LitMapGoesBesideTheGridColours) {
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  ClearGridLit();
  point.lit[3][2] = 1;
  point.lit[cols - 1][rows - 1] = 1;
  const nlohmann::json p = Dump(true, true)["point"];
  ClearGridLit();
  ASSERT_EQ(p["lit"].size(), p["rows"].size());
  ASSERT_EQ(p["lit"].size(), static_cast<size_t>(rows));
  for (int y = 0; y < rows; y++) {
    std::string want(cols, '0');
    if (y == 2) want[3] = '1';
    if (y == rows - 1) want[cols - 1] = '1';
    ASSERT_EQ(p["lit"][y], want) << y;
  }
  EXPECT_EQ(p["lit_count"], 2);
  // Only beside the colours.
  EXPECT_FALSE(Dump(true, false)["point"].contains("lit"));
  EXPECT_FALSE(Dump(false, true)["point"].contains("lit"));
}

// Through the game: hold counts rising while a key is held, requests counted per
// pass, where a sound stands, and the resources in the first dump only.
TEST(DumpAllRun, HoldCountsRequestsAndSoundPositions) {
  // X does nothing on the title; pad bit 6 (button 3) neither.
  std::string input = "20 down key 45\n30 up key 45\n20 down pad 6\n25 up pad 6\n" +
                      KeyPress(40, kUp) + KeyPress(40, kDown) + KeyPress(50, kUp) +
                      KeyPress(51, kDown);
  GameRun run = RunGame(RunSetup().Frames(60).Input(input).DumpAt("2,19-30,40-43,50-53").DumpAll());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_TRUE(run.dumps.front().contains("resources"));
  for (size_t i = 1; i < run.dumps.size(); i++) ASSERT_FALSE(run.dumps[i].contains("resources"));
  const auto& res = run.dumps.front()["resources"];
  EXPECT_EQ(res["font_grid_size"], nlohmann::json({40, 32, 24, 16, 8}));
  EXPECT_EQ(res["font_menu_size"], nlohmann::json({24, 16}));
  EXPECT_EQ(res["font_large_size"], nlohmann::json({120, 100, 50}));
  EXPECT_EQ(res["bullet_hit_radius"],
            nlohmann::json({5.0, 6.0, 3.0, 2.0, 2.0, 3.5, 2.0, 2.5, 1.5, 2.0}));
  EXPECT_EQ(res["se_handle"].size(), 20u);

  struct Case {
    int pass;
    const char* pointer;
    nlohmann::json want;
  } cases[] = {
      {19, "/state_key", nlohmann::json::object()},
      {20, "/state_key", {{"45", 1}}},
      {29, "/state_key", {{"45", 10}}},
      {30, "/state_key", nlohmann::json::object()},
      // The bomb action: key X and pad bit 4 (button 1), the larger count.
      {24, "/state_eith/4", 5},
      {24, "/state_pad/6", 5},
      {25, "/state_pad/6", 0},
      // Up and down together ask for the cursor sound twice; it starts once.
      {40, "/se_request_count", {{"1", 2}}},
      {40, "/sounds_started", {1}},
      {41, "/se_request_count", nlohmann::json::object()},
      {50, "/se_request_count", {{"1", 1}}},
      // Started at the end of pass 40, it has played two passes of 1/60 s (735 sample
      // frames each) by 42's dump; its 1764 frames are over in the next.
      {42, "/sounds_playing", {{{"id", 1}, {"position", 2 * 735}, {"halted", 0}}}},
      {43, "/sounds_playing", nlohmann::json::array()},
      // Started at 50 and again at 51 while the first still sounds: a second buffer.
      {52,
       "/sounds_playing",
       {{{"id", 1}, {"position", 2 * 735}, {"halted", 0}},
        {{"id", 1}, {"position", 735}, {"halted", 0}}}},
  };
  for (const Case& c : cases) {
    const nlohmann::json& d = run.At(c.pass);
    const nlohmann::json::json_pointer at(c.pointer);
    ASSERT_TRUE(d.contains(at)) << c.pass << " " << c.pointer;
    EXPECT_EQ(d[at], c.want) << c.pass << " " << c.pointer;
  }
}

}  // namespace
