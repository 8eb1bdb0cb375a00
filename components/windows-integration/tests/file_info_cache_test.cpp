// The per-file cache of version resources and signature results: asked of
// the system once per path, size and modification time.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "aw/win/file_info_cache.hpp"
#include "aw/win/os_queries.hpp"

namespace aw::win {
namespace {

// A fake FileInfoApi that counts calls per path, so a test can see whether the cache reached it.
// Its company and trust result can be changed during a test, which shows whether a later answer
// came from the cache or from a fresh call.
class CountingFiles final : public FileInfoApi {
public:
    class Block final : public VersionResource {
    public:
        explicit Block(std::u16string company) : company_(std::move(company)) {}
        // Returning no Translation makes file_version_info use its default sub-block. query_text
        // matches only the end of the name, so the translation part of the path does not matter.
        std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view) const override {
            return std::nullopt;
        }
        std::optional<std::u16string> query_text(std::string_view sub_block) const override {
            if (sub_block.ends_with("CompanyName")) return company_;
            return std::nullopt;
        }

    private:
        std::u16string company_;
    };

    WinResult<std::unique_ptr<VersionResource>> version_resource(std::string_view path) const override {
        ++version_reads[std::string(path)];
        // Any path ending in bare.exe fails with a fixed code, to show that the cache keeps errors
        // as well as results.
        if (path.ends_with("bare.exe")) return win_fail(1813);
        return std::unique_ptr<VersionResource>(new Block(company));
    }
    std::int32_t verify_trust(std::string_view path) const override {
        ++trust_checks[std::string(path)];
        return trust;
    }

    std::u16string company = u"Valve";
    std::int32_t trust = 0;
    // These maps are mutable because the counted methods are const.
    mutable std::map<std::string, int> version_reads;
    mutable std::map<std::string, int> trust_checks;
};

class FileInfoCache : public ::testing::Test {
protected:
    std::shared_ptr<CountingFiles> inner = std::make_shared<CountingFiles>();
    // The transparent comparator lets the lambda search with a string_view. A path missing from
    // this map has no stamp, so the lambda returns nullopt for it.
    std::map<std::string, FileStamp, std::less<>> stamps{{"C:\\a.exe", {100, 1}}, {"C:\\bare.exe", {5, 1}}};
    // The cache wraps inner and uses this lookup for stamps. Tests edit `stamps` to make a file
    // appear changed.
    std::shared_ptr<FileInfoApi> files = cache_file_info(inner, [this](std::string_view path) -> std::optional<FileStamp> {
        const auto it = stamps.find(path);
        if (it == stamps.end()) return std::nullopt;
        return it->second;
    });
};

TEST_F(FileInfoCache, AnUnchangedFileIsAskedOnce) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(file_version_info(*files, "C:\\a.exe").company, "Valve");
        EXPECT_EQ(verify_signature(*files, "C:\\a.exe"), SignatureState::Valid);
    }
    // Three calls of each kind reach inner only once.
    EXPECT_EQ(inner->version_reads["C:\\a.exe"], 1);
    EXPECT_EQ(inner->trust_checks["C:\\a.exe"], 1);
}

TEST_F(FileInfoCache, AFileWithoutAVersionResourceKeepsItsError) {
    EXPECT_EQ(file_version_info(*files, "C:\\bare.exe"), FileVersionInfo{});
    // Called directly, a second request must return the same error code without a second read.
    const auto again = files->version_resource("C:\\bare.exe");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), 1813u);
    EXPECT_EQ(inner->version_reads["C:\\bare.exe"], 1);
}

struct ChangeCase {
    const char* name;
    FileStamp changed;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class FileInfoCacheChange : public FileInfoCache, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileInfoCacheChange, AChangedFileIsAskedAgain) {
    EXPECT_EQ(verify_signature(*files, "C:\\a.exe"), SignatureState::Valid);
    EXPECT_EQ(file_version_info(*files, "C:\\a.exe").company, "Valve");
    // Changing only the size or only the time must invalidate the entry. inner's answers change at
    // the same moment, so a stale cached answer would still report Valid and "Valve".
    stamps["C:\\a.exe"] = GetParam().changed;
    inner->trust = static_cast<std::int32_t>(codes::trust_e_nosignature);
    inner->company = u"Other";
    EXPECT_EQ(verify_signature(*files, "C:\\a.exe"), SignatureState::Unsigned);
    EXPECT_EQ(file_version_info(*files, "C:\\a.exe").company, "Other");
    EXPECT_EQ(inner->trust_checks["C:\\a.exe"], 2);
    EXPECT_EQ(inner->version_reads["C:\\a.exe"], 2);
}

INSTANTIATE_TEST_SUITE_P(Stamp, FileInfoCacheChange,
                         ::testing::Values(ChangeCase{"Size", {101, 1}}, ChangeCase{"ModificationTime", {100, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// gone.exe has no stamp, so each of the two calls goes through to inner.
TEST_F(FileInfoCache, AFileWithoutAStampIsNeverKept) {
    for (int i = 0; i < 2; ++i) (void)verify_signature(*files, "C:\\gone.exe");
    EXPECT_EQ(inner->trust_checks["C:\\gone.exe"], 2);
}

}  // namespace
}  // namespace aw::win
