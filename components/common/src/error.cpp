#include "aw/common/error.hpp"

#include <string_view>

#include <fmt/format.h>

namespace aw {

namespace {

std::string trim_trailing_blanks(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.pop_back();
    return s;
}

}  // namespace

IoError IoError::from_os(std::int32_t code) {
    return {trim_trailing_blanks(std::system_category().message(code)), code};
}

IoError IoError::from_error_code(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return {trim_trailing_blanks(ec.message()), ec.value()};
    return other(ec.message());
}

std::string IoError::text() const {
    if (os_code) return fmt::format("{} (os error {})", message, *os_code);
    return message;
}

CoreError CoreError::io(IoError e) {
    CoreError out{ErrorKind::Io, e.text()};
    out.io_ = std::move(e);
    return out;
}

std::string CoreError::display() const {
    std::string_view prefix;
    switch (kind_) {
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
