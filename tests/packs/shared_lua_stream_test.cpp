// Shared.lua streamed to a sink a buffer at a time: the same bytes as the
// text built whole in memory, the same layout as when every member was
// measured before it was written, and nothing more for the sink once it
// failed or the conversion did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "pack_generator.hpp"
#include "pack_shapes.hpp"
#include "packs/pack_check.hpp"
#include "packs/shared_files.hpp"

namespace qbt::packs {
namespace {

using namespace pack_shapes;

// Keeps what it is given; from its `fail_at`-th write on (counted from 0),
// fails instead, and counts the writes it was asked for after that.
class CollectingSink : public LuaTextSink {
public:
    explicit CollectingSink(int fail_at = -1) : fail_at_(fail_at) {}

    Status write(std::string_view bytes) override {
        if (failed_) {
            ++writes_after_failure;
            return Error("again");
        }
        if (writes == fail_at_) {
            failed_ = true;
            return Error("No space left on device (os error 28)");
        }
        ++writes;
        largest_write = std::max(largest_write, bytes.size());
        text += bytes;
        return success();
    }

    std::string text;
    int writes = 0;
    std::size_t largest_write = 0;
    int writes_after_failure = 0;

private:
    int fail_at_;
    bool failed_ = false;
};

PackContents read(const std::string& json) {
    auto pack = read_pack(json, kSharedPackName);
    if (!pack.ok()) throw std::runtime_error(pack.error().one_line());
    return std::move(pack).value();
}

std::string in_memory(const PackContents& pack) {
    auto lua = build_shared_lua(kSharedPackName, pack.version, pack.source, pack.value());
    if (!lua.ok()) throw std::runtime_error(lua.error().one_line());
    return *lua;
}

Status stream(LuaTextSink& sink, const PackContents& pack, std::size_t buffer_bytes = kSharedLuaBufferBytes) {
    return write_shared_lua(sink, kSharedPackName, pack.version, pack.source, pack.value(), buffer_bytes);
}

// Where two texts first differ, for a message that does not print megabytes.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t at = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                                   b.begin())
                         .first -
                     a.begin();
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(at);
}

// FNV-1a, 64 bits.
std::uint64_t fingerprint(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
    return hash;
}

std::string long_strings_split() {
    const std::string s = long_string();
    return pack_with("\"a\":" + s + "," + long_name() + ":" + s + ",\"b\":" + integers(70'000) + ",\"c\":[" + s +
                     ",1]");
}

// Three long strings' text in one string, and a long name: one function.
std::string long_strings_whole() {
    const std::string s = long_string();
    const std::string inner = s.substr(1, s.size() - 2);
    return pack_with("\"a\":\"" + inner + inner + inner + "\"," + long_name() + ":[1," + s + "]");
}

TEST(SharedLuaStreamTest, StreamedTextIsTheTextBuiltInMemory) {
    struct Case {
        const char* name;
        std::string json;
    };
    const Case cases[] = {
        {"a small pack", pack_with("\"r\":{\"x\":[1,2.5,\"t\\u00e9\"]},\"source\":\"Sample\"")},
        {"the usual shape, 4 MiB", bench::generate_pack(4u << 20)},
        {"every place a member can take", pack_with(layout_mix())},
        {"long strings and names, split", long_strings_split()},
        {"long strings and names, one function", long_strings_whole()},
    };
    // The smallest buffer is raised to the writer's own minimum; members
    // held back then make it grow.
    const std::size_t buffers[] = {1, 100'000, kSharedLuaBufferBytes};
    for (const Case& c : cases) {
        const PackContents pack = read(c.json);
        const std::string whole = in_memory(pack);
        for (std::size_t buffer : buffers) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
            CollectingSink sink;
            ASSERT_TRUE(stream(sink, pack, buffer).ok());
            EXPECT_TRUE(sink.text == whole) << first_difference(sink.text, whole);
            if (buffer == kSharedLuaBufferBytes) {
                // Passed on in pieces of at most a buffer, a small text in one.
                EXPECT_LE(sink.largest_write, buffer);
                if (whole.size() <= buffer) {
                    EXPECT_EQ(sink.writes, 1);
                }
            }
        }
    }
}

// The fingerprints are those of the texts written when every member was
// measured before it was written. Counting a member's cost while writing
// it, and moving or splitting it only when it turns out not to fit, must
// lay out every pack the same: the same functions, chunks and statements.
// (The benchmark's generated packs are not used here: the order in which
// its random choices are drawn differs between compilers.)
TEST(SharedLuaStreamTest, TextsKeepTheLayoutOfMeasuredMembers) {
    struct Case {
        const char* name;
        std::string json;
        std::size_t size;
        std::uint64_t fingerprint;
    };
    std::string list_with_nulls = "[null";
    for (int i = 1; i < 150'000; ++i) list_with_nulls += i % 1000 == 0 ? ",null" : "," + std::to_string(1'000'000 + i);
    list_with_nulls += "]";
    const Case cases[] = {
        {"records under names, many functions' worth",
         pack_with("\"flights\":" + keyed_records(60'000) + ",\"more\":" + keyed_records(500)), 3'243'094,
         0xfd3a9a1abf3c0c40u},
        {"every place a member can take", pack_with(layout_mix()), 6'084'344, 0x9d1481b7068ed887u},
        {"long strings and names", long_strings_split(), 7'751'122, 0xaa6f6b8b226b6128u},
        {"records past one function", pack_with("\"records\":" + records(60'010)), 1'441'098, 0x2f38cb41e0f00275u},
        {"a list in chunks, nulls among them", pack_with("\"big\":" + list_with_nulls), 1'199'946,
         0xc63db4b8535f6ffeu},
        {"crowded nesting", pack_with("\"nest\":" + crowded_nesting(5) + ",\"after\":{\"x\":[1,2]}"), 1'360,
         0xe307ec0276765658u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lua = in_memory(read(c.json));
        EXPECT_EQ(lua.size(), c.size);
        EXPECT_EQ(fingerprint(lua), c.fingerprint);
    }
}

TEST(SharedLuaStreamTest, AFailedWriteEndsTheWriting) {
    const std::string packs[] = {bench::generate_pack(4u << 20), long_strings_whole()};
    for (const std::string& json : packs) {
        const PackContents pack = read(json);
        for (int fail_at : {0, 3}) {
            SCOPED_TRACE(std::to_string(json.size()) + " bytes of JSON, failing write " + std::to_string(fail_at));
            CollectingSink sink(fail_at);
            Status status = stream(sink, pack);
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error().full(), "No space left on device (os error 28)");
            EXPECT_EQ(sink.writes, fail_at);
            EXPECT_EQ(sink.writes_after_failure, 0);
        }
    }
}

TEST(SharedLuaStreamTest, AConversionErrorEndsTheWriting) {
    struct Case {
        const char* name;
        std::string json;
        bool text_passed;  // whether the sink had text before the error
    };
    // Members are written in name order: "zz" comes last.
    const std::string deep = ",\"zz\":[[[[[[[[1]]]]]]]]";
    const Case cases[] = {
        {"a small pack", pack_with("\"a\":[1,2]" + deep), false},
        {"after a buffer's worth, one function", pack_with("\"a\":\"" + std::string(1u << 20, 'x') + "\"" + deep),
         true},
        {"after a buffer's worth, split", pack_with("\"a\":" + integers(200'000) + deep), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingSink sink;
        Status status = stream(sink, read(c.json));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().full(), "pack is nested too deeply");
        EXPECT_EQ(sink.writes > 0, c.text_passed);
        EXPECT_LT(sink.text.size(), c.json.size()) << "the text stops at the error";
    }
}

}  // namespace
}  // namespace qbt::packs
