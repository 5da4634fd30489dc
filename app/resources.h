// Resources made once at start: screen size, fonts, glyph images, menu items,
// hit radii and the twenty sound effects with their request flags.
#pragma once

#include <cstdint>

#include "core/game_state.h"

// kSoundCount names, by SoundId: the files under se/.
extern const char* const se_names[];

void LoadSounds();
void BuildResources();
void BuildGlyphImages();
// Rasterises, in the loading passes, the glyphs of the title, the pause menu and the
// key configuration screen.
void PrepareMenuGlyphs();
