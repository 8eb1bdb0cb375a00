/*
 * Tests that an operation record becomes exact JSON text, that a list of records keeps its order,
 * and that each risk and status word maps both ways. Unset optional texts are written as null
 * rather than left out. Unknown words read back as no value.
 */
#include <gtest/gtest.h>

#include "aw/store/snapshot_store.hpp"

namespace aw::store {
namespace {

// A record with batch_id and message left unset, so the exact-text test sees both written as null.
OperationRecord sample_record() {
    OperationRecord r;
    r.id = "op-1700000000000-3";
    r.category = "power";
    r.description = "Plano de energia: Alto desempenho";
    r.risk = Risk::High;
    r.requires_admin = false;
    r.status = OperationStatus::RolledBack;
    r.before = aw::json{{"guid", "381B4222-F694-41F0-9685-FF5BB260DF2E"}, {"a", 1}};  // generic: sorted
    r.after = aw::ordered_json{{"z", true}, {"a", nullptr}};                          // record: as declared
    r.reversible = true;
    r.started_at = 1700000000000;
    r.duration_ms = 12;
    return r;
}

// The expected text fixes the record's own key order, id first and duration_ms last, while each
// embedded value keeps its own ordering: "a" before "guid" in before, "z" before "a" in after.
TEST(OperationRecordJson, ExactTextWithNullsAndEmbeddedValues) {
    EXPECT_EQ(aw::to_compact(operation_record_json(sample_record())),
              R"({"id":"op-1700000000000-3","batch_id":null,"category":"power",)"
              R"("description":"Plano de energia: Alto desempenho","risk":"high","requires_admin":false,)"
              R"("status":"rolled_back","before":{"a":1,"guid":"381B4222-F694-41F0-9685-FF5BB260DF2E"},)"
              R"("after":{"z":true,"a":null},"message":null,"reversible":true,"started_at":1700000000000,)"
              R"("duration_ms":12})");
}

TEST(OperationRecordJson, ListKeepsOrderAndOptionalTextsAppear) {
    auto first = sample_record();
    first.batch_id = "plan-1-0";
    first.message = "Revertido";
    auto second = sample_record();
    second.id = "op-2";
    const auto list = operation_records_json({first, second});
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["batch_id"], "plan-1-0");
    EXPECT_EQ(list[0]["message"], "Revertido");
    EXPECT_EQ(list[1]["id"], "op-2");
    // An empty list gives an empty array, not null.
    EXPECT_EQ(aw::to_compact(operation_records_json({})), "[]");
}

TEST(StoreWords, EveryValueHasItsWordAndReadsBack) {
    const std::pair<Risk, std::string_view> risks[] = {
        {Risk::Low, "low"}, {Risk::Medium, "medium"}, {Risk::High, "high"}};
    for (const auto& [risk, word] : risks) {
        EXPECT_EQ(risk_word(risk), word);
        EXPECT_EQ(risk_from_word(word), risk);
        // Converting a Risk straight to JSON must give the same word as risk_word.
        aw::ordered_json j = risk;
        EXPECT_EQ(j, word);
    }
    const std::pair<OperationStatus, std::string_view> statuses[] = {
        {OperationStatus::Planned, "planned"},
        {OperationStatus::Succeeded, "succeeded"},
        {OperationStatus::Failed, "failed"},
        {OperationStatus::Skipped, "skipped"},
        {OperationStatus::RolledBack, "rolled_back"}};
    for (const auto& [status, word] : statuses) {
        EXPECT_EQ(status_word(status), word);
        EXPECT_EQ(status_from_word(word), status);
    }
    // Words must match exactly: an unknown risk and "rolledback" without its underscore both give
    // an empty optional.
    EXPECT_FALSE(risk_from_word("critical").has_value());
    EXPECT_FALSE(status_from_word("rolledback").has_value());
}

}  // namespace
}  // namespace aw::store
