// The stage script mydat/load/storyH0.csv and the spawn table it fills: one
// row per ordinary enemy, read at start-up and again at every run start.
#pragma once

#include <cstdint>

constexpr int kSpawnRows = 500;
constexpr int kSpawnBreaks = 500;
constexpr int kScriptColumns = 28;

struct SpawnRecord {
  char text[10];  // column 1: up to four two-byte glyphs, terminated
  int32_t red;
  int32_t green;
  int32_t blue;  // read as a real, fraction dropped
  int32_t part_count;
  int32_t font;
  int32_t frame;  // the stage frame that spawns it; below 1 never
  int32_t move;
  int32_t breaks[kSpawnBreaks];  // column 8's items, each doubled: element numbers in parts
  int32_t break_count;
  int32_t shape;
  double x, y;
  double speed;  // read as an integer
  int32_t fire_at;
  int32_t shot_pattern;
  int32_t hp;
  int32_t bullet_kind;
  int32_t bullet_font;
  int32_t turn_at;
  int32_t extra[6];
  int32_t bullet_red;
  int32_t bullet_green;
  int32_t bullet_blue;
};

extern SpawnRecord spawn_table[kSpawnRows];
// Rows filled by the last LoadStageScript (for the state dump; the spawner scans all rows).
extern int32_t spawn_rows;
// The script in the working directory's data folder; LoadStageScript reads
// the one in data_folder.
extern const char* const kStageScriptPath;

// Fills spawn_table from the file, row i from the i-th accepted data line.
// It does not clear the table first; a missing file leaves it as it was.
// Lines that cannot be read safely are reported and take no row.
void LoadStageScript();
