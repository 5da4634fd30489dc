// Input: per-frame hold counters for keys and pad buttons, the binding sets in
// force, and the key-name table.
#pragma once

#include <cstdint>

#include "core/game_state.h"

struct KeyName {
  int32_t code;
  char name[20];
};

constexpr int kKeyNameCount = 100;

extern KeyName key_names[kKeyNameCount];

void PollKeys();
void PollPad();
void ApplyBindings();
void BuildKeyNames();
