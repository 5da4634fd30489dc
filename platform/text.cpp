// Fonts, CP932 text and its drawing into the back buffer.
//
// Each font caches its glyphs by CP932 code, rendered once by SDL_ttf into
// coverage masks (outline and fill side by side) and blended here. Glyphs a face
// lacks come from fallback faces, so that symbols never turn into boxes.
//
// When the output is not 1:1, a font has a second set of faces and glyphs at its
// size times the output's scale, in the same rendering mode: text is rasterised for
// the pixels it lands on, never enlarged or shrunk. Places and advances stay the
// world's (the 1:1 glyphs'), each glyph put at OutPlace of its world pen position.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// ---- CP932 ----

constexpr uint16_t kNoChar = 0xFFFD;
uint16_t cp932_to_ucs[65536];  // single bytes at their value, pairs at lead << 8 | trail
bool cp932_ready = false;

inline bool IsLead(unsigned b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsTrail(unsigned b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

void ConvertOne(iconv_t cd, unsigned code, int length) {
  char in[2] = {static_cast<char>(length == 2 ? code >> 8 : code), static_cast<char>(code & 255)};
  uint32_t out[2] = {0, 0};
  char* in_ptr = length == 2 ? in : in + 1;
  char* out_ptr = reinterpret_cast<char*>(out);
  size_t in_left = static_cast<size_t>(length), out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return;
  if (in_left == 0 && out_left == sizeof out - 4 && out[0] < 0x10000) {
    cp932_to_ucs[code] = static_cast<uint16_t>(out[0]);
  }
}

// Built once; every later conversion is a table look-up.
void BuildCp932Table() {
  if (cp932_ready) return;
  for (uint16_t& e : cp932_to_ucs) e = kNoChar;
  for (unsigned b = 0; b < 0x80; ++b) cp932_to_ucs[b] = static_cast<uint16_t>(b);
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (unsigned b = 0xA1; b <= 0xDF; ++b) ConvertOne(cd, b, 1);
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLead(lead)) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (IsTrail(trail)) ConvertOne(cd, lead << 8 | trail, 2);
      }
    }
    iconv_close(cd);
  }
  cp932_ready = true;
}

// One character at s: its byte count (0 at the terminator), CP932 code and code
// point (kNoChar for a broken or truncated pair, which then counts as one byte).
inline int NextChar(const unsigned char* s, unsigned* code, unsigned* ucs) {
  const unsigned b = s[0];
  if (b == 0) return 0;
  if (IsLead(b)) {
    const unsigned t = s[1];
    if (IsTrail(t)) {
      *code = b << 8 | t;
      *ucs = cp932_to_ucs[*code];
      return 2;
    }
    *code = b;
    *ucs = kNoChar;
    return 1;
  }
  *code = b;
  *ucs = cp932_to_ucs[b];
  return 1;
}

int EncodeUtf8(unsigned c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 63));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | c >> 12);
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 63));
  out[2] = static_cast<char>(0x80 | (c & 63));
  return 3;
}

// ---- Glyph storage ----

// Glyph masks live in large blocks that are only freed with the fonts.
struct ArenaBlock {
  ArenaBlock* next;
  size_t used, size;
};
// Two arenas: the 1:1 glyphs' and the output scale's, freed when the scale changes.
ArenaBlock* arenas[2] = {nullptr, nullptr};

void* ArenaAlloc(int which, size_t n) {
  ArenaBlock*& arena = arenas[which];
  n = (n + 7) & ~static_cast<size_t>(7);
  if (arena == nullptr || arena->used + n > arena->size) {
    const size_t size = n > (256 << 10) ? n : (256 << 10);
    ArenaBlock* block = static_cast<ArenaBlock*>(malloc(sizeof(ArenaBlock) + size));
    if (block == nullptr) return nullptr;
    block->next = arena;
    block->used = 0;
    block->size = size;
    arena = block;
  }
  void* p = reinterpret_cast<unsigned char*>(arena + 1) + arena->used;
  arena->used += n;
  return p;
}

void ArenaFree(int which) {
  ArenaBlock*& arena = arenas[which];
  while (arena != nullptr) {
    ArenaBlock* next = arena->next;
    free(arena);
    arena = next;
  }
}

// A stretch of one mask row that is all outline or all fill (hard-edged fonts).
struct Run {
  uint16_t x;
  uint8_t len;
  uint8_t fill;  // 1 text colour, 0 outline black
};

struct Glyph {
  uint8_t ready;
  uint8_t hard;  // every coverage is 0 or 255: drawn from runs when not blending
  // At a scale other than 1: the 1:1 glyph is one solid rectangle (a "■" of a hard
  // font): drawn as a rectangle between its cell's edges on the output, these many
  // pixels in from each (left, top, right, bottom), so that a row of them keeps
  // one gap between neighbours wherever their edges fall.
  uint8_t box;
  int16_t box_in[4];
  int16_t advance;  // the world's (the 1:1 glyph's), in both sets
  int16_t ox, oy;   // mask's top-left from the pen position and the text's top
  int16_t w, h;
  const uint8_t* cov;        // w * h pairs: outline coverage, fill coverage
  const uint16_t* spans;     // per row: first covered column, one past the last
  const uint16_t* row_runs;  // hard glyphs: h + 1 indexes into runs
  const Run* runs;
};

