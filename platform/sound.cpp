// Sound effects: each sound owns up to three play buffers (mixer channels), so it
// can overlap itself three times. Without a sound device (or headless) a null mixer
// keeps the same bookkeeping on a clock of 1/60 s per pass, so that what plays,
// halts and resumes is the same on every run.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

constexpr int kMaxSounds = 100;
constexpr int kMaxBuffers = 3;
// Our effects are tens of kilobytes; a file this large is not a sound effect.
constexpr long long kMaxSoundFileBytes = 16ll << 20;
// Every channel plays at a quarter of full scale (-12 dB): the effects peak at -3 to
// -16 dBFS each, and the busiest moments of the stage overlap many of them. At full
// volume the sum clipped in 13 % of the samples of the worst second; at this level the
// loudest moments peak near -3 dBFS (tools/sound_report.py).
constexpr int kChannelVolume = MIX_MAX_VOLUME / 4;

enum MixerMode { kMixerOff = 0, kMixerNull, kMixerReal };
MixerMode mixer_mode = kMixerOff;
bool capturing = false;  // the real mixer records to a file (sound_capture.cpp)

struct Sound {
  int used;
  int buffers;            // 1..3 play buffers
  Mix_Chunk* chunk;       // real mixer
  int64_t length_frames;  // null mixer: sample frames and their rate
  int64_t freq;
  int halted[kMaxBuffers];  // paused by HaltSound, waiting for a resume
  // Null mixer buffers.
  int playing[kMaxBuffers];
  int paused[kMaxBuffers];
  int64_t passes[kMaxBuffers];      // passes played since the start
  uint64_t start_seq[kMaxBuffers];  // order of starts, to find the oldest
};

Sound sounds[kMaxSounds];
uint64_t start_counter = 0;

// Sound k plays on channels [3k, 3k + buffers - 1], tagged k + 1 (its handle).
int Channel(int k, int b) {
  return k * kMaxBuffers + b;
}

Sound* FromHandle(int handle) {
  if (handle < 1 || handle > kMaxSounds) return nullptr;
  Sound* s = &sounds[handle - 1];
  return s->used ? s : nullptr;
}

void Append(int* list, int* count, int handle) {
  if (*count < 128) list[(*count)++] = handle;
}

bool BufferSounding(int k, int b) {
  const Sound& s = sounds[k];
  if (mixer_mode == kMixerReal) return Mix_Playing(Channel(k, b)) && !Mix_Paused(Channel(k, b));
  return s.playing[b] && !s.paused[b];
}

// A free buffer, else the one started longest ago.
void PlayFromStart(int k) {
  Sound& s = sounds[k];
  if (mixer_mode == kMixerReal) {
    int ch = Mix_GroupAvailable(k + 1);
    if (ch < 0) ch = Mix_GroupOldest(k + 1);
    if (ch < 0) ch = Channel(k, 0);
    s.halted[ch - Channel(k, 0)] = 0;
    Mix_PlayChannel(ch, s.chunk, 0);
    return;
  }
  int b = -1;
  for (int i = 0; i < s.buffers && b < 0; ++i) {
    if (!s.playing[i]) b = i;
  }
  if (b < 0) {
    b = 0;
    for (int i = 1; i < s.buffers; ++i) {
      if (s.start_seq[i] < s.start_seq[b]) b = i;
    }
  }
  s.playing[b] = 1;
  s.paused[b] = 0;
  s.halted[b] = 0;
  s.passes[b] = 0;
  s.start_seq[b] = ++start_counter;
}

// The channel volume at the player's master volume (0 to 100): kChannelVolume at 100,
// down in the mixer's steps to silence at 0; a volume above 0 keeps at least one step.
int ChannelVolume() {
  const int volume = std::clamp(g_platform_options.volume, 0, 100);
  if (volume == 0) return 0;
  return std::max(1, (kChannelVolume * volume + 50) / 100);
}

void SetUpChannels() {
  Mix_AllocateChannels(kMaxSounds * kMaxBuffers);
  Mix_Volume(-1, ChannelVolume());
}

bool OpenRealMixer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "audio: %s\n", SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    fprintf(stderr, "audio: %s\n", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SetUpChannels();
  return true;
}

}  // namespace

void SoundInit() {
  memset(sounds, 0, sizeof sounds);
  start_counter = 0;
  if (SoundCapturePath() != nullptr) {
    capturing = SoundCaptureOpen();
    if (capturing) {
      SetUpChannels();
      mixer_mode = kMixerReal;
      return;
    }
  }
  if (PlatformIsHeadless()) {
    mixer_mode = kMixerNull;
    return;
  }
  if (OpenRealMixer()) {
    mixer_mode = kMixerReal;
    return;
  }
  KitPrint("サウンドデバイスを開けません。音は出ません\n");
  mixer_mode = kMixerNull;
}

