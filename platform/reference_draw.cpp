// The benchmark's yardsticks (platform_runner.h): the game's drawing calls done
// the way SDL is used by default, and the floor of a frame, on SDL's software
// renderer into a surface of the picture's size on the output (1024 x 768 at 1:1),
// as a headless SDL program gets it. At another scale the default way draws as an
// SDL program would for that output: glyphs of the faces opened at the scaled size,
// each placed at the scaled place and advanced by that face's own advance.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/pixel_span.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// Start creates these three and ReferenceDrawEnd frees them. The renderer draws into the pixels of
// target, so the surface has to outlive it.
SDL_Surface* target = nullptr;
SDL_Renderer* soft = nullptr;
SDL_Texture* streaming = nullptr;  // the back buffer's upload

// A null texture means there is nothing to draw for that layer. Sizes, minx and advance are pixels
// of the face as opened, so they are not scaled again.
struct GlyphTextures {
  SDL_Texture* fill;
  SDL_Texture* outline;
  int fill_w, fill_h, outline_w, outline_h;
  int minx, advance;
};
// Keyed by font and code point together. The map owns the textures until ReferenceDrawEnd.
std::unordered_map<uint64_t, GlyphTextures> glyphs;
struct ImageTextures {
  SDL_Texture* keyed;
  SDL_Texture* opaque;
  int w, h;
};
std::unordered_map<int, ImageTextures> images;

bool Start() {
  // The renderer doubles as the mark that setup was done, so each entry point can call this first.
  if (soft != nullptr) return true;
  target = SDL_CreateRGBSurfaceWithFormat(0, g_out_w, g_out_h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (target == nullptr) return false;
  soft = SDL_CreateSoftwareRenderer(target);
  if (soft == nullptr) return false;
  streaming = SDL_CreateTexture(soft, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, g_out_w,
                                g_out_h);
  return streaming != nullptr;
}

// Takes over the surface and frees it, so the size is read before that. A null surface leaves w
// and h as the caller set them.
SDL_Texture* TextureOf(SDL_Surface* s, int* w, int* h) {
  if (s == nullptr) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(soft, s);
  *w = s->w;
  *h = s->h;
  SDL_FreeSurface(s);
  return t;
}

// A glyph as SDL_ttf renders it, white, turned into textures once.
const GlyphTextures* Glyph(int font, const FontFaces& f, uint32_t ucs) {
  // The font goes in the upper 32 bits: font 2 with code point 0x41 gives 0x200000041.
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(font)) << 32) | ucs;
  auto it = glyphs.find(key);
  if (it != glyphs.end()) return &it->second;
  // Zeroed, so a glyph that renders to nothing keeps null textures and zero sizes, and is cached
  // like the others.
  GlyphTextures g{};
  int maxx = 0, miny = 0, maxy = 0;
  TTF_GlyphMetrics32(f.fill, ucs, &g.minx, &maxx, &miny, &maxy, &g.advance);
  const SDL_Color white = {255, 255, 255, 255};
  auto render = [&](TTF_Font* font_face) {
    return f.antialias ? TTF_RenderGlyph32_Blended(font_face, ucs, white)
                       : TTF_RenderGlyph32_Solid(font_face, ucs, white);
  };
  g.fill = TextureOf(render(f.fill), &g.fill_w, &g.fill_h);
  if (f.outline != nullptr) g.outline = TextureOf(render(f.outline), &g.outline_w, &g.outline_h);
  // Pointers to the map's elements survive later insertions, so the result stays valid until the
  // map is cleared.
  return &glyphs.emplace(key, g).first->second;
}

