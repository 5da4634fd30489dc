/*
 * Rebuilds the shipped settings file from UTF-8 rows in this source and puts it into copies of the
 * game's data folder. The rows are joined, then converted to CP932 in one go, and the bytes are
 * written over whatever the copy brought along. CopyGameData makes the parent folder first, since
 * the recursive copy creates only the last level.
 */
#include "tests/support/shipped_config.h"

#include <iconv.h>

#include <filesystem>

#include "tests/support/run_game.h"

namespace fs = std::filesystem;

// These repeat the second fields of the setting rows in kShippedLines, so change both together;
// the title, heading and // rows have no entry.
const int kShippedConfigValues[17] = {203, 200, 205, 208, 44, 45, 42, 57, 1,
                                      3,   2,   0,   5,   4,  11, 13, 0};

namespace {

// The file's text (this source is UTF-8; the file is CP932).
const char* const kShippedLines[] = {
    "mojidan 設定ファイル,,,,,,,,,",
    "項目,値,,,,,,,,",
    "左移動,203,,,,,,,,",
    "上移動,200,,,,,,,,",
    "右移動,205,,,,,,,,",
    "下移動,208,,,,,,,,",
    "ショット,44,,,,,,,,",
    "ボム,45,,,,,,,,",
    "低速移動,42,,,,,,,,",
    "一時停止,57,,,,,,,,",
    "//ゲームパッドのボタン番号 (0:下 1:左 2:右 3:上 4以上:ボタン番号+3)",
    "左移動(パッド),1,,,,,,,,",
    "上移動(パッド),3,,,,,,,,",
    "右移動(パッド),2,,,,,,,,",
    "下移動(パッド),0,,,,,,,,",
    "ショット(パッド),5,,,,,,,,",
    "ボム(パッド),4,,,,,,,,",
    "低速移動(パッド),11,,,,,,,,",
    "一時停止(パッド),13,,,,,,,,",
    "//倍速モード (0:オフ 1:オン)",
    "倍速モード,0,,,,,,,,",
};

// Empty when iconv cannot convert it, which the tests that compare bytes then show.
std::string ToCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  // Twice the input is always enough: a CP932 character takes at most two bytes and a UTF-8 one at
  // least one.
  std::string out(utf8.size() * 2, '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  const size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return "";
  // out_left counts the unused bytes: "abc" gets 6, leaves 3 and is cut to 3.
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string ShippedConfigBytes() {
  std::string text;
  for (const char* line : kShippedLines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return ToCp932(text);
}

void CopyGameDataFolder(const std::string& folder) {
  fs::copy(fs::path(MOJIDAN_SOURCE_DIR) / "mydat" / "load", folder, fs::copy_options::recursive);
  WriteFileBytes(folder + "/config.csv", ShippedConfigBytes());
}

void CopyGameData(const std::string& dir) {
  fs::create_directories(dir + "/mydat");
  CopyGameDataFolder(dir + "/mydat/load");
}
