// Runs generated SavedVariables files through sv-dump and through Lua 5.1
// (tests/sv/dump.lua) and compares what the two print.
//
// The generator keeps to the files on which Lua and the file format agree:
// no global is set to nil, decimal escapes make only valid UTF-8, and a table
// mixes positional entries only with bracketed integer keys that cannot meet
// them (at most 0 or at least 1000). Those differences have their own cases
// in parser_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "support/find_program.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qbt::sv {
namespace {

constexpr int kFiles = 300;
// Fixed, so that with the same standard library every run makes the same files and a failing file
// number can be met again.
constexpr std::uint64_t kSeed = 20240611;

// Writes random files by appending to one string, with value() and table() calling each other for
// nesting. Every choice draws from the one rng_, so adding, removing or reordering a draw changes
// everything generated after it.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::string file() {
        std::string out;
        // Each global ends in some blank, which keeps a number from running into the next name.
        // The closing comment has no line end, so it stops at the end of the file.
        for (int i = 0, n = pick(1, 5); i < n; ++i) {
            blanks(out, true);
            out += name();
            out += one_of({" = ", "=", " =\n\t", "\t= "});
            value(out, 0);
            out += one_of({"\n", " ", "\r\n", "\n\n"});
        }
        if (chance(20)) out += "-- the end";
        return out;
    }

