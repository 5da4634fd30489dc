// Resources made once at start: screen size, fonts, glyph images (rebuilt when
// the kit loses them), the menus' item records, hit radii and the sound effects.
#include "app/resources.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/pause_menu.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "platform/platform.h"
#include "play/player_ship.h"

// Makes the fonts, images, menu records and sound handles that the scenes draw and play with.
// BuildResources works in order of dependence: screen size and key names feed the menu records,
// and the fonts must exist before glyphs are drawn and captured. BuildGlyphImages can run again
// alone, since it needs just the fonts and fixed coordinates. BuildMenuItems reads the bindings
// and double_speed, so these must hold their configured values by then. LoadSounds stands apart
// and needs data_folder; PrepareMenuGlyphs goes through the finished fonts and texts.
constexpr const char* se_names[] = {
    "se_enter3",    "se_select",      "se_decision",   "se_pshot_nomal", "se_pshot_slow",
    "se_out_enemy", "se_laser",       "se_out_player", "se_eshot1",      "se_eshot2",
    "se_eshot3",    "se_eshot4",      "se_eshot5",     "se_eshot6",      "se_out_boss",
    "se_eshot7",    "se_eshot8curve", "se_eshot9turn", "se_laser_boss",  "se_laser_boss2",
};
static_assert(std::size(se_names) == kSoundCount, "one name for every sound");

