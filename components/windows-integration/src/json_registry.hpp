#pragma once
// The registry over a JSON document (see aw/win/memory_registry.hpp), with the
// document's storage left to the owner: memory for tests, a machine file for
// the simulated machine.

#include <functional>
#include <memory>

#include "aw/common/json.hpp"
#include "aw/win/registry.hpp"

namespace aw::win::detail {

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // The current document (never null).
    virtual std::shared_ptr<const json> snapshot() const = 0;
    // Applies `change` to the document and keeps it when it returns 0; its
    // code otherwise. A failure to keep the document is reported as a code.
    virtual WinCode modify(const std::function<WinCode(json&)>& change) = 0;
    // Whether HKEY_LOCAL_MACHINE may be opened for writing.
    virtual bool machine_writable() const = 0;
};

std::shared_ptr<Registry> make_json_registry(std::shared_ptr<RegistryStore> store);

}  // namespace aw::win::detail
