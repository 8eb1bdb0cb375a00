#include <gtest/gtest.h>

#include "aw/common/error.hpp"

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

}  // namespace
}  // namespace aw

