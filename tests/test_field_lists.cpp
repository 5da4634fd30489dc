// The records' field lists: each lists its struct's members in declaration
// order, each once, and the replay checkpoints take every field of a live
// record but those they leave out on purpose.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/config.h"
#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "harness/replay.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/overlays.h"
#include "play/player_ship.h"
#include "play/player_shots.h"

namespace {

// Where each listed field lies in the record.
struct Extent {
  const char* name;
  size_t offset, size, align;
};

template <typename R>
std::vector<Extent> ListedExtents() {
  static const R r{};  // the grid's record is megabytes: not on the stack
  std::vector<Extent> out;
  auto note = [&](const char* name, const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    const size_t at = reinterpret_cast<const char*>(&f) - reinterpret_cast<const char*>(&r);
    out.push_back({name, at, sizeof(F), alignof(F)});
  };
  VisitFields(r, note);
  return out;
}

size_t AlignUp(size_t n, size_t a) {
  return (n + a - 1) / a * a;
}

// The build already checks that a list has as many entries as its struct has
// members; this checks that they are the members, in order: each field starts
// where the previous one ends (after its alignment) and the last one ends the
// record. A member listed twice, or in place of another, breaks the chain.
template <typename R>
void ExpectListTilesRecord(const char* record) {
  SCOPED_TRACE(record);
  const std::vector<Extent> fields = ListedExtents<R>();
  size_t end = 0;
  for (const Extent& f : fields) {
    EXPECT_EQ(f.offset, AlignUp(end, f.align)) << "field " << f.name << " out of place";
    end = f.offset + f.size;
  }
  EXPECT_EQ(AlignUp(end, alignof(R)), sizeof(R));
}

TEST(FieldLists, EachListNamesItsMembersInDeclarationOrder) {
  ExpectListTilesRecord<GlyphPart>("GlyphPart");
  ExpectListTilesRecord<Fade>("Fade");
  ExpectListTilesRecord<KeyConfigItem>("KeyConfigItem");
  ExpectListTilesRecord<Player>("Player");
  ExpectListTilesRecord<PlayerShot>("PlayerShot");
  ExpectListTilesRecord<Enemy>("Enemy");
  ExpectListTilesRecord<Bullet>("Bullet");
  ExpectListTilesRecord<ShotGroup>("ShotGroup");
  ExpectListTilesRecord<Boss>("Boss");
  ExpectListTilesRecord<BossShots>("BossShots");
  ExpectListTilesRecord<GridRecord>("GridRecord");
  ExpectListTilesRecord<Bom>("Bom");
  ExpectListTilesRecord<Laser>("Laser");
  ExpectListTilesRecord<Burst>("Burst");
  ExpectListTilesRecord<Effect>("Effect");
  ExpectListTilesRecord<StageTitle>("StageTitle");
  ExpectListTilesRecord<Flash>("Flash");
}

// SplitsEveryField holds only when the lists name every field, each once.
constexpr std::string_view kFlashClock[] = {"age", "duration"};
constexpr std::string_view kFlashLook[] = {"active", "mode", "alpha"};
constexpr std::string_view kFlashLookShort[] = {"active", "mode"};
constexpr std::string_view kFlashLookAge[] = {"active", "mode", "alpha", "age"};
static_assert(SplitsEveryField<Flash>(kFlashClock, kFlashLook));
static_assert(!SplitsEveryField<Flash>(kFlashClock, kFlashLookShort), "alpha left out");
static_assert(!SplitsEveryField<Flash>(kFlashClock, kFlashLookAge), "age named twice");

// The checkpoint's parts, as kCheckpointPartNames has them.
enum Part { kRunPart, kShipPart, kEnemyPart, kFirePart, kBossPart, kGridPart, kEffectPart };

uint64_t PartHash(int part) {
  uint64_t hash[kCheckpointParts];
  ComputeCheckpoint(hash);
  return hash[part];
}

// The fields of r (a record of the game's tables) whose change leaves checkpoint
// part `part` as it was. Each field in turn has the low bit of its first byte
// flipped (the first element of a row, the first character of a text), then put back.
template <typename R>
std::vector<std::string> FieldsTheHashMisses(const R& r, int part) {
  const uint64_t before = PartHash(part);
  std::vector<std::string> missed;
  auto flip = [](const auto& f) {
    // The tables are not const: only the list hands them out as such.
    unsigned char* first = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(&f));
    *first ^= 1;
  };
  int index = 0;
  for (;;) {
    int n = 0;
    bool visited = false;
    auto try_field = [&](const char* name, const auto& f) {
      if (n++ != index) return;
      visited = true;
      flip(f);
      if (PartHash(part) == before) missed.push_back(name);
      flip(f);
    };
    VisitFields(r, try_field);
    if (!visited) break;
    index++;
  }
  EXPECT_EQ(PartHash(part), before) << "a field was not put back";
  return missed;
}

