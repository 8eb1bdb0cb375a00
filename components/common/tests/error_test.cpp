/*
 * Checks how CoreError and IoError become the text a user reads. Each CoreError kind is checked
 * against its fixed Portuguese prefix. System error codes are checked against the system's own
 * message table. Standard-library error codes are checked to map onto the same system codes and
 * texts. The expected system texts come from the helpers in system_texts.hpp, which read the
 * system's tables without going through the code under test.
 */
#include <gtest/gtest.h>

#include "aw/common/error.hpp"
#include "aw/common/system_message.hpp"

#include <future>

#include "aw/common/text.hpp"
#include "system_texts.hpp"

namespace aw {
namespace {

using testing::expect_as_the_systems_table;
using testing::expect_the_systems_folder_errors;

// One row of the display table: a label used as the test name, an error built by one of
// CoreError's factories, and the exact string display() must return.
struct DisplayCase {
    const char* name;
    CoreError error;
    const char* display;
};

// Prints only the label, so a failing row is reported by its name rather than as a byte dump of
// the struct.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class CoreErrorDisplay : public ::testing::TestWithParam<DisplayCase> {};

// The Win rows show that a Windows error's text gets no prefix and an empty one stays empty, while
// every other kind gets its own prefix.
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

// Code 2 has a non-empty table text. text() appends " (os error 2)" to the message, and
// CoreError::io puts "E/S: " in front of that full text, not just the message.
TEST(IoErrorText, OsErrorCarriesTheSystemMessageAndCode) {
    const IoError e = IoError::from_os(2);
    EXPECT_FALSE(e.message.empty());
    EXPECT_EQ(e.text(), e.message + " (os error 2)");
    // No trailing line break from the system message table.
    EXPECT_NE(e.message.back(), '\n');
    const CoreError core = CoreError::io(e);
    EXPECT_EQ(core.display(), "E/S: " + e.text());
    // ASSERT rather than EXPECT, so the dereference on the next line is never reached with a null
    // pointer.
    ASSERT_NE(core.io_error(), nullptr);
    EXPECT_EQ(core.io_error()->os_code, 2);
    // io_error() points at an IoError only for the io kind; a busy error gives null.
    EXPECT_EQ(CoreError::busy("x").io_error(), nullptr);
}

// Codes whose system text a user reads after a failed file or folder call.
struct SystemTextCase {
    const char* name;
    std::int32_t code;
};
void PrintTo(const SystemTextCase& c, std::ostream* os) { *os << c.name; }

class SystemText : public ::testing::TestWithParam<SystemTextCase> {};

// from_os must keep the code and take its message from system_error_message. The message must be
// valid UTF-8 with no replacement character, so the conversion from the system's encoding lost
// nothing, and it must end in neither a line break nor a space.
TEST_P(SystemText, IsTheSystemsOwnMessageInValidUtf8) {
    const IoError e = IoError::from_os(GetParam().code);
    EXPECT_EQ(e.os_code, GetParam().code);
    // The cast is needed because system_error_message takes an unsigned code while the case holds
    // a signed one.
    EXPECT_EQ(e.message, system_error_message(static_cast<std::uint32_t>(GetParam().code)));
    ASSERT_FALSE(e.message.empty());
    EXPECT_TRUE(valid_utf8(e.message)) << e.message;
    EXPECT_EQ(e.message.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character: " << e.message;
    EXPECT_NE(e.message.back(), '\n');
    EXPECT_NE(e.message.back(), ' ');
    expect_as_the_systems_table(e.message, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Codes, SystemText,
                         ::testing::Values(SystemTextCase{"FileNotFound", 2}, SystemTextCase{"PathNotFound", 3},
                                           SystemTextCase{"AccessDenied", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// std::errc values of the generic category must carry the system's codes and texts, as checked by
// the helper. A system_category code 5 must read exactly as from_os(5).
TEST(IoErrorText, AFolderErrorOfTheStandardLibraryReadsAsTheSystemsError) {
    const IoError missing = IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory));
    const IoError denied = IoError::from_error_code(std::make_error_code(std::errc::permission_denied));
    const IoError system = IoError::from_error_code(std::error_code(5, std::system_category()));
    expect_the_systems_folder_errors(missing, denied);
    EXPECT_EQ(system.os_code, 5);
    EXPECT_EQ(system.message, IoError::from_os(5).message);
    // Anything else is a plain message.
    const IoError other = IoError::from_error_code(std::make_error_code(std::future_errc::no_state));
    // A code from an unrelated category, here future_errc, gives no os_code; the field tests
    // false.
    EXPECT_FALSE(other.os_code);
}

}  // namespace
}  // namespace aw

