// The state dump: the game's tables as one JSON object a line, read by tests
// and by anyone checking a run. Reals are written so that they read back exactly.
#include "harness/state_dump.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/key_config.h"
#include "app/pause_menu.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/boss_attacks.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "harness/json_writer.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/overlays.h"
#include "play/player_ship.h"
#include "play/player_shots.h"

namespace {

// Field types Json::Field writes.
template <typename F>
constexpr bool kDumped = std::is_same_v<F, int32_t> || std::is_same_v<F, double>;
template <size_t N>
constexpr bool kDumped<char[N]> = true;
template <size_t N>
constexpr bool kDumped<double[N]> = true;
template <size_t N>
constexpr bool kDumped<int32_t[N]> = true;

struct DumpedCheck {
  uint64_t taken;
  int n = 0;
  bool ok = true;
  template <typename F>
  constexpr void operator()(const char*, const F&) {
    if (((taken >> n++) & 1) && !kDumped<F>) ok = false;
  }
};

// Stops the build when `take` names a field Json::Field cannot write.
template <typename T, size_t N>
constexpr void CheckDumped(const std::string_view (&take)[N]) {
  const T r{};
  DumpedCheck check{FieldSet<T>(take)};
  VisitFields(r, check);
  if (!check.ok) throw "the dump cannot write a field of that type";
}
// The fields of T that a record's dump writes, in the dump's order, with the rest
// of T's list named in `rest` (written by hand or left out).
template <typename T, size_t N, size_t M>
constexpr std::array<int, N> DumpOrder(const std::string_view (&take)[N],
                                       const std::string_view (&rest)[M]) {
  CheckDumped<T>(take);
  return FieldOrder<T>(take, rest);
}
// A piece of a record (a glyph's place, its colour), with no claim on the rest.
template <typename T, size_t N>
constexpr std::array<int, N> DumpPiece(const std::string_view (&take)[N]) {
  CheckDumped<T>(take);
  return FieldOrder<T>(take);
}

// --dump-all: the fields of the rest of T's list (see DumpOrder) that the dump
// writes in list order after the record's own, all but those named in `by_hand`,
// which it writes itself (rows of glyphs, bullets, the grid's cells) or leaves out.
// A field added to the rest is written too, or stops the build when Json::Field
// cannot write it.
template <typename T>
constexpr uint64_t ExtraSet(uint64_t left, uint64_t hand) {
  if ((hand & ~left) != 0) throw "a field written by hand that the record's dump takes";
  const uint64_t extra = left & ~hand;
  const T r{};
  DumpedCheck check{extra};
  VisitFields(r, check);
  if (!check.ok) throw "the dump cannot write a field of that type";
  return extra;
}
template <typename T, size_t M, size_t H>
constexpr uint64_t DumpExtra(const std::string_view (&rest)[M],
                             const std::string_view (&by_hand)[H]) {
  return ExtraSet<T>(FieldSet<T>(rest), FieldSet<T>(by_hand));
}
template <typename T, size_t M>
constexpr uint64_t DumpExtra(const std::string_view (&rest)[M]) {
  return ExtraSet<T>(FieldSet<T>(rest), 0);
}

// Writes r's fields at the positions in `order`, in that order.
template <typename R, size_t N>
void DumpFields(Json& j, const R& r, const std::array<int, N>& order) {
  for (int want : order) {
    int n = 0;
    auto write = [&](const char* name, const auto& f) {
      if (n++ == want) j.Field(name, f);
    };
    VisitFields(r, write);
  }
}
// The fields of r's list in the set (bit i for field i), in list order.
template <typename R>
void DumpFieldSet(Json& j, const R& r, uint64_t set) {
  int n = 0;
  auto write = [&](const char* name, const auto& f) {
    if constexpr (kDumped<std::remove_cvref_t<decltype(f)>>) {
      if ((set >> n) & 1) j.Field(name, f);
    }
    n++;
  };
  VisitFields(r, write);
}
// Every field of r's list, in list order: a field added to the list is dumped too.
template <typename R>
void DumpAllFields(Json& j, const R& r) {
  auto write = [&](const char* name, const auto& f) {
    static_assert(kDumped<std::remove_cvref_t<decltype(f)>>);
    j.Field(name, f);
  };
  VisitFields(r, write);
}

// Glyphs are dumped in pieces: whole, the enemies' parts, the head's place and colour.
constexpr auto kGlyphDump = DumpPiece<GlyphPart>({"text", "x", "y", "red", "green", "blue"});
constexpr auto kPartDump = DumpPiece<GlyphPart>({"text", "x", "y"});
constexpr auto kGlyphPlace = DumpPiece<GlyphPart>({"x", "y"});
constexpr auto kGlyphColour = DumpPiece<GlyphPart>({"red", "green", "blue"});
constexpr auto kGlyphText = DumpPiece<GlyphPart>({"text"});

// The rest of each record's list below is either written by hand beside its
// dump (rows of glyphs, bullets, the grid's cells) or a field the default dump
// has never carried; the replays' checkpoints hash those, but for the screen's
// layout and the live bits, which follow the bullets' states. Moving one into
// the default dump changes its format: a change of its own. --dump-all adds the
// rest (the k...Extra sets), each record's after its own fields.
constexpr std::string_view kKeyConfigRest[] = {
    // The screen's layout; the cursor's box moves and changes colour.
    "font",  "label",   "x",         "y",        "value_x", "value_y", "box_x",
    "box_y", "box_red", "box_green", "box_blue", "box_w",   "box_h"};
constexpr auto kKeyConfigDump =
    DumpOrder<KeyConfigItem>({"key", "pad", "editing", "value_text"}, kKeyConfigRest);
constexpr uint64_t kKeyConfigExtra = DumpExtra<KeyConfigItem>(kKeyConfigRest);
constexpr std::string_view kPlayerRest[] = {"parts"};
constexpr auto kPlayerDump =
    DumpOrder<Player>({"state", "state_age", "lives", "invincible", "shot_timer", "hit_stop",
                       "hit_stop_age", "power", "part_count"},
                      kPlayerRest);
constexpr uint64_t kPlayerExtra = DumpExtra<Player>(kPlayerRest, {"parts"});
constexpr std::string_view kShotRest[] = {"parts", "font", "angle", "speed"};
constexpr auto kShotDump = DumpOrder<PlayerShot>({"age", "damage", "active"}, kShotRest);
constexpr uint64_t kShotExtra = DumpExtra<PlayerShot>(kShotRest, {"parts"});
constexpr std::string_view kTitleRest[] = {"letters", "count", "font"};
constexpr auto kTitleDump = DumpOrder<StageTitle>({"active", "age", "show_at"}, kTitleRest);
constexpr uint64_t kTitleExtra = DumpExtra<StageTitle>(kTitleRest, {"letters"});
constexpr std::string_view
    kEnemyRest[] = {"parts",        "vx",          "vy",         "speed",
                    "angle",  // the motion, after the head's place
                    "part_count",   "extra",       "burst_kind", "shot_pattern",
                    "bullet_kind",  "bullet_font", "turn_at",    "bullet_red",
                    "bullet_green", "bullet_blue"};
constexpr auto kEnemyDump = DumpOrder<Enemy>(
    {"age", "hp", "max_hp", "move", "shape", "font", "alive", "fire_at"}, kEnemyRest);
constexpr uint64_t kEnemyExtra =
    DumpExtra<Enemy>(kEnemyRest, {"parts", "vx", "vy", "speed", "angle"});
constexpr auto kEnemyMotion = DumpPiece<Enemy>({"vx", "vy", "speed", "angle"});
constexpr std::string_view kBulletRest[] = {"cull_delay", "additive"};
constexpr auto kBulletDump =
    DumpOrder<Bullet>({"state", "kind", "as_image", "age", "mode", "x", "y", "angle", "speed",
                       "text", "red", "green", "blue"},
                      kBulletRest);
constexpr uint64_t kBulletExtra = DumpExtra<Bullet>(kBulletRest);
constexpr std::string_view kGroupRest[] = {"laser_on", "bullets", "live"};
constexpr auto kGroupDump =
    DumpOrder<ShotGroup>({"state", "pattern", "frame", "owner", "font", "saved_angle"}, kGroupRest);
// The live bits are the bullets' states again.
constexpr uint64_t kGroupExtra = DumpExtra<ShotGroup>(kGroupRest, {"bullets", "live"});
constexpr std::string_view kBossRest[] = {
    "parts", "draw_x", "draw_y",
    // the glide, after the glyph's colour
    "glide_decel_x", "glide_speed_x", "glide_decel_y", "glide_speed_y", "glide_from_x",
    "glide_from_y", "part_count", "font", "appear_frame", "phase_hp", "last_phase"};
constexpr auto kBossDump =
    DumpOrder<Boss>({"active", "phase", "state", "entry_age", "time_left", "hp", "max_hp",
                     "gliding", "glide_age", "glide_frames", "defeat_wave", "defeat_wave_age"},
                    kBossRest);
constexpr uint64_t kBossExtra =
    DumpExtra<Boss>(kBossRest, {"parts", "draw_x", "draw_y", "glide_decel_x", "glide_speed_x",
                                "glide_decel_y", "glide_speed_y", "glide_from_x", "glide_from_y"});
constexpr auto kBossGlide = DumpPiece<Boss>({"glide_from_x", "glide_from_y", "glide_speed_x",
                                             "glide_speed_y", "glide_decel_x", "glide_decel_y"});
constexpr std::string_view kBossShotsRest[] = {"pattern", "owner", "bullets"};
constexpr auto kBossShotsDump =
    DumpOrder<BossShots>({"state", "frame", "font", "laser_on", "saved_angle"}, kBossShotsRest);
constexpr uint64_t kBossShotsExtra = DumpExtra<BossShots>(kBossShotsRest, {"bullets"});
// The cells' colours and lit map go as hex rows (--dump-grid); their text and place
// are the grid's fixed layout.
constexpr std::string_view kGridRest[] = {"cells", "lit"};
constexpr auto kGridDump = DumpOrder<GridRecord>({"state", "step_index", "visible"}, kGridRest);
constexpr uint64_t kGridExtra = DumpExtra<GridRecord>(kGridRest, {"cells", "lit"});
constexpr std::string_view kBurstRest[] = {"active"};
constexpr auto kBurstDump = DumpOrder<Burst>({"age", "kind", "x", "y"}, kBurstRest);
constexpr uint64_t kBurstExtra = DumpExtra<Burst>(kBurstRest);
constexpr std::string_view kEffectRest[] = {"parts", "active", "heading"};
constexpr auto kEffectDump = DumpOrder<Effect>(
    {"kind", "age", "orb", "image", "blend", "x", "y", "scale", "rotation", "alpha", "speed"},
    kEffectRest);
constexpr uint64_t kEffectExtra = DumpExtra<Effect>(kEffectRest, {"parts"});

// --dump-all: a glyph's fields beyond a piece the dump has written.
constexpr uint64_t kGlyphAll = (uint64_t{1} << FieldNames<GlyphPart>().size()) - 1;
template <size_t N>
constexpr uint64_t GlyphBeyond(const std::array<int, N>& piece) {
  uint64_t set = kGlyphAll;
  for (int i : piece) set &= ~(uint64_t{1} << i);
  return set;
}

// Sound handles in the pass log, as sound ids (the first id holding the handle).
void SoundIds(Json& j, const char* key, const int* handles, int n) {
  j.Key(key);
  j.Open('[');
  for (int i = 0; i < n; i++) {
    for (int id = 0; id < 100; id++) {
      if (handles[i] > 0 && se_handle[id] == handles[i]) {
        j.Int(id);
        break;
      }
    }
  }
  j.Close(']');
}

void DumpGlyph(Json& j, const GlyphPart& g) {
  j.Open('{');
  DumpFields(j, g, kGlyphDump);
  if (dump_all_fields) DumpFieldSet(j, g, GlyphBeyond(kGlyphDump));
  j.Close('}');
}

// --dump-all: the used glyphs of a record's parts, every field of each.
void DumpWholeGlyphs(Json& j, const GlyphPart* parts, int count) {
  j.Key("parts");
  j.Open('[');
  for (int i = 0; i < count; i++) {
    j.Open('{');
    DumpAllFields(j, parts[i]);
    j.Close('}');
  }
  j.Close(']');
}

int ClampCount(int n, int most) {
  return n < 0 ? 0 : (n > most ? most : n);
}

void DumpGameRun(Json& j) {
  j.IntField("stage_frame", stage_frame);
  j.IntField("stage", stage);
  j.IntField("stage_clear", stage_clear);
  j.IntField("clear_age", clear_age);
  j.IntField("paused", paused);
  j.IntField("pause_fading", pause_fading);
  j.IntField("pause_fade_count", pause_fade_count);

  j.Key("player");
  j.Open('{');
  DumpFields(j, player.parts[5], kGlyphPlace);  // the ship's place
  DumpFields(j, player, kPlayerDump);
  if (dump_all_fields) {
    DumpFieldSet(j, player, kPlayerExtra);
    DumpWholeGlyphs(j, player.parts, ClampCount(player.part_count, 256));
  }
  j.Close('}');

  j.Key("player_shots");
  j.Open('[');
  for (int k = 0; k < kPlayerShots; k++) {
    const PlayerShot& s = player_shots[k];
    if (s.active == 0) continue;
    j.Open('{');
    j.IntField("slot", k);
    DumpFields(j, s.parts[0], kGlyphPlace);
    DumpFields(j, s, kShotDump);
    if (dump_all_fields) {
      DumpFieldSet(j, s, kShotExtra);
      DumpWholeGlyphs(j, s.parts, 1);
    }
    j.Close('}');
  }
  j.Close(']');

  j.Key("stage_title");
  j.Open('{');
  DumpFields(j, stage_title, kTitleDump);
  j.Key("letters");
  j.Open('[');
  for (int i = 0; i < stage_title.count && i < 256; i++) DumpGlyph(j, stage_title.letters[i]);
  j.Close(']');
  if (dump_all_fields) DumpFieldSet(j, stage_title, kTitleExtra);
  j.Close('}');

  j.Key("flash");
  j.Open('{');
  DumpAllFields(j, flash);
  j.Close('}');
}

// Live enemies with their drawn parts; a part's colour lives in element j and
// its text and place in element 2j.
void DumpEnemies(Json& j) {
  j.IntField("spawn_rows", spawn_rows);
  j.Key("enemies");
  j.Open('[');
  for (int k = 0; k < kEnemies; k++) {
    const Enemy& e = enemies[k];
    if (e.alive == 0) continue;
    j.Open('{');
    j.IntField("slot", k);
    DumpFields(j, e, kEnemyDump);
    DumpFields(j, e.parts[0], kGlyphPlace);
    DumpFields(j, e, kEnemyMotion);
    DumpFields(j, e.parts[0], kGlyphColour);
    j.Key("parts");
    j.Open('[');
    for (int p = 0; p < e.part_count && 2 * p < kEnemyParts; p++) {
      const GlyphPart& g = PartPlace(e, p);
      if (g.shown != 1) continue;
      j.Open('{');
      DumpFields(j, g, kPartDump);
      if (dump_all_fields) {
        DumpFieldSet(j, g, GlyphBeyond(kPartDump) & GlyphBeyond(kGlyphColour));
        DumpFields(j, PartColour(e, p), kGlyphColour);
      }
      j.Close('}');
    }
    j.Close(']');
    if (dump_all_fields) {
      DumpFieldSet(j, e, kEnemyExtra);
      j.IntField("enemy_font_size", enemy_font_size[k]);
    }
    j.Close('}');
  }
  j.Close(']');
}

// A store's live bullets, each with its slot.
void DumpBullets(Json& j, const Bullet* bullets, int count) {
  j.Key("bullets");
  j.Open('[');
  for (int n = 0; n < count; n++) {
    const Bullet& b = bullets[n];
    if (b.state == 0) continue;
    j.Open('{');
    j.IntField("slot", n);
    DumpFields(j, b, kBulletDump);
    if (dump_all_fields) DumpFieldSet(j, b, kBulletExtra);
    j.Close('}');
  }
  j.Close(']');
}

// Used shot groups with their live bullets.
void DumpShotGroups(Json& j) {
  j.Key("shot_groups");
  j.Open('[');
  for (int k = 0; k < kShotGroups; k++) {
    const ShotGroup& g = shot_groups[k];
    if (g.state == 0) continue;
    j.Open('{');
    j.IntField("slot", k);
    DumpFields(j, g, kGroupDump);
    DumpBullets(j, g.bullets, kGroupBullets);
    if (dump_all_fields) DumpFieldSet(j, g, kGroupExtra);
    j.Close('}');
  }
  j.Close(']');
}

// The boss with its glide, its bullet store's header and live bullets (as
// for shot groups), and attack 1's cycle counter.
void DumpBoss(Json& j) {
  j.Key("boss");
  j.Open('{');
  DumpFields(j, boss, kBossDump);
  const GlyphPart& g = boss.parts[0];
  DumpFields(j, g, kGlyphPlace);
  j.RealField("draw_x", boss.draw_x[0]);  // where the glyph is drawn, bobbing
  j.RealField("draw_y", boss.draw_y[0]);
  DumpFields(j, g, kGlyphColour);
  DumpFields(j, boss, kBossGlide);
  DumpFields(j, g, kGlyphText);
  if (dump_all_fields) {
    DumpFieldSet(j, boss, kBossExtra);
    // Each part with the place it is drawn at.
    j.Key("parts");
    j.Open('[');
    for (int k = 0; k < ClampCount(boss.part_count, 256); k++) {
      j.Open('{');
      DumpAllFields(j, boss.parts[k]);
      j.RealField("draw_x", boss.draw_x[k]);
      j.RealField("draw_y", boss.draw_y[k]);
      j.Close('}');
    }
    j.Close(']');
  }
  j.Close('}');

  j.Key("boss_shots");
  j.Open('{');
  DumpFields(j, boss_shots, kBossShotsDump);
  DumpBullets(j, boss_shots.bullets, kBossBullets);
  if (dump_all_fields) DumpFieldSet(j, boss_shots, kBossShotsExtra);
  j.Close('}');
  j.IntField("volley_cycle", volley_cycle);
}

// The grid's mode and lit cells, the bomb, the beams, bursts and effects. With
// --dump-grid, one hex string per row of the update walk: "rrggbb" per cell,
// each component as the screen shows it (its low 8 bits).
void DumpBombAndGrid(Json& j) {
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  j.Key("point");
  j.Open('{');
  DumpFields(j, point, kGridDump);
  j.Key("lit_count");
  j.Int(CountLitCells());
  if (dump_grid_colours) {
    j.Key("rows");
    j.Open('[');
    std::string row;
    for (int y = 0; y < rows; y++) {
      row.clear();
      for (int x = 0; x < cols; x++) {
        const GridCell& c = point.cells[x][y];
        char hex[8];
        snprintf(hex, sizeof hex, "%02x%02x%02x", static_cast<int>(c.red) & 255,
                 static_cast<int>(c.green) & 255, static_cast<int>(c.blue) & 255);
        row += hex;
      }
      j.Utf8(row.c_str());
    }
    j.Close(']');
    // With --dump-all, the lit map beside the colours: a hex digit per cell, its low 4 bits.
    if (dump_all_fields) {
      j.Key("lit");
      j.Open('[');
      for (int y = 0; y < rows; y++) {
        row.clear();
        for (int x = 0; x < cols; x++) row += "0123456789abcdef"[point.lit[x][y] & 15];
        j.Utf8(row.c_str());
      }
      j.Close(']');
    }
  }
  if (dump_all_fields) DumpFieldSet(j, point, kGridExtra);
  j.Close('}');
  j.Key("aura_radius");
  j.Real(aura_radius);

  j.Key("bom");
  j.Open('{');
  DumpAllFields(j, bom);
  j.Close('}');

  j.Key("lasers");
  j.Open('[');
  for (const Laser& l : lasers) {
    j.Open('{');
    DumpAllFields(j, l);
    j.Close('}');
  }
  j.Close(']');

  j.Key("bursts");
  j.Open('[');
  for (int k = 0; k < kBursts; k++) {
    const Burst& b = bursts[k];
    if (b.active == 0) continue;
    j.Open('{');
    j.IntField("slot", k);
    DumpFields(j, b, kBurstDump);
    if (dump_all_fields) DumpFieldSet(j, b, kBurstExtra);
    j.Close('}');
  }
  j.Close(']');

  j.Key("effects");
  j.Open('[');
  for (int k = 0; k < kEffects; k++) {
    const Effect& fx = effects[k];
    if (fx.active == 0) continue;
    j.Open('{');
    j.IntField("slot", k);
    DumpFields(j, fx, kEffectDump);
    if (fx.kind == 1) DumpFields(j, fx.parts[0], kGlyphText);
    if (dump_all_fields) {
      DumpFieldSet(j, fx, kEffectExtra);
      if (fx.kind == 1) DumpWholeGlyphs(j, fx.parts, 1);  // the orbs draw no glyph
    }
    j.Close('}');
  }
  j.Close(']');
}

// --dump-all: per-id values that are not 0, as {"id": value}.
void NonZeroById(Json& j, const char* key, const int32_t* values, int n) {
  j.Key(key);
  j.Open('{');
  for (int id = 0; id < n; id++) {
    if (values[id] != 0) j.IntField(std::to_string(id).c_str(), values[id]);
  }
  j.Close('}');
}

// What the sound service was asked for in this pass, and every play the sounds hold.
void DumpSoundService(Json& j) {
  NonZeroById(j, "se_request", se_request, 100);
  NonZeroById(j, "se_request_count", se_request_count, 100);
  j.Key("sounds_playing");
  j.Open('[');
  for (int id = 0; id < 100; id++) {
    if (se_handle[id] <= 0) continue;
    SoundPlay plays[8];
    const int n = QuerySoundPlays(se_handle[id], plays, 8);
    for (int i = 0; i < n; i++) {
      j.Open('{');
      j.IntField("id", id);
      j.IntField("position", plays[i].position);
      j.IntField("halted", plays[i].halted);
      j.Close('}');
    }
  }
  j.Close(']');
}

// The hold counts (of the keys that are down), the menus and the configuration's text image.
void DumpInputAndMenus(Json& j) {
  NonZeroById(j, "state_key", state_key, 256);
  j.Key("state_pad");
  j.IntArray(state_pad, 16);
  j.Key("state_eith");
  j.IntArray(state_eith, 16);
  j.IntField("return_select", return_select);
  j.Key("title_items");
  j.Open('[');
  for (const TitleItem& t : title_items) {
    j.Open('{');
    j.IntField("x", t.x);
    j.IntField("y", t.y);
    j.TextField("text", t.text);
    j.Close('}');
  }
  j.Close(']');
  j.Key("pause_items");
  j.Open('[');
  for (const PauseItem& t : pause_items) {
    j.Open('{');
    j.RealField("x", t.x);
    j.RealField("y", t.y);
    j.TextField("text", t.text);
    j.IntField("font", t.font);
    j.Close('}');
  }
  j.Close(']');
  j.TextField("config_text", config_text);
  j.Key("config_rows");
  j.Open('[');
  for (const auto& row : config_rows) {
    j.Open('[');
    j.Cp932(row[0]);
    j.Cp932(row[1]);
    j.Close(']');
  }
  j.Close(']');
  j.Key("config_blocks");
  j.Open('[');
  for (const char* block : config_blocks) j.Cp932(block);
  j.Close(']');
  j.IntField("config_image_complete", ConfigImageComplete() ? 1 : 0);
  j.Key("pacer");
  j.Open('{');
  j.IntField("index", pacer.index);
  j.IntField("cycle_start_ms", pacer.cycle_start_ms);
  j.IntField("last_ms", pacer.last_ms);
  j.Key("interval_ms");
  j.IntArray(pacer.interval_ms, 120);
  j.Close('}');
  j.Key("glyph_text");
  j.Open('[');
  for (const char* text : glyph_text) j.Cp932(text);
  j.Close(']');
  j.Key("stage_title_frames");
  j.IntArray(stage_title_frames, 1);
}

// A font table's handles, and the pixel size the kit reports for each.
void FontTable(Json& j, const char* name, const int32_t* fonts, int n) {
  j.Key(name);
  j.IntArray(fonts, n);
  j.Key((std::string(name) + "_size").c_str());
  j.Open('[');
  for (int i = 0; i < n; i++) {
    int size = -1;
    QueryFontState(fonts[i], &size);
    j.Int(size);
  }
  j.Close(']');
}

// What the resource build made, once: it does not change after the first pass.
void DumpResources(Json& j) {
  j.Key("resources");
  j.Open('{');
  j.IntField("screen_w", screen_w);
  j.IntField("screen_h", screen_h);
  j.Key("font_grid");
  j.IntArray(font_grid, 5);
  j.Key("font_grid_size");  // the game's own read-back
  j.IntArray(font_grid_size, 5);
  FontTable(j, "font_glyph", font_glyph, 7);
  FontTable(j, "font_bullet", font_bullet, 4);
  FontTable(j, "font_large", font_large, 3);
  FontTable(j, "font_menu", font_menu, 2);
  j.Key("bullet_image");
  j.IntArray(bullet_image, 20);
  j.Key("orb_image");
  j.IntArray(orb_image, 5);
  j.IntField("block_image", block_image);
  j.IntField("ship_image", ship_image);
  j.Key("bullet_hit_radius");
  j.Open('[');
  for (double r : bullet_hit_radius) j.Real(r);
  j.Close(']');
  j.Key("se_handle");
  j.IntArray(se_handle, kSoundCount);
  j.Close('}');
}

}  // namespace

