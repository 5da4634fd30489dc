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
#include "app/pause_menu.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/boss_attacks.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/overlays.h"
#include "play/player_shots.h"

namespace {

// A tiny JSON writer: commas are placed by remembering whether the current
// object or array already holds a member.
struct Json {
  std::string* out;
  bool need_comma = false;

  void Sep() {
    if (need_comma) *out += ',';
    need_comma = true;
  }
  void Key(const char* k) {
    Sep();
    *out += '"';
    *out += k;
    *out += "\":";
    need_comma = false;
  }
  void Open(char c) {
    Sep();
    *out += c;
    need_comma = false;
  }
  void Close(char c) {
    *out += c;
    need_comma = true;
  }
  void Int(int64_t v) {
    Sep();
    *out += std::to_string(v);
  }
  void Real(double v) {
    Sep();
    if (!std::isfinite(v)) {
      *out += "null";
      return;
    }
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", v);
    *out += buf;
  }
  void Utf8(const char* s) {
    Sep();
    *out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++) {
      if (*p == '"' || *p == '\\') {
        *out += '\\';
        *out += static_cast<char>(*p);
      } else if (*p < 0x20) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\u%04x", *p);
        *out += buf;
      } else {
        *out += static_cast<char>(*p);
      }
    }
    *out += '"';
  }
  void Cp932(const char* s) {
    char buf[1024];
    Cp932ToUtf8(s, buf, sizeof buf);
    Utf8(buf);
  }
  void IntField(const char* k, int64_t v) {
    Key(k);
    Int(v);
  }
  void RealField(const char* k, double v) {
    Key(k);
    Real(v);
  }
  void TextField(const char* k, const char* cp932) {
    Key(k);
    Cp932(cp932);
  }
  void IntArray(const int32_t* v, int n) {
    Open('[');
    for (int i = 0; i < n; i++) Int(v[i]);
    Close(']');
  }
  // A field of a record's list, by its type (kDumped).
  template <typename F>
  void Field(const char* k, const F& f) {
    if constexpr (std::is_same_v<F, int32_t>) {
      IntField(k, f);
    } else if constexpr (std::is_same_v<F, double>) {
      RealField(k, f);
    } else if constexpr (std::is_same_v<F, char[sizeof(F)]>) {
      char text[sizeof f + 1] = {};  // the field need not be terminated
      for (size_t c = 0; c < sizeof f; c++) text[c] = f[c];
      TextField(k, text);
    } else if constexpr (std::is_same_v<F, double[std::extent_v<F>]>) {
      Key(k);
      Open('[');
      for (double v : f) Real(v);
      Close(']');
    }
  }
};

// Field types Json::Field writes.
template <typename F>
constexpr bool kDumped = std::is_same_v<F, int32_t> || std::is_same_v<F, double>;
template <size_t N>
constexpr bool kDumped<char[N]> = true;
template <size_t N>
constexpr bool kDumped<double[N]> = true;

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
// dump (rows of glyphs, bullets, the grid's cells) or a field the dump has
// never carried; the replays' checkpoints hash those, but for the screen's
// layout and the live bits, which follow the bullets' states. Moving one into
// the dump changes the dump's format: a change of its own.
constexpr auto kKeyConfigDump =
    DumpOrder<KeyConfigItem>({"key", "pad", "editing", "value_text"},
                             // The screen's layout, the same in every run.
                             {"font", "label", "x", "y", "value_x", "value_y", "box_x", "box_y",
                              "box_red", "box_green", "box_blue", "box_w", "box_h"});
constexpr auto kPlayerDump =
    DumpOrder<Player>({"state", "state_age", "lives", "invincible", "shot_timer", "hit_stop",
                       "hit_stop_age", "power", "part_count"},
                      {"parts"});
constexpr auto kShotDump =
    DumpOrder<PlayerShot>({"age", "damage", "active"}, {"parts", "font", "angle", "speed"});
constexpr auto kTitleDump =
    DumpOrder<StageTitle>({"active", "age", "show_at"}, {"letters", "count", "font"});
constexpr auto kEnemyDump =
    DumpOrder<Enemy>({"age", "hp", "max_hp", "move", "shape", "font", "alive", "fire_at"},
                     {"parts", "vx", "vy", "speed", "angle",  // the motion, after the head's place
                      "part_count", "extra", "burst_kind", "shot_pattern", "bullet_kind",
                      "bullet_font", "turn_at", "bullet_red", "bullet_green", "bullet_blue"});
constexpr auto kEnemyMotion = DumpPiece<Enemy>({"vx", "vy", "speed", "angle"});
constexpr auto kBulletDump =
    DumpOrder<Bullet>({"state", "kind", "as_image", "age", "mode", "x", "y", "angle", "speed",
                       "text", "red", "green", "blue"},
                      {"cull_delay", "additive"});
constexpr auto kGroupDump = DumpOrder<ShotGroup>(
    {"state", "pattern", "frame", "owner", "font", "saved_angle"}, {"laser_on", "bullets", "live"});
constexpr auto kBossDump = DumpOrder<Boss>(
    {"active", "phase", "state", "entry_age", "time_left", "hp", "max_hp", "gliding", "glide_age",
     "glide_frames", "defeat_wave", "defeat_wave_age"},
    {"parts", "draw_x", "draw_y",
     // the glide, after the glyph's colour
     "glide_decel_x", "glide_speed_x", "glide_decel_y", "glide_speed_y", "glide_from_x",
     "glide_from_y", "part_count", "font", "appear_frame", "phase_hp", "last_phase"});
constexpr auto kBossGlide = DumpPiece<Boss>({"glide_from_x", "glide_from_y", "glide_speed_x",
                                             "glide_speed_y", "glide_decel_x", "glide_decel_y"});
constexpr auto kBossShotsDump = DumpOrder<BossShots>(
    {"state", "frame", "font", "laser_on", "saved_angle"}, {"pattern", "owner", "bullets"});
constexpr auto kGridDump =
    DumpOrder<GridRecord>({"state", "step_index", "visible"}, {"cells", "lit"});
constexpr auto kBurstDump = DumpOrder<Burst>({"age", "kind", "x", "y"}, {"active"});
constexpr auto kEffectDump = DumpOrder<Effect>(
    {"kind", "age", "orb", "image", "blend", "x", "y", "scale", "rotation", "alpha", "speed"},
    {"parts", "active", "heading"});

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
  j.Close('}');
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
      const GlyphPart& g = e.parts[2 * p];
      if (g.shown != 1) continue;
      j.Open('{');
      DumpFields(j, g, kPartDump);
      j.Close('}');
    }
    j.Close(']');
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
  j.Close('}');

  j.Key("boss_shots");
  j.Open('{');
  DumpFields(j, boss_shots, kBossShotsDump);
  DumpBullets(j, boss_shots.bullets, kBossBullets);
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
  }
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
    j.Close('}');
  }
  j.Close(']');
}

}  // namespace

bool dump_grid_colours = false;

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
  j.Close('}');
}
