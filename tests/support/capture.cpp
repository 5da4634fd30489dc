// Captures what a call writes to stderr (the kit's console echo).
#include "tests/support/capture.h"

#include <unistd.h>

#include <cstdio>

std::string CaptureStderr(const std::function<void()>& f) {
  fflush(stderr);
  FILE* capture = tmpfile();
  int saved = dup(2);
  dup2(fileno(capture), 2);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  rewind(capture);
  for (int c; (c = fgetc(capture)) != EOF;) text += static_cast<char>(c);
  fclose(capture);
  return text;
}
