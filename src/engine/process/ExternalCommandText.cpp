// Command lines built from templates and literal values.
#include "engine/process/ExternalCommandText.h"

#include <algorithm>

#include "platform/ChildProcess.h"

namespace qb {

// Each character gets a literal flag, so text_ and literal_ always have the same length; every
// member keeps the two in step.
void CommandText::Append(const std::string& text, bool literal) {
    text_ += text;
    literal_.insert(literal_.end(), text.size(), literal);
}

void CommandText::Append(const CommandText& other) {
    text_ += other.text_;
    literal_.insert(literal_.end(), other.literal_.begin(), other.literal_.end());
}

CommandText CommandText::Slice(std::size_t start, std::size_t length) const {
    CommandText part;
    // A start past the end gives an empty slice, and a length reaching past the end is clipped.
    if (start >= text_.size()) return part;
    length = std::min(length, text_.size() - start);
    part.text_ = text_.substr(start, length);
    part.literal_.assign(literal_.begin() + static_cast<std::ptrdiff_t>(start),
                         literal_.begin() + static_cast<std::ptrdiff_t>(start + length));
    return part;
}

void CommandText::Erase(std::size_t start, std::size_t length) {
    if (start >= text_.size()) return;
    length = std::min(length, text_.size() - start);
    text_.erase(start, length);
    literal_.erase(literal_.begin() + static_cast<std::ptrdiff_t>(start),
                   literal_.begin() + static_cast<std::ptrdiff_t>(start + length));
}

void CommandText::Insert(std::size_t at, const CommandText& piece) {
    // A position past the end appends.
    at = std::min(at, text_.size());
    text_.insert(at, piece.text_);
    literal_.insert(literal_.begin() + static_cast<std::ptrdiff_t>(at), piece.literal_.begin(),
                    piece.literal_.end());
}

std::size_t CommandText::FindPlaceholder(const std::string& placeholder) const {
    if (placeholder.empty()) return std::string::npos;
    // A match counts only when each of its characters comes from the template. The search resumes
    // one character later, so overlapping occurrences are tried too.
    for (std::size_t at = text_.find(placeholder); at != std::string::npos;
         at = text_.find(placeholder, at + 1)) {
        bool fromTemplate = true;
        for (std::size_t i = at; i < at + placeholder.size(); ++i)
            fromTemplate = fromTemplate && !literal_[i];
        if (fromTemplate) return at;
    }
    return std::string::npos;
}

void CommandText::TokenAround(std::size_t at, std::size_t& start, std::size_t& end) const {
    start = at;
    while (start > 0 && !IsTemplateBlank(start - 1)) --start;
    end = at;
    while (end < text_.size() && !IsTemplateBlank(end)) ++end;
}

std::vector<std::string> CommandText::ArgumentsFrom(std::size_t start) const {
    std::vector<std::string> arguments;
    std::string current;
    bool inToken = false;
    bool quoted = false;
    for (std::size_t i = start; i < text_.size(); ++i) {
        const char c = text_[i];
        // Literal characters always join the current argument, even blanks and quotes. A template
        // quote toggles grouping and is dropped, and it still starts an argument, so `""` yields
        // an empty argument. An unquoted template character up to 32 ends one.
        if (literal_[i]) {
            current += c;
            inToken = true;
        } else if (c == '"') {
            quoted = !quoted;
            inToken = true;
        } else if (!quoted && static_cast<unsigned char>(c) <= 32) {
            if (inToken) arguments.push_back(current);
            current.clear();
            inToken = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken) arguments.push_back(current);
    return arguments;
}

std::vector<std::string> CommandText::Arguments() const {
    return ArgumentsFrom(0);
}

std::vector<std::string> CommandText::LaunchArguments(const std::string& workingFolder) const {
    std::size_t begin = 0;
    // Only leading template blanks are skipped; a literal blank would start the program name.
    while (begin < text_.size() && !literal_[begin] &&
           static_cast<unsigned char>(text_[begin]) <= 32)
        ++begin;
    // Where a run of words ends in the leading unquoted, template-only part of the line.
    std::vector<std::size_t> wordEnds;
    std::size_t i = begin;
    for (; i < text_.size(); ++i) {
        if (literal_[i] || text_[i] == '"') break;
        // Word ends are collected only in the leading part that holds neither a literal character
        // nor a quote, and only single spaces separate words there.
        if (text_[i] == ' ' && i > begin && text_[i - 1] != ' ') wordEnds.push_back(i);
    }
    // When the line ends inside that part, its last word's end counts too.
    if (i == text_.size() && i > begin && text_[i - 1] != ' ') wordEnds.push_back(i);
    // A lone word is started as it is; only a path with blanks needs the search.
    if (wordEnds.size() > 1) {
        // Candidates are tried longest first. For "/opt/My Tools/arc a x", "/opt/My Tools/arc"
        // wins if it is the longest name FindExecutable finds, and the rest is split from its end.
        // Once a candidate holds no blank the search stops and plain splitting is used.
        for (auto end = wordEnds.rbegin(); end != wordEnds.rend(); ++end) {
            const std::string program = text_.substr(begin, *end - begin);
            if (program.find(' ') == std::string::npos) break;
            if (FindExecutable(program, workingFolder).empty()) continue;
            std::vector<std::string> arguments{program};
            for (std::string& rest : ArgumentsFrom(*end)) arguments.push_back(std::move(rest));
            return arguments;
        }
    }
    return Arguments();
}

}  // namespace qb