namespace {

// A sound's path has room for the longest name, so that none is ever cut.
constexpr size_t LongestSoundName() {
  // Counts bytes without the terminator, 14 for the present names. Being constexpr, the result can
  // size the array in LoadSounds.
  size_t longest = 0;
  for (const char* name : se_names) {
    if (std::string_view(name).size() > longest) longest = std::string_view(name).size();
  }
  return longest;
}

#define MS_GOTHIC "ＭＳ ゴシック"
#define MS_MINCHO "ＭＳ 明朝"

// One row of arguments for MakeFont, which passes them on unchanged.
struct FontRow {
  const char* face;
  int size;
  int thickness;
  int type;
};

// Row i becomes font_glyph[i], so reordering rows changes the font behind an index; the tables
// below follow the same rule.
const FontRow kGlyphFonts[7] = {
    {MS_MINCHO, 32, 2, 35}, {MS_GOTHIC, 32, 2, 35},  {"Aharoni", 32, 2, 35}, {"Batang", 32, 2, 35},
    {MS_MINCHO, 42, 2, 35}, {MS_MINCHO, 100, 2, 35}, {MS_MINCHO, 70, 2, 35},
};
const FontRow kBulletFonts[4] = {
    {MS_MINCHO, 20, 1, 1}, {MS_MINCHO, 18, 1, 1}, {MS_MINCHO, 30, 1, 1}, {MS_MINCHO, 42, 1, 1}};
// Row 0 draws the orbs and the block image, row 2 the pause items.
const FontRow kLargeFonts[3] = {
    {MS_GOTHIC, 120, 1, 0}, {MS_GOTHIC, 100, 1, 0}, {MS_GOTHIC, 50, 9, 35}};
// Row 0 serves the headings and the double-speed switch, row 1 the other configuration items.
const FontRow kMenuFonts[2] = {{MS_GOTHIC, 24, 4, 2}, {MS_GOTHIC, 16, 4, 2}};

const double kBulletHitRadius[10] = {5.0, 6.0, 3.0, 2.0, 2.0, 3.5, 2.0, 2.5, 1.5, 2.0};

// The ship picture's seven glyphs: a triangle, two squares, then a row of
// triangle, two squares, triangle.
const char* const kShipGlyphs[7] = {"▲", "■", "■", "▲", "■", "■", "▲"};

constexpr const char* kTheta = "θ";
constexpr const char* kBlock = "■";

int MakeFont(const FontRow& f) {
  return CreateFontToHandle(f.face, f.size, f.thickness, f.type, -1, -1, 0, -1);
}

// Draws one glyph and captures the rectangle into a new image of its size.
int CaptureGlyph(int font, const char* text, unsigned color, int draw_x, int draw_y, int x1, int y1,
                 int x2, int y2) {
  // The right and bottom edges are exclusive: x from 300 to 311 and y from 200 to 216 give an 11
  // by 16 image. The caller keeps the handle.
  int image = CreateOffscreenImage(x2 - x1, y2 - y1, 0);
  // Clears what an earlier capture left: the magenta and yellow orbs are both drawn at 600, 500.
  DrawRect(x1, y1, x2, y2, PackColor(0, 0, 0), 1);
  DrawTextWithFontF(draw_x, draw_y, color, font, "%s", text);
  CaptureScreenRect(x1, y1, x2, y2, image, 1);
  return image;
}

void BuildMenuItems() {
  const int w = screen_w, h = screen_h;

  CopyText(title_items[0].text, "ゲームスタート", 100);
  title_items[0].x = w / 2 - 70;
  title_items[0].y = h / 2 - 40;
  CopyText(title_items[1].text, "設定", 100);
  title_items[1].x = w / 2 - 50;
  title_items[1].y = h / 2 + 30;
  CopyText(title_items[2].text, "ゲーム終了", 100);
  title_items[2].x = w / 2 - 50;
  title_items[2].y = h / 2 + 100;

  // The pause menu: resume, or back to the title.
  CopyText(pause_items[0].text, "ゲームスタート", 100);
  // Item 0 starts at the selected offset, 125 left of centre, and item 1 at the unselected 75,
  // matching what UpdatePause sets each time.
  pause_items[0].x = w / 2 - 125;
  pause_items[0].y = h / 2 - 40;
  pause_items[0].font = 2;
  CopyText(pause_items[1].text, "メニューに戻る", 100);
  pause_items[1].x = w / 2 - 75;
  pause_items[1].y = h / 2 + 30;
  pause_items[1].font = 2;

  // The key configuration screen: two columns of the eight actions, the
  // double-speed switch and the return item.
  for (int i = 0; i < kKeyConfigItems; i++) {
    KeyConfigItem& item = key_config_items[i];
    // The remainder is the action and the half is the column: item 11 is action 3 in the pad
    // column, at h / 5 + 120.
    if (i < 16) {
      CopyText(item.label, kActionLabels[i % 8], sizeof item.label);
      item.x = i < 8 ? w / 4 - 180 : w / 4 + 350;
      item.y = h / 5 + 40 * (i % 8);
      item.box_w = 400;
      item.box_h = 40;
      item.font = 1;
    } else if (i == 16) {
      CopyText(item.label, kDoubleSpeedLabel, sizeof item.label);
      item.x = w / 4 - 206;
      item.y = h / 5 + 360;
      item.box_w = 50;
      item.box_h = 30;
      item.font = 0;
    } else {
      CopyText(item.label, "メニューに戻る", sizeof item.label);
      item.x = w / 2 - 70;
      item.y = h - 100;
      item.box_w = 200;
      item.box_h = 40;
      item.font = 1;
    }
    // Taken from the label's resting place. UpdateConfigItems later shifts x alone, so the value
    // stays still while the label steps left.
    item.value_x = item.x + 250;
    item.value_y = item.y;
    // The switch's box marks the chosen word: double_speed 1 puts it at value_x - 10, over ON, and
    // 0 at value_x + 53, over OFF. UpdateConfigItems repeats this formula, so the two must change
    // together.
    if (i == 16) {
      // In doubles: the file can hold any double_speed.
      item.box_x = item.value_x + 53 - 63.0 * double_speed;
      item.box_y = item.value_y - 3;
    } else {
      item.box_x = item.x - 40;
      item.box_y = item.y - 10;
    }
  }
  // A key code missing from key_names leaves the text empty.
  for (int a = 0; a < ACT_COUNT; a++) {
    key_config_items[a].value_text[0] = '\0';
    for (const KeyName& k : key_names) {
      if (k.code == key_config_items[a].key) {
        CopyText(key_config_items[a].value_text, k.name, sizeof key_config_items[a].value_text);
        break;
      }
    }
    // Pad numbers are stored in the first eight items but shown by items 8 to 15, hence the two
    // indices.
    snprintf(key_config_items[8 + a].value_text, sizeof key_config_items[8 + a].value_text, "%d",
             key_config_items[a].pad);
  }
  CopyText(key_config_items[16].value_text, "ON   OFF", sizeof key_config_items[16].value_text);
}

}  // namespace

void LoadSounds() {
  for (int id = 0; id < kSoundCount; id++) {
    // Both sizeof terms count a terminator, so the buffer has a byte to spare even with a full
    // data_folder and the longest name.
    char path[sizeof data_folder + sizeof "/se/.wav" + LongestSoundName()];
    snprintf(path, sizeof path, "%s/se/%s.wav", data_folder, se_names[id]);
    se_handle[id] = LoadSoundMem(path, 3, -1);
  }
}

void BuildResources() {
  QueryScreenSize(&screen_w, &screen_h);
  quit_request = 0;
  scene = kSceneTitle;
  BuildKeyNames();
  // Depends on the scene set above: the title without a fade selects the menu set.
  ApplyBindings();

  // Sizes run downwards: 40, 32, 24, 16, 8.
  for (int i = 0; i < 5; i++) {
    font_grid[i] = CreateFontToHandle(MS_GOTHIC, (5 - i) * 8, 2, 0, -1, -1, 0, -1);
    QueryFontState(font_grid[i], &font_grid_size[i]);
  }
  for (int i = 0; i < 7; i++) font_glyph[i] = MakeFont(kGlyphFonts[i]);
  for (int i = 0; i < 4; i++) font_bullet[i] = MakeFont(kBulletFonts[i]);
  for (int i = 0; i < 3; i++) font_large[i] = MakeFont(kLargeFonts[i]);
  for (int i = 0; i < 2; i++) font_menu[i] = MakeFont(kMenuFonts[i]);

  for (int i = 0; i < 10; i++) bullet_hit_radius[i] = kBulletHitRadius[i];

  BuildMenuItems();

  SelectNum = 0;
  fade = Fade{};
  BuildGlyphImages();
  draw_level = 255;
}

