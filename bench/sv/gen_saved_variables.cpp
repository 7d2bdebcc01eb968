// sv-bench-gen BYTES SEED OUT: writes a SavedVariables file of the addon's
// shape, as the game lays it out, of about BYTES bytes (never more).
//
// Records repeat the addon's fields: walks (18 fields), departures keyed
// "route@realm", flight times and trouble notes with short coordinate lists.
// Keys within a record come in one fixed unsorted order, as a hash table
// gives them; departure keys come in random order.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Shared by all the record writers below, so the output depends on the order of the draws: adding,
// removing or moving one changes everything drawn after it for the same seed.
std::mt19937_64 rng;

double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
// Both ends are included, so integer(0, 4) can pick any of five array elements.
long long integer(long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); }

// Lua 5.1 writes numbers with 14 significant digits.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.14g", v);
    return text;
}

std::string indent(int depth) { return std::string(static_cast<std::size_t>(depth), '\t'); }

// The value goes in as it stands and must already be Lua text: strings pass through quoted first,
// numbers and booleans do not.
void field(std::string& out, int depth, const char* key, const std::string& value) {
    out += indent(depth) + "[\"" + key + "\"] = " + value + ",\n";
}

// Escapes nothing, so the text must hold no quote, backslash or line break.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Appends one element of the walks list. Each field is a statement of its own, which fixes the
// order of both the keys and the draws.
void walk(std::string& out, long long at, int index) {
    out += indent(2) + "{\n";
    field(out, 3, "planYards", std::to_string(integer(10, 4000)));
    field(out, 3, "gy", number(uniform(-5000, 5000)));
    field(out, 3, "moving", number(uniform(5, 900)));
    field(out, 3, "version", quoted("1.4." + std::to_string(integer(0, 9))));
    field(out, 3, "sx", number(uniform(-5000, 5000)));
    field(out, 3, "at", std::to_string(at));
    field(out, 3, "mounted", number(uniform(0, 1)));
    field(out, 3, "replans", std::to_string(integer(0, 4)));
    field(out, 3, "speed", number(uniform(1, 30)));
    field(out, 3, "source", quoted(integer(0, 1) ? "taxi_node" : "manual"));
    field(out, 3, "planSeconds", number(uniform(5, 900)));
    field(out, 3, "map", std::to_string(integer(1, 2000)));
    field(out, 3, "walked", std::to_string(integer(10, 4000)));
    field(out, 3, "gx", number(uniform(-5000, 5000)));
    field(out, 3, "predicted", number(uniform(5, 900)));
    // True for about one walk in ten.
    field(out, 3, "resumed", integer(0, 9) == 0 ? "true" : "false");
    field(out, 3, "seconds", number(uniform(5, 900)));
    field(out, 3, "sy", number(uniform(-5000, 5000)));
    out += indent(2) + "}, -- [" + std::to_string(index) + "]\n";
}

void departure(std::string& out, long long at) {
    static const char* realms[] = {"Argent Dawn", "Kazzak", "Die Aldor", "Nethergarde Keep", "Пламегор"};
    std::string key = std::to_string(integer(1, 99999)) + "@" + realms[integer(0, 4)];
    out += indent(2) + "[\"" + key + "\"] = {\n";
    // Up to ten minutes either side of `at`. With ten digits before the point, the 14 significant
    // digits leave four decimals.
    field(out, 3, "t0", number(static_cast<double>(at) + uniform(-600, 600)));
    field(out, 3, "at", std::to_string(at));
    out += indent(2) + "},\n";
}

// Sits one level deeper than walks and notes, because its list is flights.log rather than a direct
// child of QuorbitDB.
void flight(std::string& out, long long at, int index) {
    out += indent(3) + "{\n";
    field(out, 4, "seconds", number(uniform(5, 1800)));
    field(out, 4, "hop", quoted(std::to_string(integer(1, 400)) + ">" + std::to_string(integer(1, 400))));
    field(out, 4, "at", std::to_string(at));
    out += indent(3) + "}, -- [" + std::to_string(index) + "]\n";
}

