// The state dump: the game's tables as one JSON object a line, read by tests
// and by anyone checking a run. Reals are written so that they read back exactly.
#include "app/state_dump.h"

#include <cmath>
#include <cstdio>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "platform/platform_runner.h"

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

}  // namespace

void AppendStateJson(std::string* out) {
  Json j{out};
  j.Open('{');
  j.Key("frame");
  j.Int(frame_count);
  j.Key("func_state");
  j.Int(func_state);
  j.Key("scene");
  j.Int(scene);
  j.Key("quit_request");
  j.Int(quit_request);
  j.Key("draw_level");
  j.Int(draw_level);
  j.Key("SelectNum");
  j.Int(SelectNum);
  j.Key("fade");
  j.Open('{');
  j.Key("active");
  j.Int(fade.active);
  j.Key("count");
  j.Int(fade.count);
  j.Key("target_scene");
  j.Int(fade.target_scene);
  j.Key("target_select");
  j.Int(fade.target_select);
  j.Close('}');
  j.Key("key_bind");
  j.IntArray(key_bind, ACT_COUNT);
  j.Key("pad_bind");
  j.IntArray(pad_bind, ACT_COUNT);
  j.Key("double_speed");
  j.Int(double_speed);
  j.Key("key_config_items");
  j.Open('[');
  for (const KeyConfigItem& item : key_config_items) {
    j.Open('{');
    j.Key("key");
    j.Int(item.key);
    j.Key("pad");
    j.Int(item.pad);
    j.Key("editing");
    j.Int(item.editing);
    j.Key("value_text");
    j.Cp932(item.value_text);
    j.Close('}');
  }
  j.Close(']');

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
