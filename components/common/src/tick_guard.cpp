#include "aw/common/tick_guard.hpp"

#include <typeinfo>

#include "aw/common/log.hpp"

namespace aw {

namespace {

constexpr std::int64_t kLogEveryUs = 60'000'000;
constexpr std::size_t kMaxKinds = 64;

// The dynamic type of the exception being handled.
std::string current_type_name() {
    try {
        throw;
    } catch (const std::exception& e) {
        return typeid(e).name();
    } catch (...) {
        return "...";
    }
}

}  // namespace

TickGuard::TickGuard(std::string_view target, std::string_view thread, std::shared_ptr<Clock> clock)
    : target_(target), thread_(thread), clock_(std::move(clock)) {}

void TickGuard::caught(std::string_view what) noexcept {
    ++failed_in_a_row_;
    try {
        const std::string type = current_type_name();
        std::string key = type;
        key.push_back('\n');
        key.append(what);
        const std::int64_t now = clock_->mono_us();
        auto it = kinds_.find(key);
        if (it == kinds_.end()) {
            // Texts that change at every throw (a counter, an address) must
            // not grow the map without end.
            if (kinds_.size() >= kMaxKinds) kinds_.clear();
            it = kinds_.emplace(std::move(key), Kind{now - kLogEveryUs, 0}).first;
        }
        Kind& kind = it->second;
        if (now - kind.logged_us < kLogEveryUs) {
            ++kind.left_out;
            return;
        }
        log::error(target_, "falha num ciclo da thread; ela continua",
                   {{"thread", thread_}, {"type", type}, {"e", what}, {"omitted", kind.left_out}});
        kind.logged_us = now;
        kind.left_out = 0;
    } catch (...) {
        // Without memory for the record the step is still dropped.
    }
}

}  // namespace aw
