// The autopilot. Each pass it follows every bullet near the ship a little way
// into the future (straight on, or along the curve it was seen turning), tries
// a fixed set of short stick movements, and keeps the one that stays clear of
// the bullets and the boss's beams longest while lining the ship up under its
// target. When every movement runs into a bullet within a few steps, it bombs.
// It only ever presses keys; the game's tables are read, never written.
//
// That is the expert. The human skill judges moves the same way with a
// person's senses and hands: it decides from what the screen showed a
// reaction time ago, sees a bullet only as far as it stands out from the grid
// under it, follows a few bullets closely and the rest from the corner of its
// eye, guesses where they go along straight lines with errors that stay with
// each bullet, keeps its distance from the middle of each glyph's ink (where a
// bullet seems to be), lets go of a held direction a little late, and bombs a
// choice's time after it sees no way out. Its errors come from a generator of
// its own.
#include "harness/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/pause_menu.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/contrast.h"
#include "core/game_state.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/hits.h"
#include "play/player_ship.h"

AutopilotView autopilot_view;
AutopilotRunView autopilot_last_run;

namespace {

// Update steps per frame as the game counts them, kept to what a look-ahead
// can use: a hand-edited speed may be negative or huge.
int StepsPerFrame() {
  const int64_t steps = int64_t{double_speed} + 1;
  return steps < 1 ? 1 : (steps > 8 ? 8 : static_cast<int>(steps));
}

constexpr int kHorizon = 24;  // update steps looked ahead
constexpr int kMaxThreats = 3000;
// A bullet passing closer than this (beyond the two radii) costs in proportion.
constexpr double kSoftClearance = 18.0;
// Where a plan leaves the ship, bullets closer than this count against it:
// a slow bullet that suddenly turns on the ship from nearer cannot be dodged
// by someone who needs a fifth of a second to react.
constexpr double kLoiter = 110.0;
// Bomb when even the best movement is hit within this many update steps.
constexpr int kBombWithin = 4;
// A player needs a moment to notice a new bullet: one younger than this many
// frames is not seen yet. It keeps the autopilot honest about unfair spots.
constexpr int kReactionFrames = 12;
// Nor does a player retake every decision every frame: the stick is set this
// often and held in between (a plan's shortest hold covers the gap).
constexpr int kDecisionFrames = 4;

// The limits of a player's judgement: how far ahead it looks and how much room
// it wants. Threats are followed over the horizon, never further.
struct Skill {
  int horizon;            // update steps looked ahead, at most kHorizon
  double soft_clearance;  // a bullet closer than this (beyond the radii) costs
  double hit_margin;      // a plan passing closer than this is a hit
  double loiter;          // bullets left this near at the horizon's end cost
  int lit_cell_steps;     // steps over which the grid's lit cells count as they are now
};
constexpr Skill kExpertSkill{kHorizon, kSoftClearance, 1.0, kLoiter, 2};

// The human skill's figures, each one of a person at the keys, none fitted to
// the stage.
//
// What it decides from is this many passes old, drawn anew for each decision:
// a simple visual reaction takes 200 to 250 ms.
constexpr int kHumanReactionMin = 12;
constexpr int kHumanReactionMax = 15;
// A fresh decision every this many passes, about seven a second: a person
// corrects a course in steps, each needing its own moment of thought.
constexpr int kHumanDecisionPasses = 8;
// Moves are judged by the 0.3 s that follow them.
constexpr int kHumanHorizon = 18;
// Only bullets this near the ship in the picture it sees are watched.
constexpr double kHumanAttention = 320;
// Where a bullet will be is guessed along a straight line from where it was
// seen, with errors drawn per bullet and decision (standard deviations): in
// its direction (radians), its speed (a share of it) and its place (pixels).
constexpr double kHumanAngleError = 0.05;
constexpr double kHumanSpeedError = 0.08;
constexpr double kHumanPlaceError = 2.0;
// A text bullet seems to hurt anywhere on its ink: within the circle around
// its ink's box. Its true test point is the text's top-left corner, which a
// player cannot see; where the ink covers that corner, the circle holds it.
// An image bullet seems to hurt within this share of its size from its middle.
constexpr double kHumanBodyShare = 0.25;
// Room kept beyond that, and the distance at which bullets start to feel close.
constexpr double kHumanMargin = 4.0;
constexpr double kHumanSoftClearance = 24.0;
// Letting go of a held direction, or changing it, comes late by 0 to this
// many passes: moves overshoot, and the next decision corrects them.
constexpr int kHumanOvershootMax = 3;
// The shortest deliberate tap of a direction, in passes.
constexpr int kHumanTapPasses = 3;
// How many bullets it follows closely at once: people keep track of about four
// moving things at a time. They are the nearest of those it has noticed, a
// faint one counting as farther.
constexpr int kHumanTracked = 4;
// The others it judges from the corner of its eye, with errors this many times
// those of a bullet it follows.
constexpr double kHumanPeripheralError = 2.0;
// Seeing a bullet at all. Its strength is its contrast against what lies under
// it less one, times the square root of its ink area over 100 pixels: for small
// targets the contrast needed falls with the square root of their area. What
// lies under it is a texture, the grid cell's colour and the black between
// cells (white over the ship): a glyph that matches either breaks up into it, so
// the lesser contrast counts. Under the threshold, 1.5:1 for 100 pixels of ink,
// it is not seen. Above it, it is noticed later
// than a plain reaction by kHumanNoticePasses times (strength / threshold - 1)
// to the power -1/3: reaction times fall with a stimulus' strength above
// threshold as a power of it, about -1/3 for brightness. Noticed later than a
// second, it is missed.
constexpr double kHumanSeenThreshold = 0.5;
constexpr double kHumanNoticePasses = 6;
constexpr double kHumanNoticeExponent = 1.0 / 3;
constexpr int kHumanNoticeMax = 60;
// A bomb is a choice between dodging and bombing: it comes this many passes
// after the decision that saw no way out, a choice of one more bit taking
// about 150 ms longer than a plain reaction.
constexpr int kHumanBombPasses = 9;
constexpr Skill kHumanSkill{kHumanHorizon, kHumanSoftClearance, kHumanMargin, kLoiter, 0};
static_assert(kHumanHorizon <= kHorizon);

// Standing still and the eight directions of the stick, as ShipStep takes them.
constexpr int kStickDirections[9] = {0,
                                     kShipLeft,
                                     kShipRight,
                                     kShipUp,
                                     kShipDown,
                                     kShipLeft | kShipUp,
                                     kShipRight | kShipUp,
                                     kShipLeft | kShipDown,
                                     kShipRight | kShipDown};

// What was seen of a bullet slot in the previous pass, to tell how it turns
// and speeds up.
struct Seen {
  float angle;
  float speed;
  int32_t age;
  int32_t valid;
};
Seen seen_group[kShotGroups][kGroupBullets];
Seen seen_boss[kBossBullets];
double seen_spin;
int32_t seen_spin_valid;

// A bullet's path over the horizon: its test point at each step.
struct Threat {
  float x[kHorizon + 1];
  float y[kHorizon + 1];
  float reach;  // both radii together
};
Threat threats[kMaxThreats];
int threat_count;

struct Plan {
  int dirs;
  int slow;
  int hold;  // steps the direction is held before standing still
};
Plan plans[64];
int plan_count;

double ship_x[kHorizon + 1], ship_y[kHorizon + 1];

FILE* key_log;
char keys_down[256];
int pad_down;
int started_run;  // 1 once a run has been started from the title
int finished;
int runs_wanted = 1;
int runs_ended;
int last_target = -1;
int bomb_cooldown;         // passes during which the bomb key stays released
int decision_wait;         // passes until the next decision
int held_plan[ACT_COUNT];  // the movement keys of the last decision

double Wrap(double a) {
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

int FontPixels(int handle) {
  int size = 0;
  QueryFontState(handle, &size);
  return size;
}

int BossSize() {
  return FontPixels(font_glyph[boss.font >= 0 && boss.font < 7 ? boss.font : 5]);
}

void BuildPlans() {
  // Held to the horizon, until the next decision, or a little beyond it.
  static const int kHolds[3] = {kHorizon, kDecisionFrames, 2 * kDecisionFrames + 2};
  plan_count = 0;
  for (int slow = 0; slow < 2; slow++) {
    plans[plan_count++] = {0, slow, kHorizon};
    for (int d = 1; d < 9; d++) {
      for (int h : kHolds) plans[plan_count++] = {kStickDirections[d], slow, h};
    }
  }
}

// How the bullet in a slot turned and changed speed per step since last seen.
void Track(Seen& s, const Bullet& b, double* turn, double* accel) {
  *turn = 0;
  *accel = 0;
  const int32_t steps = b.age - s.age;
  if (s.valid && steps > 0 && steps <= 8) {
    *turn = Wrap(b.angle - s.angle) / steps;
    *accel = (b.speed - s.speed) / steps;
    // A sudden swing is a bullet re-aimed, not a curve: it flies straight from here.
    if (std::fabs(*turn) > 0.05) *turn = 0;
    if (std::fabs(*accel) > 1.5) *accel = 0;
  }
  s.angle = static_cast<float>(b.angle);
  s.speed = static_cast<float>(b.speed);
  s.age = b.age;
  s.valid = 1;
}

// Follows a bullet's test point over the horizon and keeps it if it can come
// near anywhere the ship can reach.
void AddThreat(double x, double y, double angle, double speed, double turn, double accel,
               double radius, double sx, double sy) {
  if (threat_count >= kMaxThreats) return;
  Threat& t = threats[threat_count];
  t.reach = static_cast<float>(radius + kShipRadius);
  const double keep = t.reach + kSoftClearance + 4;
  bool near = false;
  t.x[0] = static_cast<float>(x);
  t.y[0] = static_cast<float>(y);
  double a = angle, v = speed;
  for (int k = 1; k <= kHorizon; k++) {
    a += turn;
    if (k <= 8) v += accel;
    if (v < 0) v = 0;
    x += std::cos(a) * v;
    y += std::sin(a) * v;
    t.x[k] = static_cast<float>(x);
    t.y[k] = static_cast<float>(y);
    const double dx = x - sx, dy = y - sy;
    const double room = kShipSpeed * k + keep + v;
    if (dx * dx + dy * dy < room * room) near = true;
  }
  if (near) threat_count++;
}

void CollectThreats(double sx, double sy, int steps_per_frame) {
  threat_count = 0;
  const int unseen = kReactionFrames * steps_per_frame;
  double turn = 0, accel = 0;
  for (int gi = 0; gi < kShotGroups; gi++) {
    const ShotGroup& g = shot_groups[gi];
    if (g.state <= 0) continue;
    const int half = BulletFontSize(g.font) / 2;
    const double radius = bullet_hit_radius[BulletFontIndex(g.font)];
    for (int bi = 0; bi < kGroupBullets; bi++) {
      const Bullet& b = g.bullets[bi];
      if (b.state != 1) continue;
      Track(seen_group[gi][bi], b, &turn, &accel);
      if (b.age < unseen) continue;
      const int shift = half * b.as_image;
      AddThreat(b.x + shift, b.y + shift, b.angle, b.speed, turn, accel, radius, sx, sy);
    }
  }
  if (boss_shots.state > 0) {
    const int half = BulletFontSize(boss_shots.font) / 2;
    const double radius = bullet_hit_radius[BulletFontIndex(boss_shots.font)];
    for (int bi = 0; bi < kBossBullets; bi++) {
      const Bullet& b = boss_shots.bullets[bi];
      if (b.state != 1) continue;
      Track(seen_boss[bi], b, &turn, &accel);
      if (b.age < unseen) continue;
      AddThreat(b.x + half, b.y + half, b.angle, b.speed, turn, accel, radius, sx, sy);
    }
  }
}

// The boss's beams as the screen shows them: sets of evenly spaced rays from
// the boss's middle, turning by their spin.
struct BeamView {
  int on;
  double cx, cy;
  double inner;
  double reach[kHorizon + 1];
  double angle[2];
  double spin, spin_change;
  int beams, sets;
  double width;
};
BeamView beam;

void LookAtBeams() {
  beam.on = 0;
  const Laser& l = lasers[1];
  if (!(boss_shots.laser_on == 1 && l.on == 1 && boss.active == 1)) {
    seen_spin_valid = 0;
    return;
  }
  beam.on = 1;
  const int size = BossSize();
  const int c = size / 2;
  beam.cx = boss.parts[0].x + c;
  beam.cy = boss.parts[0].y + c;
  beam.inner = (2 * size) / 3;
  beam.angle[0] = l.angle[0];
  beam.angle[1] = l.angle[1];
  beam.spin = l.spin;
  // Looked at once per decision.
  beam.spin_change =
      seen_spin_valid ? (l.spin - seen_spin) / (kDecisionFrames * StepsPerFrame()) : 0;
  seen_spin = l.spin;
  seen_spin_valid = 1;
  beam.beams = l.beams > 0 ? l.beams : 1;
  beam.sets = l.sets > 0 && l.sets <= 2 ? l.sets : 2;
  beam.width = l.width_div != 0 ? kPi / l.width_div : 0;
  // The reach grows by a tenth for nine steps and, past the duration, shrinks.
  double reach = l.reach;
  const int step = l.reach_max / 10;
  for (int k = 0; k <= kHorizon; k++) {
    const int age = l.age + k;
    if (k > 0) {
      if (age > 0 && age < 10) reach += step;
      if (age > l.duration) reach -= step;
    }
    beam.reach[k] = reach;
  }
}

bool BeamHits(double x, double y, int k) {
  if (!beam.on) return false;
  const double dx = x - beam.cx, dy = y - beam.cy;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d < beam.inner - 12 || d > beam.reach[k] + 14) return false;
  const double bearing = std::atan2(dy, dx);
  const double turned = beam.spin * k + 0.5 * beam.spin_change * k * k;
  for (int j = 0; j < beam.sets; j++) {
    const double base = beam.angle[j] + (j == 0 ? turned : -turned) + beam.width / 2;
    for (int m = 0; m < beam.beams; m++) {
      const double diff = Wrap(bearing - base - kTwoPi * m / beam.beams);
      if (std::cos(diff) > 0 && d * std::fabs(std::sin(diff)) < 17) return true;
    }
  }
  return false;
}

// Lit cells near a point, as the grid shows them now.
bool NearLitCell(double x, double y) {
  const int s =
      font_grid_size[point.step_index >= 0 && point.step_index < 5 ? point.step_index : 4];
  if (s <= 0) return false;
  const int h = s / 2;
  const int i0 = static_cast<int>((x - 14) / s), i1 = static_cast<int>((x + 14) / s);
  const int j0 = static_cast<int>((y - 14) / s), j1 = static_cast<int>((y + 14) / s);
  for (int i = i0 < 0 ? 0 : i0; i <= i1 && i < kGridCols; i++) {
    for (int j = j0 < 0 ? 0 : j0; j <= j1 && j < kGridRows; j++) {
      if (point.lit[i][j] != 1) continue;
      const double cx = i * s + h - x, cy = j * s + h - y;
      if (cx * cx + cy * cy < 12.5 * 12.5) return true;
    }
  }
  return false;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double len2 = vx * vx + vy * vy;
  double t = 0;
  if (len2 > 1e-9) {
    t = ((px - ax) * vx + (py - ay) * vy) / len2;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
  }
  const double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

struct Aim {
  int target;  // enemy slot, 100 the boss, -1 none
  double x, y;
  double pull;  // how strongly the ship is drawn to x
  double beam_zone;
};

int HeadSize(int slot) {
  return enemy_font_size[slot] > 0 ? enemy_font_size[slot] : 32;
}

// What the aim looks at: the live enemies and the boss, as they are now or as
// a player saw them a moment ago.
struct SeenEnemy {
  int slot;
  double x, y;  // the head's top-left
  int hp;
  int size;  // the head's font size
  int shape;
};
struct SeenBoss {
  int active;
  double cx;  // the glyph's middle
  int phase;
  int beam_reach;  // how far its beams can reach
};
struct SeenTargets {
  int count;
  SeenEnemy enemies[kEnemies];
  SeenBoss boss;
};

// The enemies and the boss; on_screen_only keeps to those whose head's middle
// the screen shows.
void LookAtTargets(SeenTargets* out, bool on_screen_only) {
  out->count = 0;
  for (int k = 0; k < kEnemies; k++) {
    const Enemy& e = enemies[k];
    if (e.alive != 1) continue;
    const int size = HeadSize(k);
    const double mx = e.parts[0].x + size / 2, my = e.parts[0].y + size / 2;
    if (on_screen_only && (mx < 0 || mx > screen_w || my < 0 || my > screen_h)) continue;
    out->enemies[out->count++] = {k, e.parts[0].x, e.parts[0].y, e.hp, size, e.shape};
  }
  out->boss = {boss.active, 0, boss.phase, lasers[1].reach_max};
  if (boss.active == 1) out->boss.cx = boss.parts[0].x + BossSize() / 2;
}

// Where to stand: under the boss, or under the enemy worth shooting next.
Aim ChooseAim(double sx, double sy, const SeenTargets& seen) {
  Aim aim{-1, sx, 630, 0.15, 0};
  if (seen.boss.active == 1) {
    aim.target = 100;
    aim.x = seen.boss.cx + 8;
    aim.pull = 1.0;
    aim.y = 620;
    if (seen.boss.phase == 3) {
      // The beams reach far: keep low, and out of their reach while they burn.
      aim.y = 735;
      if (beam.on) aim.beam_zone = seen.boss.beam_reach * 0.9 + 30;
    }
    return aim;
  }
  double best = 1e18;
  for (int n = 0; n < seen.count; n++) {
    const SeenEnemy& e = seen.enemies[n];
    const double hx = e.x, hy = e.y;
    if (hx < -16 || hx > screen_w - 8 || hy < -8 || hy > sy - 70) continue;
    double score = std::fabs(hx + 6 - sx) + e.hp / 40.0 + (hy < 0 ? 60 : 0);
    if (e.slot == last_target) score -= 80;
    if (score < best) {
      best = score;
      aim.target = e.slot;
      aim.x = hx + 6 + (e.size > 40 && e.shape == 4 ? 6 : 0);
      aim.y = hy + 250 > 630 ? (hy + 250 < 730 ? hy + 250 : 730) : 630;
      aim.pull = 1.0;
    }
  }
  if (aim.target == -1) {
    aim.x = screen_w / 2;
    aim.pull = 0.15;
  }
  return aim;
}

struct Verdict {
  int first_hit;  // step of the first predicted hit, kHorizon + 1 if none
  double cost;
};

Verdict Judge(const Plan& p, double sx, double sy, int safe_steps, const Aim& aim,
              const Skill& skill) {
  const int horizon = skill.horizon;
  double x = sx, y = sy;
  ship_x[0] = x;
  ship_y[0] = y;
  for (int k = 1; k <= horizon; k++) {
    const ShipPosition at = ShipStep({x, y}, k <= p.hold ? p.dirs : 0, p.slow != 0);
    x = at.x;
    y = at.y;
    ship_x[k] = x;
    ship_y[k] = y;
  }
  Verdict v{horizon + 1, 0};
  for (int k = 1; k <= horizon && v.first_hit > horizon; k++) {
    if (k <= safe_steps) continue;
    const double px = ship_x[k], py = ship_y[k];
    const double margin = skill.hit_margin + 0.12 * k;
    const double weight = 2.0 / (1.0 + 0.2 * k);
    for (int n = 0; n < threat_count; n++) {
      const Threat& t = threats[n];
      const double near = t.reach + skill.soft_clearance + margin;
      const double ax = t.x[k - 1], ay = t.y[k - 1], bx = t.x[k], by = t.y[k];
      if ((ax < px - near && bx < px - near) || (ax > px + near && bx > px + near) ||
          (ay < py - near && by < py - near) || (ay > py + near && by > py + near)) {
        continue;
      }
      const double d = SegmentDistance(px, py, ax, ay, bx, by) - t.reach;
      if (d < margin) {
        v.first_hit = k;
        break;
      }
      if (d < skill.soft_clearance) {
        const double gap = skill.soft_clearance - d;
        v.cost += gap * gap * weight;
      }
    }
    if (v.first_hit > horizon &&
        (BeamHits(px, py, k) || (k <= skill.lit_cell_steps && beam.on && NearLitCell(px, py)))) {
      v.first_hit = k;
    }
  }
  // Bullets idling nearby can turn at any moment: do not end up among them.
  const double loiter = skill.loiter;
  const double ex = ship_x[horizon], ey = ship_y[horizon];
  for (int n = 0; n < threat_count; n++) {
    const double dx = threats[n].x[horizon] - ex, dy = threats[n].y[horizon] - ey;
    if (std::fabs(dx) > loiter || std::fabs(dy) > loiter) continue;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < loiter) v.cost += (loiter - d) * 0.5;
  }
  // Being where the shots tell: lined up under the target, low enough to react.
  double mean_dx = 0;
  for (int k = 1; k <= horizon; k++) mean_dx += std::fabs(ship_x[k] - aim.x);
  mean_dx /= horizon;
  v.cost += aim.pull * (0.6 * std::fabs(ex - aim.x) + 0.6 * mean_dx);
  v.cost += 0.5 * std::fabs(ey - aim.y);
  // Walls take away half the ways out: keep off them, the more the closer.
  const double wall = 120;
  if (ex < wall) v.cost += (wall - ex) * (wall - ex) / 20;
  if (ex > screen_w - wall) v.cost += (ex - (screen_w - wall)) * (ex - (screen_w - wall)) / 20;
  if (ey > screen_h - 40) v.cost += (ey - (screen_h - 40)) * 3;
  if (aim.beam_zone > 0) {
    const double dx = ex - beam.cx, dy = ey - beam.cy;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < aim.beam_zone) v.cost += (aim.beam_zone - d) * 4;
  }
  // The slow volley is narrow and strong: worth it when lined up.
  if (aim.target != -1) {
    const bool lined_up = std::fabs(ex - aim.x) < 12;
    if (p.slow && lined_up) v.cost -= 30;
    if (p.slow && !lined_up) v.cost += 15;
  }
  return v;
}

