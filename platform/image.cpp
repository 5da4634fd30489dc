// Images captured from the back buffer and drawn back scaled and rotated.
//
// An image keeps two premultiplied ARGB copies with a one-texel transparent
// border: one where pure black is transparent, one fully opaque. The border lets
// bilinear sampling read the four neighbours of any covered point without tests.
// Its size is in the world's pixels; its texels are the output's pixels it was
// captured from (as many as the world's at 1:1), so that a capture of text holds the
// glyphs as crisp as the output draws them, and drawing it scales by what is left.
// DeleteAllImages makes handles start again from 1, so a rebuild that creates its
// images in the same order hands out the same handles as before.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/pixel_span.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

constexpr int kMaxImages = 256;

struct Image {
  int w, h;          // texels
  int stride;        // w + 2
  uint32_t* keyed;   // black has alpha 0
  uint32_t* opaque;  // every texel has alpha 255
  int world_w, world_h;
  double texel_scale;  // texels per world pixel: the output's scale when it was made
  int room_w, room_h;  // the most texels a capture of its size can bring
};

Image images[kMaxImages + 1];  // by handle; 0 is never an image
int image_count = 0;

Image* Find(int handle) {
  if (handle <= 0 || handle > image_count) return nullptr;
  Image* im = &images[handle];
  return im->keyed != nullptr ? im : nullptr;
}

// Premultiplied source over the destination with the current blend mode.
// s is 0xAARRGGBB premultiplied and already carries the brightness.
template <int kMode>
inline uint32_t Compose(uint32_t d, uint32_t s, uint32_t opacity256) {
  if constexpr (kMode == 0) {
    const uint32_t a = s >> 24;
    if (a == 255) return s & 0xFFFFFF;
    return (s & 0xFFFFFF) + PixelScale(d, 256 - Weight256(a));
  } else if constexpr (kMode == 1) {
    const uint32_t a = ((s >> 24) * opacity256) >> 8;
    return PixelScale(s, opacity256) + PixelScale(d, 256 - Weight256(a));
  } else if constexpr (kMode == 2) {
    return PixelAddSat(d, PixelScale(s, opacity256));
  } else {
    return PixelSubSat(d, PixelScale(s, opacity256));
  }
}

// Compose<kMode> of one texel over a run of pixels.
template <int kMode>
inline void ComposeSpan(uint32_t* p, int n, uint32_t s, uint32_t opacity256) {
  if constexpr (kMode == 0) {
    const uint32_t a = s >> 24;
    if (a == 255) {
      pixel_span::Fill(p, n, s & 0xFFFFFF);
    } else {
      pixel_span::Over(p, n, s & 0xFFFFFF, 256 - Weight256(a));
    }
  } else if constexpr (kMode == 1) {
    const uint32_t a = ((s >> 24) * opacity256) >> 8;
    pixel_span::Over(p, n, PixelScale(s, opacity256), 256 - Weight256(a));
  } else if constexpr (kMode == 2) {
    pixel_span::AddSat(p, n, PixelScale(s, opacity256));
  } else {
    pixel_span::SubSat(p, n, PixelScale(s, opacity256));
  }
}

inline uint32_t Brighten(uint32_t s, uint32_t wr, uint32_t wg, uint32_t wb) {
  const uint32_t r = (((s >> 16) & 255) * wr) >> 8;
  const uint32_t g = (((s >> 8) & 255) * wg) >> 8;
  const uint32_t b = ((s & 255) * wb) >> 8;
  return (s & 0xFF000000) | (r << 16) | (g << 8) | b;
}

// Bilinear mix of four premultiplied texels; fx, fy are 0..256.
inline uint32_t Bilinear(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fx,
                         uint32_t fy) {
  const uint32_t ifx = 256 - fx, ify = 256 - fy;
  // Red/blue and alpha/green in two lanes each.
  const uint32_t rb0 = (((t00 & 0xFF00FF) * ifx + (t10 & 0xFF00FF) * fx) >> 8) & 0xFF00FF;
  const uint32_t ag0 =
      ((((t00 >> 8) & 0xFF00FF) * ifx + ((t10 >> 8) & 0xFF00FF) * fx) >> 8) & 0xFF00FF;
  const uint32_t rb1 = (((t01 & 0xFF00FF) * ifx + (t11 & 0xFF00FF) * fx) >> 8) & 0xFF00FF;
  const uint32_t ag1 =
      ((((t01 >> 8) & 0xFF00FF) * ifx + ((t11 >> 8) & 0xFF00FF) * fx) >> 8) & 0xFF00FF;
  const uint32_t rb = ((rb0 * ify + rb1 * fy) >> 8) & 0xFF00FF;
  const uint32_t ag = ((ag0 * ify + ag1 * fy) >> 8) & 0xFF00FF;
  return rb | (ag << 8);
}

