// The game kit: every verb the game uses to reach the window, drawing, fonts,
// sound, input, data files, the clock and the console. No library type leaks
// out of here; game code includes this header and nothing of SDL.
//
// Text passed in is CP932 (Shift-JIS) bytes; conversion to Unicode happens
// inside the kit, once per character, and is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Window and screen mode (the entry point, before and around KitInit) ----

// Records the draw screen's size; before KitInit only the last call counts.
void SetScreenMode(int width, int height, int color_bits, int refresh_rate);
// 2: full screen keeps the desktop resolution, picture scaled to fit, aspect kept, centred.
void SetFullScreenFitMode(int mode);
// 1: run in a window; without this call the kit starts in full screen.
void ChangeWindowMode(int windowed);
// 1: the window can be resized and the picture is scaled with it.
void SetWindowResizable(int resizable, int unused);
// Starts the kit; -1 on failure.
int KitInit();
// Shuts the kit down; called once when the frame loop has ended.
void KitEnd();
// -2 selects the back buffer as the draw target; 0 on success.
int SelectDrawTarget(int target);
// Keeps the operating system's own key shortcuts away from the game while it runs.
void DisableSystemKeys(int disable, void* unused);
// The handler is called on this thread whenever images may have been lost
// (render targets or the device were reset), so that they can be rebuilt.
void SetImageRestoreHandler(void (*handler)());
// Yes/no question before KitInit; 1 for yes, 0 for no or a closed box.
int AskYesNo(const char* text, const char* caption);

// ---- Frame (the frame loop, once per pass) ----

// Handles window events; -1 once the window has been closed.
int PumpWindowMessages();
// Clears the whole back buffer to black; -1 on failure.
int ClearDrawTarget(void* unused);
// Shows the back buffer with the console drawn over it, waiting for the vertical blank.
void PresentFrame();
// The screen size set by SetScreenMode.
void QueryScreenSize(int* width, int* height);

// ---- Drawing ----

// Every later drawing is multiplied by r/255, g/255, b/255.
void SetDrawBrightness(int r, int g, int b);
// 0 none, 1 alpha (param = opacity), 2 additive, 3 subtractive; param clamped to 0..255.
void SetBlend(int mode, int param);
// Sampling of scaled or rotated images: 0 nearest, 1 bilinear.
void SetFilterMode(int mode);
// A colour value; only the low 8 bits of each component count.
unsigned PackColor(int r, int g, int b);
// Text in the default font, top-left at (x, y), black outline.
void DrawTextF(int x, int y, unsigned color, const char* format, ...);
// Text in the given font, top-left at (x, y).
void DrawTextWithFontF(int x, int y, unsigned color, int font, const char* format, ...);
// A rectangle from (x1, y1) to (x2, y2), x2 and y2 excluded; filled when filled is 1.
void DrawRect(int x1, int y1, int x2, int y2, unsigned color, int filled);

// ---- Fonts (the resource build) ----

// A font handle; type 0 plain, 1 outlined, 2 anti-aliased, 35 anti-aliased and outlined.
// Face names are matched through fontconfig, with substitutes for the Windows faces.
int CreateFontToHandle(const char* face, int size, int thickness, int font_type, int charset,
                       int edge_size, int italic, int handle);
// The font's pixel size into *size; -1 for an unknown handle.
int QueryFontState(int font, int* size);
// Makes ready, without drawing anything, every glyph of the text in the font (0: the
// default font that DrawTextF uses), so that the first drawing of that text does no
// rasterising: for the loading passes.
void PrepareText(int font, const char* text);
// The ink of the first character of text in font, as drawn: its box against the
// text's top-left corner (right and bottom excluded) and the pixels it covers in
// the text's colour (an outline's black not counted). False when it draws nothing.
struct TextInk {
  int left, top, right, bottom;
  int pixels;
};
bool QueryTextInk(int font, const char* text, TextInk* ink);

// ---- Images (the glyph images made at start, and the drawing) ----

// An image of the given size that can receive a capture; a handle above 0.
int CreateOffscreenImage(int width, int height, int unused);
// Copies the draw target's rectangle (x2, y2 excluded) into the image; sizes must match.
int CaptureScreenRect(int x1, int y1, int x2, int y2, int image, int unused);
// Deletes every image handle.
void DeleteAllImages(int unused);
// The image drawn centred at (x, y), scaled and rotated (radians, clockwise);
// black is transparent when transparent is 1; flip mirrors it left to right.
void DrawImageRotated(int x, int y, double scale, double angle, int image, int transparent,
                      int flip);
