// Reading one saved walk, its ranges, and its JSON object.
#include "share/walk.hpp"

#include <gtest/gtest.h>

#include "saved_lua.hpp"

namespace qbt::share {
namespace {

using testing::lua_table;
using testing::SavedValue;

// The saved walk of the example: every field valid, no source, no resumed.
std::map<std::string, std::string> example_fields() {
    // Values are Lua source, which is why version has quotes inside its quotes. planYards and
    // walked have fractions on purpose: they are rounded when read, 120.4 to 120 and 131.6 to 132.
    return {{"at", "1000"},         {"map", "14"},        {"sx", "51.5"},       {"sy", "22"},
            {"gx", "48.25"},        {"gy", "30"},         {"planYards", "120.4"}, {"planSeconds", "61"},
            {"predicted", "63.5"},  {"seconds", "70.25"}, {"moving", "66"},     {"walked", "131.6"},
            {"speed", "7"},         {"mounted", "0"},     {"replans", "1"},     {"version", "\"0.1.0\""}};
}

// Changes one field of a walk that is otherwise accepted, so a rejection can be put down to that
// field. nullopt removes the field, which differs from giving it a wrong value.
std::optional<Walk> read_with(const std::string& field, const std::optional<std::string>& value) {
    auto fields = example_fields();
    if (value) fields[field] = *value;
    else fields.erase(field);
    // The SavedValue is a temporary that ends with this statement, so whatever the tests later
    // read from the Walk has to stand without it.
    return read_walk(SavedValue(lua_table(fields)).value());
}

std::string json_of(const Walk& walk) {
    std::string out;
    write_walk_json(walk, out);
    return out;
}

// Missing optional fields are written out, source as null and resumed as false, so the object has
// the same members for each walk. Their order is fixed but not alphabetical, unlike in the bodies
// for timings and notes.
TEST(WalkTest, ExampleGivesTheDocumentedObject) {
    auto walk = read_walk(SavedValue(lua_table(example_fields())).value());
    ASSERT_TRUE(walk);
    EXPECT_EQ(json_of(*walk),
              "{\"at\":1000,\"map\":14,\"sx\":51.5,\"sy\":22.0,\"gx\":48.25,\"gy\":30.0,\"source\":null,"
              "\"resumed\":false,\"planYards\":120,\"planSeconds\":61.0,\"predicted\":63.5,\"seconds\":70.25,"
              "\"moving\":66.0,\"walked\":132,\"speed\":7.0,\"mounted\":0.0,\"replans\":1,\"version\":\"0.1.0\"}");
}

// Small numbers change form between the two values used here: 1e-5 is written as 0.00001, while
// 0.0000015 becomes 1.5e-6 with no padding zero in the exponent. The unknown field extra is
// ignored, even though it holds a table.
TEST(WalkTest, SourceResumedAndNumberFormsAreWrittenAsRead) {
    auto fields = example_fields();
    fields["source"] = "\"taxi_node\"";
    fields["resumed"] = "true";
    fields["sx"] = "-0.0";
    fields["sy"] = "-50000";
    fields["gx"] = "0.0000015";
    fields["gy"] = "1e-5";
    fields["planSeconds"] = "86400";
    fields["mounted"] = "0.1";
    fields["extra"] = "{ 1, 2 }";
    auto walk = read_walk(SavedValue(lua_table(fields)).value());
    ASSERT_TRUE(walk);
    EXPECT_EQ(json_of(*walk),
              "{\"at\":1000,\"map\":14,\"sx\":-0.0,\"sy\":-50000.0,\"gx\":1.5e-6,\"gy\":0.00001,"
              "\"source\":\"taxi_node\",\"resumed\":true,\"planYards\":120,\"planSeconds\":86400.0,"
              "\"predicted\":63.5,\"seconds\":70.25,\"moving\":66.0,\"walked\":132,\"speed\":7.0,"
              "\"mounted\":0.1,\"replans\":1,\"version\":\"0.1.0\"}");
}

// One field changed (or removed, with nullopt) from the example: is the walk
// still accepted?
struct FieldCase {
    const char* field;
    std::optional<std::string> value;
    bool accepted;
};

TEST(WalkTest, EachFieldsReadingRuleAndRange) {
    const FieldCase cases[] = {
        // Optional fields never reject.
        {"source", std::nullopt, true}, {"source", "\"Foot\"", true}, {"source", "5", true},
        {"source", "\"" + std::string(33, 'a') + "\"", true}, {"resumed", "\"yes\"", true},
        // at: whole, at least 1, below 9e15.
        {"at", "0", false}, {"at", "1", true}, {"at", "1.5", false}, {"at", "\"1000\"", false},
        {"at", "8999999999999998", true}, {"at", "9e15", false}, {"at", std::nullopt, false},
        // map: whole, 32-bit, 0..100000.
        {"map", "100000", true}, {"map", "100001", false}, {"map", "-1", false}, {"map", "3e9", false},
        {"map", "0", true}, {"map", "-0.0", true}, {"map", "14.5", false},
        // coordinates: |x| <= 50000.
        {"sx", "-50000", true}, {"sx", "50000.01", false}, {"gy", "-50000.01", false}, {"sy", "true", false},
        {"gx", std::nullopt, false},
        // planYards and walked: rounded half away from zero, then 0..1000000.
        {"planYards", "1000000.4", true}, {"planYards", "1000000.5", false}, {"planYards", "-0.4", true},
        {"planYards", "-0.5", false}, {"walked", "1e300", false}, {"walked", "-1e300", false},
        {"walked", "\"5\"", false},
        // The plain doubles.
        {"mounted", "1", true}, {"mounted", "1.0001", false}, {"speed", "200", true}, {"speed", "200.5", false},
        {"predicted", "864000", true}, {"predicted", "864000.1", false}, {"seconds", "86401", false},
        {"moving", "-0.001", false}, {"moving", "-0.0", true}, {"planSeconds", std::nullopt, false},
        // replans: whole, 0..10000.
        {"replans", "2.5", false}, {"replans", "10000", true}, {"replans", "10001", false},
        // version: a text of 1 to 16 digits and dots.
        {"version", "1.0", false}, {"version", "\"1.0-beta\"", false}, {"version", "\"\"", false},
        {"version", "\"" + std::string(16, '9') + "\"", true}, {"version", "\"" + std::string(17, '9') + "\"", false},
        {"version", "\"...\"", true}, {"version", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_with(c.field, c.value).has_value(), c.accepted)
            << c.field << " = " << c.value.value_or("(missing)");
    }
}

// 2.5 tells the rounding rule apart from half to even, which would give 2. An optional field with
// a bad value reads as if it were missing; for resumed, the number 1 is not true.
TEST(WalkTest, RoundingAndInvalidOptionalFieldsGiveTheseValues) {
    // The arrow does not check for an empty optional, so a value used in this test must be one
    // that read_walk accepts.
    EXPECT_EQ(read_with("planYards", "2.5")->plan_yards, 3);
    EXPECT_EQ(read_with("walked", "-0.4")->walked, 0);
    EXPECT_EQ(read_with("walked", "999999.5")->walked, 1'000'000);
    EXPECT_EQ(read_with("source", "\"Foot\"")->source, std::nullopt);
    EXPECT_EQ(read_with("source", "\"" + std::string(32, '_') + "\"")->source, std::string(32, '_'));
    EXPECT_FALSE(read_with("resumed", "1")->resumed);
}

// The last two items are tables but lack the required names: the numbers in { 1000, 14 } are not
// taken as at and map by their position.
TEST(WalkTest, ItemsThatAreNoTablesAreRejected) {
    for (const char* item : {"\"walk\"", "5", "true", "{}", "{ 1000, 14 }"})
        EXPECT_FALSE(read_walk(SavedValue(item).value())) << item;
}

}  // namespace
}  // namespace qbt::share