struct DrawSetup {
  bool bright;
  uint32_t wr, wg, wb;
  uint32_t opacity256;
};

// Unscaled, unrotated: texels land one to one on whole pixels.
template <int kMode>
void DrawStraight(const Image& im, const uint32_t* tex, int left, int top, bool flip,
                  const DrawSetup& st, int y_lo, int y_hi) {
  int x0 = left < 0 ? 0 : left;
  int y0 = top < y_lo ? y_lo : top;
  int x1 = left + im.w > g_out_w ? g_out_w : left + im.w;
  int y1 = top + im.h > y_hi ? y_hi : top + im.h;
  for (int y = y0; y < y1; ++y) {
    const uint32_t* row = tex + (y - top + 1) * im.stride + 1;
    uint32_t* dst = g_back_buffer + y * g_out_w;
    for (int x = x0; x < x1; ++x) {
      const int u = flip ? im.w - 1 - (x - left) : x - left;
      uint32_t s = row[u];
      if (s == 0) continue;  // transparent: adds nothing in any mode
      if (st.bright) s = Brighten(s, st.wr, st.wg, st.wb);
      dst[x] = Compose<kMode>(dst[x], s, st.opacity256);
    }
  }
}

// The range of t (an integer step) where lo < f0 + t * df < hi, intersected with [*a, *b).
void ClipLinear(double f0, double df, double lo, double hi, int* a, int* b) {
  if (std::fabs(df) < 1e-12) {
    if (!(f0 > lo && f0 < hi)) *b = *a;
    return;
  }
  double t0 = (lo - f0) / df, t1 = (hi - f0) / df;
  if (t0 > t1) {
    const double t = t0;
    t0 = t1;
    t1 = t;
  }
  // Compared as doubles: a nearly flat step puts the ends far beyond int, and
  // a place that is no number draws nothing.
  const double first = std::floor(t0) + 1.0, end = std::ceil(t1);
  if (!(first < *b) || !(end > *a)) {
    *b = *a;
    return;
  }
  if (first > *a) *a = static_cast<int>(first);
  if (end < *b) *b = static_cast<int>(end);
}

