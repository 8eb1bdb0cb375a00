// Which running processes a work profile offers to close, and whether its
// power scheme can be switched to.
#include <gtest/gtest.h>

#include "aw/business/profile_apply.hpp"

namespace aw::business {
namespace {

// Table cases print as their names in test listings.
template <class T>
    requires requires(const T& c) { c.name; }
// Any type with a name member matches, ProcessEntry included, so a failing comparison of entries
// also prints just the name.
void PrintTo(const T& c, std::ostream* os) {
    *os << c.name;
}

using process::ProcessClass;
using process::ProcessEntry;

// start_time is 1000 + pid (pid 30 gives 1030), so rows with different pids never share a start
// time; category defaults to User, the only category the cases keep.
ProcessEntry row(std::uint32_t pid, std::string name, ProcessClass category = ProcessClass::User) {
    ProcessEntry e;
    e.pid = pid;
    e.name = std::move(name);
    e.start_time = 1000 + pid;
    e.category = category;
    return e;
}

// eligible: closable_processes keeps this one row when true and drops it when false.
struct EligibilityCase {
    std::string name;
    ProcessEntry entry;
    bool eligible;
};

ProcessEntry with_reason(ProcessEntry e) {
    e.protected_reason = "Componente do Windows";
    return e;
}
ProcessEntry user_protected(ProcessEntry e) {
    e.user_protected = true;
    return e;
}

// both.exe is on both lists and is never closed. As the cases show, stored names are compared as
// they stand while running names are lower-cased, so STEAM.EXE never matches; ωmega.exe checks
// lower-casing beyond ASCII.
const WorkProfile kProfile{"p", "P", "", {"slack.exe", "both.exe"}, {"chrome.exe", "both.exe", "STEAM.EXE", "ωmega.exe"},
                           std::nullopt};

class Eligibility : public ::testing::TestWithParam<EligibilityCase> {};

TEST_P(Eligibility, FollowsEveryRule) {
    const auto kept = closable_processes({GetParam().entry}, kProfile);
    EXPECT_EQ(kept.size(), GetParam().eligible ? 1u : 0u);
}

// Each case meets or breaks a single rule, and each instantiation is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Eligibility,
    ::testing::Values(EligibilityCase{"UserProcessInClose", row(1, "chrome.exe"), true},
                      EligibilityCase{"NameMatchesLowerCased", row(1, "Chrome.EXE"), true},
                      EligibilityCase{"FullUnicodeLowerCasing", row(1, "ΩMEGA.EXE"), true},
                      EligibilityCase{"ServiceCategory", row(1, "chrome.exe", ProcessClass::Service), false},
                      EligibilityCase{"SystemCategory", row(1, "chrome.exe", ProcessClass::System), false},
                      EligibilityCase{"OwnCategory", row(1, "chrome.exe", ProcessClass::Own), false},
                      EligibilityCase{"ProtectionReason", with_reason(row(1, "chrome.exe")), false},
                      EligibilityCase{"OnTheUsersProtectedList", user_protected(row(1, "chrome.exe")), false},
                      EligibilityCase{"NotInClose", row(1, "notepad.exe"), false},
                      EligibilityCase{"InCloseAndPreserve", row(1, "both.exe"), false},
                      EligibilityCase{"StoredUpperCaseNeverMatches", row(1, "steam.exe"), false}),
    [](const auto& info) { return info.param.name; });

// The three chrome.exe rows differ only in case; the one listed first (pid 30, not the lowest pid)
// is kept, and the result follows input order.
TEST(Eligibility, OnlyTheFirstOfSeveralInstancesOfOneName) {
    const std::vector<ProcessEntry> rows = {row(30, "chrome.exe"), row(10, "Chrome.exe"), row(20, "CHROME.EXE"),
                                            row(40, "ωmega.exe")};
    const auto kept = closable_processes(rows, kProfile);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], rows[0]);  // whole, its name as the monitor reports it
    EXPECT_EQ(kept[1].pid, 40u);
}

// The first instance is a helper without a window: the app's windowed
// instance is the one offered, so that closing it closes the app.
TEST(Eligibility, AWindowedInstanceIsPreferredToAWindowlessFirst) {
    // Rows 10 and 20 both have windows, and the first of them in list order wins; teams.exe is not
    // in kProfile's close list, so only one row remains.
    std::vector<ProcessEntry> rows = {row(30, "chrome.exe"), row(10, "Chrome.exe"), row(20, "chrome.exe"),
                                      row(40, "teams.exe")};
    rows[1].has_window = true;
    rows[2].has_window = true;
    const auto kept = closable_processes(rows, kProfile);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].pid, 10u);
}

// note is the text power_choice gives when the scheme cannot be switched to; it is nullopt when
// there is nothing to say.
struct PowerCase {
    std::string name;
    std::optional<std::string> power;
    bool available;
    std::optional<std::string> note;
};

class PowerNote : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerNote, SaysWhyTheSchemeCannotBeUsed) {
    // The third field marks the active scheme, as the AlreadyActive case shows; the other scheme
    // is present but inactive.
    const std::vector<win::PowerScheme> schemes = {
        {"381B4222-F694-41F0-9685-FF5BB260DF2E", "Equilibrado", true},
        {"8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", "Alto desempenho", false},
    };
    const PowerChoice c = power_choice(GetParam().power, schemes);
    EXPECT_EQ(c.available, GetParam().available);
    EXPECT_EQ(c.note, GetParam().note);
}

// A scheme absent from the list, 36 hyphens included, gets the missing note, and the active one
// gets the already-active note; GUIDs match regardless of letter case.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerNote,
    ::testing::Values(
        PowerCase{"NoScheme", std::nullopt, false, std::nullopt},
        PowerCase{"Missing", "A1841308-3541-4FAB-BC81-F71556F20B4A", false,
                  "O plano de energia deste perfil não existe neste computador (comum com Modern Standby)."},
        PowerCase{"AlreadyActive", "381B4222-F694-41F0-9685-FF5BB260DF2E", false, "O plano Equilibrado já está ativo."},
        PowerCase{"Available", "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", true, std::nullopt},
        PowerCase{"LowerCaseFindsIt", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", true, std::nullopt},
        PowerCase{"AllHyphens", std::string(36, '-'), false,
                  "O plano de energia deste perfil não existe neste computador (comum com Modern Standby)."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace aw::business