struct GlyphPage {
  Glyph glyph[256];
};

struct Face {
  TTF_Font* fill;
  TTF_Font* outline;
  int ascent;
};

constexpr int kMaxFonts = 64;
constexpr int kFallbacks = 2;

// A font's faces and glyphs at one scale.
struct GlyphSet {
  int ptsize;     // as opened
  int outline_w;  // 0 when not outlined
  Face main;
  Face fallback[kFallbacks];
  bool fallback_tried[kFallbacks];
  GlyphPage* pages[256];
};

struct Font {
  bool used;
  int size;  // as asked for: what QueryFontState reports
  int style;
  bool antialias;
  char path[PATH_MAX];  // the main face's file, for opening it at other sizes
  int index;
  GlyphSet base;  // 1:1: the world's metrics, and the picture at 1:1
  GlyphSet out;   // at g_out_scale, when that is not 1
};

// Which arena and set a glyph set's glyphs go to.
constexpr int kBase = 0, kOut = 1;

Font fonts[kMaxFonts];
int default_font = -1;

char fallback_path[kFallbacks][PATH_MAX];
int fallback_index[kFallbacks];
bool aliases_loaded = false;

// The Windows faces the game names, mapped onto installed ones. No Korean face
// ships here, so Batang takes the Mincho.
const char kFontAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>ＭＳ ゴシック</family><prefer><family>IPAGothic</family></prefer></alias>
  <alias binding="same"><family>MS Gothic</family><prefer><family>IPAGothic</family></prefer></alias>
  <alias binding="same"><family>ＭＳ 明朝</family><prefer><family>IPAMincho</family></prefer></alias>
  <alias binding="same"><family>MS Mincho</family><prefer><family>IPAMincho</family></prefer></alias>
  <alias binding="same"><family>Aharoni</family><prefer><family>IPAGothic</family></prefer></alias>
  <alias binding="same"><family>Batang</family><prefer><family>IPAMincho</family></prefer></alias>
</fontconfig>
)";

// The installed family each Windows face is meant to become (the aliases above);
// any other face is wanted as itself.
const char* WantedFamily(const char* family) {
  static const char* const kWanted[][2] = {
      {"ＭＳ ゴシック", "IPAGothic"}, {"MS Gothic", "IPAGothic"}, {"ＭＳ 明朝", "IPAMincho"},
      {"MS Mincho", "IPAMincho"},     {"Aharoni", "IPAGothic"},   {"Batang", "IPAMincho"},
  };
  for (const auto& w : kWanted) {
    if (strcmp(family, w[0]) == 0) return w[1];
  }
  return family;
}

bool HasFamily(FcPattern* match, const char* family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (name != nullptr && strcasecmp(reinterpret_cast<const char*>(name), family) == 0) {
      return true;
    }
  }
  return false;
}

// The font file fontconfig gives for a family. fontconfig always answers with
// some installed face; *substituted tells when it is not the one wanted.
bool ResolveFace(const char* family, char* path, size_t path_size, int* index,
                 bool* substituted = nullptr) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
  if (ok && strlen(reinterpret_cast<const char*>(file)) >= path_size) {
    // A font file no path can reach is not opened under a cut name.
    fprintf(stderr, "mojidan: cannot use the font %s: the path is too long\n",
            reinterpret_cast<const char*>(file));
    ok = false;
  }
  if (ok) {
    snprintf(path, path_size, "%s", reinterpret_cast<const char*>(file));
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    if (substituted != nullptr) *substituted = !HasFamily(match, WantedFamily(family));
  }
  FcPatternDestroy(match);
  return ok;
}

// Each missing face is reported once, on the console and so on stderr; a
// machine without the IPA fonts draws its Japanese glyphs as nothing.
void ReportSubstitute(const char* face_cp932, const char* path) {
  static char reported[8][64];
  static int count = 0;
  for (int i = 0; i < count; ++i) {
    if (strcmp(reported[i], face_cp932) == 0) return;
  }
  if (count < 8) snprintf(reported[count++], sizeof reported[0], "%s", face_cp932);
  const char* slash = strrchr(path, '/');
  KitPrint("フォント「%s」がないので%sで代用します\n", face_cp932,
           slash != nullptr ? slash + 1 : path);
}

void ReportNoFont() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  KitPrint("フォントが見つかりません。文字は表示されません\n");
}

void CloseFace(Face* face) {
  if (face->fill != nullptr) TTF_CloseFont(face->fill);
  if (face->outline != nullptr) TTF_CloseFont(face->outline);
  *face = Face{};
}

