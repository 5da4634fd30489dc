// Replays: the file format, the checkpoint hash of a run's state, and the
// recorder and player that the runner drives from its pass hooks.
#include "harness/replay.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/pause_menu.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/overlays.h"
#include "play/player_shots.h"

namespace {

// Records a game run as text and plays it back, comparing state hashes along the way to tell
// whether the replayed run still matches. Both directions share one Session and are driven by two
// hooks: ReplayPassStart acts before input is polled, ReplayAfterPresent once the pass is done.
// Recording samples the action slots after each pass, keeps only changes, and hands the result to
// FormatReplay. Playback gets its data from ParseReplay, turns the slots back into scripted keys
// and pad bits, and compares each stored checkpoint with a fresh one. FinishReplay must come last,
// as it writes a run that is still open and yields the exit status.
constexpr const char* kMagic = "mojidan-replay";
// The order is the index order of ComputeCheckpoint's hashes. It is also written into the file's
// "checkpoint" line, so renaming or reordering a part makes ParseReplay refuse files written
// before the change.
constexpr const char* kPartNames[kCheckpointParts] = {"run",  "ship", "enemies", "fire",
                                                      "boss", "grid", "effects"};
// Larger files are not ours: a whole-stage run is a few hundred kilobytes.
constexpr size_t kMaxReplayBytes = 64u << 20;
// The title takes input from the third pass on; this many passes without the
// run starting means it never will.
constexpr int kMaxWaitPasses = 600;

// FNV-1a over 64-bit words, with a fold so that high bits reach the low ones.
struct Hasher {
  uint64_t h = 0xcbf29ce484222325ull;

  // The result depends on the order of the words, so moving a field within any hash function
  // changes its checkpoints just as adding or removing one does.
  void Word(uint64_t v) {
    h = (h ^ v) * 0x100000001b3ull;
    h ^= h >> 32;
  }
  void Int(int64_t v) { Word(static_cast<uint64_t>(v)); }
  // Hashes the exact bit pattern, with no tolerance: a difference in the last bit counts as a
  // desync, and 0.0 and -0.0 hash differently.
  void Real(double v) { Word(std::bit_cast<uint64_t>(v)); }
  // Only the bytes up to the terminator: what follows it is never read.
  void Text(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != '\0') {
      Word(static_cast<unsigned char>(s[n]));
      n++;
    }
    // The length closes the text, so that neighbouring strings cannot run together: "ab" then "c"
    // hashes differently from "a" then "bc". An empty text still contributes its 0.
    Int(static_cast<int64_t>(n));
  }
  void Glyph(const GlyphPart& g) {
    Text(g.text, sizeof g.text);
    Int(g.shown);
    Int(g.line_break);
    Int(g.text_w);
    Int(g.text_h);
    Real(g.x);
    Real(g.y);
    Real(g.red);
    Real(g.green);
    Real(g.blue);
  }
  // The slot number goes in first, so the same bullet sitting in another slot gives another hash.
  void BulletRecord(int slot, const Bullet& b) {
    Int(slot);
    Text(b.text, sizeof b.text);
    Int(b.state);
    Int(b.kind);
    Int(b.as_image);
    Int(b.age);
    Int(b.mode);
    Int(b.cull_delay);
    Int(b.additive);
    Int(b.red);
    Int(b.green);
    Int(b.blue);
    Real(b.x);
    Real(b.y);
    Real(b.angle);
    Real(b.speed);
  }
};

uint64_t HashRun() {
  Hasher h;
  // frame_count is left out: an interrupted recording takes its last checkpoint
  // after the loop has counted its final pass.
  for (int32_t v : {scene, stage_frame, stage, stage_clear, clear_age, paused, pause_fading,
                    pause_fade_count, static_cast<int32_t>(draw_level), fade.active, fade.count,
                    fade.target_scene, fade.target_select, SelectNum, double_speed}) {
    h.Int(v);
  }
  return h.h;
}

uint64_t HashShip() {
  Hasher h;
  // Takes seven parts whatever part_count says; the count itself is hashed below.
  for (int i = 0; i < 7; i++) h.Glyph(player.parts[i]);
  for (int32_t v : {player.state, player.part_count, player.state_age, player.power, player.lives,
                    player.invincible, player.shot_timer, player.hit_stop_age, player.hit_stop}) {
    h.Int(v);
  }
  for (int k = 0; k < kPlayerShots; k++) {
    const PlayerShot& s = player_shots[k];
    // What a finished shot leaves behind in its slot does not count, while the index of each live
    // shot does. The enemy, shot group, burst and effect loops follow the same rule.
    if (s.active == 0) continue;
    h.Int(k);
    h.Glyph(s.parts[0]);
    for (int32_t v : {s.active, s.damage, s.age, s.font}) h.Int(v);
    h.Real(s.angle);
    h.Real(s.speed);
  }
  return h.h;
}

