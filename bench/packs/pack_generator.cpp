/*
 * Builds a JSON pack by appending to one string, front to back, with no document tree in between.
 * Values come from a generator with a fixed seed, so a given build makes the same text for the
 * same size. Routes, flights and realms are written in turn, each until the whole output reaches
 * that section's share of the budget. The order of draws matters: one more or one fewer changes
 * all that follows.
 */
#include "pack_generator.hpp"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>

namespace qbt::bench {
namespace {

constexpr std::string_view kPlaces[] = {
    "Orgrimmar", "Undercity", "Thunder Bluff", "Stormwind City", "Ironforge", "Darnassus",
    "Menethil Harbor", "Theramore Isle", "Ratchet", "Booty Bay", "Auberdine", "Grom'gol Base Camp",
    "Crossroads", "Everlook", "Gadgetzan", "Light's Hope Chapel", "Tarren Mill", "Refuge Pointe",
    "Astranaar", "Feathermoon Stronghold", "Camp Taurajo", "Sentinel Hill", "Lakeshire", "Kargath",
};
constexpr std::string_view kKinds[] = {"boat", "zeppelin", "tram", "flight", "walk"};
// The non-ASCII names put multi-byte characters into the keys of the realms section.
constexpr std::string_view kRealms[] = {
    "Nordrassil", "Ysondre", "Festung der St\u00fcrme", "Conseil des Ombres", "Mal'Ganis",
    "Zirkel des Cenarius", "Les Clairvoyants", "Kul Tiras", "Arathor", "Dun Modr", "Kirin Tor",
    "Die Aldor", "Tyrande", "Sen'jin", "Blutkessel", "\u00c9clipsiens",
};
constexpr std::string_view kRegions[] = {"EU", "US", "KR", "TW"};
// The empty note, the quoted word and the dash give a parser an empty string, escapes and
// multi-byte text to handle.
constexpr std::string_view kNotes[] = {
    "",
    "waits at the dock for about a minute",
    "sometimes leaves early after a server restart",
    "watch for the \"long\" route on weekends",
    "path goes through the tunnel \u2014 mind the guards",
};

// Appends JSON tokens to a string it doesn't own, which must outlive it. It tracks no nesting:
// commas, brackets and braces are up to the caller, through raw().
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void raw(std::string_view text) { out_ += text; }
    void key(std::string_view name) {
        string(name);
        out_ += ':';
    }
    void string(std::string_view text) {
        out_ += '"';
        for (char c : text) {
            // Turns "long" into \"long\". Control characters are not escaped, so the texts passed
            // in must hold none.
            if (c == '"' || c == '\\') out_ += '\\';
            out_ += c;
        }
        out_ += '"';
    }
    void integer(std::int64_t value) { out_ += std::to_string(value); }
    void number(double value, int decimals) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        out_ += text;
    }

private:
    std::string& out_;
};

}  // namespace

