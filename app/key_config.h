// The key configuration screen (scene 2).
#pragma once

#include <cstdint>

extern int32_t return_select;

void UpdateKeyConfig();
void UpdateConfigItems();
int HasDuplicate(int value);
void DrawKeyConfig();
