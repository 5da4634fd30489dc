#include "harness/input_file.h"

#include <cstdlib>

#include "platform/platform.h"

bool ReadInputText(const std::string& path, long long max_bytes, std::string* text) {
  long long length = 0;
  char* bytes = ReadInputFile(path.c_str(), max_bytes, &length);
  if (bytes == nullptr) {
    text->clear();
    return false;
  }
  text->assign(bytes, static_cast<size_t>(length));
  free(bytes);
  return true;
}
