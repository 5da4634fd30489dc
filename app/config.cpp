// The configuration file mydat/load/config.csv: the start-up reader, the text
// image that the key configuration screen edits, and the writer.
//
// The file has CR LF line ends; the text image in memory uses LF, and the
// writer turns every LF back into CR LF.
#include "app/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/cp932.h"
#include "core/data_lines.h"
#include "core/game_state.h"
#include "platform/platform.h"

KeyConfigItem key_config_items[kKeyConfigItems];

char config_blocks[kConfigBlocks][1000];
char config_rows[kConfigRows][2][100];
char config_text[1000];

const char* const kConfigPath = "mydat/load/config.csv";
char config_user_path[1024];
bool config_per_user = false;

const char* const kActionLabels[ACT_COUNT] = {
    "左移動", "上移動", "右移動", "下移動", "ショット", "ボム", "低速移動", "一時停止",
};
const char kDoubleSpeedLabel[] = "倍速モード";

namespace {

const char kBlankLineMessage[] = " -%s- ファイルに空白の行があります\n";
const char kLongLineMessage[] = " -%s- 長すぎる行があります\n";
const char kLongFileMessage[] = " -%s- ファイルが大きすぎます\n";
const char kShortHeaderMessage[] = " -%s- ファイルが見出しの途中で終わっています\n";
const char kRewriteMessage[] = " -%s- 設定を標準の書式で書き直します\n";
const char kBackupMessage[] = " -%s- 元のファイルを %s として残しました\n";
const char kKeepMessage[] = " -%s- 読めなかったファイルの写しが作れないため、保存しません\n";
const char kNoFolderMessage[] =
    "-config.cpp- 設定を保存するフォルダが分からないため、保存しません\n";

// Files larger than this are not settings files; the reader refuses them.
constexpr long long kMaxConfigFileBytes = 16ll << 20;

const char kValueTail[] = ",,,,,,,,";

// The standard file, used when the image cannot stand for the file on disk.
const char kStandardHeader[] =
    "mojidan 設定ファイル,,,,,,,,,\n"
    "項目,値,,,,,,,,\n";
const char kStandardPadComment[] =
    "//ゲームパッドのボタン番号 (0:下 1:左 2:右 3:上 4以上:ボタン番号+3)\n";
const char kStandardSpeedComment[] = "//倍速モード (0:オフ 1:オン)\n";
// Rows 8..15 hold the pad buttons of the same eight actions.
const char kPadRowSuffix[] = "(パッド)";

// True while config_blocks/config_rows hold the whole file as it was read.
// It is false before the first successful read, after a failed one, and when
// something had to be cut to fit; the writer then writes the standard file
// made from the values in memory instead, so that a save never loses rows.
bool image_complete = false;
// The file the image was read from, as it was then; none once the image is
// made from the values in memory.
FileStamp image_source;

// The file image written with CR LF line ends (at most one CR per byte).
char write_buffer[2 * sizeof config_text];

// Appends text to dest (capacity bytes with the terminator); false, with
// nothing appended, when it does not fit whole.
bool Append(char* dest, int capacity, const char* text) {
  int used = static_cast<int>(strlen(dest));
  int length = static_cast<int>(strlen(text));
  if (used + length > capacity - 1) return false;
  memcpy(dest + used, text, length + 1);
  return true;
}

// Like Append, but a text that does not fit is cut at a character boundary;
// false when it was cut.
bool AppendCut(char* dest, int capacity, const char* text, int length) {
  int used = static_cast<int>(strlen(dest));
  int fit = FitLength(text, length, capacity - 1 - used);
  memcpy(dest + used, text, fit);
  dest[used + fit] = '\0';
  return fit == length;
}

// The next field of a line split at runs of commas (empty fields do not
// count). A comma byte never occurs inside a two-byte character, so a byte
// scan is safe. Sets *start and *length; false when no field is left.
bool NextField(const char** cursor, const char** start, int* length) {
  const char* p = *cursor;
  while (*p == ',') p++;
  if (*p == '\0') return false;
  const char* end = p;
  while (*end != '\0' && *end != ',') end++;
  *start = p;
  *length = static_cast<int>(end - p);
  *cursor = end;
  return true;
}

// Decimal conversion of a field's leading number: leading blanks and a sign
// allowed, anything else ends it, no digits read as 0; clamped to int32.
int32_t ParseDecimal(const char* text, int length) {
  int i = 0;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) i++;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    i++;
  }
  long long value = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    if (value < 2147483648LL) value = value * 10 + (text[i] - '0');
    i++;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) value = 2147483647LL;
  if (value < -2147483648LL) value = -2147483648LL;
  return static_cast<int32_t>(value);
}

