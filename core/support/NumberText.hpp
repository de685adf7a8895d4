#pragma once

#include <string>

namespace klipo {

// Numbers as messages and labels print them. None of these read the process
// locale: a German user still sees "3.00".
namespace NumberText {

// printf's "%.<decimals>f".
std::string fixed(double value, int decimals);
// printf's "%.<significant>g".
std::string general(double value, int significant);
// The shortest text that reads back as the same double, with ".0" on whole
// values and an exponent only below 1e-4 or from 1e16: "300.0", "0.1",
// "1e-05", "1e+16", "nan", "inf".
std::string description(double value);

}  // namespace NumberText
}  // namespace klipo