void SetKey(int code, int down) {
  if (code <= 0 || code >= 256 || keys_down[code] == down) return;
  keys_down[code] = static_cast<char>(down);
  SetScriptedKey(code, down);
  if (key_log != nullptr)
    fprintf(key_log, "%d %s key %d\n", frame_count, down ? "down" : "up", code);
}

void SetPad(int bit, int down) {
  if (bit < 0 || bit > 15 || ((pad_down >> bit) & 1) == down) return;
  pad_down = down ? (pad_down | (1 << bit)) : (pad_down & ~(1 << bit));
  SetScriptedPadBit(bit, down);
  if (key_log != nullptr)
    fprintf(key_log, "%d %s pad %d\n", frame_count, down ? "down" : "up", bit);
}

// Presses exactly the wanted actions (and Enter when asked), through the keys
// of the binding set in force; an action without a usable key goes through its pad button.
void Press(const int* want, int enter) {
  char keys[256] = {};
  int pad = 0;
  for (int a = 0; a < ACT_COUNT; a++) {
    if (!want[a]) continue;
    const int code = key_bind[a];
    if (code > 0 && code < kKeyCodeLimit && code != kKeyEscape) {
      keys[code] = 1;
    } else if (pad_bind[a] >= 0 && pad_bind[a] < 16) {
      pad |= 1 << pad_bind[a];
    }
  }
  if (enter) keys[kKeyEnter] = 1;
  for (int code = 1; code < 256; code++) SetKey(code, keys[code]);
  for (int bit = 0; bit < 16; bit++) SetPad(bit, (pad >> bit) & 1);
  if (key_log != nullptr) fflush(key_log);
}

