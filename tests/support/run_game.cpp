// Runs the game binary headless in a scratch folder and reads back its state dumps.
#include "tests/support/run_game.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

// Runs the game as a child process in a scratch folder and collects its exit status, error output
// and JSON logs for the tests to examine. RunGame turns a RunSetup into files and arguments,
// RunCommand forks, executes and reaps the program, and the logs are then parsed into the GameRun.
// At and CallsAt look a frame up in those logs and return a shared null value when it is absent;
// otherwise the reference points into the GameRun and lives no longer than it. KeyPress and
// PadPress write lines for the input script, and CountLitPixels measures a picture.
const nlohmann::json& GameRun::At(int frame) const {
  static const nlohmann::json none;
  for (const nlohmann::json& d : dumps) {
    if (d.value("frame", -1) == frame) return d;
  }
  return none;
}

// A matching line must have a "calls" key, since operator[] on a const json does not check for a
// missing one.
const nlohmann::json& GameRun::CallsAt(int frame) const {
  static const nlohmann::json none;
  for (const nlohmann::json& d : draws) {
    if (d.value("frame", -1) == frame) return d["calls"];
  }
  return none;
}

// Works on a copy, so the log keeps its font and image entries while the result can be compared on
// the other fields. A null value from CallsAt comes back as null.
nlohmann::json Named(const nlohmann::json& calls) {
  nlohmann::json out = calls;
  for (nlohmann::json& call : out) {
    call.erase("font");
    call.erase("image");
  }
  return out;
}