// Begins by dropping the existing images, so an image made elsewhere would have to be made again
// after this call.
void BuildGlyphImages() {
  DeleteAllImages(0);
  // A rebuild can come in the middle of a run: compose at full brightness,
  // without blending, each image on a black ground of its own.
  SetDrawBrightness(255, 255, 255);
  SetBlend(0, 0);
  const unsigned red = PackColor(255, 0, 0), green = PackColor(0, 255, 0),
                 magenta = PackColor(255, 0, 255), yellow = PackColor(255, 255, 0),
                 white = PackColor(255, 255, 255);

  bullet_image[2] = CaptureGlyph(font_bullet[1], kTheta, green, 297, 200, 300, 200, 311, 216);
  bullet_image[3] = CaptureGlyph(font_bullet[2], kTheta, yellow, 197, 100, 200, 100, 230, 130);

  struct OrbRow {
    unsigned color;
    int draw_x, draw_y;
  };
  // Orb 0 is drawn at 400, 300 and captured from 420, 320 to 490, 400, which makes it 70 by 80.
  const OrbRow orbs[5] = {{red, 400, 300},
                          {green, 500, 400},
                          {magenta, 600, 500},
                          {yellow, 600, 500},
                          {white, 500, 400}};
  for (int i = 0; i < 5; i++) {
    const OrbRow& o = orbs[i];
    orb_image[i] = CaptureGlyph(font_large[0], kTheta, o.color, o.draw_x, o.draw_y, o.draw_x + 20,
                                o.draw_y + 20, o.draw_x + 90, o.draw_y + 100);
  }

  block_image = CaptureGlyph(font_large[0], kBlock, white, 100, 400, 100, 400, 220, 520);

  // The ship picture, composed at a fixed place; the ship's own position
  // (parts[5]) is left alone, so a rebuild during a run does not move it.
  const double x0 = 700, y0 = 100;
  // Places the glyphs in rows of one, two and four, 15 apart. Glyphs 1 and 2 land at x 692.5 and
  // 707.5, y 115; from glyph 3 on, 45 is taken off x and 15 added to y to start the third row.
  double gx[7], gy[7];
  gx[0] = x0;
  gy[0] = y0;
  for (int i = 1; i < 7; i++) {
    gx[i] = x0 - 22.5 + 15 * i;
    gy[i] = y0 + 15;
    if (i >= 3) {
      gy[i] += 15;
      gx[i] -= 45;
    }
  }
  // Pulls the outer triangles in by half a step, so the last row stands at 685, 692.5, 707.5 and
  // 715.
  gx[3] += 7.5;
  gx[6] -= 7.5;
  for (int i = 0; i < 7; i++) CopyText(player.parts[i].text, kShipGlyphs[i], 10);
  player.part_count = 7;
  ship_image = CreateOffscreenImage(50, 50, 0);
  // Clears the same 50 by 50 square that is captured below, x 682 to 732 and y 98 to 148, so just
  // the ship is in it.
  DrawRect(static_cast<int>(x0) - 18, static_cast<int>(y0) - 2, static_cast<int>(x0) + 32,
           static_cast<int>(y0) + 48, PackColor(0, 0, 0), 1);
  for (int i = 0; i < 7; i++) {
    DrawTextF(static_cast<int>(gx[i]), static_cast<int>(gy[i]), white, player.parts[i].text);
  }
  CaptureScreenRect(static_cast<int>(x0) - 18, static_cast<int>(y0) - 2, static_cast<int>(x0) + 32,
                    static_cast<int>(y0) + 48, ship_image, 1);
}

void PrepareMenuGlyphs() {
  PrepareText(0, "メニュー");
  for (const TitleItem& item : title_items) PrepareText(0, item.text);
  for (const PauseItem& item : pause_items) {
    // Keeps an index outside font_large from being read.
    if (item.font >= 0 && item.font < 3) PrepareText(font_large[item.font], item.text);
  }
  for (int32_t f : font_menu) {
    PrepareText(f, "設定キーボードゲームパッド");
    for (const KeyConfigItem& item : key_config_items) {
      PrepareText(f, item.label);
      PrepareText(f, item.value_text);
    }
    // A player may bind any listed key later, so all names are prepared; they also contain the
    // digits that new pad numbers need.
    for (const KeyName& k : key_names) PrepareText(f, k.name);
  }
}