bool OpenFace(const char* path, int index, int ptsize, int style, int outline_w, Face* face) {
  *face = Face{};
  face->fill = TTF_OpenFontIndex(path, ptsize, index);
  if (face->fill == nullptr) return false;
  TTF_SetFontStyle(face->fill, style);
  if (outline_w > 0) {
    // A second font object: SDL_ttf keeps one outline setting per font.
    face->outline = TTF_OpenFontIndex(path, ptsize, index);
    if (face->outline == nullptr) {
      CloseFace(face);
      return false;
    }
    TTF_SetFontStyle(face->outline, style);
    TTF_SetFontOutline(face->outline, outline_w);
  }
  face->ascent = TTF_FontAscent(face->fill);
  return true;
}

Face* Fallback(const Font& f, GlyphSet& set, int i) {
  if (!set.fallback_tried[i]) {
    set.fallback_tried[i] = true;
    if (fallback_path[i][0] != '\0') {
      OpenFace(fallback_path[i], fallback_index[i], set.ptsize, f.style, set.outline_w,
               &set.fallback[i]);
      g_kit_stats.faces_opened += 1;
    }
  }
  return set.fallback[i].fill != nullptr ? &set.fallback[i] : nullptr;
}

SDL_Surface* RenderMask(TTF_Font* font, unsigned ucs, bool antialias) {
  const SDL_Color white = {255, 255, 255, 255};
  return antialias ? TTF_RenderGlyph32_Blended(font, ucs, white)
                   : TTF_RenderGlyph32_Solid(font, ucs, white);
}

// Coverage 0..255 of a rendered mask at (x, y) of the surface, 0 outside it.
inline int MaskAt(const SDL_Surface* s, int x, int y) {
  if (s == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0;
  const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
  if (s->format->BytesPerPixel == 1) return row[x] != 0 ? 255 : 0;
  return static_cast<int>(reinterpret_cast<const uint32_t*>(row)[x] >> 24);
}

// The face that draws ucs: the main one, else the first fallback that has the
// glyph, else the main one again (it draws its missing-glyph box).
Face* FaceFor(const Font& f, GlyphSet& set, unsigned ucs) {
  if (TTF_GlyphIsProvided32(set.main.fill, ucs)) return &set.main;
  for (int i = 0; i < kFallbacks; ++i) {
    Face* fb = Fallback(f, set, i);
    if (fb != nullptr && TTF_GlyphIsProvided32(fb->fill, ucs)) return fb;
  }
  return &set.main;
}

// A glyph's fill and outline masks as rendered, each with its surface's
// top-left in pen coordinates.
struct GlyphMasks {
  SDL_Surface* fill;
  SDL_Surface* outline;
  int fx, fy, ox, oy;
};

// Tight box of everything covered, in pen coordinates; empty until grown.
struct InkBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
};

void GrowInkBox(const SDL_Surface* s, int sx, int sy, InkBox* box) {
  if (s == nullptr) return;
  for (int y = 0; y < s->h; ++y) {
    for (int x = 0; x < s->w; ++x) {
      if (MaskAt(s, x, y) == 0) continue;
      if (x + sx < box->x0) box->x0 = x + sx;
      if (x + sx + 1 > box->x1) box->x1 = x + sx + 1;
      if (y + sy < box->y0) box->y0 = y + sy;
      if (y + sy + 1 > box->y1) box->y1 = y + sy + 1;
    }
  }
}

// What a pixel draws: 1 the text colour, 0 the black outline, -1 nothing.
inline int PixelKind(int a_out, int a_fill) {
  return a_fill != 0 ? 1 : (a_out != 0 ? 0 : -1);
}

// The glyph's coverage pairs and per-row spans over the box, from the arena;
// false when the arena is out. *hard tells whether every coverage is 0 or 255,
// *run_count how many runs of one kind the rows hold (before long ones split).
bool FillCoverage(int which, const GlyphMasks& m, const InkBox& box, Glyph* g, bool* hard,
                  int* run_count) {
  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  uint8_t* cov = static_cast<uint8_t*>(ArenaAlloc(which, static_cast<size_t>(w) * h * 2));
  uint16_t* spans = static_cast<uint16_t*>(ArenaAlloc(which, sizeof(uint16_t) * 2 * h));
  if (cov == nullptr || spans == nullptr) return false;
  *hard = true;
  *run_count = 0;
  for (int y = 0; y < h; ++y) {
    int first = w, end = 0;
    int last_kind = -1;
    for (int x = 0; x < w; ++x) {
      const int a_out = MaskAt(m.outline, x + box.x0 - m.ox, y + box.y0 - m.oy);
      const int a_fill = MaskAt(m.fill, x + box.x0 - m.fx, y + box.y0 - m.fy);
      cov[(y * w + x) * 2] = static_cast<uint8_t>(a_out);
      cov[(y * w + x) * 2 + 1] = static_cast<uint8_t>(a_fill);
      if ((a_out | a_fill) != 0) {
        if (x < first) first = x;
        end = x + 1;
      }
      if ((a_out != 0 && a_out != 255) || (a_fill != 0 && a_fill != 255)) *hard = false;
      const int kind = PixelKind(a_out, a_fill);
      if (kind >= 0 && (kind != last_kind || x == 0)) ++*run_count;
      last_kind = kind;
    }
    spans[2 * y] = static_cast<uint16_t>(first < end ? first : 0);
    spans[2 * y + 1] = static_cast<uint16_t>(first < end ? end : 0);
  }
  g->ox = static_cast<int16_t>(box.x0);
  g->oy = static_cast<int16_t>(box.y0);
  g->w = static_cast<int16_t>(w);
  g->h = static_cast<int16_t>(h);
  g->cov = cov;
  g->spans = spans;
  return true;
}

