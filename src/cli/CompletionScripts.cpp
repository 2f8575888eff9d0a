// The bash and zsh completion scripts, written from the command table and the help
// table: commands, their options, and task names where a command takes a task (those
// come from `quillbarrow-cli list --names` when the user presses Tab, so they are always
// the current ones, of the --config-dir given on the line).

#include <sstream>

#include "cli/CommandHelp.h"

namespace qb::cli {

namespace {

// Only a synopsis that starts with "ID|NAME" counts. For example, "run ID|NAME ..." gives 1 and
// "list [--group GROUP]" gives 0.
bool TakesTask(const CliCommand& command) {
    return std::string(command.synopsis).rfind("ID|NAME", 0) == 0;
}

// Always starts with "--help". After it come only help options that have a text, the same ones the
// man page lists. An option whose text is null is offered nowhere.
std::string OptionWords(const CliCommand& command) {
    std::string words = "--help";
    if (const CommandHelp* help = FindCommandHelp(command.name))
        for (const OptionHelp& option : help->options)
            if (option.text) words += std::string(" ") + option.name;
    return words;
}

// Names separated by single spaces in table order; the ternary keeps a leading space off the first
// one.
std::string CommandWords() {
    std::string words;
    for (const CliCommand& command : Commands())
        words += (words.empty() ? "" : " ") + std::string(command.name);
    return words;
}

// A text inside single quotes in a shell script.
std::string ShellQuoted(const std::string& text) {
    // Each single quote becomes '\'' (close, escaped quote, reopen). Example: it's → 'it'\''s'.
    // Any other byte, including $ and spaces, stays literal inside the quotes.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The generated function scans the words before the cursor. A global --config-dir, in either form,
// is remembered so it can be passed on later. The first word not starting with "-" is the command,
// and `at` is its index. Before a command exists, it completes folders after --config-dir,
// otherwise command names and the global options.
std::string BashScript() {
    std::ostringstream s;
    s << "# bash completion for quillbarrow-cli (written by quillbarrow-cli --print-completion "
         "bash)\n"
         "_quillbarrow_cli() {\n"
         "    local cur=${COMP_WORDS[COMP_CWORD]} i command='' at=0\n"
         "    local -a config=()\n"
         "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "        case ${COMP_WORDS[i]} in\n"
         "            --config-dir) config=(--config-dir \"${COMP_WORDS[i + 1]}\"); ((i++)) ;;\n"
         "            --config-dir=*) config=(\"${COMP_WORDS[i]}\") ;;\n"
         "            -*) ;;\n"
         "            *) command=${COMP_WORDS[i]}; at=$i; break ;;\n"
         "        esac\n"
         "    done\n"
         "    if [[ -z $command ]]; then\n"
         "        if [[ $COMP_CWORD -gt 1 && ${COMP_WORDS[COMP_CWORD - 1]} == --config-dir ]]; "
         "then\n"
         "            COMPREPLY=($(compgen -d -- \"$cur\"))\n"
         "            return\n"
         "        fi\n"
         "        COMPREPLY=($(compgen -W "
      << ShellQuoted(CommandWords() + " --config-dir --help --version")
      << " -- \"$cur\"))\n"
         "        return\n"
         "    fi\n"
         "    local options='' task=0\n"
         "    case $command in\n";
    // One case arm per table entry. The quoted option list assigns as a single word, and task is 1
    // or 0 from TakesTask.
    for (const CliCommand& command : Commands())
        s << "        " << command.name << ") options=" << ShellQuoted(OptionWords(command))
          << "; task=" << (TakesTask(command) ? 1 : 0) << " ;;\n";
    // The tail tries four cases in order. A word starting with "-" completes options. The first
    // word after help completes command names. The first word after a task-taking command runs the
    // program itself with the same --config-dir and `list --names`, keeps names starting with the
    // typed text and quotes each with printf %q. Anything else leaves the reply empty, so "-o
    // default" falls back to file names.
    s << "    esac\n"
         "    if [[ $cur == -* ]]; then\n"
         "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "        return\n"
         "    fi\n"
         "    if [[ $command == help && $COMP_CWORD -eq $((at + 1)) ]]; then\n"
         "        COMPREPLY=($(compgen -W "
      << ShellQuoted(CommandWords())
      << " -- \"$cur\"))\n"
         "        return\n"
         "    fi\n"
         "    if [[ $task == 1 && $COMP_CWORD -eq $((at + 1)) ]]; then\n"
         "        local name\n"
         "        COMPREPLY=()\n"
         "        while IFS= read -r name; do\n"
         "            [[ $name == \"$cur\"* ]] && COMPREPLY+=(\"$(printf '%q' \"$name\")\")\n"
         "        done < <(\"${COMP_WORDS[0]}\" \"${config[@]}\" list --names 2>/dev/null)\n"
         "        return\n"
         "    fi\n"
         "    COMPREPLY=()  # files and folders, by -o default\n"
         "}\n"
         "complete -o default -F _quillbarrow_cli quillbarrow-cli\n";
    return s.str();
}

// A description inside a zsh "name:description" word: colons would end the name.
std::string ZshDescription(const std::string& text) {
    // Example: "a:b" becomes "a\:b". Only colons are escaped; the result is then single-quoted by
    // ShellQuoted.
    std::string out;
    for (char c : text) out += c == ':' ? std::string("\\:") : std::string(1, c);
    return out;
}

// In zsh, words[1] is the program, so the scan starts at 2 and stops before CURRENT. ${(Q)...}
// strips the quoting the user typed around the --config-dir value. ${(f)...} splits the `list
// --names` output at line breaks, so names with spaces stay whole.
std::string ZshScript() {
    std::ostringstream s;
    s << "#compdef quillbarrow-cli\n"
         "# zsh completion for quillbarrow-cli (written by quillbarrow-cli --print-completion "
         "zsh)\n"
         "_quillbarrow_cli() {\n"
         "    local -a commands config\n"
         "    local i command='' at=0\n"
         "    commands=(\n";
    // Each command becomes one 'name:summary' array element for _describe. The name is not
    // escaped, so a command name must not hold a colon.
    for (const CliCommand& command : Commands())
        s << "        "
          << ShellQuoted(std::string(command.name) + ":" + ZshDescription(command.summary)) << "\n";
    s << "    )\n"
         "    for ((i = 2; i < CURRENT; i++)); do\n"
         "        case ${words[i]} in\n"
         "            --config-dir) config=(--config-dir ${(Q)words[i + 1]}); ((i++)) ;;\n"
         "            --config-dir=*) config=(${(Q)words[i]}) ;;\n"
         "            -*) ;;\n"
         "            *) command=${words[i]}; at=$i; break ;;\n"
         "        esac\n"
         "    done\n"
         "    if [[ -z $command ]]; then\n"
         "        if [[ ${words[CURRENT - 1]} == --config-dir ]]; then\n"
         "            _directories\n"
         "        elif [[ $PREFIX == -* ]]; then\n"
         "            compadd -- --config-dir --help --version\n"
         "        else\n"
         "            _describe -t commands 'quillbarrow-cli command' commands\n"
         "        fi\n"
         "        return\n"
         "    fi\n"
         "    local -a options\n"
         "    local task=0\n"
         "    case $command in\n";
    // Unlike the bash arm, the word list is left unquoted inside (...), so zsh makes it an array
    // of separate options.
    for (const CliCommand& command : Commands())
        s << "        " << command.name << ") options=(" << OptionWords(command)
          << "); task=" << (TakesTask(command) ? 1 : 0) << " ;;\n";
    s << "    esac\n"
         "    if [[ $PREFIX == -* ]]; then\n"
         "        compadd -- $options\n"
         "    elif [[ $command == help && $CURRENT -eq $((at + 1)) ]]; then\n"
         "        _describe -t commands 'quillbarrow-cli command' commands\n"
         "    elif [[ $task == 1 && $CURRENT -eq $((at + 1)) ]]; then\n"
         "        local -a names\n"
         "        names=(${(f)\"$(${words[1]} $config list --names 2>/dev/null)\"})\n"
         "        compadd -a names\n"
         "    else\n"
         "        _files\n"
         "    fi\n"
         "}\n"
         "_quillbarrow_cli \"$@\"\n";
    return s.str();
}

}  // namespace

// Any shell other than "bash" or "zsh" gives an empty string, and the caller decides what that
// means.
std::string CompletionScript(const std::string& shell) {
    if (shell == "bash") return BashScript();
    if (shell == "zsh") return ZshScript();
    return {};
}

}  // namespace qb::cli
