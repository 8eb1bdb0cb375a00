/*
 * Builds the program's error values and their user texts. Each code goes through the system's
 * message table first, so the user reads the system's wording and code. A CoreError of kind Io
 * keeps its IoError and copies that error's text, code included. display then puts the kind's
 * Portuguese prefix in front of the text.
 */
#include "aw/common/error.hpp"

#include <string_view>

#include <fmt/format.h>

#include "aw/common/system_message.hpp"
#include "trim_blanks.hpp"

namespace aw {

IoError IoError::from_os(std::int32_t code) {
    std::string text = system_error_message(static_cast<std::uint32_t>(code));
    // When the message table has no text for the code, the C++ library's text for it stands in,
    // with its trailing blanks cut.
    if (text.empty()) text = trim_trailing_blanks(std::system_category().message(code));
    return {std::move(text), code};
}

// On Windows a C-runtime (errno) code is read as the system error it stands
// for, so that the user reads the system's own message and code.
IoError IoError::from_error_code(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return from_os(ec.value());
    if (ec.category() == std::generic_category()) {
        // An errno with no system counterpart keeps its own value as the code and the library's
        // message for it.
        if (const auto system = system_code_of_errno(ec.value())) return from_os(*system);
        return {trim_trailing_blanks(ec.message()), ec.value()};
    }
    // A code of any other category goes to other with its message only; its number is not passed
    // on.
    return other(ec.message());
}

std::string IoError::text() const {
    // For example, message "Acesso negado." with code 5 reads "Acesso negado. (os error 5)".
    if (os_code) return fmt::format("{} (os error {})", message, *os_code);
    return message;
}

CoreError CoreError::io(IoError e) {
    CoreError out{ErrorKind::Io, e.text()};
    // The IoError is moved only after text() has been taken from it for the display text.
    out.io_ = std::move(e);
    return out;
}

std::string CoreError::display() const {
    std::string_view prefix;
    switch (kind_) {
        // Win errors are shown bare, with no prefix.
        case ErrorKind::Win: prefix = ""; break;
        case ErrorKind::Io: prefix = "E/S: "; break;
        case ErrorKind::NotFound: prefix = "Não encontrado: "; break;
        case ErrorKind::Denied: prefix = "Operação bloqueada: "; break;
        case ErrorKind::Invalid: prefix = "Parâmetro inválido: "; break;
        case ErrorKind::RequiresAdmin: prefix = "Requer privilégio de administrador: "; break;
        case ErrorKind::Busy: prefix = "Ocupado: "; break;
        case ErrorKind::Db: prefix = "Banco de dados: "; break;
    }
    std::string out;
    out.reserve(prefix.size() + text_.size());
    out.append(prefix).append(text_);
    return out;
}

}  // namespace aw
