// The draw log's lines. The kit keeps the calls of the pass; this file names
// the fonts and images after the game's tables and writes them out.
#include "harness/draw_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/game_state.h"
#include "harness/json_writer.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"

namespace {

// State kept from StartDrawLog to StopDrawLog. A null file means the log is off, and
// DrawLogAfterPresent tests just that. The two strings live here so that their buffers serve again
// from pass to pass.
struct DrawLogFile {
  FILE* file = nullptr;
  FrameList at;
  std::string line;
  std::string text;
};
DrawLogFile draw_log;

// One array of the game's handles under the name to write for it. It points at the array itself,
// so a lookup sees the handles as they are at that moment.
struct HandleTable {
  const char* name;
  const int32_t* handles;
  int count;
};

// The game's name of a handle ("font_menu[0]"), or empty when no table holds it.
const char* NameOf(const HandleTable* tables, int n_tables, int handle, char* buf, size_t size) {
  buf[0] = '\0';
  // Zero and negative handles get no name; without this test, handle 0 would match any table slot
  // that holds 0.
  if (handle <= 0) return buf;
  for (int t = 0; t < n_tables; t++) {
    const HandleTable& table = tables[t];
    for (int i = 0; i < table.count; i++) {
      // The first match wins, in the order of the tables and then of their slots, so a handle held
      // in two slots is written under the earlier one.
      if (table.handles[i] != handle) continue;
      // A count of 1 stands for a plain variable, so its name carries no index: "block_image", not
      // "block_image[0]".
      if (table.count == 1) {
        snprintf(buf, size, "%s", table.name);
      } else {
        snprintf(buf, size, "%s[%d]", table.name, i);
      }
      return buf;
    }
  }
  return buf;
}

// The counts in the rows must match the arrays' lengths, and the 5 given to NameOf the number of
// rows. The result is buf itself, so the next lookup into the same buffer overwrites it.
const char* FontName(int font, char* buf, size_t size) {
  const HandleTable tables[] = {{"font_grid", font_grid, 5},
                                {"font_glyph", font_glyph, 7},
                                {"font_bullet", font_bullet, 4},
                                {"font_large", font_large, 3},
                                {"font_menu", font_menu, 2}};
  return NameOf(tables, 5, font, buf, size);
}

const char* ImageName(int image, char* buf, size_t size) {
  const HandleTable tables[] = {{"bullet_image", bullet_image, 20},
                                {"orb_image", orb_image, 5},
                                {"block_image", &block_image, 1},
                                {"ship_image", &ship_image, 1}};
  return NameOf(tables, 4, image, buf, size);
}

// Writes the colour as three numbers, bits 16 to 23 first: 0xFF8000 becomes [255,128,0]. Bits
// above the 24th are dropped.
void Colour(Json& j, int32_t packed) {
  const uint32_t c = static_cast<uint32_t>(packed);
  j.Key("color");
  j.Open('[');
  j.Int((c >> 16) & 255);
  j.Int((c >> 8) & 255);
  j.Int(c & 255);
  j.Close(']');
}

// What each place of c.arg means depends on the op, so every case names its own fields. An op
// without a case gives an object with its name alone. texts is the buffer that c.text is an offset
// into.
void WriteCall(Json& j, const DrawCall& c, const char* texts) {
  const int32_t* a = c.arg;
  char name[32];
  j.Open('{');
  j.Key("op");
  j.Utf8(DrawOpName(c.op));
  switch (c.op) {
    case kDrawClearDrawTarget:
      break;
    case kDrawSetDrawBrightness:
      j.IntField("r", a[0]);
      j.IntField("g", a[1]);
      j.IntField("b", a[2]);
      break;
    case kDrawSetBlend:
      j.IntField("mode", a[0]);
      j.IntField("param", a[1]);
      break;
    case kDrawSetFilterMode:
      j.IntField("mode", a[0]);
      break;
    case kDrawTextF:
    case kDrawTextWithFontF: {
      j.IntField("x", a[0]);
      j.IntField("y", a[1]);
      Colour(j, a[2]);
      if (c.op == kDrawTextWithFontF) {
        // The -1 is what the line shows if QueryFontState leaves size unset.
        int size = -1;
        QueryFontState(a[3], &size);
        j.IntField("font", a[3]);
        j.Key("font_name");
        j.Utf8(FontName(a[3], name, sizeof name));
        j.IntField("size", size);
      }
      // The text is given by offset and length, while TextField wants a terminated string, so it
      // is copied first. It goes through the CP932 conversion, unlike the names above, which are
      // written as they are.
      draw_log.text.assign(texts + c.text, c.text_size);
      j.TextField("text", draw_log.text.c_str());
      break;
    }
    case kDrawRect:
      j.IntField("x1", a[0]);
      j.IntField("y1", a[1]);
      j.IntField("x2", a[2]);
      j.IntField("y2", a[3]);
      Colour(j, a[4]);
      j.IntField("filled", a[5]);
      break;
    case kDrawImageRotated:
    case kDrawImageRotatedF:
      // Integer places were passed as ints, float ones as floats: both read back exactly.
      j.RealField("x", c.x);
      j.RealField("y", c.y);
      j.RealField("scale", c.scale);
      j.RealField("angle", c.angle);
      j.IntField("image", a[0]);
      j.Key("image_name");
      j.Utf8(ImageName(a[0], name, sizeof name));
      j.IntField("transparent", a[1]);
      j.IntField("flip", a[2]);
      break;
    case kDrawCaptureScreenRect:
      j.IntField("x1", a[0]);
      j.IntField("y1", a[1]);
      j.IntField("x2", a[2]);
      j.IntField("y2", a[3]);
      j.IntField("image", a[4]);
      j.Key("image_name");
      j.Utf8(ImageName(a[4], name, sizeof name));
      break;
  }
  j.Close('}');
}

}  // namespace