void SoundQuit() {
  if (mixer_mode == kMixerReal) {
    Mix_HaltChannel(-1);
    for (Sound& s : sounds) {
      if (s.chunk != nullptr) Mix_FreeChunk(s.chunk);
    }
    if (capturing) {
      SoundCaptureClose();
    } else {
      Mix_CloseAudio();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
  memset(sounds, 0, sizeof sounds);
  mixer_mode = kMixerOff;
  capturing = false;
}

void SoundPauseDevice(int paused) {
  // The capture drives the mix itself, one pass at a time: with no pass it is still.
  if (mixer_mode != kMixerReal || capturing) return;
  // Only the channels playing now are paused, and only those resumed: a sound the
  // game halted stays halted.
  static bool held[kMaxSounds * kMaxBuffers];
  for (int ch = 0; ch < kMaxSounds * kMaxBuffers; ++ch) {
    if (paused != 0) {
      held[ch] = Mix_Playing(ch) != 0 && Mix_Paused(ch) == 0;
      if (held[ch]) Mix_Pause(ch);
    } else if (held[ch]) {
      Mix_Resume(ch);
      held[ch] = false;
    }
  }
}

void SoundBeginPass() {
  if (capturing) SoundCaptureBeginPass();
  if (mixer_mode != kMixerNull) return;
  for (Sound& s : sounds) {
    if (!s.used) continue;
    for (int b = 0; b < s.buffers; ++b) {
      if (!s.playing[b] || s.paused[b]) continue;
      ++s.passes[b];
      // Ends once passes / 60 s reach length / freq; whole numbers keep it exact.
      if (s.passes[b] * s.freq >= s.length_frames * 60) s.playing[b] = 0;
    }
  }
}

int LoadSoundMem(const char* path, int buffers, int /*unused*/) {
  if (mixer_mode == kMixerOff || path == nullptr) return -1;
  int k = 0;
  while (k < kMaxSounds && sounds[k].used) ++k;
  if (k == kMaxSounds) return -1;
  Sound& s = sounds[k];
  memset(&s, 0, sizeof s);
  s.buffers = buffers < 1 ? 1 : (buffers > kMaxBuffers ? kMaxBuffers : buffers);

  // Read as any file the game did not write: a FIFO or a device in its place
  // is refused, not waited on.
  long long size = 0;
  char* bytes = ReadInputFile(path, kMaxSoundFileBytes, &size);
  if (bytes == nullptr) return -1;
  SDL_RWops* file = SDL_RWFromConstMem(bytes, static_cast<int>(size));
  if (mixer_mode == kMixerReal) {
    s.chunk = Mix_LoadWAV_RW(file, 1);
    free(bytes);
    if (s.chunk == nullptr) {
      fprintf(stderr, "sound %s: %s\n", path, Mix_GetError());
      return -1;
    }
    Mix_GroupChannels(Channel(k, 0), Channel(k, s.buffers - 1), k + 1);
  } else {
    SDL_AudioSpec wav_format;
    Uint8* data = nullptr;
    Uint32 length = 0;
    const bool loaded = SDL_LoadWAV_RW(file, 1, &wav_format, &data, &length) != nullptr;
    free(bytes);
    if (!loaded) {
      fprintf(stderr, "sound %s: %s\n", path, SDL_GetError());
      return -1;
    }
    SDL_FreeWAV(data);
    int frame_bytes = wav_format.channels * (SDL_AUDIO_BITSIZE(wav_format.format) / 8);
    if (frame_bytes <= 0 || wav_format.freq <= 0) return -1;
    s.length_frames = length / frame_bytes;
    s.freq = wav_format.freq;
  }
  s.used = 1;
  return k + 1;
}

int StartSound(int sound, int /*play_type*/, int from_start) {
  Sound* s = FromHandle(sound);
  if (s == nullptr) return -1;
  int k = sound - 1;
  if (!from_start) {
    bool resumed = false;
    for (int b = 0; b < s->buffers; ++b) {
      if (!s->halted[b]) continue;
      s->halted[b] = 0;
      if (mixer_mode == kMixerReal) {
        Mix_Resume(Channel(k, b));
      } else {
        s->paused[b] = 0;
      }
      resumed = true;
    }
    if (resumed) {
      Append(g_pass_log.resumed, &g_pass_log.n_resumed, sound);
      return 0;
    }
  }
  PlayFromStart(k);
  Append(g_pass_log.started, &g_pass_log.n_started, sound);
  return 0;
}

int HaltSound(int sound) {
  Sound* s = FromHandle(sound);
  if (s == nullptr) return -1;
  int k = sound - 1;
  bool halted = false;
  for (int b = 0; b < s->buffers; ++b) {
    if (!BufferSounding(k, b)) continue;
    if (mixer_mode == kMixerReal) {
      Mix_Pause(Channel(k, b));
    } else {
      s->paused[b] = 1;
    }
    s->halted[b] = 1;
    halted = true;
  }
  if (halted) Append(g_pass_log.halted, &g_pass_log.n_halted, sound);
  return 0;
}

// An unknown handle is not sounding: 0, so that "== 1" and "!= 0" tests agree.
int IsSoundPlaying(int sound) {
  Sound* s = FromHandle(sound);
  if (s == nullptr) return 0;
  for (int b = 0; b < s->buffers; ++b) {
    if (BufferSounding(sound - 1, b)) return 1;
  }
  return 0;
}

int SoundBuffersSounding(int sound) {
  Sound* s = FromHandle(sound);
  if (s == nullptr) return 0;
  int n = 0;
  for (int b = 0; b < s->buffers; ++b) n += BufferSounding(sound - 1, b) ? 1 : 0;
  return n;
}

int QuerySoundPlays(int sound, SoundPlay* plays, int max) {
  Sound* s = FromHandle(sound);
  if (s == nullptr || plays == nullptr) return 0;
  int n = 0;
  for (int b = 0; b < s->buffers && n < max; ++b) {
    const bool held = s->halted[b] != 0;
    if (!held && !BufferSounding(sound - 1, b)) continue;
    SoundPlay& p = plays[n++];
    p.halted = held ? 1 : 0;
    // The null mixer counts passes of 1/60 s; the real one keeps no position we can read.
    p.position = mixer_mode == kMixerNull ? s->passes[b] * s->freq / 60 : -1;
  }
  return n;
}
