// The two bosses: when they come, how they enter, fight in phases and leave,
// how they glide and bob, the mover of their bullet store, and their drawing.
#include "enemies/boss.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "core/game_state.h"
#include "core/math.h"
#include "enemies/boss_attacks.h"
#include "enemies/enemies.h"
#include "enemies/move_patterns.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/overlays.h"
#include "play/player_ship.h"

Boss boss;
BossShots boss_shots;

namespace {

// One bob every 130 frames.
constexpr double kBobStep = 2 * kPi / 130;
static_assert(kBobStep == 0.0483321946706);
constexpr double kBobHeight = 10;

constexpr int kPhaseUpdates = 5940;
constexpr int kEntryUpdates = 140;
constexpr int kHomeGlide = 60;
constexpr int kPhaseHp = 30000;
constexpr double kShotMargin = 50;
constexpr int kRelocateTries = 1000;

constexpr const char* kBossGlyph = "∞";

// An index outside font_glyph is clamped, so aiming still gets a size, whereas DrawBoss draws
// nothing for such an index.
int BossFontSize() {
  int index = boss.font;
  const int last = static_cast<int>(std::size(font_glyph)) - 1;
  if (index < 0) index = 0;
  if (index > last) index = last;
  int size = 0;
  QueryFontState(font_glyph[index], &size);
  return size;
}

// Zeroes the header along with the bullets: state, frame, font and laser_on restart too, so a
// caller must set state after this call, as BeginBossAttack does.
void ClearBossShots() {
  std::memset(static_cast<void*>(&boss_shots), 0, sizeof boss_shots);
}

void ResetBossColour() {
  boss.parts[0].red = 0;
  boss.parts[0].green = 255;
  boss.parts[0].blue = 0;
}

int PartCount() {
  if (boss.part_count < 0) return 0;
  if (boss.part_count > 256) return 256;
  return boss.part_count;
}

// The end of a phase: everything it fired vanishes; after a boss's last phase
// the boss leaves with its shock wave.
bool EndPhase() {
  ClearBossShots();
  flash.active = 0;
  // phase keeps its value when a boss leaves. Boss 1 goes at phase 1, and boss 2's StartBossPhase
  // raises that to 2.
  if (boss.phase == boss.last_phase[0] || boss.phase == boss.last_phase[1]) {
    boss.active = 0;
    boss.defeat_wave = 1;
    point.state = 0;
    RequestSound(se_out_boss);
    return true;
  }
  StartBossPhase(false);
  return false;
}

}  // namespace

void SetUpBoss() {
  boss.appear_frame[0] = 3350;
  boss.appear_frame[1] = 8700;
  boss.last_phase[0] = 1;
  boss.last_phase[1] = 3;
  for (int32_t& hp : boss.phase_hp) hp = kPhaseHp;
  boss.max_hp = kPhaseHp;
  boss.part_count = 1;
  CopyText(boss.parts[0].text, kBossGlyph, sizeof boss.parts[0].text);
  boss.font = 5;
  ResetBossColour();
}

void UpdateBoss() {
  // The stage clock stands still at the appearance frame while a boss is active, so without the
  // active test the boss would start over in every update.
  if (boss.active == 0 &&
      (stage_frame == boss.appear_frame[0] || stage_frame == boss.appear_frame[1])) {
    StartBossPhase(true);
    point.state = stage_frame == boss.appear_frame[0] ? 2 : 3;
  }
  if (boss.active == 0) return;

  // Bobbing comes before the glide step, so draw_x and draw_y hold the place from before this
  // update's glide, and attacks that fire from them do too.
  BobBoss();
  if (boss.gliding == 1) StepGlide();

  if (boss.state == 2 && (boss.hp <= 0 || boss.time_left <= 0)) {
    // When another phase follows, EndPhase has set state to 1, so the new entry counts its first
    // update right here.
    if (EndPhase()) return;
  }
  if (boss.state == 1) UpdateBossEntry();
  // Tested again rather than with else, because UpdateBossEntry may just have moved state to 2;
  // the attack then takes its first step in the same update.
  if (boss.state == 2) {
    if (boss.phase >= 0 && boss.phase < kBossAttacks) boss_attacks[boss.phase]();
    UpdateBossShots();
  }
}

void StartBossPhase(bool first) {
  if (first) {
    std::memset(static_cast<void*>(enemies), 0, sizeof enemies);
    std::memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
    boss.parts[0].x = screen_w / 2;
    // Starts above the screen's top edge so that the glide home brings the boss into view.
    boss.parts[0].y = -30;
    // Boss 2 carries on from boss 1's phases.
    if (stage_frame == boss.appear_frame[0]) boss.phase = -1;
  }
  boss.active = 1;
  boss.time_left = kPhaseUpdates;
  boss.state = 1;
  boss.entry_age = 0;
  // Boss 1 comes from -1 and begins at phase 0.
  boss.phase += 1;
  ResetBossColour();
  ClearBossShots();
  // Must follow the placement above, because GlideTo takes the current parts[0] position as the
  // glide's start.
  GlideHome(kHomeGlide);
}

void UpdateBossEntry() {
  boss.entry_age += 1;
  // The test is strict, so with 140 entry updates the attack begins on the 141st call, long after
  // the 60-update glide home has ended.
  if (boss.entry_age > kEntryUpdates) BeginBossAttack();
}

