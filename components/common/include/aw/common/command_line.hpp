#pragma once
// Windows command lines: one argument quoted so that CommandLineToArgvW (and
// the C runtime) read it back unchanged. For UTF-8 and UTF-16 text alike.

#include <string>
#include <string_view>

namespace aw {

template <class Char>
void append_quoted_argument(std::basic_string<Char>& out, std::basic_string_view<Char> arg) {
    constexpr Char kSpecial[] = {Char(' '), Char('\t'), Char('\n'), Char('\v'), Char('"'), Char(0)};
    if (!arg.empty() && arg.find_first_of(kSpecial) == std::basic_string_view<Char>::npos) {
        out.append(arg);
        return;
    }
    // Backslashes are literal unless they precede a quote, so those (and the
    // ones before the closing quote) are doubled, and the quote escaped.
    out.push_back(Char('"'));
    std::size_t backslashes = 0;
    for (const Char c : arg) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        out.append(c == Char('"') ? 2 * backslashes + 1 : backslashes, Char('\\'));
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, Char('\\'));
    out.push_back(Char('"'));
}

}  // namespace aw
