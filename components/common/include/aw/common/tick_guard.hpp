#pragma once
// What a thread's loop does with a step that throws: the exception is caught
// and logged, and the loop goes on with its next step. One fault that repeats
// every second must not fill the log: each kind of exception (its type and
// text) is logged at most once a minute, the next line counting the repeats
// left out meanwhile.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "aw/common/clock.hpp"

namespace aw {

class TickGuard {
public:
    // `target` and `thread` name the component and the thread in the log.
    TickGuard(std::string_view target, std::string_view thread, std::shared_ptr<Clock> clock = system_clock());

    // Runs `step`; true when it returned, false when it threw (the exception
    // is logged and dropped).
    template <class F>
    bool run(F&& step) noexcept {
        try {
            std::forward<F>(step)();
            failed_in_a_row_ = 0;
            return true;
        } catch (const std::exception& e) {
            caught(e.what());
        } catch (...) {
            caught("exceção desconhecida");
        }
        return false;
    }

    // Steps that threw one after another, up to the last one run.
    std::uint32_t failed_in_a_row() const noexcept { return failed_in_a_row_; }

private:
    void caught(std::string_view what) noexcept;

    std::string target_;
    std::string thread_;
    std::shared_ptr<Clock> clock_;
    std::uint32_t failed_in_a_row_ = 0;
    struct Kind {
        std::int64_t logged_us = 0;
        std::uint64_t left_out = 0;
    };
    std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace aw
