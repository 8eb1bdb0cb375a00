#pragma once
// Writing the machine report to the reports folder as pretty JSON or as a CSV
// table for spreadsheets, and showing an exported file in Explorer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "aw/business/report.hpp"
#include "aw/common/error.hpp"

namespace aw::win {
class ShellApi;
class SystemApi;
struct SystemFolders;
}  // namespace aw::win

namespace aw::business {

// One CSV field: a leading =, +, -, @, tab or carriage return gets an
// apostrophe in front (so a spreadsheet never reads it as a formula), quotes
// are doubled and the whole is quoted.
std::string csv_field(std::string_view text);

// UTF-8 with a byte-order mark, "secao;item;valor", CR LF after every line.
std::string report_csv(const BusinessReport& report);
// Two-space indentation, UTF-8 unescaped, no final line break.
Result<std::string> report_pretty_json(const BusinessReport& report);

// "ardentwave-{host}-{generated_at}.{format}": the host name without every
// character that is not an ASCII letter, digit or hyphen; "pc" without one.
std::string export_file_name(const std::optional<std::string>& hostname, std::uint64_t generated_at,
                             std::string_view format);

// The reports folder is {base}\Ardentwave\Relatorios, {base} being the
// user's Documents folder (or the data folder without one): the user may
// have moved or linked it, or put it on a mapped or subst drive, so it is
// taken at its real path; the two folders below it are the program's own and
// are never reached through a link or junction.
struct ReportsFolderParts {
    std::filesystem::path base;
    std::filesystem::path own;  // "Ardentwave/Relatorios"
};
ReportsFolderParts reports_folder_parts(const std::filesystem::path& reports_dir);

// "name.ext" for attempt 0, then "name (2).ext", "name (3).ext"...; empty
// after the last attempt tried.
std::string numbered_file_name(std::string_view name, unsigned attempt);

// Writes the report as "json" or "csv" (exact case) into `reports_dir`,
// creating it, and gives the file's path under the folder's real path.
// Invalid "formato deve ser json ou csv" (nothing created), Io for the file
// system: a link or junction in the program's own folders is Io too (nothing
// written through it). A file is never replaced: a name that is taken (a
// link included) gives the next free name, "… (2).csv".
// An elevated program passes `elevated_limits`: the user's folder (Documents,
// else the data folder), at its real path, must then be one its user could
// write. At or below a system folder, a volume's root, the profiles' folder or
// another user's profile is Denied (nothing created), and the part of the
// user's folder that is missing is made without following a link.
Result<std::filesystem::path> write_report_export(const std::filesystem::path& reports_dir,
                                                  const BusinessReport& report, std::string_view format,
                                                  const win::SystemFolders* elevated_limits = nullptr);

// The exported file to show: `path` must name an existing file inside
// `reports_dir`, both made canonical (links and ".." resolved) and compared
// component by component, and the folder reached without a link. NotFound
// "pasta de relatórios", NotFound {path}, Denied "caminho fora da pasta de
// relatórios", Win "Arquivo não existe". The folder is the program's own from
// Ardentwave down: a link there is refused, one above it is followed.
// Gives the canonical path.
Result<std::filesystem::path> checked_report_path(const std::filesystem::path& reports_dir,
                                                  const std::filesystem::path& path, std::string_view path_text);

// checked_report_path, then Explorer (by its full path in the Windows folder)
// with the file selected.
Result<void> reveal_report(const std::filesystem::path& reports_dir, const std::filesystem::path& path,
                           std::string_view path_text, win::ShellApi& shell, const win::SystemApi& system);

}  // namespace aw::business
