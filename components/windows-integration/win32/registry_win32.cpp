// The registry through advapi32.
#include <windows.h>

#include "../src/backends.hpp"
#include "aw/win/registry.hpp"
#include "aw/win/win32/wide.hpp"

namespace aw::win {

namespace {

// Any hive other than LocalMachine maps to the current user's root.
HKEY root_of(Hive hive) { return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// A value outside the enumeration falls back to read access.
REGSAM sam_of(KeyAccess access) {
    switch (access) {
        case KeyAccess::Read: return KEY_READ;
        case KeyAccess::SetValue: return KEY_SET_VALUE;
        case KeyAccess::AllAccess: return KEY_ALL_ACCESS;
    }
    return KEY_READ;
}

// Owns one open key and closes it in the destructor. Copying is deleted so the key is closed
// exactly once.
class Win32Key final : public RegistryKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    // A 5000-byte value makes the first call fail with ERROR_MORE_DATA and set `size` to 5000. The
    // buffer is resized and the second call succeeds. The loop repeats if the value grows again in
    // between. On success, `size` is the byte count written, and the buffer is trimmed to it. The
    // raw bytes are returned with their type and no conversion.
    WinResult<RegValue> query_value(std::string_view name) const override {
        const std::wstring wname = widen(name);
        // Most values fit the first buffer; a larger one is read again at the
        // size the system asks for.
        std::vector<std::uint8_t> buf(2048);
        RegValue v;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buf.size());
        LSTATUS rc = RegQueryValueExW(key_, wname.c_str(), nullptr, &type, buf.data(), &size);
        while (rc == ERROR_MORE_DATA) {
            buf.resize(size);
            size = static_cast<DWORD>(buf.size());
            rc = RegQueryValueExW(key_, wname.c_str(), nullptr, &type, buf.data(), &size);
        }
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        buf.resize(size);
        v.type = type;
        v.data = std::move(buf);
        return v;
    }

    // `len` goes in as the buffer size and comes back as the name length without the terminator.
    // Past the last subkey, the call returns ERROR_NO_MORE_ITEMS, which reaches the caller as a
    // failure. A name that fails strict conversion is reported as an error rather than altered.
    WinResult<std::string> enum_subkey(std::uint32_t index) const override {
        wchar_t name[2048];
        DWORD len = 2048;
        const LSTATUS rc = RegEnumKeyExW(key_, index, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        auto text = narrow_strict(std::wstring_view(name, len));
        if (!text) return win_fail(codes::no_unicode_translation);
        return std::move(*text);
    }

    // The key's longest name and data sizes are read first. The name length excludes the
    // terminator, hence the +1, and each buffer has a floor of 256 characters or 2048 bytes. On a
    // retry the name doubles, and the data grows to at least what the system reported. Once the
    // name buffer reaches 32768, ERROR_MORE_DATA is returned as a failure. Unlike enum_subkey, the
    // name here is converted leniently.
    WinResult<RegValue> enum_value(std::uint32_t index) const override {
        DWORD max_name = 0;
        DWORD max_data = 0;
        LSTATUS rc = RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &max_name, &max_data, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        std::vector<wchar_t> name(std::max<DWORD>(max_name + 1, 256));
        std::vector<std::uint8_t> data(std::max<DWORD>(max_data, 2048));
        for (;;) {
            DWORD name_len = static_cast<DWORD>(name.size());
            DWORD data_len = static_cast<DWORD>(data.size());
            DWORD type = 0;
            rc = RegEnumValueW(key_, index, name.data(), &name_len, nullptr, &type, data.data(), &data_len);
            if (rc == ERROR_MORE_DATA && name.size() < 32768) {
                // The value changed since the sizes were read: grow and retry.
                name.resize(name.size() * 2);
                data.resize(std::max<std::size_t>(data.size() * 2, data_len));
                continue;
            }
            if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
            data.resize(data_len);
            return RegValue{narrow(std::wstring_view(name.data(), name_len)), type, std::move(data)};
        }
    }

    // The bytes are written exactly as given, so the caller must encode them to match `type`. An
    // empty vector writes a zero-length value.
    WinResult<void> set_value(std::string_view name, std::uint32_t type,
                              const std::vector<std::uint8_t>& data) override {
        const LSTATUS rc = RegSetValueExW(key_, widen(name).c_str(), 0, type, data.data(),
                                          static_cast<DWORD>(data.size()));
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        return {};
    }

    WinResult<void> delete_value(std::string_view name) override {
        const LSTATUS rc = RegDeleteValueW(key_, widen(name).c_str());
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        return {};
    }

private:
    HKEY key_;
};

class Win32Registry final : public Registry {
public:
    // Opens only an existing key; a missing path fails with the system's error.
    WinResult<std::unique_ptr<RegistryKey>> open_key(Hive hive, std::string_view path,
                                                     KeyAccess access) const override {
        HKEY key = nullptr;
        const LSTATUS rc = RegOpenKeyExW(root_of(hive), widen(path).c_str(), 0, sam_of(access), &key);
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        return std::unique_ptr<RegistryKey>(new Win32Key(key));
    }

    // Opens the key if it exists, otherwise creates it together with any missing parents.
    // REG_OPTION_NON_VOLATILE keeps it across restarts.
    WinResult<std::unique_ptr<RegistryKey>> create_key(Hive hive, std::string_view path,
                                                       KeyAccess access) override {
        HKEY key = nullptr;
        const LSTATUS rc = RegCreateKeyExW(root_of(hive), widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           sam_of(access), nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        return std::unique_ptr<RegistryKey>(new Win32Key(key));
    }

    // An empty path is refused before the call, so the delete never runs against the hive's root
    // itself.
    WinResult<void> delete_tree(Hive hive, std::string_view path) override {
        if (path.empty()) return win_fail(codes::invalid_parameter);
        const LSTATUS rc = RegDeleteTreeW(root_of(hive), widen(path).c_str());
        if (rc != ERROR_SUCCESS) return win_fail(static_cast<WinCode>(rc));
        return {};
    }
};

}  // namespace

namespace detail {
// Each call builds a new instance holding no state.
std::shared_ptr<Registry> make_win32_registry() { return std::make_shared<Win32Registry>(); }
}  // namespace detail

}  // namespace aw::win
