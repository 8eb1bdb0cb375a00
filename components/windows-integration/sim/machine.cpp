#include "aw/win/sim/machine.hpp"

#include "host_proc.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "aw/common/text.hpp"
#include "aw/win/no_link_files.hpp"

namespace aw::win::sim {

namespace fs = std::filesystem;

namespace {

// How long after its last change a document's stamp is trusted to tell the
// next change: well over the coarse clock the kernel stamps files with.
constexpr std::int64_t kSettledNs = 1000000000;

// A document file as an object; absent, unreadable or not JSON reads as none.
std::optional<json> read_document_file(const fs::path& file) {
    const auto text = proc::read_text(file);
    if (!text) return std::nullopt;
    auto parsed = parse_json_strict(*text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace

Result<std::shared_ptr<Machine>> Machine::open(const fs::path& root) {
    std::error_code ec;
    if (!fs::is_directory(root / "drive_c", ec))
        return fail(CoreError::not_found("máquina simulada sem drive_c: " + root.string()));
    return std::shared_ptr<Machine>(new Machine(fs::absolute(root)));
}

namespace {

// "D:\a\b" -> ("drive_d", "a/b"); none for relative paths and "..".
std::optional<std::pair<std::string, fs::path>> drive_relative(std::string_view windows_path) {
    std::string_view p = windows_path;
    // The extended-length prefix is another spelling of the same path.
    if (p.starts_with("\\\\?\\")) p.remove_prefix(4);
    if (p.size() < 2 || p[1] != ':') return std::nullopt;
    const char letter = static_cast<char>(p[0] | 0x20);
    if (letter < 'a' || letter > 'z') return std::nullopt;
    std::pair<std::string, fs::path> result{std::string("drive_") + letter, fs::path()};
    fs::path& out = result.second;
    std::size_t i = 2;
    while (i < p.size()) {
        std::size_t j = p.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = p.size();
        const std::string_view part = p.substr(i, j - i);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        i = j + 1;
    }
    return result;
}

}  // namespace

std::optional<fs::path> Machine::host_path(std::string_view windows_path) const {
    auto rel = drive_relative(windows_path);
    if (!rel) return std::nullopt;
    // C: always exists; another drive exists when the machine has its folder.
    fs::path out = root_ / rel->first;
    std::error_code drive_ec;
    if (rel->first != "drive_c" && !fs::is_directory(out, drive_ec)) return std::nullopt;
    // Windows paths ignore letter case and the host's do not: each component
    // takes the spelling of an existing entry that differs only in case
    // ("c:/program files (x86)/steam" as Steam writes it).
    bool resolving = true;
    for (const auto& part : rel->second) {
        std::error_code ec;
        if (resolving && !fs::exists(out / part, ec)) {
            const std::string want = ascii_lower(part.string());
            std::optional<fs::path> match;
            for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
                if (ascii_lower(it->path().filename().string()) == want) {
                    match = it->path().filename();
                    break;
                }
            }
            if (match) {
                out /= *match;
                continue;
            }
            resolving = false;
        }
        out /= part;
    }
    return out;
}

std::optional<std::string> Machine::windows_path(const fs::path& host) const {
    const fs::path under_root = host.lexically_relative(root_);
    if (under_root.empty() || under_root == ".") return std::nullopt;
    const std::string drive = under_root.begin()->string();
    if (drive.size() != 7 || !drive.starts_with("drive_") || drive[6] < 'a' || drive[6] > 'z') return std::nullopt;
    std::string out(1, static_cast<char>(drive[6] - 'a' + 'A'));
    out += ':';
    const fs::path rel = host.lexically_relative(root_ / drive);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    if (rel == ".") return out + "\\";
    for (const auto& part : rel) {
        out += '\\';
        out += part.string();
    }
    return out;
}

json Machine::load(std::string_view name) const { return *document(name); }

namespace {

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size)};
}

}  // namespace

std::optional<FileStamp> file_stamp(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return stamp_of(st);
}

Machine::Machine(fs::path root)
    : root_(std::move(root)), root_fd_(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

Machine::~Machine() {
    if (root_fd_ >= 0) ::close(root_fd_);
}

std::optional<FileStamp> Machine::stamp(std::string_view name) const {
    std::string file(name);
    file += ".json";
    if (root_fd_ < 0) return file_stamp(root_ / file);
    struct stat st {};
    if (::fstatat(root_fd_, file.c_str(), &st, 0) != 0) return std::nullopt;
    return stamp_of(st);
}

std::shared_ptr<const json> Machine::document(std::string_view name) const {
    const auto found = stamp(name);
    if (!found) {
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(name); it != cache_.end()) cache_.erase(it);
        return std::make_shared<const json>(json::object());
    }
    const FileStamp stamp = *found;
    {
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(name); it != cache_.end() && it->second.stamp == stamp) return it->second.doc;
    }
    // Read and parsed without the lock: a writer replaces the file whole, so
    // this reads either the old document or the new one, and other readers
    // do not wait for this one.
    const std::string key(name);
    auto doc = std::make_shared<const json>(read_document_file(root_ / (key + ".json")).value_or(json::object()));
    // A file written in place twice within the file system's clock step keeps
    // its stamp; one written that recently is read again next time.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    std::lock_guard lock(mutex_);
    if (now_ns - stamp.mtime_ns > kSettledNs)
        cache_[key] = Cached{stamp, doc};
    else
        cache_.erase(key);
    return doc;
}