uint64_t HashEnemies() {
  Hasher h;
  h.Int(spawn_rows);
  for (int k = 0; k < kEnemies; k++) {
    const Enemy& e = enemies[k];
    if (e.alive == 0) continue;
    h.Int(k);
    for (const GlyphPart& g : e.parts) h.Glyph(g);
    for (int32_t v : {e.part_count, e.font, e.alive, e.age, e.move, e.shape, e.hp, e.max_hp,
                      e.burst_kind, e.fire_at, e.shot_pattern, e.bullet_kind, e.bullet_font,
                      e.turn_at, e.bullet_red, e.bullet_green, e.bullet_blue}) {
      h.Int(v);
    }
    for (int32_t v : e.extra) h.Int(v);
    for (double v : {e.vx, e.vy, e.speed, e.angle}) h.Real(v);
  }
  return h.h;
}

uint64_t HashFire() {
  Hasher h;
  for (int k = 0; k < kShotGroups; k++) {
    const ShotGroup& g = shot_groups[k];
    // An idle group is skipped together with its bullets, even if some of them still have a
    // nonzero state.
    if (g.state == 0) continue;
    h.Int(k);
    for (int32_t v : {g.state, g.pattern, g.frame, g.owner, g.font, g.laser_on}) h.Int(v);
    h.Real(g.saved_angle);
    for (int n = 0; n < kGroupBullets; n++) {
      if (g.bullets[n].state != 0) h.BulletRecord(n, g.bullets[n]);
    }
  }
  return h.h;
}

uint64_t HashBoss() {
  Hasher h;
  // Only the loop bound is clamped to 0..256; the raw part_count is hashed further down. A count
  // of 300 hashes 256 parts and then the number 300.
  const int parts = boss.part_count < 0 ? 0 : (boss.part_count > 256 ? 256 : boss.part_count);
  for (int i = 0; i < parts; i++) {
    h.Glyph(boss.parts[i]);
    h.Real(boss.draw_x[i]);
    h.Real(boss.draw_y[i]);
  }
  for (int32_t v : {boss.part_count, boss.font, boss.active, boss.phase, boss.entry_age, boss.state,
                    boss.time_left, boss.hp, boss.max_hp, boss.defeat_wave, boss.defeat_wave_age,
                    boss.gliding, boss.glide_age, boss.glide_frames}) {
    h.Int(v);
  }
  for (int32_t v : boss.appear_frame) h.Int(v);
  for (int32_t v : boss.phase_hp) h.Int(v);
  for (int32_t v : boss.last_phase) h.Int(v);
  for (double v : {boss.glide_decel_x, boss.glide_speed_x, boss.glide_decel_y, boss.glide_speed_y,
                   boss.glide_from_x, boss.glide_from_y}) {
    h.Real(v);
  }
  // Unlike the groups in HashFire, these fields are hashed even while state is 0, so leftovers in
  // them do matter here.
  const BossShots& s = boss_shots;
  for (int32_t v : {s.state, s.pattern, s.frame, s.owner, s.font, s.laser_on}) h.Int(v);
  h.Real(s.saved_angle);
  for (int n = 0; n < kBossBullets; n++) {
    if (s.bullets[n].state != 0) h.BulletRecord(n, s.bullets[n]);
  }
  return h.h;
}

uint64_t HashGrid() {
  Hasher h;
  h.Int(point.visible);
  h.Int(point.state);
  h.Int(point.step_index);
  h.Real(aura_radius);
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  // Keeps the walk inside the cells array when the reported extent is larger. Cells beyond the
  // extent do not enter the hash.
  if (cols > kGridCols) cols = kGridCols;
  if (rows > kGridRows) rows = kGridRows;
  for (int i = 0; i < cols; i++) {
    for (int j = 0; j < rows; j++) {
      const GridCell& c = point.cells[i][j];
      h.Int(c.shown);
      h.Real(c.red);
      h.Real(c.green);
      h.Real(c.blue);
      h.Int(point.lit[i][j]);
    }
  }
  return h.h;
}

uint64_t HashEffects() {
  Hasher h;
  for (int32_t v : {bom.active, bom.age, bom.num, bom.restock}) h.Int(v);
  // Lasers are hashed whether on or off, so values left in one that is off are part of the
  // checkpoint.
  for (const Laser& l : lasers) {
    for (int32_t v :
         {l.on, l.age, l.reach, l.reach_max, l.width_div, l.beams, l.duration, l.sets}) {
      h.Int(v);
    }
    for (double v : {l.spin, l.angle[0], l.angle[1]}) h.Real(v);
  }
  for (int k = 0; k < kBursts; k++) {
    const Burst& b = bursts[k];
    if (b.active == 0) continue;
    for (int32_t v : {k, b.active, b.age, b.kind}) h.Int(v);
    h.Real(b.x);
    h.Real(b.y);
  }
  for (int k = 0; k < kEffects; k++) {
    const Effect& fx = effects[k];
    if (fx.active == 0) continue;
    h.Int(k);
    h.Glyph(fx.parts[0]);
    for (int32_t v : {fx.active, fx.age, fx.orb, fx.kind, fx.image, fx.blend}) h.Int(v);
    for (double v : {fx.x, fx.y, fx.scale, fx.rotation, fx.speed, fx.heading, fx.alpha}) {
      h.Real(v);
    }
  }
  const StageTitle& t = stage_title;
  for (int32_t v : {t.active, t.count, t.font, t.age, t.show_at}) h.Int(v);
  for (int i = 0; i < t.count && i < 256; i++) h.Glyph(t.letters[i]);
  for (int32_t v : {flash.active, flash.age, flash.mode, flash.duration}) h.Int(v);
  h.Real(flash.alpha);
  return h.h;
}

