// The automation thread's owner and stop path, and the services that hold
// neither the state nor the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "lib/automation_services.hpp"
#include "automation/automation_thread.hpp"
#include "automation/automation_tick.hpp"
#include "lib/state.hpp"
#include "support/shell_support.hpp"

namespace aw::app {
namespace {

// Far beyond any stop; only a thread that never ends reaches it.
constexpr std::chrono::minutes kNoEnd{2};

TEST(AutomationThread, AStopRequestEndsItsWaitAndTheThreadIsJoined) {
    automation::AutomationThread thread;
    ASSERT_TRUE(thread.start(std::make_shared<automation::AutomationRunner>(automation::AutomationServices{})));
    ASSERT_TRUE(thread.running());
    // The loop is in its first 90 s wait: the stop wakes it.
    EXPECT_TRUE(thread.stop_and_join(kNoEnd));
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(thread.stop_and_join(kNoEnd)) << "stopping again is harmless";
}

TEST(AutomationThread, TheStatesServicesKeepNeitherTheStateNorTheShellAlive) {
    std::weak_ptr<AppState> weak_state;
    std::weak_ptr<AppShell> weak_app;
    {
        testing::TestShell shell;
        auto state = std::make_shared<AppState>();
        ASSERT_TRUE(start_automation(shell.app, state));
        ASSERT_TRUE(state->automation_thread.running());
        weak_state = state;
        weak_app = shell.app;
    }
    // Nothing the thread or the runner holds points back at them: both went
    // with their owners, the thread stopped and joined with the state.
    EXPECT_TRUE(weak_state.expired());
    EXPECT_TRUE(weak_app.expired());
}

}  // namespace
}  // namespace aw::app