void ForgetHumanRun();

// What one run learns about the bullets and its target; the next run starts without it.
void ForgetRun() {
  started_run = 0;
  last_target = -1;
  bomb_cooldown = 0;
  decision_wait = 0;
  memset(held_plan, 0, sizeof held_plan);
  memset(seen_group, 0, sizeof seen_group);
  memset(seen_boss, 0, sizeof seen_boss);
  seen_spin_valid = 0;
  ForgetHumanRun();
}

void PlayTitle(int* want, int* enter) {
  if (func_state != kFuncRunScenes || fade.active != 0) return;
  if (started_run) {
    runs_ended++;
    if (runs_ended >= runs_wanted) {
      finished = 1;
      return;
    }
    ForgetRun();
  }
  // A fresh press each time: down in one pass, up in the next.
  const bool was_down = keys_down[kKeyEnter] || keys_down[key_bind[ACT_UP] & 255];
  if (was_down) return;
  if (SelectNum != 0) {
    want[ACT_UP] = 1;
  } else {
    *enter = 1;
  }
}

// Steps in which the ship cannot be hit whatever it does.
int SafeSteps(int horizon) {
  if (player.state == 2) return horizon;
  if (player.invincible > 0) return (bom.active == 1 ? 170 : 120) - player.invincible;
  return 0;
}