// The runs of one kind in each row of a hard glyph, for drawing it without
// blending; the glyph keeps its coverage alone when the arena is out.
void BuildRuns(int which, Glyph* g, int run_count) {
  const int w = g->w, h = g->h;
  // Runs are at most 255 long; a longer stretch is split while filling below.
  const int max_runs = run_count + w * h / 255 + h;
  Run* runs = static_cast<Run*>(ArenaAlloc(which, sizeof(Run) * max_runs));
  uint16_t* row_runs = static_cast<uint16_t*>(ArenaAlloc(which, sizeof(uint16_t) * (h + 1)));
  if (runs == nullptr || row_runs == nullptr || max_runs >= 65536) return;
  int n = 0;
  for (int y = 0; y < h; ++y) {
    row_runs[y] = static_cast<uint16_t>(n);
    int x = 0;
    while (x < w) {
      const uint8_t* p = g->cov + (y * w + x) * 2;
      const int kind = PixelKind(p[0], p[1]);
      if (kind < 0) {
        ++x;
        continue;
      }
      int len = 1;
      while (x + len < w && len < 255) {
        const uint8_t* q = g->cov + (y * w + x + len) * 2;
        if (PixelKind(q[0], q[1]) != kind) break;
        ++len;
      }
      runs[n++] =
          Run{static_cast<uint16_t>(x), static_cast<uint8_t>(len), static_cast<uint8_t>(kind)};
      x += len;
    }
  }
  row_runs[h] = static_cast<uint16_t>(n);
  g->runs = runs;
  g->row_runs = row_runs;
  g->hard = 1;
}

void BuildGlyph(Font& f, int which, unsigned ucs, Glyph* g) {
  GlyphSet& set = which == kBase ? f.base : f.out;
  *g = Glyph{};
  g->ready = 1;
  if (ucs == kNoChar || ucs < 0x20 || ucs == 0x7F) return;  // drawn as nothing
  if (set.main.fill == nullptr) return;                     // a font without a face
  Face* face = FaceFor(f, set, ucs);
  int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
  if (TTF_GlyphMetrics32(face->fill, ucs, &minx, &maxx, &miny, &maxy, &advance) != 0) return;
  g->advance = static_cast<int16_t>(advance);

  // SDL_ttf puts the pen at max(0, -minx) in its surface, the cell's top at row 0,
  // and pads an outlined glyph's surface by the outline width on every side.
  GlyphMasks m;
  m.fill = RenderMask(face->fill, ucs, f.antialias);
  m.outline = face->outline != nullptr ? RenderMask(face->outline, ucs, f.antialias) : nullptr;
  m.fx = minx < 0 ? minx : 0;
  m.fy = set.main.ascent - face->ascent;  // a fallback sits on the same baseline
  m.ox = m.fx - set.outline_w;
  m.oy = m.fy - set.outline_w;

  InkBox box;
  GrowInkBox(m.fill, m.fx, m.fy, &box);
  GrowInkBox(m.outline, m.ox, m.oy, &box);
  if (box.x0 < box.x1 && box.y0 < box.y1 && box.x1 - box.x0 < 32768 && box.y1 - box.y0 < 32768) {
    bool hard = false;
    int run_count = 0;
    if (FillCoverage(which, m, box, g, &hard, &run_count) && hard) BuildRuns(which, g, run_count);
  }
  if (m.fill != nullptr) SDL_FreeSurface(m.fill);
  if (m.outline != nullptr) SDL_FreeSurface(m.outline);
}

// One solid rectangle: a hard glyph whose every row is one run of fill across its width.
bool IsSolidBox(const Glyph& g) {
  if (!g.hard || g.w <= 0 || g.h <= 0 || g.runs == nullptr) return false;
  for (int y = 0; y < g.h; ++y) {
    if (g.row_runs[y + 1] - g.row_runs[y] != 1) return false;
    const Run& r = g.runs[g.row_runs[y]];
    if (r.fill != 1 || r.x != 0 || r.len != g.w) return false;
  }
  return true;
}

int16_t ScaledInset(int world) {
  return static_cast<int16_t>(std::lround(world * g_out_scale));
}

const Glyph* GetGlyph(Font& f, int which, unsigned code, unsigned ucs);

