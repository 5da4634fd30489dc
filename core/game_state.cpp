// The game-wide globals (see core/game_state.h).
#include "core/game_state.h"

int32_t screen_w, screen_h;
// Zero-initialised globals pick the first pass and screen: func_state 0 is kFuncLoadResources and
// scene 0 is kSceneTitle, so changing either enum's values changes how the program starts.
int32_t func_state;
int32_t scene;
int32_t quit_request;
int32_t frame_count;

uint8_t draw_level;
Fade fade;
int32_t SelectNum;

int32_t font_grid[5];
int32_t font_grid_size[5];
int32_t font_glyph[7];
int32_t font_bullet[4];
int32_t font_large[3];
int32_t font_menu[2];

int32_t bullet_image[20];
int32_t orb_image[5];
int32_t block_image;
int32_t ship_image;

char glyph_text[kGlyphTextCount][4];
double bullet_hit_radius[10];

int32_t se_handle[100];
int32_t se_request[100];
int32_t se_request_count[100];

int32_t state_key[256];
int32_t state_pad[16];
int32_t state_eith[16];
int32_t key_bind[ACT_COUNT];
int32_t pad_bind[ACT_COUNT];

int32_t paused;
int32_t double_speed;

char data_folder[1024] = "mydat/load";
// Both pointers are null until the configuration reader sets them, so no CSV line can be split
// before then.
const char* csv_separator;
const char* csv_list_separator;
