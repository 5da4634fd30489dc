// The bosses' attacks, one per phase, placing bullets into boss_shots; the
// last one also drives the boss beams and the screen flash.
#pragma once

#include <cstdint>

constexpr int kBossAttacks = 4;

using BossAttack = void (*)();
// `boss_attacks`: kBossAttacks rows, by boss.phase. Declared without its size
// so that the definition's own count is checked against kBossAttacks.
extern const BossAttack boss_attacks[];

// 60-update cycles of attack 1; it decides when the boss moves.
extern int32_t volley_cycle;

// Boss 1: six aimed rings of 30 "弾" in the first half of every 120 updates.
void BossAttack0();
// Boss 1: rings of 20 "Θ" every 6 updates, turned 9 degrees in each cycle's
// second half, a "▼" rain every 4, and a move every fourth cycle.
void BossAttack1();
// Boss 2: a spinning "動" spray that freezes into "止" and restarts, then aimed
// fans of "★"; the boss moves twice every 650 updates.
void BossAttack2();
// Boss 2: rotating beams, flashes, a rising "▲" rain while they burn, and a
// move every 300 updates.
void BossAttack3();
// One falling "▼" somewhere in the top 200 pixels.
void BossRainDown();
// One rising "▲" from just below the bottom edge.
void BossRainUp();
