#include "aw/business/report_export.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "aw/common/util.hpp"
#include "aw/optimize/diagnostics.hpp"
#include "aw/win/no_link_files.hpp"
#include "aw/win/paths.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/system.hpp"
#include "aw/win/system_folders.hpp"

namespace aw::business {

namespace fs = std::filesystem;

namespace {

void add_row(std::string& out, std::string_view section, std::string_view item, std::string_view value) {
    out += csv_field(section);
    out += ';';
    out += csv_field(item);
    out += ';';
    out += csv_field(value);
    out += "\r\n";
}

// Io with what the failed file-system call means to the user, and what to do.
CoreError io_error(win::WinCode code) { return CoreError::io(IoError::other(win::file_error_text(code))); }

// Whether `inner` is `outer` or lies under it, compared name by name, so that
// "Relatorios-old" is not taken for "Relatorios".
bool within(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing empty name of "dir/"
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// What the real path of the user's folder lies in that its user could not
// write, for the refusal's text; none for a folder of the user's. The folders
// compared are final paths from the same resolver, so one place is always
// spelled the same way.
std::optional<std::string_view> outside_the_users_folders(const fs::path& real, const win::SystemFolders& limits) {
    for (const fs::path& system : limits.system)
        if (within(system, real)) return "em uma pasta do sistema";
    // One that cannot be told is not taken for the user's.
    if (auto root = win::is_volume_root(real); !root || *root) return "na raiz de uma unidade";
    if (limits.profiles && within(*limits.profiles, real) &&
        !(limits.own_profile && within(*limits.own_profile, real)))
        return "no perfil de outro usuário";
    return std::nullopt;
}

// The nearest folder of `path` that exists, and the names below it that do
// not yet.
std::pair<fs::path, fs::path> split_at_existing(const fs::path& path) {
    fs::path existing = path;
    std::vector<fs::path> missing;
    std::error_code ec;
    while (!fs::exists(existing, ec) && existing.has_relative_path()) {
        if (existing.has_filename()) missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    fs::path below;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) below /= *it;
    return {existing, below};
}

}  // namespace

std::string csv_field(std::string_view text) {
    std::string out = "\"";
    if (!text.empty()) {
        const char first = text.front();
        // Tab and carriage return start formulas too in some spreadsheets, once
        // they trim the cell.
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
            out += '\'';
    }
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string report_csv(const BusinessReport& r) {
    std::string out = "\xEF\xBB\xBF" "secao;item;valor\r\n";
    const auto& s = r.system;
    add_row(out, "sistema", "computador", s.hostname.value_or(""));
    add_row(out, "sistema", "windows",
            fmt::format("{} {} ({})", s.os_name, s.os_display_version.value_or(""), s.os_build.value_or("")));
    add_row(out, "sistema", "cpu", s.cpu_name);
    add_row(out, "sistema", "ram_total_bytes", std::to_string(r.ram_total));
    add_row(out, "sistema", "ram_disponivel_bytes", std::to_string(r.ram_avail));
    for (const auto& d : s.disks) add_row(out, "disco", d.mount, fmt::format("{} livres de {}", d.free, d.total));
    for (const auto& line : r.health) add_row(out, "saude", "", line);
    for (const auto& row : r.top_cpu) add_row(out, "top_cpu", row.name, format_one_decimal(row.cpu_avg));
    for (const auto& row : r.top_mem) add_row(out, "top_ram", row.name, std::to_string(row.mem));
    for (const auto& f : r.diagnostics) add_row(out, "diagnostico", f.title, fmt::format("{} | {}", f.metric, f.action));
    for (const auto& e : r.events)
        add_row(out, "evento", e.description,
                fmt::format("{} {}", store::status_variant(e.status), e.message.value_or("")));
    for (const auto& e : r.failures) add_row(out, "falha", e.description, e.message.value_or(""));
    for (const auto& line : r.maintenance) add_row(out, "manutencao", "", line);
    return out;
}

Result<std::string> report_pretty_json(const BusinessReport& report) {
    try {
        return business_report_json(report).dump(2, ' ', false, aw::ordered_json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return fail(CoreError::invalid(e.what()));
    }
}

std::string export_file_name(const std::optional<std::string>& hostname, std::uint64_t generated_at,
                             std::string_view format) {
    std::string host;
    if (hostname) {
        for (char c : *hostname)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') host += c;
    } else {
        host = "pc";
    }
    return fmt::format("ardentwave-{}-{}.{}", host, generated_at, format);
}

ReportsFolderParts reports_folder_parts(const fs::path& reports_dir) {
    fs::path folder = reports_dir;
    if (!folder.has_filename()) folder = folder.parent_path();  // "…/Relatorios/"
    const fs::path parent = folder.parent_path();
    return ReportsFolderParts{parent.parent_path(), parent.filename() / folder.filename()};
}

std::string numbered_file_name(std::string_view name, unsigned attempt) {
    // Enough for exports of the same instant; past it something is wrong.
    constexpr unsigned kAttempts = 1000;
    if (attempt == 0) return std::string(name);
    if (attempt >= kAttempts) return {};
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string_view ext = stem.size() == name.size() ? std::string_view{} : name.substr(dot);
    return fmt::format("{} ({}){}", stem, attempt + 1, ext);
}

Result<fs::path> write_report_export(const fs::path& reports_dir, const BusinessReport& report,
                                     std::string_view format, const win::SystemFolders* elevated_limits) {
    std::string content;
    if (format == "json") {
        auto text = report_pretty_json(report);
        if (!text) return fail(std::move(text.error()));
        content = std::move(*text);
    } else if (format == "csv") {
        content = report_csv(report);
    } else {
        return fail(CoreError::invalid("formato deve ser json ou csv"));
    }

    // Made and written without following a link in the program's own
    // folders: a link planted there or at the name the next export takes
    // must not carry the report (or an overwrite) anywhere else. An existing
    // name is never opened; the next free one is taken.
    const std::string name = export_file_name(report.system.hostname, report.generated_at, format);
    const auto parts = reports_folder_parts(reports_dir);
    const auto name_for = [&](unsigned attempt) { return numbered_file_name(name, attempt); };
    if (elevated_limits == nullptr) {
        auto written = win::create_file_without_links(parts.base, parts.own, name_for, content);
        if (!written) return fail(io_error(written.error()));
        return std::move(*written);
    }

    // Elevated, the user's folder is where the user's settings put it: it is
    // judged at the real path it is held open at, and what is missing of it
    // is made below the nearest folder that exists, as the own folders are.
    const auto [existing, missing] = split_at_existing(parts.base);
    std::optional<CoreError> refused;
    const auto accept = [&](const fs::path& real) {
        const auto where = outside_the_users_folders(real, *elevated_limits);
        if (!where) return true;
        const auto u8 = real.u8string();
        refused = CoreError::denied(fmt::format(
            "a pasta de relatórios ficaria {} ({}); como administrador, o Ardentwave só grava relatórios nas "
            "pastas do próprio usuário",
            *where, std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size())));
        return false;
    };
    auto written = win::create_file_without_links(existing, missing / parts.own, name_for, content, accept);
    if (refused) return fail(std::move(*refused));
    if (!written) return fail(io_error(written.error()));
    return std::move(*written);
}

Result<fs::path> checked_report_path(const fs::path& reports_dir, const fs::path& path, std::string_view path_text) {
    auto folder = win::final_path(reports_dir);
    if (!folder) return fail(CoreError::not_found("pasta de relatórios"));
    auto file = win::final_path(path);
    if (!file) return fail(CoreError::not_found(std::string(path_text)));
    // The folder's real path is only the reports folder when the program's
    // own folders are reached without a link: one put in their place would
    // admit its target. A link above them (Documents moved) is the user's.
    const auto parts = reports_folder_parts(reports_dir);
    const auto own = win::check_folder_without_links(parts.base, parts.own);
    if (!within(*folder, *file) || !own || *own != *folder)
        return fail(CoreError::denied("caminho fora da pasta de relatórios"));
    // Only an exported file is shown: not the folder itself nor one inside it.
    std::error_code ec;
    if (!fs::is_regular_file(*file, ec)) return fail(CoreError::win("Arquivo não existe"));
    return std::move(*file);
}

Result<void> reveal_report(const fs::path& reports_dir, const fs::path& path, std::string_view path_text,
                           win::ShellApi& shell, const win::SystemApi& system) {
    auto file = checked_report_path(reports_dir, path, path_text);
    if (!file) return fail(std::move(file.error()));
    const auto u8 = file->u8string();
    const std::string text(reinterpret_cast<const char*>(u8.data()), u8.size());
    if (auto started = win::reveal_in_explorer(shell, system, text); !started)
        return fail(win::win_error(started.error()));
    return {};
}

}  // namespace aw::business
