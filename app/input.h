// Input: per-frame hold counters for keys and pad buttons, the binding sets in
// force, and the key-name table.
#pragma once

#include <cstdint>

enum Action {
  ACT_LEFT = 0,
  ACT_UP,
  ACT_RIGHT,
  ACT_DOWN,
  ACT_SHOT,
  ACT_BOMB,
  ACT_SLOW,
  ACT_PAUSE,
  ACT_COUNT
};

struct KeyName {
  int32_t code;
  char name[20];
};

constexpr int kKeyNameCount = 100;

extern int32_t state_key[256];
extern int32_t state_pad[16];
extern int32_t state_eith[16];
extern int32_t key_bind[ACT_COUNT];
extern int32_t pad_bind[ACT_COUNT];
extern KeyName key_names[kKeyNameCount];

void PollKeys();
void PollPad();
int32_t CheckStateKey(int code);
int32_t CheckStatePad(int button);
int32_t CheckStateEith(int button);
void ApplyBindings();
void BuildKeyNames();
