// Version resources and signatures of the simulated machine's executables
// (`versions.json`, keyed by Windows path): {"company", "description",
// "translation" (8 hex digits, null for a resource without a translation
// table), "signature" ("valid", "unsigned", "invalid", "untrusted")}.
#include "../src/backends.hpp"
#include "../src/utf16.hpp"
#include "aw/common/text.hpp"
#include "aw/win/files.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::win::sim {

namespace {

// verify_trust returns these status values. kFileNotFound lies in the 0x8007 range, so
// system_message masks it to 2.
constexpr std::int32_t kTrustNoSignature = static_cast<std::int32_t>(0x800B0100);
constexpr std::int32_t kTrustBadDigest = static_cast<std::int32_t>(0x80096010);
constexpr std::int32_t kCertUntrustedRoot = static_cast<std::int32_t>(0x800B0109);
constexpr std::int32_t kFileNotFound = static_cast<std::int32_t>(0x80070002);

// Answers version queries from one versions.json entry, held by value so it outlives the lookup
// that found it.
class SimVersionResource final : public VersionResource {
public:
    explicit SimVersionResource(json entry) : entry_(std::move(entry)) {}

    // Only the translation block is served: four bytes, the language and then the code page, each
    // little-endian. Example: "12345678" gives lang 0x1234 and cp 0x5678, which become the bytes
    // 34 12 78 56.
    std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view sub_block) const override {
        if (!iequals_ascii(sub_block, "\\VarFileInfo\\Translation")) return std::nullopt;
        const auto t = translation();
        // translation() has already ensured eight hex digits, so neither stoul call can throw.
        if (!t) return std::nullopt;
        const auto lang = static_cast<std::uint16_t>(std::stoul(t->substr(0, 4), nullptr, 16));
        const auto cp = static_cast<std::uint16_t>(std::stoul(t->substr(4, 4), nullptr, 16));
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(lang), static_cast<std::uint8_t>(lang >> 8),
                                         static_cast<std::uint8_t>(cp), static_cast<std::uint8_t>(cp >> 8)};
    }

    std::optional<std::u16string> query_text(std::string_view sub_block) const override {
        // "\StringFileInfo\<translation>\<name>"; the strings are stored under
        // the resource's own translation (040904b0 when it has no table).
        constexpr std::string_view prefix = "\\StringFileInfo\\";
        if (sub_block.size() < prefix.size() || !iequals_ascii(sub_block.substr(0, prefix.size()), prefix))
            return std::nullopt;
        const std::string_view rest = sub_block.substr(prefix.size());
        const auto slash = rest.find('\\');
        if (slash == std::string_view::npos) return std::nullopt;
        if (!iequals_ascii(rest.substr(0, slash), translation().value_or("040904b0"))) return std::nullopt;
        const std::string_view name = rest.substr(slash + 1);
        // Only CompanyName and FileDescription are known, read from the company and description
        // fields. Any other name, or a field that is not a string, yields nothing.
        const char* key = iequals_ascii(name, "CompanyName")       ? "company"
                          : iequals_ascii(name, "FileDescription") ? "description"
                                                                   : nullptr;
        if (!key) return std::nullopt;
        const auto it = entry_.find(key);
        if (it == entry_.end() || !it->is_string()) return std::nullopt;
        std::u16string units = utf8_to_utf16(it->get<std::string>());
        // A terminating NUL is appended, so the returned length includes the terminator.
        units.push_back(u'\0');
        return units;
    }

private:
    // A translation is used only when it is a string of exactly eight hex digits. Anything else,
    // including null or a missing field, counts as no translation.
    std::optional<std::string> translation() const {
        const auto it = entry_.find("translation");
        if (it == entry_.end() || !it->is_string() || it->get<std::string>().size() != 8) return std::nullopt;
        const std::string t = it->get<std::string>();
        if (t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
        return t;
    }

    json entry_;
};

// Looks up executables by Windows path in the machine's versions document. The document is
// reloaded on every query, so edits take effect at once.
class SimFiles final : public FileInfoApi {
public:
    explicit SimFiles(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

    WinResult<std::unique_ptr<VersionResource>> version_resource(std::string_view path) const override {
        // A missing file fails with file_not_found before the document is read. An entry with none
        // of company, description or translation counts as having no version resource.
        if (!exists(path)) return win_fail(codes::file_not_found);
        const auto entry = find(path);
        if (!entry || !(entry->contains("company") || entry->contains("description") ||
                        entry->contains("translation")))
            return win_fail(codes::resource_type_not_found);
        return std::unique_ptr<VersionResource>(new SimVersionResource(*entry));
    }

    // A file without an entry, without a signature field, or with an unrecognised signature value
    // counts as unsigned.
    std::int32_t verify_trust(std::string_view path) const override {
        if (!exists(path)) return kFileNotFound;
        const auto entry = find(path);
        const std::string state = entry ? entry->value("signature", "unsigned") : "unsigned";
        if (state == "valid") return 0;
        if (state == "invalid") return kTrustBadDigest;
        if (state == "untrusted") return kCertUntrustedRoot;
        return kTrustNoSignature;
    }

private:
    // Checks the host file that the Windows path maps to. A path that does not map, or that names
    // a directory, does not exist.
    bool exists(std::string_view path) const {
        const auto host = machine_->host_path(path);
        std::error_code ec;
        return host && std::filesystem::is_regular_file(*host, ec);
    }

    // Lowercases ASCII and turns '/' into '\', so C:/Games/X.exe and c:\games\x.exe compare equal.
    static std::string normalized(std::string_view path) {
        std::string out = ascii_lower(path);
        for (char& c : out)
            if (c == '/') c = '\\';
        return out;
    }

    // Scans every key linearly. The first matching key whose value is an object wins; a non-object
    // under a matching key is passed over.
    std::optional<json> find(std::string_view path) const {
        const json doc = machine_->load("versions");
        const std::string wanted = normalized(path);
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (normalized(it.key()) == wanted && it->is_object()) return *it;
        return std::nullopt;
    }

    std::shared_ptr<Machine> machine_;
};

}  // namespace

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<FileInfoApi> make_sim_files(MachinePtr m) { return std::make_shared<sim::SimFiles>(std::move(m)); }

}  // namespace aw::win::detail