template <int kMode, bool kBilinear>
void DrawMapped(const Image& im, const uint32_t* tex, double cx, double cy, double scale,
                double angle, bool flip, const DrawSetup& st, int y_lo, int y_hi) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double hw = (std::fabs(c) * im.w + std::fabs(s) * im.h) * scale * 0.5;
  const double hh = (std::fabs(s) * im.w + std::fabs(c) * im.h) * scale * 0.5;
  // The box is clipped to the screen before it becomes int: places and scales
  // may lie far beyond int's range, or be no number at all.
  const double x0 = std::floor(cx - hw) - 1, y0 = std::floor(cy - hh) - 1;
  const double x1 = std::ceil(cx + hw) + 1, y1 = std::ceil(cy + hh) + 1;
  if (!(x0 < g_out_w && y0 < y_hi && x1 > 0 && y1 > y_lo)) return;
  const int bx0 = x0 < 0 ? 0 : static_cast<int>(x0);
  const int by0 = y0 < y_lo ? y_lo : static_cast<int>(y0);
  const int bx1 = x1 > g_out_w ? g_out_w : static_cast<int>(x1);
  const int by1 = y1 > y_hi ? y_hi : static_cast<int>(y1);
  if (bx0 >= bx1 || by0 >= by1) return;

  // Texture coordinates as functions of the destination pixel's centre.
  const double inv = 1.0 / scale;
  double du = c * inv, dv = -s * inv;
  const double du_dy = s * inv, dv_dy = c * inv;
  double u_base = static_cast<double>(im.w) * 0.5, v_base = static_cast<double>(im.h) * 0.5;
  // Nearest samples texel floor(u); bilinear mixes the texels around u - 0.5.
  const double lo_u = kBilinear ? -0.5 : 0.0, hi_u = kBilinear ? im.w + 0.5 : im.w;
  const double lo_v = kBilinear ? -0.5 : 0.0, hi_v = kBilinear ? im.h + 0.5 : im.h;
  const double shift = kBilinear ? 0.5 : 0.0;
  const double flip_sign = flip ? -1.0 : 1.0;

  int64_t pixels = 0;
  for (int y = by0; y < by1; ++y) {
    const double dx0 = bx0 + 0.5 - cx, dy = y + 0.5 - cy;
    double u0 = dx0 * du + dy * du_dy;
    const double v0 = dx0 * dv + dy * dv_dy + v_base;
    u0 = u_base + flip_sign * u0;
    const double du_row = flip_sign * du;
    int a = 0, b = bx1 - bx0;
    ClipLinear(u0, du_row, lo_u, hi_u, &a, &b);
    ClipLinear(v0, dv, lo_v, hi_v, &a, &b);
    if (a >= b) continue;
    pixels += b - a;
    // 16.16 fixed point, offset by the border texel so that indexes stay >= 0.
    int32_t fu = static_cast<int32_t>(std::lround((u0 + a * du_row - shift + 1.0) * 65536.0));
    int32_t fv = static_cast<int32_t>(std::lround((v0 + a * dv - shift + 1.0) * 65536.0));
    const int32_t step_u = static_cast<int32_t>(std::lround(du_row * 65536.0));
    const int32_t step_v = static_cast<int32_t>(std::lround(dv * 65536.0));
    uint32_t* dst = g_back_buffer + y * g_out_w + bx0;
    if constexpr (!kBilinear) {
      if (step_v == 0 && step_u > 0) {
        // Unrotated: the row reads one texel row, each texel for a run of pixels.
        const int tv = fv >> 16;
        if (tv < 1 || tv > im.h) continue;
        const uint32_t* tex_row = tex + tv * im.stride;
        int i = a;
        while (i < b) {
          const int tu = fu >> 16;
          // The pixels from i on that still sample texel tu.
          const int64_t room = ((static_cast<int64_t>(tu) + 1) << 16) - fu;
          int run = static_cast<int>((room + step_u - 1) / step_u);
          if (run > b - i) run = b - i;
          if (tu >= 1 && tu <= im.w) {
            uint32_t texel = tex_row[tu];
            if (texel != 0) {
              if (st.bright) texel = Brighten(texel, st.wr, st.wg, st.wb);
              ComposeSpan<kMode>(dst + i, run, texel, st.opacity256);
            }
          }
          i += run;
          fu += run * step_u;
        }
        continue;
      }
    }
    for (int i = a; i < b; ++i, fu += step_u, fv += step_v) {
      int tu = fu >> 16, tv = fv >> 16;
      uint32_t texel;
      if constexpr (kBilinear) {
        // Rounding at the span ends may step one texel past the border.
        if (tu < 0 || tv < 0 || tu > im.w || tv > im.h) continue;
        const uint32_t* p = tex + tv * im.stride + tu;
        texel = Bilinear(p[0], p[1], p[im.stride], p[im.stride + 1],
                         (static_cast<uint32_t>(fu & 0xFFFF) + 128) >> 8,
                         (static_cast<uint32_t>(fv & 0xFFFF) + 128) >> 8);
      } else {
        if (tu < 1 || tv < 1 || tu > im.w || tv > im.h) continue;
        texel = tex[tv * im.stride + tu];
      }
      if (texel == 0) continue;
      if (st.bright) texel = Brighten(texel, st.wr, st.wg, st.wb);
      dst[i] = Compose<kMode>(dst[i], texel, st.opacity256);
    }
  }
  // Bands may be drawn on two threads at once.
  std::atomic_ref<int64_t>(g_kit_stats.image_pixels).fetch_add(pixels, std::memory_order_relaxed);
}

template <int kMode>
void DrawImage(const Image& im, double cx, double cy, double scale, double angle, bool transparent,
               bool flip, int filter, const DrawSetup& st, int y_lo, int y_hi) {
  const uint32_t* tex = transparent ? im.keyed : im.opaque;
  const double s = std::sin(angle), c = std::cos(angle);
  if (std::fabs(scale - 1.0) < 1e-9 && std::fabs(s) < 1e-9 && c > 0) {
    // The same pixels nearest sampling would pick, without the per-pixel mapping.
    const double left_d = std::ceil(cx - im.w * 0.5 - 0.5),
                 top_d = std::ceil(cy - im.h * 0.5 - 0.5);
    // Wholly off the screen (or no number): nothing to draw, and no int to make.
    if (!(left_d > -im.w && left_d < g_out_w && top_d > -im.h && top_d < g_out_h)) return;
    const int left = static_cast<int>(left_d);
    const int top = static_cast<int>(top_d);
    DrawStraight<kMode>(im, tex, left, top, flip, st, y_lo, y_hi);
  } else if (filter == 1) {
    DrawMapped<kMode, true>(im, tex, cx, cy, scale, angle, flip, st, y_lo, y_hi);
  } else {
    DrawMapped<kMode, false>(im, tex, cx, cy, scale, angle, flip, st, y_lo, y_hi);
  }
}