void note(std::string& out, long long at, int index) {
    static const char* kinds[] = {"stuck", "mob", "water", "fall"};
    out += indent(2) + "{\n";
    field(out, 3, "kind", quoted(kinds[integer(0, 3)]));
    // The index rises with each note, so ids do not repeat within a file.
    field(out, 3, "id", quoted("n-" + std::to_string(at) + "-" + std::to_string(index)));
    field(out, 3, "map", std::to_string(integer(1, 2000)));
    field(out, 3, "at", std::to_string(at));
    out += indent(3) + "[\"trail\"] = {\n";
    // The length is drawn once, in the loop's initialiser; drawing it in the condition would pick
    // a new limit on each turn.
    for (int i = 1, n = static_cast<int>(integer(2, 8)); i <= n; ++i)
        out += indent(4) + number(uniform(-5000, 5000)) + ", -- [" + std::to_string(i) + "]\n";
    out += indent(3) + "},\n";
    field(out, 3, "v", "1");
    out += indent(2) + "}, -- [" + std::to_string(index) + "]\n";
}

}  // namespace

// Fills departures, flights and notes to a fixed size first, then lets walks take up what remains,
// and only then joins the parts. Exits 2 on a wrong argument count and 1 when the file cannot be
// written.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: sv-bench-gen BYTES SEED OUT\n");
        return 2;
    }
    // Text that is not a number reads as 0, which yields the outer tables with no records in them.
    const std::size_t target = std::strtoull(argv[1], nullptr, 10);
    rng.seed(std::strtoull(argv[2], nullptr, 10));
    // A quarter of the bytes for each kind of record, walks taking the rest.
    std::string sections[4];
    // The three loops below each stop at the first record that reaches half of this. For 800000
    // bytes the share is 200000, so each section ends just past 100000 and walks get nearly
    // 500000.
    const std::size_t share = target / 4;
    // Carried on from one loop to the next, so times keep rising by 1 to 200 seconds across
    // departures, flights, notes and walks.
    long long at = 1'700'000'000;
    int i = 0;
    while (sections[1].size() < share / 2) departure(sections[1], at += integer(1, 200));
    for (i = 1; sections[2].size() < share / 2; ++i) flight(sections[2], at += integer(1, 200), i);
    for (i = 1; sections[3].size() < share / 2; ++i) note(sections[3], at += integer(1, 200), i);
    // The 300 bytes are set aside for the table headers, closing braces and single fields written
    // around the sections.
    const std::size_t frame = 300 + sections[1].size() + sections[2].size() + sections[3].size();
    std::string walks;
    // The 700 bytes leave room for one more walk, so that the last one added does not pass the
    // target. Written as a sum because target minus frame would wrap round, being unsigned, when
    // the target is the smaller; as it stands, no walk is written then.
    for (i = 1; frame + walks.size() + 700 < target; ++i) walk(walks, at += integer(1, 200), i);

    // The sections are laid out in another order than they were drawn in; moving them here leaves
    // their contents unchanged.
    std::string out = "\nQuorbitDB = {\n";
    out += indent(1) + "[\"notes\"] = {\n" + sections[3] + indent(1) + "},\n";
    field(out, 1, "shareWalks", "true");
    out += indent(1) + "[\"departures\"] = {\n" + sections[1] + indent(1) + "},\n";
    out += indent(1) + "[\"walks\"] = {\n" + walks + indent(1) + "},\n";
    out += indent(1) + "[\"flights\"] = {\n" + indent(2) + "[\"log\"] = {\n" + sections[2] + indent(2) + "},\n" +
           indent(1) + "},\n";
    field(out, 1, "schema", "3");
    out += "}\nQuorbitCharDB = nil\n";
    // Binary mode keeps each line break a single byte, so the file is as long as `out`.
    FILE* f = std::fopen(argv[3], "wb");
    // Closing counts as part of writing, since buffered bytes may reach the disk, or fail to, only
    // then.
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "sv-bench-gen: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
