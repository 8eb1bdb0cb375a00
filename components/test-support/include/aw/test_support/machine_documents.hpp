#pragma once
// The age of a simulated machine's documents, for benchmarks. The machine
// trusts a document's stamp only once the file is more than a second old (a
// file rewritten within the file system's clock step keeps its stamp), so in
// the first second after seeding every call reads and parses its documents
// again; a running program's machine was seeded long before.

#include <chrono>
#include <filesystem>

namespace aw::test_support {

// Dates every `<root>/*.json` `age` back from now: two seconds and the
// machine serves them from memory as in a running program; zero and they
// read as just written, as in the first second after seeding.
void date_machine_documents(const std::filesystem::path& root, std::chrono::seconds age);

inline void settle_machine_documents(const std::filesystem::path& root) {
    date_machine_documents(root, std::chrono::seconds(2));
}

}  // namespace aw::test_support
