// Jobs as systemd user units: quillbarrow-<ID>.service runs the task's command once,
// quillbarrow-<ID>.timer starts it at the job's triggers. Both carry the job name as
// their Description, which is what finds them again.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Text.h"
#include "common/Utils.h"
#include "platform/DesktopEntryText.h"
#include "platform/ToolProgram.h"
#include "schedule/system_jobs/SystemJobStore.h"

namespace qb {

namespace {

// Keys that make a [Timer] line a trigger. ReadTimer sends these to TriggerLines and every other
// key except Unit to OtherTimerLines, so Save can replace the triggers while keeping settings such
// as Persistent=.
const char* const kTriggerKeys[] = {"OnCalendar",    "OnActiveSec",     "OnBootSec",
                                    "OnStartupSec",  "OnUnitActiveSec", "OnUnitInactiveSec",
                                    "OnClockChange", "OnTimezoneChange"};

// Turns an errno value into the text of std::generic_category, for the messages below.
std::string ErrnoMessage(int code) {
    return std::error_code(code, std::generic_category()).message();
}

// XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME/.config is used, and a
// missing or relative HOME falls back to "/", giving "/.config/systemd/user/". The result always
// ends in a slash, so callers append file names directly.
std::string UnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = IncludeTrailingSlash(config);
    } else {
        const char* home = std::getenv("HOME");
        base = IncludeTrailingSlash(home && home[0] == '/' ? home : "/") + ".config/";
    }
    return base + "systemd/user/";
}

// Control characters would end the line; "%" starts a specifier.
std::string UnitValue(const std::string& text) {
    // Example: "Night%ly" followed by a tab and "job" becomes "Night%%ly job". Every byte below 32
    // and DEL turns into a space, so the Description stays on one line.
    std::string value;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

// A value as written, read back: "%%" is a "%".
std::string UnitValueText(const std::string& value) {
    // Undoes only the doubling: "50%%" reads back as "50%", while a lone "%" is kept as it is.
    // Control characters that UnitValue replaced stay spaces.
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        text += value[i];
        if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
    }
    return text;
}

// One word of ExecStart= or Environment=: quoted, with the escapes systemd undoes, and
// "$" doubled in a command line (where it would expand a variable).
std::string UnitWord(const std::string& text, bool commandLine) {
    // Example: say "hi" costs $5 becomes "say \"hi\" costs $$5" in ExecStart=, and keeps its
    // single "$" in Environment=. A "%" is doubled in both.
    std::string word = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
            case '\\':
                word += '\\';
                word += c;
                break;
            case '\n':
                word += "\\n";
                break;
            case '\t':
                word += "\\t";
                break;
            case '%':
                word += "%%";
                break;
            case '$':
                word += commandLine ? "$$" : "$";
                break;
            default:
                word += c;
        }
    }
    return word + "\"";
}

// Exact, case-sensitive comparison against kTriggerKeys.
bool IsTriggerKey(const std::string& key) {
    return std::any_of(std::begin(kTriggerKeys), std::end(kTriggerKeys),
                       [&](const char* k) { return key == k; });
}

// The trimmed text before the first "=". A line without "=" gives an empty key, which ReadTimer
// keeps among the other [Timer] lines.
std::string KeyOf(const std::string& line) {
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
}

// What Find and Save need from a timer file: Find turns TriggerLines into triggers, and Save
// carries OtherTimerLines over while writing new triggers.
struct TimerFile {
    std::string Description;
    std::vector<std::string> TriggerLines;
    std::vector<std::string> OtherTimerLines;  // Persistent=, AccuracySec= ... kept as they are
};

