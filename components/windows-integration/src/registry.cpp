/*
 * Decodes and encodes registry value data for RegistryKey's typed accessors: text as little-endian
 * UTF-16 and DWORDs as four little-endian bytes. A value of any other type gives unsupported_type.
 */
#include "aw/win/registry.hpp"

#include "utf16.hpp"

namespace aw::win {

// Every hive other than LocalMachine is named as the current-user hive.
std::string_view hive_name(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// A multi-string comes back as one string; only the trailing NULs are removed here, not the NULs
// inside it.
WinResult<std::string> reg_value_text(const RegValue& v) {
    if (v.type != reg::sz && v.type != reg::expand_sz && v.type != reg::multi_sz)
        return win_fail(codes::unsupported_type);
    std::u16string units = utf16_from_bytes(v.data);
    strip_trailing_nuls(units);
    return utf16_to_utf8(units);
}

// The low byte comes first, so bytes 2A 00 00 00 give 42. Any bytes after the fourth are ignored.
WinResult<std::uint32_t> reg_value_dword(const RegValue& v) {
    if (v.type != reg::dword) return win_fail(codes::unsupported_type);
    if (v.data.size() < 4) return win_fail(codes::invalid_data);
    return std::uint32_t(v.data[0]) | (std::uint32_t(v.data[1]) << 8) | (std::uint32_t(v.data[2]) << 16) |
           (std::uint32_t(v.data[3]) << 24);
}

WinResult<std::string> RegistryKey::read_text(std::string_view name) const {
    auto v = query_value(name);
    if (!v) return win_fail(v.error());
    return reg_value_text(*v);
}

WinResult<std::uint32_t> RegistryKey::read_dword(std::string_view name) const {
    auto v = query_value(name);
    if (!v) return win_fail(v.error());
    return reg_value_dword(*v);
}

// The text is stored as a plain string type, with its terminating NUL included in the data.
WinResult<void> RegistryKey::set_text(std::string_view name, std::string_view text) {
    return set_value(name, reg::sz, utf16_bytes_with_nul(text));
}

WinResult<void> RegistryKey::set_dword(std::string_view name, std::uint32_t value) {
    return set_value(name, reg::dword,
                     {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

}  // namespace aw::win
