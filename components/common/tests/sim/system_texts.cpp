#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "system_texts.hpp"

namespace aw::testing {

namespace {

// The user reads these in Portuguese, as a Portuguese Windows words them; a
// code without a wording of its own keeps the C library's text.
std::string portuguese(std::int32_t code) {
    switch (code) {
        case ENOENT: return "O sistema não pode encontrar o arquivo especificado.";
        case ESRCH: return "O processo não existe.";
        case EIO: return "Erro de entrada/saída.";
        case EACCES: return "Acesso negado.";
        default: return std::strerror(code);
    }
}

}  // namespace

void expect_as_the_systems_table(const std::string& message, std::int32_t code) {
    EXPECT_EQ(message, portuguese(code));
}

void expect_the_systems_folder_errors(const IoError& missing, const IoError& denied) {
    EXPECT_EQ(missing.os_code, ENOENT);
    EXPECT_EQ(missing.message, portuguese(ENOENT));
    EXPECT_EQ(denied.os_code, EACCES);
    EXPECT_EQ(denied.message, portuguese(EACCES));
}

}  // namespace aw::testing
