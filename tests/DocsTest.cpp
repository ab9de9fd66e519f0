// What a user reads about the command line, held against what the program
// does: --help comes from the option and source tables, and the man page,
// the bash completion and the version numbers must say the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "monitor/AnsichtTabelle.h"
#include "platform/host/CommandLine.h"
#include "shell/Einstellungen.h"

namespace {

using Names = std::set<std::string>;

std::string fileText(const std::string& relative) {
    std::ifstream in(std::string(SPION_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of `text` from the line `from` up to the next line that starts
// with `next`.
std::string section(const std::string& text, const std::string& from, const std::string& next) {
    const auto start = text.find("\n" + from + "\n");
    if (start == std::string::npos) return "";
    const auto end = text.find("\n" + next, start + from.size() + 2);
    return text.substr(start + from.size() + 2, end == std::string::npos ? std::string::npos : end - start);
}

// The leading run of `allowed` characters of `word`.
std::string leading(const std::string& word, const char* allowed) {
    return word.substr(0, word.find_first_not_of(allowed));
}

constexpr const char* kOptionChars = "-abcdefghijklmnopqrstuvwxyz";
constexpr const char* kSchemeChars = "abcdefghijklmnopqrstuvwxyz0123456789:/";

// The names --help gives its entries in a section ("  --baud RATE   ...").
std::vector<std::string> helpEntries(const std::string& part) {
    std::vector<std::string> shown;
    std::istringstream lines(part);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            shown.push_back(line.substr(2, line.find("  ", 2) - 2));
    return shown;
}

// The first word of each .TP entry of a man page section, "\-" read as "-".
std::vector<std::string> manEntries(const std::string& part) {
    std::vector<std::string> first;
    std::istringstream lines(part);
    for (std::string line, previous; std::getline(lines, line); previous = line) {
        if (previous != ".TP") continue;
        std::istringstream words(line);
        std::string macro, word;
        words >> macro >> word;
        first.push_back(std::regex_replace(word, std::regex(R"(\\-)"), "-"));
    }
    return first;
}

// The words of `local NAME="..."` in the completion script.
Names completionList(const std::string& script, const std::string& name) {
    std::smatch match;
    Names words;
    if (!std::regex_search(script, match, std::regex("local " + name + "=\"([^\"]*)\""))) return words;
    std::istringstream list(match[1].str());
    for (std::string word; list >> word;) words.insert(word);
    return words;
}

// The forms in which the completion offers an option of --help: "--comN"
// as --com1 .. --com4; a value that comes after = (--color=WHEN,
// --protocol[=lejos]) also as "--color=".
Names offeredForms(const std::string& shown) {
    const std::string name = leading(shown, kOptionChars);
    Names forms;
    const std::string rest = shown.substr(name.size());
    const bool afterEquals = rest.starts_with("=") || rest.starts_with("[=");
    if (!rest.starts_with("=")) {
        if (name == "--com")
            for (char n = '1'; n <= '4'; ++n) forms.insert(name + n);
        else forms.insert(name);
    }
    if (afterEquals) forms.insert(name + "=");
    return forms;
}

class Docs : public ::testing::Test {
protected:
    const std::string usage = platform::usageText();
    const std::string man = fileText("infrarot-spion.1");
    const std::string completion = fileText("packaging/infrarot-spion.bash-completion");
};

// Catches an option the parser knows that the man page or the completion
// leaves out (or one they offer that the program rejects), and one missing
// from the usage lines at the top of --help.
TEST_F(Docs, ManPageAndCompletionKnowTheOptionsOfTheTable) {
    Names help, man, offered;
    const auto options = helpEntries(section(usage, "Options:", "Examples:"));
    ASSERT_FALSE(options.empty());
    for (const std::string& shown : options) {
        help.insert(leading(shown, kOptionChars));
        for (const std::string& form : offeredForms(shown)) offered.insert(form);
    }
    for (const std::string& word : manEntries(section(this->man, ".SH OPTIONS", ".SH")))
        man.insert(leading(word, kOptionChars));
    EXPECT_EQ(man, help) << "the man page's OPTIONS";
    EXPECT_EQ(completionList(completion, "options"), offered) << "the completion's options";
    const std::string synopsis = usage.substr(0, usage.find("\n\n"));
    for (const std::string& name : help) EXPECT_NE(synopsis.find(name), std::string::npos) << name << " in the usage";
}

// Catches a kind of source that parsing knows and the man page or the
// completion does not.
TEST_F(Docs, ManPageAndCompletionKnowTheSourceSchemes) {
    Names help, man;
    for (const std::string& shown :
         helpEntries(section(usage, "Sources (what is connected to a COM port):", "Options:")))
        if (const std::string scheme = leading(shown, kSchemeChars); !scheme.empty()) help.insert(scheme);
    ASSERT_EQ(help.size(), 5u);
    for (const std::string& word : manEntries(section(this->man, ".SH SOURCES", ".SH")))
        if (const std::string scheme = leading(word, kSchemeChars); !scheme.empty()) man.insert(scheme);
    EXPECT_EQ(man, help);
    EXPECT_EQ(completionList(completion, "schemes"), help);
}

// The text of every entry of `part` (a section of --help) or of every .TP
// entry of `part` (a man page's section) whose name is `option`, font
// changes and "\-" read as plain text.
std::string entriesOf(const std::string& part, const std::string& option, bool manPage) {
    std::string text;
    std::istringstream lines(part);
    bool in = false;
    for (std::string line, previous; std::getline(lines, line); previous = line) {
        if (manPage && line == ".TP") continue;
        const bool starts =
            manPage ? previous == ".TP" : line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ';
        if (starts) {
            std::istringstream words(manPage ? line.substr(line.find(' ') + 1) : line.substr(2));
            std::string word;
            words >> word;
            word = std::regex_replace(word, std::regex(R"(\\-)"), "-");
            in = leading(word, kOptionChars) == option;
        }
        if (in) text += line + "\n";
    }
    return std::regex_replace(text, std::regex(R"(\\f[BIRP]|\\)"), "");
}

// The words the completion offers after `option`.
Names completionValues(const std::string& script, const std::string& option) {
    std::smatch match;
    Names words;
    if (!std::regex_search(script, match, std::regex("\n\\s*" + option + R"re(\)[^\n]*compgen -W "([^"]*)")re")))
        return words;
    std::istringstream list(match[1].str());
    for (std::string word; list >> word;) words.insert(word);
    return words;
}

// Catches a value of an option (--protocol=brickos, --color=always) that
// --help, the man page or the completion leaves out, one the completion
// offers that the option does not take, and one the parser refuses.
TEST_F(Docs, HelpManPageAndCompletionNameEveryValueOfTheTable) {
    const std::vector<platform::OptionValues> all = platform::optionValues();
    ASSERT_GE(all.size(), 4u);
    const std::string help = section(usage, "Options:", "Examples:");
    const std::string options = section(this->man, ".SH OPTIONS", ".SH");
    for (const auto& [option, values] : all) {
        const std::string helpText = entriesOf(help, option, false), manText = entriesOf(options, option, true);
        ASSERT_FALSE(helpText.empty()) << option;
        ASSERT_FALSE(manText.empty()) << option;
        EXPECT_EQ(completionValues(completion, option), Names(values.begin(), values.end())) << option;
        for (const std::string& value : values) {
            const std::regex word("\\b" + value + "\\b");
            EXPECT_TRUE(std::regex_search(helpText, word)) << option << " " << value << " in --help:\n" << helpText;
            EXPECT_TRUE(std::regex_search(manText, word)) << option << " " << value << " in the man page:\n" << manText;
            platform::Options parsed;
            std::string error;
            const std::string argument = option + "=" + value;
            const char* args[] = {"infrarot-spion", "--plain", argument.c_str()};
            const std::span<const std::int32_t> rates(BaudTabelle + 1, BaudAnzahl);
            const std::vector<std::string_view> framings = Protokollwahlen();
            EXPECT_TRUE(platform::parseCommandLine(3, args, {rates, framings}, parsed, error))
                << argument << ": " << error;
        }
    }
}

// Catches rates the completion offers that --baud rejects, or leaves out.
TEST_F(Docs, CompletionOffersTheRatesOfTheTable) {
    Names table;
    for (int i = 1; i <= BaudAnzahl; ++i) table.insert(std::to_string(BaudTabelle[i]));
    EXPECT_EQ(completionList(completion, "rates"), table);
}

// Catches a licence that the program, the README, the package's copyright
// file and COPYING do not all state alike.
TEST_F(Docs, EveryPlaceStatesTheSameLicence) {
    EXPECT_NE(platform::versionText().find("GPL-2.0-or-later"), std::string::npos);
    EXPECT_NE(fileText("README.md").find("GPL-2.0-or-later"), std::string::npos);
    EXPECT_NE(fileText("packaging/copyright").find("\nLicense: GPL-2.0-or-later\n"), std::string::npos);
    EXPECT_NE(fileText("COPYING").find("GNU GENERAL PUBLIC LICENSE\n                       Version 2, June 1991"),
              std::string::npos);
}

// Catches a README whose "where to change what" sends a maintainer to a
// file that is no longer there, or to a name that is no longer in the
// files it names: each entry's paths exist, and each name it gives in
// code quotes is found in one of that entry's files.
TEST_F(Docs, ReadmesWhereToChangeWhatHoldsToTheTree) {
    const std::string part = section(fileText("README.md"), "## Where to change what", "## ");
    ASSERT_FALSE(part.empty());
    std::istringstream lines(part);
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) {
        const auto text = line.find_first_not_of(' ');
        if (text == std::string::npos) continue;
        if (line.starts_with("- ")) entries.push_back(line);
        else if (!entries.empty()) entries.back() += " " + line.substr(text);
    }
    ASSERT_FALSE(entries.empty());
    const std::regex quoted("`([^`]+)`"), path(R"([A-Za-z0-9_.-]*(/[A-Za-z0-9_.-]*)+|[A-Za-z0-9_-]+\.[0-9a-z]+)"),
        name("[A-Za-z_][A-Za-z0-9_]*");
    for (const std::string& entry : entries) {
        std::vector<std::string> files, names;
        for (std::sregex_iterator i(entry.begin(), entry.end(), quoted), end; i != end; ++i) {
            const std::string word = (*i)[1];
            if (std::regex_match(word, path)) {
                const std::string where = std::string(SPION_SOURCE_DIR) + "/" + word;
                EXPECT_TRUE(std::filesystem::exists(where)) << word << " in: " << entry;
                if (std::filesystem::is_regular_file(where)) files.push_back(word);
            } else if (std::regex_match(word, name)) {
                names.push_back(word);
            }
        }
        for (const std::string& n : names) {
            bool found = false;
            for (const std::string& file : files) found = found || fileText(file).find(n) != std::string::npos;
            EXPECT_TRUE(found) << n << " is in none of the files of: " << entry;
        }
    }
}

// Catches a man page or a package changelog left at another version than
// the one the program says (--version and the title line come from the
// build's).
TEST_F(Docs, ManPageAndChangelogCarryTheProjectVersion) {
    const std::string version = platform::versionText();
    EXPECT_EQ(version.substr(0, version.find('\n') + 1), std::string("infrarot-spion ") + SPION_VERSION + "\n");
    EXPECT_NE(man.substr(0, man.find('\n')).find(std::string("\"infrarot-spion ") + SPION_VERSION + "\""),
              std::string::npos);
    const std::string changelog = fileText("packaging/changelog");
    EXPECT_NE(changelog.substr(0, changelog.find('\n')).find(std::string("(") + SPION_VERSION + ")"),
              std::string::npos);
}

}  // namespace
