#pragma once
// What Windows knows about an executable file: its version resource
// (GetFileVersionInfoW + VerQueryValueW) and its Authenticode state
// (WinVerifyTrust).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/win/win_error.hpp"

namespace aw::win {

// A file's version block as GetFileVersionInfoW read it.
class VersionResource {
public:
    virtual ~VersionResource() = default;
    // VerQueryValueW of a binary entry such as "\\VarFileInfo\\Translation":
    // its bytes, or none when the query fails.
    virtual std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view sub_block) const = 0;
    // VerQueryValueW of a string such as "\\StringFileInfo\\040904b0\\CompanyName":
    // the UTF-16 units of the reported length, or none when the query fails.
    virtual std::optional<std::u16string> query_text(std::string_view sub_block) const = 0;
};

class FileInfoApi {
public:
    virtual ~FileInfoApi() = default;
    // GetFileVersionInfoSizeW + GetFileVersionInfoW; the failing call's code
    // (a size of 0 included) otherwise.
    virtual WinResult<std::unique_ptr<VersionResource>> version_resource(std::string_view path) const = 0;
    // The result of WinVerifyTrust(WINTRUST_ACTION_GENERIC_VERIFY_V2) on the
    // file with no UI, no revocation check and cached URLs only; the state is
    // released afterwards. 0 is a valid signature, 0x800B0100 none.
    virtual std::int32_t verify_trust(std::string_view path) const = 0;
};

}  // namespace aw::win