private:
    // Both ends are included, so an array of n elements takes pick(0, n - 1).
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    const char* one_of(std::initializer_list<const char*> options) { return options.begin()[pick(0, static_cast<int>(options.size()) - 1)]; }

    // Blanks and comments between tokens; `line_start` allows comments that run to the line's end.
    void blanks(std::string& out, bool line_start) {
        // A blank or comment is attempted in 30 of 100 calls; without `line_start` the last two
        // cases add nothing.
        if (!chance(30)) return;
        switch (pick(0, 4)) {
            case 0: out += one_of({" ", "\t", "\f", "\r\n", "\n\t\t"}); break;
            case 1: out += "--[[ block\n " + text(6, false) + " ]] "; break;
            case 2: out += "--[[]]"; break;
            case 3: if (line_start) out += "-- " + text(8, false) + "\n"; break;
            // The closing bracket is directly before the line's end, so a reader that knows
            // leveled comments and one that skips the line go on at the same place.
            case 4: if (line_start) out += "--[==[ leveled, read to the line's end ]==]\n"; break;
        }
    }

    std::string name() {
        // Names that begin like keywords or look like them but are none, so a reader must take the
        // whole word before deciding.
        static const char* keywordish[] = {"nilx", "true_", "falsey", "ends", "iff", "_G", "Quorbit_DB", "self"};
        if (chance(20)) return keywordish[pick(0, 7)];
        static const char first[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        static const char rest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
        // sizeof counts the closing NUL too: 53 characters give 54, and the last usable index is
        // 52.
        std::string n(1, first[pick(0, sizeof first - 2)]);
        for (int i = 0, len = pick(0, 10); i < len; ++i) n += rest[pick(0, sizeof rest - 2)];
        static const char* keywords[] = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                         "function", "if", "in", "local", "nil", "not", "or", "repeat",
                                         "return", "then", "true", "until", "while"};
        // Lua refuses a keyword as a name, so a random "do" becomes "do_".
        for (const char* k : keywords)
            if (n == k) n += "_";
        return n;
    }

    // Printable text without quotes, backslashes or the bytes "[[" and "]]".
    std::string text(int max, bool utf8) {
        static const char* pieces[] = {"a", "Z", " ", "1", "@", "-", "Orgrimmar", "x>y", ".", "é", "€", "😀", "Пламегор"};
        std::string t;
        // Pieces 0 to 8 are ASCII; the four after them need `utf8`.
        for (int i = 0, n = pick(0, max); i < n; ++i) t += pieces[pick(0, utf8 ? 12 : 8)];
        return t;
    }

    std::string string_literal() {
        const char quote = chance(50) ? '"' : '\'';
        std::string s(1, quote);
        for (int i = 0, n = pick(0, 8); i < n; ++i) {
            switch (pick(0, 5)) {
                case 0: case 1: s += text(3, true); break;
                case 2: s += one_of({"\\n", "\\r", "\\t", "\\\\", "\\\"", "\\'", "\\\n"}); break;
                // The other kind of quote may stand in a string without a backslash.
                case 3: s += quote == '"' ? "'" : "\""; break;
                // With all three digits written, a digit that follows stays a character of its
                // own: "\065" and "1" give "A1".
                case 4: {  // a decimal escape of an ASCII byte, three digits
                    char e[8];
                    std::snprintf(e, sizeof e, "\\%03d", pick(0, 127));
                    s += e;
                    break;
                }
                // The first three are whole UTF-8 characters, since a lone byte of one would be
                // invalid. "\65B" ends at the B and gives "AB". "\0" may take in following digits,
                // but text() offers only "1", so it reaches "\011", byte 11, at most and stays
                // ASCII.
                case 5: s += one_of({"\\195\\169", "\\226\\130\\172", "\\240\\159\\152\\128", "\\0", "\\65B"}); break;
            }
        }
        return s + quote;
    }

    std::string number() {
        char t[64];
        const char* minus = chance(25) ? "-" : "";
        switch (pick(0, 8)) {
            case 0: std::snprintf(t, sizeof t, "%s%d", minus, pick(1, 100000)); break;
            case 1: std::snprintf(t, sizeof t, "%s%.14g", minus, std::uniform_real_distribution<double>(1e-3, 1e5)(rng_)); break;
            // Seventeen significant digits are enough to tell any two doubles apart, so a reader
            // that rounds wrongly shows.
            case 2: std::snprintf(t, sizeof t, "%s%.17g", minus, std::uniform_real_distribution<double>(1e-300, 1e300)(rng_)); break;
            // The extremes, 99e300 and 1e-300, stay within the range of normal doubles, so nothing
            // becomes infinity or zero.
            case 3: std::snprintf(t, sizeof t, "%s%d%s%d", minus, pick(1, 99), one_of({"e", "E", "e+", "E-", "e-"}), pick(0, 300)); break;
            case 4: std::snprintf(t, sizeof t, "%s.%d", minus, pick(1, 999)); break;
            case 5: std::snprintf(t, sizeof t, "%s%d.", minus, pick(1, 999)); break;
            // These can exceed 2^53, beyond which a double no longer holds every integer, so both
            // readers must round alike.
            case 6: std::snprintf(t, sizeof t, "%s0%s%llx", minus, one_of({"x", "X"}), std::uniform_int_distribution<unsigned long long>(1, 0x7fffffffffffffffULL)(rng_)); break;
            case 7: std::snprintf(t, sizeof t, "%s0x%X", minus, pick(1, 0xFFFF)); break;
            // Twenty-five digits are more than a 64-bit integer holds.
            case 8: std::snprintf(t, sizeof t, "%s123456789012345678901234%d", minus, pick(0, 9)); break;
        }
        return t;
    }

    // Nil is not among the results; table() writes it itself, which is how no global gets it. From
    // depth 12 on, the kinds that would be tables fall through to numbers, and that bounds the
    // nesting.
    void value(std::string& out, int depth) {
        int kind = pick(0, 9);
        if (kind <= 2 && depth < 12) return table(out, depth + 1);
        if (kind == 3 && depth == 0 && chance(5)) return chain(out, pick(20, 64));
        if (kind <= 5) { out += number(); return; }
        if (kind <= 8) { out += string_literal(); return; }
        out += chance(50) ? "true" : "false";
    }

    // Tables nested `levels` deep through one named field each.
    void chain(std::string& out, int levels) {
        for (int i = 0; i < levels; ++i) out += i % 2 ? "{ [\"k\"] = " : "{ k = ";
        out += "1";
        // The innermost table, closed first, gets a trailing comma, as does every third one after
        // it.
        for (int i = 0; i < levels; ++i) out += i % 3 ? " }" : ", }";
    }

    void key(std::string& out) {
        switch (pick(0, 3)) {
            case 0: out += name() + " = "; break;
            case 1: out += "[" + string_literal() + "] = "; break;
            case 2: out += "[\"" + std::string(one_of({"end", "nil", "true", "", "1", "while"})) + "\"]="; break;
            // Some of these are one key in two spellings: 1000 and 1e3 can meet in a table, where
            // the later entry must win. Positional entries reach index 10 at most, well below
            // 1000.
            case 3: out += "[" + std::string(one_of({"0", "-1", "1000", "1e3", "1001.0", "-42", "0x400"})) + "] = "; break;
        }
    }

    void table(std::string& out, int depth) {
        const bool wow = chance(60);
        // Up to depth 6 a table holds five entries on average, of which 0.92 * 0.3 are tables, so
        // about 1.4 per table and the tree widens. Below that, 1.5 entries give about 0.4, and it
        // dies out.
        const int entries = pick(0, depth > 6 ? 3 : 10);
        const std::string in(wow ? static_cast<std::size_t>(depth) : 0, '\t');
        out += wow ? "{\n" : "{";
        int position = 0;
        for (int i = 0; i < entries; ++i) {
            out += in;
            blanks(out, false);
            const bool positional = chance(50);
            if (!positional) key(out);
            // Under a key, nil removes an earlier entry of that key; in a positional entry it
            // still uses up an index.
            if (chance(8)) out += "nil";
            else value(out, depth);
            const bool last = i + 1 == entries;
            // A separator is required between entries and optional after the last.
            if (!last || chance(60)) out += chance(80) ? "," : ";";
            // Counts positional entries alone, nil ones included, as Lua numbers them. The line
            // end added next closes this comment; without it the next entry or the brace would be
            // swallowed.
            if (wow && positional) out += " -- [" + std::to_string(++position) + "]";
            out += wow ? "\n" : chance(50) ? " " : "";
        }
        if (wow) out += std::string(in.empty() ? 0 : in.size() - 1, '\t');
        out += "}";
    }

    std::mt19937_64 rng_;
};

