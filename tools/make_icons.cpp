// Draws the game's icon at the sizes the desktop asks for, from the game's own
// glyphs and fonts: the boss's green "∞" in the Mincho face over a patch of
// the blue "■" grid, with the ship's "▲" below.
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

// Blends the glyph, in colour, centred on (cx, cy) of the canvas.
bool DrawGlyph(SDL_Surface* canvas, const std::string& font_file, int px, const char* utf8,
               SDL_Color colour, int cx, int cy) {
  TTF_Font* font = TTF_OpenFont(font_file.c_str(), px);
  if (font == nullptr) return false;
  SDL_Surface* glyph = TTF_RenderUTF8_Blended(font, utf8, colour);
  TTF_CloseFont(font);
  if (glyph == nullptr) return false;
  SDL_Rect at = {cx - glyph->w / 2, cy - glyph->h / 2, glyph->w, glyph->h};
  SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(glyph, nullptr, canvas, &at);
  SDL_FreeSurface(glyph);
  return true;
}

bool DrawIcon(int size, const std::string& gothic, const std::string& mincho,
              const std::string& path) {
  SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
  if (canvas == nullptr) return false;
  SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 0, 0, 40, 255));
  // The grid at rest: blue cells, brighter towards the bottom.
  const int cells = size >= 128 ? 8 : 4;
  const int pitch = size / cells;
  bool ok = true;
  for (int j = 0; j < cells; j++) {
    const Uint8 blue = static_cast<Uint8>(90 + 120 * j / (cells - 1));
    for (int i = 0; i < cells; i++) {
      ok &= DrawGlyph(canvas, gothic, pitch, "■", SDL_Color{0, 0, blue, 255},
                      i * pitch + pitch / 2, j * pitch + pitch / 2);
    }
  }
  ok &= DrawGlyph(canvas, mincho, size * 3 / 4, "∞", SDL_Color{0, 255, 0, 255}, size / 2,
                  size * 2 / 5);
  ok &= DrawGlyph(canvas, gothic, size / 4, "▲", SDL_Color{255, 255, 255, 255}, size / 2,
                  size * 4 / 5);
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
  for (int size : {48, 64, 128, 256}) {
    const std::string path = std::string(argv[1]) + "/mojidan-" + std::to_string(size) + ".png";
    if (!DrawIcon(size, gothic, mincho, path)) {
      fprintf(stderr, "make_icons: cannot draw %s: %s\n", path.c_str(), SDL_GetError());
      status = 1;
    }
  }
  TTF_Quit();
  return status;
}
