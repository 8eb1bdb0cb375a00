#pragma once
// A temporary folder per test, a second raw connection to the store's file
// (to plant rows the store would never write, or to pull a table away), and a
// fixture that opens a store in the folder.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "aw/common/util.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"

namespace aw::store::testing {

using test_support::TempFolder;

class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file) {
        const auto u8 = file.u8string();
        const std::string name(reinterpret_cast<const char*>(u8.data()), u8.size());
        if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "raw open: " << sqlite3_errmsg(db_);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs one or more statements; a failure fails the test.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            ADD_FAILURE() << "raw exec `" << sql << "`: " << (err ? err : "?");
        sqlite3_free(err);
    }

    // The rows of a query, each row's columns joined by '|' and rows by ','.
    std::string query(const std::string& sql) {
        std::string out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "raw prepare `" << sql << "`: " << sqlite3_errmsg(db_);
            return out;
        }
        bool first_row = true;
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (!first_row) out += ',';
            first_row = false;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i > 0) out += '|';
                const auto* t = sqlite3_column_text(s, i);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open() {
        store_.reset();
        auto s = open_store(file());
        ASSERT_TRUE(s.has_value()) << s.error().display();
        store_ = *s;
    }

    std::filesystem::path file() const { return dir_.path() / "ardentwave.db"; }
    SnapshotStore& store() { return *store_; }

    TempFolder dir_{"aw-store"};
    std::shared_ptr<SnapshotStore> store_;
};

}  // namespace aw::store::testing
