#pragma once
// The system's texts end in a line break or blanks that no message shows.

#include <string>

namespace aw {

inline std::string trim_trailing_blanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.pop_back();
    return s;
}

}  // namespace aw
