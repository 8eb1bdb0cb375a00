#include "aw/common/json.hpp"

#include <algorithm>
#include <vector>

namespace aw {

namespace {

// Builds the document from the parser's events, as the library's own reader
// does, and refuses a key repeated within one object where it appears. A
// handler of its own rather than the library's filter callback: a stored
// report or a machine document is read this way on every request that needs
// it, and the callback costs a call and a set of key copies per key.
template <class Json>
class StrictReader {
public:
    using string_t = typename Json::string_t;

    // `later` set: a repeated key keeps its later value, and each top-level
    // member in which a key repeats is told to it once.
    explicit StrictReader(Json& root, std::vector<RepeatedKey>* later = nullptr) : root_(root), later_(later) {}

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool v) { return put(v) != nullptr; }
    bool number_integer(typename Json::number_integer_t v) { return put(v) != nullptr; }
    bool number_unsigned(typename Json::number_unsigned_t v) { return put(v) != nullptr; }
    bool number_float(typename Json::number_float_t v, const string_t& /*text*/) { return put(v) != nullptr; }
    bool string(string_t& v) { return put(std::move(v)) != nullptr; }
    bool binary(typename Json::binary_t& v) { return put(typename Json::binary_t(std::move(v))) != nullptr; }

    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        if (open_.size() == 1) top_ = k;
        auto& object = open_.back()->template get_ref<typename Json::object_t&>();
        auto [at, added] = object.emplace(k, Json());
        if (!added) {
            if (later_ == nullptr) {
                error_ = "duplicate field `" + k + "`";
                return false;
            }
            const std::string top = open_.size() == 1 || !root_.is_object() ? std::string(k) : std::string(top_);
            if (std::none_of(later_->begin(), later_->end(), [&](const RepeatedKey& r) { return r.top == top; }))
                later_->push_back({top, std::string(k)});
        }
        slot_ = &at->second;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Where the next value goes: the document itself, the end of the open
    // array, or the slot of the open object's last key.
    template <class V>
    Json* put(V&& v) {
        if (open_.empty()) {
            root_ = Json(std::forward<V>(v));
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            auto& items = parent.template get_ref<typename Json::array_t&>();
            items.emplace_back(std::forward<V>(v));
            return &items.back();
        }
        *slot_ = Json(std::forward<V>(v));
        return slot_;
    }
    bool open(Json&& empty) {
        Json* at = put(std::move(empty));
        open_.push_back(at);
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<RepeatedKey>* later_;
    string_t top_;  // the top-level member being read
    std::vector<Json*> open_;  // the arrays and objects being read, innermost last
    Json* slot_ = nullptr;
    std::string error_;
};

template <class Json>
ReadResult<Json> parse_strict(std::string_view text, std::vector<RepeatedKey>* later = nullptr) {
    Json out;
    StrictReader<Json> reader(out, later);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::unexpected(reader.error());
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return out;
}

}  // namespace

ReadResult<json> parse_json_strict(std::string_view text) { return parse_strict<json>(text); }

ReadResult<ordered_json> parse_ordered_json_strict(std::string_view text) {
    return parse_strict<ordered_json>(text);
}

ReadResult<json> parse_json_later_wins(std::string_view text, std::vector<RepeatedKey>& repeated) {
    return parse_strict<json>(text, &repeated);
}

ReadResult<ordered_json> parse_ordered_json_later_wins(std::string_view text) {
    std::vector<RepeatedKey> repeated;
    return parse_strict<ordered_json>(text, &repeated);
}

std::string to_compact(const json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
std::string to_compact(const ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace aw
