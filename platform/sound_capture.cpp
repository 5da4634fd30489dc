// Sound capture (MOJIDAN_SOUND_CAPTURE=FILE): the real SDL_mixer mix of a run is
// written to a WAV file instead of a sound card, in step with the game's passes, so
// that a headless run's sound can be measured (tools/sound_report.py).
//
// The mixer runs on SDL's "disk" driver (its own output goes nowhere) and mixes
// only when asked: after each buffer the post-mix hook appends the buffer to FILE
// and pauses the device; at the start of every pass the game has it mix buffers
// until the mix has reached that pass's time, 1/60 s per pass. A sound started
// in a pass is thus heard from the next buffer boundary, as on a sound card,
// whatever the speed of the run. The mix ends where the last pass begins.
#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform_internal.h"

namespace {

// The largest data chunk a WAV header can count.
constexpr int64_t kMaxWavData = 0xFFFFFFFFll - 36;

struct Capture {
  int fd = -1;
  SDL_AudioDeviceID device = 0;
  int rate = 0;
  int channels = 0;
  int frame_bytes = 0;
  int64_t passes = 0;
  // Written by the audio thread in the post-mix hook, read by the game.
  std::mutex lock;
  std::condition_variable mixed_more;
  int64_t frames_mixed = 0;
  int64_t data_bytes = 0;           // in the file: the header counts these and no more
  std::atomic<int> write_error{0};  // the errno of the first failed write
};

Capture* capture = nullptr;
bool capture_failed = false;

// Names the failure once and ends the run, as a failed output of the runner does.
void CaptureFailed(const char* path, const char* why) {
  if (!capture_failed) fprintf(stderr, "mojidan: cannot write %s: %s; stopping\n", path, why);
  capture_failed = true;
  RequestClose();
}

// Writes the bytes; the count that reached the file, with *error set when not all did.
size_t WriteAll(int fd, const void* data, size_t length, int* error) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, p + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void PutLe(unsigned char* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = (v >> (8 * i)) & 0xff;
}

// The 44-byte header of 16-bit PCM with data_bytes of samples, at the file's start.
bool WriteWavHeader(int fd, int rate, int channels, uint32_t data_bytes, int* error) {
  unsigned char h[44];
  memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36 + data_bytes, 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // integer PCM
  PutLe(h + 22, channels, 2);
  PutLe(h + 24, rate, 4);
  PutLe(h + 28, rate * channels * 2, 4);
  PutLe(h + 32, channels * 2, 2);
  PutLe(h + 34, 16, 2);
  memcpy(h + 36, "data", 4);
  PutLe(h + 40, data_bytes, 4);
  for (;;) {
    const ssize_t n = pwrite(fd, h, sizeof h, 0);
    if (n == static_cast<ssize_t>(sizeof h)) return true;
    if (n < 0 && errno == EINTR) continue;
    *error = n < 0 ? errno : ENOSPC;
    return false;
  }
}

// Runs on the audio thread, inside SDL's device lock, after SDL_mixer has mixed
// one buffer. Pausing from here takes effect before the next buffer: SDL does not
// lock the device again on its own thread. After a failed write nothing more is
// written, and the game stops at its next pass.
void SDLCALL OnMixed(void* /*udata*/, Uint8* stream, int len) {
  Capture& c = *capture;
  int64_t written = 0;
  if (c.write_error.load() == 0) {
    int error = 0;
    if (c.data_bytes + len > kMaxWavData) {
      error = EFBIG;
    } else {
      written = static_cast<int64_t>(WriteAll(c.fd, stream, static_cast<size_t>(len), &error));
    }
    if (error != 0) c.write_error.store(error);
  }
  SDL_PauseAudioDevice(c.device, 1);
  {
    std::lock_guard<std::mutex> hold(c.lock);
    c.frames_mixed += len / c.frame_bytes;
    c.data_bytes += written;
  }
  c.mixed_more.notify_one();
}

// Opens the capture's file for writing from its start: a regular file or a new
// one. A FIFO, a device or a folder in its place is refused, never waited on.
int OpenCaptureFile(const char* path, const char** why) {
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    return -1;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The device SDL_mixer opened: the only one open, so the only one not stopped.
SDL_AudioDeviceID OpenDevice() {
  for (SDL_AudioDeviceID id = 1; id < 64; ++id) {
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return id;
  }
  return 0;
}

}  // namespace

const char* SoundCapturePath() {
  const char* path = getenv("MOJIDAN_SOUND_CAPTURE");
  return path != nullptr && path[0] != '\0' ? path : nullptr;
}

bool SoundCaptureOpen() {
  const char* path = SoundCapturePath();
  const char* why = nullptr;
  const int fd = OpenCaptureFile(path, &why);
  if (fd < 0) {
    CaptureFailed(path, why);
    return false;
  }
  // The disk driver's own file is not the record: it also holds the silence
  // written while the device waits paused. Its pause between buffers is 1 ms.
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  if (SDL_AudioInit("disk") != 0) {
    CaptureFailed(path, SDL_GetError());
    close(fd);
    return false;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    CaptureFailed(path, Mix_GetError());
    close(fd);
    SDL_AudioQuit();
    return false;
  }
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  const SDL_AudioDeviceID device = OpenDevice();
  int error = 0;
  const bool pcm =
      device != 0 && format == AUDIO_S16SYS && rate % 60 == 0 && SDL_BYTEORDER == SDL_LIL_ENDIAN;
  if (!pcm || !WriteWavHeader(fd, rate, channels, 0, &error) || lseek(fd, 44, SEEK_SET) != 44) {
    char text[96];
    snprintf(text, sizeof text, "the mixer gives no 16-bit PCM at %d Hz", rate);
    CaptureFailed(path, pcm ? strerror(error != 0 ? error : errno) : text);
    close(fd);
    Mix_CloseAudio();
    SDL_AudioQuit();
    return false;
  }
  SDL_PauseAudioDevice(device, 1);  // nothing is mixed before the first pass asks
  capture = new Capture;
  capture->fd = fd;
  capture->device = device;
  capture->rate = rate;
  capture->channels = channels;
  capture->frame_bytes = 2 * channels;
  Mix_SetPostMix(OnMixed, nullptr);
  return true;
}

void SoundCaptureBeginPass() {
  if (capture == nullptr) return;
  Capture& c = *capture;
  if (const int error = c.write_error.load()) {
    CaptureFailed(SoundCapturePath(), strerror(error));
    return;
  }
  // Everything before this pass's start is mixed before its sounds start.
  const int64_t until = c.passes * c.rate / 60;
  ++c.passes;
  std::unique_lock<std::mutex> hold(c.lock);
  while (c.frames_mixed < until) {
    const int64_t before = c.frames_mixed;
    hold.unlock();
    SDL_PauseAudioDevice(c.device, 0);  // takes the device lock: not under ours
    hold.lock();
    c.mixed_more.wait(hold, [&] { return c.frames_mixed > before; });
  }
}

void SoundCaptureClose() {
  if (capture == nullptr) return;
  Mix_SetPostMix(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_AudioQuit();
  // The header counts what reached the file, so that even a cut capture reads as
  // the WAV it is; a failure anywhere still makes the run a failed one.
  Capture& c = *capture;
  int error = c.write_error.load();
  int header_error = 0;
  if (!WriteWavHeader(c.fd, c.rate, c.channels, static_cast<uint32_t>(c.data_bytes),
                      &header_error) &&
      error == 0) {
    error = header_error;
  }
  if (fsync(c.fd) != 0 && error == 0) error = errno;
  if (close(c.fd) != 0 && error == 0) error = errno;
  if (error != 0) CaptureFailed(SoundCapturePath(), strerror(error));
  delete capture;
  capture = nullptr;
}

int SoundCaptureFailed() {
  return capture_failed ? 1 : 0;
}
