// The game-wide state: every global that more than one subsystem reads, each
// declared here once with what it means. The tables a subsystem owns (the
// ship, enemies, shot groups, the boss, the grid, the bomb) are declared in
// that subsystem's header. All of it is zero at program start.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/input.h"

// --- Screen and loop -------------------------------------------------------

// The picture's size (1024 x 768); every layout derives from it.
extern int32_t screen_w, screen_h;

// What a pass of the frame loop does: the two loading passes, then the scenes.
enum FuncState : int32_t {
  kFuncLoadResources = 0,
  kFuncLoadStage = 99,
  kFuncRunScenes = 100,
};
extern int32_t func_state;

enum Scene : int32_t {
  kSceneTitle = 0,
  kSceneGame = 1,
  kSceneKeyConfig = 2,
};
extern int32_t scene;

// 1 ends the frame loop after this pass (the title menu's last item).
extern int32_t quit_request;
// Passes of the frame loop since start; a replay's playback sets it to the
// recorded value at its run's start.
extern int32_t frame_count;

// --- Fade and menus ---------------------------------------------------------

// Brightness of everything drawn, 255 = full; arithmetic on it wraps.
extern uint8_t draw_level;

// The 101-frame fade every scene change goes through; its midpoint switches
// to target_scene with the menu cursor at target_select. A scene change is
// asked for by setting active = 1 and the two targets.
struct Fade {
  int32_t active;
  int32_t count;
  int32_t target_scene;
  int32_t target_select;
};
template <typename V>
constexpr void VisitFields(const Fade& f, V& v) {
  v("active", f.active);
  v("count", f.count);
  v("target_scene", f.target_scene);
  v("target_select", f.target_select);
}
static_assert(ListsEveryMember<Fade>());
extern Fade fade;
// The cursor of whichever menu is shown.
extern int32_t SelectNum;

// --- Fonts and images (made once at start) ---------------------------------

// Kit font handles. font_grid_size holds each grid font's pixel size.
extern int32_t font_grid[5];
extern int32_t font_grid_size[5];
extern int32_t font_glyph[7];
extern int32_t font_bullet[4];
extern int32_t font_large[3];
extern int32_t font_menu[2];

// Kit image handles of the glyphs captured as images.
extern int32_t bullet_image[20];
extern int32_t orb_image[5];
extern int32_t block_image;
extern int32_t ship_image;

// The glyphs that bullets take by index (filled at each run start).
constexpr int kGlyphTextCount = 19;
extern char glyph_text[kGlyphTextCount][4];
// Bullets' hit radii by font.
extern double bullet_hit_radius[10];

// --- Sounds ------------------------------------------------------------------

// The twenty effects, named after their files.
enum SoundId {
  se_enter3 = 0,
  se_select,
  se_decision,
  se_pshot_nomal,
  se_pshot_slow,
  se_out_enemy,
  se_laser,
  se_out_player,
  se_eshot1,
  se_eshot2,
  se_eshot3,
  se_eshot4,
  se_eshot5,
  se_eshot6,
  se_out_boss,
  se_eshot7,
  se_eshot8curve,
  se_eshot9turn,
  se_laser_boss,
  se_laser_boss2,
  kSoundCount
};
extern int32_t se_handle[100];
// 0 nothing, 1 start at the end of the pass, 2 halted by the pause menu.
extern int32_t se_request[100];
// How many times each sound was asked for in this pass (a start is asked for
// once per pass whatever the count); cleared at the start of every pass.
extern int32_t se_request_count[100];
// Asks for the sound's start at the end of the pass.
inline void RequestSound(int id) {
  se_request[id] = 1;
  se_request_count[id] += 1;
}

// --- Input --------------------------------------------------------------------

// Hold counts kept by the frame loop's poll (see CheckStateKey in core/input.h).
extern int32_t state_key[256];
extern int32_t state_pad[16];
// Per pad button, the larger of it and the key bound to the same action.
extern int32_t state_eith[16];
// The binding set in force: the menus' fixed set, or the configured one in play.
extern int32_t key_bind[ACT_COUNT];
extern int32_t pad_bind[ACT_COUNT];

// --- Play --------------------------------------------------------------------

// 1 while the pause menu holds the game.
extern int32_t paused;
// Update steps per frame minus one: 0 normal, 1 double speed (configuration file).
extern int32_t double_speed;

// --- Data files -----------------------------------------------------------------

// The folder the data files (configuration, stage script, sounds) are read
// from, without a trailing slash: "mydat/load" under the working directory,
// or the installed data the shell found at start.
extern char data_folder[1024];

// The separators of the CSV data files, set by the configuration reader:
// "," between fields, ":" between the items of a list field.
extern const char* csv_separator;
extern const char* csv_list_separator;
