// The system messages of the simulated machine: those of a Windows in
// Brazilian Portuguese for the codes its backends produce.
#include <string_view>

#include "aw/win/win_error.hpp"

namespace aw::win {

namespace {

// One code and its Portuguese text. The text views a string literal, which lives for the whole
// program, so the copy returned by system_message can be made at any time.
struct Message {
    WinCode code;
    std::string_view text;
};

// system_message searches this table linearly, so order carries no meaning, and a code listed
// twice would resolve to its first entry. HRESULTs outside the 0x8007 range are keyed here in
// full.
constexpr Message kMessages[] = {
    {0, "A operação foi concluída com êxito."},
    {2, "O sistema não pode encontrar o arquivo especificado."},
    {3, "O sistema não pode encontrar o caminho especificado."},
    {5, "Acesso negado."},
    {13, "Os dados são inválidos."},
    {32, "O arquivo já está sendo usado por outro processo."},
    {80, "O arquivo existe."},
    {87, "O parâmetro está incorreto."},
    {112, "Não há espaço suficiente no disco."},
    {120, "Esta função não é suportada neste sistema."},
    {145, "O diretório não está vazio."},
    {183, "Não é possível criar um arquivo já existente."},
    {203, "O sistema não pôde encontrar a opção de ambiente que foi inserida."},
    {234, "Há mais dados disponíveis."},
    {259, "Não há mais dados disponíveis."},
    {267, "O nome do diretório é inválido."},
    {681, "A operação de criação foi interrompida após atingir um link simbólico."},
    {1016, "Falha em uma operação de E/S iniciada pelo Registro."},
    {1018, "Tentativa de operação ilegal em uma chave do Registro marcada para exclusão."},
    {1113, "Não existe mapeamento para o caractere Unicode na página de código multibyte de destino."},
    {1117, "A solicitação não pôde ser executada devido a um erro de dispositivo de E/S."},
    {1223, "A operação foi cancelada pelo usuário."},
    {1630, "Não há suporte para o tipo de dados."},
    {1813, "O tipo de recurso especificado não foi encontrado no arquivo de imagem."},
    {0x80004001, "Não implementado"},
    {0x80004005, "Erro não especificado"},
    {0x800B0100, "Nenhuma assinatura estava presente no assunto."},
};

}  // namespace

// Maps a code to its text, or to an empty string when the table has no entry. Example: 0x80070005
// is masked to 5 and gives "Acesso negado."; 0x80004005 has 0x80000000 in its top half, so it is
// not masked and matches its own entry.
std::string system_message(WinCode code) {
    // HRESULT_FROM_WIN32 carries the Win32 code and its text.
    if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
    for (const auto& m : kMessages)
        if (m.code == code) return std::string(m.text);
    // An unknown code gives the empty string, and so does a 0x8007xxxx code whose low half has no
    // entry. Callers must handle that case.
    return {};
}

}  // namespace aw::win
