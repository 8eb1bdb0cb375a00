#pragma once
// Small queries and actions that several components share: the Windows
// version, elevation, an executable's company and description, a page of the
// Settings app and a file's Authenticode state. None of them reports a
// CoreError: failures read as absent or false, or come back as a text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/win/files.hpp"
#include "aw/win/registry.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/system.hpp"

namespace aw::win {

struct OsVersion {
    std::string product_name;
    std::optional<std::string> display_version;
    std::uint32_t build_number = 0;
    std::optional<std::uint32_t> ubr;

    friend bool operator==(const OsVersion&, const OsVersion&) = default;
};

struct FileVersionInfo {
    std::optional<std::string> company;      // CompanyName
    std::optional<std::string> description;  // FileDescription

    friend bool operator==(const FileVersionInfo&, const FileVersionInfo&) = default;
};

enum class SignatureState : std::uint8_t { Valid, Unsigned, Invalid };

// From HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion; none when the key
// cannot be opened or the build number cannot be read. A build of 22000 or
// more names the product Windows 11 (Windows itself still says Windows 10).
std::optional<OsVersion> os_version_info(const Registry& registry);

// "+22631" reads as 22631; a sign "-", blanks, other characters or overflow
// give none.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// False whenever the answer cannot be obtained.
bool is_elevated(const SystemApi& system);

// Both parts absent when the file has no readable version resource.
FileVersionInfo file_version_info(const FileInfoApi& files, std::string_view path);

// Only "ms-settings:" URIs, handed to explorer.exe; anything else fails with
// the Win error "URI não permitida" and starts nothing. A failed start gives
// the system's text with " (os error N)".
Result<void> open_settings_uri(ShellApi& shell, std::string_view uri);

// Only an embedded signature counts: a file signed through a catalog alone
// reads as unsigned.
SignatureState verify_signature(const FileInfoApi& files, std::string_view path);

}  // namespace aw::win
