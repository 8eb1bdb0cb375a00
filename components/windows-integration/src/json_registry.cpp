/*
 * Implements Registry and RegistryKey over a JSON object in place of the system registry. Member
 * names are key ids such as "HKLM\A\B", and each member holds an array of value entries [name,
 * type, data]. Keys and value names compare case-insensitively by ASCII folding, and a key exists
 * when it is listed or when any listed key lies below it. Reads use an immutable snapshot from the
 * RegistryStore, and every write goes through modify. MemoryStore applies each change to a copy
 * and publishes it only on success. The value converters write readable typed forms when the data
 * fits its type, and numeric type plus hex otherwise.
 */
#include "json_registry.hpp"

#include <algorithm>
#include <mutex>

#include "aw/common/text.hpp"
#include "aw/win/memory_registry.hpp"
#include "utf16.hpp"

namespace aw::win {

namespace {

constexpr WinCode kKeyDeleted = 1018;  // ERROR_KEY_DELETED

// Two lower-case digits per byte, e.g. {0x0A, 0xFF} gives "0aff".
std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex) {
    // An odd length is refused. Digits of either case are accepted, and empty text gives an empty
    // vector.
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    return out;
}

std::vector<std::uint8_t> le_bytes(std::uint64_t v, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // Little-endian: v 0x01020304 with n 4 gives 04 03 02 01; bits above 8n are dropped.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return out;
}

std::uint64_t from_le(const std::vector<std::uint8_t>& b) {
    std::uint64_t v = 0;
    // Reads from the last byte down, e.g. {04, 03, 02, 01} gives 0x01020304.
    for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
    return v;
}

struct TypeName {
    std::uint32_t type;
    std::string_view name;
};
// Used only to read type names; reg_value_to_json spells its names itself.
constexpr TypeName kTypeNames[] = {
    {reg::none, "REG_NONE"},   {reg::sz, "REG_SZ"},       {reg::expand_sz, "REG_EXPAND_SZ"},
    {reg::binary, "REG_BINARY"}, {reg::dword, "REG_DWORD"}, {reg::multi_sz, "REG_MULTI_SZ"},
    {reg::qword, "REG_QWORD"},
};

std::optional<std::uint32_t> type_from_name(std::string_view name) {
    for (const auto& t : kTypeNames)
        if (t.name == name) return t.type;
    return std::nullopt;
}

// The text of REG_SZ data when it is exactly one clean text with its NUL.
std::optional<std::string> clean_text(const std::vector<std::uint8_t>& data) {
    // Needs at least one whole UTF-16 unit. Any refusal here sends the caller to the hex form.
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    std::u16string units = utf16_from_bytes(data);
    if (units.back() != u'\0') return std::nullopt;
    units.pop_back();
    if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
    return utf16_to_utf8_strict(units);
}

// Data must end in two NUL units: "a\0b\0\0" gives ["a","b"] and "\0\0" gives an empty list. An
// empty string inside, as in "a\0\0b\0\0", is refused.
std::optional<json> clean_multi(const std::vector<std::uint8_t>& data) {
    if (data.size() < 4 || data.size() % 2 != 0) return std::nullopt;
    std::u16string units = utf16_from_bytes(data);
    if (units.size() < 2 || units[units.size() - 1] != u'\0' || units[units.size() - 2] != u'\0')
        return std::nullopt;
    units.resize(units.size() - 2);
    json list = json::array();
    std::size_t start = 0;
    while (true) {
        const std::size_t end = units.find(u'\0', start);
        // On the last part end is npos, and substr then takes the rest of the units.
        auto part = utf16_to_utf8_strict(std::u16string_view(units).substr(start, end - start));
        if (!part || (part->empty() && !units.empty())) return std::nullopt;
        if (!units.empty()) list.push_back(*part);
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return list;
}

// ---- the document --------------------------------------------------------------

std::string fold(std::string_view s) { return ascii_lower(s); }

// Only LocalMachine maps to HKLM; every other hive maps to HKCU.
std::string hive_prefix(Hive hive) { return hive == Hive::LocalMachine ? "HKLM" : "HKCU"; }

// "HKLM\A\B" from a hive and a path; empty components are dropped.
std::string key_id(Hive hive, std::string_view path) {
    // E.g. LocalMachine with "\Software\\X\" gives "HKLM\Software\X": the leading, doubled and
    // trailing separators give empty parts, which are skipped.
    std::string id = hive_prefix(hive);
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('\\', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) id.append("\\").append(path.substr(i, j - i));
        i = j + 1;
    }
    return id;
}

// A hive alone has no separator.
bool is_root(std::string_view id) { return id.find('\\') == std::string_view::npos; }

// "HKLM\A\B" gives "HKLM\A"; a root id has no separator and comes back unchanged.
std::string parent_id(std::string_view id) { return std::string(id.substr(0, id.rfind('\\'))); }

// The document's own spelling of the key, when it is listed.
std::optional<std::string> listed_name(const json& doc, std::string_view id) {
    // Returns the first member whose folded name matches.
    const std::string f = fold(id);
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (fold(it.key()) == f) return it.key();
    return std::nullopt;
}

// The appended separator keeps "HKLM\Ab" from making "HKLM\A" exist. Roots always exist.
bool key_exists(const json& doc, std::string_view id) {
    if (is_root(id)) return true;
    const std::string f = fold(id);
    const std::string under = f + "\\";
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string k = fold(it.key());
        if (k == f || k.starts_with(under)) return true;
    }
    return false;
}

