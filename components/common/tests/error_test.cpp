#include <gtest/gtest.h>

#include "aw/common/error.hpp"
#include "aw/common/system_message.hpp"

#include <cerrno>
#include <cstring>
#include <future>

#ifdef _WIN32
#include <windows.h>
#endif

#include "aw/common/text.hpp"

namespace aw {
namespace {

struct DisplayCase {
    const char* name;
    CoreError error;
    const char* display;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class CoreErrorDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(CoreErrorDisplay, PrefixesTheText) {
    EXPECT_EQ(GetParam().error.display(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, CoreErrorDisplay,
    ::testing::Values(
        DisplayCase{"Win", CoreError::win("Acesso negado."), "Acesso negado."},
        DisplayCase{"WinEmpty", CoreError::win(""), ""},
        DisplayCase{"IoPlain", CoreError::io(IoError::other("disco cheio")), "E/S: disco cheio"},
        DisplayCase{"NotFound", CoreError::not_found("processo 42"), "Não encontrado: processo 42"},
        DisplayCase{"Denied", CoreError::denied("x"), "Operação bloqueada: x"},
        DisplayCase{"Invalid", CoreError::invalid("x"), "Parâmetro inválido: x"},
        DisplayCase{"RequiresAdmin", CoreError::requires_admin("x"), "Requer privilégio de administrador: x"},
        DisplayCase{"Busy", CoreError::busy("outra otimização está em andamento"),
                    "Ocupado: outra otimização está em andamento"},
        DisplayCase{"Db", CoreError::db("database is locked"), "Banco de dados: database is locked"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IoErrorText, OsErrorCarriesTheSystemMessageAndCode) {
    const IoError e = IoError::from_os(2);
    EXPECT_FALSE(e.message.empty());
    EXPECT_EQ(e.text(), e.message + " (os error 2)");
    // No trailing line break from the system message table.
    EXPECT_NE(e.message.back(), '\n');
    const CoreError core = CoreError::io(e);
    EXPECT_EQ(core.display(), "E/S: " + e.text());
    ASSERT_NE(core.io_error(), nullptr);
    EXPECT_EQ(core.io_error()->os_code, 2);
    EXPECT_EQ(CoreError::busy("x").io_error(), nullptr);
}

// Codes whose system text a user reads after a failed file or folder call.
struct SystemTextCase {
    const char* name;
    std::int32_t code;
};
void PrintTo(const SystemTextCase& c, std::ostream* os) { *os << c.name; }

class SystemText : public ::testing::TestWithParam<SystemTextCase> {};

TEST_P(SystemText, IsTheSystemsOwnMessageInValidUtf8) {
    const IoError e = IoError::from_os(GetParam().code);
    EXPECT_EQ(e.os_code, GetParam().code);
    EXPECT_EQ(e.message, system_error_message(static_cast<std::uint32_t>(GetParam().code)));
    ASSERT_FALSE(e.message.empty());
    EXPECT_TRUE(valid_utf8(e.message)) << e.message;
    EXPECT_EQ(e.message.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character: " << e.message;
    EXPECT_NE(e.message.back(), '\n');
    EXPECT_NE(e.message.back(), ' ');
#ifdef _WIN32
    // As the message table has it, final full stop included.
    wchar_t* buffer = nullptr;
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(GetParam().code), 0, reinterpret_cast<wchar_t*>(&buffer),
                                     0, nullptr);
    ASSERT_GT(len, 0u);
    std::wstring table(buffer, len);
    LocalFree(buffer);
    while (!table.empty() && (table.back() == L'\n' || table.back() == L'\r' || table.back() == L' ')) table.pop_back();
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(static_cast<unsigned char>(e.message.back()), static_cast<unsigned char>(table.back()))
        << "the text ends as the system gives it: " << e.message;
#else
    EXPECT_EQ(e.message, std::strerror(GetParam().code));
#endif
}

INSTANTIATE_TEST_SUITE_P(Codes, SystemText,
                         ::testing::Values(SystemTextCase{"FileNotFound", 2}, SystemTextCase{"PathNotFound", 3},
                                           SystemTextCase{"AccessDenied", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IoErrorText, AFolderErrorOfTheStandardLibraryReadsAsTheSystemsError) {
    const IoError missing = IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory));
    const IoError denied = IoError::from_error_code(std::make_error_code(std::errc::permission_denied));
    const IoError system = IoError::from_error_code(std::error_code(5, std::system_category()));
#ifdef _WIN32
    // The C runtime's errno stands for the Win32 code it was made from.
    EXPECT_EQ(missing.os_code, 3);
    EXPECT_EQ(missing.message, IoError::from_os(3).message);
    EXPECT_EQ(denied.os_code, 5);
    EXPECT_EQ(denied.message, IoError::from_os(5).message);
#else
    EXPECT_EQ(missing.os_code, ENOENT);
    EXPECT_EQ(missing.message, std::strerror(ENOENT));
    EXPECT_EQ(denied.os_code, EACCES);
    EXPECT_EQ(denied.message, std::strerror(EACCES));
#endif
    EXPECT_EQ(system.os_code, 5);
    EXPECT_EQ(system.message, IoError::from_os(5).message);
    // Anything else is a plain message.
    const IoError other = IoError::from_error_code(std::make_error_code(std::future_errc::no_state));
    EXPECT_FALSE(other.os_code);
}

#ifdef _WIN32
// Run once more by ctest on a Wine in Brazilian Portuguese (LANG=pt_BR.UTF-8),
// where the ANSI code page would turn "não" into "n\uFFFDo".
TEST(IoErrorText, APortugueseSystemsTextKeepsItsAccents) {
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_PORTUGUESE)
        GTEST_SKIP() << "the system's language is not Portuguese";
    const IoError e = IoError::from_os(2);
    EXPECT_TRUE(valid_utf8(e.message)) << e.message;
    EXPECT_EQ(e.message.find("\xEF\xBF\xBD"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("n\xC3\xA3o"), std::string::npos) << "\"não\" in UTF-8: " << e.message;
    EXPECT_EQ(e.message.back(), '.') << e.message;
}
#endif

}  // namespace
}  // namespace aw

