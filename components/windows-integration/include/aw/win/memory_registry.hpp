#pragma once
// A registry held in a JSON document, the form the simulated machine keeps in
// `registry.json`; tests of code above the seam use it as their registry.
//
// The document maps each key ("HKLM\\SOFTWARE\\..." or "HKCU\\...") to the
// list of its values, in enumeration order, each [name, type, data]:
//   ["ProductName", "REG_SZ", "Windows 10 Pro"]        REG_SZ / REG_EXPAND_SZ: text
//   ["Tags", "REG_MULTI_SZ", ["a", "b"]]               REG_MULTI_SZ: list of texts
//   ["UBR", "REG_DWORD", 2861]                         REG_DWORD / REG_QWORD: number
//   ["Flags", "REG_BINARY", "020000000000000000000000"]  REG_BINARY / REG_NONE: hex bytes
//   ["Odd", 1, "41004200"]                             any type as a number: hex bytes
// Keys that only lead to listed keys exist implicitly; names ignore case.

#include <memory>
#include <optional>

#include "aw/common/json.hpp"
#include "aw/win/registry.hpp"

namespace aw::win {

struct MemoryRegistryOptions {
    // false: HKEY_LOCAL_MACHINE refuses write access with 5, as it does for a
    // process that is not elevated.
    bool machine_writable = true;
};

// A registry over its own copy of `document`.
std::shared_ptr<Registry> make_memory_registry(json document = json::object(),
                                               MemoryRegistryOptions options = {});

// The value forms above, for backends and tests that hold such documents.
json reg_value_to_json(const RegValue& v);
// None when the entry is not one of the forms above.
std::optional<RegValue> reg_value_from_json(const json& entry);

}  // namespace aw::win
