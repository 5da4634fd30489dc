// The manual page and the README against the option table: each option has an entry,
// in its section and with its value's name, and each option they document exists.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness/runner.h"
#include "tests/support/run_game.h"

namespace {

// Parses the manual page source and the README into lists of DocEntry and compares them with
// RunnerOptionTable(), collecting each disagreement as a line of text instead of stopping at the
// first. ManEntries and ReadmeEntries reduce two markups to one form, so that CheckEntries can
// judge both; CheckManPage then adds the SYNOPSIS and ENVIRONMENT. The first two tests run this on
// the real documents. The last runs it on made-up pages but against the same real table, so its
// expected messages change when options such as --data or --frames do.
constexpr const char* kManPage = "dist/mojidan.6.in";
constexpr const char* kReadme = "README.md";

// One documented entry: the words of its heading ("--dump", "FILE", "--dump-at", "LIST"),
// and its whole text.
struct DocEntry {
  // Order matters: an option's value is recognised as the word right after it.
  std::vector<std::string> words;
  // Taken from the last section marker or table heading above the entry, not from the entry
  // itself.
  OptionSection section;
  // Counted from 1, for the messages.
  int line;
  // For the man page only the lines below the tag; for the README the whole raw row, first cell
  // included.
  std::string text;
};

// Splits at white space and strips trailing commas, so "--window, --headless" gives two clean
// words; a comma standing alone shrinks to nothing and is dropped.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(text);
  while (in >> word) {
    while (!word.empty() && word.back() == ',') word.pop_back();
    if (!word.empty() && word != ",") words.push_back(word);
  }
  return words;
}

// True for "-h" and "--dump", false for a bare "-" or "--". CheckEntries takes a following word
// that fails this test as the option's value.
bool IsOptionWord(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' && word != "-" && word != "--";
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty: it would match at every step and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text of a troff line without its macro, quotes and font changes.
std::string TroffText(const std::string& line) {
  std::string text = line;
  // The macro name goes up to the first space: '.BI \-\-volume " N"' leaves '\-\-volume " N"',
  // which the steps below and Words turn into "--volume" and "N". A macro without arguments leaves
  // an empty text.
  if (!text.empty() && text[0] == '.') {
    const size_t space = text.find(' ');
    text = space == std::string::npos ? "" : text.substr(space + 1);
  }
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = Replace(text, "\\-", "-");
  text = Replace(text, "\"", " ");
  // Closing up the spaces around '|' keeps a choice such as "human | expert" one word, so it can
  // be compared whole with the table's value name.
  return std::regex_replace(text, std::regex(R"( *\| *)"), "|");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The .TP entries of the man page's section: the tag line is the heading, the lines up to
// the next paragraph the text. In OPTIONS, "Testing and checking:" starts the second
// section.
std::vector<DocEntry> ManEntries(const std::string& page, const std::string& name = "OPTIONS") {
  std::vector<DocEntry> entries;
  const std::vector<std::string> lines = Lines(page);
  // tag_next holds just between a .TP and its tag line; in_entry lasts from the .TP to the next
  // .PP or .SH.
  bool in_section = false, in_entry = false, tag_next = false;
  OptionSection section = OptionSection::kPlaying;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    // Tested before anything else, so the next heading ends the section whatever state the entry
    // is in. The whole line must match, not just its start.
    if (line.rfind(".SH", 0) == 0) {
      in_section = line == ".SH " + name;
      in_entry = false;
    } else if (!in_section) {
      continue;
    } else if (line.rfind(".TP", 0) == 0) {
      in_entry = tag_next = true;
    } else if (line.rfind(".PP", 0) == 0) {
      in_entry = false;
    } else if (tag_next) {
      entries.push_back({Words(TroffText(line)), section, static_cast<int>(i + 1), ""});
      tag_next = false;
    } else if (in_entry) {
      // Macro lines count as text too, so a variable set in bold by ".B MOJIDAN_VOLUME" is found
      // later. The added space keeps words of adjacent lines apart.
      entries.back().text += TroffText(line) + " ";
    } else if (line == "Testing and checking:") {
      // Reached only outside an entry, so the page needs a .PP before this line; without one it
      // would be added to the previous option's text and the section would not change.
      section = OptionSection::kTesting;
    }
  }
  return entries;
}

// The option words of the man page's SYNOPSIS.
std::vector<std::string> ManSynopsis(const std::string& page) {
  std::vector<std::string> words;
  bool in_synopsis = false;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".SH", 0) == 0) in_synopsis = line == ".SH SYNOPSIS";
    if (!in_synopsis) continue;
    // Undoes the joining done by TroffText: here '|' separates options, so "[ --window|--fast ]"
    // must become two words.
    const std::string text = Replace(TroffText(line), "|", " ");
    for (const std::string& w : Words(Replace(Replace(text, "[", " "), "]", " "))) {
      if (IsOptionWord(w)) words.push_back(w);
    }
  }
  return words;
}

