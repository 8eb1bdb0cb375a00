// Folder resolution, the folder walk, analysis and cleanup of one category.
#include <algorithm>
#include <chrono>
#include <expected>

#include <fmt/format.h>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/win/no_link_files.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/system.hpp"

namespace aw::cleanup {

namespace {

constexpr std::string_view kTarget = "aw_cleanup";
constexpr std::string_view kRecycleBinUnreadable = "Não foi possível consultar a Lixeira.";
constexpr std::string_view kNeedsAdmin = "Requer executar o Ardentwave como administrador.";
constexpr std::string_view kNoFolder = "Pasta não encontrada neste computador.";
constexpr win::WinCode kStoppedOnSymlink = 681;

std::string link_refusal(std::string_view folder) {
    return fmt::format("A pasta {} é ou fica dentro de um link ou junção que leva a outro lugar; nada foi apagado.",
                       folder);
}

win::FileTime now(const CleanupContext& ctx) { return ctx.clock ? ctx.clock() : win::precise_system_time(); }

win::FileTime cutoff(const CleanupContext& ctx, CleanupCategory c) {
    return now(ctx) - static_cast<win::FileTime>(category_facts(c).min_age_days) * win::kFileTimeDay;
}

// Windows paths join with a backslash; a host folder of the Linux build
// (the program's own logs) with a slash.
char separator_for(std::string_view folder) { return is_absolute_path(folder) ? '\\' : '/'; }

// ---- where a category's folder must lie ------------------------------------------------
//
// The user's temporary path and the local application data come from values
// any program of the user can change (TMP and TEMP in HKCU\Environment, the
// user's shell folders). An elevated cleanup only follows them while they
// lead to the user's own folders: a path that leads elsewhere makes the
// category unavailable, with a text that names it, and nothing is deleted.

constexpr std::string_view kTempSubject = "A pasta temporária configurada";
constexpr std::string_view kLocalDataSubject = "A pasta de dados locais de aplicativos";
constexpr std::string_view kProfileUnreadable = "Não foi possível ler a sua pasta de usuário";

// How a refusal's text ends: before anything was asked (the scan), and after
// a run was refused.
constexpr std::string_view kNothingWillBeCleaned = "; nada será limpo.";
constexpr std::string_view kNothingWasCleaned = "; nada foi limpo.";

// The personal folders a profile holds, by their usual names (wherever the
// system's queries say the moved ones are, too).
constexpr std::string_view kPersonalFolderNames[] = {"Desktop",  "Documents", "Downloads", "Music",
                                                     "Pictures", "Videos",    "Favorites", "Links",
                                                     "Contacts", "Searches",  "Saved Games", "OneDrive",
                                                     "3D Objects"};

// The folder as text, checked; none when the category has no folder now;
// why the folder lies where this category may not clean (the caller ends the
// sentence).
using Placement = std::expected<std::optional<std::string>, std::string>;

std::string unreadable_path(std::string_view subject, std::string_view text) {
    return fmt::format("{} ({}) não é um caminho completo que possa ser verificado", subject, text);
}

// The normal form with short names spelled out, and whether the system could
// spell them out (it cannot for a path that does not exist).
struct LongForm {
    std::string path;
    bool exists = false;
};

std::optional<LongForm> long_form(const win::SystemApi& system, std::string_view text) {
    auto normal = normalize_path(text);
    if (!normal) return std::nullopt;
    // "C:\Users\lucas\DOCUME~1\Temp" is the Documents folder's Temp.
    if (auto spelled = system.long_path(*normal)) {
        auto again = normalize_path(*spelled);
        if (!again) return std::nullopt;
        return LongForm{std::move(*again), true};
    }
    return LongForm{std::move(*normal), false};
}

// A folder that must lie inside the user's own profile folder, and neither be
// nor lie inside one of its personal folders (Desktop, Documents, Downloads...).
Placement in_user_profile(const win::SystemApi& system, std::string_view subject, std::string_view text) {
    const auto folder = long_form(system, text);
    if (!folder) return std::unexpected(unreadable_path(subject, text));
    auto profile_text = system.known_folder(win::KnownFolder::Profile);
    const auto profile = profile_text ? long_form(system, *profile_text) : std::nullopt;
    // A drive's root is no one's profile.
    if (!profile || split_path(profile->path)->size() < 2) return std::unexpected(std::string(kProfileUnreadable));
    if (!is_strictly_inside(profile->path, folder->path))
        return std::unexpected(fmt::format("{} ({}) fica fora da sua pasta de usuário", subject, text));

    std::vector<std::string> personal;
    for (win::KnownFolder k : {win::KnownFolder::Desktop, win::KnownFolder::Documents})
        if (auto moved = system.known_folder(k))
            if (auto normal = long_form(system, *moved)) {
                // A personal folder moved onto the profile itself, or onto a
                // folder that holds it (a slip of the folder's "Move..."), is
                // no folder of its own: it would make the whole profile personal.
                if (is_same_path(normal->path, profile->path) || is_strictly_inside(normal->path, profile->path))
                    continue;
                personal.push_back(std::move(normal->path));
            }
    for (std::string_view name : kPersonalFolderNames) personal.push_back(join_path(profile->path, name));
    for (const std::string& p : personal)
        if (is_same_path(p, folder->path) || is_strictly_inside(p, folder->path))
            return std::unexpected(
                fmt::format("{} ({}) é ou fica dentro de uma pasta pessoal ({})", subject, text, p));
    if (!folder->exists) return std::nullopt;
    return folder->path;
}

Placement machine_folder(const win::SystemApi& system, CleanupCategory c) {
    switch (c) {
        case CleanupCategory::UserTemp: {
            auto temp = system.temp_path();
            if (!temp) return std::nullopt;
            auto placed = in_user_profile(system, kTempSubject, *temp);
            if (!placed || !*placed) return placed;
            // Only a folder that is really named Temp: a temporary path pointed
            // at some other folder of the user is not emptied.
            if (!iequals_ascii(path_file_name(**placed), "Temp")) return std::nullopt;
            return placed;
        }
        case CleanupCategory::WindowsTemp: {
            auto windows = system.windows_directory();
            if (!windows || windows->empty()) return std::nullopt;
            // The system's own answer; still, a drive's root or a path that
            // cannot be read as Windows opens it is no Windows folder.
            const auto folder = long_form(system, *windows);
            if (!folder || split_path(folder->path)->size() < 2)
                return std::unexpected(unreadable_path("A pasta do Windows", *windows));
            return join_path(folder->path, "Temp");
        }
        case CleanupCategory::CrashDumps:
        case CleanupCategory::WerReports: {
            auto local = system.known_folder(win::KnownFolder::LocalAppData);
            if (!local || local->empty()) return std::nullopt;
            auto placed = in_user_profile(system, kLocalDataSubject, *local);
            if (!placed || !*placed) return placed;
            return join_path(**placed,
                             c == CleanupCategory::CrashDumps ? "CrashDumps" : "Microsoft\\Windows\\WER\\ReportArchive");
        }
        case CleanupCategory::OwnLogs:
        case CleanupCategory::RecycleBin: return std::nullopt;
    }
    return std::nullopt;
}

struct WalkTally {
    std::uint64_t files = 0;  // analysis: eligible files; run: deleted files
    std::uint64_t bytes = 0;
    std::uint64_t in_use = 0;
    std::uint64_t denied = 0;
    std::uint64_t removed_dirs = 0;
    std::vector<std::string> errors;  // this folder's, at most kErrorLimit
    bool stopped = false;             // the stop request ended the walk
    bool at_limit = false;            // the entry limit ended the walk
};

enum class Mode : std::uint8_t { Analyze, Run };

// One element of the walk's explicit stack.
struct Pending {
    std::shared_ptr<win::DirectoryHandle> parent;  // null for the category's folder itself
    win::NativeName native;
    std::string path;
    std::shared_ptr<win::DirectoryHandle> self;  // open once its listing starts
    bool listed = false;
};

void handle_old_file(const CleanupContext& ctx, CleanupCategory c, win::DirectoryHandle& dir,
                     const win::DirEntry& e, const std::string& dir_path, char sep, WalkTally& t) {
    if ((e.attributes & win::attr::readonly) != 0) {
        ++t.denied;
        return;
    }
    // The handle is checked again right before the delete: the age against a
    // fresh reading of the clock, and that a plain file still stands there.
    auto r = dir.delete_file(e.native, cutoff(ctx, c));
    if (!r) {
        if (r.error() == win::codes::access_denied) ++t.denied;
        else if (r.error() == win::codes::sharing_violation) ++t.in_use;
        else if (t.errors.size() < kErrorLimit)
            t.errors.push_back(fmt::format("{}: {}", join_path(dir_path, e.name, sep), win::os_error_text(r.error())));
        return;
    }
    switch (r->outcome) {
        case win::DeleteOutcome::Deleted:
            ++t.files;
            t.bytes += r->size;
            break;
        case win::DeleteOutcome::ReadOnly: ++t.denied; break;
        case win::DeleteOutcome::TooRecent:
        case win::DeleteOutcome::NotPlainFile: break;
    }
}

// Walks one folder with an explicit stack: subdirectories found while listing
// a directory are walked after that listing, the last found first, and a
// directory's "listed" element is popped only after all of its subdirectories.
// False when the folder, or one above it below the trusted folder, is a link
// or junction: then nothing is walked.
bool walk_folder(const CleanupContext& ctx, CleanupCategory c, const CleanupFolder& folder, Mode mode, WalkTally& t) {
    auto root = ctx.files->open_directory_below(folder.trusted, folder.local);
    if (!root) return root.error() != kStoppedOnSymlink;
    const char sep = separator_for(folder.text);
    std::vector<Pending> stack;
    stack.push_back(Pending{nullptr, {}, folder.text,
                            std::shared_ptr<win::DirectoryHandle>(std::move(*root)), false});
    std::uint64_t entries = 0;
    bool stopped = false;

    while (!stack.empty() && !stopped) {
        Pending top = std::move(stack.back());
        stack.pop_back();

        if (top.listed) {
            // The folder itself is never removed; an emptied old subdirectory is.
            if (mode == Mode::Run && top.parent) {
                top.self.reset();
                auto removed = top.parent->remove_subdirectory(top.native, cutoff(ctx, c));
                if (removed && *removed) ++t.removed_dirs;
            }
            continue;
        }

        if (!top.self) {
            auto opened = top.parent->open_subdirectory(top.native);
            if (!opened) continue;  // gone, unreadable, or a link put in its place
            top.self = std::move(*opened);
        }
        const std::shared_ptr<win::DirectoryHandle> dir = top.self;
        const std::string dir_path = top.path;
        const std::size_t slot = stack.size();
        top.listed = true;
        stack.push_back(std::move(top));

        auto listed = dir->list([&](const win::DirEntry& e) {
            if (stop_requested(ctx.stop)) {
                t.stopped = stopped = true;
                return false;
            }
            if (++entries > ctx.entry_limit) {
                t.at_limit = stopped = true;
                return false;
            }
            if ((e.attributes & win::attr::reparse_point) != 0) return true;  // neither followed nor deleted
            if ((e.attributes & win::attr::directory) != 0) {
                stack.push_back(Pending{dir, e.native, join_path(dir_path, e.name, sep), nullptr, false});
                return true;
            }
            if (e.last_write > cutoff(ctx, c)) return true;
            if (mode == Mode::Analyze) {
                ++t.files;
                t.bytes += e.size;
            } else {
                const std::uint64_t deleted = t.files;
                handle_old_file(ctx, c, *dir, e, dir_path, sep, t);
                if (ctx.step_probe && t.files != deleted) ctx.step_probe("deleted");
            }
            return true;
        });
        if (!listed && slot < stack.size()) stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(slot));
    }
    return true;
}

std::uint64_t at_least_zero(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

CoreError empty_failed(win::WinCode code) {
    CoreError e = win::hresult_error(code);
    if (!e.text().empty()) return e;
    return CoreError::win(win::os_error_text(code));
}

// The category's folders that exist now, or the text that refuses the one
// the system named.
std::expected<std::vector<CleanupFolder>, std::string> resolve_folders(const CleanupContext& ctx,
                                                                       CleanupCategory category,
                                                                       const std::filesystem::path& log_dir) {
    std::vector<CleanupFolder> out;
    CleanupFolder candidate;
    if (category == CleanupCategory::RecycleBin) return out;
    if (category == CleanupCategory::OwnLogs) {
        if (log_dir.empty()) return out;
        std::filesystem::path logs = log_dir.lexically_normal();
        if (!logs.has_filename()) logs = logs.parent_path();
        candidate.local = logs;
        candidate.text = ctx.system->windows_path(logs).value_or(logs.string());
        // Reached as the log's own pruning reaches it: the data folder's rule.
        candidate.trusted =
            win::in_data_folder(logs.parent_path(), logs.filename(), win::is_elevated(*ctx.system)).base;
    } else {
        auto placed = machine_folder(*ctx.system, category);
        if (!placed) return std::unexpected(std::move(placed.error()));
        if (!*placed) return out;
        std::string& text = **placed;
        auto local = ctx.system->local_path(text);
        if (!local) return out;
        // The drive's root, or the share, the folder lies on.
        std::string root = split_path(text)->front();
        if (root.size() == 2) root += '\\';
        auto drive = ctx.system->local_path(root);
        candidate.trusted = drive ? *drive : local->root_path();
        candidate.text = std::move(text);
        candidate.local = std::move(*local);
    }
    if (ctx.files->path_kind(candidate.local) == win::PathKind::Directory) out.push_back(std::move(candidate));
    return out;
}

}  // namespace

CleanupContext cleanup_context(const win::Platform& platform) {
    CleanupContext ctx;
    ctx.system = platform.system;
    ctx.shell = platform.shell;
    ctx.files = win::make_file_walk(platform.system);
    return ctx;
}

std::vector<CleanupFolder> cleanup_category_folders(const CleanupContext& ctx, CleanupCategory category,
                                                    const std::filesystem::path& log_dir) {
    return resolve_folders(ctx, category, log_dir).value_or(std::vector<CleanupFolder>{});
}

CleanupScanEntry analyze_cleanup_category(const CleanupContext& ctx, CleanupCategory category,
                                          const std::filesystem::path& log_dir) {
    const CategoryFacts& f = category_facts(category);
    CleanupScanEntry e;
    e.category = category;
    e.label = f.label;
    e.description = f.description;
    e.min_age_days = f.min_age_days;
    e.requires_admin = f.requires_admin;
    e.needs_confirmation = f.needs_confirmation;
    e.safe_auto = f.safe_auto;

    if (category == CleanupCategory::RecycleBin) {
        auto bin = ctx.shell->query_recycle_bin();
        if (!bin) {
            e.available = false;
            e.unavailable_reason = std::string(kRecycleBinUnreadable);
            return e;
        }
        e.bytes = at_least_zero(bin->bytes);
        e.files = at_least_zero(bin->items);
        return e;
    }
    if (category == CleanupCategory::WindowsTemp && !win::is_elevated(*ctx.system)) {
        e.available = false;
        e.unavailable_reason = std::string(kNeedsAdmin);
        return e;
    }
    const auto resolved = resolve_folders(ctx, category, log_dir);
    if (!resolved) {
        e.available = false;
        e.unavailable_reason = resolved.error() + std::string(kNothingWillBeCleaned);
        return e;
    }
    const auto& folders = *resolved;
    if (folders.empty()) {
        e.available = false;
        e.unavailable_reason = std::string(kNoFolder);
        return e;
    }
    for (const auto& folder : folders) {
        e.paths.push_back(folder.text);
        WalkTally t;
        if (!walk_folder(ctx, category, folder, Mode::Analyze, t)) {
            e.available = false;
            e.unavailable_reason = link_refusal(folder.text);
            e.files = 0;
            e.bytes = 0;
            return e;
        }
        e.files += t.files;
        e.bytes += t.bytes;
    }
    return e;
}

std::vector<CleanupScanEntry> analyze_all_cleanup(const CleanupContext& ctx, const std::filesystem::path& log_dir) {
    std::vector<CleanupScanEntry> out;
    out.reserve(kCleanupCategories.size());
    for (CleanupCategory c : kCleanupCategories) out.push_back(analyze_cleanup_category(ctx, c, log_dir));
    return out;
}

Result<CleanupReport> run_cleanup(const CleanupContext& ctx, CleanupCategory category,
                                  const std::filesystem::path& log_dir, bool confirmed) {
    const CategoryFacts& f = category_facts(category);
    if (f.needs_confirmation && !confirmed)
        return fail(CoreError::invalid(fmt::format("{} exige confirmação explícita", f.label)));
    if (category == CleanupCategory::WindowsTemp && !win::is_elevated(*ctx.system))
        return fail(CoreError::requires_admin(std::string(f.label)));

    const auto start = std::chrono::steady_clock::now();
    CleanupReport report;
    report.category = category;

    if (category == CleanupCategory::RecycleBin) {
        auto before = ctx.shell->query_recycle_bin();
        // A bin that cannot be read is a failure, never an "empty" success.
        if (!before) return fail(CoreError::win(std::string(kRecycleBinUnreadable)));
        const std::uint64_t items = at_least_zero(before->items);
        const std::uint64_t bytes = at_least_zero(before->bytes);
        if (items > 0) {
            if (auto emptied = ctx.shell->empty_recycle_bin(); !emptied) return fail(empty_failed(emptied.error()));
            if (auto after = ctx.shell->query_recycle_bin()) {
                const std::uint64_t items_after = at_least_zero(after->items);
                const std::uint64_t bytes_after = at_least_zero(after->bytes);
                report.deleted_files = items > items_after ? items - items_after : 0;
                report.freed_bytes = bytes > bytes_after ? bytes - bytes_after : 0;
            } else {
                report.deleted_files = items;
                report.freed_bytes = bytes;
            }
        }
        report.duration_ms = elapsed_ms(start);
        return report;
    }

    auto resolved = resolve_folders(ctx, category, log_dir);
    if (!resolved) {
        log::warn(kTarget, "limpeza recusada: pasta fora do lugar", {{"c", f.variant}});
        return fail(CoreError::denied(resolved.error() + std::string(kNothingWasCleaned)));
    }
    for (const auto& folder : *resolved) {
        WalkTally t;
        if (!walk_folder(ctx, category, folder, Mode::Run, t)) {
            const std::string text = link_refusal(folder.text);
            log::warn(kTarget, "limpeza recusada: pasta por link", {{"c", f.variant}});
            return fail(CoreError::denied(text));
        }
        report.deleted_files += t.files;
        report.freed_bytes += t.bytes;
        report.skipped_in_use += t.in_use;
        report.skipped_denied += t.denied;
        report.removed_dirs += t.removed_dirs;
        for (auto& e : t.errors) report.errors.push_back(std::move(e));
        if (t.at_limit) report.cut_at_limit = ctx.entry_limit;
        if (t.stopped) {
            report.stopped = true;
            break;
        }
    }
    log::info(kTarget,
              report.stopped          ? "limpeza interrompida"
              : report.cut_at_limit != 0 ? "limpeza parada no limite de entradas"
                                      : "limpeza concluída",
              {{"c", f.variant}, {"files", report.deleted_files}, {"bytes", report.freed_bytes},
               {"in_use", report.skipped_in_use}});
    report.duration_ms = elapsed_ms(start);
    return report;
}

}  // namespace aw::cleanup
