// Jobs as lines of the user's crontab: one line per trigger, the time fields, the task's
// command, and the job name as a trailing comment that finds the lines again:
//   30 18 * * 1,4 'quillbarrow' '/RunTaskById=...' '/ExitWhenIdle' # Quillbarrow (...)
// The crontab is read with `crontab -l` and written whole with `crontab -`; every line
// that is not the job's goes back exactly as it was.
#include <cstdlib>
#include <sstream>

#include "common/Text.h"
#include "common/Utils.h"
#include "platform/ToolProgram.h"
#include "schedule/system_jobs/SystemJobStore.h"

namespace qb {

namespace {

constexpr char kCommentMark[] = " # ";

// A word for /bin/sh in single quotes; cron turns an unescaped "%" into a line break,
// so it takes a backslash.
std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else if (c == '%')
            word += "\\%";
        else
            word += c;
    }
    return word + "'";
}

// The name in a comment: one line, no "%".
std::string CommentText(const std::string& name) {
    std::string text;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
        if (c == '%') text += '\\';
        text += c;
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An entry line: the time fields (five, or one "@" word) and the rest.
bool SplitEntry(const std::string& line, std::string& fields, std::string& rest) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') return false;
    const std::size_t firstBlank = text.find_first_of(" \t");
    if (firstBlank == std::string::npos) return false;
    // "NAME=value" sets a variable for the lines below.
    if (text.find('=') != std::string::npos && text.find('=') < firstBlank) return false;
    int wanted = text[0] == '@' ? 1 : 5;
    std::size_t at = 0;
    for (int i = 0; i < wanted; ++i) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) return false;
        at = text.find_first_of(" \t", at);
        if (at == std::string::npos) return false;
    }
    fields = text.substr(0, at);
    // Our own fields are single-blank separated; compare in that form.
    std::string normal;
    std::istringstream words(fields);
    for (std::string word; words >> word;) normal += (normal.empty() ? "" : " ") + word;
    fields = normal;
    rest = Trim(text.substr(at));
    return true;
}

// The job name of an entry: its trailing comment, when it has one.
std::string EntryJobName(const std::string& rest) {
    const std::size_t mark = rest.rfind(kCommentMark);
    return mark == std::string::npos ? std::string() : Trim(rest.substr(mark + 3));
}

class CrontabJobs final : public SystemJobStore {
  public:
    std::string Description() const override { return "crontab"; }

    std::optional<SystemJob> Find(const std::string& taskId, std::string& error) override {
        std::string text;
        if (!ReadCrontab(text, error)) return std::nullopt;
        std::optional<SystemJob> found;
        for (const std::string& line : Lines(text)) {
            std::string fields, rest;
            if (!SplitEntry(line, fields, rest)) continue;
            const std::string name = EntryJobName(rest);
            if (taskId.empty() || name.find(taskId) == std::string::npos) continue;
            if (!found || found->Name != name) {
                // A later job of the same task replaces an earlier one.
                found = SystemJob{};
                found->Name = name;
                for (std::size_t at = found->Name.find("\\%"); at != std::string::npos;
                     at = found->Name.find("\\%", at + 1))
                    found->Name.erase(at, 1);
                found->Key = name;
            }
            const std::optional<JobTrigger> trigger = TriggerFromCronFields(fields);
            JobTrigger raw;
            raw.Kind = JobTriggerKind::Raw;
            raw.Raw = fields;
            found->Triggers.push_back(trigger ? *trigger : raw);
        }
        return found;
    }

    bool Save(SystemJob& job, const TaskStartCommand& command, std::string& error) override {
        for (const JobTrigger& trigger : job.Triggers) {
            if (std::string problem = TriggerProblem(trigger); !problem.empty()) {
                error = problem;
                return false;
            }
            if (trigger.Kind == JobTriggerKind::AtLogOn) {
                error =
                    "The crontab cannot start a task at log-on; let the desktop's autostart "
                    "start it instead (quillbarrow-cli shortcut TASK --location autostart).";
                return false;
            }
        }
        std::string text;
        if (!ReadCrontab(text, error)) return false;
        std::string commandText;
        for (const auto& [name, value] : command.Environment)
            commandText += name + "=" + ShellWord(value) + " ";
        // Outside the session cron's copy would not find the running copy's socket.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            runtime && runtime[0] == '/' && !command.Environment.count("XDG_RUNTIME_DIR"))
            commandText += std::string("XDG_RUNTIME_DIR=") + ShellWord(runtime) + " ";
        for (std::size_t i = 0; i < command.Arguments.size(); ++i)
            commandText += (i ? " " : "") + ShellWord(command.Arguments[i]);
        const std::string name = CommentText(job.Name);

        std::vector<std::string> newLines;
        for (const JobTrigger& trigger : job.Triggers)
            newLines.push_back(TriggerCronFields(trigger) + " " + commandText + kCommentMark +
                               name);
        std::string result;
        bool placed = false;
        for (const std::string& line : Lines(text)) {
            if (IsJobLine(line, job.Key.empty() ? name : job.Key)) {
                if (!placed)
                    for (const std::string& ours : newLines) result += ours + "\n";
                placed = true;
                continue;
            }
            result += line + "\n";
        }
        if (!placed)
            for (const std::string& ours : newLines) result += ours + "\n";
        if (!WriteCrontab(result, error)) return false;
        job.Key = name;
        return true;
    }

    bool Remove(const SystemJob& job, std::string& error) override {
        if (job.Key.empty()) return true;
        std::string text;
        if (!ReadCrontab(text, error)) return false;
        std::string result;
        for (const std::string& line : Lines(text))
            if (!IsJobLine(line, job.Key)) result += line + "\n";
        return WriteCrontab(result, error);
    }

  private:
    static bool IsJobLine(const std::string& line, const std::string& name) {
        std::string fields, rest;
        return SplitEntry(line, fields, rest) && EntryJobName(rest) == name;
    }

    static bool ReadCrontab(std::string& text, std::string& error) {
        const ToolResult result = RunTool({"crontab", "-l"});
        if (result.Succeeded()) {
            text = result.Output;
            return true;
        }
        // A user without a crontab yet.
        if (result.Started && result.Errors.find("no crontab") != std::string::npos) {
            text.clear();
            return true;
        }
        error = "crontab -l failed" + (result.Errors.empty() ? "" : ": " + Trim(result.Errors));
        return false;
    }

    static bool WriteCrontab(const std::string& text, std::string& error) {
        const ToolResult result = RunTool({"crontab", "-"}, text);
        if (result.Succeeded()) return true;
        error = "crontab - failed" + (result.Errors.empty() ? "" : ": " + Trim(result.Errors));
        return false;
    }
};

}  // namespace

std::unique_ptr<SystemJobStore> MakeCrontabJobs() {
    return std::make_unique<CrontabJobs>();
}

}  // namespace qb
