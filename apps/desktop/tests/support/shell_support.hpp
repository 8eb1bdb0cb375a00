#pragma once
// Doubles and helpers for the shell's tests: a runtime whose tasks the test
// runs (or drops) by hand, and a responder that records its answer.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "lib/app_context.hpp"
#include "lib/dispatch.hpp"
#include "lib/runtime.hpp"
#include "lib/shell.hpp"

namespace aw::app::testing {

// Tasks and blocking work wait in two queues until the test runs them.
class ManualRuntime final : public TaskRuntime {
public:
    void spawn(Job job) override { tasks.push_back(std::move(job)); }
    void spawn_blocking(Job job) override { blocking.push_back(std::move(job)); }

    // Runs queued tasks and blocking work until both queues are empty.
    void run_all() {
        while (!tasks.empty() || !blocking.empty()) {
            while (!tasks.empty()) {
                Job j = std::move(tasks.front());
                tasks.pop_front();
                j();
            }
            while (!blocking.empty()) {
                Job j = std::move(blocking.front());
                blocking.pop_front();
                j();
            }
        }
    }
    // Drops everything queued, as a stopped runtime does.
    void drop_all() {
        tasks.clear();
        blocking.clear();
    }

    std::deque<Job> tasks;
    std::deque<Job> blocking;
};

// An AppShell over a ManualRuntime.
struct TestShell {
    TestShell() {
        auto rt = std::make_unique<ManualRuntime>();
        runtime = rt.get();
        app = std::make_shared<AppShell>(build_app_context(), native::make_headless_shell(), std::move(rt));
    }
    std::shared_ptr<AppShell> app;
    ManualRuntime* runtime = nullptr;
};

// The answers a request got.
struct AnswerLog {
    std::vector<Answer> answers;
    Responder responder() {
        return Responder([this](Answer a) { answers.push_back(std::move(a)); });
    }
    const Answer& only() const {
        EXPECT_EQ(answers.size(), 1u);
        return answers.front();
    }
};

// A JSON string's text (the failure values are JSON strings).
inline std::string failure_text(const Answer& a) {
    EXPECT_EQ(a.kind, Answer::Kind::Failure) << a.json;
    auto v = aw::json::parse(a.json, nullptr, false);
    return v.is_string() ? v.get<std::string>() : a.json;
}

inline CommandRequest request(std::string name, aw::json args, std::shared_ptr<AppShell> app, AnswerLog& log) {
    return CommandRequest{std::move(name), Payload(std::move(args)), std::move(app), log.responder()};
}

}  // namespace aw::app::testing
