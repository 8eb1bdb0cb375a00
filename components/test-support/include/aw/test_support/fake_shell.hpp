#pragma once
// A shell that records what it is asked to start (or fails to), and a recycle
// bin whose contents a test sets.

#include <optional>
#include <string_view>
#include <vector>

#include "aw/win/shell.hpp"
#include "aw/win/win_error.hpp"

namespace aw::test_support {

class FakeShell final : public win::ShellApi {
public:
    std::vector<win::StartRequest> starts;
    win::WinCode error = 0;  // fails every start, which is then not recorded
    win::WinResult<win::RecycleBinInfo> bin = win::RecycleBinInfo{0, 0};
    // What a query reports once the bin was emptied.
    std::optional<win::WinResult<win::RecycleBinInfo>> after_empty;
    win::WinCode empty_result = 0;
    int empty_calls = 0;
    mutable int query_calls = 0;

    win::WinResult<void> start_detached(const win::StartRequest& r) override {
        if (error != 0) return win::win_fail(error);
        starts.push_back(r);
        return {};
    }
    win::WinResult<void> shell_execute(std::string_view, std::string_view, std::string_view) override { return {}; }
    win::WinResult<win::RecycleBinInfo> query_recycle_bin() const override {
        ++query_calls;
        return bin;
    }
    win::WinResult<void> empty_recycle_bin() override {
        ++empty_calls;
        if (empty_result != 0) return win::win_fail(empty_result);
        bin = after_empty.value_or(win::RecycleBinInfo{0, 0});
        return {};
    }
};

}  // namespace aw::test_support
