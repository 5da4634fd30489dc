// Where a glyph's ink lies against the point it is drawn at: the hit test uses
// a text's top-left corner, a player sees the middle of its ink.
#pragma once

// Draws TEXT in FONT at a fixed place on the cleared draw target and returns
// the distance from that place to the middle of the drawn ink's bounding box,
// or -1 when nothing was drawn. Overwrites the draw target.
double GlyphInkOffset(int font, const char* text);

// Draws TEXT in FONT as above and returns how far the drawn point (the hit test's
// point) lies from the nearest pixel of ink, each pixel a unit square: 0 when the
// point touches ink. -1 when nothing was drawn. Overwrites the draw target.
double GlyphInkFromHitPoint(int font, const char* text);