void DrawImageRotatedF(float x, float y, double scale, double angle, int image, int transparent,
                       int flip);

// ---- Sound (the resource build, the frame loop's sound service, the pause menu) ----

// A sound handle with the given number of play buffers (up to 3 overlapping plays); -1 on failure.
int LoadSoundMem(const char* path, int buffers, int unused);
// Plays in the background, from the start (from_start 1) or from where it was halted (0).
int StartSound(int sound, int play_type, int from_start);
// Stops every play of the sound, keeping its position for a later resume.
int HaltSound(int sound);
// 1 while any play of the sound is sounding.
int IsSoundPlaying(int sound);

// ---- Input (the frame loop's polling) ----

// Byte c of the 256-byte buffer is 1 while the key with scan code c is down.
void GetHitKeyStateAll(char* keys);
// Pad 1's bits: 0 down, 1 left, 2 right, 3 up, 4 + j button j + 1.
int ReadPadBits(int pad);

// ---- Data files (the configuration and stage script readers) ----

// A handle above 0, or 0 on failure (named on stderr).
int OpenDataFile(const char* path, int unused);
// 1 when path is a folder; 1 when path is a regular file.
int IsDataFolder(const char* path);
int IsDataFile(const char* path);
// The next byte, or -1 at the end.
int ReadDataChar(int handle);
// The next line without its CR LF into buffer (at most size - 1 bytes, terminated); a line
// ends only at CR LF; -1 at the end of the file.
int ReadDataLine(char* buffer, int size, int handle);
void CloseDataFile(int handle);

// ---- Files the game did not write, and safe saves ----

// Opens a file for reading only when it is a regular file of at most max_bytes,
// without blocking on a FIFO; otherwise nullptr, with the reason on stderr.
FILE* OpenInputFile(const char* path, long long max_bytes);
// The whole of such a file in memory from malloc (free it), with a NUL after
// its *length bytes; nullptr, with the reason on stderr, when it cannot be had.
char* ReadInputFile(const char* path, long long max_bytes, long long* length);
// One version of a file: which file it is (device and inode), its size and
// when its bytes were last written. exists is false when there was none.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0, inode = 0;
  int64_t size = 0, modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file an open stream reads, and of the file at path (links followed).
FileStamp StampOpenFile(FILE* file);
FileStamp StampFile(const char* path);
// Saves write through a symbolic link only when the link and the folder it is
// in are the player's or root's; they leave a file alone that is read-only
// (no write permission for us, or none for anyone, even when we are root).
// true when a save to path would be let through; else false, the reason on stderr.
bool CanSaveFile(const char* path);
// Replaces the file at path, the target of a symbolic link there, with the bytes:
// written to a fresh file beside it, synced, given the old file's mode (and
// owner where allowed), renamed over it, its folder synced. 0, with the new
// file's stamp in *written when given; or -1 with the reason on stderr and the
// old file untouched.
int SaveFileSafely(const char* path, const void* data, size_t length, FileStamp* written = nullptr);
// Makes a new file at path with the bytes, never replacing anything there (a
// file, or a symbolic link, even one that leads nowhere): written to a fresh
// file beside it and synced, then put in place only if the name is still free.
// 0; 1 when the name is taken (nothing is said); -1 with the reason on stderr.
int SaveNewFile(const char* path, const void* data, size_t length);
// Keeps the bytes (read from the file at path) beside that file (the target of
// a link there) in the first of NAME.bak, NAME.bak.1 ... NAME.bak.99 that is
// free, made as above with the file's mode and owner; a backup is never
// replaced, and one that already holds these bytes is used as it is. The
// backup's name (valid until the next call), or nullptr with the reason on stderr.
const char* KeepBackupCopy(const char* path, const void* bytes, size_t length);

// ---- Memory ----

// Brings every page of the memory in without changing a byte of it (each page is read
// and written back), so that a table's first touch costs the loading passes and not
// the frame that first uses it.
void PrefaultMemory(void* data, size_t bytes);

// ---- Clock, random numbers, console ----

// A millisecond clock, 31 bits.
int ElapsedMillis();
// A uniform integer from 0 to n inclusive.
int RandomInt(int n);
// Seeds RandomInt.
void SeedRandom(uint32_t seed);
// Sleeps for the given milliseconds (the frame pacing).
void SleepMillis(int ms);
// One line on the on-screen console, drawn over the frame at the next present; also on stderr.
void DebugPrint(const char* format, ...);