// --- The file ---

uint64_t TextChecksum(const std::string& text) {
  Hasher h;
  for (unsigned char c : text) h.Word(c);
  return h.h;
}

void AppendF(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends at most 255 bytes per call, because vsnprintf returns the length it wanted rather than
// what fitted: a result of 300 appends the 255 in the buffer. A negative result appends nothing.
// Longer lines have to be built from several calls.
void AppendF(std::string* out, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) out->append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream ss(line);
  std::string w;
  while (ss >> w) words.push_back(w);
  return words;
}

bool ToInt64(const std::string& s, int64_t min, int64_t max, int64_t* out) {
  // Twenty characters are just enough for the longest 64-bit value, -9223372036854775808.
  if (s.empty() || s.size() > 20) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an earlier error would
  // otherwise make a good number fail.
  errno = 0;
  long long v = strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// Accepts exactly the form that "%016" PRIx64 writes: 16 digits, lower case only. Sixteen hex
// digits fill 64 bits, so the conversion below cannot overflow.
bool ToHex64(const std::string& s, uint64_t* out) {
  if (s.size() != 16) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  *out = strtoull(s.c_str(), nullptr, 16);
  return true;
}

bool ValidState(const std::string& s) {
  if (s.size() != kReplaySlots) return false;
  for (char c : s) {
    if (c != kSlotUp && c != kSlotPressed && c != kSlotHeld) return false;
  }
  return true;
}

// --- The runner's side ---

enum class Mode { kOff, kRecording, kPlaying };
// Playback goes from kWaiting to kInRun or kFailed, and from kInRun to kMatched or kDesync. The
// last three are final, and FinishReplay maps them to the exit status.
enum class Phase { kWaiting, kInRun, kMatched, kDesync, kFailed };

// StartRecording and StartPlayback replace the whole record, so nothing from an earlier use leaks
// into the next.
struct Session {
  Mode mode = Mode::kOff;
  std::string path;

  // Recording.
  int runs_started = 0;
  bool in_run = false;
  // A run starts while the scene is still the title, so leaving the game scene counts as the end
  // only after it has been entered once.
  bool seen_game = false;
  bool write_failed = false;
  // Frame of the last recorded pass. FinishReplay needs it because frame_count may already have
  // moved on by then.
  int32_t last_frame = 0;
  int32_t poll_pads[ACT_COUNT] = {};
  // The state last written to rec.inputs, against which the next pass is compared.
  char last_state[kReplaySlots] = {};
  Replay rec;

  // Playback.
  Replay play;
  Phase phase = Phase::kWaiting;
  // Index of the first input line not yet applied; it only moves forward, as next_checkpoint does.
  size_t next_input = 0;
  size_t next_checkpoint = 0;
  // Keeps its value between passes, since the file has lines only for frames in which something
  // changed.
  char wanted[kReplaySlots] = {};
  // Which input holds each action down: 0 none, 1 key, 2 pad. PlanPlaybackInput reads and updates
  // it, so it has to survive from pass to pass.
  int8_t source[ACT_COUNT] = {};
  uint8_t key_down[256] = {};
  int32_t pad_bits = 0;
  bool enter_down = false;
  int wait_passes = 0;
};
Session session;

// True in the pass in which the title menu has just started a run: the run start
// cleared the fade record and the menu then asked for the fade into the game.
bool RunStartedThisPass() {
  return func_state == kFuncRunScenes && scene == kSceneTitle && fade.active == 1 &&
         fade.target_scene == kSceneGame && fade.count == 0;
}

// Frames count from 0 at the pass that started the run: with start_frame 100, a frame_count of 160
// is frame 60. In playback the result means something only once PlaybackAfterPresent has set
// frame_count to the recorded start.
int32_t RunFrame() {
  const int32_t start =
      session.mode == Mode::kPlaying ? session.play.start_frame : session.rec.start_frame;
  return frame_count - start;
}

// The slots as the game reads them in this pass: each action through the pad
// button it was merged into when the input was polled.
void SampleSlots(char out[kReplaySlots]) {
  for (int a = 0; a < ACT_COUNT; a++) {
    // The unsigned cast turns a negative binding into a huge number, so the single test below
    // covers both ends of the range. An action outside 0..15 is recorded as up.
    const uint32_t p = static_cast<uint32_t>(session.poll_pads[a]);
    out[a] = p < 16 ? SlotState(state_eith[p]) : kSlotUp;
  }
  out[kReplayEnterSlot] = SlotState(state_key[kKeyEnter]);
}

// Hashes the state as it is at the moment of the call; the frame is only a label, so the caller
// must pass the one that this state belongs to.
void AddCheckpoint(Replay* replay, int32_t frame) {
  ReplayCheckpoint cp{};
  cp.frame = frame;
  ComputeCheckpoint(cp.hash);
  replay->checkpoints.push_back(cp);
}

void WriteRecording() {
  session.rec.end_frame = session.last_frame;
  const std::string path = ReplayPathForRun(session.path, session.runs_started);
  const std::string text = FormatReplay(session.rec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test flushes the buffer, so that a full disk shows up as a failed stream
  // instead of going unnoticed.
  out.close();
  if (!out) {
    fprintf(stderr, "mojidan: cannot write the replay %s\n", path.c_str());
    // Stays set for the rest of the session: FinishReplay returns 2 even if later runs are written
    // without trouble.
    session.write_failed = true;
    return;
  }
  fprintf(stderr, "mojidan: replay of run %d written to %s (%d frames%s)\n", session.runs_started,
          path.c_str(), session.rec.end_frame + 1,
          session.rec.interrupted ? ", ended with the program" : "");
}

// Runs after the pass in which the title started the run, so that pass becomes frame 0. It takes
// no checkpoint; the first usually falls on frame 60.
void BeginRecordedRun() {
  Replay& r = session.rec;
  r = Replay{};
  r.inputs.reserve(4096);
  r.checkpoints.reserve(512);
  // A seed of the run's own, drawn from the session's numbers: with --seed the
  // whole session, run seeds included, is repeatable.
  r.seed = static_cast<uint32_t>(RandomInt(0x7FFFFFFF));
  // Reseeding with the number just drawn puts the generator into the state that playback reaches
  // by seeding with the stored value.
  SeedRandom(r.seed);
  r.double_speed = double_speed;
  r.start_frame = frame_count;
  // The flash as it stands at the start of the run; playback puts the same values back before
  // comparing anything.
  r.carry = {flash.active, flash.age, flash.mode, flash.duration, flash.alpha};
  session.runs_started += 1;
  session.in_run = true;
  session.seen_game = false;
  session.last_frame = 0;
  // Frame 0 is stored even when every slot is up, because ParseReplay demands that the input lines
  // start there.
  ReplayInput first{};
  SampleSlots(first.state);
  r.inputs.push_back(first);
  memcpy(session.last_state, first.state, kReplaySlots);
}

void RecordAfterPresent() {
  if (!session.in_run) {
    if (RunStartedThisPass()) BeginRecordedRun();
    return;
  }
  const int32_t frame = RunFrame();
  ReplayInput in{};
  in.frame = frame;
  SampleSlots(in.state);
  // Stores changes only. An action that goes down in frame 10 and is released in frame 110 makes
  // three lines: 'p' at 10, 'h' at 11 and '.' at 110.
  if (memcmp(in.state, session.last_state, kReplaySlots) != 0) {
    session.rec.inputs.push_back(in);
    memcpy(session.last_state, in.state, kReplaySlots);
  }
  if (scene == kSceneGame) session.seen_game = true;
  // The run ends at the fade's midpoint, when the scene leaves the game.
  const bool ended = session.seen_game && scene != 1;
  session.last_frame = frame;
  // The last frame gets a checkpoint even off the 60-frame beat, as ParseReplay requires: a run
  // ending at frame 150 has them at 60, 120 and 150. When both conditions hold, one is still
  // enough.
  if (frame % kCheckpointEvery == 0 || ended) AddCheckpoint(&session.rec, frame);
  if (ended) {
    session.in_run = false;
    WriteRecording();
  }
}

// Sends all 256 keys and 16 pad bits every time, so an input that is no longer wanted is released
// and does not stay down.
void ApplyScripted() {
  for (int code = 0; code < 256; code++) SetScriptedKey(code, session.key_down[code]);
  for (int bit = 0; bit < 16; bit++) SetScriptedPadBit(bit, (session.pad_bits >> bit) & 1);
}

void ReleaseAll() {
  memset(session.key_down, 0, sizeof session.key_down);
  session.pad_bits = 0;
  ApplyScripted();
}

// Must run before the pass polls its input, since what it scripts is meant for that same poll.
void PlaybackPassStart() {
  Session& s = session;
  if (s.phase == Phase::kWaiting) {
    // Enter on "ゲームスタート" at the first title frame that takes it.
    ReleaseAll();
    if (func_state != kFuncRunScenes) return;
    // Counts only passes that run scenes, so time spent in other states before that does not use
    // up the limit.
    if (++s.wait_passes > kMaxWaitPasses) {
      fprintf(stderr, "mojidan: replay %s: the title menu did not start the run\n", s.path.c_str());
      s.phase = Phase::kFailed;
      RequestClose();
      return;
    }
    const bool ready = scene == kSceneTitle && fade.active == 0 && SelectNum == 0;
    // Alternates between down and up while the title is ready, so a press that was not taken is
    // followed by a release and then a fresh press. Enter is let go as soon as the title stops
    // being ready.
    s.enter_down = ready && !s.enter_down;
    s.key_down[kKeyEnter] = s.enter_down ? 1 : 0;
    ApplyScripted();
    return;
  }
  if (s.phase != Phase::kInRun) {
    ReleaseAll();
    return;
  }
  const int32_t frame = RunFrame();
  // Takes every line that is due and lets the latest win. The first call in this phase comes in
  // the pass after frame 0, so it picks up the line of frame 0 and then that of frame 1, if there
  // is one.
  while (s.next_input < s.play.inputs.size() && s.play.inputs[s.next_input].frame <= frame) {
    memcpy(s.wanted, s.play.inputs[s.next_input].state, kReplaySlots);
    s.next_input++;
  }
  // The bindings in force now are the ones this pass's polling merges with.
  PlanPlaybackInput(s.wanted, key_bind, pad_bind, s.source, s.key_down, &s.pad_bits);
  ApplyScripted();
}

// To be called only when at least one part differs; otherwise first would be -1 and index outside
// the arrays.
void ReportDesync(int32_t frame, const ReplayCheckpoint& recorded, const uint64_t now[]) {
  const int first = FirstDifferingPart(recorded.hash, now);
  std::string others;
  for (int p = first + 1; p < kCheckpointParts; p++) {
    if (recorded.hash[p] != now[p]) {
      others += others.empty() ? "" : ", ";
      others += kPartNames[p];
    }
  }
  fprintf(stderr,
          "mojidan: replay %s: desync at frame %d of the run (pass %d): first differing "
          "record: %s (recorded %016" PRIx64 ", replayed %016" PRIx64 ")%s%s\n",
          session.path.c_str(), frame, frame_count, kPartNames[first], recorded.hash[first],
          now[first], others.empty() ? "" : "; also differing: ", others.c_str());
}

void PlaybackAfterPresent() {
  Session& s = session;
  if (s.phase == Phase::kWaiting) {
    if (!RunStartedThisPass()) return;
    // The run's start as it was recorded: the frame count (the grid's aura and
    // the boss's bob follow it), the seed, the speed, and the flash it inherited.
    frame_count = s.play.start_frame;
    SeedRandom(s.play.seed);
    double_speed = s.play.double_speed;
    const ReplayCarry& c = s.play.carry;
    flash.active = c.flash_active;
    flash.age = c.flash_age;
    flash.mode = c.flash_mode;
    flash.duration = c.flash_duration;
    flash.alpha = c.flash_alpha;
    // Falls through on purpose: a recording interrupted in its first pass has its checkpoint and
    // its end at frame 0, and both are handled in this same call.
    s.phase = Phase::kInRun;
  }
  if (s.phase != Phase::kInRun) return;
  const int32_t frame = RunFrame();
  if (s.next_checkpoint < s.play.checkpoints.size() &&
      s.play.checkpoints[s.next_checkpoint].frame == frame) {
    const ReplayCheckpoint& recorded = s.play.checkpoints[s.next_checkpoint++];
    uint64_t now[kCheckpointParts];
    ComputeCheckpoint(now);
    if (FirstDifferingPart(recorded.hash, now) >= 0) {
      ReportDesync(frame, recorded, now);
      s.phase = Phase::kDesync;
      RequestClose();
      // Leaves before the end test, so a difference in the very last checkpoint is not also
      // reported as a match.
      return;
    }
  }
  // ParseReplay guarantees a checkpoint at end_frame, so by the time this holds the final state
  // has been compared as well.
  if (frame >= s.play.end_frame) {
    fprintf(stderr, "mojidan: replay %s: matched, %zu checkpoints over frames 0 to %d%s\n",
            s.path.c_str(), s.play.checkpoints.size(), s.play.end_frame,
            s.play.interrupted ? " (the recording ended with the program)" : "");
    s.phase = Phase::kMatched;
    RequestClose();
  }
}

}  // namespace

const char* CheckpointPartName(int part) {
  return part >= 0 && part < kCheckpointParts ? kPartNames[part] : "?";
}

// One hash per part instead of a single one for everything, so that a mismatch can name the
// records it lies in.
void ComputeCheckpoint(uint64_t hash[kCheckpointParts]) {
  hash[0] = HashRun();
  hash[1] = HashShip();
  hash[2] = HashEnemies();
  hash[3] = HashFire();
  hash[4] = HashBoss();
  hash[5] = HashGrid();
  hash[6] = HashEffects();
}

int FirstDifferingPart(const uint64_t a[kCheckpointParts], const uint64_t b[kCheckpointParts]) {
  for (int p = 0; p < kCheckpointParts; p++) {
    if (a[p] != b[p]) return p;
  }
  return -1;
}

char SlotState(int32_t hold_count) {
  if (hold_count == 1) return kSlotPressed;
  return hold_count > 1 ? kSlotHeld : kSlotUp;
}

std::string ReplayPathForRun(const std::string& path, int run) {
  if (run <= 1) return path;
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  // A dot that starts the name (".replay") or sits in a folder name is no extension.
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(run) + path.substr(dot);
}

// Rebuilds the full set of inputs for each pass from wanted and the carried source. With both a
// key and a pad button bound, wanting 'p', 'p', 'h', '.' in successive passes gives sources 1, 2,
// 2, 0: the second press moves to the pad while the key is let go.
void PlanPlaybackInput(const char wanted[kReplaySlots], const int32_t keys[ACT_COUNT],
                       const int32_t pads[ACT_COUNT], int8_t source[ACT_COUNT],
                       uint8_t key_down[256], int32_t* pad_bits) {
  memset(key_down, 0, 256);
  *pad_bits = 0;
  for (int a = 0; a < ACT_COUNT; a++) {
    // Only the low 8 bits of a key binding count; 0 is no key and Escape (1) would
    // end the program. Pad bindings outside 0..15 reach nothing.
    const int key = keys[a] & 0xFF;
    const bool has_key = key >= 2 && key < kKeyCodeLimit;
    const bool has_pad = pads[a] >= 0 && pads[a] < 16;
    const int8_t primary = has_key ? 1 : (has_pad ? 2 : 0);
    int8_t s = source[a];
    // The binding can change during a run; a source whose input is gone is dropped, and the action
    // is then treated as not being down.
    if ((s == 1 && !has_key) || (s == 2 && !has_pad)) s = 0;
    if (wanted[a] == kSlotPressed) {
      if (s == 0) {
        s = primary;
      } else {
        // Still down: only the other input can make a fresh press.
        const int8_t other = s == 1 ? (has_pad ? 2 : 0) : (has_key ? 1 : 0);
        // With only one usable input there is nothing to switch to, and the action stays on the
        // one it has.
        if (other != 0) s = other;
      }
    } else if (wanted[a] == kSlotHeld) {
      // Held without a source, for example after the binding went away: start pressing it now.
      // Otherwise it stays on the input that already holds it, which need not be the key.
      if (s == 0) s = primary;
    } else {
      s = 0;
    }
    source[a] = s;
    if (s == 1) key_down[key] = 1;
    if (s == 2) *pad_bits |= 1 << pads[a];
  }
  // Added on top of the actions, so Enter is down if either this slot or an action bound to that
  // key wants it.
  if (wanted[kReplayEnterSlot] != kSlotUp) key_down[kKeyEnter] = 1;
}

std::string FormatReplay(const Replay& r) {
  std::string out;
  out.reserve(64 + r.inputs.size() * 20 + r.checkpoints.size() * 130);
  AppendF(&out, "%s %d\n", kMagic, kReplayVersion);
  AppendF(&out, "seed %" PRIu32 "\n", r.seed);
  AppendF(&out, "double_speed %" PRId32 "\n", r.double_speed);
  AppendF(&out, "start_frame %" PRId32 "\n", r.start_frame);
  // The alpha is written as its bits, not as a decimal number, so it comes back exactly; the
  // checkpoint hashes would notice any rounding.
  AppendF(&out, "carry flash %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %016" PRIx64 "\n",
          r.carry.flash_active, r.carry.flash_age, r.carry.flash_mode, r.carry.flash_duration,
          std::bit_cast<uint64_t>(r.carry.flash_alpha));
  out += "checkpoint";
  for (const char* name : kPartNames) {
    out += ' ';
    out += name;
  }
  out += '\n';
  // Input and checkpoint lines in frame order; within a frame the input comes
  // first, as it is read before the checkpoint is taken.
  size_t i = 0, c = 0;
  while (i < r.inputs.size() || c < r.checkpoints.size()) {
    if (i < r.inputs.size() &&
        (c >= r.checkpoints.size() || r.inputs[i].frame <= r.checkpoints[c].frame)) {
      AppendF(&out, "i %" PRId32 " %.*s\n", r.inputs[i].frame, kReplaySlots, r.inputs[i].state);
      i++;
    } else {
      const ReplayCheckpoint& cp = r.checkpoints[c++];
      AppendF(&out, "c %" PRId32, cp.frame);
      for (uint64_t h : cp.hash) AppendF(&out, " %016" PRIx64, h);
      out += '\n';
    }
  }
  AppendF(&out, "end %" PRId32 "%s\n", r.end_frame, r.interrupted ? " interrupted" : "");
  // The checksum is computed before anything of this line is appended, so it covers all the text
  // up to and including the newline of the "end" line.
  AppendF(&out, "sum %016" PRIx64 "\n", TextChecksum(out));
  return out;
}

// Checks run from the outside in: size, magic, version, closing lines and checksum, and only then
// the content line by line. On failure *out may be partly filled, so it is usable only after true.
bool ParseReplay(const std::string& text, Replay* out, std::string* error) {
  *out = Replay{};
  if (text.size() > kMaxReplayBytes) {
    *error = "too large to be a replay";
    return false;
  }
  // Lines without their ends; a CR before the LF is dropped, so that a copy with
  // Windows line ends still reads.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = nl + 1;
  }
  // rfind with position 0 tests only the start of the line, which makes it a starts-with check.
  if (lines.empty() || lines[0].rfind(std::string(kMagic) + " ", 0) != 0) {
    *error = "not a mojidan replay (it does not start with \"mojidan-replay\")";
    return false;
  }
  int64_t version = 0;
  if (!ToInt64(lines[0].substr(strlen(kMagic) + 1), 1, 1000000, &version)) {
    *error = "line 1: bad format version";
    return false;
  }
  if (version != kReplayVersion) {
    *error = "replay format version " + std::to_string(version) + "; this build reads version " +
             std::to_string(kReplayVersion);
    return false;
  }
  size_t n = lines.size();
  while (n > 0 && lines[n - 1].empty()) n--;
  if (n < 2 || lines[n - 1].rfind("sum ", 0) != 0 || lines[n - 2].rfind("end ", 0) != 0) {
    *error = "the file stops before its end and checksum lines (truncated?)";
    return false;
  }
  // Rebuilt from the split lines with plain LF ends, so a copy with CR LF still gives the sum the
  // writer computed. The loop stops short of the "sum" line, which is not part of its own
  // checksum.
  std::string body;
  for (size_t k = 0; k + 1 < n; k++) {
    body += lines[k];
    body += '\n';
  }
  uint64_t sum = 0;
  if (!ToHex64(lines[n - 1].substr(4), &sum) || sum != TextChecksum(body)) {
    *error = "checksum mismatch: the file has been changed or damaged";
    return false;
  }

  // Takes an index counted from 0 and reports it counted from 1, as an editor shows it.
  auto fail = [&](size_t k, const std::string& why) {
    *error = "line " + std::to_string(k + 1) + ": " + why;
    return false;
  };
  std::string parts_line = "checkpoint";
  for (const char* name : kPartNames) parts_line += std::string(" ") + name;
  const char* const header[] = {"seed", "double_speed", "start_frame", "carry", "checkpoint"};
  // One magic line, five header lines, then "end" and "sum" make at least 8 lines, so the header
  // loop below cannot run into the closing ones.
  if (n < 1 + std::size(header) + 2) return fail(n - 1, "header lines missing");
  for (size_t h = 0; h < std::size(header); h++) {
    const size_t k = 1 + h;
    const std::vector<std::string> w = SplitWords(lines[k]);
    int64_t v = 0;
    if (w.empty() || w[0] != header[h]) {
      return fail(k, std::string("expected the \"") + header[h] + "\" line");
    }
    if (h == 0) {
      if (w.size() != 2 || !ToInt64(w[1], 0, 0xFFFFFFFFLL, &v)) return fail(k, "bad seed");
      out->seed = static_cast<uint32_t>(v);
    } else if (h == 1) {
      if (w.size() != 2 || !ToInt64(w[1], INT32_MIN, INT32_MAX, &v)) {
        return fail(k, "bad double_speed");
      }
      out->double_speed = static_cast<int32_t>(v);
    } else if (h == 2) {
      if (w.size() != 2 || !ToInt64(w[1], 0, INT32_MAX, &v)) return fail(k, "bad start_frame");
      out->start_frame = static_cast<int32_t>(v);
    } else if (h == 3) {
      int64_t f[4];
      uint64_t alpha = 0;
      if (w.size() != 7 || w[1] != "flash" || !ToHex64(w[6], &alpha)) return fail(k, "bad carry");
      for (int j = 0; j < 4; j++) {
        if (!ToInt64(w[2 + j], INT32_MIN, INT32_MAX, &f[j])) return fail(k, "bad carry");
      }
      out->carry = {static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]),
                    static_cast<int32_t>(f[2]), static_cast<int32_t>(f[3]),
                    std::bit_cast<double>(alpha)};
    } else if (lines[k] != parts_line) {
      return fail(k, "checkpoint parts differ from this build's: \"" + parts_line + "\"");
    }
  }

  // Index of the "end" line; input and checkpoint lines lie between the header and it.
  const size_t body_end = n - 2;
  for (size_t k = 1 + std::size(header); k < body_end; k++) {
    const std::vector<std::string> w = SplitWords(lines[k]);
    int64_t frame = 0;
    if (w.size() < 2 || !ToInt64(w[1], 0, INT32_MAX, &frame)) {
      return fail(k, "expected \"i FRAME STATE\" or \"c FRAME HASHES\"");
    }
    if (w[0] == "i") {
      if (w.size() != 3 || !ValidState(w[2])) {
        return fail(k, "an input line is \"i FRAME\" and 9 of '.', 'p', 'h'");
      }
      // Strictly ascending from 0: playback walks the list once with an index and relies on this
      // order. The first line must be at frame 0, and a repeated frame is refused.
      if (out->inputs.empty() ? frame != 0 : frame <= out->inputs.back().frame) {
        return fail(k, "input frames must start at 0 and ascend");
      }
      ReplayInput in{};
      in.frame = static_cast<int32_t>(frame);
      memcpy(in.state, w[2].data(), kReplaySlots);
      out->inputs.push_back(in);
    } else if (w[0] == "c") {
      if (w.size() != 2 + kCheckpointParts) {
        return fail(k, "a checkpoint line is \"c FRAME\" and 7 hashes");
      }
      // A checkpoint out of order would block playback, which waits for the next one's frame to
      // equal the current frame before moving on.
      if (!out->checkpoints.empty() && frame <= out->checkpoints.back().frame) {
        return fail(k, "checkpoint frames must ascend");
      }
      ReplayCheckpoint cp{};
      cp.frame = static_cast<int32_t>(frame);
      for (int p = 0; p < kCheckpointParts; p++) {
        if (!ToHex64(w[2 + p], &cp.hash[p])) return fail(k, "bad checkpoint hash");
      }
      out->checkpoints.push_back(cp);
    } else {
      return fail(k, "expected \"i FRAME STATE\" or \"c FRAME HASHES\"");
    }
  }

  const std::vector<std::string> end = SplitWords(lines[body_end]);
  int64_t end_frame = 0;
  if (end.size() < 2 || end.size() > 3 || !ToInt64(end[1], 0, INT32_MAX, &end_frame) ||
      (end.size() == 3 && end[2] != "interrupted")) {
    return fail(body_end, "expected \"end FRAME\" or \"end FRAME interrupted\"");
  }
  out->end_frame = static_cast<int32_t>(end_frame);
  out->interrupted = end.size() == 3;
  if (out->inputs.empty()) return fail(body_end, "no input lines");
  if (out->inputs.back().frame > out->end_frame) return fail(body_end, "input after the end");
  // Without a checkpoint at the last frame, playback could report a match without having compared
  // the final state.
  if (out->checkpoints.empty() || out->checkpoints.back().frame != out->end_frame) {
    return fail(body_end, "no checkpoint at the end frame");
  }
  return true;
}

