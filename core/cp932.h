// CP932 (Shift-JIS) byte helpers for the game's own text and its data files.
#pragma once

// The first byte of a two-byte character.
bool IsLeadByte(unsigned char c);

// The longest prefix of text[0..length) within limit bytes that does not split
// a two-byte character.
int FitLength(const char* text, int length, int limit);
