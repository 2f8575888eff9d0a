#pragma once
// Fills the placeholders of catalogue texts: "%s" (text), "%d" (integer), "%.4d"
// (integer, at least four digits), "%%" (a percent sign). Arguments are taken in order;
// a placeholder without an argument stays as it is, surplus arguments are ignored.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace qb {

class FormatArg {
public:
    FormatArg(const std::string& s) : value_(s) {}
    FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
    FormatArg(std::int64_t n) : value_(n) {}
    FormatArg(int n) : value_(std::int64_t(n)) {}
    FormatArg(unsigned n) : value_(std::int64_t(n)) {}
    FormatArg(long n) : value_(std::int64_t(n)) {}
    FormatArg(unsigned long n) : value_(std::int64_t(n)) {}
    FormatArg(long long n) : value_(std::int64_t(n)) {}
    const std::variant<std::string, std::int64_t>& value() const { return value_; }

private:
    std::variant<std::string, std::int64_t> value_;
};

std::string Format(const std::string& format, std::initializer_list<FormatArg> args);

}  // namespace qb
