#pragma once
// A command line for an outside program while it is being built from a template. The
// template's own characters keep their meaning (blanks separate arguments, double
// quotes group them); the values put in for placeholders (file names, passwords) are
// literal: whatever they hold, a blank, a double quote or a "%%P", they stay inside
// their one argument and are never expanded again. The text is what the log shows.

#include <cstddef>
#include <string>
#include <vector>

namespace qb {

class CommandText {
  public:
    CommandText() = default;
    // A command as the user typed it: every character is template text.
    explicit CommandText(const std::string& typed) { Append(typed, false); }

    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }

    void Append(const std::string& text, bool literal);
    void Append(const CommandText& other);
    // The part [start, start + length) with its literal marks.
    CommandText Slice(std::size_t start, std::size_t length) const;
    void Erase(std::size_t start, std::size_t length);
    void Insert(std::size_t at, const CommandText& piece);

    // The first occurrence of `placeholder` in the template text; npos when none.
    std::size_t FindPlaceholder(const std::string& placeholder) const;
    // The run of characters around `at` up to the nearest template blank on each side:
    // [start, end).
    void TokenAround(std::size_t at, std::size_t& start, std::size_t& end) const;

    // The argument vector: split at template blanks and control characters outside
    // double quotes; template double quotes are dropped ("" gives an empty argument).
    std::vector<std::string> Arguments() const;

    // The argument vector to start, by the rule of desktop command lines for an
    // unquoted program path with blanks: the longest leading run of words that names an
    // executable file is the program ("/opt/my tools/prep.sh -q" starts
    // "/opt/my tools/prep.sh"); when none does, the first word is the program and the
    // start fails on it. Relative paths count from `workingFolder`.
    std::vector<std::string> LaunchArguments(const std::string& workingFolder) const;

  private:
    bool IsTemplateBlank(std::size_t i) const { return !literal_[i] && text_[i] == ' '; }
    std::vector<std::string> ArgumentsFrom(std::size_t start) const;

    std::string text_;
    std::vector<bool> literal_;
};

}  // namespace qb
