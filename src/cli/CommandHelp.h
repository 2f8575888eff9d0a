#pragma once
// What `--help`, `help COMMAND`, the manual pages and the shell completions say about
// each command. The synopsis and the one-line summary live in the command table
// (Commands.cpp); the options and examples live in the table beside it
// (CommandHelpTexts.cpp), and the option check below reads the same rows, so an option
// that is not documented is not accepted either.

#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace qb::cli {

struct OptionHelp {
    const char* name;     // "--json", "-v"
    const char* operand;  // "FILE" when the option takes a value, else nullptr
    const char* text;     // one sentence; nullptr for a hidden option (scripts, completion)
};

struct CommandHelp {
    const char* command;
    std::vector<OptionHelp> options;
    std::vector<const char*> examples;  // command lines after "quillbarrow-cli "
};

// Every command's help, in no particular order.
const std::vector<CommandHelp>& CommandHelpTable();
// The help of `command`; null when it has none.
const CommandHelp* FindCommandHelp(const std::string& command);
const CliCommand* FindCommand(const std::string& name);

// The options the program itself takes before the command.
const std::vector<OptionHelp>& ProgramOptions();

// Whether the arguments ask for help: "--help" or "-h" anywhere (operands of options
// that take one are not looked at).
bool AsksForHelp(const CommandHelp* help, const Args& args);
// The first argument that looks like an option ("-x", "--xyz") but is none of the
// command's; operands of its options are skipped. Commands without a help row are left
// to their own parser.
std::optional<std::string> UnknownOption(const CommandHelp* help, const Args& args);

// The whole program's help, and one command's (usage, summary, options, examples).
void PrintProgramHelp();
void PrintCommandHelp(const CliCommand& command);

// `help [COMMAND]`.
int CmdHelp(const Args& args);

// `text` broken into lines of at most `width` columns, each starting with `indent`.
std::string WrapText(const std::string& text, std::size_t indent, std::size_t width = 79);

// The manual page of "quillbarrow-cli" or "quillbarrow" in roff (man(7)); empty for
// another name.
std::string ManPage(const std::string& program);
// The completion script for "bash" or "zsh"; empty for another shell.
std::string CompletionScript(const std::string& shell);

}  // namespace qb::cli
