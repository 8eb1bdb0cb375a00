// Version resources (version.dll) and Authenticode (wintrust.dll).
#include <windows.h>
#include <wintrust.h>

#include <cstring>

#include "../src/backends.hpp"
#include "aw/win/files.hpp"
#include "aw/win/win32/wide.hpp"

namespace aw::win {

namespace {

// Reads a file's version resource into memory and answers sub-block queries against that copy, and
// checks a file's Authenticode signature without user interface. version_resource sizes and loads
// the whole block once. The Win32VersionResource it returns owns that block, so its later queries
// read only block_ through VerQueryValueW and never go back to the file.
class Win32VersionResource final : public VersionResource {
public:
    explicit Win32VersionResource(std::vector<std::uint8_t> block) : block_(std::move(block)) {}

    std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view sub_block) const override {
        void* p = nullptr;
        UINT len = 0;
        // The sub-block path is widened from UTF-8. The returned pointer points into block_, so
        // the bytes are copied out before returning.
        if (!VerQueryValueW(block_.data(), widen(sub_block).c_str(), &p, &len) || p == nullptr) return std::nullopt;
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        return std::vector<std::uint8_t>(bytes, bytes + len);
    }

    std::optional<std::u16string> query_text(std::string_view sub_block) const override {
        void* p = nullptr;
        UINT len = 0;  // characters for a string entry
        if (!VerQueryValueW(block_.data(), widen(sub_block).c_str(), &p, &len) || p == nullptr) return std::nullopt;
        std::u16string units(len, u'\0');
        // len counts UTF-16 characters for a string value, so the copy is len × 2 bytes; 10
        // characters copy 20 bytes.
        std::memcpy(units.data(), p, std::size_t(len) * 2);
        return units;
    }

private:
    std::vector<std::uint8_t> block_;
};

class Win32Files final : public FileInfoApi {
public:
    WinResult<std::unique_ptr<VersionResource>> version_resource(std::string_view path) const override {
        const std::wstring wpath = widen(path);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(wpath.c_str(), &ignored);
        if (size == 0) {
            const DWORD err = GetLastError();
            // A zero size with no last error still fails, with the resource-type-not-found code,
            // so a caller never receives a zero code.
            return win_fail(err != 0 ? err : codes::resource_type_not_found);
        }
        std::vector<std::uint8_t> block(size, 0);
        if (!GetFileVersionInfoW(wpath.c_str(), 0, size, block.data())) return win_fail(GetLastError());
        return std::unique_ptr<VersionResource>(new Win32VersionResource(std::move(block)));
    }

    std::int32_t verify_trust(std::string_view path) const override {
        const std::wstring wpath = widen(path);
        // WINTRUST_ACTION_GENERIC_VERIFY_V2
        GUID action = {0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};
        WINTRUST_FILE_INFO file{};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = wpath.c_str();
        WINTRUST_DATA data{};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        // No network: a check must not wait on certificate downloads.
        data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
        const LONG rc = WinVerifyTrust(nullptr, &action, &data);
        // The second call, with WTD_STATEACTION_CLOSE, releases the state that the verify call
        // left in data. Its result is ignored, and rc from the first call is returned.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(nullptr, &action, &data);
        return static_cast<std::int32_t>(rc);
    }
};

}  // namespace

namespace detail {
std::shared_ptr<FileInfoApi> make_win32_files() { return std::make_shared<Win32Files>(); }
}  // namespace detail

}  // namespace aw::win