// Child names come from any listed key below, so implicit children appear too. The first spelling
// met of each child is kept.
std::vector<std::string> subkey_names(const json& doc, std::string_view id) {
    const std::string under = fold(id) + "\\";
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& k = it.key();
        if (!fold(k).starts_with(under)) continue;
        const std::string rest = k.substr(under.size());
        const std::string child = rest.substr(0, rest.find('\\'));
        if (child.empty()) continue;
        const std::string fc = fold(child);
        if (std::find(folded.begin(), folded.end(), fc) != folded.end()) continue;
        folded.push_back(fc);
        names.push_back(child);
    }
    // The registry lists subkeys in the order of their upper-cased names.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ascii_upper(a) < ascii_upper(b); });
    return names;
}

const json* values_of(const json& doc, std::string_view id) {
    auto name = listed_name(doc, id);
    if (!name) return nullptr;
    const json& v = doc.at(*name);
    // A listed key whose member is not an array counts as having no values.
    return v.is_array() ? &v : nullptr;
}

// The values list of a key, listing the key first when it was implicit.
json& materialize(json& doc, std::string_view id) {
    // An existing listing keeps its spelling; a non-array member is replaced by an empty array.
    if (auto name = listed_name(doc, id)) {
        json& v = doc[*name];
        if (!v.is_array()) v = json::array();
        return v;
    }
    json& v = doc[std::string(id)];
    v = json::array();
    return v;
}

// Entries not shaped [string, ...] are skipped.
std::optional<std::size_t> find_value(const json& values, std::string_view name) {
    const std::string f = fold(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const json& e = values[i];
        if (e.is_array() && !e.empty() && e[0].is_string() && fold(e[0].get<std::string>()) == f) return i;
    }
    return std::nullopt;
}

// SetValue alone denies reading and Read alone denies writing; any other access allows both.
bool readable(KeyAccess a) { return a != KeyAccess::SetValue; }
bool writable(KeyAccess a) { return a != KeyAccess::Read; }

// Holds only an id and an access mode; each call reads a fresh snapshot, so a key deleted after
// opening reports kKeyDeleted.
class JsonKey final : public RegistryKey {
public:
    JsonKey(std::shared_ptr<detail::RegistryStore> store, std::string id, KeyAccess access)
        : store_(std::move(store)), id_(std::move(id)), access_(access) {}

