#pragma once
// Fills the placeholders of catalogue texts: "%s" (text), "%d" (integer), "%.4d"
// (integer, at least four digits), "%%" (a percent sign). Arguments are taken in order;
// a placeholder without an argument stays as it is, surplus arguments are ignored.
//
// The full placeholder form is "%" [index ":"] ["-"] ["0"] [width] ["." precision] type,
// type one of d (signed), u (unsigned), x (upper-case hexadecimal) and s, in either
// letter case. An index (0 = first argument) lets a translation reorder the arguments;
// the placeholders after it go on from the next one. Width pads with blanks (on the right
// after "-", with zeros after "0"); precision is the least number of digits of an integer
// and the most characters of a text. A text given to "%d" is written as text, a number
// given to "%s" in decimal: a translated text never breaks a message. Anything else after
// a "%" is copied as it stands.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace qb {

class FormatArg {
  public:
    FormatArg(const std::string& s) : value_(s) {}
    FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
    // std::int64_t is one of long and long long, so every integer type has its own
    // constructor here and none is ambiguous.
    FormatArg(int n) : value_(std::int64_t(n)) {}
    FormatArg(unsigned n) : value_(std::int64_t(n)) {}
    FormatArg(long n) : value_(std::int64_t(n)) {}
    FormatArg(unsigned long n) : value_(std::int64_t(n)) {}
    FormatArg(long long n) : value_(std::int64_t(n)) {}
    FormatArg(unsigned long long n) : value_(std::int64_t(n)) {}
    const std::variant<std::string, std::int64_t>& value() const { return value_; }

  private:
    std::variant<std::string, std::int64_t> value_;
};

std::string Format(const std::string& format, std::initializer_list<FormatArg> args);

}  // namespace qb
