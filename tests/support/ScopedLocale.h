#pragma once
// The process's locale set for a scope (the C locale printf follows and the global C++ one
// streams take), and put back as it was afterwards.
#include <clocale>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>

namespace swc::test {

// A locale whose decimal separator is a comma.
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : oldC_(std::setlocale(LC_ALL, nullptr)) {
        try {
            old_ = std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
            return;  // not installed: Set() says so
        }
        set_ = true;
    }
    ~ScopedLocale() {
        if (old_) std::locale::global(*old_);
        std::setlocale(LC_ALL, oldC_.c_str());
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // Whether the locale is in force, with a comma as printf's decimal point.
    bool Set() const { return set_ && std::string(std::localeconv()->decimal_point) == ","; }

private:
    std::string oldC_;  // as the program set it, which the C++ one may not name
    std::optional<std::locale> old_;
    bool set_ = false;
};

}  // namespace swc::test