// The README's "## Options": each row of a table is an entry, its first cell the heading;
// the table's own heading names the section ("for playing", "for testing and checking").
std::vector<DocEntry> ReadmeEntries(const std::string& readme, const char* file,
                                    std::vector<std::string>* problems) {
  std::vector<DocEntry> entries;
  const std::vector<std::string> lines = Lines(readme);
  bool in_options = false;
  OptionSection section = OptionSection::kPlaying;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    // A "### " heading does not match, so subsections stay part of the options.
    if (line.rfind("## ", 0) == 0) in_options = line == "## Options";
    // The "|---" separator has no space after its bar and is skipped here as well.
    if (!in_options || line.rfind("| ", 0) != 0) continue;
    // The first cell: up to the first '|' that is not written "\|".
    size_t end = 2;
    while (end < line.size() && !(line[end] == '|' && line[end - 1] != '\\')) end++;
    // Starts behind the leading "| ". The cell "`--autopilot-skill human\|expert`" becomes
    // "--autopilot-skill human|expert", an option and one value word.
    const std::string cell = Replace(Replace(line.substr(2, end - 2), "\\|", "|"), "`", "");
    // A row is a heading if the separator comes right below it; the bound covers a table row on
    // the last line.
    const bool heading = i + 1 < lines.size() && lines[i + 1].rfind("|---", 0) == 0;
    if (heading) {
      if (cell.find("playing") != std::string::npos) {
        section = OptionSection::kPlaying;
      } else if (cell.find("testing") != std::string::npos) {
        section = OptionSection::kTesting;
      } else {
        // section keeps its former value, so the rows below are still read and checked under the
        // previous table's section.
        problems->push_back(std::string(file) + " line " + std::to_string(i + 1) +
                            ": an options table whose heading names no section (" + cell + ")");
      }
      continue;
    }
    entries.push_back({Words(cell), section, static_cast<int>(i + 1), line});
  }
  return entries;
}

// The row of an option by its name or short name.
const RunnerOption* Find(const std::string& name) {
  for (const RunnerOption& row : RunnerOptionTable()) {
    // short_name may be null, and comparing a std::string with a null pointer is undefined, hence
    // the test first. An unknown name gives nullptr.
    if (name == row.name || (row.short_name != nullptr && name == row.short_name)) return &row;
  }
  return nullptr;
}

const char* SectionName(OptionSection section) {
  return section == OptionSection::kPlaying ? "playing" : "testing and checking";
}