// Everything one drawing of an image needs, kept until the flush when drawing in bands.
struct ImageDraw {
  const Image* im;
  double cx, cy, scale, angle;
  bool transparent, flip;
  int mode, filter;
  DrawSetup st;
};

void DrawImageRows(const ImageDraw& d, int y_lo, int y_hi) {
  switch (d.mode) {
    case 0:
      DrawImage<0>(*d.im, d.cx, d.cy, d.scale, d.angle, d.transparent, d.flip, d.filter, d.st, y_lo,
                   y_hi);
      break;
    case 1:
      DrawImage<1>(*d.im, d.cx, d.cy, d.scale, d.angle, d.transparent, d.flip, d.filter, d.st, y_lo,
                   y_hi);
      break;
    case 2:
      DrawImage<2>(*d.im, d.cx, d.cy, d.scale, d.angle, d.transparent, d.flip, d.filter, d.st, y_lo,
                   y_hi);
      break;
    default:
      DrawImage<3>(*d.im, d.cx, d.cy, d.scale, d.angle, d.transparent, d.flip, d.filter, d.st, y_lo,
                   y_hi);
      break;
  }
}

void ImageCommand(const BandCmd& cmd, int y_lo, int y_hi) {
  DrawImageRows(*static_cast<const ImageDraw*>(cmd.p), y_lo, y_hi);
}

void DrawRotated(double cx, double cy, double scale, double angle, int image, int transparent,
                 int flip) {
  if (g_back_buffer == nullptr) return;
  const Image* im = Find(image);
  if (im == nullptr || !(scale > 0.0) || !std::isfinite(angle) || !std::isfinite(cx) ||
      !std::isfinite(cy)) {
    return;
  }
  if (g_blend_mode != 0 && g_blend_param == 0) return;
  g_kit_stats.images_drawn += 1;
  ImageDraw d;
  d.im = im;
  // On the output: the place scaled, and the image by what its texels do not already hold.
  d.cx = cx * g_out_scale;
  d.cy = cy * g_out_scale;
  d.scale = scale * (g_out_scale / im->texel_scale);
  d.angle = angle;
  d.transparent = transparent != 0;
  d.flip = flip != 0;
  d.mode = g_blend_mode;
  d.filter = g_filter_mode;
  d.st.bright = (g_bright_r & g_bright_g & g_bright_b) != 255;
  d.st.wr = Weight256(static_cast<uint32_t>(g_bright_r));
  d.st.wg = Weight256(static_cast<uint32_t>(g_bright_g));
  d.st.wb = Weight256(static_cast<uint32_t>(g_bright_b));
  d.st.opacity256 = Weight256(static_cast<uint32_t>(g_blend_param));
  if (DrawingDeferred()) {
    // The rows the image can reach: its rotated box, with a row to spare each side.
    const double hh =
        (std::fabs(std::sin(angle)) * im->w + std::fabs(std::cos(angle)) * im->h) * d.scale * 0.5;
    const double top = std::floor(d.cy - hh) - 2, bottom = std::ceil(d.cy + hh) + 2;
    if (!(top < g_out_h && bottom > 0)) return;
    void* p = DeferPayload(sizeof(ImageDraw));
    if (p != nullptr) {
      ImageDraw* kept = new (p) ImageDraw(d);
      DeferCommand(BandCmd{ImageCommand, top < 0 ? 0 : static_cast<int32_t>(top),
                           bottom > g_out_h ? g_out_h : static_cast<int32_t>(bottom), kept, 0, 0, 0,
                           static_cast<uint16_t>(d.mode), 0});
      return;
    }
  }
  DrawImageRows(d, 0, g_out_h);
}

}  // namespace

namespace {

// Texels of a world length on the output, and the most a capture of it can bring:
// its two ends each rounded to the output's pixels.
int TexelsOf(int world) {
  return std::max(1, static_cast<int>(std::lround(world * g_out_scale)));
}
int TexelRoom(int world) {
  return g_out_scale == 1.0 ? world : static_cast<int>(std::floor(world * g_out_scale)) + 1;
}

// Gives the image w x h texels: every texel black (transparent when keyed), the border clear.
void ShapeImage(Image* im, int w, int h) {
  const size_t room = static_cast<size_t>(im->room_w + 2) * (im->room_h + 2);
  if (w != im->w || h != im->h) {
    memset(im->keyed, 0, room * sizeof(uint32_t));
    memset(im->opaque, 0, room * sizeof(uint32_t));
  }
  im->w = w;
  im->h = h;
  im->stride = w + 2;
}

}  // namespace

