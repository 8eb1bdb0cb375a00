// The pure rules of the startup manager: approval bytes, command lines and
// the keep/optional recommendation.
#include <algorithm>
#include <array>

#include "aw/common/text.hpp"
#include "aw/common/unicode.hpp"
#include "aw/startup/startup.hpp"

namespace aw::startup {

namespace {

// Security, drivers, sync and backup: what a user would regret turning off.
constexpr std::array<std::string_view, 14> kKeepWords = {
    "securityhealth", "defender", "antivirus", "realtek", "synaptics", "elan",     "intel",
    "amd",            "nvidia",   "audio",     "touchpad", "onedrive",  "vpn",     "backup"};

// Position of ".exe" in any letter case.
std::size_t find_exe(std::string_view s) {
    // The bound i + 4 <= size keeps the loop from running on strings shorter than four bytes, and
    // the first match wins: for "a.exe b.exe" it returns 1.
    for (std::size_t i = 0; i + 4 <= s.size(); ++i)
        if (iequals_ascii(s.substr(i, 4), ".exe")) return i;
    return std::string_view::npos;
}

}  // namespace

// Enabled is the default: no value, an empty value, or a first byte with bit 0 clear. So 0x02
// reads as enabled and 0x03 as disabled.
bool approval_enabled(const std::vector<std::uint8_t>* value) {
    return value == nullptr || value->empty() || ((*value)[0] & 1) == 0;
}

// Twelve bytes whose first byte has bit 0 clear, so approval_enabled reads it back as enabled.
std::vector<std::uint8_t> startup_approved_enabled_value() {
    std::vector<std::uint8_t> out(12, 0);
    out[0] = 0x02;
    return out;
}

// The first byte has bit 0 set, which approval_enabled reads as disabled. Bytes 4 to 11 hold the
// time in little-endian order, clamped to no earlier than kFileTimeUnixEpoch. For t =
// 0x0102030405060708, out[4] is 0x08 and out[11] is 0x01.
std::vector<std::uint8_t> startup_approved_disabled_value(win::FileTime now) {
    const auto t = static_cast<std::uint64_t>(std::max(now, win::kFileTimeUnixEpoch));
    std::vector<std::uint8_t> out(12, 0);
    out[0] = 0x03;
    for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(t >> (8 * i));
    return out;
}

// Replaces each %NAME% pair scanned from left to right. A name with no value, or with a value that
// is not valid UTF-8, is copied verbatim with both signs, and its closing % is not reused as an
// opening one. So "%NOPE%PATH%" stays unchanged when NOPE is unset. A lone trailing % is copied as
// text.
std::string expand_environment(std::string_view text,
                               const std::function<std::optional<std::string>(std::string_view)>& env) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (auto value = env(name); value && valid_utf8(*value)) out.append(*value);
        else out.append(text.substr(open, close - open + 1));
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

// A leading quote gives the text up to the next quote, or to the end if there is none; an empty
// quoted part gives nullopt. Otherwise the text runs through the first ".exe" in any case, which
// keeps spaces: "C:\Program Files\A\a.EXE -x" gives "C:\Program Files\A\a.EXE". Failing that, the
// first word is used.
std::optional<std::string> extract_executable(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '"') {
        const std::string_view rest = text.substr(1);
        const std::string_view quoted = rest.substr(0, rest.find('"'));
        if (quoted.empty()) return std::nullopt;
        return std::string(quoted);
    }
    if (const std::size_t pos = find_exe(text); pos != std::string_view::npos) return std::string(text.substr(0, pos + 4));
    const std::string_view word = first_unicode_word(text);
    if (word.empty()) return std::nullopt;
    return std::string(word);
}

// The keep words are lower-case ASCII, so the joined text is lower-cased before a plain substring
// search. The spaces stop a match from spanning two fields. Any hit, even inside a longer word,
// means keep.
std::string_view startup_recommendation(std::string_view name, std::string_view exe, std::string_view publisher) {
    std::string haystack;
    haystack.reserve(name.size() + exe.size() + publisher.size() + 2);
    haystack.append(name).append(" ").append(exe).append(" ").append(publisher);
    const std::string lower = unicode_lower(haystack);
    for (std::string_view word : kKeepWords)
        if (lower.find(word) != std::string::npos) return kKeepRecommendation;
    return kOptionalRecommendation;
}

}  // namespace aw::startup
