#include "state/state_json.hpp"

#include <charconv>
#include <set>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "base/ascii.hpp"
#include "base/json_text.hpp"
#include "base/utf8.hpp"

namespace qbt::state {
namespace {

using Timestamps = RememberedMap;

void append_timestamps(std::string& out, const Timestamps& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, stamp] : map) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, key);
        out += ':';
        json::append_integer(out, stamp);
    }
    out += '}';
}

void append_packs(std::string& out, const std::map<std::string, PackEntry>& packs) {
    out += '{';
    bool first = true;
    for (const auto& [name, entry] : packs) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, name);
        out += ":[";
        json::append_string(out, entry.etag);
        out += ',';
        json::append_integer(out, entry.version);
        out += ']';
    }
    out += '}';
}

// A JSON number as a signed 64-bit integer: no fraction, no exponent, in range.
std::optional<std::int64_t> integer_from(std::string_view number) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Receives the reader's events and fills a CompanionState. Every handler
// returns false on the first event that breaks the file's rules, which stops
// the reader.
class StateHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StateHandler> {
public:
    explicit StateHandler(CompanionState& state) : state_(state) {}

    // null and true/false: only an unknown member may hold them.
    bool Default() { return skip_scalar(); }

    bool String(const char* str, rapidjson::SizeType length, bool) {
        std::string_view text(str, length);
        if (!utf8::is_valid(text)) return false;  // a lone low surrogate escape
        switch (expect_) {
        case Expect::client:
            state_.client = text;
            expect_ = Expect::member_name;
            return true;
        case Expect::pack_etag:
            pack_.etag = text;
            expect_ = Expect::pack_version;
            return true;
        default:
            return skip_scalar();
        }
    }

    bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
        if (expect_ != Expect::timestamp && expect_ != Expect::pack_version) return skip_scalar();
        auto value = integer_from(std::string_view(str, length));
        if (!value) return false;
        if (expect_ == Expect::timestamp) {
            (*timestamps_)[key_] = *value;
            expect_ = Expect::map_key;
        } else {
            pack_.version = *value;
            expect_ = Expect::pack_close;
        }
        return true;
    }

    bool Key(const char* str, rapidjson::SizeType length, bool) {
        std::string_view name(str, length);
        if (!utf8::is_valid(name)) return false;
        if (expect_ == Expect::member_name) return member(std::string(name));
        if (expect_ == Expect::map_key) {
            key_ = name;
            expect_ = timestamps_ ? Expect::timestamp : Expect::pack;
            return true;
        }
        return expect_ == Expect::skip;  // a name inside an unknown member
    }

    bool StartObject() {
        switch (expect_) {
        case Expect::root: expect_ = Expect::member_name; return true;
        case Expect::map: expect_ = Expect::map_key; return true;
        default: return open_skipped();
        }
    }

    bool EndObject(rapidjson::SizeType) {
        switch (expect_) {
        case Expect::member_name: expect_ = Expect::done; return true;
        case Expect::map_key: expect_ = Expect::member_name; return true;
        default: return close_skipped();
        }
    }

    bool StartArray() {
        if (expect_ != Expect::pack) return open_skipped();
        pack_ = PackEntry{};
        expect_ = Expect::pack_etag;
        return true;
    }

    bool EndArray(rapidjson::SizeType) {
        if (expect_ != Expect::pack_close) return close_skipped();
        state_.packs[key_] = std::move(pack_);  // a repeated name keeps the last
        expect_ = Expect::map_key;
        return true;
    }

private:
    // What the next event must be.
    enum class Expect {
        root,          // the opening brace of the file's object
        member_name,   // a top-level member name or the closing brace
        client,        // the client string
        map,           // the opening brace of packs, walks, timings or notes
        map_key,       // a key of that map or its closing brace
        timestamp,     // the integer of a walks, timings or notes entry
        pack,          // the opening bracket of a pack's array
        pack_etag,     // its first element, a string
        pack_version,  // its second element, an integer
        pack_close,    // its closing bracket
        skip,          // somewhere inside an unknown member's value
        done,          // after the file's object
    };

    // Starts the top-level member `name`.
    bool member(std::string name) {
        if (!seen_.insert(name).second) return false;
        timestamps_ = nullptr;
        if (name == "client") {
            expect_ = Expect::client;
        } else if (name == "packs") {
            expect_ = Expect::map;
        } else if (name == "walks" || name == "timings" || name == "notes") {
            timestamps_ = name == "walks" ? &state_.walks : name == "timings" ? &state_.timings : &state_.notes;
            expect_ = Expect::map;
        } else {
            expect_ = Expect::skip;
            skip_depth_ = 0;
        }
        return true;
    }

    // A scalar value is fine only inside an unknown member; it ends that
    // member when it is the whole value.
    bool skip_scalar() {
        if (expect_ != Expect::skip) return false;
        if (skip_depth_ == 0) expect_ = Expect::member_name;
        return true;
    }

    bool open_skipped() {
        if (expect_ != Expect::skip) return false;
        ++skip_depth_;
        return true;
    }

    bool close_skipped() {
        if (expect_ != Expect::skip || skip_depth_ == 0) return false;
        if (--skip_depth_ == 0) expect_ = Expect::member_name;
        return true;
    }

    CompanionState& state_;
    Expect expect_ = Expect::root;
    std::set<std::string> seen_;        // top-level member names so far
    Timestamps* timestamps_ = nullptr;  // the map being read; null for packs
    std::string key_;                   // the current map key
    PackEntry pack_;                    // the pack being read
    std::size_t skip_depth_ = 0;        // open objects and arrays of an unknown member
};