int CreateOffscreenImage(int width, int height, int /*unused*/) {
  if (width <= 0 || height <= 0 || image_count >= kMaxImages) return -1;
  const int room_w = std::max(TexelRoom(width), TexelsOf(width));
  const int room_h = std::max(TexelRoom(height), TexelsOf(height));
  const size_t texels = static_cast<size_t>(room_w + 2) * (room_h + 2);
  uint32_t* keyed = static_cast<uint32_t*>(calloc(texels, sizeof(uint32_t)));
  uint32_t* opaque = static_cast<uint32_t*>(calloc(texels, sizeof(uint32_t)));
  if (keyed == nullptr || opaque == nullptr) {
    free(keyed);
    free(opaque);
    return -1;
  }
  const int handle = ++image_count;
  Image& im = images[handle];
  im.keyed = keyed;
  im.opaque = opaque;
  im.world_w = width;
  im.world_h = height;
  im.texel_scale = g_out_scale;
  im.room_w = room_w;
  im.room_h = room_h;
  im.w = TexelsOf(width);
  im.h = TexelsOf(height);
  im.stride = im.w + 2;
  // A fresh image is black: transparent in the keyed copy, black in the opaque one.
  for (int y = 1; y <= im.h; ++y) {
    for (int x = 1; x <= im.w; ++x) opaque[y * im.stride + x] = 0xFF000000;
  }
  return handle;
}

int CaptureScreenRect(int x1, int y1, int x2, int y2, int image, int /*unused*/) {
  if (g_draw_log_on) [[unlikely]]
    DrawLogCall(kDrawCaptureScreenRect, x1, y1, x2, y2, image);
  Image* im = Find(image);
  if (im == nullptr || g_back_buffer == nullptr) return -1;
  FlushDrawing();
  if (x2 - x1 != im->world_w || y2 - y1 != im->world_h) return -1;
  // The rectangle's pixels on the output, as its drawing put them there.
  x1 = OutPlace(x1);
  y1 = OutPlace(y1);
  x2 = OutPlace(x2);
  y2 = OutPlace(y2);
  if (x2 - x1 < 1 || y2 - y1 < 1 || x2 - x1 > im->room_w || y2 - y1 > im->room_h) return -1;
  ShapeImage(im, x2 - x1, y2 - y1);
  im->texel_scale = g_out_scale;
  for (int y = 0; y < im->h; ++y) {
    uint32_t* keyed = im->keyed + (y + 1) * im->stride + 1;
    uint32_t* opaque = im->opaque + (y + 1) * im->stride + 1;
    const int sy = y1 + y;
    for (int x = 0; x < im->w; ++x) {
      const int sx = x1 + x;
      uint32_t p = 0;
      if (sx >= 0 && sy >= 0 && sx < g_out_w && sy < g_out_h) {
        p = g_back_buffer[sy * g_out_w + sx] & 0xFFFFFF;
      }
      keyed[x] = p != 0 ? (p | 0xFF000000) : 0;
      opaque[x] = p | 0xFF000000;
    }
  }
  return 0;
}

bool ImageTexels(int image, const uint32_t** keyed, const uint32_t** opaque, int* w, int* h) {
  const Image* im = Find(image);
  if (im == nullptr) return false;
  *keyed = im->keyed;
  *opaque = im->opaque;
  *w = im->w;
  *h = im->h;
  return true;
}

void DeleteAllImages(int /*unused*/) {
  ImagesQuit();
}

void ImagesQuit() {
  // Recorded drawing points at the images about to go.
  FlushDrawing();
  for (int i = 1; i <= image_count; ++i) {
    free(images[i].keyed);
    free(images[i].opaque);
    images[i] = Image{};
  }
  image_count = 0;
}

void DrawImageRotated(int x, int y, double scale, double angle, int image, int transparent,
                      int flip) {
  if (g_draw_log_on) [[unlikely]] {
    DrawLogImage(kDrawImageRotated, x, y, scale, angle, image, transparent, flip);
  }
  DrawRotated(x, y, scale, angle, image, transparent, flip);
}

void DrawImageRotatedF(float x, float y, double scale, double angle, int image, int transparent,
                       int flip) {
  if (g_draw_log_on) [[unlikely]] {
    DrawLogImage(kDrawImageRotatedF, x, y, scale, angle, image, transparent, flip);
  }
  DrawRotated(x, y, scale, angle, image, transparent, flip);
}
