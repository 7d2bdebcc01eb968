// Departure sightings and flight times: what is read, the keys, the
// selection with its windows and cap, and the request body.
#include "share/timings.hpp"

#include <gtest/gtest.h>

#include "saved_lua.hpp"

namespace qbt::share {
namespace {

using testing::SavedValue;

// Puts one space after each key, so one string comparison checks number, order and identity
// together. An empty list gives "", and a filled one ends in a space that the expected text must
// have too.
std::string describe(const std::vector<Sighting>& sightings) {
    std::string out;
    for (const auto& s : sightings) out += sighting_key(s) + " ";
    return out;
}

std::string describe(const std::vector<FlightTime>& flights) {
    std::string out;
    for (const auto& f : flights) out += flight_key(f) + " ";
    return out;
}

// One departures entry (Lua key text, Lua value text) and the sighting key
// it gives, or "" when it is skipped.
struct SightingCase {
    // Lua source for what goes between the square brackets: a text key brings its own quotes, and
    // a bare 5 makes an integer key.
    std::string key;
    std::string value;
    std::string expected;
};

// The route is 1 to 16 digits up to the first @, so 12@Realm@East has the realm Realm@East; the
// realm may be empty and passes at 64 letters but not at 65. t0 must be less than 172800 away from
// at: 173899.5 - 1100 = 172799.5 passes, while 173900 and -171700 are exactly 172800 away and are
// skipped.
TEST(TimingsTest, ReadsEachDepartureThatFits) {
    const std::string ok = "{ t0 = 1000.5, at = 1100 }";
    const SightingCase cases[] = {
        {"\"12@Realm@East\"", ok, "s:12@Realm@East:1100"},
        {"\"12@\"", ok, "s:12@:1100"},
        {"\"12\"", ok, ""},
        {"\"@Realm\"", ok, ""},
        {"\"" + std::string(16, '1') + "@R\"", ok, "s:" + std::string(16, '1') + "@R:1100"},
        {"\"" + std::string(17, '1') + "@R\"", ok, ""},
        {"\"1a@R\"", ok, ""},
        {"\"12@" + std::string(64, 'r') + "\"", ok, "s:12@" + std::string(64, 'r') + ":1100"},
        {"\"12@" + std::string(65, 'r') + "\"", ok, ""},
        {"\"12@Line\\nFeed\"", ok, ""},
        {"\"12@Del\\127\"", ok, ""},
        {"\"12@C1\\194\\133\"", ok, ""},                           // U+0085
        {"\"12@Nbsp\\194\\160\"", ok, "s:12@Nbsp\xC2\xA0:1100"},     // U+00A0 is no control
        {"\"12@\xD0\x9F\xD0\xBB\"", ok, "s:12@\xD0\x9F\xD0\xBB:1100"},
        {"\"12@R\"", "{ t0 = -171700, at = 1100 }", ""},
        {"\"12@R\"", "{ t0 = 173899.5, at = 1100 }", "s:12@R:1100"},
        {"\"12@R\"", "{ t0 = 173900, at = 1100 }", ""},
        {"\"12@R\"", "{ t0 = 1000, at = 1100.5 }", ""},
        {"\"12@R\"", "{ t0 = \"1000\", at = 1100 }", ""},
        {"\"12@R\"", "{ at = 1100 }", ""},
        {"\"12@R\"", "{ t0 = 1000, at = 9e15 }", ""},
        {"\"12@R\"", "1100", ""},
        {"5", ok, ""},  // an integer key
    };
    for (const auto& c : cases) {
        SavedValue db("{ departures = { [" + c.key + "] = " + c.value + " } }");
        auto sightings = read_sightings(db.value());
        EXPECT_EQ(describe(sightings), c.expected.empty() ? "" : c.expected + " ") << c.key << " = " << c.value;
    }
}

// Sorting goes by the key text, not by number or table order: 10@A comes before 9@A because the
// character 1 sorts before 9. The integer key is skipped without ending the read.
TEST(TimingsTest, SightingsComeInKeyOrder) {
    SavedValue db("{ departures = { [\"9@B\"] = { t0 = 5, at = 5 }, [\"10@A\"] = { t0 = 5, at = 5 },"
                  " [\"9@A\"] = { t0 = 5, at = 5 }, [1] = { t0 = 5, at = 5 } }, shareWalks = 1 }");
    EXPECT_EQ(describe(read_sightings(db.value())), "s:10@A:5 s:9@A:5 s:9@B:5 ");
    for (const char* none : {"{}", "{ departures = 5 }", "{ departures = \"x\" }", "7"})
        EXPECT_TRUE(read_sightings(SavedValue(none).value()).empty()) << none;
}

// One flight log item and the flight key it gives, or "".
struct FlightCase {
    std::string item;
    std::string expected;
};

// A hop is digits, one > and digits, at most 16 characters together: 7 + 1 + 8 = 16 passes and 8 +
// 1 + 8 = 17 does not. seconds runs from 5 to 1800 with both ends allowed, and at must be whole
// but may be negative.
TEST(TimingsTest, ReadsEachFlightTimeThatFits) {
    const FlightCase cases[] = {
        {"{ hop = \"7>3\", seconds = 12, at = 50 }", "f:7>3:50"},
        {"{ hop = \">12\", seconds = 12, at = 50 }", ""},
        {"{ hop = \"12>\", seconds = 12, at = 50 }", ""},
        {"{ hop = \"1>2>3\", seconds = 12, at = 50 }", ""},
        {"{ hop = \"12\", seconds = 12, at = 50 }", ""},
        {"{ hop = \"a>3\", seconds = 12, at = 50 }", ""},
        {"{ hop = \"1234567>12345678\", seconds = 12, at = 50 }", "f:1234567>12345678:50"},
        {"{ hop = \"12345678>12345678\", seconds = 12, at = 50 }", ""},
        {"{ hop = 73, seconds = 12, at = 50 }", ""},
        {"{ hop = \"7>3\", seconds = 4.9, at = 50 }", ""},
        {"{ hop = \"7>3\", seconds = 5, at = 50 }", "f:7>3:50"},
        {"{ hop = \"7>3\", seconds = 1800, at = 50 }", "f:7>3:50"},
        {"{ hop = \"7>3\", seconds = 1800.5, at = 50 }", ""},
        {"{ hop = \"7>3\", seconds = 12, at = 50.5 }", ""},
        {"{ hop = \"7>3\", seconds = 12, at = -50 }", "f:7>3:-50"},
        {"{ hop = \"7>3\", seconds = 12 }", ""},
        {"\"7>3\"", ""},
    };
    for (const auto& c : cases) {
        SavedValue db("{ flights = { log = { " + c.item + " } } }");
        EXPECT_EQ(describe(read_flight_times(db.value())), c.expected.empty() ? "" : c.expected + " ") << c.item;
    }
    // The log is read as a list and ends at the first missing index, so the valid item at 3 is not
    // reached.
    SavedValue gap("{ flights = { log = { [1] = { hop = \"1>2\", seconds = 9, at = 1 },"
                   " [3] = { hop = \"3>4\", seconds = 9, at = 1 } } } }");
    EXPECT_EQ(describe(read_flight_times(gap.value())), "f:1>2:1 ");
}

// A sighting is kept from now - 42600 to now + 300 and a flight time from now - 7772400 to now +
// 300, ends included. Flight 3>3 is 42601 old, too old for a sighting, which shows that each kind
// has its own lower limit.
TEST(TimingsTest, SelectionKeepsTheWindowsAndSkipsWhatIsRemembered) {
    const std::int64_t now = 2'000'000'000;
    // t0 equals at, so the rule on their distance cannot drop a row. Lua allows the comma left
    // after the last entry.
    auto sighting = [](std::string route, std::int64_t at) {
        return "[\"" + route + "@R\"] = { t0 = " + std::to_string(at) + ", at = " + std::to_string(at) + " },";
    };
    auto flight = [](std::string hop, std::int64_t at) {
        return "{ hop = \"" + hop + "\", seconds = 60, at = " + std::to_string(at) + " },";
    };
    SavedValue db("{ departures = {" + sighting("1", now - 42600) + sighting("2", now - 42601) +
                  sighting("3", now + 300) + sighting("4", now + 301) + sighting("5", now) + "},"
                  " flights = { log = {" + flight("1>1", now - 7772400) + flight("2>2", now - 7772401) +
                  flight("3>3", now - 42601) + flight("4>4", now + 300) + flight("5>5", now + 301) +
                  flight("6>6", now) + "} } }");
    // Both kinds share this map, told apart by the s: and f: in front. The records are skipped
    // although the stored value is only 1, so here it is the presence of the key that counts.
    Remembered remembered{{"s:5@R:" + std::to_string(now), 1}, {"f:6>6:" + std::to_string(now), 1}};
    TimingSelection selection = select_timings(db.value(), now, remembered);
    EXPECT_EQ(describe(selection.sightings),
              "s:1@R:" + std::to_string(now - 42600) + " s:3@R:" + std::to_string(now + 300) + " ");
    EXPECT_EQ(describe(selection.flights), "f:1>1:" + std::to_string(now - 7772400) + " f:3>3:" +
                                               std::to_string(now - 42601) + " f:4>4:" + std::to_string(now + 300) +
                                               " ");
}

// Of the routes 1000 to 1599 the first is remembered and the next 500 are kept, which ends at
// 1500. Counting the remembered one towards the cap would end the list at 1499.
TEST(TimingsTest, SelectionStopsAfterFiveHundredOfEachKind) {
    const std::int64_t now = 2'000'000'000;
    std::string departures;
    std::string log;
    // Starting at 1000 gives every route four digits, so the text order of the keys is also their
    // number order.
    for (int i = 0; i < 600; ++i)
        departures += "[\"" + std::to_string(1000 + i) + "@R\"] = { t0 = " + std::to_string(now) + ", at = " +
                      std::to_string(now) + " },";
    for (int i = 0; i < 510; ++i) log += "{ hop = \"1>" + std::to_string(i) + "\", seconds = 60, at = 5 },";
    SavedValue db("{ departures = {" + departures + "}, flights = { log = {" + log + "} } }");
    // The first of each kind is remembered: the cap counts only kept records.
    Remembered remembered{{"s:1000@R:" + std::to_string(now), now}};
    TimingSelection selection = select_timings(db.value(), now, remembered);
    ASSERT_EQ(selection.sightings.size(), 500u);
    EXPECT_EQ(selection.sightings.front().route, "1001");
    EXPECT_EQ(selection.sightings.back().route, "1500");
    EXPECT_TRUE(selection.flights.empty()) << "flight times stamped 5 are far outside their window";
}

// Members come out in alphabetical order. seconds and t0 keep a decimal point or an exponent (12
// becomes 12.0, 1e16 becomes 1e+16), while at is a plain integer.
TEST(TimingsTest, BodyHasFixedMemberOrdersAndEscapesOnlyQuoteAndBackslash) {
    TimingSelection selection;
    selection.flights = {{"7>3", 12, 1700000000}, {"10>20", 99.25, -5}};
    // The values are route, realm, t0, at. read_sightings would skip the second record, as 1e16 is
    // too far from 0; timings_body writes what it is given without checking again.
    selection.sightings = {{"12", "Quote\" Back\\slash /\xC3\xA9", 1699999999.5, 1700000100},
                           {"7", "", 1e16, 0}};
    EXPECT_EQ(timings_body(selection),
              "{\"flights\":[{\"at\":1700000000,\"hop\":\"7>3\",\"seconds\":12.0},"
              "{\"at\":-5,\"hop\":\"10>20\",\"seconds\":99.25}],\"schema\":1,"
              "\"sightings\":[{\"at\":1700000100,\"realm\":\"Quote\\\" Back\\\\slash /\xC3\xA9\",\"route\":\"12\","
              "\"t0\":1699999999.5},{\"at\":0,\"realm\":\"\",\"route\":\"7\",\"t0\":1e+16}]}");
    // An empty list is still written, as [], so the body keeps its three members.
    selection.sightings.clear();
    EXPECT_EQ(timings_body(selection),
              "{\"flights\":[{\"at\":1700000000,\"hop\":\"7>3\",\"seconds\":12.0},"
              "{\"at\":-5,\"hop\":\"10>20\",\"seconds\":99.25}],\"schema\":1,\"sightings\":[]}");
}

}  // namespace
}  // namespace qbt::share