const ImageTextures* Image(int image) {
  auto it = images.find(image);
  if (it != images.end()) return &it->second;
  const uint32_t *keyed = nullptr, *opaque = nullptr;
  int w = 0, h = 0;
  if (!ImageTexels(image, &keyed, &opaque, &w, &h)) return nullptr;
  ImageTextures t{nullptr, nullptr, w, h};
  for (int k = 0; k < 2; ++k) {
    SDL_Texture* tex =
        SDL_CreateTexture(soft, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    const uint32_t* src = k == 0 ? keyed : opaque;
    // The texels carry a border one pixel wide, which is skipped: with w = 4 a row is 6 pixels,
    // the image starts at index 7, and the pitch is 24 bytes.
    SDL_UpdateTexture(tex, nullptr, src + (w + 2) + 1, (w + 2) * 4);
    (k == 0 ? t.keyed : t.opaque) = tex;
  }
  return &images.emplace(image, t).first->second;
}

// One UTF-8 character at s: its code point, and the bytes it takes.
int NextUtf8(const unsigned char* s, uint32_t* c) {
  if (s[0] < 0x80) {
    *c = s[0];
    return 1;
  }
  // Testing the following byte for zero keeps a cut-off sequence from stepping past the end of the
  // string.
  if ((s[0] & 0xE0) == 0xC0 && s[1] != 0) {
    *c = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    return 2;
  }
  // For example E3 81 82 gives 0x3042.
  if ((s[0] & 0xF0) == 0xE0 && s[1] != 0 && s[2] != 0) {
    *c = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    return 3;
  }
  *c = 0xFFFD;
  // Anything else, four-byte sequences included, moves on by one byte as a replacement character,
  // so the caller's loop always advances.
  return 1;
}

// What the state-setting calls of a log have left in force; the defaults are full brightness and
// opaque drawing.
struct State {
  int br = 255, bg = 255, bb = 255;
  int mode = 0, param = 255, filter = 0;
};

SDL_BlendMode BlendOf(const State& st) {
  // The software renderer has no subtractive mode; modulation stands in for it.
  switch (st.mode) {
    case 2:
      return SDL_BLENDMODE_ADD;
    case 3:
      return SDL_BLENDMODE_MOD;
    default:
      return SDL_BLENDMODE_BLEND;
  }
}

Uint8 Alpha(const State& st) {
  // Mode 0 is opaque whatever the parameter says.
  return static_cast<Uint8>(st.mode == 0 ? 255 : st.param);
}

void Text(const State& st, int font, int x, int y, uint32_t color, const char* cp932, int len) {
  FontFaces f{};
  if (!FontFacesOf(font, &f)) return;
  static char in[1024], utf8[4096];
  // Longer text is cut to 1023 bytes, leaving room for the terminator.
  if (len >= static_cast<int>(sizeof in)) len = sizeof in - 1;
  memcpy(in, cp932, len);
  in[len] = '\0';
  Cp932ToUtf8(in, utf8, sizeof utf8);
  // Brightness scales each channel: 200 at brightness 128 gives 200 * 128 / 255 = 100.
  const Uint8 r = static_cast<Uint8>(((color >> 16) & 255) * st.br / 255);
  const Uint8 g = static_cast<Uint8>(((color >> 8) & 255) * st.bg / 255);
  const Uint8 b = static_cast<Uint8>((color & 255) * st.bb / 255);
  const SDL_BlendMode blend = BlendOf(st);
  const Uint8 alpha = Alpha(st);
  // Only the start of the text is placed by the output's scale; from there the pen moves in the
  // face's own pixels.
  int pen = OutPlace(x);
  y = OutPlace(y);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s != 0) {
    uint32_t c = 0;
    s += NextUtf8(s, &c);
    const GlyphTextures* gt = Glyph(font, f, c);
    // A glyph that reaches left of the pen starts there: minx -2 with the pen at 100 draws from
    // 98.
    const int left = pen + (gt->minx < 0 ? gt->minx : 0);
    // Drawn before the fill, which has to lie on top. Modes 2 and 3 draw the fill alone.
    if (gt->outline != nullptr && st.mode <= 1) {
      // The outline's extra size is shared between both sides: 24 wide around a fill of 20 starts
      // 2 pixels further left, and the same 2 higher.
      const int ow = (gt->outline_w - gt->fill_w) / 2;
      SDL_Rect d = {left - ow, y - ow, gt->outline_w, gt->outline_h};
      SDL_SetTextureBlendMode(gt->outline, blend);
      // The cached glyph is white, so a zero colour modulation makes it black.
      SDL_SetTextureColorMod(gt->outline, 0, 0, 0);
      SDL_SetTextureAlphaMod(gt->outline, alpha);
      SDL_RenderCopy(soft, gt->outline, nullptr, &d);
    }
    if (gt->fill != nullptr) {
      SDL_Rect d = {left, y, gt->fill_w, gt->fill_h};
      SDL_SetTextureBlendMode(gt->fill, blend);
      SDL_SetTextureColorMod(gt->fill, r, g, b);
      SDL_SetTextureAlphaMod(gt->fill, alpha);
      SDL_RenderCopy(soft, gt->fill, nullptr, &d);
    }
    // Also for a glyph without textures, so that blanks still take their width.
    pen += gt->advance;
  }
}

