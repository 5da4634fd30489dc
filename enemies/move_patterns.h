// The enemy movement patterns: small timetables that steer an enemy by its
// vx, vy, speed and angle at given ages; MoveEnemies does the moving.
#pragma once

constexpr int kMovePatterns = 17;

using MovePattern = void (*)(int slot);
// `move_patterns`: kMovePatterns rows, by Enemy.move. Declared without its size
// so that the definition's own count is checked against kMovePatterns.
extern const MovePattern move_patterns[];

void MoveDropAndReturn(int slot);      // 0
void MoveDropAndLeaveLeft(int slot);   // 1
void MoveDropAndLeaveRight(int slot);  // 2
void MoveDiveLeft(int slot);           // 3
void MoveDiveRight(int slot);          // 4
void MoveDownLeft(int slot);           // 5
void MoveDownRight(int slot);          // 6
void MoveLeaveUpLeft(int slot);        // 7
void MoveLeaveUpRight(int slot);       // 8
void MoveLeaveDownLeft(int slot);      // 9
void MoveLeaveDownRight(int slot);     // 10
void MoveLeaveUp(int slot);            // 11
void MoveDashRight(int slot);          // 12
void MoveDashLeft(int slot);           // 13
void MoveDashBothWays(int slot);       // 14
void MoveBrakeFromRight(int slot);     // 15
void MoveBrakeFromLeft(int slot);      // 16