// The glyph at the output's scale, with the 1:1 glyph's advance and, when that is a
// solid rectangle, its insets within the cell (its advance wide, the font's size high).
void BuildOutGlyph(Font& f, unsigned code, unsigned ucs, Glyph* g) {
  const Glyph* base = GetGlyph(f, kBase, code, ucs);
  BuildGlyph(f, kOut, ucs, g);
  if (base == nullptr) return;
  g->advance = base->advance;
  if (IsSolidBox(*base) && g->w > 0) {
    g->box = 1;
    g->box_in[0] = ScaledInset(base->ox);
    g->box_in[1] = ScaledInset(base->oy);
    g->box_in[2] = ScaledInset(base->advance - base->ox - base->w);
    g->box_in[3] = ScaledInset(f.size - base->oy - base->h);
  }
}

const Glyph* GetGlyph(Font& f, int which, unsigned code, unsigned ucs) {
  GlyphSet& set = which == kBase ? f.base : f.out;
  GlyphPage* page = set.pages[code >> 8];
  if (page == nullptr) {
    page = static_cast<GlyphPage*>(calloc(1, sizeof(GlyphPage)));
    if (page == nullptr) return nullptr;
    set.pages[code >> 8] = page;
    g_kit_stats.glyph_pages += 1;
  }
  Glyph* g = &page->glyph[code & 255];
  if (!g->ready) [[unlikely]] {
    const int64_t t0 = ThreadCpuNs();
    if (which == kBase) {
      BuildGlyph(f, kBase, ucs, g);
    } else {
      BuildOutGlyph(f, code, ucs, g);
    }
    g_kit_stats.glyphs_built += 1;
    g_kit_stats.glyph_build_ns += ThreadCpuNs() - t0;
  }
  return g;
}

// The glyph a drawing uses: the output scale's, or the 1:1 one.
inline const Glyph* DrawnGlyph(Font& f, unsigned code, unsigned ucs) {
  return GetGlyph(f, g_out_scale == 1.0 ? kBase : kOut, code, ucs);
}

// ---- Blending a glyph ----

struct Clip {
  int y0, y1;    // mask rows drawn
  int xlo, xhi;  // mask columns on screen
};

void DrawRuns(const Glyph& g, int gx, int gy, const Clip& c, uint32_t color) {
  for (int y = c.y0; y < c.y1; ++y) {
    uint32_t* row = g_back_buffer + (gy + y) * g_out_w;
    const Run* r = g.runs + g.row_runs[y];
    const Run* end = g.runs + g.row_runs[y + 1];
    for (; r < end; ++r) {
      int a = r->x, b = r->x + r->len;
      if (a < c.xlo) a = c.xlo;
      if (b > c.xhi) b = c.xhi;
      const uint32_t v = r->fill ? color : 0;
      for (int x = gx + a; x < gx + b; ++x) row[x] = v;
    }
  }
}

// Outline first (towards black), then the fill over it. In the additive and
// subtractive modes a black outline changes nothing, so only the fill counts.
template <int kMode>
void DrawCoverage(const Glyph& g, int gx, int gy, const Clip& c, uint32_t color,
                  uint32_t opacity256) {
  for (int y = c.y0; y < c.y1; ++y) {
    uint32_t* row = g_back_buffer + (gy + y) * g_out_w;
    const uint8_t* cov = g.cov + y * g.w * 2;
    int a = g.spans[2 * y], b = g.spans[2 * y + 1];
    if (a < c.xlo) a = c.xlo;
    if (b > c.xhi) b = c.xhi;
    for (int x = a; x < b; ++x) {
      uint32_t a_out = cov[2 * x], a_fill = cov[2 * x + 1];
      if ((a_out | a_fill) == 0) continue;
      uint32_t& dst = row[gx + x];
      uint32_t d = dst;
      if constexpr (kMode == 0) {
        if (a_fill == 255) {
          dst = color;
          continue;
        }
        if (a_out != 0) d = PixelScale(d, 256 - Weight256(a_out));
        if (a_fill != 0) d = PixelLerp(d, color, Weight256(a_fill));
      } else if constexpr (kMode == 1) {
        a_out = (a_out * opacity256) >> 8;
        a_fill = (a_fill * opacity256) >> 8;
        if (a_out != 0) d = PixelScale(d, 256 - Weight256(a_out));
        if (a_fill != 0) d = PixelLerp(d, color, Weight256(a_fill));
      } else if constexpr (kMode == 2) {
        if (a_fill == 0) continue;
        d = PixelAddSat(d, PixelScale(color, (Weight256(a_fill) * opacity256) >> 8));
      } else {
        if (a_fill == 0) continue;
        d = PixelSubSat(d, PixelScale(color, (Weight256(a_fill) * opacity256) >> 8));
      }
      dst = d;
    }
  }
}