TEST(SvDifferentialTest, GeneratedFilesMatchLua51) {
    const std::string lua = testing::find_on_path("lua5.1").string();
    ASSERT_FALSE(lua.empty()) << "lua5.1 is not on PATH (scripts/install-deps installs it)";
    testing::TempDir dir;
    testing::ProcessOptions options;
    options.env = testing::clean_env(dir.path().string());
    const std::string script = QBT_SOURCE_DIR "/tests/sv/dump.lua";

    int matched = 0;
    // One generator makes all files in turn, so file 7 comes out the same only after files 0 to 6
    // have been drawn.
    Generator gen(kSeed);
    for (int i = 0; i < kFiles; ++i) {
        const std::filesystem::path file = dir / ("file" + std::to_string(i) + ".lua");
        const std::string content = gen.file();
        testing::write_file(file, content);
        testing::ProcessResult ours = testing::run_process({SV_DUMP, file.string()}, options);
        testing::ProcessResult theirs = testing::run_process({lua, script, file.string()}, options);
        // A refusal by Lua means the generator wrote an invalid file, which ends the test; a mere
        // difference is recorded and the loop goes on.
        ASSERT_EQ(theirs.exit_code, 0) << "lua5.1 refused file " << i << ": " << theirs.err << "\n" << content;
        EXPECT_EQ(ours.exit_code, 0) << ours.out << ours.err;
        if (ours.out == theirs.out && ours.exit_code == 0) ++matched;
        else ADD_FAILURE() << "file " << i << " differs\n--- file\n" << content << "\n--- sv-dump\n" << ours.out
                           << "\n--- lua5.1\n" << theirs.out;
    }
    std::printf("[count] sv differential: %d of %d files matched lua5.1\n", matched, kFiles);
    EXPECT_EQ(matched, kFiles);
}

// The tool's own contract: exit statuses and the error line.
TEST(SvDifferentialTest, SvDumpReportsErrorsAndCounts) {
    testing::TempDir dir;
    testing::ProcessOptions options;
    options.env = testing::clean_env(dir.path().string());
    testing::write_file(dir / "bad.lua", "X = { 1 2 }");
    testing::write_file(dir / "good.lua", "X = { 1, { 2, 'a' } } Y = nil");
    testing::ProcessResult bad = testing::run_process({SV_DUMP, (dir / "bad.lua").string()}, options);
    EXPECT_EQ(bad.exit_code, 1);
    // Offsets count from 0: the 1 is at byte 6 and the 2, where a separator was due, at byte 8.
    EXPECT_EQ(bad.out, "error: expected , or } (at byte 8)\n");
    testing::ProcessResult count = testing::run_process({SV_DUMP, "--count", (dir / "good.lua").string()}, options);
    EXPECT_EQ(count.exit_code, 0);
    // The six are X's table, 1, the inner table, 2, 'a' and Y's nil; the positional indexes do not
    // count.
    EXPECT_EQ(count.out, "2 globals, 6 values\n");
    testing::ProcessResult missing = testing::run_process({SV_DUMP, (dir / "none.lua").string()}, options);
    // Status 2 is for a file that cannot be read, with the message on the error stream; a parse
    // error gives 1 and its line on standard output.
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
    // Bad UTF-8 makes the content unreadable, even behind a parse error.
    testing::write_file(dir / "latin1.lua", "X = { 1 2 } -- caf\xE9!");
    testing::ProcessResult latin1 = testing::run_process({SV_DUMP, (dir / "latin1.lua").string()}, options);
    EXPECT_EQ(latin1.exit_code, 2);
    EXPECT_EQ(latin1.out, "");
    // "X = { 1 2 } -- caf" takes bytes 0 to 17. E9 opens a three-byte character, but "!" cannot
    // continue it, so one byte is invalid.
    EXPECT_EQ(latin1.err, "sv-dump: " + (dir / "latin1.lua").string() + ": invalid utf-8 sequence of 1 bytes from index 18\n");
}

}  // namespace
}  // namespace qbt::sv
