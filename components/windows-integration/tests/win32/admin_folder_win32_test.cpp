// Folders only administrators can change: which security descriptors pass,
// and what the folder calls make of folders on disk. Wine keeps no security
// descriptor of its own for a file (it reports one made from the Unix mode,
// always owned by the user), so there a folder on disk is taken as made.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <fstream>
#include <ostream>
#include <string>

#include "aw/test_support/temp_folder.hpp"
#include "aw/win/win32/admin_folder.hpp"

namespace aw::win {
namespace {

struct DescriptorCase {
    std::string name;
    const wchar_t* sddl;
    bool only_admins;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class AdminOnlyDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(AdminOnlyDescriptor, LetsOnlySystemAndAdministratorsChangeTheFolder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().sddl, SDDL_REVISION_1, &sd, nullptr))
        << GetLastError();
    EXPECT_EQ(only_admins_can_change(sd), GetParam().only_admins);
    LocalFree(sd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminOnlyDescriptor,
    ::testing::Values(
        DescriptorCase{"WhatTheProgramMakes", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
        DescriptorCase{"OwnedBySystem", L"O:SYD:(A;;FA;;;SY)", true},
        DescriptorCase{"UsersMayRead", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
        DescriptorCase{"EveryoneDeniedEverything", L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true},
        DescriptorCase{"OwnedByUsers", L"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
        DescriptorCase{"OwnedByAnAccount", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
        DescriptorCase{"UsersMayModify", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false},
        // ProgramData's own: any user may make folders in it.
        DescriptorCase{"UsersMayMakeFolders", L"O:BAD:(A;OICI;FA;;;BA)(A;CI;LC;;;BU)", false},
        DescriptorCase{"UsersMayMakeFiles", L"O:BAD:(A;OICI;FA;;;BA)(A;CI;DC;;;BU)", false},
        DescriptorCase{"TheCreatorOwnsWhatItMakes", L"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)", false},
        DescriptorCase{"EveryoneMayChangeTheRights", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;WD)", false},
        DescriptorCase{"AuthenticatedUsersMayDelete", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;AU)", false},
        DescriptorCase{"GenericWrite", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", false},
        DescriptorCase{"GenericAll", L"O:BAD:(A;;FA;;;BA)(A;;GA;;;IU)", false}),
    [](const auto& info) { return info.param.name; });

// A present but null access list lets everyone do everything.
TEST(AdminOnlyDescriptorNull, ANullAccessListIsNotTrusted) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BA", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_DESCRIPTOR absolute{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&absolute, owner, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE));
    EXPECT_FALSE(only_admins_can_change(&absolute));
    LocalFree(sd);
}

TEST(AdminOnlyFolder, IsMadeOnceAndJudgedOnTheFolderItself) {
    test_support::TempFolder dir;
    const auto folder = dir.path() / "perfil";
    const auto made = admin_only_folder(folder);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Windows keeps the descriptor given at creation and judges it; Wine
    // keeps none, and takes the folder as made.
    EXPECT_TRUE(*made);
    EXPECT_EQ(admin_only_folder(folder), made);

    // A file in the folder's place is never taken for it.
    std::ofstream(dir.path() / "arquivo") << "x";
    EXPECT_EQ(admin_only_folder(dir.path() / "arquivo"), false);
    // Nor is a missing parent made.
    EXPECT_FALSE(admin_only_folder(dir.path() / "nao" / "existe").has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nao"));
}

TEST(AdminOnlyFolder, TheProcessUserIsAnSidText) {
    const auto sid = process_user_sid();
    ASSERT_TRUE(sid.has_value()) << sid.error();
    EXPECT_TRUE(sid->starts_with("S-1-5-")) << *sid;
}

}  // namespace
}  // namespace aw::win
