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

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/platform_internal.h"

namespace {

struct Capture {
  FILE* file = nullptr;
  SDL_AudioDeviceID device = 0;
  int rate = 0;
  int frame_bytes = 0;
  int64_t passes = 0;
  // Written by the audio thread in the post-mix hook, read by the game.
  std::mutex lock;
  std::condition_variable mixed_more;
  int64_t frames_mixed = 0;
  int64_t data_bytes = 0;
};

Capture* capture = nullptr;

void PutLe(FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((v >> (8 * i)) & 0xff, f);
}

void WriteWavHeader(FILE* f, int rate, int channels, uint32_t data_bytes) {
  fseek(f, 0, SEEK_SET);
  fwrite("RIFF", 1, 4, f);
  PutLe(f, 36 + data_bytes, 4);
  fwrite("WAVEfmt ", 1, 8, f);
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);  // integer PCM
  PutLe(f, channels, 2);
  PutLe(f, rate, 4);
  PutLe(f, rate * channels * 2, 4);
  PutLe(f, channels * 2, 2);
  PutLe(f, 16, 2);
  fwrite("data", 1, 4, f);
  PutLe(f, data_bytes, 4);
}

// Runs on the audio thread, inside SDL's device lock, after SDL_mixer has mixed
// one buffer. Pausing from here takes effect before the next buffer: SDL does not
// lock the device again on its own thread.
void SDLCALL OnMixed(void* /*udata*/, Uint8* stream, int len) {
  Capture& c = *capture;
  fwrite(stream, 1, static_cast<size_t>(len), c.file);
  SDL_PauseAudioDevice(c.device, 1);
  {
    std::lock_guard<std::mutex> hold(c.lock);
    c.frames_mixed += len / c.frame_bytes;
    c.data_bytes += len;
  }
  c.mixed_more.notify_one();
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
  // The disk driver's own file is not the record: it also holds the silence
  // written while the device waits paused. Its pause between buffers is 1 ms.
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  if (SDL_AudioInit("disk") != 0) {
    fprintf(stderr, "sound capture: %s\n", SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    fprintf(stderr, "sound capture: %s\n", Mix_GetError());
    SDL_AudioQuit();
    return false;
  }
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  const SDL_AudioDeviceID device = OpenDevice();
  FILE* file = fopen(path, "wb");
  if (device == 0 || file == nullptr || format != AUDIO_S16SYS || rate % 60 != 0 ||
      SDL_BYTEORDER != SDL_LIL_ENDIAN) {
    fprintf(stderr, "sound capture: cannot write %s as 16-bit PCM at %d Hz\n", path, rate);
    if (file != nullptr) fclose(file);
    Mix_CloseAudio();
    SDL_AudioQuit();
    return false;
  }
  SDL_PauseAudioDevice(device, 1);  // nothing is mixed before the first pass asks
  capture = new Capture;
  capture->file = file;
  capture->device = device;
  capture->rate = rate;
  capture->frame_bytes = 2 * channels;
  WriteWavHeader(file, rate, channels, 0);
  Mix_SetPostMix(OnMixed, nullptr);
  return true;
}

void SoundCaptureBeginPass() {
  if (capture == nullptr) return;
  Capture& c = *capture;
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
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  Mix_CloseAudio();
  SDL_AudioQuit();
  WriteWavHeader(capture->file, rate, channels, static_cast<uint32_t>(capture->data_bytes));
  fclose(capture->file);
  delete capture;
  capture = nullptr;
}
