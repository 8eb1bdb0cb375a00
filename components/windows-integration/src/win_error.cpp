/*
 * Turns Windows error codes into Portuguese text for the user. os_error_text pairs the system
 * message with the number. file_error_text replaces common file-system codes with advice on what
 * to do, and falls back to os_error_text for any other code.
 */
#include "aw/win/win_error.hpp"

#include <fmt/format.h>

namespace aw::win {

std::string os_error_text(WinCode code) { return fmt::format("{} (os error {})", system_message(code), code); }

// Codes with the same cause share one message; any code without a case here gets the generic
// system text with its number.
std::string file_error_text(WinCode code) {
    std::string_view text;
    switch (code) {
        case codes::file_not_found:
        case codes::path_not_found:
            text = "o arquivo ou a pasta não existe mais; verifique se a pasta de dados não foi movida ou apagada e "
                   "tente de novo";
            break;
        case codes::access_denied:
            text = "sua conta não tem permissão para gravar ali; verifique as permissões da pasta (e se ela não é "
                   "somente leitura) e tente de novo";
            break;
        case codes::sharing_violation:
        case 33:  // ERROR_LOCK_VIOLATION
            text = "o arquivo está aberto em outro programa; feche esse programa e tente de novo";
            break;
        case 19:  // ERROR_WRITE_PROTECT
            text = "o disco está protegido contra gravação; remova a proteção e tente de novo";
            break;
        case 21:  // ERROR_NOT_READY
            text = "o disco não está pronto; conecte-o de novo e tente outra vez";
            break;
        case 39:  // ERROR_HANDLE_DISK_FULL
        case codes::disk_full:
            text = "o disco está cheio; libere espaço e tente de novo";
            break;
        case codes::file_exists:
        case 183:  // ERROR_ALREADY_EXISTS
            text = "já existe um arquivo com esse nome; tente de novo";
            break;
        case 206:  // ERROR_FILENAME_EXCED_RANGE
            text = "o caminho é longo demais; use uma pasta de nome mais curto";
            break;
        case codes::directory_invalid:
            text = "há um arquivo com o nome da pasta; mova ou apague esse arquivo e tente de novo";
            break;
        case codes::stopped_on_symlink:
            text = "a pasta é um link ou junção que leva a outro lugar; nada foi gravado nela";
            break;
        case codes::io_device:
        case 23:  // ERROR_CRC
        case 1392:  // ERROR_FILE_CORRUPT
            text = "o disco falhou ao ler ou gravar; verifique se ele está conectado e sem erros e tente de novo";
            break;
        default:
            return os_error_text(code);
    }
    return std::string(text);
}

// win_error converts a Win32 code to an HRESULT before looking up its message, while hresult_error
// passes an HRESULT through unchanged, so each function expects its own kind of code.
CoreError win_error(WinCode code) { return CoreError::win(system_message(hresult_from_win32(code))); }

CoreError hresult_error(WinCode hresult) { return CoreError::win(system_message(hresult)); }

}  // namespace aw::win