void BeginBossAttack() {
  ClearBossShots();
  boss_shots.state = 1;
  boss.entry_age = 0;
  boss.state = 2;
  // A phase outside phase_hp falls back to the first entry instead of reading past the table.
  const int phase = boss.phase >= 0 && boss.phase < 50 ? boss.phase : 0;
  boss.hp = boss.phase_hp[phase];
  boss.max_hp = boss.hp;
  // The damage tint starts afresh in every phase.
  ResetBossColour();
}

// Runs after the attack, so a new bullet already moves in the update that fired it. The frame
// counter rises last, which lets an attack see 0 in its first step.
void UpdateBossShots() {
  boss.time_left -= 1;
  const double left = -kShotMargin, right = screen_w + kShotMargin;
  const double top = -kShotMargin, bottom = screen_h + kShotMargin;
  for (Bullet& b : boss_shots.bullets) {
    if (b.state <= 0) continue;
    b.x += std::cos(b.angle) * b.speed;
    b.y += std::sin(b.angle) * b.speed;
    b.age += 1;
    // On a 1024-wide screen a bullet goes once x is below -50 or above 1074, but not until its age
    // exceeds cull_delay. State 0 hands the slot back to FindFreeBossShot.
    if (b.age > b.cull_delay && (b.x < left || b.x > right || b.y < top || b.y > bottom)) {
      b.state = 0;
    }
  }
  boss_shots.frame += 1;
}

void BobBoss() {
  // Follows the frame count, not the update steps.
  const double bob = kBobHeight * std::sin((frame_count % 130) * kBobStep);
  for (int k = 0; k < PartCount(); k++) {
    boss.draw_x[k] = boss.parts[k].x;
    boss.draw_y[k] = boss.parts[k].y + bob;
  }
}

// Steps run from t = 0, which leaves the boss at its start, to t = glide_frames - 1. The distance
// still left is (1 - t / frames) squared of the whole: after the last of 60 steps, 1/3600.
void StepGlide() {
  const double t = boss.glide_age;
  boss.parts[0].x =
      boss.glide_from_x - (boss.glide_speed_x * t - 0.5 * boss.glide_decel_x * (t * t));
  boss.parts[0].y =
      boss.glide_from_y - (boss.glide_speed_y * t - 0.5 * boss.glide_decel_y * (t * t));
  boss.glide_age += 1;
  if (boss.glide_age >= boss.glide_frames) boss.gliding = 0;
}

void GlideHome(int frames) {
  // GlideTo divides by the frame count.
  if (frames == 0) frames = 1;
  GlideTo(screen_w / 2, screen_h / 6, frames);
}

// Offsets are start minus target, so StepGlide subtracts the travel. Speed 2d/t with deceleration
// 2d/t² reaches zero speed exactly at distance d: for d = 120 over 60 frames, speed 4 falls by
// 1/15 per update. A glide in progress is replaced from wherever the boss is now.
void GlideTo(double x, double y, int frames) {
  boss.gliding = 1;
  boss.glide_age = 0;
  boss.glide_frames = frames;
  const double t = frames;
  const double dx = boss.parts[0].x - x;
  const double dy = boss.parts[0].y - y;
  boss.glide_speed_x = 2 * dx / t;
  boss.glide_decel_x = 2 * dx / (t * t);
  boss.glide_from_x = boss.parts[0].x;
  boss.glide_speed_y = 2 * dy / t;
  boss.glide_decel_y = 2 * dy / (t * t);
  boss.glide_from_y = boss.parts[0].y;
}

int RelocateBoss(double x_min, double y_min, double x_max, double y_max, double distance,
                 int frames) {
  // Each try draws one random angle, so the number of draws used depends on where the boss stands.
  // If no try fits the box, a glide already under way carries on unchanged.
  for (int i = 0; i < kRelocateTries; i++) {
    const double theta = RandomSpread(kPi);
    const double x = boss.parts[0].x + std::cos(theta) * distance;
    const double y = boss.parts[0].y + std::sin(theta) * distance;
    if (x_min <= x && x <= x_max && y_min <= y && y <= y_max) {
      GlideTo(x, y, frames);
      return 0;
    }
  }
  return -1;
}

double AimAtPlayer() {
  const int half = BossFontSize() / 2;
  return std::atan2(player.parts[5].y - boss.parts[0].y + half,
                    player.parts[5].x - boss.parts[0].x + half);
}

int FindFreeBossShot() {
  for (int k = 0; k < kBossBullets; k++) {
    // Only state 0 counts as free; a negative state would be skipped by UpdateBossShots and never
    // reused here.
    if (boss_shots.bullets[k].state == 0) return k;
  }
  return -1;
}

// Draws at the places BobBoss last stored, not at parts[k].x and y, so a moved part shows only
// after the next BobBoss.
void DrawBoss() {
  if (boss.active == 0) return;
  int index = boss.font;
  const int last = static_cast<int>(std::size(font_glyph)) - 1;
  if (index < 0 || index > last) return;
  for (int k = 0; k < PartCount(); k++) {
    const GlyphPart& p = boss.parts[k];
    DrawTextWithFontF(ToInt(boss.draw_x[k]), ToInt(boss.draw_y[k]),
                      PackColor(ToInt(p.red), ToInt(p.green), ToInt(p.blue)), font_glyph[index],
                      "%s", p.text);
  }
}