namespace {

// A file that cannot be opened gives an empty list, which is what a run without that log ends
// with. A line that is not whole JSON makes parse throw.
std::vector<nlohmann::json> ReadJsonLines(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

}  // namespace

// A missing file reads as an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// KeyPress(10, 5, 3) gives "10 down key 5" and "13 up key 5". Both lines end in a newline, so
// several presses can be joined into one script.
std::string KeyPress(int frame, int code, int held) {
  return std::to_string(frame) + " down key " + std::to_string(code) + "\n" +
         std::to_string(frame + held) + " up key " + std::to_string(code) + "\n";
}

std::string PadPress(int frame, int bit, int held) {
  return std::to_string(frame) + " down pad " + std::to_string(bit) + "\n" +
         std::to_string(frame + held) + " up pad " + std::to_string(bit) + "\n";
}

GameRun RunGame(const RunSetup& setup) {
  GameRun run;
  run.dir = MakeScratchDir("run");
  // An empty dir tells the caller that no program was started.
  if (run.dir.empty()) return run;
  // A suite may keep the run for later tests: the folder stays until the program ends.
  RemoveScratchDirAtEnd(run.dir);
  CopyGameData(run.dir);
  // Runs after the copy, so a test can change or remove the game's data before the program sees
  // it.
  if (setup.prepare) setup.prepare(run.dir);

  std::vector<std::string> args = {MOJIDAN_BINARY, "--headless",
                                   "--frames",     std::to_string(setup.frames),
                                   "--seed",       std::to_string(setup.seed)};
  if (!setup.input.empty()) {
    WriteFileBytes(run.dir + "/input.txt", setup.input);
    args.insert(args.end(), {"--input", run.dir + "/input.txt"});
  }
  if (!setup.dump_at.empty()) {
    args.insert(args.end(), {"--dump", run.dir + "/dump.jsonl", "--dump-at", setup.dump_at});
  }
  if (!setup.shot_at.empty()) {
    fs::create_directories(run.dir + "/shots");
    args.insert(args.end(), {"--shot-dir", run.dir + "/shots", "--shot-at", setup.shot_at});
  }
  if (!setup.draw_at.empty()) {
    args.insert(args.end(), {"--draw-log", run.dir + "/draw.jsonl", "--draw-at", setup.draw_at});
  }
  if (setup.dump_all) args.push_back("--dump-all");
  args.insert(args.end(), setup.extra_args.begin(), setup.extra_args.end());

  const CommandRun ran =
      RunCommand(args, run.dir, setup.env, setup.timeout_ms, {}, setup.file_size_limit);
  run.exit_code = ran.exit_code;
  run.timed_out = ran.timed_out;
  run.peak_rss_kb = ran.peak_rss_kb;
  run.err = ran.err;

  run.dumps = ReadJsonLines(run.dir + "/dump.jsonl");
  run.draws = ReadJsonLines(run.dir + "/draw.jsonl");
  return run;
}

// In the child, a setup step that is checked and fails, or a failed exec, ends it with status 127,
// which the caller sees as exit_code. The parent waits, polling when there is a callback or a
// timeout.
CommandRun RunCommand(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::pair<std::string, std::string>>& env, int timeout_ms,
                      const std::function<bool(int pid)>& while_running,
                      long long file_size_limit) {
  CommandRun run;
  // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
  // parent only waits. The child opens them after its chdir, so cwd must be an absolute path.
  const std::string out_path = cwd + "/.command-stdout", err_path = cwd + "/.command-stderr";
  pid_t pid = fork();
  if (pid == 0) {
    // The program starts with every signal at its default, as from a terminal,
    // whatever the test runner was started with (a background job ignores
    // SIGINT and SIGQUIT, nohup SIGHUP).
    for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
    // The mask of blocked signals survives fork and exec, so it is emptied as well; a signal
    // blocked in the test runner would otherwise stay pending in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (file_size_limit > 0) {
      // The limit holds for each file the program writes, captured stdout and stderr included.
      const rlimit limit = {static_cast<rlim_t>(file_size_limit),
                            static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (!freopen(out_path.c_str(), "w", stdout)) _exit(127);
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(127);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The player's own settings (MOJIDAN_VOLUME) would change what the tests measure.
    for (const RunnerOption& option : RunnerOptionTable()) {
      if (option.env != nullptr) unsetenv(option.env);
    }
    // Applied last, so a test's values win over the drivers and the cleared options above. An
    // empty value removes the variable.
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    // execvp wants writable, null-terminated pointers; copy owns the characters and must not
    // change once they are taken.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers inherited from
    // the test runner, which exit would run and flush a second time.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  bool watching = static_cast<bool>(while_running);
  const auto start = std::chrono::steady_clock::now();
  // With nothing to watch and no limit the wait need not poll.
  if (!watching && timeout_ms <= 0) {
    wait4(pid, &status, 0, &usage);
  } else {
    // A result of 0 means the child is still running. Until wait4 reaps it the pid cannot be
    // reused, so the callback may signal or inspect it even when it has just ended. Once the
    // callback returns false it is not called again; while it runs, the timeout is not checked.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (watching) watching = while_running(pid);
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      // The loop goes on after the kill so that the child is reaped and status filled in;
      // timed_out keeps the kill to one.
      if (timeout_ms > 0 && waited.count() > timeout_ms && !run.timed_out) {
        run.timed_out = true;
        kill(pid, SIGKILL);
      }
      usleep(10000);
    }
  }
  // Death by a signal is reported as shells do: a timeout's SIGKILL, signal 9, gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_rss_kb = usage.ru_maxrss;
  run.out = ReadFileBytes(out_path);
  run.err = ReadFileBytes(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return run;
}

// Returns -1 when the picture cannot be loaded or converted, so 0 means a picture with nothing
// lit.
int CountLitPixels(const std::string& png_path, int threshold) {
  SDL_Surface* loaded = IMG_Load(png_path.c_str());
  if (loaded == nullptr) return -1;
  // One fixed format makes the shifts below right for whatever pixel layout the file had.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (s == nullptr) return -1;
  int lit = 0;
  for (int y = 0; y < s->h; y++) {
    // Rows are stepped by pitch, in bytes, because a row may be padded beyond its w pixels.
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; x++) {
      uint32_t p = row[x];
      // One channel above the threshold is enough, and alpha is ignored: at 40, (41, 0, 0) counts
      // and (40, 40, 40) does not.
      if (int((p >> 16) & 255) > threshold || int((p >> 8) & 255) > threshold ||
          int(p & 255) > threshold)
        lit++;
    }
  }
  SDL_FreeSurface(s);
  return lit;
}