// RapidJSON rejects some valid numbers as too big for a double (1e400, an
// integer of 400 digits), even when it hands numbers over as text, and with
// them the whole file. The state keeps only integers, so a number with a
// fraction or an exponent, or with more digits than any 64-bit integer, is
// no value it keeps: each such number becomes "0.5e0" (with its minus sign),
// which a known member rejects just the same and an unknown one ignores.
// Only whole numbers of the JSON grammar are replaced, by another one of the
// same sign, so no text changes between readable and not. The replacement
// has an exponent of its own because the text after a number may look like
// one ("1e4e0"): after "0.5" that would read as one number ("0.5e0"), after
// "0.5e0" it stays an error ("0.5e0e0"). Returns `text` itself when nothing
// needs replacing, else the copy in `storage`.
std::string_view replace_long_numbers(std::string_view text, std::string& storage) {
    constexpr std::size_t kMaxIntegerDigits = 20;
    bool replaced = false;
    std::size_t copied = 0;  // text before this is in storage
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (c != '-' && !is_ascii_digit(c)) {
            ++i;
            continue;
        }
        std::size_t p = i + (c == '-' ? 1 : 0);
        std::size_t digits_start = p;
        if (p < n && text[p] == '0') {
            ++p;
        } else if (p < n && is_ascii_digit(text[p])) {
            while (p < n && is_ascii_digit(text[p])) ++p;
        } else {
            ++i;  // a minus sign without digits
            continue;
        }
        bool long_number = p - digits_start > kMaxIntegerDigits;
        if (p + 1 < n && text[p] == '.' && is_ascii_digit(text[p + 1])) {
            for (p += 1; p < n && is_ascii_digit(text[p]);) ++p;
            long_number = true;
        }
        if (p < n && (text[p] == 'e' || text[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < n && (text[q] == '+' || text[q] == '-')) ++q;
            if (q < n && is_ascii_digit(text[q])) {
                while (q < n && is_ascii_digit(text[q])) ++q;
                p = q;
                long_number = true;
            }
        }
        if (long_number) {
            if (!replaced) storage.reserve(text.size());
            replaced = true;
            storage.append(text.substr(copied, i - copied));
            storage.append(c == '-' ? "-0.5e0" : "0.5e0");
            copied = p;
        }
        i = p;
    }
    if (!replaced) return text;
    storage.append(text.substr(copied));
    return storage;
}

}  // namespace

std::string state_to_json(const CompanionState& state) {
    std::string out;
    // Room for the usual entry ("key":stamp, about 40 bytes) taken up front,
    // so that a large state is not copied again and again as the text grows,
    // nor held twice at its peak; room never written costs no memory.
    constexpr std::size_t kRoomPerEntry = 64;
    out.reserve(1024 + state.packs.size() * 256 +
                (state.walks.size() + state.timings.size() + state.notes.size()) * kRoomPerEntry);
    out += "{\"client\":";
    json::append_string(out, state.client);
    out += ",\"packs\":";
    append_packs(out, state.packs);
    out += ",\"walks\":";
    append_timestamps(out, state.walks);
    out += ",\"timings\":";
    append_timestamps(out, state.timings);
    out += ",\"notes\":";
    append_timestamps(out, state.notes);
    out += '}';
    return out;
}

std::optional<CompanionState> state_from_json(std::string_view text) {
    // The file must be UTF-8 as a whole, also where the reader would not look.
    if (!utf8::is_valid(text)) return std::nullopt;
    // Numbers as their text, so that fractions and range are ours to judge;
    // iterative, so that deep nesting in an unknown member cannot exhaust the
    // stack.
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                               rapidjson::kParseValidateEncodingFlag;
    std::string storage;
    text = replace_long_numbers(text, storage);
    CompanionState state;
    StateHandler handler(state);
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    if (reader.Parse<flags>(stream, handler).IsError()) return std::nullopt;
    // The reader takes a NUL byte for the end of its input; anything it left
    // unread is text after the object.
    if (stream.Tell() != text.size()) return std::nullopt;
    return state;
}

}  // namespace qbt::state