// False only when the file cannot be opened. Blank lines and lines starting with "#" or ";" are
// skipped, and each key belongs to the last "[...]" header seen. Description is taken only from
// [Unit], and Unit= is dropped because Save writes it anew.
bool ReadTimer(const std::string& path, TimerFile& timer) {
    std::ifstream in(path);
    if (!in) return false;
    std::string section, line;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        if (text.front() == '[') {
            section = text;
            continue;
        }
        const std::string key = KeyOf(text);
        // find('=') cannot be npos here, because KeyOf gave "Description" only from text before an
        // "=".
        if (section == "[Unit]" && key == "Description")
            timer.Description = UnitValueText(Trim(text.substr(text.find('=') + 1)));
        else if (section == "[Timer]" && IsTriggerKey(key))
            timer.TriggerLines.push_back(text);
        else if (section == "[Timer]" && key != "Unit")
            timer.OtherTimerLines.push_back(text);
    }
    return true;
}

// Accepts any name ending in ".timer" with at least one character before it, not only ours; Find
// picks out our jobs by their Description.
bool IsOurKind(const std::string& name) {
    const std::string suffix = ".timer";
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The task ID becomes part of the unit file name, so only letters, digits, "_", "-" and "." pass.
// An empty ID fails.
bool ValidUnitStem(const std::string& id) {
    return !id.empty() && id.find_first_not_of(
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                              "0123456789_-.") == std::string::npos;
}

class SystemdTimerJobs final : public SystemJobStore {
  public:
    std::string Description() const override { return "systemd user timer"; }

    // A missing unit folder means no job and no error; any other opendir failure sets error. Names
    // are sorted, so when several timers name the task, the last one in name order wins. Timers
    // that cannot be opened are skipped.
    std::optional<SystemJob> Find(const std::string& taskId, std::string& error) override {
        const std::string folder = UnitFolder();
        std::optional<SystemJob> found;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            if (errno != ENOENT)
                error = "Can't read the folder " + folder + ": " + ErrnoMessage(errno);
            return found;
        }
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir))
            if (IsOurKind(entry->d_name)) names.push_back(entry->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            TimerFile timer;
            if (!ReadTimer(folder + name, timer)) continue;
            // An empty task ID would be found in every Description, so it matches none.
            if (taskId.empty() || timer.Description.find(taskId) == std::string::npos) continue;
            SystemJob job;
            job.Name = timer.Description;
            // Drops the six characters of ".timer": "quillbarrow-42.timer" gives the Key
            // "quillbarrow-42".
            job.Key = name.substr(0, name.size() - 6);
            for (const std::string& line : timer.TriggerLines)
                job.Triggers.push_back(TriggerFromTimerLine(line));
            found = job;
        }
        return found;
    }

    bool Save(SystemJob& job, const TaskStartCommand& command, std::string& error) override {
        // Only a new job gets a Key, taken from the task ID in the command. An existing job keeps
        // the Key it was found under, even when its unit was not named by this code.
        if (job.Key.empty()) {
            const std::string id = TaskIdOf(command);
            if (!ValidUnitStem(id)) {
                error = "The task ID \"" + id + "\" cannot name a systemd unit.";
                return false;
            }
            job.Key = "quillbarrow-" + id;
        }
        // Every trigger is checked before anything is written, so a rejected trigger leaves the
        // files as they were.
        for (const JobTrigger& trigger : job.Triggers)
            if (std::string problem = TriggerProblem(trigger); !problem.empty()) {
                error = problem;
                return false;
            }
        const std::string folder = UnitFolder();
        std::error_code failure;
        std::filesystem::create_directories(folder, failure);
        if (failure) {
            error = "Can't create the folder " + folder + ": " + failure.message();
            return false;
        }
        TimerFile old;
        // A new job has no timer yet. ReadTimer then fails and old stays empty, so no other lines
        // are carried over.
        ReadTimer(folder + job.Key + ".timer", old);

        // Type=exec, then each environment variable as a quoted Environment= word, then all
        // arguments joined by spaces on one ExecStart= line.
        std::string service =
            "[Unit]\nDescription=" + UnitValue(job.Name) + "\n\n[Service]\nType=exec\n";
        for (const auto& [name, value] : command.Environment)
            service += "Environment=" + UnitWord(name + "=" + value, false) + "\n";
        service += "ExecStart=";
        for (std::size_t i = 0; i < command.Arguments.size(); ++i)
            service += (i ? " " : "") + UnitWord(command.Arguments[i], true);
        service += "\n";

        std::string timer = "[Unit]\nDescription=" + UnitValue(job.Name) + "\n\n[Timer]\n";
        for (const JobTrigger& trigger : job.Triggers) timer += TriggerTimerLine(trigger) + "\n";
        for (const std::string& line : old.OtherTimerLines) timer += line + "\n";
        // Unit= names the service explicitly. WantedBy=timers.target is what enable hooks the
        // timer into.
        timer += "Unit=" + job.Key + ".service\n\n[Install]\nWantedBy=timers.target\n";

        // When the service cannot be written, the timer is not touched, and error holds the reason
        // ReplaceFileAtomically gave.
        if (!ReplaceFileAtomically(folder + job.Key + ".service", service, 0644, &error) ||
            !ReplaceFileAtomically(folder + job.Key + ".timer", timer, 0644, &error))
            return false;
        // daemon-reload makes the user manager read the rewritten files before the timer is
        // enabled or disabled.
        if (!Systemctl({"daemon-reload"}, error)) return false;
        // A timer without triggers stays in place (and is shown as such) but is not armed.
        if (job.Triggers.empty()) return Systemctl({"disable", "--now", job.Key + ".timer"}, error);
        // enable --now leaves a timer that is already running as it is, so the restart applies the
        // new triggers to it.
        return Systemctl({"enable", "--now", job.Key + ".timer"}, error) &&
               Systemctl({"restart", job.Key + ".timer"}, error);
    }

    // A job without a Key was never saved, so there is nothing to remove. A failed disable does
    // not stop the deletion: both files are still removed, and the disable message is reported
    // only once daemon-reload has succeeded.
    bool Remove(const SystemJob& job, std::string& error) override {
        if (job.Key.empty()) return true;
        const std::string folder = UnitFolder();
        std::string disableError;
        const bool disabled = Systemctl({"disable", "--now", job.Key + ".timer"}, disableError);
        for (const char* suffix : {".timer", ".service"}) {
            const std::string path = folder + job.Key + suffix;
            // A file that is already gone counts as removed.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                error = "Can't delete " + path + ": " + ErrnoMessage(errno);
                return false;
            }
        }
        if (!Systemctl({"daemon-reload"}, error)) return false;
        if (!disabled) error = disableError;
        return disabled;
    }

  private:
    // The value of the first "/RunTaskById=" argument, so "/RunTaskById=42" gives "42". It is
    // empty when no argument has that prefix, and ValidUnitStem then rejects it.
    static std::string TaskIdOf(const TaskStartCommand& command) {
        const std::string prefix = "/RunTaskById=";
        for (const std::string& argument : command.Arguments)
            if (argument.rfind(prefix, 0) == 0) return argument.substr(prefix.size());
        return {};
    }

    // Runs systemctl --user --no-pager with the given arguments. On failure, error reads like
    // "systemctl --user --no-pager daemon-reload failed: " followed by the tool's trimmed Errors
    // text, and the colon part is left out when that text is empty.
    static bool Systemctl(std::vector<std::string> arguments, std::string& error) {
        arguments.insert(arguments.begin(), {"systemctl", "--user", "--no-pager"});
        const ToolResult result = RunTool(arguments);
        if (result.Succeeded()) return true;
        std::string text = "systemctl";
        for (std::size_t i = 1; i < arguments.size(); ++i) text += " " + arguments[i];
        error = text + " failed" + (result.Errors.empty() ? "" : ": " + Trim(result.Errors));
        return false;
    }
};

}  // namespace

std::unique_ptr<SystemJobStore> MakeSystemdTimerJobs() {
    return std::make_unique<SystemdTimerJobs>();
}

}  // namespace qb