using Names = std::vector<std::string>;

class CheckpointFields : public ::testing::Test {
 protected:
  // One live record of each kind, with some of its rows in use.
  void SetUp() override {
    player = {};
    player_shots[0] = {};
    player_shots[0].active = 1;
    enemies[0] = {};
    enemies[0].alive = 1;
    shot_groups[0] = {};
    shot_groups[0].state = 1;
    SetBulletLive(shot_groups[0], 0);
    boss = {};
    boss.part_count = 1;
    boss_shots = {};
    boss_shots.bullets[0].state = 1;
    // A walk of the grid over a 1024 x 768 screen at pitch 8.
    screen_w = 1024;
    screen_h = 768;
    font_grid_size[0] = 8;
    point.step_index = 0;
    bursts[0] = {};
    bursts[0].active = 1;
    effects[0] = {};
    effects[0].active = 1;
    stage_title = {};
    stage_title.count = 1;
  }
};

TEST_F(CheckpointFields, EveryFieldOfALiveRecordChangesItsPart) {
  const struct {
    const char* record;
    Names missed;
    Names expected;
  } cases[] = {
      {"fade", FieldsTheHashMisses(fade, kRunPart), {}},
      {"player", FieldsTheHashMisses(player, kShipPart), {}},
      {"player shot", FieldsTheHashMisses(player_shots[0], kShipPart), {}},
      {"enemy", FieldsTheHashMisses(enemies[0], kEnemyPart), {}},
      // The live bits follow the bullets' states.
      {"shot group", FieldsTheHashMisses(shot_groups[0], kFirePart), {"live"}},
      {"group bullet", FieldsTheHashMisses(shot_groups[0].bullets[0], kFirePart), {}},
      {"boss", FieldsTheHashMisses(boss, kBossPart), {}},
      {"boss shots", FieldsTheHashMisses(boss_shots, kBossPart), {}},
      {"boss bullet", FieldsTheHashMisses(boss_shots.bullets[0], kBossPart), {}},
      // Byte 0 of the cells is the first cell's text, which is not hashed (below).
      {"grid", FieldsTheHashMisses(point, kGridPart), {"cells"}},
      {"grid cell",
       FieldsTheHashMisses(point.cells[3][2], kGridPart),
       {"text", "line_break", "text_w", "text_h", "x", "y"}},
      {"bomb", FieldsTheHashMisses(bom, kEffectPart), {}},
      {"laser", FieldsTheHashMisses(lasers[1], kEffectPart), {}},
      {"burst", FieldsTheHashMisses(bursts[0], kEffectPart), {}},
      {"effect", FieldsTheHashMisses(effects[0], kEffectPart), {}},
      {"stage title", FieldsTheHashMisses(stage_title, kEffectPart), {}},
      {"flash", FieldsTheHashMisses(flash, kEffectPart), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.missed, c.expected) << c.record;
}

// A glyph in use is hashed whole, and a glyph out of use not at all.
TEST_F(CheckpointFields, OnlyTheGlyphsInUseAreHashed) {
  EXPECT_EQ(FieldsTheHashMisses(player.parts[6], kShipPart), Names{});
  EXPECT_EQ(FieldsTheHashMisses(player.parts[7], kShipPart).size(), 10u);
  EXPECT_EQ(FieldsTheHashMisses(boss.parts[0], kBossPart), Names{});
  EXPECT_EQ(FieldsTheHashMisses(boss.parts[1], kBossPart).size(), 10u);
  EXPECT_EQ(FieldsTheHashMisses(stage_title.letters[1], kEffectPart).size(), 10u);
}

}  // namespace
