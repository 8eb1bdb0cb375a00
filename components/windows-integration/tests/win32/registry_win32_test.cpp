/*
 * Tests the Win32 registry backend on real keys under HKCU. The fixture builds each test's key
 * path from this process id and the test name, clears it before the test and deletes it
 * afterwards, so concurrent test programs and reruns do not share keys. Tests write typed values
 * and read them back through a second handle opened for reading, read values larger than a first
 * buffer, enumerate values and subkeys, and drive set_gpu_preference and os_version_info through
 * the same Registry.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "aw/win/os_queries.hpp"
#include "aw/win/power_settings.hpp"
#include "src/backends.hpp"

namespace aw::win {
namespace {

// Each test works under its own key of HKCU and removes it afterwards.
class RegistryWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        reg_ = detail::make_win32_registry();
        // For example, pid 1234 running TypedValuesRoundTrip gives a base_ ending in
        // 1234-TypedValuesRoundTrip.
        base_ = "Software\\Ardentwave-Tests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears anything an earlier run with the same pid left behind. The result is ignored
        // because the key is usually absent.
        reg_->delete_tree(Hive::CurrentUser, base_);
    }
    // Only the case's own key: the parent goes once no case of any test
    // program has a key under it (RegDeleteKeyW leaves a key that has some).
    void TearDown() override {
        reg_->delete_tree(Hive::CurrentUser, base_);
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Ardentwave-Tests");
    }

    std::unique_ptr<RegistryKey> create() {
        auto key = reg_->create_key(Hive::CurrentUser, base_, KeyAccess::AllAccess);
        // EXPECT rather than ASSERT because a gtest ASSERT cannot be used in a function that
        // returns a value. A failure prints the error code, and callers check for the null result.
        EXPECT_TRUE(key) << (key ? 0 : key.error());
        return key ? std::move(*key) : nullptr;
    }

    std::shared_ptr<Registry> reg_;
    std::string base_;
};

TEST_F(RegistryWin32, TypedValuesRoundTrip) {
    auto key = create();
    ASSERT_TRUE(key);
    // Non-ASCII text exercises the UTF-8 to UTF-16 conversion in both directions.
    ASSERT_TRUE(key->set_text("Texto", "Configurações ⚙"));
    ASSERT_TRUE(key->set_dword("Numero", 22631));
    const std::vector<std::uint8_t> approval{3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
    ASSERT_TRUE(key->set_value("Aprovacao", reg::binary, approval));

    auto read = reg_->open_key(Hive::CurrentUser, base_, KeyAccess::Read);
    ASSERT_TRUE(read);
    // Value names match regardless of letter case: Texto was written and texto is read.
    EXPECT_EQ((*read)->read_text("texto"), "Configurações ⚙");
    EXPECT_EQ((*read)->read_dword("Numero"), 22631u);
    // Typed reads refuse a value of the other type with unsupported_type instead of converting it.
    EXPECT_EQ((*read)->read_text("Numero").error(), codes::unsupported_type);
    EXPECT_EQ((*read)->read_dword("Texto").error(), codes::unsupported_type);
    const auto raw = (*read)->query_value("Aprovacao");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, reg::binary);
    EXPECT_EQ(raw->data, approval);
    EXPECT_EQ((*read)->query_value("Falta").error(), codes::file_not_found);
    EXPECT_EQ((*read)->set_text("x", "y").error(), codes::access_denied) << "opened for reading only";
}

TEST_F(RegistryWin32, ValueLargerThanTheFirstBufferIsReadWhole) {
    auto key = create();
    ASSERT_TRUE(key);
    const std::string big(5000, 'g');  // 10 002 bytes as UTF-16
    ASSERT_TRUE(key->set_text("Grande", big));
    // Equality needs the whole value back, not just as much as a first buffer holds.
    EXPECT_EQ(key->read_text("Grande"), big);
    const std::vector<std::uint8_t> blob(70000, 0xAB);
    ASSERT_TRUE(key->set_value("Blob", reg::binary, blob));
    // A binary value of 70000 bytes must also come back at full length.
    EXPECT_EQ(key->query_value("Blob")->data.size(), blob.size());
}

TEST_F(RegistryWin32, EnumeratesValuesAndSubkeysThenDeletes) {
    auto key = create();
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_text("Primeiro", "1"));
    // The bytes are UTF-16 'a', a null, 'b', a null, and the list's closing null.
    ASSERT_TRUE(key->set_value("Multi", reg::multi_sz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
    ASSERT_TRUE(reg_->create_key(Hive::CurrentUser, base_ + "\\Filho", KeyAccess::Read));

    std::vector<std::string> names;
    for (std::uint32_t i = 0;; ++i) {
        auto v = key->enum_value(i);
        if (!v) {
            EXPECT_EQ(v.error(), codes::no_more_items);
            break;
        }
        names.push_back(v->name);
        if (v->name == "Multi") {
            // The null between the two strings is kept, giving three characters: a, null, b.
            EXPECT_EQ(reg_value_text(*v), std::string("a\0b", 3));
        }
    }
    // Only the two values are counted; the subkey Filho is listed separately through enum_subkey.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(key->enum_subkey(0), "Filho");
    EXPECT_EQ(key->enum_subkey(1).error(), codes::no_more_items);

    ASSERT_TRUE(key->delete_value("Primeiro"));
    // Deleting the same value a second time reports file_not_found.
    EXPECT_EQ(key->delete_value("Primeiro").error(), codes::file_not_found);
    ASSERT_TRUE(reg_->delete_tree(Hive::CurrentUser, base_));
    EXPECT_EQ(reg_->open_key(Hive::CurrentUser, base_, KeyAccess::Read).error(), codes::file_not_found);
}

TEST_F(RegistryWin32, GpuPreferenceRoundTripInTheRealKey) {
    // Uses the last part of base_ as the file name, for example
    // 1234-GpuPreferenceRoundTripInTheRealKey.exe, so each run writes its own entry.
    const std::string exe = "C:\\Ardentwave-Tests\\" + base_.substr(base_.rfind('\\') + 1) + ".exe";
    ASSERT_TRUE(set_gpu_preference(*reg_, exe, "GpuPreference=2;"));
    EXPECT_EQ(get_gpu_preference(*reg_, exe), "GpuPreference=2;");
    // nullopt deletes the entry, after which reading it gives nullopt.
    ASSERT_TRUE(set_gpu_preference(*reg_, exe, std::nullopt));
    EXPECT_EQ(get_gpu_preference(*reg_, exe), std::nullopt);
    EXPECT_TRUE(set_gpu_preference(*reg_, exe, std::nullopt)) << "deleting again is no failure";
}

TEST_F(RegistryWin32, OsVersionReadsWithoutDisplayVersionUnderWine) {
    // Wine keeps CurrentBuildNumber but not DisplayVersion or UBR; Windows has all.
    const auto v = os_version_info(*reg_);
    ASSERT_TRUE(v);
    EXPECT_GT(v->build_number, 0u);
    EXPECT_FALSE(v->product_name.empty());
}

}  // namespace
}  // namespace aw::win
