// Trouble notes: which notes are read, the object of each, the selection
// window, and the request body.
#include "share/trouble_notes.hpp"

#include <gtest/gtest.h>

#include "saved_lua.hpp"

namespace qbt::share {
namespace {

using testing::SavedValue;

// The objects of the notes read from the saved list `notes`, one per line.
std::string objects_of(const std::string& notes) {
    SavedValue db("{ notes = " + notes + " }");
    std::string out;
    for (const TroubleNote& note : read_trouble_notes(db.value())) {
        // The loop collects several notes in one string, so it relies on write_note_object
        // appending to out and not clearing it.
        write_note_object(note, out);
        out += '\n';
    }
    return out;
}

// numbers(3) gives {1,2,3,}. Lua accepts the last comma, so the list has exactly count items.
std::string numbers(int count) {
    std::string out = "{";
    for (int i = 1; i <= count; ++i) out += std::to_string(i) + ",";
    return out + "}";
}

// An id is 1 to 48 letters, digits, hyphens or underscores, and a number such as 17 is not turned
// into text. at must be a whole number below 9e15; the text "5" does not count as one.
TEST(TroubleNotesTest, OnlyNotesWithAValidIdAndWholeTimeAreRead) {
    const std::pair<std::string, bool> cases[] = {
        {"id = \"n-1_B\", at = 5", true},
        {"id = \"" + std::string(48, 'a') + "\", at = 5", true},
        {"id = \"" + std::string(49, 'a') + "\", at = 5", false},
        {"id = \"with space\", at = 5", false},
        {"id = \"with.dot\", at = 5", false},
        {"id = \"\", at = 5", false},
        {"id = 17, at = 5", false},
        {"id = \"n\", at = 1.5", false},
        {"id = \"n\", at = 9e15", false},
        {"id = \"n\", at = \"5\"", false},
        {"id = \"n\"", false},
    };
    for (const auto& [fields, kept] : cases)
        EXPECT_EQ(objects_of("{ { " + fields + " } }").empty(), !kept) << fields;
    // Items that are no tables are passed over and reading goes on to the third. A missing index,
    // as in the next check, ends the list instead.
    EXPECT_EQ(objects_of("{ \"note\", 5, { id = \"n\", at = 5 } }"), "{\"at\":5,\"id\":\"n\"}\n");
    EXPECT_EQ(objects_of("{ [1] = { id = \"a\", at = 1 }, [3] = { id = \"b\", at = 1 } }"), "{\"at\":1,\"id\":\"a\"}\n");
}

// A known field that fails its test is left out alone and the note stays. Output is in
// alphabetical order whatever the saved order. map may be a number or a text, and a whole map
// below 1e15 in size is written as an integer, where tx = 7 gives 7.0. A trail holds at most 64
// numbers: a bad item or a text key drops the whole trail, while integer keys outside the unbroken
// run from 1 are ignored.
TEST(TroubleNotesTest, ObjectHoldsTheKnownFieldsThatPassTheirTest) {
    // {fields of the saved note besides id and at, the object written}
    const std::pair<std::string, std::string> cases[] = {
        {"x = 0.25, kind = \"stuck\", speed = 3, comment = \"c\"",
         "{\"at\":5,\"id\":\"n\",\"kind\":\"stuck\",\"x\":0.25}"},
        {"map = 1429", "{\"at\":5,\"id\":\"n\",\"map\":1429}"},
        {"map = 1429.5", "{\"at\":5,\"id\":\"n\",\"map\":1429.5}"},
        {"map = 2e15", "{\"at\":5,\"id\":\"n\",\"map\":2000000000000000.0}"},
        {"map = -999999999999999", "{\"at\":5,\"id\":\"n\",\"map\":-999999999999999}"},
        {"map = \"1429\"", "{\"at\":5,\"id\":\"n\",\"map\":\"1429\"}"},
        {"v = 2, tx = 7, y = -0.0", "{\"at\":5,\"id\":\"n\",\"tx\":7.0,\"v\":2.0,\"y\":-0.0}"},
        {"after = true, plan = false", "{\"after\":true,\"at\":5,\"id\":\"n\",\"plan\":false}"},
        {"trail = " + numbers(64), "{\"at\":5,\"id\":\"n\",\"trail\":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,"
                                   "11.0,12.0,13.0,14.0,15.0,16.0,17.0,18.0,19.0,20.0,21.0,22.0,23.0,24.0,25.0,"
                                   "26.0,27.0,28.0,29.0,30.0,31.0,32.0,33.0,34.0,35.0,36.0,37.0,38.0,39.0,40.0,"
                                   "41.0,42.0,43.0,44.0,45.0,46.0,47.0,48.0,49.0,50.0,51.0,52.0,53.0,54.0,55.0,"
                                   "56.0,57.0,58.0,59.0,60.0,61.0,62.0,63.0,64.0]}"},
        {"trail = " + numbers(65), "{\"at\":5,\"id\":\"n\"}"},
        {"trail = { 1.5, \"x\" }", "{\"at\":5,\"id\":\"n\"}"},
        {"trail = { 1, { 2 } }", "{\"at\":5,\"id\":\"n\"}"},
        {"trail = { 1, 2, n = 3 }", "{\"at\":5,\"id\":\"n\"}"},
        {"trail = { [1] = 1, [2] = 2, [4] = \"x\", [0] = 0 }", "{\"at\":5,\"id\":\"n\",\"trail\":[1.0,2.0]}"},
        {"trail = {}", "{\"at\":5,\"id\":\"n\",\"trail\":[]}"},
        {"kind = \"" + std::string(64, 'k') + "\"", "{\"at\":5,\"id\":\"n\",\"kind\":\"" + std::string(64, 'k') + "\"}"},
        {"kind = \"" + std::string(65, 'k') + "\"", "{\"at\":5,\"id\":\"n\"}"},
        {"kind = \"line\\nfeed\"", "{\"at\":5,\"id\":\"n\"}"},
        {"kind = \"c1\\194\\159\"", "{\"at\":5,\"id\":\"n\"}"},
        {"kind = 'say \"hi\" \\\\ \\226\\130\\172'", "{\"at\":5,\"id\":\"n\",\"kind\":\"say \\\"hi\\\" \\\\ \xE2\x82\xAC\"}"},
        {"[1] = 7, [\"X\"] = 1, gxx = 1, g = 1", "{\"at\":5,\"id\":\"n\"}"},
    };
    for (const auto& [fields, object] : cases)
        EXPECT_EQ(objects_of("{ { id = \"n\", at = 5, " + fields + " } }"), object + "\n") << fields;
}

// Being read and being written as an integer have different limits: 1e15 is still accepted but
// comes out with .0 at the end. A negative zero loses its sign here, unlike in y, because at is
// written as an integer.
TEST(TroubleNotesTest, AtIsAnIntegerOnlyBelowOneQuadrillion) {
    EXPECT_EQ(objects_of("{ { id = \"n\", at = 999999999999999 } }"), "{\"at\":999999999999999,\"id\":\"n\"}\n");
    EXPECT_EQ(objects_of("{ { id = \"n\", at = 1e15 } }"), "{\"at\":1000000000000000.0,\"id\":\"n\"}\n");
    EXPECT_EQ(objects_of("{ { id = \"n\", at = -0.0 } }"), "{\"at\":0,\"id\":\"n\"}\n");
}

// A note is kept from now - 15548400 to now + 300, ends included, and in list order. Both notes
// called twin come through: the selection drops ids that are remembered, not ids that repeat
// within the list.
TEST(TroubleNotesTest, SelectionWindowAndRememberedIds) {
    const std::int64_t now = 2'000'000'000;
    auto note = [](const char* id, std::int64_t at) {
        return std::string("{ id = \"") + id + "\", at = " + std::to_string(at) + " },";
    };
    SavedValue db("{ notes = {" + note("oldest", now - 15548400) + note("too-old", now - 15548401) +
                  note("future", now + 300) + note("too-far", now + 301) + note("known", now) + note("twin", now) +
                  note("twin", now - 1) + "} }");
    Remembered remembered{{"known", 1}};
    std::string ids;
    for (const TroubleNote& n : select_trouble_notes(db.value(), now, remembered)) ids += std::string(n.id) + " ";
    EXPECT_EQ(ids, "oldest future twin twin ");
}

// Unlike objects_of, the body separates the notes with commas and adds no line end. With no notes
// it is still a complete object with an empty list.
TEST(TroubleNotesTest, BodyListsTheNotesThenTheSchema) {
    SavedValue db("{ notes = { { id = \"a\", at = 1, x = 2 }, { id = \"b\", at = 3 } } }");
    auto notes = read_trouble_notes(db.value());
    EXPECT_EQ(notes_body(notes), "{\"notes\":[{\"at\":1,\"id\":\"a\",\"x\":2.0},{\"at\":3,\"id\":\"b\"}],\"schema\":1}");
    EXPECT_EQ(notes_body({}), "{\"notes\":[],\"schema\":1}");
}

}  // namespace
}  // namespace qbt::share
