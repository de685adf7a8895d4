/*
 * Formats doubles as text: two functions hand printf-style patterns to fmt, while description
 * takes the shortest digits and exponent from std::to_chars and places the point, the zeros and
 * the exponent itself.
 */
#include "core/support/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/printf.h>

namespace klipo::NumberText {

std::string fixed(double value, int decimals) { return fmt::sprintf("%.*f", decimals, value); }

std::string general(double value, int significant) { return fmt::sprintf("%.*g", significant, value); }

std::string description(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits and decimal exponent, from scientific form.
    char buffer[64];
    // The sign is dropped here and put back through signbit, which also sees it on zero: -0.0
    // becomes "-0.0".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    auto e = sci.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exponent = std::atoi(sci.c_str() + e + 1);

    std::string out = std::signbit(value) ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) out.append(".").append(digits, 1);
        out += exponent < 0 ? "e-" : "e+";
        int magnitude = std::abs(exponent);
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
        return out;
    }
    // 0.00012 has the digits "12" and exponent -4, so three zeros stand between the point and the
    // digits.
    if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        return out;
    }
    // 300 has the digit "3" and exponent 2, so two zeros are padded before ".0"; 12.5 has "125"
    // and exponent 1, so the point goes after two digits.
    auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
        out += digits + std::string(integerDigits - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    }
    return out;
}

}  // namespace klipo::NumberText