void Picture(const State& st, const DrawCall& c) {
  const ImageTextures* t = Image(c.arg[0]);
  if (t == nullptr) return;
  SDL_Texture* tex = c.arg[1] != 0 ? t->keyed : t->opaque;
  SDL_SetTextureBlendMode(tex, BlendOf(st));
  SDL_SetTextureAlphaMod(tex, Alpha(st));
  // Textures are shared between calls and keep their modulation, so blend, alpha, colour and
  // filter are set anew before each copy.
  SDL_SetTextureColorMod(tex, static_cast<Uint8>(st.br), static_cast<Uint8>(st.bg),
                         static_cast<Uint8>(st.bb));
  SDL_SetTextureScaleMode(tex, st.filter == 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  // The texels are the output's pixels already.
  const float w = static_cast<float>(t->w * c.scale), h = static_cast<float>(t->h * c.scale);
  // The position is in picture units and needs the output's scale, unlike the size above.
  const float x = static_cast<float>(c.x * g_out_scale), y = static_cast<float>(c.y * g_out_scale);
  // The call gives the image's centre, the rectangle its top left corner.
  const SDL_FRect d = {x - w / 2, y - h / 2, w, h};
  // The angle is in radians and SDL takes degrees. A null centre turns the image about the middle
  // of the rectangle, so x and y stay fixed.
  SDL_RenderCopyExF(soft, tex, nullptr, &d, c.angle * 180.0 / 3.141592653589793, nullptr,
                    c.arg[2] != 0 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
}

void Rect(const State& st, const DrawCall& c) {
  const uint32_t color = static_cast<uint32_t>(c.arg[4]);
  SDL_SetRenderDrawBlendMode(soft, BlendOf(st));
  SDL_SetRenderDrawColor(soft, static_cast<Uint8>(((color >> 16) & 255) * st.br / 255),
                         static_cast<Uint8>(((color >> 8) & 255) * st.bg / 255),
                         static_cast<Uint8>((color & 255) * st.bb / 255), Alpha(st));
  // Both corners are placed and then subtracted, rather than scaling the size, so rectangles that
  // share an edge in the picture share it on the output.
  const int x1 = OutPlace(c.arg[0]), y1 = OutPlace(c.arg[1]);
  const SDL_Rect r = {x1, y1, OutPlace(c.arg[2]) - x1, OutPlace(c.arg[3]) - y1};
  if (c.arg[5] != 0) {
    SDL_RenderFillRect(soft, &r);
  } else {
    SDL_RenderDrawRect(soft, &r);
  }
}

}  // namespace

bool ReferenceDrawCalls(const DrawLogView& log) {
  if (!Start()) return false;
  // Each replay starts from the defaults, and the calls have to run in order because drawing
  // depends on the settings before it.
  State st;
  for (int i = 0; i < log.count; ++i) {
    const DrawCall& c = log.calls[i];
    switch (c.op) {
      case kDrawClearDrawTarget:
        SDL_SetRenderDrawColor(soft, 0, 0, 0, 255);
        SDL_RenderClear(soft);
        break;
      case kDrawSetDrawBrightness:
        // Clamped because the value is later narrowed to 8 bits, where 300 would become 44.
        st.br = c.arg[0] < 0 ? 0 : (c.arg[0] > 255 ? 255 : c.arg[0]);
        st.bg = c.arg[1] < 0 ? 0 : (c.arg[1] > 255 ? 255 : c.arg[1]);
        st.bb = c.arg[2] < 0 ? 0 : (c.arg[2] > 255 ? 255 : c.arg[2]);
        break;
      case kDrawSetBlend:
        // An unknown mode falls back to 0, opaque.
        st.mode = c.arg[0] >= 0 && c.arg[0] <= 3 ? c.arg[0] : 0;
        st.param = c.arg[1] < 0 ? 0 : (c.arg[1] > 255 ? 255 : c.arg[1]);
        break;
      case kDrawSetFilterMode:
        st.filter = c.arg[0] == 1 ? 1 : 0;
        break;
      case kDrawTextF:
      case kDrawTextWithFontF:
        // kDrawTextF carries no font and uses font 0. The bytes lie in the log's shared text at
        // the call's offset.
        Text(st, c.op == kDrawTextF ? 0 : c.arg[3], c.arg[0], c.arg[1],
             static_cast<uint32_t>(c.arg[2]), log.text + c.text, static_cast<int>(c.text_size));
        break;
      case kDrawRect:
        Rect(st, c);
        break;
      case kDrawImageRotated:
      case kDrawImageRotatedF:
        Picture(st, c);
        break;
      // Draws nothing here.
      case kDrawCaptureScreenRect:
        break;
    }
  }
  // Flushes the drawing SDL may still have queued, so that its cost falls within this call.
  SDL_RenderPresent(soft);
  return true;
}

bool UploadBackBuffer() {
  if (!Start() || g_back_buffer == nullptr) return false;
  // The pitch is in bytes, four to a pixel, with no padding between rows.
  SDL_UpdateTexture(streaming, nullptr, g_back_buffer, g_out_w * 4);
  SDL_RenderCopy(soft, streaming, nullptr, nullptr);
  SDL_RenderPresent(soft);
  return true;
}

bool FloorFrame() {
  if (!Start() || g_back_buffer == nullptr) return false;
  static uint32_t shade = 0;
  // A new shade for each frame. The mask drops the carry out of the top channel: 0xFFFFFF is
  // followed by 0x010100.
  shade = (shade + 0x010101) & 0xFFFFFF;
  pixel_span::Fill(g_back_buffer, g_out_w * g_out_h, shade);
  return UploadBackBuffer();
}

// Textures go before the renderer that made them, and the renderer before the surface it draws
// into. The maps are emptied and the pointers nulled, so a later Start builds everything again.
void ReferenceDrawEnd() {
  for (auto& [key, g] : glyphs) {
    if (g.fill != nullptr) SDL_DestroyTexture(g.fill);
    if (g.outline != nullptr) SDL_DestroyTexture(g.outline);
  }
  glyphs.clear();
  for (auto& [key, t] : images) {
    SDL_DestroyTexture(t.keyed);
    SDL_DestroyTexture(t.opaque);
  }
  images.clear();
  if (streaming != nullptr) SDL_DestroyTexture(streaming);
  if (soft != nullptr) SDL_DestroyRenderer(soft);
  if (target != nullptr) SDL_FreeSurface(target);
  streaming = nullptr;
  soft = nullptr;
  target = nullptr;
}