bool dump_grid_colours = false;
bool dump_all_fields = false;

void AppendStateJson(std::string* out) {
  Json j{out};
  j.Open('{');
  j.IntField("frame", frame_count);
  j.IntField("func_state", func_state);
  j.IntField("scene", scene);
  j.IntField("quit_request", quit_request);
  j.IntField("fullscreen", PlatformIsFullScreen());
  j.IntField("draw_level", draw_level);
  j.RealField("mean_interval_ms", pacer.mean_interval_ms);
  j.IntField("SelectNum", SelectNum);
  j.Key("fade");
  j.Open('{');
  DumpAllFields(j, fade);
  j.Close('}');
  j.Key("key_bind");
  j.IntArray(key_bind, ACT_COUNT);
  j.Key("pad_bind");
  j.IntArray(pad_bind, ACT_COUNT);
  j.IntField("double_speed", double_speed);
  j.Key("key_config_items");
  j.Open('[');
  for (const KeyConfigItem& item : key_config_items) {
    j.Open('{');
    DumpFields(j, item, kKeyConfigDump);
    if (dump_all_fields) DumpFieldSet(j, item, kKeyConfigExtra);
    j.Close('}');
  }
  j.Close(']');

  DumpGameRun(j);
  DumpEnemies(j);
  DumpShotGroups(j);
  DumpBoss(j);
  DumpBombAndGrid(j);

  const PassLog& log = GetPassLog();
  SoundIds(j, "sounds_started", log.started, log.n_started);
  SoundIds(j, "sounds_halted", log.halted, log.n_halted);
  SoundIds(j, "sounds_resumed", log.resumed, log.n_resumed);
  j.Key("console");
  j.Open('[');
  for (int i = 0; i < log.n_console; i++) j.Utf8(log.console[i]);
  j.Close(']');
  if (dump_all_fields) {
    DumpSoundService(j);
    DumpInputAndMenus(j);
    static bool resources_dumped = false;
    if (!resources_dumped) DumpResources(j);
    resources_dumped = true;
  }
  j.Close('}');
}
