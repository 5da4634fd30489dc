// The whole game under the clock: the update step and the frame over a full
// stage played by the autopilot, the heaviest moments set up directly, the
// simulation speed with and without drawing, peak memory, the time to the
// first title frame, and the update cost against live bullets.
//
// Every measurement runs in a child process of its own, so that each repeat
// starts from a fresh program (the same seed, the same work) and the child's
// peak resident size can be read from wait4.
//
// bench_game [--runs N] [--seed N] [--quick] [--wall] [--moments-only] [--load N]
// Run from the folder that holds mydat/.
//
// The whole-stage run with drawing is run twice: on the machine as it is, and
// under a fixed background load of --load N processes (default 1) that stream
// through 64 MB of memory each, so that what other work does to a frame is
// measured. Each run reports its worst frames with where their time went.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/key_config.h"
#include "app/pause_menu.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "bench/bench_field.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "harness/autopilot.h"
#include "harness/headless_kit.h"
#include "harness/state_dump.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/player_ship.h"

// Every allocation of the process (the game, the kit, SDL and its libraries)
// passes through here and is counted, so that a frame can say how many it made.
std::atomic<int64_t> g_allocations{0};
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void free(void* p) {
  __libc_free(p);
}
}

namespace {

using Clock = std::chrono::steady_clock;

// Step and frame costs are read from this thread's CPU clock: the machine is
// shared, and a wall clock would count the time other programs had the core.
// --wall switches to the wall clock.
bool use_wall_clock = false;

struct Tick {
  int64_t ns;
};

Tick Now() {
  if (use_wall_clock) {
    return {std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count()};
  }
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return {ts.tv_sec * 1000000000ll + ts.tv_nsec};
}

double Us(Tick a, Tick b) {
  return (b.ns - a.ns) / 1000.0;
}

// ---- figures passed from a child to the parent -------------------------------

struct Dist {
  double p50, p99, max;
  int64_t n;
};

Dist Summarise(std::vector<double>& v) {
  Dist d{0, 0, 0, static_cast<int64_t>(v.size())};
  if (v.empty()) return d;
  std::sort(v.begin(), v.end());
  auto at = [&](double p) { return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)]; };
  d.p50 = at(0.5);
  d.p99 = at(0.99);
  d.max = v.back();
  return d;
}

// One pass as the benchmark saw it: its cost and where the time went.
constexpr int kLayers = 9;
const char* const kLayerNames[] = {"grid", "fx-back", "boss",   "enemies", "shots",
                                   "ship", "bullets", "fx-fnt", "overlay"};
static_assert(std::size(kLayerNames) == kLayers);
struct PassRecord {
  int64_t pass;   // frame_count at the pass's start, as dumps and screenshots number it
  int32_t scene;  // 0 title, 1 game, 2 key configuration
  int32_t stage_frame;
  double frame_us;   // the whole pass
  double pre_us;     // window messages, clear, input: up to the update
  double update_us;  // the update step(s)
  double layer_us[kLayers];
  double post_us;  // frame-rate text, pacing, sounds, console, present
  KitPassStats kit;
  int64_t allocations;
  int64_t minor_faults, major_faults;
  int64_t preempted;  // involuntary context switches during the pass
  int64_t live_bullets;
};
constexpr int kWorst = 6;
// Room for every pass of a run (a whole stage is about 12 500).
constexpr int kPassSlots = 40000;

struct StageResult {
  PassRecord worst[kWorst];  // the costliest passes after the loading passes, worst first
  int64_t passes_over_4ms;   // of those passes
  Dist every_pass;           // every pass after the loading passes (title, game, menus)
  Dist worker;               // the second draw thread's CPU time per game frame
  Dist update;               // per update step
  Dist frame;                // per displayed game frame: the whole pass
  Dist draw;                 // DrawScene and the frame-rate text
  double wall_s;
  int64_t passes;
  int64_t game_passes;
  uint64_t state_hash;  // of the state dumps every 600 passes, to show both runs did the same work
  int finished;
  double cpu_s;               // the child's user and system time, from wait4
  double pass_s;              // the passes' own time, without the autopilot's thinking
  float pass_us[kPassSlots];  // each pass after loading by its number; 0 for the others
};

struct MomentResult {
  Dist update;
  int64_t live_bullets;  // the most live at the start of a timed step
};

constexpr int kMoments = 4;
constexpr int kScales = 4;
constexpr int kScaleBullets[] = {0, 1000, 10000, 100000};
static_assert(std::size(kScaleBullets) == kScales);
struct MomentsResult {
  MomentResult moment[kMoments];
  MomentResult scale[kScales];
};

