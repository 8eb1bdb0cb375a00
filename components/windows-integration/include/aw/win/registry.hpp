#pragma once
// The Windows registry in its own terms: two hives, keys opened with an access
// right, raw values with their type, enumeration by index, set and delete.
// Every failure is the Windows error code the call reported (2 for a missing
// key or value, 5 for access denied, 259 past the last index...).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aw/win/win_error.hpp"

namespace aw::win {

enum class Hive : std::uint8_t { LocalMachine, CurrentUser };

// "HKEY_LOCAL_MACHINE" / "HKEY_CURRENT_USER".
std::string_view hive_name(Hive hive);

// Registry value types (REG_*).
namespace reg {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t dword_big_endian = 5;
inline constexpr std::uint32_t link = 6;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
}  // namespace reg

// KEY_READ, KEY_SET_VALUE, KEY_ALL_ACCESS.
enum class KeyAccess : std::uint8_t { Read, SetValue, AllAccess };

struct RegValue {
    std::string name;  // empty for the key's default value
    std::uint32_t type = reg::none;
    std::vector<std::uint8_t> data;
};

// An open key; closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    // The value's type and all its bytes (the name is left empty).
    virtual WinResult<RegValue> query_value(std::string_view name) const = 0;
    // Subkey names and values by index from 0; 259 (no more items) past the
    // end. A subkey name that is not valid UTF-16 fails with 1113.
    virtual WinResult<std::string> enum_subkey(std::uint32_t index) const = 0;
    virtual WinResult<RegValue> enum_value(std::uint32_t index) const = 0;

    virtual WinResult<void> set_value(std::string_view name, std::uint32_t type,
                                      const std::vector<std::uint8_t>& data) = 0;
    virtual WinResult<void> delete_value(std::string_view name) = 0;

    // Typed reads. Text: REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ decoded from
    // UTF-16 with invalid units replaced and trailing NULs removed (the NULs
    // between the strings of a REG_MULTI_SZ stay); nothing is expanded.
    // Number: a REG_DWORD. Another type fails with 1630 (unsupported type).
    WinResult<std::string> read_text(std::string_view name) const;
    WinResult<std::uint32_t> read_dword(std::string_view name) const;

    // REG_SZ with the text and one terminating NUL; REG_DWORD little-endian.
    WinResult<void> set_text(std::string_view name, std::string_view text);
    WinResult<void> set_dword(std::string_view name, std::uint32_t value);
};

// Decoding rules of the typed reads, for values obtained otherwise (an
// enumerated value).
WinResult<std::string> reg_value_text(const RegValue& v);
WinResult<std::uint32_t> reg_value_dword(const RegValue& v);

class Registry {
public:
    virtual ~Registry() = default;

    // RegOpenKeyExW in the default view of a 64-bit process (WOW6432Node is
    // an ordinary path). Paths use backslashes and ignore letter case.
    virtual WinResult<std::unique_ptr<RegistryKey>> open_key(Hive hive, std::string_view path,
                                                             KeyAccess access) const = 0;
    // RegCreateKeyExW, non-volatile: opens the key, creating it and its
    // missing parents.
    virtual WinResult<std::unique_ptr<RegistryKey>> create_key(Hive hive, std::string_view path,
                                                               KeyAccess access) = 0;
    // RegDeleteTreeW of the key and everything below it, then the key itself.
    virtual WinResult<void> delete_tree(Hive hive, std::string_view path) = 0;
};

}  // namespace aw::win
