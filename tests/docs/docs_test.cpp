// The documentation against the program: the manual page installs and renders without warnings
// and names every switch and environment variable the program reads; the README names no switch
// or variable the program does not read, and no folder that is not there; the names that the
// program reads are those its sources look up.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/require.h"
#include "harness/scenario.h"
#include "harness/tmux.h"

namespace {

namespace fs = std::filesystem;

const std::string SOURCE_DIR = QUIBEX_SOURCE_DIR;

// What the program reads. A switch as the user writes it and as the command line compares it
// (upper-cased); a variable by its name. inSource: the name is a literal in the program's sources
// (the locale variables are read by the C library).
struct Interface {
    std::string documented;
    std::string inSources;              // empty: not a literal of the sources
};

const std::vector<Interface>& Switches()
{
    static const std::vector<Interface> table = {
        {"/B", "\"/B\""},          {"/R", "\"/R\""},         {"--read-only", "\"--READ-ONLY\""},
        {"/I", "\"/I\""},          {"/?", "\"/?\""},         {"/H", "\"/H\""},
        {"--help", "\"--HELP\""},  {"-h", "\"-H\""},         {"--version", "\"--VERSION\""},
        {"--journal", "\"--JOURNAL\""},  {"--raw", "\"--RAW\""},
        {"--hash", "\"--HASH\""},  {"--algorithm", "\"--ALGORITHM\""},  {"--compare", "\"--COMPARE\""},
    };
    return table;
}

const std::vector<Interface>& Variables()
{
    static const std::vector<Interface> table = {
        {"QUIBEX_DRIVE_A", "\"QUIBEX_DRIVE_\""}, {"QUIBEX_DRIVE_Z", "\"QUIBEX_DRIVE_\""},
        {"QUIBEX", "\"QUIBEX\""},                 {"QUIBEX_MOUSE", "\"QUIBEX_MOUSE\""},
        {"NO_COLOR", "\"NO_COLOR\""},
        {"QUIBEX_SEARCH_KERNEL", "\"QUIBEX_SEARCH_KERNEL\""},
        {"QUIBEX_SEARCH_READ", "\"QUIBEX_SEARCH_READ\""},
        {"QUIBEX_SEARCH_THREADS", "\"QUIBEX_SEARCH_THREADS\""},
        {"TERM", "\"TERM\""},                     {"ESCDELAY", "\"ESCDELAY\""},
        {"QUIBEX_PRINTER", "\"QUIBEX_PRINTER\""}, {"PATH", "\"PATH\""},
        {"LANG", ""},                             {"LC_ALL", ""},
        {"LC_CTYPE", ""},
        {"QUIBEX_JOURNAL", "\"QUIBEX_JOURNAL\""},   {"QUIBEX_JOURNAL_MAX", "\"QUIBEX_JOURNAL_MAX\""},
        {"XDG_STATE_HOME", "\"XDG_STATE_HOME\""},   {"HOME", "\"HOME\""},
    };
    return table;
}

// Variables that services of the platform layer read, but that the program does not use yet; they
// are not documented until they do something. None at present.
const std::set<std::string> NOT_YET_USED = {};

std::string AllSources()
{
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(SOURCE_DIR + "/src")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".cpp" || ext == ".h") all += harness::ReadText(entry.path().string()) + "\n";
    }
    return all;
}

// The manual page as a reader sees it, one paragraph a line (a very wide page does not break or
// hyphenate lines), in ASCII.
std::string Rendered(const std::string& page, std::string* warnings = nullptr, int* status = nullptr)
{
    const std::string errors = fs::temp_directory_path().string() + "/quibex-man-" + std::to_string(getpid());
    const std::string text = harness::Shell("LC_ALL=C MANWIDTH=1000 MAN_KEEP_FORMATTING= man --warnings -l " +
                                                harness::Quote(page) + " 2>" + errors,
                                            status);
    if (warnings != nullptr) *warnings = harness::ReadText(errors);
    fs::remove(errors);
    return text;
}

bool HaveMan()
{
    int status = -1;
    harness::Shell("man --version >/dev/null 2>&1", &status);
    return status == 0;
}

