// The draw log (--draw-log FILE --draw-at LIST): one JSON line per listed pass with
// the game's drawing calls of that pass, in order, as the kit's boundary saw them.
#pragma once

#include <string>

#include "harness/runner.h"

// Opens FILE (appending) and switches the kit's log on; false when it cannot be written.
bool StartDrawLog(const std::string& path, const FrameList& at);
// After each present: the pass's line, when the pass is listed. Null, or why the
// line could not be written.
const char* DrawLogAfterPresent();
// Closes the file: null, or why it could not be closed.
const char* StopDrawLog();
