#include "aw/common/json.hpp"

#include <set>
#include <vector>

namespace aw {

namespace {

struct DuplicateKey {
    std::string key;
};

template <class Json>
ReadResult<Json> parse_strict(std::string_view text) {
    // One set of seen keys per object being read; the parser reports each key
    // before its value, so a repeat is caught where it appears.
    std::vector<std::set<std::string>> open_objects;
    auto callback = [&](int /*depth*/, nlohmann::detail::parse_event_t event, Json& parsed) {
        using E = nlohmann::detail::parse_event_t;
        switch (event) {
            case E::object_start: open_objects.emplace_back(); break;
            case E::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case E::key:
                if (!open_objects.back().insert(parsed.template get<std::string>()).second)
                    throw DuplicateKey{parsed.template get<std::string>()};
                break;
            default: break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
    } catch (const DuplicateKey& d) {
        return std::unexpected("duplicate field `" + d.key + "`");
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace

ReadResult<json> parse_json_strict(std::string_view text) { return parse_strict<json>(text); }

ReadResult<ordered_json> parse_ordered_json_strict(std::string_view text) {
    return parse_strict<ordered_json>(text);
}

std::string to_compact(const json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
std::string to_compact(const ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace aw