// The plan that is hit last, or, among those hit equally late, the cheapest;
// plans holding for fewer than min_hold steps are left out.
int PickPlan(const Plan* list, int count, int min_hold, double sx, double sy, const Aim& aim,
             const Skill& skill, Verdict* best_v) {
  const int safe_steps = SafeSteps(skill.horizon);
  int best = 0;
  *best_v = Verdict{-1, 0};
  for (int i = 0; i < count; i++) {
    if (list[i].hold < min_hold) continue;
    const Verdict v = Judge(list[i], sx, sy, safe_steps, aim, skill);
    const bool better =
        v.first_hit != best_v->first_hit ? v.first_hit > best_v->first_hit : v.cost < best_v->cost;
    if (better) {
      best = i;
      *best_v = v;
    }
  }
  return best;
}

void SetStick(int* want, int dirs, int slow) {
  want[ACT_LEFT] = (dirs & kShipLeft) != 0;
  want[ACT_RIGHT] = (dirs & kShipRight) != 0;
  want[ACT_UP] = (dirs & kShipUp) != 0;
  want[ACT_DOWN] = (dirs & kShipDown) != 0;
  want[ACT_SLOW] = slow;
}

void ReportDecision(int first_hit, int horizon, const Aim& aim) {
  autopilot_view.planned = 1;
  autopilot_view.threats = threat_count;
  autopilot_view.first_hit = first_hit <= horizon ? first_hit : 0;
  autopilot_view.target = aim.target;
  autopilot_view.target_x = aim.x;
  autopilot_view.target_y = aim.y;
}

