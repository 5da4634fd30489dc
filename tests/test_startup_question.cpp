// The start-up question: its choice logic, the ask lines of an input script, and the
// question asked headless (--ask) with scripted answers, its picture and the dump's
// "fullscreen".
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/runner.h"
#include "platform/question.h"
#include "tests/support/run_game.h"

namespace {

// ---- The choice, pass by pass ----

// One pass of input: keys and pad bits held in it, or a mouse event.
struct Pass {
  std::vector<int> keys;
  int pad = 0;
  int mouse_kind = -1;  // -1 none, 0 move, 1 left down, 2 left up
  int mouse_x = 0, mouse_y = 0;
};

struct ChoiceCase {
  const char* name;
  std::vector<Pass> passes;
  int answer;  // after the last pass; -1 still open
  int cursor;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

QuestionChoice Play(const std::vector<Pass>& passes) {
  QuestionChoice c;
  char prev[256] = {};
  int prev_pad = 0;
  for (const Pass& p : passes) {
    if (p.mouse_kind >= 0) {
      QuestionMouse(&c, p.mouse_kind, p.mouse_x, p.mouse_y);
      continue;
    }
    char keys[256] = {};
    for (int k : p.keys) keys[k] = 1;
    QuestionStep(&c, keys, prev, p.pad, prev_pad);
    memcpy(prev, keys, sizeof keys);
    prev_pad = p.pad;
  }
  return c;
}

Pass Keys(std::vector<int> keys) {
  return Pass{std::move(keys)};
}
Pass Pad(int bits) {
  Pass p;
  p.pad = bits;
  return p;
}
Pass Mouse(int kind, int button, int dx = 0) {
  const QuestionRect r = QuestionButtonRect(button);
  Pass p;
  p.mouse_kind = kind;
  p.mouse_x = (r.x1 + r.x2) / 2 + dx;
  p.mouse_y = (r.y1 + r.y2) / 2;
  return p;
}
Pass MouseAt(int kind, int x, int y) {
  Pass p;
  p.mouse_kind = kind;
  p.mouse_x = x;
  p.mouse_y = y;
  return p;
}

constexpr int kEsc = 1, kEnter = 28, kZ = 44, kUp = 200, kLeft = 203, kRight = 205, kDown = 208;
constexpr int kPadDown = 1 << 0, kPadLeft = 1 << 1, kPadRight = 1 << 2, kPadB = 1 << 4,
              kPadA = 1 << 5;

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, Answers) {
  const ChoiceCase& c = GetParam();
  const QuestionChoice got = Play(c.passes);
  EXPECT_EQ(got.answer, c.answer);
  EXPECT_EQ(got.cursor, c.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Question, Choice,
    ::testing::Values(
        ChoiceCase{"nothing pressed: open, on yes", {Keys({}), Keys({})}, -1, 0},
        ChoiceCase{"Enter: yes", {Keys({kEnter})}, 1, 0}, ChoiceCase{"Z: yes", {Keys({kZ})}, 1, 0},
        ChoiceCase{"Escape: no", {Keys({kEsc})}, 0, 0},
        ChoiceCase{"right, Enter: no", {Keys({kRight}), Keys({}), Keys({kEnter})}, 0, 1},
        ChoiceCase{"down, Enter: no", {Keys({kDown}), Keys({}), Keys({kEnter})}, 0, 1},
        ChoiceCase{"right, left, Enter: yes",
                   {Keys({kRight}), Keys({}), Keys({kLeft}), Keys({}), Keys({kEnter})},
                   1,
                   0},
        ChoiceCase{"right, up, Z: yes", {Keys({kRight}), Keys({kUp}), Keys({kZ})}, 1, 0},
        // A held arrow moves once; the cursor does not wrap round.
        ChoiceCase{
            "right held, right again", {Keys({kRight}), Keys({kRight}), Keys({kRight})}, -1, 1},
        ChoiceCase{"pad A: yes", {Pad(kPadA)}, 1, 0},
        ChoiceCase{"pad right, A: no", {Pad(kPadRight), Pad(0), Pad(kPadA)}, 0, 1},
        ChoiceCase{"pad down, left, A: yes", {Pad(kPadDown), Pad(kPadLeft), Pad(kPadA)}, 1, 0},
        ChoiceCase{"pad B: no", {Pad(kPadB)}, 0, 0},
        // After the answer nothing changes it.
        ChoiceCase{
            "Escape, then right and Enter", {Keys({kEsc}), Keys({kRight}), Keys({kEnter})}, 0, 0},
        ChoiceCase{"Enter, then Escape", {Keys({kEnter}), Keys({}), Keys({kEsc})}, 1, 0},
        ChoiceCase{"hover no", {Mouse(0, 1)}, -1, 1},
        ChoiceCase{"hover no, then off both buttons: cursor stays",
                   {Mouse(0, 1), MouseAt(0, 5, 5)},
                   -1,
                   1},
        ChoiceCase{"click no", {Mouse(1, 1), Mouse(2, 1)}, 0, 1},
        ChoiceCase{"click yes after the keys moved to no",
                   {Keys({kRight}), Mouse(1, 0), Mouse(2, 0)},
                   1,
                   0},
        // A click is a press and a release on the same button.
        ChoiceCase{"press on yes, release on no", {Mouse(1, 0), Mouse(2, 1)}, -1, 1},
        ChoiceCase{"press off the buttons, release on yes", {MouseAt(1, 5, 5), Mouse(2, 0)}, -1, 0},
        ChoiceCase{"release without a press", {Mouse(2, 1)}, -1, 1}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(Question, ButtonsDoNotOverlapAndTheirEdgesAreExact) {
  const QuestionRect yes = QuestionButtonRect(0), no = QuestionButtonRect(1);
  EXPECT_LT(yes.x2, no.x1) << "yes sits left of no, with a gap";
  EXPECT_EQ(yes.y1, no.y1);
  for (const auto& [r, b] : {std::pair{yes, 0}, std::pair{no, 1}}) {
    EXPECT_GT(r.x2 - r.x1, 0);
    EXPECT_GT(r.y2 - r.y1, 0);
    EXPECT_GE(r.x1, 0);
    EXPECT_LE(r.x2, 1024);
    EXPECT_LE(r.y2, 768);
    EXPECT_EQ(QuestionButtonAt(r.x1, r.y1), b);
    EXPECT_EQ(QuestionButtonAt(r.x2 - 1, r.y2 - 1), b);
    EXPECT_EQ(QuestionButtonAt(r.x2, r.y1), -1);
    EXPECT_EQ(QuestionButtonAt(r.x1 - 1, r.y1), -1);
    EXPECT_EQ(QuestionButtonAt(r.x1, r.y2), -1);
    EXPECT_EQ(QuestionButtonAt(r.x1, r.y1 - 1), -1);
  }
  EXPECT_EQ(QuestionButtonAt((yes.x2 + no.x1) / 2, yes.y1 + 5), -1);
}

TEST(Question, DoneOnlyOnceTheAnsweringInputIsUp) {
  struct Case {
    std::vector<Pass> passes;
    std::vector<int> held_keys;  // in the pass asked about
    int held_pad;
    bool done;
  } cases[] = {
      {{Keys({})}, {}, 0, false},                           // open
      {{Keys({kEsc})}, {kEsc}, 0, false},                   // Escape still down
      {{Keys({kEsc})}, {}, 0, true},                        // and released
      {{Keys({kEnter})}, {kRight}, 0, true},                // another key does not hold it
      {{Keys({kRight}), Keys({kZ})}, {kZ}, 0, false},       // Z still down
      {{Pad(kPadA)}, {}, kPadA, false},                     // pad A still down
      {{Pad(kPadA)}, {}, kPadRight, true},                  // released
      {{Pad(kPadB)}, {}, kPadB, false},                     // pad B still down
      {{Mouse(1, 1), Mouse(2, 1)}, {kEnter}, kPadA, true},  // the mouse holds nothing
  };
  for (const Case& c : cases) {
    const QuestionChoice got = Play(c.passes);
    char keys[256] = {};
    for (int k : c.held_keys) keys[k] = 1;
    EXPECT_EQ(QuestionDone(got, keys, c.held_pad), c.done)
        << "answer " << got.answer << ", held key " << got.held_key << ", held pad bit "
        << got.held_pad_bit;
  }
}

// ---- Ask lines in an input script ----

TEST(InputScript, AskLinesComeFirstInFileOrder) {
  std::vector<InputEvent> events;
  std::string error;
  ASSERT_TRUE(
      ParseInputScript("5 down key 44\n"
                       "ask down key 205  # to no\n"
                       "2 down pad 3\n"
                       "ask up key 205\n"
                       "ask down pad 5\n",
                       &events, &error))
      << error;
  ASSERT_EQ(events.size(), 5u);
  const struct {
    bool ask;
    int64_t frame;
    bool down, pad;
    int code;
  } want[] = {{true, -1, true, false, 205},
              {true, -1, false, false, 205},
              {true, -1, true, true, 5},
              {false, 2, true, true, 3},
              {false, 5, true, false, 44}};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].ask, want[i].ask);
    EXPECT_EQ(events[i].frame, want[i].frame);
    EXPECT_EQ(events[i].down, want[i].down);
    EXPECT_EQ(events[i].pad, want[i].pad);
    EXPECT_EQ(events[i].code, want[i].code);
  }
}

TEST(InputScript, BadAskLinesAreRefusedWithTheirLine) {
  for (const char* text :
       {"ask down key 256\n", "ask down pad 16\n", "ask sideways key 1\n", "ask down key\n",
        "ask down key 28 extra\n", "Ask down key 28\n", "asked down key 28\n"}) {
    std::vector<InputEvent> events;
    std::string error;
    EXPECT_FALSE(ParseInputScript(std::string("1 down key 44\n") + text, &events, &error)) << text;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

// ---- Asked headless ----

struct AskCase {
  const char* name;
  std::string lines;
  int fullscreen;
};

void PrintTo(const AskCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Line(const char* dir, const char* kind, int code) {
  return std::string("ask ") + dir + " " + kind + " " + std::to_string(code) + "\n";
}
std::string KeyTap(int code) {
  return Line("down", "key", code) + Line("up", "key", code);
}
std::string PadTap(int bit) {
  return Line("down", "pad", bit) + Line("up", "pad", bit);
}

class AskedHeadless : public ::testing::TestWithParam<AskCase> {};

// The answer reaches the dump of every pass, and the game runs on after it: every pass is
// there (an Escape that answered and were still held would end the game at its first pass),
// the loading passes are done and the title menu follows the script's keys.
TEST_P(AskedHeadless, AnswerIsInForceAndTheGameRuns) {
  const AskCase& c = GetParam();
  constexpr int kFrames = 12;
  RunSetup setup;
  setup.Frames(kFrames).Input(c.lines + KeyPress(8, 208)).DumpAt("0-11");
  setup.extra_args = {"--ask"};
  const GameRun run = RunGame(setup);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), static_cast<size_t>(kFrames)) << run.err;
  for (const nlohmann::json& d : run.dumps) {
    ASSERT_TRUE(d.contains("fullscreen"));
    EXPECT_EQ(d["fullscreen"], c.fullscreen) << "pass " << d["frame"];
  }
  EXPECT_EQ(run.At(kFrames - 1)["func_state"], 100);
  EXPECT_EQ(run.At(7)["SelectNum"], 0);
  EXPECT_EQ(run.At(8)["SelectNum"], 1) << "the title menu moved on the scripted down key";
}

INSTANTIATE_TEST_SUITE_P(
    Question, AskedHeadless,
    ::testing::Values(AskCase{"Enter", KeyTap(28), 1}, AskCase{"Escape", KeyTap(1), 0},
                      AskCase{"RightThenEnter", KeyTap(205) + KeyTap(28), 0},
                      AskCase{"RightLeftThenZ", KeyTap(205) + KeyTap(203) + KeyTap(44), 1},
                      AskCase{"PadA", PadTap(5), 1},
                      AskCase{"PadRightThenA", PadTap(2) + PadTap(5), 0},
                      AskCase{"PadB", PadTap(4), 0},
                      // The lines run out unanswered: no.
                      AskCase{"NoLines", "", 0}, AskCase{"OnlyMoved", KeyTap(205), 0},
                      AskCase{"MovedBackUnanswered", KeyTap(205) + KeyTap(203), 0}),
    [](const ::testing::TestParamInfo<AskCase>& info) { return std::string(info.param.name); });

TEST(AskedHeadless, WithoutAskOrWithAPresetAnswerNothingIsAsked) {
  const struct {
    std::vector<std::string> args;
    int fullscreen;
  } cases[] = {{{}, 0}, {{"--window"}, 0}, {{"--fullscreen"}, 1}};
  for (const auto& c : cases) {
    RunSetup setup;
    // An ask line would answer yes if anything asked.
    setup.Frames(3).Input(KeyTap(28)).DumpAt("0-2");
    setup.extra_args = c.args;
    setup.extra_args.push_back("--shot-dir");
    setup.extra_args.push_back("shots");
    setup.ShotAt("0");
    const GameRun run = RunGame(setup);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 3u);
    EXPECT_EQ(run.dumps[2]["fullscreen"], c.fullscreen);
    EXPECT_FALSE(std::filesystem::exists(run.dir + "/shots/ask.png"));
  }
}

// Asking leaves nothing behind: with the question answered no, every dump and the
// pictures of the game's passes are those of a run that never asked.
TEST(AskedHeadless, LeavesTheGameAsIfNeverAsked) {
  auto run_with = [](std::vector<std::string> args) {
    RunSetup setup;
    setup.Frames(130).Input(KeyTap(205) + KeyTap(28) + KeyPress(125, 28)).DumpAt("every:1");
    setup.ShotAt("0,2,129");
    setup.extra_args = std::move(args);
    return RunGame(setup);
  };
  const GameRun asked = run_with({"--ask"});
  const GameRun plain = run_with({});
  ASSERT_EQ(asked.exit_code, 0) << asked.err;
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(asked.dumps.size(), plain.dumps.size());
  for (size_t i = 0; i < asked.dumps.size(); ++i) {
    ASSERT_EQ(asked.dumps[i], plain.dumps[i]) << "pass " << i;
  }
  EXPECT_TRUE(std::filesystem::exists(asked.dir + "/shots/ask.png"));
  for (const char* shot : {"frame-0.png", "frame-2.png", "frame-129.png"}) {
    const std::string a = ReadFileBytes(asked.dir + "/shots/" + shot);
    EXPECT_FALSE(a.empty()) << shot;
    EXPECT_EQ(a, ReadFileBytes(plain.dir + "/shots/" + shot)) << shot;
  }
}

// ---- The question's picture ----

struct Picture {
  SDL_Surface* s = nullptr;
  explicit Picture(const std::string& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded != nullptr) {
      s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(loaded);
    }
  }
  ~Picture() {
    if (s != nullptr) SDL_FreeSurface(s);
  }
  uint32_t At(int x, int y) const {
    const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // Pixels of the rectangle that differ from the colour at its top-left corner.
  int Marked(int x1, int y1, int x2, int y2) const {
    const uint32_t ground = At(x1, y1);
    int n = 0;
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) n += At(x, y) != ground;
    }
    return n;
  }
};

