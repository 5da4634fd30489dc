// Resources made once at start: screen size, fonts, glyph images, menu items,
// hit radii and the twenty sound effects with their request flags.
#pragma once

#include <cstdint>

extern int32_t screen_w, screen_h;

extern int32_t font_grid[5];
extern int32_t font_grid_size[5];
extern int32_t font_glyph[7];
extern int32_t font_bullet[4];
extern int32_t font_large[3];
extern int32_t font_menu[2];

extern int32_t bullet_image[20];
extern int32_t orb_image[5];
extern int32_t block_image;
extern int32_t ship_image;

extern char glyph_text[19][4];
extern double bullet_hit_radius[10];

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
extern const char* const se_names[kSoundCount];

extern int32_t se_handle[100];
extern int32_t
    se_request[100];  // 0 nothing, 1 start at the end of the pass, 2 halted by the pause menu

void LoadSounds();
void BuildResources();
void BuildGlyphImages();