// The glyph's rows within [y_lo, y_hi), blended with the given mode and parameter.
void DrawGlyphRows(const Glyph& g, int gx, int gy, uint32_t color, int mode, int param, int y_lo,
                   int y_hi) {
  Clip c;
  c.y0 = gy < y_lo ? y_lo - gy : 0;
  c.y1 = gy + g.h > y_hi ? y_hi - gy : g.h;
  c.xlo = gx < 0 ? -gx : 0;
  c.xhi = gx + g.w > g_out_w ? g_out_w - gx : g.w;
  if (c.y0 >= c.y1 || c.xlo >= c.xhi) return;
  const uint32_t opacity256 = Weight256(static_cast<uint32_t>(param));
  switch (mode) {
    case 0:
      if (g.hard) {
        DrawRuns(g, gx, gy, c, color);
      } else {
        DrawCoverage<0>(g, gx, gy, c, color, opacity256);
      }
      break;
    case 1:
      if (g.hard && param == 255) {
        DrawRuns(g, gx, gy, c, color);
      } else {
        DrawCoverage<1>(g, gx, gy, c, color, opacity256);
      }
      break;
    case 2:
      DrawCoverage<2>(g, gx, gy, c, color, opacity256);
      break;
    default:
      DrawCoverage<3>(g, gx, gy, c, color, opacity256);
      break;
  }
}

void GlyphCommand(const BandCmd& cmd, int y_lo, int y_hi) {
  DrawGlyphRows(*static_cast<const Glyph*>(cmd.p), cmd.x, cmd.y, cmd.color, cmd.mode, cmd.param,
                y_lo, y_hi);
}

void DrawGlyphAt(const Glyph& g, int gx, int gy, uint32_t color) {
  if (g.w == 0) return;
  g_kit_stats.glyphs_drawn += 1;
  if (gy >= g_out_h || gy + g.h <= 0 || gx >= g_out_w || gx + g.w <= 0) return;
  if (DrawingDeferred()) {
    DeferCommand(BandCmd{GlyphCommand, gy, gy + g.h, &g, gx, gy, color,
                         static_cast<uint16_t>(g_blend_mode),
                         static_cast<uint16_t>(g_blend_param)});
    return;
  }
  DrawGlyphRows(g, gx, gy, color, g_blend_mode, g_blend_param, 0, g_out_h);
}

// A solid-rectangle glyph at a scale other than 1, its cell at world (x, y): the
// rectangle within the cell's edges on the output, blended as its glyph would be.
void DrawBoxGlyph(const Glyph& g, int x, int y, int advance, int size, uint32_t color) {
  g_kit_stats.glyphs_drawn += 1;
  const int x1 = OutPlace(x) + g.box_in[0], y1 = OutPlace(y) + g.box_in[1];
  const int x2 = OutPlace(x + advance) - g.box_in[2], y2 = OutPlace(y + size) - g.box_in[3];
  int param = g_blend_param;
  // Alpha: the glyph's full coverage times the opacity, as DrawCoverage<1> weighs it.
  if (g_blend_mode == 1) param = static_cast<int>((255 * Weight256(param)) >> 8);
  FillOutputRect(x1, y1, x2, y2, color, g_blend_mode, param);
}

// The game passes "%s" with one string, or a glyph as the format itself: neither
// needs formatting.
const char* FormatText(char* buffer, size_t size, const char* format, va_list args) {
  if (format == nullptr) return nullptr;
  if (format[0] == '%' && format[1] == 's' && format[2] == '\0') return va_arg(args, const char*);
  if (strchr(format, '%') == nullptr) return format;
  vsnprintf(buffer, size, format, args);
  return buffer;
}

Font* FindFont(int handle) {
  if (handle <= 0 || handle > kMaxFonts) return nullptr;
  Font* f = &fonts[handle - 1];
  return f->used ? f : nullptr;
}

// Opens the font's face for cells of size pixels: at that point size, shrunk when
// the face's line is taller than the cell. False when it cannot be opened.
bool OpenSet(const Font& f, GlyphSet* set, int size, int outline_w) {
  set->outline_w = outline_w;
  set->ptsize = size;
  if (!OpenFace(f.path, f.index, set->ptsize, f.style, outline_w, &set->main)) return false;
  const int height = TTF_FontHeight(set->main.fill);
  if (height > size + 1) {
    CloseFace(&set->main);
    set->ptsize = (size * size + height / 2) / height;
    if (set->ptsize < 1) set->ptsize = 1;
    if (!OpenFace(f.path, f.index, set->ptsize, f.style, outline_w, &set->main)) return false;
  }
  return true;
}

// Its glyphs go with it; their masks stay in the set's arena until that is freed.
void CloseSet(GlyphSet* set) {
  CloseFace(&set->main);
  for (Face& fb : set->fallback) CloseFace(&fb);
  for (GlyphPage*& page : set->pages) {
    free(page);
    page = nullptr;
  }
  *set = GlyphSet{};
}

