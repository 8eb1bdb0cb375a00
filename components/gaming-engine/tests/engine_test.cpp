#include <gtest/gtest.h>

#include "aw/gaming/engine.hpp"

namespace {

// The exit routine asks for the current session and ends it only when one
// runs; with a fresh engine both answers must say "none".
TEST(GamingEngine, FreshEngineHasNoSessionToRecoverOrEnd) {
    aw::gaming::GamingEngine engine(nullptr, nullptr);
    EXPECT_TRUE(aw::gaming::recover_pending_restore(engine).empty());
    EXPECT_FALSE(aw::gaming::current_session(engine).has_value());

    auto ended = aw::gaming::end_session(engine, "Ardentwave encerrado");
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind(), aw::ErrorKind::NotFound);
    EXPECT_EQ(ended.error().display(), "Não encontrado: nenhuma sessão ativa");
}

}  // namespace