std::string generate_pack(std::size_t max_size) {
    // Raw engine output with a remainder is used throughout, since the standard fixes the engine's
    // sequence but leaves the results of its distributions to each library.
    std::mt19937_64 random(20240501);
    auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    // Both ends are included: between(4, 16) takes a remainder of 13, 0 to 12, and adds 4. `hi`
    // must not be below `lo`.
    auto between = [&](std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(hi - lo + 1));
    };
    auto fraction = [&] { return static_cast<double>(random() % 1'000'000) / 1'000'000.0; };

    std::string out;
    // Reserving the full size up front spares the string from growing and copying itself on the
    // way.
    out.reserve(max_size);
    Writer w(out);
    // A fixed time instead of the clock keeps the times the same from run to run.
    const std::int64_t now = 1714550400;
    w.raw("{");
    w.key("pack"), w.string("Quorbit_Shared"), w.raw(",");
    w.key("version"), w.integer(20240501), w.raw(",");
    w.key("source"), w.string("quorbit-sync 0.1.0 (eu-1)"), w.raw(",");
    w.key("generated"), w.integer(now), w.raw(",");

    // Each section gets about a third of the room; the last entries and the closing text may pass it by a little.
    const std::size_t budget = max_size - 512;
    // Measures the whole output, not the section: for 16 MiB the budget is 16776704, so routes
    // stop at 5592234 bytes, and what they run over comes out of the flights' share.
    auto section_full = [&](int section) { return out.size() >= budget * static_cast<std::size_t>(section) / 3; };

    w.key("routes"), w.raw("[");
    for (int id = 1; !section_full(1); ++id) {
        if (id > 1) w.raw(",");
        w.raw("{");
        w.key("id"), w.integer(id), w.raw(",");
        w.key("kind"), w.string(pick(kKinds)), w.raw(",");
        w.key("from"), w.string(pick(kPlaces)), w.raw(",");
        w.key("to"), w.string(pick(kPlaces)), w.raw(",");
        w.key("period"), w.number(120 + fraction() * 600, 2), w.raw(",");
        w.key("offset"), w.number(fraction() * 300, 3), w.raw(",");
        w.key("confidence"), w.number(fraction(), 4), w.raw(",");
        w.key("sightings"), w.raw("[");
        std::int64_t seen = now - between(0, 86400);
        for (std::int64_t i = 0, n = between(4, 16); i < n; ++i) {
            if (i) w.raw(",");
            // Adds before writing, so the list rises strictly: a start of now - 1000 with steps
            // 300 and 500 writes now - 700, then now - 200.
            w.integer(seen += between(200, 900));
        }
        w.raw("],");
        w.key("notes"), w.string(pick(kNotes));
        w.raw("}");
    }
    w.raw("],");

    w.key("flights"), w.raw("{");
    for (int n = 0; !section_full(2); ++n) {
        if (n) w.raw(",");
        // The running number keeps keys unique when a pair is drawn twice, as in 12-300-0 and
        // 12-300-7.
        w.key(std::to_string(between(1, 400)) + "-" + std::to_string(between(1, 400)) + "-" + std::to_string(n));
        w.raw("{");
        w.key("from"), w.string(pick(kPlaces)), w.raw(",");
        w.key("to"), w.string(pick(kPlaces)), w.raw(",");
        w.key("seconds"), w.raw("[");
        std::int64_t base = between(60, 900);
        for (std::int64_t i = 0, count = between(3, 12); i < count; ++i) {
            if (i) w.raw(",");
            w.integer(base + between(-5, 5));
        }
        w.raw("],");
        // Not worked out from the list above: a base of 300 gives a value from 300.0 to 301.0.
        w.key("median"), w.number(static_cast<double>(base) + fraction(), 1), w.raw(",");
        w.key("samples"), w.integer(between(3, 400)), w.raw(",");
        w.key("updated"), w.integer(now - between(0, 30 * 86400));
        w.raw("}");
    }
    w.raw("},");

    w.key("realms"), w.raw("{");
    for (int n = 0; !section_full(3); ++n) {
        if (n) w.raw(",");
        w.key(std::string(pick(kRealms)) + " " + std::to_string(n));
        w.raw("{");
        w.key("region"), w.string(pick(kRegions)), w.raw(",");
        w.key("routes"), w.raw("{");
        // The budget is checked for each entry here, because a realm with 24 of them could outgrow
        // the 512 bytes held back for the end of the text.
        for (std::int64_t i = 0, count = between(4, 24); i < count && out.size() < budget; ++i) {
            if (i) w.raw(",");
            w.key(std::to_string(between(1, 5000)));
            w.raw("{");
            w.key("offset"), w.number(fraction() * 600 - 300, 2), w.raw(",");
            w.key("seen"), w.integer(now - between(0, 86400)), w.raw(",");
            w.key("count"), w.integer(between(1, 99));
            w.raw("}");
        }
        w.raw("}}");
    }
    // Closes the realms and then the pack itself, which makes the text complete JSON.
    w.raw("}}");
    return out;
}

}  // namespace qbt::bench