bool StartRecording(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // Tested before the game starts, so that an unusable folder shows at once and not after a whole
  // run has been played. The slash kept in dir makes "/x" check "/" and not an empty name.
  if (path.empty() || path.back() == '/' || access(dir.c_str(), W_OK) != 0) {
    fprintf(stderr, "mojidan: cannot write a replay into %s\n", dir.c_str());
    return false;
  }
  session = Session{};
  session.mode = Mode::kRecording;
  session.path = path;
  return true;
}

bool StartPlayback(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "mojidan: cannot read the replay %s\n", path.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Reset before parsing: if the file is refused, mode stays kOff and the hooks do nothing.
  session = Session{};
  std::string error;
  if (!ParseReplay(text.str(), &session.play, &error)) {
    fprintf(stderr, "mojidan: replay %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  session.mode = Mode::kPlaying;
  session.path = path;
  // Zero bytes are not the up state: PlanPlaybackInput presses Enter for anything in that slot
  // other than kSlotUp.
  memset(session.wanted, kSlotUp, sizeof session.wanted);
  SetScriptedInput(1);
  return true;
}

void ReplayPassStart() {
  if (session.mode == Mode::kRecording) {
    // The set that this pass's polling merges each action with.
    memcpy(session.poll_pads, pad_bind, sizeof session.poll_pads);
  } else if (session.mode == Mode::kPlaying) {
    PlaybackPassStart();
  }
}

void ReplayAfterPresent() {
  if (session.mode == Mode::kRecording) {
    RecordAfterPresent();
  } else if (session.mode == Mode::kPlaying) {
    PlaybackAfterPresent();
  }
}

// Returns 0 when neither recording nor playing.
int FinishReplay() {
  Session& s = session;
  if (s.mode == Mode::kRecording) {
    if (s.in_run) {
      // Nothing of the run has changed since its last pass: the loop left before
      // updating anything.
      s.rec.interrupted = true;
      // The last pass may already have its checkpoint, for instance when the program ends right
      // after frame 120. A second one at the same frame would make the file unreadable, since
      // checkpoint frames must ascend strictly.
      if (s.rec.checkpoints.empty() || s.rec.checkpoints.back().frame != s.last_frame) {
        AddCheckpoint(&s.rec, s.last_frame);
      }
      s.in_run = false;
      WriteRecording();
    }
    return s.write_failed ? 2 : 0;
  }
  if (s.mode != Mode::kPlaying) return 0;
  switch (s.phase) {
    case Phase::kMatched:
      return 0;
    case Phase::kDesync:
      return 3;
    case Phase::kFailed:
      return 4;
    // Still waiting or in the run: playback stopped before it could decide. Without a window that
    // is a failure (4); with one it counts as a normal end (0).
    default:
      break;
  }
  fprintf(stderr, "mojidan: replay %s: stopped before the run's end (frame %d of %d)\n",
          s.path.c_str(), s.phase == Phase::kInRun ? RunFrame() : 0, s.play.end_frame);
  return PlatformIsHeadless() ? 4 : 0;
}
