// Deferred drawing in horizontal bands (platform_internal.h).
//
// From a clear of the draw target to the next present, drawing calls are
// recorded, each with the rows it can touch; the flush then draws the frame
// band by band, every band's commands in the order they were made, so that a
// pixel sees the same operations in the same order as when drawn at once, and
// a band of 32 rows (128 KB) stays in the core's cache while it is drawn.
// Bands are taken in turn by this thread and, with two draw threads, by a
// worker thread started once; the picture is the same bytes whichever thread
// draws a band (tests/test_bands.cpp).
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

constexpr int kBandRows = 32;
constexpr int kMaxBands = 1024;
static_assert(kMaxBands < (1 << 16), "a band number fits in 16 bits of the ticket");

bool deferring = false;
int draw_threads = -1;  // -1: not chosen yet

std::vector<BandCmd> commands;
// Per band, the indexes of the commands that touch it, in order.
std::vector<uint32_t> band_lists[kMaxBands];
int band_count = 0;

// Payload storage of the frame's commands, in blocks kept from frame to frame.
constexpr size_t kBlock = 64 << 10;
std::vector<std::unique_ptr<unsigned char[]>> blocks;
size_t block_index = 0, block_used = 0;

// The worker. Its thread and what it waits on are never destroyed: a program
// that ends without KitEnd (exit from anywhere) must not tear them down under it.
std::thread* worker = nullptr;
std::mutex& worker_mutex = *new std::mutex;
std::condition_variable& worker_wake = *new std::condition_variable;
uint64_t generation = 0;  // under worker_mutex; one more at every flush
bool worker_quit = false;
// The frame's bands are handed out through one word: the flush's generation (high
// 32 bits), the frame's band count (16 bits) and the next band (low 16 bits). A
// thread takes a band only while the word names the flush it was woken for, so a
// worker that wakes late never reads the next frame while it is being recorded.
std::atomic<uint64_t> band_ticket{0};
std::atomic<int> bands_done{0};
std::atomic<int64_t> worker_cpu_ns{0};
std::atomic<int64_t> worker_bands{0};

void RunBand(int b) {
  const int y_lo = b * kBandRows;
  const int y_hi = y_lo + kBandRows < g_out_h ? y_lo + kBandRows : g_out_h;
  for (uint32_t index : band_lists[b]) {
    const BandCmd& c = commands[index];
    c.run(c, y_lo, y_hi);
  }
}

uint64_t Ticket(uint64_t flush, int count) {
  return (flush & 0xffffffffu) << 32 | static_cast<uint64_t>(count) << 16;
}

// Takes the flush's bands until none is left; returns how many this thread drew.
int TakeBands(uint64_t flush) {
  int n = 0;
  uint64_t t = band_ticket.load(std::memory_order_acquire);
  for (;;) {
    if ((t >> 32) != (flush & 0xffffffffu)) break;
    const int count = static_cast<int>((t >> 16) & 0xffff);
    const int b = static_cast<int>(t & 0xffff);
    if (b >= count) break;
    if (!band_ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
      continue;
    }
    RunBand(b);
    bands_done.fetch_add(1, std::memory_order_release);
    ++n;
    t = band_ticket.load(std::memory_order_acquire);
  }
  return n;
}

void WorkerMain() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(worker_mutex);
      worker_wake.wait(lock, [&] { return worker_quit || generation != seen; });
      if (worker_quit) return;
      seen = generation;
    }
    const int64_t t0 = ThreadCpuNs();
    const int n = TakeBands(seen);
    worker_cpu_ns.fetch_add(ThreadCpuNs() - t0, std::memory_order_relaxed);
    worker_bands.fetch_add(n, std::memory_order_relaxed);
  }
}

int ChooseThreads() {
  const char* env = getenv("MOJIDAN_DRAW_THREADS");
  if (env != nullptr && env[0] >= '0' && env[0] <= '2' && env[1] == '\0') return env[0] - '0';
  // One thread by default: a second one, when the machine is busy, can be kept off its
  // core while it holds a band the frame waits for (see the README, Performance).
  return 1;
}

void StartWorker() {
  if (worker != nullptr) return;
  worker_quit = false;
  worker = new std::thread(WorkerMain);
}

}  // namespace