    WinResult<RegValue> query_value(std::string_view name) const override {
        if (!readable(access_)) return win_fail(codes::access_denied);
        const auto doc = store_->snapshot();
        if (!key_exists(*doc, id_)) return win_fail(kKeyDeleted);
        const json* values = values_of(*doc, id_);
        // An existing key with no listed values answers file_not_found.
        if (!values) return win_fail(codes::file_not_found);
        const auto i = find_value(*values, name);
        if (!i) return win_fail(codes::file_not_found);
        auto v = reg_value_from_json((*values)[*i]);
        if (!v) return win_fail(codes::invalid_data);
        // The name is cleared for a query, while enum_value keeps it.
        v->name.clear();
        return std::move(*v);
    }

    WinResult<std::string> enum_subkey(std::uint32_t index) const override {
        if (!readable(access_)) return win_fail(codes::access_denied);
        const auto doc = store_->snapshot();
        if (!key_exists(*doc, id_)) return win_fail(kKeyDeleted);
        const auto names = subkey_names(*doc, id_);
        // The sorted list is rebuilt on every call, so changes between calls can shift indices.
        if (index >= names.size()) return win_fail(codes::no_more_items);
        return names[index];
    }

    WinResult<RegValue> enum_value(std::uint32_t index) const override {
        if (!readable(access_)) return win_fail(codes::access_denied);
        const auto doc = store_->snapshot();
        if (!key_exists(*doc, id_)) return win_fail(kKeyDeleted);
        const json* values = values_of(*doc, id_);
        // Entries are enumerated in document order; a malformed one gives invalid_data rather than
        // being skipped.
        if (!values || index >= values->size()) return win_fail(codes::no_more_items);
        auto v = reg_value_from_json((*values)[index]);
        if (!v) return win_fail(codes::invalid_data);
        return std::move(*v);
    }

    WinResult<void> set_value(std::string_view name, std::uint32_t type,
                              const std::vector<std::uint8_t>& data) override {
        if (!writable(access_)) return win_fail(codes::access_denied);
        RegValue v{std::string(name), type, data};
        const WinCode rc = store_->modify([&](json& doc) -> WinCode {
            // Checked inside modify, against the copy being changed.
            if (!key_exists(doc, id_)) return kKeyDeleted;
            // An implicit key becomes listed so the value has an array to go into.
            json& values = materialize(doc, id_);
            json entry = reg_value_to_json(v);
            if (auto i = find_value(values, name)) {
                entry[0] = values[*i][0];  // the name keeps its first spelling
                values[*i] = std::move(entry);
            } else {
                values.push_back(std::move(entry));
            }
            return codes::success;
        });
        if (rc != codes::success) return win_fail(rc);
        return {};
    }

    WinResult<void> delete_value(std::string_view name) override {
        if (!writable(access_)) return win_fail(codes::access_denied);
        const WinCode rc = store_->modify([&](json& doc) -> WinCode {
            if (!key_exists(doc, id_)) return kKeyDeleted;
            const json* values = values_of(doc, id_);
            if (!values) return codes::file_not_found;
            const auto i = find_value(*values, name);
            if (!i) return codes::file_not_found;
            // Materialize returns the same listed array found just above, now writable.
            materialize(doc, id_).erase(*i);
            return codes::success;
        });
        if (rc != codes::success) return win_fail(rc);
        return {};
    }

private:
    std::shared_ptr<detail::RegistryStore> store_;
    std::string id_;
    KeyAccess access_;
};

class JsonRegistry final : public Registry {
public:
    explicit JsonRegistry(std::shared_ptr<detail::RegistryStore> store) : store_(std::move(store)) {}

    WinResult<std::unique_ptr<RegistryKey>> open_key(Hive hive, std::string_view path,
                                                     KeyAccess access) const override {
        // Machine keys are denied for writing at open time when the store forbids writing that
        // hive.
        if (hive == Hive::LocalMachine && writable(access) && !store_->machine_writable())
            return win_fail(codes::access_denied);
        std::string id = key_id(hive, path);
        // Opening needs the key to exist; create_key lists it.
        if (!key_exists(*store_->snapshot(), id)) return win_fail(codes::file_not_found);
        return std::unique_ptr<RegistryKey>(new JsonKey(store_, std::move(id), access));
    }