TEST(Interface, EveryNameTheTablesListIsOneTheSourcesRead)
{
    const std::string sources = AllSources();
    for (const auto* table : {&Switches(), &Variables()})
        for (const Interface& i : *table) {
            if (i.inSources.empty()) continue;
            EXPECT_NE(sources.find(i.inSources), std::string::npos) << i.documented;
        }
}

// The names passed to the environment look-ups of the sources: getenv("X") and the like.
std::vector<std::string> LookedUpNames(const std::string& sources)
{
    std::vector<std::string> names;
    for (const std::string call : {"getenv(\"", "GetEnvironment(\"", "EnvironmentSet(\""}) {
        for (size_t at = sources.find(call); at != std::string::npos; at = sources.find(call, at + 1)) {
            const size_t begin = at + call.size();
            const size_t end = sources.find('"', begin);
            if (end != std::string::npos) names.push_back(sources.substr(begin, end - begin));
        }
    }
    return names;
}

TEST(Interface, EveryVariableTheSourcesLookUpIsListed)
{
    std::set<std::string> listed(NOT_YET_USED);
    for (const Interface& v : Variables()) listed.insert(v.documented);
    const std::vector<std::string> names = LookedUpNames(AllSources());
    EXPECT_FALSE(names.empty()) << "the look-up pattern no longer matches the sources";
    for (const std::string& name : names) EXPECT_TRUE(listed.count(name)) << name << " is read but not listed";
}

// Whether text holds word as a whole: no letter, digit, "_", "-" or "/" right before or after.
bool HasWord(const std::string& text, const std::string& word)
{
    auto joins = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && joins(text[at - 1]);
        const size_t end = at + word.size();
        const bool after = end < text.size() && (joins(text[end]) && text[end] != '/');
        if (!before && !after) return true;
    }
    return false;
}

class ManualPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveMan()) {
            QUIBEX_SKIP_OR_FAIL("man is not installed (scripts/setup installs man-db and groff-base)");
        }
    }
};

TEST_F(ManualPage, InstallsIntoTheManualSectionOneBesideTheProgram)
{
    harness::TempDir prefix;
    int status = -1;
    const std::string log = harness::Shell(std::string(QUIBEX_CMAKE_COMMAND) + " --install " +
                                               harness::Quote(QUIBEX_BINARY_DIR) + " --prefix " +
                                               harness::Quote(prefix.Path()) + " 2>&1",
                                           &status);
    ASSERT_EQ(status, 0) << log;
    const std::string page = prefix.File("share/man/man1/quibex.1");
    ASSERT_TRUE(fs::exists(page)) << log;
    EXPECT_EQ(harness::ReadText(page), harness::ReadText(SOURCE_DIR + "/doc/quibex.1"));
    EXPECT_TRUE(fs::exists(prefix.File("bin/quibex"))) << log;

    std::string warnings;
    const std::string text = Rendered(page, &warnings, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    EXPECT_NE(text.find("quibex - full-screen sector editor for files, disk images and drives"), std::string::npos)
        << text;
}

TEST_F(ManualPage, HasTheSectionsAReaderLooksFor)
{
    const std::string text = Rendered(SOURCE_DIR + "/doc/quibex.1");
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "ENVIRONMENT", "DRIVES",
                                "FILES", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(text.find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
}

TEST_F(ManualPage, NamesEverySwitchAndVariableTheProgramReads)
{
    const std::string text = Rendered(SOURCE_DIR + "/doc/quibex.1");
    ASSERT_FALSE(text.empty());
    for (const auto* table : {&Switches(), &Variables()})
        for (const Interface& i : *table) EXPECT_TRUE(HasWord(text, i.documented)) << i.documented;
}

// ---------------------------------------------------------------------------------------------
// The README

std::string Readme() { return harness::ReadText(SOURCE_DIR + "/README.md"); }

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The words of a command line after the program's name ("quibex", "build/quibex"); none when
// the line does not run the program.
std::vector<std::string> AfterQuibex(const std::string& line)
{
    std::vector<std::string> words;
    bool after = false;
    for (const std::string& w : Words(line)) {
        if (w == "#") break;
        if (after) words.push_back(w);
        if (w == "quibex" || (w.size() > 7 && w.substr(w.size() - 7) == "/quibex")) after = true;
    }
    return words;
}

// What the README shows as written for the program: code spans of one word, and the words after
// the program's name on command lines in code spans and code blocks.
std::vector<std::string> ProgramWords(const std::string& readme)
{
    std::vector<std::string> words;
    std::string prose;
    bool inBlock = false;
    for (const std::string& line : harness::Lines(readme)) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock) {
            prose += line + "\n";
            continue;
        }
        for (const std::string& w : AfterQuibex(line)) words.push_back(w);
    }
    std::stringstream spans(prose);
    size_t index = 0;
    for (std::string part; std::getline(spans, part, '`'); ++index) {
        if (index % 2 == 0) continue;
        const std::vector<std::string> inSpan = Words(part);
        if (inSpan.size() == 1) words.push_back(inSpan[0]);
        for (const std::string& w : AfterQuibex(part)) words.push_back(w);
    }
    return words;
}