int DrawThreads() {
  if (draw_threads < 0) draw_threads = ChooseThreads();
  return draw_threads;
}

void SetDrawThreads(int threads) {
  FlushDrawing();
  draw_threads = threads < 0 ? -1 : (threads > 2 ? 2 : threads);
}

bool DrawingDeferred() {
  return deferring;
}

bool BeginDeferredFrame() {
  if (DrawThreads() == 0 || g_back_buffer == nullptr) return false;
  band_count = (g_out_h + kBandRows - 1) / kBandRows;
  if (band_count > kMaxBands || band_count <= 0) return false;
  if (commands.capacity() == 0) {
    // Room for a busy frame from the start: the grid alone is some 13 000 glyphs.
    // The room is touched now, so that the first busy frame does not fault it in.
    commands.reserve(1 << 15);
    PrefaultMemory(commands.data(), commands.capacity() * sizeof(BandCmd));
    DeferPayload(0);
    PrefaultMemory(blocks[0].get(), kBlock);
  }
  // A larger output has more bands: theirs too, the first time.
  for (int b = 0; b < band_count; ++b) {
    if (band_lists[b].capacity() != 0) continue;
    band_lists[b].reserve(2048);
    PrefaultMemory(band_lists[b].data(), band_lists[b].capacity() * sizeof(uint32_t));
  }
  deferring = true;
  return true;
}

void DeferCommand(const BandCmd& cmd) {
  int top = cmd.top < 0 ? 0 : cmd.top;
  int bottom = cmd.bottom > g_out_h ? g_out_h : cmd.bottom;
  if (top >= bottom) return;
  const uint32_t index = static_cast<uint32_t>(commands.size());
  commands.push_back(cmd);
  for (int b = top / kBandRows; b <= (bottom - 1) / kBandRows; ++b) band_lists[b].push_back(index);
}

void* DeferPayload(size_t bytes) {
  bytes = (bytes + 15) & ~static_cast<size_t>(15);
  if (bytes > kBlock) return nullptr;
  if (block_index >= blocks.size() || block_used + bytes > kBlock) {
    if (block_index < blocks.size() && block_used != 0) {
      ++block_index;
      block_used = 0;
    }
    if (block_index >= blocks.size()) {
      blocks.emplace_back(new unsigned char[kBlock]);
    }
  }
  void* p = blocks[block_index].get() + block_used;
  block_used += bytes;
  return p;
}

void FlushDrawing() {
  if (!deferring) return;
  deferring = false;
  if (!commands.empty()) {
    const int64_t cpu_before = worker_cpu_ns.load(std::memory_order_relaxed);
    const int64_t bands_before = worker_bands.load(std::memory_order_relaxed);
    bands_done.store(0, std::memory_order_relaxed);
    uint64_t flush;
    {
      std::lock_guard<std::mutex> lock(worker_mutex);
      flush = ++generation;
    }
    band_ticket.store(Ticket(flush, band_count), std::memory_order_release);
    if (DrawThreads() >= 2) {
      StartWorker();
      worker_wake.notify_one();
    }
    TakeBands(flush);
    // The worker may still be drawing the last band it took.
    if (bands_done.load(std::memory_order_acquire) != band_count) {
      const int64_t t0 = WallNs();
      while (bands_done.load(std::memory_order_acquire) != band_count) {
#if defined(__SSE2__)
        _mm_pause();
#endif
      }
      g_kit_stats.band_wait_ns += WallNs() - t0;
    }
    g_kit_stats.worker_cpu_ns += worker_cpu_ns.load(std::memory_order_relaxed) - cpu_before;
    g_kit_stats.worker_bands += worker_bands.load(std::memory_order_relaxed) - bands_before;
  }
  commands.clear();
  for (int b = 0; b < band_count; ++b) band_lists[b].clear();
  block_index = 0;
  block_used = 0;
}

void BandsQuit() {
  FlushDrawing();
  if (worker != nullptr) {
    {
      std::lock_guard<std::mutex> lock(worker_mutex);
      worker_quit = true;
    }
    worker_wake.notify_one();
    worker->join();
    delete worker;
    worker = nullptr;
  }
}