    WinResult<std::unique_ptr<RegistryKey>> create_key(Hive hive, std::string_view path,
                                                       KeyAccess access) override {
        std::string id = key_id(hive, path);
        if (hive == Hive::LocalMachine && !store_->machine_writable()) {
            // Without write access to the hive only an existing key opens, and only for reading.
            if (writable(access) || !key_exists(*store_->snapshot(), id)) return win_fail(codes::access_denied);
        } else if (!is_root(id)) {
            // Listed only when not yet listed, so existing values stay. Parents need no listing
            // since they are implied by this key.
            const WinCode rc = store_->modify([&](json& doc) -> WinCode {
                if (!listed_name(doc, id)) materialize(doc, id);
                return codes::success;
            });
            if (rc != codes::success) return win_fail(rc);
        }
        // A root key is returned without any listing.
        return std::unique_ptr<RegistryKey>(new JsonKey(store_, std::move(id), access));
    }

    WinResult<void> delete_tree(Hive hive, std::string_view path) override {
        if (hive == Hive::LocalMachine && !store_->machine_writable()) return win_fail(codes::access_denied);
        const std::string id = key_id(hive, path);
        // A hive root cannot be deleted.
        if (is_root(id)) return win_fail(codes::invalid_parameter);
        const WinCode rc = store_->modify([&](json& doc) -> WinCode {
            if (!key_exists(doc, id)) return codes::file_not_found;
            const std::string f = fold(id);
            std::vector<std::string> doomed;
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                const std::string k = fold(it.key());
                // Doomed names are collected first and erased afterwards, so no erase happens
                // while the loop iterates.
                if (k == f || k.starts_with(f + "\\")) doomed.push_back(it.key());
            }
            for (const auto& k : doomed) doc.erase(k);
            // The parent stays even when this key was all that implied it.
            const std::string parent = parent_id(id);
            // Listing the parent as an empty array keeps key_exists true for it; a root parent
            // needs no listing.
            if (!is_root(parent) && !key_exists(doc, parent)) doc[parent] = json::array();
            return codes::success;
        });
        if (rc != codes::success) return win_fail(rc);
        return {};
    }

private:
    std::shared_ptr<detail::RegistryStore> store_;
};

// Snapshots are copy-on-write: a reader keeps its old document alive through its shared_ptr while
// writers publish new ones.
class MemoryStore final : public detail::RegistryStore {
public:
    MemoryStore(json doc, bool machine_writable)
        : doc_(std::make_shared<const json>(std::move(doc))), machine_writable_(machine_writable) {}

    std::shared_ptr<const json> snapshot() const override {
        std::lock_guard lock(mutex_);
        return doc_;
    }

    WinCode modify(const std::function<WinCode(json&)>& change) override {
        std::lock_guard lock(mutex_);
        // Each modify copies the whole document.
        json copy = *doc_;
        const WinCode rc = change(copy);
        // A failed change is dropped, leaving the published document as it was.
        if (rc == codes::success) doc_ = std::make_shared<const json>(std::move(copy));
        return rc;
    }

    bool machine_writable() const override { return machine_writable_; }

private:
    // Mutable so the const snapshot can lock.
    mutable std::mutex mutex_;
    std::shared_ptr<const json> doc_;
    bool machine_writable_;
};

}  // namespace

