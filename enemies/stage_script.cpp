// The stage script reader. A data line is 28 fields split at runs of commas;
// column 8 is itself a list split at colons. Numbers convert as the C library
// converts them. Whatever the file holds, nothing is read or written outside
// the line buffer, the field and the table.
#include "enemies/stage_script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/cp932.h"
#include "core/data_lines.h"
#include "core/game_state.h"
#include "enemies/enemies.h"
#include "platform/platform.h"

SpawnRecord spawn_table[kSpawnRows];
int32_t spawn_rows;
const char* const kStageScriptPath = "mydat/load/storyH0.csv";

namespace {
// The script in the data folder: kStageScriptPath when that is the working directory's.
char script_path[sizeof data_folder + sizeof "/storyH0.csv"];
}  // namespace

namespace {

const char kShortLineMessage[] = " -%s- %d行目は項目が28個に足りないので読み飛ばします\n";
const char kLongLineMessage[] = " -%s- %d行目は639バイトを超えるので読み飛ばします\n";
const char kBadPositionMessage[] = " -%s- %d行目の座標が数ではないので読み飛ばします\n";
const char kLongTextMessage[] = " -%s- %d行目の敵の文字は9バイトまでなので切り詰めます\n";
const char kBareLineFeedMessage[] =
    " -%s- %d行目にCR LFでない改行があり、次の行とつながっています\n";
const char kTooManyRowsMessage[] = " -%s- %d行目から先は500行を超えるので読みません\n";
const char kShortHeaderMessage[] = " -%s- ファイルが見出しの途中で終わっています\n";
const char kOutOfRangeMessage[] = " -%s- %d行目の%d列目の値%dは範囲外です\n";

constexpr int kLineLimit = 639;  // bytes a data line may hold
constexpr int kTextLimit = 9;    // bytes of column 1 kept

// Two bytes more than a line may hold: ReadDataLine then stores at least 640
// bytes of any longer line (even after dropping half a character), so the
// length it returns tells an over-long line apart.
char line[kLineLimit + 3];
char field_text[kLineLimit + 3];
char list_text[kLineLimit + 3];  // column 8, whose items are then copied out one by one
SpawnRecord scratch;             // a line is parsed here and copied into the table only if accepted

struct Field {
  const char* start;
  int length;
};

Field fields[kScriptColumns];
Field items[kSpawnBreaks];

bool IsSeparator(char c, const char* separators) {
  return c != '\0' && strchr(separators, c) != nullptr;
}

// The standard tokeniser's rule: a run of separators is one, leading ones are
// skipped, so no field is empty. A byte scan is safe on CP932: neither ","
// nor ":" occurs as the second byte of a character. Stores at most
// max_fields; returns how many it stored.
int SplitFields(const char* text, const char* separators, Field* out, int max_fields) {
  int n = 0;
  const char* p = text;
  while (n < max_fields) {
    while (IsSeparator(*p, separators)) p++;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && !IsSeparator(*p, separators)) p++;
    out[n++] = {start, static_cast<int>(p - start)};
  }
  return n;
}

const char* FieldText(const Field& f) {
  memcpy(field_text, f.start, f.length);
  field_text[f.length] = '\0';
  return field_text;
}