// Written as the program's own files are: first under <name>.json.tmp, then
// renamed over the document, with neither name followed, so that a link put
// at either (in a machine kept in the data folder, which an unelevated
// program can write) never carries the elevated program's write elsewhere.
Result<void> Machine::save_locked(std::string_view name, const json& doc) {
    const std::string file = std::string(name) + ".json";
    auto folder = NoLinkFolder::open(root_, {}, false);
    if (!folder)
        return fail(CoreError::io(IoError::other(
            fmt::format("não foi possível gravar {}: {}", (root_ / file).string(), os_error_text(folder.error())))));
    auto written = folder->replace_file(file, doc.dump(2));
    if (written) return {};
    // Which of the two names holds the link.
    const std::string at = folder->check_file(file) ? file + ".tmp" : file;
    const std::string where = (root_ / at).string();
    if (written.error() == codes::stopped_on_symlink)
        return fail(CoreError::io(
            IoError::other(fmt::format("{} é um link que leva a outro lugar; nada foi gravado", where))));
    return fail(CoreError::io(
        IoError::other(fmt::format("não foi possível gravar {}: {}", where, os_error_text(written.error())))));
}

Result<void> Machine::update(std::string_view name, const std::function<void(json&)>& change) {
    std::lock_guard lock(mutex_);
    json doc = read_document_file(root_ / (std::string(name) + ".json")).value_or(json::object());
    change(doc);
    return save_locked(name, doc);
}

Result<void> seed_default_machine(const fs::path& root) {
    std::error_code ec;
    if (fs::is_directory(root / "drive_c", ec)) return {};
    // Each seeder fills its own folder, so two first starts at once cannot
    // mix their files; the first rename wins.
    const fs::path staging = root.string() + ".seeding." + std::to_string(::getpid());
    fs::remove_all(staging, ec);
    fs::create_directories(staging / "drive_c", ec);
    if (ec) return fail(CoreError::io(IoError::from_error_code(ec)));

    const auto now = fs::file_time_type::clock::now();
    for (const DefaultDocument& d : default_machine_documents()) {
        if (d.name == "files") {
            // Real files under drive_c, with the ages the cleanup rules look at.
            auto list = parse_json_strict(d.text);
            if (!list || !list->is_array()) return fail(CoreError::invalid("files.json da máquina padrão"));
            std::vector<std::pair<fs::path, fs::file_time_type>> dirs;
            for (const auto& f : *list) {
                const std::string wpath = f.value("path", "");
                const std::uint64_t size = f.value("size", 0ULL);
                const auto rel = drive_relative(wpath);
                if (!rel) return fail(CoreError::invalid("caminho inválido na máquina padrão: " + wpath));
                const fs::path host = staging / rel->first / rel->second;
                const double age_days = f.value("age_days", 0.0);
                const auto age = std::chrono::duration_cast<fs::file_time_type::duration>(
                    std::chrono::duration<double, std::ratio<86400>>(age_days));
                if (f.value("dir", false)) {
                    // Its age is set once the files around it exist.
                    fs::create_directories(host, ec);
                    dirs.emplace_back(host, now - age);
                    continue;
                }
                fs::create_directories(host.parent_path(), ec);
                if (f.contains("text")) {
                    // Files whose contents matter (store manifests, library lists).
                    std::ofstream out(host, std::ios::binary | std::ios::trunc);
                    out << f.value("text", "");
                } else {
                    std::ofstream out(host, std::ios::binary | std::ios::trunc);
                    std::string chunk(std::min<std::uint64_t>(size, 1 << 16), 'x');
                    for (std::uint64_t left = size; left > 0;) {
                        const auto n = std::min<std::uint64_t>(left, chunk.size());
                        out.write(chunk.data(), static_cast<std::streamsize>(n));
                        left -= n;
                    }
                }
                fs::last_write_time(host, now - age, ec);
            }
            for (const auto& [dir, when] : dirs) fs::last_write_time(dir, when, ec);
            continue;
        }
        std::ofstream out(staging / (std::string(d.name) + ".json"), std::ios::binary | std::ios::trunc);
        out << d.text;
        if (!out) return fail(CoreError::io(IoError::other("não foi possível gravar a máquina simulada")));
    }
    fs::create_directories(root.parent_path(), ec);
    fs::rename(staging, root, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        if (fs::is_directory(root / "drive_c", ignored)) return {};  // seeded by another start meanwhile
        return fail(CoreError::io(IoError::from_error_code(ec)));
    }
    return {};
}

bool elevated_by_environment() {
    const char* env = std::getenv(kSimElevatedEnv);
    return env != nullptr && std::string_view(env) == "1";
}

bool process_elevated(const Machine& machine) {
    return elevated_by_environment() || machine.document("system")->value("elevated", false);
}

bool machine_in_data_folder() {
    const char* env = std::getenv("ARDENTWAVE_MACHINE");
    return env == nullptr || *env == '\0';
}

Result<fs::path> resolve_machine_root(const fs::path& data_dir) {
    if (!machine_in_data_folder()) {
        const char* env = std::getenv("ARDENTWAVE_MACHINE");
        const fs::path root(env);
        std::error_code ec;
        if (!fs::is_directory(root / "drive_c", ec))
            if (auto seeded = seed_default_machine(root); !seeded) return fail(seeded.error());
        return root;
    }
    const fs::path root = data_dir / "machine";
    if (auto seeded = seed_default_machine(root); !seeded) return fail(seeded.error());
    return root;
}

}  // namespace aw::win::sim