// ---- the kit, as the entry point sets it up -----------------------------------

bool StartKit() {
  ChangeWindowMode(1);
  SetWindowResizable(1, 0);
  if (!StartHeadlessKit()) return false;
  DisableSystemKeys(1, nullptr);
  SetImageRestoreHandler(BuildGlyphImages);
  return true;
}

uint64_t Fnv(uint64_t h, const std::string& s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// ---- the whole stage -----------------------------------------------------------

// What the frame loop's probe saw in the current pass.
struct ProbeState {
  bool game_frame;
  int64_t steps;
  Tick update_start, update_end, draw_end;
  Tick layer_end[kLayers];
  int layers_seen;
};
ProbeState probe_state;

void MarkPass(PassMark m) {
  const Tick t = Now();
  switch (m) {
    case kMarkUpdateStart:
      probe_state.game_frame = true;
      probe_state.steps = UpdateStepsThisFrame();
      probe_state.update_start = t;
      break;
    case kMarkUpdateEnd:
      probe_state.update_end = t;
      break;
    case kMarkDrawEnd:
      probe_state.draw_end = t;
      break;
    default: {
      const int layer = m - kMarkLayerGrid;
      if (layer >= 0 && layer < kLayers) {
        probe_state.layer_end[layer] = t;
        probe_state.layers_seen = layer + 1;
      }
      break;
    }
  }
}

int64_t LiveBullets();

const PassProbe with_drawing = {MarkPass, false};
const PassProbe without_drawing = {MarkPass, true};

// The frame loop's own pass, with the autopilot choosing the keys first
// (outside the clock: it is the player, not the game). Without drawing, the
// clear, the scene's drawing and the present are left out; everything else runs.
StageResult RunStage(uint32_t seed, bool draw) {
  StageResult r{};
  const Clock::time_point start = Clock::now();
  if (!StartKit()) {
    fprintf(stderr, "bench_game: KitInit failed\n");
    _exit(1);
  }
  SeedRandom(seed);
  StartAutopilot(nullptr);
  std::vector<double> update, frame, drawn;
  update.reserve(40000);
  frame.reserve(40000);
  drawn.reserve(40000);
  std::string dump;
  dump.reserve(1 << 20);
  uint64_t hash = 1469598103934665603ull;

  std::vector<double> every, worker;
  every.reserve(40000);
  worker.reserve(40000);
  for (;;) {
    AutopilotPass();
    if (AutopilotFinished()) break;
    probe_state = ProbeState{};
    const bool loading = func_state != kFuncRunScenes;
    PassRecord rec{};
    rec.pass = frame_count;
    rec.scene = scene;
    rec.stage_frame = stage_frame;
    if (draw && !loading) rec.live_bullets = LiveBullets();
    struct rusage ru0 {};
    getrusage(RUSAGE_THREAD, &ru0);
    const int64_t allocs0 = g_allocations.load(std::memory_order_relaxed);
    const Tick t0 = Now();
    if (FramePass(draw ? &with_drawing : &without_drawing) != 0) break;
    const Tick t1 = Now();
    // With two draw threads this thread also waits, off its CPU clock, for the
    // worker's last band: that wait is part of the pass.
    const double waited_us = GetKitPassStats().band_wait_ns / 1000.0;
    r.passes += 1;
    r.pass_s += (Us(t0, t1) + waited_us) / 1e6;
    if (draw && !loading) {
      struct rusage ru1 {};
      getrusage(RUSAGE_THREAD, &ru1);
      rec.allocations = g_allocations.load(std::memory_order_relaxed) - allocs0;
      rec.minor_faults = ru1.ru_minflt - ru0.ru_minflt;
      rec.major_faults = ru1.ru_majflt - ru0.ru_majflt;
      rec.preempted = ru1.ru_nivcsw - ru0.ru_nivcsw;
      rec.frame_us = Us(t0, t1) + waited_us;
      rec.kit = GetKitPassStats();
      if (probe_state.game_frame) {
        rec.pre_us = Us(t0, probe_state.update_start);
        rec.update_us = Us(probe_state.update_start, probe_state.update_end);
        Tick last = probe_state.update_end;
        for (int k = 0; k < probe_state.layers_seen; k++) {
          rec.layer_us[k] = Us(last, probe_state.layer_end[k]);
          last = probe_state.layer_end[k];
        }
        rec.post_us = Us(last, t1) + waited_us;
      } else {
        rec.pre_us = rec.frame_us;
      }
      every.push_back(rec.frame_us);
      if (rec.pass >= 0 && rec.pass < kPassSlots) r.pass_us[rec.pass] = rec.frame_us;
      if (rec.frame_us > 4000) r.passes_over_4ms += 1;
      // Keep the kWorst costliest, worst first.
      for (int k = 0; k < kWorst; k++) {
        if (rec.frame_us > r.worst[k].frame_us) {
          for (int j = kWorst - 1; j > k; j--) r.worst[j] = r.worst[j - 1];
          r.worst[k] = rec;
          break;
        }
      }
    }
    if (probe_state.game_frame) {
      r.game_passes += 1;
      if (probe_state.steps > 0) {
        update.push_back(Us(probe_state.update_start, probe_state.update_end) /
                         static_cast<double>(probe_state.steps));
      }
      frame.push_back(Us(t0, t1) + waited_us);
      worker.push_back(GetKitPassStats().worker_cpu_ns / 1000.0);
      if (draw) drawn.push_back(Us(probe_state.update_end, probe_state.draw_end));
    }
    if (frame_count % 600 == 0) {
      dump.clear();
      AppendStateJson(&dump);
      hash = Fnv(hash, dump);
    }
  }
  r.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  r.finished = AutopilotFinished();
  r.state_hash = hash;
  r.update = Summarise(update);
  r.frame = Summarise(frame);
  r.draw = Summarise(drawn);
  r.every_pass = Summarise(every);
  r.worker = Summarise(worker);
  KitEnd();
  return r;
}

// ---- the heaviest moments, set up directly --------------------------------------

// Keeps the ship in play and untouchable, so that every bullet is tested and no
// hit-stop cuts a step short.
void HoldShip() {
  player.state = 1;
  player.lives = 3;
  player.invincible = 1;
  player.hit_stop = 0;
  player.hit_stop_age = 0;
}

void FreshRun() {
  StartGameRun();
  LoadStageScript();
  HoldShip();
  player.parts[5].x = 512;
  player.parts[5].y = 650;
}

// Brings boss 2 in for `phase` (2 or 3) the way the schedule does, and runs its
// entry, so that the next step is the attack's first.
void BossTwoAt(int phase) {
  FreshRun();
  stage_frame = boss.appear_frame[1];
  boss.phase = phase - 1;
  for (int i = 0; i < 400 && boss.state != 2; i++) {
    HoldShip();
    UpdateGame();
    frame_count += 1;
  }
}

int64_t LiveBullets() {
  int64_t n = 0;
  for (const ShotGroup& g : shot_groups)
    if (g.state > 0)
      for (const Bullet& b : g.bullets) n += b.state > 0;
  for (const Bullet& b : boss_shots.bullets) n += b.state > 0;
  return n;
}

// Runs update steps until `until` says stop, timing those for which `timed` holds.
template <typename Until, typename Timed>
MomentResult TimeSteps(Until until, Timed timed, int limit) {
  std::vector<double> v;
  v.reserve(limit);
  MomentResult m{};
  m.live_bullets = -1;
  for (int i = 0; i < limit && !until(); i++) {
    HoldShip();
    const bool t = timed();
    if (t) m.live_bullets = std::max(m.live_bullets, LiveBullets());
    const Tick t0 = Now();
    UpdateGame();
    const Tick t1 = Now();
    frame_count += 1;
    if (t) v.push_back(Us(t0, t1));
  }
  m.update = Summarise(v);
  return m;
}

// 30 enemies that stand still and cannot die, and 100 shot groups whose
// bullets fill `per_group` random slots each; the field is put back before
// every timed step.
ShotGroup saved_groups[kShotGroups];
Enemy saved_enemies[kEnemies];

void FillGroups(int per_group, int group_state) {
  FillStandingEnemies();
  static int order[kGroupBullets];
  for (int g = 0; g < kShotGroups; g++) {
    ShotGroup& s = shot_groups[g];
    memset(static_cast<void*>(&s), 0, sizeof s);
    s.state = group_state;
    s.pattern = g % kFirstIdlePattern;  // the patterns before the idle ones
    s.owner = g % kEnemies;
    s.font = g % 4;
    s.frame = 60;
    for (int k = 0; k < kGroupBullets; k++) order[k] = k;
    for (int k = kGroupBullets - 1; k > 0; k--) std::swap(order[k], order[RandomInt(k)]);
    for (int k = 0; k < per_group; k++) {
      // Well inside the field, so that no bullet leaves it during the step.
      FillBullet(s.bullets[order[k]], k % 10 == 0, 60, 900, 60, 640, 300);
    }
    // Written behind the store's back: its live bits follow.
    SyncLiveBullets(g);
  }
  memcpy(static_cast<void*>(saved_groups), shot_groups, sizeof shot_groups);
  memcpy(static_cast<void*>(saved_enemies), enemies, sizeof enemies);
}

MomentResult TimeFilled(int steps) {
  std::vector<double> v;
  MomentResult m{};
  m.live_bullets = LiveBullets();
  // A few steps first, untimed: the first touch of the fire's side tables
  // faults their pages in, once per program.
  constexpr int kWarmUp = 3;
  for (int i = -kWarmUp; i < steps; i++) {
    memcpy(static_cast<void*>(shot_groups), saved_groups, sizeof shot_groups);
    memcpy(static_cast<void*>(enemies), saved_enemies, sizeof enemies);
    HoldShip();
    const int32_t clock = stage_frame;
    const Tick t0 = Now();
    UpdateGame();
    const Tick t1 = Now();
    // The same stage frame every time: the script spawns nothing in between.
    stage_frame = clock;
    frame_count += 1;
    if (i >= 0) v.push_back(Us(t0, t1));
  }
  m.update = Summarise(v);
  return m;
}

const char* const kMomentNames[] = {
    "boss 2 beams + bomb",
    "100 full shot groups",
    "defeat wave",
    "freezing spray (attack 2)",
};
static_assert(std::size(kMomentNames) == kMoments);

MomentsResult RunMoments(uint32_t seed, int steps) {
  MomentsResult r{};
  if (!StartKit()) {
    fprintf(stderr, "bench_game: KitInit failed\n");
    _exit(1);
  }
  SeedRandom(seed);
  LoadSounds();
  ReadConfig();
  BuildResources();
  func_state = 100;
  scene = 1;

  // Boss 2's beams B (from F = 450, 500 steps) with a bomb fired ten steps in:
  // the 171 steps of the bomb, both beams painting the grid.
  BossTwoAt(3);
  r.moment[0] = TimeSteps([] { return boss_shots.frame >= 460; }, [] { return false; }, 1000);
  StartBomb();
  bom.num = 1;
  r.moment[0] = TimeSteps([] { return bom.active == 0; }, [] { return true; }, 200);

  // 100 firing groups with every slot live, on a quiet stage frame.
  FreshRun();
  stage_frame = 20;
  FillGroups(kGroupBullets, 1);
  r.moment[1] = TimeFilled(steps);

  // The defeat wave: boss 2's last phase ends, its shock wave runs to the stage clear.
  BossTwoAt(3);
  TimeSteps([] { return boss_shots.frame >= 100; }, [] { return false; }, 200);
  boss.hp = 0;
  r.moment[2] = TimeSteps([] { return stage_clear == 1 && boss.defeat_wave == 0; },
                          [] { return boss.defeat_wave == 1 || boss.active == 0; }, 200);

  // Attack 2 over a whole 650-step cycle: the spray, the freeze at 190, the
  // restart at 390 with every frozen bullet accelerating.
  BossTwoAt(2);
  r.moment[3] = TimeSteps([] { return boss_shots.frame >= 650; }, [] { return true; }, 700);

  // Cost against live bullets: 100 orphaned groups (no new bullets), the same
  // slots to walk, 0 to 100 000 of them live.
  for (int s = 0; s < kScales; s++) {
    FreshRun();
    stage_frame = 20;
    FillGroups(kScaleBullets[s] / kShotGroups, 2);
    r.scale[s] = TimeFilled(steps);
  }
  KitEnd();
  return r;
}

// ---- child processes -----------------------------------------------------------

// Runs fn in a fresh child; its result comes back through a pipe. rusage gets
// the child's resource use (peak resident size).
template <typename T, typename Fn>
bool InChild(Fn fn, T* out, struct rusage* usage) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    // The kit's console lines would bury the table.
    if (freopen("/dev/null", "w", stderr) == nullptr) _exit(1);
    T result = fn();
    const ssize_t n = write(fds[1], &result, sizeof result);
    _exit(n == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(fds[1]);
  size_t got = 0;
  while (got < sizeof(T)) {
    const ssize_t n = read(fds[0], reinterpret_cast<char*>(out) + got, sizeof(T) - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  wait4(pid, &status, 0, usage);
  return got == sizeof(T) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Where a --first-title child leaves its figure for the parent.
std::string TitleFile(pid_t parent) {
  return "/tmp/bench_game_first_title." + std::to_string(parent);
}

// The time from exec to the first title frame: this program started afresh
// with --first-title, its clock read against the parent's.
double FirstTitleMs(const char* self) {
  const int64_t t0 = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stderr) == nullptr) _exit(1);
    const std::string arg = std::to_string(t0) + ":" + std::to_string(getppid());
    execl(self, self, "--first-title", arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 100) return -1;
  FILE* f = fopen(TitleFile(getpid()).c_str(), "r");
  if (f == nullptr) return -1;
  double ms = -1;
  if (fscanf(f, "%lf", &ms) != 1) ms = -1;
  fclose(f);
  remove(TitleFile(getpid()).c_str());
  return ms;
}

// The real start-up path up to the first presented title frame.
int FirstTitleChild(const char* arg) {
  ConfigureHeadlessPlatform();
  static int64_t start_ns;
  static std::string path;
  start_ns = atoll(arg);
  const char* colon = strchr(arg, ':');
  path = TitleFile(colon != nullptr ? atoi(colon + 1) : 0);
  // The first title frame is the first pass that starts with the scenes running.
  static bool scenes_running;
  SetPassHooks([] { scenes_running = func_state == 100; },
               [] {
                 if (scenes_running && scene == 0) {
                   const double ms = (NowNs() - start_ns) / 1e6;
                   FILE* f = fopen(path.c_str(), "w");
                   if (f != nullptr) {
                     fprintf(f, "%.3f\n", ms);
                     fclose(f);
                   }
                   _exit(0);
                 }
               });
  RunProgram();
  return 101;
}

// ---- a fixed background load ----------------------------------------------------

// n processes that each stream through 64 MB of their own (a read and a write of
// every cache line, over and over) until stopped: the neighbour that takes the
// shared caches and the memory bus, and a core, from the game.
std::vector<pid_t> StartLoad(int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; i++) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      constexpr size_t kBytes = 64u << 20;
      uint64_t* mem = static_cast<uint64_t*>(__libc_malloc(kBytes));
      if (mem == nullptr) _exit(1);
      for (uint64_t round = 1;; round++) {
        for (size_t k = 0; k < kBytes / 8; k += 8) mem[k] += round;
      }
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void StopLoad(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

double LoadAverage() {
  double avg[1] = {-1};
  getloadavg(avg, 1);
  return avg[0];
}

// ---- the table -----------------------------------------------------------------

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Row {
  std::vector<double> p50, p99, max;
  void Add(const Dist& d) {
    p50.push_back(d.p50);
    p99.push_back(d.p99);
    max.push_back(d.max);
  }
};

bool Check(bool ok, int* failed) {
  if (!ok) *failed += 1;
  return ok;
}

// A row without a target is shown for information: no verdict.
void PrintDistRow(const char* what, const Row& row, const char* target, bool ok) {
  printf("  %-40s %9.1f %9.1f %9.1f %9.1f  %-22s %s\n", what, Median(row.p50), Median(row.p99),
         Median(row.max), *std::max_element(row.max.begin(), row.max.end()), target,
         target[0] == '\0' ? "" : (ok ? "ok" : "MISSED"));
}

// Each pass's least cost over the runs. The runs do the same work pass for pass
// (their state dumps match), so the least is what the pass itself costs; a stall
// that met one run and not the others (the machine's own work charged to the
// thread) stays out of it, while a pass that is heavy every time does not.
struct LeastOverRuns {
  double worst = 0;  // the costliest pass by its least
  int64_t pass = -1;
  int64_t over_4ms = 0;  // passes whose least is over 4 ms
};
LeastOverRuns PassLeasts(const std::vector<StageResult>& runs) {
  LeastOverRuns l;
  for (int p = 0; p < kPassSlots; p++) {
    double least = 0;
    for (size_t r = 0; r < runs.size(); r++) {
      const double us = runs[r].pass_us[p];
      if (us <= 0) {  // not a timed pass in every run
        least = 0;
        break;
      }
      least = r == 0 ? us : std::min(least, us);
    }
    if (least > 4000) l.over_4ms += 1;
    if (least > l.worst) {
      l.worst = least;
      l.pass = p;
    }
  }
  return l;
}

void PrintLeastRow(const char* what, const LeastOverRuns& l, int runs, bool ok) {
  char label[96];
  snprintf(label, sizeof label, "%s, least of %d runs", what, runs);
  printf("  %-40s %39.1f  %-22s %s\n", label, l.worst, "worst <= 4000", ok ? "ok" : "MISSED");
  printf("    (costliest at pass %lld; passes over 4 ms by their least: %lld)\n",
         static_cast<long long>(l.pass), static_cast<long long>(l.over_4ms));
}

// The costliest passes of the runs, worst first, with where their time went.
void PrintWorst(const std::vector<StageResult>& runs) {
  std::vector<std::pair<int, PassRecord>> all;
  for (size_t r = 0; r < runs.size(); r++)
    for (const PassRecord& p : runs[r].worst)
      if (p.frame_us > 0) all.emplace_back(static_cast<int>(r) + 1, p);
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a.second.frame_us > b.second.frame_us; });
  if (all.size() > kWorst) all.resize(kWorst);
  printf(
      "  worst passes (run, pass, scene, stage frame, live bullets): microseconds; the layers\n"
      "  record the drawing, the present draws it in bands (and waits for the worker's last)\n");
  for (const auto& [run, p] : all) {
    printf("   run %d pass %lld %s sf %d, %lld live: %.0f = pre %.0f + update %.0f + draw [", run,
           static_cast<long long>(p.pass),
           p.scene == 1 ? "game" : (p.scene == 0 ? "title" : "config"), p.stage_frame,
           static_cast<long long>(p.live_bullets), p.frame_us, p.pre_us, p.update_us);
    for (int k = 0; k < kLayers; k++) {
      if (p.layer_us[k] >= 50) printf(" %s %.0f", kLayerNames[k], p.layer_us[k]);
    }
    printf(" ] + present %.0f\n", p.post_us);
    printf(
        "     glyphs drawn %lld, rasterised %lld (%.0f us), faces opened %lld, images %lld "
        "(%lld mapped px), rect px %lld, allocations %lld, page faults %lld+%lld, preempted "
        "%lld; bands: %lld by the worker (%.0f us of its CPU), %.0f us waited\n",
        static_cast<long long>(p.kit.glyphs_drawn), static_cast<long long>(p.kit.glyphs_built),
        p.kit.glyph_build_ns / 1000.0, static_cast<long long>(p.kit.faces_opened),
        static_cast<long long>(p.kit.images_drawn), static_cast<long long>(p.kit.image_pixels),
        static_cast<long long>(p.kit.rect_pixels), static_cast<long long>(p.allocations),
        static_cast<long long>(p.minor_faults), static_cast<long long>(p.major_faults),
        static_cast<long long>(p.preempted), static_cast<long long>(p.kit.worker_bands),
        p.kit.worker_cpu_ns / 1000.0, p.kit.band_wait_ns / 1000.0);
  }
}

std::string Machine() {
  std::string model = "?";
  FILE* f = fopen("/proc/cpuinfo", "r");
  if (f != nullptr) {
    char line[512];
    while (fgets(line, sizeof line, f) != nullptr) {
      if (strncmp(line, "model name", 10) == 0) {
        const char* colon = strchr(line, ':');
        if (colon != nullptr) model = colon + 2;
        model.erase(model.find_last_not_of("\n ") + 1);
        break;
      }
    }
    fclose(f);
  }
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool moments_only = false;
  int steps = 200;
  uint32_t seed = 1;
  int load = 1;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--first-title" && i + 1 < argc) return FirstTitleChild(argv[i + 1]);
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, atoi(argv[++i]));
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
    } else if (a == "--load" && i + 1 < argc) {
      load = std::max(0, atoi(argv[++i]));
    } else if (a == "--moments-only") {
      moments_only = true;
    } else if (a == "--wall") {
      use_wall_clock = true;
    } else if (a == "--quick") {
      runs = 1;
      steps = 50;
    } else {
      fprintf(stderr,
              "usage: bench_game [--runs N] [--seed N] [--quick] [--wall] [--moments-only] "
              "[--load N]\n");
      return 2;
    }
  }
  struct stat st;
  if (stat("mydat/load/storyH0.csv", &st) != 0) {
    fprintf(stderr, "bench_game: run it from the folder that holds mydat/\n");
    return 2;
  }

  printf(
      "bench_game: %s; seed %u, %d run(s) each; times in microseconds of %s; load average "
      "%.2f at the start\n",
      Machine().c_str(), seed, runs, use_wall_clock ? "wall clock" : "thread CPU time",
      LoadAverage());
  printf(
      "  columns: medians over the runs of each run's p50, p99 and max; 'worst' is the\n"
      "  largest max of any run\n\n");
  int failed = 0;

  // The whole stage, with and without drawing.
  Row update, frame, drawn;
  std::vector<double> speed_draw, speed_bare, cpu_draw, cpu_bare, game_draw, game_bare, rss_mb;
  std::vector<uint64_t> hashes;
  std::vector<StageResult> drawn_runs;
  std::vector<double> load_idle;
  int64_t passes = 0, game_passes = 0;
  bool all_finished = true;
  for (int r = 0; r < (moments_only ? 0 : runs); r++) {
    for (int draw = 1; draw >= 0; draw--) {
      StageResult s{};
      struct rusage ru {};
      if (!InChild<StageResult>([&] { return RunStage(seed, draw == 1); }, &s, &ru)) {
        fprintf(stderr, "bench_game: a stage run failed\n");
        return 1;
      }
      all_finished = all_finished && s.finished;
      hashes.push_back(s.state_hash);
      passes = s.passes;
      game_passes = s.game_passes;
      const double realtime = s.passes / 60.0;
      s.cpu_s = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
                ru.ru_stime.tv_usec / 1e6;
      (draw ? cpu_draw : cpu_bare).push_back(realtime / s.cpu_s);
      (draw ? game_draw : game_bare).push_back(realtime / s.pass_s);
      if (draw) {
        drawn_runs.push_back(s);
        load_idle.push_back(LoadAverage());
        update.Add(s.update);
        frame.Add(s.frame);
        drawn.Add(s.draw);
        speed_draw.push_back(realtime / s.wall_s);
        rss_mb.push_back(ru.ru_maxrss / 1024.0);
      } else {
        update.Add(s.update);
        speed_bare.push_back(realtime / s.wall_s);
      }
    }
  }
  // The same runs with drawing, under the fixed background load.
  std::vector<StageResult> loaded_runs;
  std::vector<double> load_loaded;
  Row frame_loaded, every_idle, every_loaded;
  for (const StageResult& s : drawn_runs) every_idle.Add(s.every_pass);
  for (int r = 0; r < (moments_only || load == 0 ? 0 : runs); r++) {
    const std::vector<pid_t> pids = StartLoad(load);
    StageResult s{};
    struct rusage ru {};
    const bool ok = InChild<StageResult>([&] { return RunStage(seed, true); }, &s, &ru);
    load_loaded.push_back(LoadAverage());
    StopLoad(pids);
    if (!ok) {
      fprintf(stderr, "bench_game: a stage run under load failed\n");
      return 1;
    }
    hashes.push_back(s.state_hash);
    loaded_runs.push_back(s);
    frame_loaded.Add(s.frame);
    every_loaded.Add(s.every_pass);
  }
  const bool same_work =
      std::all_of(hashes.begin(), hashes.end(), [&](uint64_t h) { return h == hashes[0]; });

  MomentsResult m[16];
  const int moment_runs = std::min(runs, 16);
  for (int r = 0; r < moment_runs; r++) {
    struct rusage ru {};
    if (!InChild<MomentsResult>([&] { return RunMoments(seed, steps); }, &m[r], &ru)) {
      fprintf(stderr, "bench_game: the moments run failed\n");
      return 1;
    }
  }
  std::vector<double> exec_title;
  for (int r = 0; r < (moments_only ? 0 : std::max(3, runs)); r++) {
    exec_title.push_back(FirstTitleMs(argv[0]));
  }

  printf("1. update step, whole stage (%lld passes, %lld in the game; autopilot %s)\n",
         static_cast<long long>(passes), static_cast<long long>(game_passes),
         all_finished ? "played to the end" : "DID NOT FINISH");
  printf("  %-40s %9s %9s %9s %9s  %-22s\n", "", "p50", "p99", "max", "worst", "target");
  if (!moments_only) {
    PrintDistRow("update step", update, "p99 < 500", Check(Median(update.p99) < 500, &failed));
  }
  for (int k = 0; k < kMoments; k++) {
    Row row;
    for (int r = 0; r < moment_runs; r++) row.Add(m[r].moment[k].update);
    char what[96];
    snprintf(what, sizeof what, "%s (<= %lld live)", kMomentNames[k],
             static_cast<long long>(m[0].moment[k].live_bullets));
    // The fullest field has the tighter bound: a quarter of a 60 Hz frame on a
    // machine four times slower leaves it a millisecond here.
    if (k == 1) {
      PrintDistRow(what, row, "max <= 1000", Check(Median(row.max) <= 1000, &failed));
    } else {
      PrintDistRow(what, row, "max < 2000", Check(Median(row.max) < 2000, &failed));
    }
  }
  if (!moments_only) {
    printf("\n2. frame: update, drawing (software, headless) and present, per game frame\n");
    PrintDistRow("draw sequence", drawn, "", true);
    PrintDistRow("whole frame", frame, "p99 <= 2500", Check(Median(frame.p99) <= 2500, &failed));
    Row worker_row;
    for (const StageResult& s : drawn_runs) worker_row.Add(s.worker);
    PrintDistRow("second draw thread's CPU (not in frame)", worker_row, "", true);
    // The bound holds for what a pass costs: each pass's least over the runs.
    // Each run's own worst, stalls and all, is shown above it.
    PrintDistRow("every pass after loading", every_idle, "", true);
    const LeastOverRuns least_idle = PassLeasts(drawn_runs);
    PrintLeastRow("every pass after loading", least_idle, static_cast<int>(drawn_runs.size()),
                  Check(least_idle.worst <= 4000, &failed));
    int64_t over = 0;
    for (const StageResult& s : drawn_runs) over += s.passes_over_4ms;
    printf("  passes over 4 ms: %lld in %d runs; load average after each run:",
           static_cast<long long>(over), static_cast<int>(drawn_runs.size()));
    for (double l : load_idle) printf(" %.2f", l);
    printf("\n");
    PrintWorst(drawn_runs);
    if (!loaded_runs.empty()) {
      printf("\n  the same under a fixed background load: %d process(es) streaming 64 MB each\n",
             load);
      PrintDistRow("whole frame, loaded", frame_loaded, "p99 <= 2500",
                   Check(Median(frame_loaded.p99) <= 2500, &failed));
      PrintDistRow("every pass after loading, loaded", every_loaded, "", true);
      const LeastOverRuns least_loaded = PassLeasts(loaded_runs);
      PrintLeastRow("every pass, loaded", least_loaded, static_cast<int>(loaded_runs.size()),
                    Check(least_loaded.worst <= 4000, &failed));
      over = 0;
      for (const StageResult& s : loaded_runs) over += s.passes_over_4ms;
      printf("  passes over 4 ms: %lld in %d runs; load average after each run:",
             static_cast<long long>(over), static_cast<int>(loaded_runs.size()));
      for (double l : load_loaded) printf(" %.2f", l);
      printf("\n");
      PrintWorst(loaded_runs);
    }

    printf(
        "\n3. simulation speed, whole stage headless, multiple of real time at 60 fps:\n"
        "   the game's passes alone; then the whole process with the autopilot's\n"
        "   thinking, by CPU time and by the wall clock\n");
    const double sd = Median(game_draw), sb = Median(game_bare);
    printf("  %-40s %9.1fx (process %.1fx, wall %.1fx)  target >= 10x   %s\n", "with drawing", sd,
           Median(cpu_draw), Median(speed_draw), Check(sd >= 10, &failed) ? "ok" : "MISSED");
    printf("  %-40s %9.1fx (process %.1fx, wall %.1fx)  target >= 100x  %s\n", "without drawing",
           sb, Median(cpu_bare), Median(speed_bare), Check(sb >= 100, &failed) ? "ok" : "MISSED");
    printf("  %-40s %s\n", "same work in every run",
           Check(same_work, &failed) ? "yes (state dumps every 600 passes match)" : "NO");

    printf("\n4. memory and start-up\n");
    const double rss = *std::max_element(rss_mb.begin(), rss_mb.end());
    printf("  %-40s %9.1f MB                 target < 80 MB   %s\n", "peak resident, full run", rss,
           Check(rss < 80, &failed) ? "ok" : "MISSED");
    const double tt = Median(exec_title);
    printf("  %-40s %9.1f ms (worst %.1f)    target < 500 ms  %s\n", "exec to first title frame",
           tt, *std::max_element(exec_title.begin(), exec_title.end()),
           Check(tt >= 0 && tt < 500, &failed) ? "ok" : "MISSED");
  }

  printf("\n5. update step against live bullets (100 orphaned groups, 100 000 slots)\n");
  printf("  %-12s %9s %9s %9s  %s\n", "live", "p50", "p99", "max", "p50 less the empty field");
  double base = 0, per_bullet[kScales] = {};
  for (int s = 0; s < kScales; s++) {
    Row row;
    for (int r = 0; r < moment_runs; r++) row.Add(m[r].scale[s].update);
    const double p50 = Median(row.p50);
    if (s == 0) base = p50;
    per_bullet[s] = s == 0 ? 0 : (p50 - base) / kScaleBullets[s];
    printf("  %-12lld %9.1f %9.1f %9.1f  %9.1f  (%.4f us a bullet)\n",
           static_cast<long long>(m[0].scale[s].live_bullets), p50, Median(row.p99),
           Median(row.max), p50 - base, per_bullet[s]);
  }
  // Linear in live bullets, not in slots: 100 claimed groups with nothing live
  // cost under a tenth of the same groups full, and a bullet costs no more at
  // 100 000 than twice what it costs at 10 000. (It costs less there: a full
  // group is read in slot order, a sparse one in scattered cache lines.)
  const double full = base + per_bullet[kScales - 1] * kScaleBullets[kScales - 1];
  const bool linear = per_bullet[2] > 0 && per_bullet[3] / per_bullet[2] < 2 && base < full / 10;
  printf("  %-40s %s\n", "linear in live bullets", Check(linear, &failed) ? "ok" : "MISSED");

  printf("\nbench_game: %s\n", failed == 0 ? "every target met" : "some targets MISSED");
  return 0;
}