// The kit's logging goes on only once the file is open. After a failure the file stays null, and
// DrawLogAfterPresent then does nothing.
bool StartDrawLog(const std::string& path, const FrameList& at) {
  draw_log.file = fopen(path.c_str(), "a");
  if (draw_log.file == nullptr) {
    fprintf(stderr, "mojidan: cannot write %s\n", path.c_str());
    return false;
  }
  draw_log.at = at;
  // 2 MiB up front, so that a pass with many calls does not make the string grow again and again;
  // a longer line still fits by growing.
  draw_log.line.reserve(1 << 21);
  SetDrawLogging(1);
  return true;
}

const char* DrawLogAfterPresent() {
  // Null covers the log being off and a pass that is not listed as well as a written line: the
  // caller has nothing to report in any of them.
  if (draw_log.file == nullptr || !draw_log.at.Contains(frame_count)) return nullptr;
  const DrawLogView view = GetDrawLog();
  std::string& line = draw_log.line;
  line.clear();
  Json j{&line};
  j.Open('{');
  j.IntField("frame", frame_count);
  j.Key("calls");
  j.Open('[');
  for (int i = 0; i < view.count; i++) WriteCall(j, view.calls[i], view.text);
  j.Close(']');
  j.Close('}');
  line += '\n';
  // Cleared first, so that a reason left by some earlier call is not reported for this write. The
  // flush after each line brings a failure such as a full disk out in the pass it belongs to, not
  // at the close.
  errno = 0;
  if (fwrite(line.data(), 1, line.size(), draw_log.file) != line.size() ||
      fflush(draw_log.file) != 0) {
    return errno != 0 ? strerror(errno) : "a write failed";
  }
  return nullptr;
}

const char* StopDrawLog() {
  SetDrawLogging(0);
  if (draw_log.file == nullptr) return nullptr;
  const int closed = fclose(draw_log.file);
  // Forgotten even when the close failed, since the stream may not be used after fclose; a second
  // call then returns null.
  draw_log.file = nullptr;
  return closed != 0 ? strerror(errno) : nullptr;
}