bool LooksLikeSwitch(const std::string& word)
{
    if (word.size() == 2 && word[0] == '/' && word[1] != '/') return true;
    return word.size() >= 2 && word[0] == '-' && (std::isalpha(static_cast<unsigned char>(word[1])) || word[1] == '-');
}

TEST(Readme, EverySwitchItNamesIsOneTheProgramReads)
{
    std::set<std::string> known;
    for (const Interface& i : Switches()) known.insert(Upper(i.documented));
    int named = 0;
    for (std::string word : ProgramWords(Readme())) {
        while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == ')')) word.pop_back();
        if (!LooksLikeSwitch(word)) continue;
        ++named;
        EXPECT_TRUE(known.count(Upper(word))) << word << " is named in the README but the program does not read it";
    }
    EXPECT_GE(named, 5) << "the README's switches were not found";
}

TEST(Readme, EveryVariableItNamesIsOneTheProgramReads)
{
    std::set<std::string> known;
    for (const Interface& v : Variables()) known.insert(v.documented);
    const std::string readme = Readme();
    std::vector<std::string> named;
    // Every QUIBEX name anywhere; QUIBEX_DRIVE_x stands for the 26 drive variables.
    for (size_t at = readme.find("QUIBEX"); at != std::string::npos; at = readme.find("QUIBEX", at + 1)) {
        size_t end = at;
        while (end < readme.size() && (std::isalnum(static_cast<unsigned char>(readme[end])) || readme[end] == '_'))
            ++end;
        std::string name = readme.substr(at, end - at);
        if (name.rfind("QUIBEX_DRIVE_", 0) == 0 && name.size() == 14) name = "QUIBEX_DRIVE_A";
        named.push_back(name);
    }
    // ... and the first column of the settings table.
    bool inSettings = false;
    for (const std::string& line : harness::Lines(readme)) {
        if (line.rfind("## ", 0) == 0) inSettings = line.find("Settings") != std::string::npos;
        if (!inSettings || line.rfind("| `", 0) != 0) continue;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        std::stringstream spans(first);
        size_t index = 0;
        for (std::string part; std::getline(spans, part, '`'); ++index)
            if (index % 2 == 1 && part.rfind("QUIBEX", 0) != 0) named.push_back(part);
    }
    EXPECT_GE(named.size(), 6u) << "the README's variables were not found";
    for (const std::string& name : named)
        EXPECT_TRUE(known.count(name)) << name << " is named in the README but the program does not read it";
}

TEST(Readme, EveryFolderOfItsLayoutIsThere)
{
    bool inLayout = false;
    int folders = 0;
    for (const std::string& line : harness::Lines(Readme())) {
        if (line.rfind("## ", 0) == 0) inLayout = line == "## Layout";
        if (!inLayout || line.rfind("| `", 0) != 0) continue;
        const std::string folder = line.substr(3, line.find('`', 3) - 3);
        ++folders;
        EXPECT_TRUE(fs::is_directory(SOURCE_DIR + "/" + folder)) << folder;
    }
    EXPECT_GE(folders, 5);
}

}  // namespace