// The faces at the output's scale: the cell and the outline scaled, the mode the same.
void OpenOutSet(Font& f) {
  if (g_out_scale == 1.0 || f.base.main.fill == nullptr) return;
  const int size = std::max(1, static_cast<int>(std::lround(f.size * g_out_scale)));
  const int outline_w =
      f.base.outline_w > 0
          ? std::max(1, static_cast<int>(std::lround(f.base.outline_w * g_out_scale)))
          : 0;
  if (!OpenSet(f, &f.out, size, outline_w)) ReportNoFont();
}

}  // namespace

// ---- Kit-internal ----

int TextInit() {
  BuildCp932Table();
  if (!FcInit()) return -1;
  if (!aliases_loaded) {
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                   reinterpret_cast<const FcChar8*>(kFontAliases), FcTrue);
    aliases_loaded = true;
  }
  const char* fallback_family[kFallbacks] = {"IPAGothic", "DejaVu Sans"};
  for (int i = 0; i < kFallbacks; ++i) {
    if (!ResolveFace(fallback_family[i], fallback_path[i], sizeof fallback_path[i],
                     &fallback_index[i])) {
      fallback_path[i][0] = '\0';
    }
  }
  // DxLib's look: 16-pixel Gothic, hard-edged, white with a black edge.
  default_font = CreateFontToHandle(GothicFace(), 16, 6, 1, -1, -1, 0, -1);
  return default_font > 0 ? 0 : -1;
}

void TextQuit() {
  // Recorded drawing points at the glyphs about to go.
  FlushDrawing();
  for (Font& f : fonts) {
    if (!f.used) continue;
    CloseSet(&f.base);
    CloseSet(&f.out);
    f = Font{};
  }
  ArenaFree(kBase);
  ArenaFree(kOut);
  default_font = -1;
}

void TextRescale() {
  FlushDrawing();
  for (Font& f : fonts) {
    if (f.used) CloseSet(&f.out);
  }
  ArenaFree(kOut);
  if (g_out_scale == 1.0) return;
  // Every glyph made so far at 1:1 (all that the loading passes prepared), made again.
  for (Font& f : fonts) {
    if (!f.used) continue;
    OpenOutSet(f);
    for (unsigned hi = 0; hi < 256; ++hi) {
      const GlyphPage* page = f.base.pages[hi];
      if (page == nullptr) continue;
      for (unsigned lo = 0; lo < 256; ++lo) {
        if (!page->glyph[lo].ready) continue;
        const unsigned code = hi << 8 | lo;
        GetGlyph(f, kOut, code, cp932_to_ucs[code]);
      }
    }
  }
}

int DefaultFont() {
  return default_font;
}

void DrawTextInFont(int font, int x, int y, unsigned color, const char* text) {
  if (g_back_buffer == nullptr || text == nullptr) return;
  Font* f = FindFont(font);
  if (f == nullptr) return;
  if (g_blend_mode != 0 && g_blend_param == 0) return;
  // Far off-screen text draws nothing; the bound keeps the pen arithmetic from overflowing.
  constexpr int kFar = 1 << 28;
  if (x < -kFar || x > kFar || y < -kFar || y > kFar) return;
  const uint32_t c = BrightColor(color);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const bool scaled = g_out_scale != 1.0;
  int pen = x;
  for (;;) {
    unsigned code = 0, ucs = 0;
    const int n = NextChar(s, &code, &ucs);
    if (n == 0) break;
    s += n;
    if (ucs == '\n') {
      pen = x;
      y += f->size;
      continue;
    }
    if (ucs == kNoChar) continue;
    const Glyph* g = DrawnGlyph(*f, code, ucs);
    if (g == nullptr) continue;
    if (!scaled) {
      DrawGlyphAt(*g, pen + g->ox, y + g->oy, c);
    } else if (g->box) {
      DrawBoxGlyph(*g, pen, y, g->advance, f->size, c);
    } else {
      DrawGlyphAt(*g, OutPlace(pen) + g->ox, OutPlace(y) + g->oy, c);
    }
    pen += g->advance;
  }
}

const char* GothicFace() {
  // Faces are named in CP932, as the game names them.
  static char face[32];
  if (face[0] == '\0') Utf8ToCp932("ＭＳ ゴシック", face, sizeof face);
  return face;
}

int TextWidthInFont(int font, const char* text) {
  Font* f = FindFont(font);
  if (f == nullptr || text == nullptr) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  int width = 0;
  for (;;) {
    unsigned code = 0, ucs = 0;
    const int n = NextChar(s, &code, &ucs);
    if (n == 0 || ucs == '\n') break;
    s += n;
    if (ucs == kNoChar) continue;
    const Glyph* g = GetGlyph(*f, kBase, code, ucs);
    if (g != nullptr) width += g->advance;
  }
  return width;
}

// ---- Public ----

