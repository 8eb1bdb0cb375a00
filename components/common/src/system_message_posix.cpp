// The system's texts for error codes where errno is the system's own code.
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include "aw/common/system_message.hpp"
#include "trim_blanks.hpp"

namespace aw {

namespace {

// The user reads the program in Portuguese: the codes a file, folder or
// process call gives are worded as a Portuguese Windows words them; the C
// library's text (English) only for the rest.
std::optional<std::string_view> portuguese_text(std::uint32_t code) {
    switch (code) {
        case EPERM: return "A operação não é permitida.";
        case ENOENT: return "O sistema não pode encontrar o arquivo especificado.";
        case ESRCH: return "O processo não existe.";
        case EINTR: return "A operação foi interrompida.";
        case EIO: return "Erro de entrada/saída.";
        case EBADF: return "O identificador é inválido.";
        case EAGAIN: return "O recurso está temporariamente indisponível.";
        case ENOMEM: return "Não há memória suficiente para concluir esta operação.";
        case EACCES: return "Acesso negado.";
        case EBUSY: return "O recurso está em uso.";
        case EEXIST: return "Não é possível criar um arquivo já existente.";
        case EXDEV: return "O sistema não pode mover o arquivo para uma unidade de disco diferente.";
        case ENOTDIR: return "O nome do diretório é inválido.";
        case EISDIR: return "O caminho indica uma pasta, não um arquivo.";
        case EINVAL: return "O parâmetro está incorreto.";
        case EMFILE: return "Há arquivos abertos demais.";
        case EFBIG: return "O arquivo é grande demais.";
        case ENOSPC: return "Não há espaço suficiente no disco.";
        case EROFS: return "A mídia está protegida contra gravação.";
        case ENAMETOOLONG: return "O nome do arquivo ou a extensão é muito grande.";
        case ENOTEMPTY: return "O diretório não está vazio.";
        case ELOOP: return "Há links simbólicos demais no caminho.";
        case ETIMEDOUT: return "O tempo limite da operação expirou.";
        case ECONNREFUSED: return "A conexão foi recusada.";
        case EADDRINUSE: return "O endereço já está em uso.";
        default: return std::nullopt;
    }
}

}  // namespace

std::string system_error_message(std::uint32_t code) {
    if (const auto text = portuguese_text(code)) return std::string(*text);
    return trim_trailing_blanks(std::system_category().message(static_cast<int>(code)));
}

// errno is the system's own code here.
std::optional<std::int32_t> system_code_of_errno(int value) { return value; }

}  // namespace aw