void BombIfTrapped(bool trapped, int* want) {
  if (bomb_cooldown > 0) return;
  if (trapped && player.state == 1 && player.invincible == 0 && bom.active == 0 && bom.num > 0) {
    want[ACT_BOMB] = 1;
    autopilot_view.bombed = 1;
    bomb_cooldown = 2;
  }
}

void PlayGame(int* want) {
  if (paused != 0 || player.lives <= 0) return;
  want[ACT_SHOT] = 1;
  if (stage_clear != 0) return;
  if (bomb_cooldown > 0) bomb_cooldown--;
  if (decision_wait > 0) {
    decision_wait--;
    for (int a : {ACT_LEFT, ACT_RIGHT, ACT_UP, ACT_DOWN, ACT_SLOW}) want[a] = held_plan[a];
    return;
  }
  decision_wait = kDecisionFrames - 1;
  const double sx = player.parts[5].x, sy = player.parts[5].y;
  const int steps = StepsPerFrame();

  CollectThreats(sx, sy, steps);
  LookAtBeams();
  static SeenTargets targets;
  LookAtTargets(&targets, false);
  const Aim aim = ChooseAim(sx, sy, targets);
  last_target = aim.target;

  Verdict best_v;
  // The keys stay as set until the next decision: shorter holds cannot be pressed.
  const int best =
      PickPlan(plans, plan_count, kDecisionFrames * steps, sx, sy, aim, kExpertSkill, &best_v);
  const Plan& p = plans[best];
  SetStick(want, p.dirs, p.slow);
  for (int a : {ACT_LEFT, ACT_RIGHT, ACT_UP, ACT_DOWN, ACT_SLOW}) held_plan[a] = want[a];
  ReportDecision(best_v.first_hit, kHorizon, aim);
  // The next decision comes a few passes later: bomb now if that is too late.
  BombIfTrapped(best_v.first_hit <= (kBombWithin + kDecisionFrames) * steps, want);
}

// --- The human skill ----------------------------------------------------------

uint64_t noise_state;