// E.g. REG_DWORD data of 4 bytes gives [name, "REG_DWORD", number], but 3 bytes fall through to
// [name, numeric type, "hex"].
json reg_value_to_json(const RegValue& v) {
    auto named = [&](std::string_view type) { return json::array({v.name, std::string(type)}); };
    switch (v.type) {
        case reg::sz:
        case reg::expand_sz:
            if (auto text = clean_text(v.data)) {
                json e = named(v.type == reg::sz ? "REG_SZ" : "REG_EXPAND_SZ");
                e.push_back(*text);
                return e;
            }
            break;
        case reg::multi_sz:
            if (auto list = clean_multi(v.data)) {
                json e = named("REG_MULTI_SZ");
                e.push_back(*list);
                return e;
            }
            break;
        case reg::dword:
            if (v.data.size() == 4) {
                json e = named("REG_DWORD");
                e.push_back(from_le(v.data));
                return e;
            }
            break;
        case reg::qword:
            if (v.data.size() == 8) {
                json e = named("REG_QWORD");
                e.push_back(from_le(v.data));
                return e;
            }
            break;
        case reg::binary:
        case reg::none: {
            json e = named(v.type == reg::binary ? "REG_BINARY" : "REG_NONE");
            e.push_back(to_hex(v.data));
            return e;
        }
        default: break;
    }
    // Unknown types and data unfit for their type end here.
    return json::array({v.name, v.type, to_hex(v.data)});
}

// Whole numbers of either JSON sign kind (a literal 7 is signed).
static bool non_negative(const json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// A numeric type always takes hex data; a named type takes its typed form.
std::optional<RegValue> reg_value_from_json(const json& e) {
    if (!e.is_array() || e.size() != 3 || !e[0].is_string()) return std::nullopt;
    RegValue v;
    v.name = e[0].get<std::string>();
    const json& data = e[2];
    if (non_negative(e[1])) {
        // The type must fit in 32 bits.
        if (e[1].get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
        v.type = e[1].get<std::uint32_t>();
        if (!data.is_string()) return std::nullopt;
        auto bytes = from_hex(data.get<std::string>());
        if (!bytes) return std::nullopt;
        v.data = std::move(*bytes);
        return v;
    }
    if (!e[1].is_string()) return std::nullopt;
    const auto type = type_from_name(e[1].get<std::string>());
    if (!type) return std::nullopt;
    v.type = *type;
    switch (*type) {
        case reg::sz:
        case reg::expand_sz:
            if (!data.is_string()) return std::nullopt;
            // The text becomes UTF-16 with a NUL appended.
            v.data = utf16_bytes_with_nul(data.get<std::string>());
            return v;
        case reg::multi_sz: {
            if (!data.is_array()) return std::nullopt;
            for (const json& s : data) {
                if (!s.is_string()) return std::nullopt;
                auto bytes = utf16_bytes_with_nul(s.get<std::string>());
                v.data.insert(v.data.end(), bytes.begin(), bytes.end());
            }
            // One more NUL unit closes the list. An empty list gives only these two bytes, which
            // reg_value_to_json writes back in hex form since clean_multi needs four.
            v.data.push_back(0);
            v.data.push_back(0);
            return v;
        }
        case reg::dword:
            // A DWORD must fit in 32 bits.
            if (!non_negative(data) || data.get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
            v.data = le_bytes(data.get<std::uint64_t>(), 4);
            return v;
        case reg::qword:
            // Negative numbers are refused; any non-negative one fits 64 bits.
            if (!non_negative(data)) return std::nullopt;
            v.data = le_bytes(data.get<std::uint64_t>(), 8);
            return v;
        // REG_BINARY and REG_NONE take hex text.
        default: {
            if (!data.is_string()) return std::nullopt;
            auto bytes = from_hex(data.get<std::string>());
            if (!bytes) return std::nullopt;
            v.data = std::move(*bytes);
            return v;
        }
    }
}

std::shared_ptr<Registry> make_memory_registry(json document, MemoryRegistryOptions options) {
    // A non-object document is replaced by an empty one.
    if (!document.is_object()) document = json::object();
    return detail::make_json_registry(std::make_shared<MemoryStore>(std::move(document), options.machine_writable));
}

namespace detail {

std::shared_ptr<Registry> make_json_registry(std::shared_ptr<RegistryStore> store) {
    // The registry shares the store with every key it opens.
    return std::make_shared<JsonRegistry>(std::move(store));
}

}  // namespace detail

}  // namespace aw::win