void StoreValue(int row, int32_t value) {
  if (row < 8) {
    key_config_items[row].key = value;
  } else if (row < 16) {
    key_config_items[row - 8].pad = value;
  } else if (row == 16) {
    double_speed = value;
  }
}

int32_t ValueInMemory(int row) {
  if (row < 8) return key_config_items[row].key;
  if (row < 16) return key_config_items[row - 8].pad;
  return double_speed;
}

// A row with its standard label and the value in memory; row 16 without its
// final line feed, as a file written by the game reads back.
void SetStandardRow(int row) {
  const char* label = row < 16 ? kActionLabels[row % 8] : kDoubleSpeedLabel;
  const char* suffix = row >= 8 && row < 16 ? kPadRowSuffix : "";
  snprintf(config_rows[row][0], sizeof config_rows[row][0], "%s%s,", label, suffix);
  snprintf(config_rows[row][1], sizeof config_rows[row][1], "%d%s%s", ValueInMemory(row),
           kValueTail, row == 16 ? "" : "\n");
}

// config_text from the image: header, rows 0..7, first comment, rows 8..15,
// second comment, row 16. False (and config_text empty) when it would not fit.
bool ComposeText() {
  config_text[0] = '\0';
  bool fits = Append(config_text, sizeof config_text, config_blocks[0]);
  for (int row = 0; row < kConfigRows; row++) {
    if (row == 8) fits = fits && Append(config_text, sizeof config_text, config_blocks[1]);
    if (row == 16) fits = fits && Append(config_text, sizeof config_text, config_blocks[2]);
    fits = fits && Append(config_text, sizeof config_text, config_rows[row][0]);
    fits = fits && Append(config_text, sizeof config_text, config_rows[row][1]);
  }
  if (!fits) config_text[0] = '\0';
  return fits;
}

// The standard header, labels and comments with the values in memory.
void BuildStandardImage() {
  for (int b = 0; b < kConfigBlocks; b++) config_blocks[b][0] = '\0';
  Append(config_blocks[0], sizeof config_blocks[0], kStandardHeader);
  Append(config_blocks[1], sizeof config_blocks[1], kStandardPadComment);
  Append(config_blocks[2], sizeof config_blocks[2], kStandardSpeedComment);
  for (int row = 0; row < kConfigRows; row++) SetStandardRow(row);
  image_complete = ComposeText();
  image_source = FileStamp{};
}

// The end of the line that starts at p (its LF, or end).
const char* LineEnd(const char* p, const char* end) {
  const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  return lf != nullptr ? lf : end;
}

// The bytes of a row line [p, end) less its value, the second field between
// runs of commas: before it in *head, after it in *tail.
void SplitAtValue(const char* p, const char* end, std::string_view* head, std::string_view* tail) {
  const char* q = p;
  while (q < end && *q == ',') q++;
  while (q < end && *q != ',') q++;
  while (q < end && *q == ',') q++;
  const char* value_end = q;
  while (value_end < end && *value_end != ',') value_end++;
  *head = std::string_view(p, static_cast<size_t>(q - p));
  *tail = std::string_view(value_end, static_cast<size_t>(end - value_end));
}

// True when two settings files differ at most in their rows' values: every
// header and comment line the same, every row the same but its value.
// Replacing one by the other then loses nothing but the bindings.
bool OnlyValuesDiffer(const char* a, size_t a_length, const char* b, size_t b_length) {
  const char* a_end = a + a_length;
  const char* b_end = b + b_length;
  for (int line = 0; a < a_end && b < b_end; line++) {
    const char* a_eol = LineEnd(a, a_end);
    const char* b_eol = LineEnd(b, b_end);
    const std::string_view a_line(a, static_cast<size_t>(a_eol - a));
    const std::string_view b_line(b, static_cast<size_t>(b_eol - b));
    if (line < 2 || a_line.starts_with("//") || b_line.starts_with("//")) {
      if (a_line != b_line) return false;
    } else {
      std::string_view a_head, a_tail, b_head, b_tail;
      SplitAtValue(a, a_eol, &a_head, &a_tail);
      SplitAtValue(b, b_eol, &b_head, &b_tail);
      if (a_head != b_head || a_tail != b_tail) return false;
    }
    if ((a_eol == a_end) != (b_eol == b_end)) return false;
    a = a_eol == a_end ? a_end : a_eol + 1;
    b = b_eol == b_end ? b_end : b_eol + 1;
  }
  return a == a_end && b == b_end;
}

