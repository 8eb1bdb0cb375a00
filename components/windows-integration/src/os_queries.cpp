/*
 * Reads facts about the running Windows system through interfaces passed in by the caller: the OS
 * version from the registry, elevation from the system API, and version strings and signature
 * state from a file's resources. It also opens Settings pages through the shell. Most lookups that
 * cannot be completed return an empty optional or a default value; only open_settings_uri reports
 * an error.
 */
#include "aw/win/os_queries.hpp"

#include <fmt/format.h>

#include "utf16.hpp"

namespace aw::win {

namespace {

constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Each search resumes just past the inserted text, so a replacement that contains `from` is not
// matched again. For example, replacing "a" with "aa" in "a" gives "aa" and then stops.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

}  // namespace

// Accepts one optional leading '+' followed only by ASCII digits; an empty string, a bare "+" or
// any other character gives nullopt. The value is held in 64 bits and checked after every digit,
// so "4294967295" passes and "4294967296" is rejected before it can wrap.
std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Without the key or a parseable CurrentBuildNumber the whole result is nullopt. A missing
// ProductName falls back to "Windows", and a missing DisplayVersion or UBR leaves that field as it
// was.
std::optional<OsVersion> os_version_info(const Registry& registry) {
    auto key = registry.open_key(Hive::LocalMachine, kCurrentVersionKey, KeyAccess::Read);
    if (!key) return std::nullopt;
    const RegistryKey& k = **key;

    OsVersion v;
    v.product_name = k.read_text("ProductName").value_or("Windows");
    const auto build_text = k.read_text("CurrentBuildNumber");
    if (!build_text) return std::nullopt;
    const auto build = parse_build_number(*build_text);
    if (!build) return std::nullopt;
    v.build_number = *build;
    // Windows 11 still calls itself "Windows 10" in ProductName.
    if (v.build_number >= 22000) replace_all(v.product_name, "Windows 10", "Windows 11");
    if (auto dv = k.read_text("DisplayVersion")) v.display_version = std::move(*dv);
    if (auto ubr = k.read_dword("UBR")) v.ubr = *ubr;
    return v;
}

bool is_elevated(const SystemApi& system) { return system.token_elevated().value_or(false); }

FileVersionInfo file_version_info(const FileInfoApi& files, std::string_view path) {
    auto block = files.version_resource(path);
    if (!block) return {};
    const VersionResource& res = **block;

    // This default is kept when the resource has no Translation entry or one shorter than four
    // bytes.
    std::string translation = "040904b0";
    if (auto t = res.query_bytes("\\VarFileInfo\\Translation"); t && t->size() >= 4) {
        // The first four bytes are two little-endian 16-bit values, language then code page,
        // printed as eight lowercase hex digits. For example, bytes 16 04 e4 04 give "041604e4".
        const unsigned lang = (*t)[0] | ((*t)[1] << 8);
        const unsigned codepage = (*t)[2] | ((*t)[3] << 8);
        translation = fmt::format("{:04x}{:04x}", lang, codepage);
    }
    // A string counts only if something remains after trailing NULs and surrounding white space
    // are removed, so a blank company name becomes nullopt.
    auto string_value = [&](std::string_view name) -> std::optional<std::string> {
        auto units = res.query_text(fmt::format("\\StringFileInfo\\{}\\{}", translation, name));
        if (!units) return std::nullopt;
        strip_trailing_nuls(*units);
        const std::u16string_view trimmed = trim_space16(*units);
        if (trimmed.empty()) return std::nullopt;
        return utf16_to_utf8(trimmed);
    };
    return FileVersionInfo{string_value("CompanyName"), string_value("FileDescription")};
}

Result<void> open_settings_uri(ShellApi& shell, std::string_view uri) {
    // Only pages of the Settings app; anything else would hand the shell an
    // arbitrary program or protocol.
    if (!uri.starts_with("ms-settings:")) return fail(CoreError::win("URI não permitida"));
    // The URI is passed to explorer.exe as its only argument.
    auto started = shell.start_detached(StartRequest{"explorer.exe", {std::string(uri)}, {}});
    if (!started) return fail(CoreError::win(os_error_text(started.error())));
    return {};
}

// Only a zero result is Valid and only the no-signature code is Unsigned; every other code
// returned by verify_trust counts as Invalid.
SignatureState verify_signature(const FileInfoApi& files, std::string_view path) {
    const std::int32_t rc = files.verify_trust(path);
    if (rc == 0) return SignatureState::Valid;
    if (static_cast<WinCode>(rc) == codes::trust_e_nosignature) return SignatureState::Unsigned;
    return SignatureState::Invalid;
}

}  // namespace aw::win