// splitmix64: the human's own numbers, so that the game's sequence is untouched.
uint64_t NextNoise() {
  uint64_t z = (noise_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// From lo to hi, both included.
int NoiseInt(int lo, int hi) {
  return lo + static_cast<int>(NextNoise() % static_cast<uint64_t>(hi - lo + 1));
}

// Normally distributed, mean 0 and standard deviation 1 (Box-Muller).
double NoiseNormal() {
  const double u1 = (static_cast<double>(NextNoise() >> 11) + 1.0) * 0x1.0p-53;  // (0, 1]
  const double u2 = static_cast<double>(NextNoise() >> 11) * 0x1.0p-53;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

// A bullet as the picture shows it: the middle of its ink, its motion per
// update step, how near it seems to hurt, how strongly it stands out, and
// which slot it is in (for what the human remembers of it).
struct SeenBullet {
  float x, y;
  float vx, vy;
  float reach;
  float strength;
  int32_t slot;
};
constexpr int kSeenBullets = 2048;
// The boss's beams as they were seen.
struct SeenBeams {
  int on;
  Laser laser;
  double cx, cy, inner;
};
// One pass's picture; the ring keeps the last few, the oldest a reaction time ago.
struct SeenField {
  int bullets;
  SeenBullet bullet[kSeenBullets];
  SeenTargets targets;
  SeenBeams beams;
};
constexpr int kSeenRing = kHumanReactionMax + 1;
SeenField seen_fields[kSeenRing];
int human_pass;  // passes of the run looked at so far

// What the human holds of a bullet slot: since when it has been in view, and
// its misjudgements of the bullet's direction and speed, which stay while it
// is looked at the same way (followed, or from the corner of the eye).
struct Regard {
  int32_t first_seen;  // the pass it came into view, -1 never
  int32_t last_pass;   // the last pass it was in view
  int32_t last_age;
  int32_t tracked;  // 1 followed, 0 seen from the corner of the eye
  int32_t judged;   // 1 once turn and pace are drawn for the way it is looked at
  float turn;       // error of direction, radians
  float pace;       // speed seen as a share of the true one
};
constexpr int kRegardSlots = kShotGroups * kGroupBullets + kBossBullets;
Regard regards[kRegardSlots];

bool as_human;  // the human skill plays

// The hand on the stick: what it holds, what it is about to hold and when,
// and when it lets go of the directions.
struct Stick {
  int dirs, slow;
};
Stick stick;
Stick stick_next;
int stick_next_at = -1;  // the pass stick_next is taken, -1 none
int stick_stop_at = -1;  // the pass the directions go up, -1 never
int bomb_at = -1;        // the pass the bomb is pressed, -1 none

Plan human_plans[64];
int human_plan_count;

// Half-width characters are one byte in CP932, full-width ones two.
bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The ink of a text bullet's glyph, looked up once per font and character.
struct InkEntry {
  int32_t font;  // 0: empty entry
  uint16_t code;
  int16_t ok;
  TextInk ink;
};
constexpr int kInkEntries = 1024;  // a power of two
InkEntry ink_cache[kInkEntries];

const InkEntry* InkOf(int font, const char* text) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  const uint16_t code = static_cast<uint16_t>(IsLeadByte(t[0]) ? (t[0] << 8) | t[1] : t[0]);
  for (uint32_t h = (code * 31u + static_cast<uint32_t>(font)) & (kInkEntries - 1), n = 0;
       n < kInkEntries; h = (h + 1) & (kInkEntries - 1), n++) {
    InkEntry& e = ink_cache[h];
    if (e.font == font && e.code == code) return &e;
    if (e.font != 0) continue;
    e.font = font;
    e.code = code;
    e.ok = QueryTextInk(font, text, &e.ink) ? 1 : 0;
    return &e;
  }
  return nullptr;
}

// How strongly a text bullet of colour rgb, with its ink's middle at (mx, my),
// stands out from what lies under it.
double Strength(const Bullet& b, double mx, double my, int ink_pixels) {
  const int r = b.red & 255, g = b.green & 255, bl = b.blue & 255;
  int cr = 0, cg = 0, cb = 0;  // the grid's cell there, as the kit packs its colour
  if (point.visible == 1 && point.step_index >= 0 && point.step_index < 5) {
    const int pitch = font_grid_size[point.step_index];
    const int i = pitch > 0 ? static_cast<int>(mx) / pitch : -1;
    const int j = pitch > 0 ? static_cast<int>(my) / pitch : -1;
    if (i >= 0 && i < kGridCols && j >= 0 && j < kGridRows) {
      const GridCell& c = point.cells[i][j];
      cr = static_cast<int>(c.red) & 255;
      cg = static_cast<int>(c.green) & 255;
      cb = static_cast<int>(c.blue) & 255;
    }
  }
  // An additive bullet adds its colour to the cell's.
  const auto add = [&](int a, int c) { return b.additive == 1 ? std::min(255, a + c) : a; };
  const double on_cell = ContrastRatio(RelativeLuminance(add(r, cr), add(g, cg), add(bl, cb)),
                                       RelativeLuminance(cr, cg, cb));
  const double lum = RelativeLuminance(r, g, bl);
  double contrast = std::min(on_cell, ContrastRatio(lum, 0));
  // Over the ship's white glyphs.
  const GlyphPart& ship = player.parts[5];
  if (player.state == 1 && std::fabs(mx - ship.x) < 24 && std::fabs(my - ship.y) < 24) {
    contrast = std::min(contrast, ContrastRatio(lum, 1.0));
  }
  return (contrast - 1) * std::sqrt(ink_pixels / 100.0);
}

// An image bullet (the θ and the orbs, in full colours) stands out plainly.
constexpr double kImageStrength = 20 * kHumanSeenThreshold;

// The pass a bullet seen at that strength comes to notice after it came into
// view, or -1 when it is not seen at all.
int NoticeDelay(double strength) {
  if (strength <= kHumanSeenThreshold) return -1;
  const double late =
      kHumanNoticePasses * std::pow(strength / kHumanSeenThreshold - 1, -kHumanNoticeExponent);
  return late > kHumanNoticeMax ? -1 : static_cast<int>(late);
}

void SeeBullet(SeenField& f, const Bullet& b, int font, int size, int slot, double sx, double sy) {
  // Text is drawn from its top-left corner, an image around its place.
  double mx = b.x, my = b.y;
  double strength = kImageStrength;
  double body = size * kHumanBodyShare;
  if (b.as_image != 1) {
    const InkEntry* e = InkOf(font, b.text);
    if (e == nullptr || e->ok == 0) return;  // nothing drawn
    mx += (e->ink.left + e->ink.right) / 2.0;
    my += (e->ink.top + e->ink.bottom) / 2.0;
    strength = Strength(b, mx, my, e->ink.pixels);
    body = std::hypot(e->ink.right - e->ink.left, e->ink.bottom - e->ink.top) / 2;
  }
  if (mx < 0 || mx > screen_w || my < 0 || my > screen_h) return;
  const double dx = mx - sx, dy = my - sy;
  if (dx * dx + dy * dy > kHumanAttention * kHumanAttention) return;
  if (f.bullets >= kSeenBullets) return;
  Regard& r = regards[slot];
  // Out of view last pass, or younger than it was: a bullet come into view.
  if (r.first_seen < 0 || r.last_pass != human_pass - 1 || b.age < r.last_age) {
    r = Regard{human_pass, human_pass, b.age, 0, 0, 0, 1};
  }
  r.last_pass = human_pass;
  r.last_age = b.age;
  f.bullet[f.bullets++] = {static_cast<float>(mx),
                           static_cast<float>(my),
                           static_cast<float>(std::cos(b.angle) * b.speed),
                           static_cast<float>(std::sin(b.angle) * b.speed),
                           static_cast<float>(kShipRadius + body),
                           static_cast<float>(strength),
                           slot};
}

// Takes this pass's picture into the ring.
void LookAtField(double sx, double sy) {
  SeenField& f = seen_fields[human_pass % kSeenRing];
  f.bullets = 0;
  for (int gi = 0; gi < kShotGroups; gi++) {
    const ShotGroup& g = shot_groups[gi];
    if (g.state <= 0) continue;
    const int font = font_bullet[BulletFontIndex(g.font)];
    const int size = BulletFontSize(g.font);
    ForEachLiveBullet(g, [&](int k) {
      if (g.bullets[k].state == 1)
        SeeBullet(f, g.bullets[k], font, size, gi * kGroupBullets + k, sx, sy);
    });
  }
  if (boss_shots.state > 0) {
    const int font = font_bullet[BulletFontIndex(boss_shots.font)];
    const int size = BulletFontSize(boss_shots.font);
    for (int k = 0; k < kBossBullets; k++) {
      const Bullet& b = boss_shots.bullets[k];
      if (b.state == 1) SeeBullet(f, b, font, size, kShotGroups * kGroupBullets + k, sx, sy);
    }
  }
  LookAtTargets(&f.targets, true);
  f.beams.on = boss_shots.laser_on == 1 && lasers[1].on == 1 && boss.active == 1;
  if (f.beams.on) {
    const int size = BossSize();
    const int c = size / 2;
    f.beams.laser = lasers[1];
    f.beams.cx = boss.parts[0].x + c;
    f.beams.cy = boss.parts[0].y + c;
    f.beams.inner = (2 * size) / 3;
  }
}

// The beams of a picture delay steps old, carried on to the present at the
// spin they were seen turning with.
void RecallBeams(const SeenBeams& seen, int delay) {
  beam.on = seen.on;
  if (!seen.on) return;
  const Laser& l = seen.laser;
  beam.cx = seen.cx;
  beam.cy = seen.cy;
  beam.inner = seen.inner;
  beam.spin = l.spin;
  beam.spin_change = 0;
  beam.angle[0] = l.angle[0] + l.spin * delay;
  beam.angle[1] = l.angle[1] - l.spin * delay;
  beam.beams = l.beams > 0 ? l.beams : 1;
  beam.sets = l.sets > 0 && l.sets <= 2 ? l.sets : 2;
  beam.width = l.width_div != 0 ? kPi / l.width_div : 0;
  double reach = l.reach;
  const int step = l.reach_max / 10;
  for (int k = 0; k <= delay + kHumanHorizon; k++) {
    const int age = l.age + k;
    if (k > 0) {
      if (age > 0 && age < 10) reach += step;
      if (age > l.duration) reach -= step;
    }
    if (k >= delay) beam.reach[k - delay] = reach;
  }
}

// The bullets of the picture taken at pass seen_at that the human has noticed
// by then, with the kHumanTracked nearest (a faint one counting as farther)
// followed closely. A noticed bullet's direction and speed are misjudged the
// same way while it is looked at the same way; where it is, afresh each time.
int noticed[kSeenBullets];
double noticed_rank[kSeenBullets];
int noticed_count;
int tracked_count;

void Notice(const SeenField& f, int seen_at, double sx, double sy) {
  noticed_count = 0;
  for (int n = 0; n < f.bullets; n++) {
    const SeenBullet& b = f.bullet[n];
    const Regard& r = regards[b.slot];
    const int late = NoticeDelay(b.strength);
    // A slot taken by a newer bullet since the picture: the one pictured is gone.
    if (late < 0 || r.first_seen < 0 || r.first_seen > seen_at) continue;
    if (seen_at - r.first_seen < late) continue;
    // Faint bullets draw the eye less: up to four times their distance.
    const double faint = std::min(1.0, b.strength / (4 * kHumanSeenThreshold));
    noticed_rank[n] = std::hypot(b.x - sx, b.y - sy) / std::max(faint, 0.25);
    noticed[noticed_count++] = n;
  }
  tracked_count = std::min(noticed_count, kHumanTracked);
  std::partial_sort(noticed, noticed + tracked_count, noticed + noticed_count,
                    [](int a, int b) { return noticed_rank[a] < noticed_rank[b]; });
  for (int i = 0; i < noticed_count; i++) {
    Regard& r = regards[f.bullet[noticed[i]].slot];
    const int tracked = i < tracked_count ? 1 : 0;
    if (r.judged && r.tracked == tracked) continue;
    const double scale = tracked ? 1.0 : kHumanPeripheralError;
    r.tracked = tracked;
    r.judged = 1;
    r.turn = static_cast<float>(scale * kHumanAngleError * NoiseNormal());
    r.pace = static_cast<float>(1.0 + scale * kHumanSpeedError * NoiseNormal());
  }
}

// The noticed bullets of a picture delay steps old, each guessed on along a
// straight line with its errors, kept when they can come near the ship.
void RecallThreats(const SeenField& f, int delay, double sx, double sy) {
  threat_count = 0;
  for (int i = 0; i < noticed_count && threat_count < kMaxThreats; i++) {
    const SeenBullet& b = f.bullet[noticed[i]];
    const Regard& r = regards[b.slot];
    const double ex = kHumanPlaceError * NoiseNormal(), ey = kHumanPlaceError * NoiseNormal();
    const double c = std::cos(r.turn), s = std::sin(r.turn);
    const double vx = (b.vx * c - b.vy * s) * r.pace, vy = (b.vx * s + b.vy * c) * r.pace;
    const double v = std::sqrt(vx * vx + vy * vy);
    Threat& t = threats[threat_count];
    t.reach = b.reach;
    const double keep = t.reach + kHumanSoftClearance + 4;
    bool near = false;
    for (int k = 0; k <= kHumanHorizon; k++) {
      const double x = b.x + ex + vx * (delay + k), y = b.y + ey + vy * (delay + k);
      t.x[k] = static_cast<float>(x);
      t.y[k] = static_cast<float>(y);
      const double dx = x - sx, dy = y - sy;
      const double room = kShipSpeed * k + keep + v;
      if (dx * dx + dy * dy < room * room) near = true;
    }
    if (near) threat_count++;
  }
}

// Holds to the horizon, taps, and holds to the next decision, in update steps.
void BuildHumanPlans(int steps) {
  const int holds[3] = {kHumanHorizon, kHumanTapPasses * steps, kHumanDecisionPasses * steps};
  human_plan_count = 0;
  for (int slow = 0; slow < 2; slow++) {
    human_plans[human_plan_count++] = {0, slow, kHumanHorizon};
    for (int d = 1; d < 9; d++) {
      for (int h : holds) human_plans[human_plan_count++] = {kStickDirections[d], slow, h};
    }
  }
}

// The hand carries out a decision: a held direction is let go or changed a
// little late, and a limited hold ends a little late too.
void MoveStick(const Plan& p, int steps) {
  const Stick want{p.dirs, p.slow};
  const bool change = want.dirs != stick.dirs || want.slow != stick.slow;
  const int late = change && stick.dirs != 0 ? NoiseInt(0, kHumanOvershootMax) : 0;
  stick_next = want;
  stick_next_at = human_pass + late;
  stick_stop_at = -1;
  if (p.hold < kHumanHorizon) {
    const int hold_passes = (p.hold + steps - 1) / steps;
    stick_stop_at = human_pass + late + hold_passes + NoiseInt(0, kHumanOvershootMax);
  }
}

void DecideAsHuman(double sx, double sy, int steps) {
  const int reaction = NoiseInt(kHumanReactionMin, kHumanReactionMax);
  // Early in a run the oldest picture there is.
  const int seen_at = human_pass - reaction > 0 ? human_pass - reaction : 0;
  const SeenField& f = seen_fields[seen_at % kSeenRing];
  const int delay = (human_pass - seen_at) * steps;

  Notice(f, seen_at, sx, sy);
  RecallThreats(f, delay, sx, sy);
  RecallBeams(f.beams, delay);
  const Aim aim = ChooseAim(sx, sy, f.targets);
  last_target = aim.target;

  BuildHumanPlans(steps);
  Verdict best_v;
  const int best = PickPlan(human_plans, human_plan_count, 0, sx, sy, aim, kHumanSkill, &best_v);
  MoveStick(human_plans[best], steps);
  ReportDecision(best_v.first_hit, kHumanHorizon, aim);
  autopilot_view.seen_age = human_pass - seen_at;
  autopilot_view.noticed = noticed_count;
  autopilot_view.tracked = tracked_count;
  // No way out as far as it can tell: the bomb comes after a choice's time.
  if (bomb_at < 0 && best_v.first_hit <= (kBombWithin + kHumanDecisionPasses) * steps) {
    bomb_at = human_pass + kHumanBombPasses;
  }
}

// Its pictures, what it holds of the bullets, and its hand; its generator runs
// on from run to run.
void ForgetHumanRun() {
  human_pass = 0;
  for (Regard& r : regards) r.first_seen = -1;
  bomb_at = -1;
  stick = Stick{};
  stick_next_at = -1;
  stick_stop_at = -1;
}

void PlayGameAsHuman(int* want) {
  if (paused != 0 || player.lives <= 0) return;
  want[ACT_SHOT] = 1;
  if (stage_clear != 0) return;
  if (bomb_cooldown > 0) bomb_cooldown--;
  const double sx = player.parts[5].x, sy = player.parts[5].y;
  LookAtField(sx, sy);
  if (human_pass % kHumanDecisionPasses == 0) DecideAsHuman(sx, sy, StepsPerFrame());
  if (stick_next_at >= 0 && human_pass >= stick_next_at) {
    stick = stick_next;
    stick_next_at = -1;
  }
  if (stick_stop_at >= 0 && stick_next_at < 0 && human_pass >= stick_stop_at) {
    stick.dirs = 0;
    stick_stop_at = -1;
  }
  SetStick(want, stick.dirs, stick.slow);
  if (bomb_at >= 0 && human_pass >= bomb_at) {
    bomb_at = -1;
    BombIfTrapped(true, want);
  }
  human_pass++;
}

}  // namespace

void StartAutopilot(FILE* log) {
  key_log = log;
  // Everything up, in the kit too, so that nothing is left held from before.
  memset(keys_down, 0, sizeof keys_down);
  pad_down = 0;
  for (int code = 0; code < 256; code++) SetScriptedKey(code, 0);
  for (int bit = 0; bit < 16; bit++) SetScriptedPadBit(bit, 0);
  ForgetRun();
  as_human = false;
  finished = 0;
  runs_wanted = 1;
  runs_ended = 0;
  autopilot_last_run = AutopilotRunView{};
  BuildPlans();
  SetScriptedInput(1);
}

void AutopilotPass() {
  int want[ACT_COUNT] = {};
  int enter = 0;
  autopilot_view = AutopilotView{};
  autopilot_view.frame = frame_count;
  autopilot_view.target = -1;
  if (plan_count == 0) BuildPlans();
  if (!finished) {
    if (scene == kSceneGame) {
      started_run = 1;
      autopilot_last_run = {stage_frame, player.lives, bom.num, stage_clear};
      if (as_human) {
        PlayGameAsHuman(want);
      } else {
        PlayGame(want);
      }
    } else if (scene == kSceneTitle) {
      PlayTitle(want, &enter);
    }
  }
  Press(want, enter);
}

void SetAutopilotSkill(AutopilotSkill skill, uint32_t seed) {
  as_human = skill == AutopilotSkill::kHuman;
  noise_state = seed;
}

bool ParseAutopilotSkill(const std::string& text, AutopilotSkill* out) {
  if (text == "expert") {
    *out = AutopilotSkill::kExpert;
  } else if (text == "human") {
    *out = AutopilotSkill::kHuman;
  } else {
    return false;
  }
  return true;
}

int AutopilotFinished() {
  return finished;
}

void SetAutopilotRuns(int runs) {
  runs_wanted = runs > 1 ? runs : 1;
}

int AutopilotRunsEnded() {
  return runs_ended;
}