// One line of the file with its line end, CR LF turned into LF; the rest of a
// line longer than the buffer is dropped and the line marked cut. False at
// the end of the file.
bool ReadTextLine(FILE* file, char* line, int size, bool* cut) {
  *cut = false;
  if (!fgets(line, size, file)) return false;
  int length = static_cast<int>(strlen(line));
  if (length == 0 || line[length - 1] != '\n') {
    int c;
    bool dropped = false;
    while ((c = fgetc(file)) != EOF && c != '\n') dropped = true;
    if (c == '\n' && !dropped && length > 0 && line[length - 1] == '\r') {
      // Only the LF of a CR LF missed the buffer.
      line[length - 1] = '\n';
      return true;
    }
    if (dropped || c == '\n') {
      *cut = true;
      length = FitLength(line, length, size - 2);
      line[length] = '\n';
      line[length + 1] = '\0';
      return true;
    }
  }
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
    line[length - 2] = '\n';
    line[length - 1] = '\0';
  } else if (length == 0) {
    // A line that starts with a NUL byte; callers rely on at least one byte.
    strcpy(line, "\n");
    *cut = true;
  }
  return true;
}

}  // namespace

const char* ConfigReadPath() {
  static char shipped[sizeof data_folder + sizeof "/config.csv"];
  if (config_user_path[0] != '\0' && IsDataFile(config_user_path) == 1) return config_user_path;
  snprintf(shipped, sizeof shipped, "%s/config.csv", data_folder);
  return shipped;
}

const char* ConfigSavePath() {
  static char shipped[sizeof data_folder + sizeof "/config.csv"];
  if (config_per_user) return config_user_path[0] != '\0' ? config_user_path : nullptr;
  snprintf(shipped, sizeof shipped, "%s/config.csv", data_folder);
  return shipped;
}

void ReadConfig() {
  csv_separator = ",";
  csv_list_separator = ":";
  const char* path = ConfigReadPath();
  int handle = OpenDataFile(path, 0);
  if (handle == 0) {
    DebugPrint("read error\n");
    return;
  }
  SkipDataLines(handle, 2);  // a file that ends in its headers simply has no rows
  char line[640];
  int row = 0;
  while (ReadDataLine(line, sizeof line, handle) != -1) {
    if (line[0] == '\0') {
      DebugPrint(kBlankLineMessage, path);
      continue;
    }
    if (line[0] == '/' && line[1] == '/') continue;
    const char* cursor = line;
    const char* field;
    int length;
    int32_t value = 0;
    if (NextField(&cursor, &field, &length) && NextField(&cursor, &field, &length)) {
      value = ParseDecimal(field, length);
    }
    StoreValue(row, value);
    row++;
  }
  CloseDataFile(handle);
}

void LoadConfigText() {
  config_text[0] = '\0';
  const char* path = ConfigReadPath();
  FILE* file = OpenInputFile(path, kMaxConfigFileBytes);
  if (!file) {
    DebugPrint("-config.cpp- read error\n");
    image_complete = false;
    image_source = FileStamp{};
    return;
  }
  image_source = StampOpenFile(file);
  for (int b = 0; b < kConfigBlocks; b++) config_blocks[b][0] = '\0';
  for (int row = 0; row < kConfigRows; row++) {
    config_rows[row][0][0] = '\0';
    config_rows[row][1][0] = '\0';
  }
  bool complete = true;
  bool long_line = false;
  // Rows that would not read back as rows once written: one of nothing but
  // commas has no label (its value would be read as the label), and one whose
  // label after leading commas starts with "//" would become a comment.
  bool unwritable_row = false;
  char line[640];
  bool cut;
  for (int h = 0; h < 2; h++) {
    if (!ReadTextLine(file, line, sizeof line, &cut) || line[strlen(line) - 1] != '\n') {
      // Without both header lines the first row would be taken for one.
      DebugPrint(kShortHeaderMessage, path);
      complete = false;
      break;
    }
    long_line |= cut;
    if (!AppendCut(config_blocks[0], sizeof config_blocks[0], line, static_cast<int>(strlen(line))))
      complete = false;
  }
  int k = 0;
  int b = 1;
  while (complete && ReadTextLine(file, line, sizeof line, &cut)) {
    int length = static_cast<int>(strlen(line));
    if (strcmp(line, "\n") == 0) {
      DebugPrint(kBlankLineMessage, path);
      continue;
    }
    if (line[0] == '/' && line[1] == '/') {
      // Comments past the last block are dropped, as the writer drops all but two.
      if (b < kConfigBlocks) {
        long_line |= cut;
        Append(config_blocks[b], sizeof config_blocks[b], line);
        // A last line without its line end must not run into the next row.
        if (line[length - 1] != '\n') Append(config_blocks[b], sizeof config_blocks[b], "\n");
        b++;
      }
      continue;
    }
    if (k >= kConfigRows) continue;  // rows past the last are ignored
    if (line[length - 1] == '\n') line[--length] = '\0';
    const char* cursor = line;
    const char* label = "";
    int label_length = 0;
    const char* value = "";
    int value_length = 0;
    if (NextField(&cursor, &label, &label_length)) NextField(&cursor, &value, &value_length);
    // A label is kept byte for byte; one too long for its column is cut and
    // the image no longer stands for the file.
    // Room is left for the "," after the label and the commas and line
    // feed after the value.
    int label_fit = FitLength(label, label_length, sizeof config_rows[k][0] - 2);
    int value_fit = FitLength(value, value_length, sizeof config_rows[k][1] - 10);
    long_line |= cut || label_fit != label_length || value_fit != value_length;
    unwritable_row |=
        label_length == 0 || (label_length >= 2 && label[0] == '/' && label[1] == '/');
    snprintf(config_rows[k][0], sizeof config_rows[k][0], "%.*s,", label_fit, label);
    // Row 16 loses its line feed, as in a file written by the game.
    snprintf(config_rows[k][1], sizeof config_rows[k][1], "%.*s%s%s", value_fit, value, kValueTail,
             k == 16 ? "" : "\n");
    k++;
  }
  fclose(file);
  if (unwritable_row) complete = false;
  if (long_line) {
    DebugPrint(kLongLineMessage, path);
    complete = false;
  }
  // Rows missing from the file get their standard label and the value in
  // memory, so that a save writes all seventeen.
  for (; k < kConfigRows; k++) SetStandardRow(k);
  if (!ComposeText()) {
    DebugPrint(kLongFileMessage, path);
    complete = false;
  }
  image_complete = complete;
}