GameRun AskPictureRun(const std::string& lines) {
  RunSetup setup;
  setup.Frames(1).Input(lines).DumpAt("");
  setup.extra_args = {"--ask", "--shot-dir", "shots"};
  return RunGame(setup);
}

TEST(AskPicture, ShowsTheQuestionItsTitleAndTheCursor) {
  // The first picture is that of the first pass, after its line: the cursor is on no.
  const GameRun moved = AskPictureRun(KeyTap(205));
  const GameRun plain = AskPictureRun("");
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const Picture on_no(moved.dir + "/shots/ask.png");
  const Picture on_yes(plain.dir + "/shots/ask.png");
  ASSERT_NE(on_no.s, nullptr) << moved.err;
  ASSERT_NE(on_yes.s, nullptr) << plain.err;
  ASSERT_EQ(on_yes.s->w, 1024);
  ASSERT_EQ(on_yes.s->h, 768);

  const QuestionRect yes = QuestionButtonRect(0), no = QuestionButtonRect(1);
  // Inside a button, away from its label: the chosen one is filled in another colour.
  auto fill = [](const Picture& p, const QuestionRect& r) { return p.At(r.x1 + 6, r.y1 + 6); };
  EXPECT_NE(fill(on_yes, yes), fill(on_yes, no));
  EXPECT_EQ(fill(on_yes, yes), fill(on_no, no));
  EXPECT_EQ(fill(on_yes, no), fill(on_no, yes));

  // Every label and line is drawn; characters the kit could not convert or find would
  // leave these rectangles plain.
  for (const QuestionRect& r : {yes, no}) {
    EXPECT_GT(on_yes.Marked(r.x1 + 4, r.y1 + 4, r.x2 - 4, r.y2 - 4), 150);
  }
  const int title_ink = on_yes.Marked(200, 228, 800, 268);  // 起動オプション
  const int question_ink = on_yes.Marked(200, 320, 820, 372);  // フルスクリーンで起動しますか？
  EXPECT_GT(title_ink, 300);
  EXPECT_GT(question_ink, title_ink) << "the question has twice the characters, larger";
  // いいえ has three characters to the two of はい.
  EXPECT_GT(on_yes.Marked(no.x1 + 4, no.y1 + 4, no.x2 - 4, no.y2 - 4),
            on_yes.Marked(yes.x1 + 4, yes.y1 + 4, yes.x2 - 4, yes.y2 - 4));
  // Outside the panel the picture is black.
  EXPECT_EQ(on_yes.Marked(0, 0, 1024, 200), 0);
  EXPECT_EQ(on_yes.At(0, 0), 0u);
}

TEST(AskPicture, OnlyAskWritesItAndShotDirAloneNeedsAsk) {
  RunSetup setup;
  setup.Frames(1).DumpAt("");
  setup.extra_args = {"--shot-dir", "shots"};
  const GameRun refused = RunGame(setup);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("--shot-dir"), std::string::npos) << refused.err;

  for (const char* preset : {"--window", "--fullscreen"}) {
    setup.extra_args = {"--ask", preset};
    const GameRun both = RunGame(setup);
    EXPECT_EQ(both.exit_code, 2) << preset;
    EXPECT_NE(both.err.find("--ask"), std::string::npos) << both.err;
  }
}

}  // namespace
