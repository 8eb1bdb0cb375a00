// The folder is made with its security descriptor in the creating call, so
// it is never reachable with looser rights; an existing one is judged on a
// handle opened as itself (FILE_FLAG_OPEN_REPARSE_POINT).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "aw/win/win32/admin_folder.hpp"
#include "aw/win/win32/wide.hpp"
#include "aw/win/win32/wine.hpp"

namespace aw::win {

namespace {

// Owner Administrators; protected list: SYSTEM and Administrators, full
// control, inherited by folders and files below.
constexpr wchar_t kAdminOnly[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Every right that changes the folder, what is in it, or who may.
constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

private:
    HANDLE h_;
};

bool is_trusted(PSID sid) {
    BYTE system[SECURITY_MAX_SID_SIZE];
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system;
    DWORD admins_size = sizeof admins;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size))
        return false;
    return sid != nullptr && IsValidSid(sid) && (EqualSid(sid, system) || EqualSid(sid, admins));
}

// Whether an access list lets only SYSTEM and Administrators change anything.
// An allowing entry of a kind whose holder cannot be read is not trusted.
bool only_trusted_change(PACL dacl) {
    if (dacl == nullptr) return false;  // no list: everyone has every right
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        switch (header->AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
                continue;
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
                auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
                if ((ace->Mask & kChanges) != 0 && !is_trusted(&ace->SidStart)) return false;
                continue;
            }
            default:
                return false;
        }
    }
    return true;
}

// Judged on the folder itself, never on what a link in its place leads to.
WinResult<bool> judge(const std::filesystem::path& folder) {
    Handle h(CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return win_fail(GetLastError());
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info))
        return win_fail(GetLastError());
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    // Wine keeps no security of a file: it reports a descriptor made up from
    // the Unix mode, always the user's own, which says nothing about who may
    // change the folder. There the folder is taken as made.
    if (running_under_wine()) return true;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS) return win_fail(rc);
    const bool trusted = only_admins_can_change(sd);
    LocalFree(sd);
    return trusted;
}

}  // namespace

bool only_admins_can_change(PSECURITY_DESCRIPTOR sd) {
    PSID owner = nullptr;
    BOOL owner_defaulted = FALSE;
    BOOL has_dacl = FALSE;
    PACL dacl = nullptr;
    BOOL dacl_defaulted = FALSE;
    if (sd == nullptr || !GetSecurityDescriptorOwner(sd, &owner, &owner_defaulted) ||
        !GetSecurityDescriptorDacl(sd, &has_dacl, &dacl, &dacl_defaulted))
        return false;
    return is_trusted(owner) && has_dacl && only_trusted_change(dacl);
}

WinResult<bool> admin_only_folder(const std::filesystem::path& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnly, SDDL_REVISION_1, &sd, nullptr))
        return win_fail(GetLastError());
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const BOOL made = CreateDirectoryW(folder.c_str(), &sa);
    const DWORD error = made ? 0 : GetLastError();
    LocalFree(sd);
    if (!made && error != ERROR_ALREADY_EXISTS) return win_fail(error);
    return judge(folder);
}

WinResult<std::string> process_user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return win_fail(GetLastError());
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return win_fail(GetLastError());
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return win_fail(GetLastError());
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return win_fail(GetLastError());
    std::string out = narrow(text);
    LocalFree(text);
    return out;
}

}  // namespace aw::win
