// Shared by the fuzz targets: a private working folder holding mydat/load/,
// failure reports that get past libFuzzer's silenced stderr, and the kit.
#pragma once

#include <cstddef>
#include <cstdint>

// Creates a scratch folder, makes it the working directory and creates
// mydat/load/ in it. Aborts when that cannot be done: nothing would be tested.
// Called from LLVMFuzzerInitialize, before libFuzzer reads its corpus: give
// it absolute paths.
void EnterScratchDir();
// Replaces the file at path (relative to the scratch folder) with the bytes.
void WriteInput(const char* path, const uint8_t* data, size_t size);
// Keeps a copy of stderr for FuzzFail; call it from LLVMFuzzerInitialize
// (EnterScratchDir does).
void KeepReportStream();
// Reports a broken expectation on the real stderr (libFuzzer's -close_fd_mask=2
// sends the game's own console echo to /dev/null) and aborts, so that the
// input is kept as a crash.
[[noreturn]] void FuzzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Starts the kit headless (dummy video and audio) and builds the game's
// resources, as the first pass of the frame loop does.
void StartHeadlessGame();
