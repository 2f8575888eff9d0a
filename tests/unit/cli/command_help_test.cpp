// The help table beside the command table: every command is documented with an example,
// every option its synopsis names is one the option check accepts, and the check refuses
// what no command takes without taking an option's operand for an option.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "cli/CommandHelp.h"

namespace qb::cli {
namespace {

// Checks both directions. Each command in Commands() must have a help row with at least one
// example, and each example must begin with the command name (rfind at position 0 is a prefix
// test). Each row of CommandHelpTable() must name a real command, and no name may appear twice.
TEST(CommandHelpTest, EveryCommandHasHelpWithAnExampleAndEveryRowACommand) {
    for (const CliCommand& command : Commands()) {
        const CommandHelp* help = FindCommandHelp(command.name);
        ASSERT_NE(help, nullptr) << command.name << " has no row in CommandHelpTexts.cpp";
        EXPECT_FALSE(help->examples.empty()) << command.name;
        for (const char* example : help->examples)
            EXPECT_EQ(std::string(example).rfind(command.name, 0), 0u)
                << command.name << ": " << example;
    }
    // insert reports false in .second for a name already seen, which flags a duplicate row.
    std::set<std::string> seen;
    for (const CommandHelp& help : CommandHelpTable()) {
        EXPECT_NE(FindCommand(help.command), nullptr) << help.command << " is no command";
        EXPECT_TRUE(seen.insert(help.command).second) << help.command << " twice";
    }
}

TEST(CommandHelpTest, EveryOptionOfASynopsisIsAcceptedAndDescribed) {
    // Matches long options such as --dest or --password-stdin anywhere in the synopsis. Each match
    // must appear among the command's option rows with a non-null text.
    const std::regex option("--[a-z][a-z-]*");
    for (const CliCommand& command : Commands()) {
        const CommandHelp* help = FindCommandHelp(command.name);
        ASSERT_NE(help, nullptr) << command.name;
        const std::string synopsis = command.synopsis;
        for (std::sregex_iterator it(synopsis.begin(), synopsis.end(), option), end; it != end;
             ++it) {
            const std::string name = it->str();
            bool described = false;
            // Or-ing over every row means one matching row is enough. A row whose text is null
            // does not count as described.
            for (const OptionHelp& o : help->options) described |= name == o.name && o.text;
            EXPECT_TRUE(described) << command.name << " " << name;
        }
    }
}

// Each case gives the first unknown option expected, or an empty string, and whether the arguments
// ask for help. The add and list cases show that an option's operand is skipped even when it looks
// like an option, as in --name --help or --group -weird-. In --json=yes, a value glued to a flag
// that takes none makes the whole word unknown.
TEST(CommandHelpTest, UnknownOptionsAndHelpRequests) {
    struct Case {
        const char* command;
        Args args;
        const char* unknown;  // "" when every option is known
        bool help;
    };
    const Case cases[] = {
        {"export", {"--help"}, "", true},
        {"export", {"-h"}, "", true},
        {"export", {"--force", "file.reg"}, "--force", false},
        {"export", {"-"}, "", false},  // standard output is no option
        {"duplicate", {"--help"}, "", true},
        {"duplicate", {"Docs", "-x"}, "-x", false},
        {"add", {"--name", "--help", "--source", "a", "--dest", "b"}, "", false},
        {"add", {"--name", "-h", "--dest", "-5"}, "", false},
        {"add", {"--name", "x", "--dset", "b"}, "--dset", false},
        {"list", {"--group=Daily", "--json"}, "", false},
        {"list", {"--group", "-weird-"}, "", false},
        {"list", {"--json=yes"}, "--json=yes", false},
        {"set", {"Docs", "Name=-h", "--password-stdin"}, "", false},
        {"groups", {"add", "--new"}, "--new", false},
        {"schedule", {"Docs", "set", "1", "Every=-1"}, "", false},
        {"run", {"Docs", "--silent", "--verbose"}, "--verbose", false},
    };
    for (const Case& c : cases) {
        const CommandHelp* help = FindCommandHelp(c.command);
        ASSERT_NE(help, nullptr) << c.command;
        // value_or("") turns the absence of an unknown option into the empty string the table
        // uses.
        const auto unknown = UnknownOption(help, c.args);
        EXPECT_EQ(unknown.value_or(""), c.unknown) << c.command << " " << c.args.size();
        EXPECT_EQ(AsksForHelp(help, c.args), c.help) << c.command;
    }
}

TEST(CommandHelpTest, WrapKeepsWordsWholeWithinTheWidth) {
    const std::string text = "one two three four five six seven eight nine ten eleven";
    // With an indent of 4 and a width of 20, "    one two three" is 17 characters, and adding "
    // four" would make 22, so four starts the next line. "    seven eight nine" is exactly 20 and
    // still fits, so the width is inclusive. Every line, the last one too, ends with a newline.
    const std::string wrapped = WrapText(text, 4, 20);
    EXPECT_EQ(wrapped,
              "    one two three\n    four five six\n    seven eight nine\n    ten eleven\n");
}

}  // namespace
}  // namespace qb::cli