int CreateFontToHandle(const char* face, int size, int thickness, int font_type, int /*charset*/,
                       int edge_size, int italic, int /*handle*/) {
  if (!cp932_ready || face == nullptr) return -1;
  int slot = 0;
  while (slot < kMaxFonts && fonts[slot].used) ++slot;
  if (slot == kMaxFonts) return -1;
  if (size <= 0) size = 16;

  char family[256];
  Cp932ToUtf8(face, family, sizeof family);
  bool substituted = false;

  Font& f = fonts[slot];
  f = Font{};
  f.size = size;
  f.style = (thickness >= 7 ? TTF_STYLE_BOLD : 0) | (italic ? TTF_STYLE_ITALIC : 0);
  f.antialias = (font_type & 2) != 0;
  f.used = true;
  const int outline_w = (font_type & 1) ? (edge_size > 0 ? edge_size : 1) : 0;
  // Without any usable face the handle still stands, with its size, and draws
  // nothing: the game runs on, and every layout made from font sizes holds.
  if (!ResolveFace(family, f.path, sizeof f.path, &f.index, &substituted)) {
    ReportNoFont();
    return slot + 1;
  }
  // The size is the character cell's height; faces with tall line spacing are shrunk to it.
  const bool opened = OpenSet(f, &f.base, size, outline_w);
  if (opened && substituted) ReportSubstitute(face, f.path);
  if (!opened) {
    ReportNoFont();
    return slot + 1;
  }
  OpenOutSet(f);
  return slot + 1;
}

bool FontFacesOf(int font, FontFaces* faces) {
  const Font* f = FindFont(font == 0 ? default_font : font);
  if (f == nullptr) return false;
  const GlyphSet& set = g_out_scale == 1.0 ? f->base : f->out;
  if (set.main.fill == nullptr) return false;
  faces->fill = set.main.fill;
  faces->outline = set.main.outline;
  faces->ascent = set.main.ascent;
  faces->antialias = f->antialias;
  return true;
}

void PrepareText(int font, const char* text) {
  Font* f = FindFont(font == 0 ? default_font : font);
  if (f == nullptr || text == nullptr) return;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    unsigned code = 0, ucs = 0;
    const int n = NextChar(s, &code, &ucs);
    if (n == 0) break;
    s += n;
    if (ucs != kNoChar && ucs != '\n') DrawnGlyph(*f, code, ucs);
  }
}

bool QueryTextInk(int font, const char* text, TextInk* ink) {
  Font* f = FindFont(font == 0 ? default_font : font);
  if (f == nullptr || text == nullptr) return false;
  unsigned code = 0, ucs = 0;
  if (NextChar(reinterpret_cast<const unsigned char*>(text), &code, &ucs) == 0) return false;
  if (ucs == kNoChar || ucs == '\n') return false;
  const Glyph* g = GetGlyph(*f, kBase, code, ucs);
  if (g == nullptr || g->cov == nullptr) return false;
  int pixels = 0;
  for (int i = 0; i < g->w * g->h; i++) pixels += g->cov[2 * i + 1] >= 128;
  if (pixels == 0) return false;
  *ink = {g->ox, g->oy, g->ox + g->w, g->oy + g->h, pixels};
  return true;
}

int QueryFontState(int font, int* size) {
  const Font* f = FindFont(font);
  if (f == nullptr) return -1;
  if (size != nullptr) *size = f->size;
  return 0;
}

void DrawTextF(int x, int y, unsigned color, const char* format, ...) {
  char buffer[640];
  va_list args;
  va_start(args, format);
  const char* text = FormatText(buffer, sizeof buffer, format, args);
  va_end(args);
  if (g_draw_log_on) [[unlikely]]
    DrawLogText(kDrawTextF, x, y, color, 0, text);
  DrawTextInFont(default_font, x, y, color, text);
}

void DrawTextWithFontF(int x, int y, unsigned color, int font, const char* format, ...) {
  char buffer[640];
  va_list args;
  va_start(args, format);
  const char* text = FormatText(buffer, sizeof buffer, format, args);
  va_end(args);
  if (g_draw_log_on) [[unlikely]]
    DrawLogText(kDrawTextWithFontF, x, y, color, font, text);
  DrawTextInFont(font, x, y, color, text);
}

bool Utf8ToCp932(const char* in, char* out, int out_size) {
  if (out == nullptr || out_size <= 0) return false;
  out[0] = '\0';
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in_ptr = const_cast<char*>(in != nullptr ? in : "");
  size_t in_left = strlen(in_ptr);
  char* out_ptr = out;
  size_t out_left = static_cast<size_t>(out_size - 1);
  const bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  *(ok ? out_ptr : out) = '\0';
  return ok;
}

int Cp932ToUtf8(const char* in, char* out, int out_size) {
  if (out == nullptr || out_size <= 0) return 0;
  BuildCp932Table();
  int n = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in != nullptr ? in : "");
  for (;;) {
    unsigned code = 0, ucs = 0;
    const int step = NextChar(s, &code, &ucs);
    if (step == 0) break;
    char bytes[4];
    const int len = EncodeUtf8(ucs, bytes);
    if (n + len > out_size - 1) break;
    memcpy(out + n, bytes, len);
    n += len;
    s += step;
  }
  out[n] = '\0';
  return n;
}