// What is wrong with the entries of the file against the table, one line each.
std::vector<std::string> CheckEntries(const std::vector<DocEntry>& entries, const char* file) {
  std::vector<std::string> problems;
  std::vector<std::string> seen;
  for (const DocEntry& entry : entries) {
    const std::string where = std::string(file) + " line " + std::to_string(entry.line);
    // A heading may name several options; each is looked up and checked on its own.
    for (size_t w = 0; w < entry.words.size(); w++) {
      const std::string& word = entry.words[w];
      if (!IsOptionWord(word)) continue;
      const RunnerOption* row = Find(word);
      if (row == nullptr) {
        problems.push_back(where + " documents " + word + ", which is no option of the program");
        continue;
      }
      // Noted before the checks below, so an option with a faulty entry is not also reported as
      // having none.
      seen.push_back(word);
      if (entry.section != row->section) {
        problems.push_back(where + ": " + word + " is documented as a " +
                           SectionName(entry.section) + " option; it is one for " +
                           SectionName(row->section));
      }
      if (row->env != nullptr && entry.text.find(row->env) == std::string::npos) {
        problems.push_back(where + ": " + word + "'s entry does not name " + row->env);
      }
      // In "--volume N" the value is "N"; in "--window, --headless" the first has none. Where an
      // option has two spellings, each must be followed by the value itself, since only the next
      // word is looked at.
      const bool value_follows = w + 1 < entry.words.size() && !IsOptionWord(entry.words[w + 1]);
      const std::string value = value_follows ? entry.words[w + 1] : "";
      if (row->value != nullptr && value != row->value) {
        problems.push_back(where + ": " + word + " takes " + row->value + ", documented as '" +
                           value + "'");
      } else if (row->value == nullptr && value_follows) {
        problems.push_back(where + ": " + word + " takes no value, documented with '" + value +
                           "'");
      }
    }
  }
  // The other direction: what the table has and the document lacks. The long and the short name
  // are each required, so a missing "-h" is reported even if its long name is there.
  for (const RunnerOption& row : RunnerOptionTable()) {
    for (const char* name : {row.name, row.short_name}) {
      if (name != nullptr && std::find(seen.begin(), seen.end(), name) == seen.end()) {
        problems.push_back(std::string(name) + " has no entry in " + file);
      }
    }
  }
  return problems;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

std::string SourceFile(const char* name) {
  return ReadFileBytes(std::string(MOJIDAN_SOURCE_DIR) + "/" + name);
}

// The man page against the table: OPTIONS; the SYNOPSIS, which shows how to play, holds
// every playing option and nothing that is no option; ENVIRONMENT has each variable that
// sets an option.
std::vector<std::string> CheckManPage(const std::string& page, const char* file) {
  std::vector<std::string> problems = CheckEntries(ManEntries(page), file);
  const std::vector<std::string> synopsis = ManSynopsis(page);
  // Only unknown words are reported here; a testing option in the SYNOPSIS is accepted.
  for (const std::string& word : synopsis) {
    if (Find(word) == nullptr) {
      problems.push_back(std::string(file) + ": the SYNOPSIS names " + word +
                         ", which is no option of the program");
    }
  }
  std::vector<std::string> variables;
  for (const DocEntry& entry : ManEntries(page, "ENVIRONMENT")) {
    variables.insert(variables.end(), entry.words.begin(), entry.words.end());
  }
  for (const RunnerOption& row : RunnerOptionTable()) {
    // Only the long name will do: a short name in the SYNOPSIS does not stand in for it.
    if (row.section == OptionSection::kPlaying &&
        std::find(synopsis.begin(), synopsis.end(), row.name) == synopsis.end()) {
      problems.push_back(std::string(row.name) + " is missing from the SYNOPSIS of " + file);
    }
    if (row.env != nullptr &&
        std::find(variables.begin(), variables.end(), row.env) == variables.end()) {
      problems.push_back(std::string(row.env) + " (" + row.name + ") has no entry under " +
                         "ENVIRONMENT in " + file);
    }
  }
  return problems;
}

std::vector<std::string> CheckReadme(const std::string& readme, const char* file) {
  std::vector<std::string> problems;
  const std::vector<DocEntry> entries = ReadmeEntries(readme, file, &problems);
  // Appended after the heading problems that ReadmeEntries has already put in the list.
  for (const std::string& p : CheckEntries(entries, file)) problems.push_back(p);
  return problems;
}

TEST(OptionDocs, TheManualPageHasAnEntryForEachOption) {
  const std::string page = SourceFile(kManPage);
  // Stops here on an empty page, which would otherwise report the whole table as undocumented.
  ASSERT_FALSE(page.empty()) << kManPage;
  const std::vector<std::string> problems = CheckManPage(page, kManPage);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST(OptionDocs, TheReadmeHasARowForEachOption) {
  const std::string readme = SourceFile(kReadme);
  ASSERT_FALSE(readme.empty()) << kReadme;
  const std::vector<std::string> problems = CheckReadme(readme, kReadme);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// The check itself, on made-up pages: each kind of disagreement is named with its
// option and file.
TEST(OptionDocs, TheCheckNamesEachDisagreement) {
  const std::string page =
      ".SH SYNOPSIS\n"
      ".B mojidan\n"
      ".RB [ \\-\\-window | \\-\\-fast ]\n"
      ".SH OPTIONS\n"
      ".TP\n"
      ".B \\-\\-window\n"
      "Start in a window.\n"
      ".TP\n"
      ".B \\-\\-fast\n"
      "Not an option.\n"
      ".TP\n"
      ".BI \\-\\-volume \" N\"\n"
      "Named in the entry,\n"
      ".B MOJIDAN_VOLUME\n"
      "but missing from ENVIRONMENT.\n"
      ".PP\n"
      "Testing and checking:\n"
      ".TP\n"
      ".B \\-\\-data\n"
      "Playing, under testing, and without its value.\n"
      ".TP\n"
      ".BI \\-\\-frames \" COUNT\"\n"
      "A value of another name.\n"
      ".SH FILES\n"
      ".TP\n"
      ".B \\-\\-headless\n";
  const std::string problems = Joined(CheckManPage(page, "page"));
  // Looks for parts of the report, not the exact whole: options of the table that this page leaves
  // out add further lines.
  for (const char* says : {
           "page line 9 documents --fast, which is no option",
           "page line 19: --data is documented as a testing and checking option; it is one for "
           "playing",
           "page line 19: --data takes DIR, documented as ''",
           "page line 22: --frames takes N, documented as 'COUNT'",
           "--fullscreen has no entry in page",
           "-h has no entry in page",
           "--headless has no entry in page",  // FILES is not OPTIONS
           "page: the SYNOPSIS names --fast, which is no option",
           "--fullscreen is missing from the SYNOPSIS of page",
           "MOJIDAN_VOLUME (--volume) has no entry under ENVIRONMENT in page",
       }) {
    EXPECT_TRUE(problems.find(says) != std::string::npos) << says << " in\n" << problems;
  }
  // --window is documented correctly everywhere, so its name must not turn up at all. The --volume
  // entry names its variable on a macro line, so only the ENVIRONMENT complaint may appear for it.
  EXPECT_EQ(problems.find("--window"), std::string::npos) << problems;
  EXPECT_EQ(problems.find("does not name"), std::string::npos) << problems;

  const std::string readme =
      "## Options\n"
      "| for playing | meaning |\n"
      "|---|---|\n"
      "| `--window`, `--headless` | a testing option among the playing ones |\n"
      "| `--volume N` | without its variable |\n"
      "\n"
      "| other | meaning |\n"
      "|---|---|\n"
      "| `--autopilot-skill human\\|expert` | its value has a '|' in it |\n"
      "## Next\n"
      "| `--nothing` | not under Options |\n";
  const std::string said = Joined(CheckReadme(readme, "readme"));
  for (const char* says : {
           "readme line 4: --headless is documented as a playing option",
           "readme line 5: --volume's entry does not name MOJIDAN_VOLUME",
           "readme line 7: an options table whose heading names no section",
           "--fullscreen has no entry in readme",
       }) {
    EXPECT_TRUE(said.find(says) != std::string::npos) << says << " in\n" << said;
  }
  // Cutting the cell at the escaped bar would leave "human\" as the value and bring up this
  // complaint.
  EXPECT_EQ(said.find("--autopilot-skill takes"), std::string::npos) << said;
  EXPECT_EQ(said.find("--nothing"), std::string::npos) << said;
}

}  // namespace