void SetConfigRow(int row, int value) {
  if (row < 0 || row >= kConfigRows) return;
  snprintf(config_rows[row][1], sizeof config_rows[row][1], "%d,,,,,,,,\n", value);
  if (!ComposeText()) image_complete = false;
}

namespace {

// Before a save replaces the file at path with the length bytes in
// write_buffer, the file there is kept as a backup unless nothing of it would
// be lost: the image was read from that very file as it still is, or the two
// differ only in their rows' values (as when another instance of the game has
// written it meanwhile). False when a backup was needed and could not be made.
bool KeepWhatASaveWouldLose(const char* path, int length) {
  const FileStamp there = StampFile(path);
  if (!there.exists || there == image_source) return true;
  long long disk_length = 0;
  char* disk = ReadInputFile(path, kMaxConfigFileBytes, &disk_length);
  if (disk == nullptr) return false;
  const size_t n = static_cast<size_t>(disk_length);
  bool kept = true;
  if (!OnlyValuesDiffer(disk, n, write_buffer, static_cast<size_t>(length))) {
    const char* backup = KeepBackupCopy(path, disk, n);
    if (backup != nullptr) {
      DebugPrint(kBackupMessage, path, backup);
    } else {
      kept = false;
    }
  }
  free(disk);
  return kept;
}

}  // namespace

void SaveConfig() {
  const char* path = ConfigSavePath();
  if (path == nullptr) {
    // The installed data is not ours to write, and no folder of the player's own is known.
    DebugPrint(kNoFolderMessage);
    return;
  }
  if (!CanSaveFile(path)) {
    DebugPrint("-config.cpp- write error\n");
    return;
  }
  // An image that does not stand for the whole file is not written: the
  // standard file is, made from the values in memory.
  const bool rewrite = !image_complete;
  if (rewrite) BuildStandardImage();
  int length = 0;
  for (const char* p = config_text; *p != '\0'; p++) {
    if (*p == '\n') write_buffer[length++] = '\r';
    write_buffer[length++] = *p;
  }
  if (!KeepWhatASaveWouldLose(path, length)) {
    DebugPrint(kKeepMessage, path);
    image_complete = false;
    return;
  }
  if (rewrite) DebugPrint(kRewriteMessage, path);
  // The player's own folder is made at the first save.
  if (path == config_user_path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  }
  // Never a cut or empty file, even after a crash or a power cut.
  FileStamp written;
  if (SaveFileSafely(path, write_buffer, static_cast<size_t>(length), &written) != 0) {
    DebugPrint("-config.cpp- write error\n");
    return;
  }
  // What was written is what the image stands for now.
  image_source = written;
}

bool ConfigImageComplete() {
  return image_complete;
}
