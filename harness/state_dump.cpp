// The state dump: the game's tables as one JSON object a line, read by tests
// and by anyone checking a run. Reals are written so that they read back exactly.
#include "harness/state_dump.h"

#include <cmath>
#include <cstdio>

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
};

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
  j.TextField("text", g.text);
  j.RealField("x", g.x);
  j.RealField("y", g.y);
  j.RealField("red", g.red);
  j.RealField("green", g.green);
  j.RealField("blue", g.blue);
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
  const struct {
    const char* name;
    int32_t value;
  } fields[] = {{"state", player.state},
                {"state_age", player.state_age},
                {"lives", player.lives},
                {"invincible", player.invincible},
                {"shot_timer", player.shot_timer},
                {"hit_stop", player.hit_stop},
                {"hit_stop_age", player.hit_stop_age},
                {"power", player.power},
                {"part_count", player.part_count}};
  j.RealField("x", player.parts[5].x);
  j.RealField("y", player.parts[5].y);
  for (const auto& f : fields) {
    j.Key(f.name);
    j.Int(f.value);
  }
  j.Close('}');

  j.Key("player_shots");
  j.Open('[');
  for (int k = 0; k < kPlayerShots; k++) {
    const PlayerShot& s = player_shots[k];
    if (s.active == 0) continue;
    j.Open('{');
    j.IntField("slot", k);
    j.RealField("x", s.parts[0].x);
    j.RealField("y", s.parts[0].y);
    j.IntField("age", s.age);
    j.IntField("damage", s.damage);
    j.IntField("active", s.active);
    j.Close('}');
  }
  j.Close(']');

  j.Key("stage_title");
  j.Open('{');
  j.IntField("active", stage_title.active);
  j.IntField("age", stage_title.age);
  j.IntField("show_at", stage_title.show_at);
  j.Key("letters");
  j.Open('[');
  for (int i = 0; i < stage_title.count && i < 256; i++) DumpGlyph(j, stage_title.letters[i]);
  j.Close(']');
  j.Close('}');

  j.Key("flash");
  j.Open('{');
  j.IntField("active", flash.active);
  j.IntField("age", flash.age);
  j.IntField("mode", flash.mode);
  j.IntField("duration", flash.duration);
  j.RealField("alpha", flash.alpha);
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
    const struct {
      const char* name;
      int32_t value;
    } ints[] = {{"slot", k},          {"age", e.age},     {"hp", e.hp},
                {"max_hp", e.max_hp}, {"move", e.move},   {"shape", e.shape},
                {"font", e.font},     {"alive", e.alive}, {"fire_at", e.fire_at}};
    const struct {
      const char* name;
      double value;
    } reals[] = {{"x", e.parts[0].x},
                 {"y", e.parts[0].y},
                 {"vx", e.vx},
                 {"vy", e.vy},
                 {"speed", e.speed},
                 {"angle", e.angle},
                 {"red", e.parts[0].red},
                 {"green", e.parts[0].green},
                 {"blue", e.parts[0].blue}};
    for (const auto& f : ints) {
      j.Key(f.name);
      j.Int(f.value);
    }
    for (const auto& f : reals) {
      j.Key(f.name);
      j.Real(f.value);
    }
    j.Key("parts");
    j.Open('[');
    for (int p = 0; p < e.part_count && 2 * p < kEnemyParts; p++) {
      const GlyphPart& g = e.parts[2 * p];
      if (g.shown != 1) continue;
      j.Open('{');
      j.TextField("text", g.text);
      j.RealField("x", g.x);
      j.RealField("y", g.y);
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
    j.IntField("state", b.state);
    j.IntField("kind", b.kind);
    j.IntField("as_image", b.as_image);
    j.IntField("age", b.age);
    j.IntField("mode", b.mode);
    j.RealField("x", b.x);
    j.RealField("y", b.y);
    j.RealField("angle", b.angle);
    j.RealField("speed", b.speed);
    char text[sizeof b.text + 1] = {};  // the field need not be terminated
    for (size_t c = 0; c < sizeof b.text; c++) text[c] = b.text[c];
    j.TextField("text", text);
    j.IntField("red", b.red);
    j.IntField("green", b.green);
    j.IntField("blue", b.blue);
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
    const struct {
      const char* name;
      int32_t value;
    } ints[] = {{"slot", k},        {"state", g.state}, {"pattern", g.pattern},
                {"frame", g.frame}, {"owner", g.owner}, {"font", g.font}};
    for (const auto& f : ints) {
      j.Key(f.name);
      j.Int(f.value);
    }
    j.Key("saved_angle");
    j.Real(g.saved_angle);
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
  const struct {
    const char* name;
    int32_t value;
  } ints[] = {{"active", boss.active},
              {"phase", boss.phase},
              {"state", boss.state},
              {"entry_age", boss.entry_age},
              {"time_left", boss.time_left},
              {"hp", boss.hp},
              {"max_hp", boss.max_hp},
              {"gliding", boss.gliding},
              {"glide_age", boss.glide_age},
              {"glide_frames", boss.glide_frames},
              {"defeat_wave", boss.defeat_wave},
              {"defeat_wave_age", boss.defeat_wave_age}};
  for (const auto& f : ints) j.IntField(f.name, f.value);
  const GlyphPart& g = boss.parts[0];
  const struct {
    const char* name;
    double value;
  } reals[] = {{"x", g.x},
               {"y", g.y},
               {"draw_x", boss.draw_x[0]},
               {"draw_y", boss.draw_y[0]},
               {"red", g.red},
               {"green", g.green},
               {"blue", g.blue},
               {"glide_from_x", boss.glide_from_x},
               {"glide_from_y", boss.glide_from_y},
               {"glide_speed_x", boss.glide_speed_x},
               {"glide_speed_y", boss.glide_speed_y},
               {"glide_decel_x", boss.glide_decel_x},
               {"glide_decel_y", boss.glide_decel_y}};
  for (const auto& f : reals) j.RealField(f.name, f.value);
  j.TextField("text", g.text);
  j.Close('}');

  j.Key("boss_shots");
  j.Open('{');
  j.IntField("state", boss_shots.state);
  j.IntField("frame", boss_shots.frame);
  j.IntField("font", boss_shots.font);
  j.IntField("laser_on", boss_shots.laser_on);
  j.RealField("saved_angle", boss_shots.saved_angle);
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
  j.Key("state");
  j.Int(point.state);
  j.Key("step_index");
  j.Int(point.step_index);
  j.Key("visible");
  j.Int(point.visible);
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
  j.Key("active");
  j.Int(bom.active);
  j.Key("age");
  j.Int(bom.age);
  j.Key("num");
  j.Int(bom.num);
  j.Key("restock");
  j.Int(bom.restock);
  j.Close('}');

  j.Key("lasers");
  j.Open('[');
  for (const Laser& l : lasers) {
    j.Open('{');
    const struct {
      const char* name;
      int32_t value;
    } ints[] = {{"on", l.on},
                {"age", l.age},
                {"reach", l.reach},
                {"reach_max", l.reach_max},
                {"width_div", l.width_div},
                {"beams", l.beams},
                {"duration", l.duration},
                {"sets", l.sets}};
    for (const auto& f : ints) {
      j.Key(f.name);
      j.Int(f.value);
    }
    j.Key("spin");
    j.Real(l.spin);
    j.Key("angle");
    j.Open('[');
    j.Real(l.angle[0]);
    j.Real(l.angle[1]);
    j.Close(']');
    j.Close('}');
  }
  j.Close(']');

  j.Key("bursts");
  j.Open('[');
  for (int k = 0; k < kBursts; k++) {
    const Burst& b = bursts[k];
    if (b.active == 0) continue;
    j.Open('{');
    j.Key("slot");
    j.Int(k);
    j.Key("age");
    j.Int(b.age);
    j.Key("kind");
    j.Int(b.kind);
    j.Key("x");
    j.Real(b.x);
    j.Key("y");
    j.Real(b.y);
    j.Close('}');
  }
  j.Close(']');

  j.Key("effects");
  j.Open('[');
  for (int k = 0; k < kEffects; k++) {
    const Effect& fx = effects[k];
    if (fx.active == 0) continue;
    j.Open('{');
    const struct {
      const char* name;
      int32_t value;
    } ints[] = {{"slot", k},     {"kind", fx.kind},   {"age", fx.age},
                {"orb", fx.orb}, {"image", fx.image}, {"blend", fx.blend}};
    const struct {
      const char* name;
      double value;
    } reals[] = {{"x", fx.x},         {"y", fx.y},
                 {"scale", fx.scale}, {"rotation", fx.rotation},
                 {"alpha", fx.alpha}, {"speed", fx.speed}};
    for (const auto& f : ints) {
      j.Key(f.name);
      j.Int(f.value);
    }
    for (const auto& f : reals) {
      j.Key(f.name);
      j.Real(f.value);
    }
    if (fx.kind == 1) {
      j.Key("text");
      j.Cp932(fx.parts[0].text);
    }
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
  j.IntField("draw_level", draw_level);
  j.RealField("mean_interval_ms", pacer.mean_interval_ms);
  j.IntField("SelectNum", SelectNum);
  j.Key("fade");
  j.Open('{');
  j.IntField("active", fade.active);
  j.IntField("count", fade.count);
  j.IntField("target_scene", fade.target_scene);
  j.IntField("target_select", fade.target_select);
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
    j.IntField("key", item.key);
    j.IntField("pad", item.pad);
    j.IntField("editing", item.editing);
    j.TextField("value_text", item.value_text);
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