int32_t ClampToInt32(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// atoi's rule; beyond int32 it saturates, as a 32-bit long's strtol does.
int32_t ReadInt(const Field& f) {
  return ClampToInt32(strtoll(FieldText(f), nullptr, 10));
}

double ReadReal(const Field& f) {
  return strtod(FieldText(f), nullptr);
}

// Truncation toward zero that stays defined for values no int32 holds.
int32_t TruncateReal(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void WarnRange(int line_number, int column, int32_t value, int32_t last) {
  if (value < 0 || value > last)
    DebugPrint(kOutOfRangeMessage, script_path, line_number, column, value);
}

// Parses one data line into scratch; false (with a message) when it is not taken.
bool ParseLine(int line_number) {
  const char* separators = csv_separator != nullptr ? csv_separator : ",";
  const char* list_separators = csv_list_separator != nullptr ? csv_list_separator : ":";
  if (SplitFields(line, separators, fields, kScriptColumns) < kScriptColumns) {
    DebugPrint(kShortLineMessage, script_path, line_number);
    return false;
  }
  SpawnRecord& r = scratch;
  memset(&r, 0, sizeof r);

  r.frame = ReadInt(fields[0]);
  int text_length = FitLength(fields[1].start, fields[1].length, kTextLimit);
  if (text_length < fields[1].length) DebugPrint(kLongTextMessage, script_path, line_number);
  memcpy(r.text, fields[1].start, text_length);
  r.text[text_length] = '\0';
  r.part_count = ReadInt(fields[2]);
  r.font = ReadInt(fields[3]);
  r.red = ReadInt(fields[4]);
  r.green = ReadInt(fields[5]);
  r.blue = TruncateReal(ReadReal(fields[6]));
  r.move = ReadInt(fields[7]);

  // Column 8 gets a splitter of its own; the line's fields are already apart.
  memcpy(list_text, fields[8].start, fields[8].length);
  list_text[fields[8].length] = '\0';
  int n = SplitFields(list_text, list_separators, items, kSpawnBreaks);
  for (int k = 0; k < n; k++) r.breaks[k] = ClampToInt32(2LL * ReadInt(items[k]));
  r.break_count = n;

  r.shape = ReadInt(fields[9]);
  r.x = ReadReal(fields[10]);
  r.y = ReadReal(fields[11]);
  r.speed = ReadInt(fields[12]);
  r.fire_at = ReadInt(fields[13]);
  r.shot_pattern = ReadInt(fields[14]);
  r.hp = ReadInt(fields[15]);
  r.bullet_kind = ReadInt(fields[16]);
  r.bullet_font = ReadInt(fields[17]);
  r.bullet_red = ReadInt(fields[18]);
  r.bullet_green = ReadInt(fields[19]);
  r.bullet_blue = ReadInt(fields[20]);
  r.turn_at = ReadInt(fields[21]);
  for (int e = 0; e < 6; e++) r.extra[e] = ReadInt(fields[22 + e]);

  // "inf" and "nan" convert too, but no position can be made of them.
  if (!std::isfinite(r.x) || !std::isfinite(r.y)) {
    DebugPrint(kBadPositionMessage, script_path, line_number);
    return false;
  }
  // The spawner clamps these indexes into their tables; the author hears of it here.
  WarnRange(line_number, 2, r.part_count, kMaxPartCount);
  WarnRange(line_number, 3, r.font, static_cast<int32_t>(std::size(font_glyph)) - 1);
  WarnRange(line_number, 9, r.shape, kHitClasses - 1);
  WarnRange(line_number, 16, r.bullet_kind, static_cast<int32_t>(std::size(glyph_text)) - 1);
  WarnRange(line_number, 17, r.bullet_font, static_cast<int32_t>(std::size(font_bullet)) - 1);
  return true;
}

}  // namespace

void LoadStageScript() {
  spawn_rows = 0;
  snprintf(script_path, sizeof script_path, "%s/storyH0.csv", data_folder);
  int handle = OpenDataFile(script_path, 0);
  if (handle == 0) {
    DebugPrint("read error\n");
    return;
  }
  if (!SkipDataLines(handle, 2)) {
    DebugPrint(kShortHeaderMessage, script_path);
    CloseDataFile(handle);
    return;
  }
  int row = 0;
  int line_number = 3;  // as an editor counts lines, bare line feeds included
  int length;
  while ((length = ReadDataLine(line, sizeof line, handle)) != -1) {
    int this_line = line_number;
    line_number += 1;
    for (int i = 0; i < length; i++) line_number += line[i] == '\n';
    if (row == kSpawnRows) {
      DebugPrint(kTooManyRowsMessage, script_path, this_line);
      break;
    }
    if (length > kLineLimit) {
      DebugPrint(kLongLineMessage, script_path, this_line);
      continue;
    }
    if (memchr(line, '\n', length) != nullptr)
      DebugPrint(kBareLineFeedMessage, script_path, this_line);
    if (!ParseLine(this_line)) continue;
    spawn_table[row] = scratch;
    row++;
  }
  CloseDataFile(handle);
  spawn_rows = row;
}
