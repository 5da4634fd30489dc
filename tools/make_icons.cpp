// Draws the game's icon at the sizes the desktop asks for, from the game's own
// glyphs and fonts: the boss's green "∞" in the Mincho face over a patch of
// the blue "■" grid, with the ship's "▲" below. Below 48 px the Mincho "∞"
// thins to a hairline, so the small icons take the Gothic face in bold, a
// larger "▲", and a rim of the background round both to part them from the grid.
//
// Usage: make_icons OUT_DIR   (writes OUT_DIR/mojidan-SIZE.png); make icons runs it.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>

namespace {

std::string FontFile(const char* family) {
  std::string file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* path = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    file = reinterpret_cast<const char*>(path);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

constexpr SDL_Color kBackground = {0, 0, 40, 255};

// Blends the glyph, in colour, centred on (cx, cy) of the canvas.
bool DrawGlyph(SDL_Surface* canvas, const std::string& font_file, int px, const char* utf8,
               SDL_Color colour, int cx, int cy, int style = TTF_STYLE_NORMAL) {
  TTF_Font* font = TTF_OpenFont(font_file.c_str(), px);
  if (font == nullptr) return false;
  TTF_SetFontStyle(font, style);
  SDL_Surface* glyph = TTF_RenderUTF8_Blended(font, utf8, colour);
  TTF_CloseFont(font);
  if (glyph == nullptr) return false;
  SDL_Rect at = {cx - glyph->w / 2, cy - glyph->h / 2, glyph->w, glyph->h};
  SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(glyph, nullptr, canvas, &at);
  SDL_FreeSurface(glyph);
  return true;
}

// The glyph over a one-pixel rim of the background.
bool DrawRimmedGlyph(SDL_Surface* canvas, const std::string& font_file, int px, const char* utf8,
                     SDL_Color colour, int cx, int cy, int style) {
  bool ok = true;
  for (int dy = -1; dy <= 1; dy++) {
    for (int dx = -1; dx <= 1; dx++) {
      if (dx != 0 || dy != 0) {
        ok &= DrawGlyph(canvas, font_file, px, utf8, kBackground, cx + dx, cy + dy, style);
      }
    }
  }
  return ok && DrawGlyph(canvas, font_file, px, utf8, colour, cx, cy, style);
}

bool DrawIcon(int size, const std::string& gothic, const std::string& mincho,
              const std::string& path) {
  SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
  if (canvas == nullptr) return false;
  SDL_FillRect(canvas, nullptr,
               SDL_MapRGBA(canvas->format, kBackground.r, kBackground.g, kBackground.b, 255));
  // The grid at rest: blue cells, brighter towards the bottom.
  const int cells = size >= 128 ? 8 : 4;
  const int pitch = size / cells;
  const int margin = (size - cells * pitch) / 2;
  bool ok = true;
  for (int j = 0; j < cells; j++) {
    const Uint8 blue = static_cast<Uint8>(90 + 120 * j / (cells - 1));
    for (int i = 0; i < cells; i++) {
      ok &= DrawGlyph(canvas, gothic, pitch, "■", SDL_Color{0, 0, blue, 255},
                      margin + i * pitch + pitch / 2, margin + j * pitch + pitch / 2);
    }
  }
  const SDL_Color green = {0, 255, 0, 255}, white = {255, 255, 255, 255};
  if (size >= 48) {
    ok &= DrawGlyph(canvas, mincho, size * 3 / 4, "∞", green, size / 2, size * 2 / 5);
    ok &= DrawGlyph(canvas, gothic, size / 4, "▲", white, size / 2, size * 4 / 5);
  } else {
    ok &= DrawRimmedGlyph(canvas, gothic, size * 13 / 16, "∞", green, size / 2, size * 2 / 5,
                          TTF_STYLE_BOLD);
    ok &= DrawRimmedGlyph(canvas, gothic, size * 6 / 16, "▲", white, size / 2, size * 4 / 5,
                          TTF_STYLE_NORMAL);
  }
  ok &= IMG_SavePNG(canvas, path.c_str()) == 0;
  SDL_FreeSurface(canvas);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_icons OUT_DIR\n");
    return 2;
  }
  if (TTF_Init() != 0 || !FcInit()) {
    fprintf(stderr, "make_icons: cannot start SDL_ttf or fontconfig\n");
    return 1;
  }
  const std::string gothic = FontFile("IPAGothic");
  const std::string mincho = FontFile("IPAMincho");
  int status = 0;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string path = std::string(argv[1]) + "/mojidan-" + std::to_string(size) + ".png";
    if (!DrawIcon(size, gothic, mincho, path)) {
      fprintf(stderr, "make_icons: cannot draw %s: %s\n", path.c_str(), SDL_GetError());
      status = 1;
    }
  }
  TTF_Quit();
  return status;
}
