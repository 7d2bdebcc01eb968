#include "packs/pack_step.hpp"

#include <memory>
#include <optional>
#include <string>

#include "net/status_text.hpp"
#include "packs/pack_check.hpp"
#include "packs/shared_files.hpp"
#include "packs/toc_version.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "state/atomic_file.hpp"
#include "state/state_file.hpp"

namespace qbt::packs {
namespace {

namespace fs = std::filesystem;

// How much of the .toc file is read at a time.
constexpr std::size_t kTocPieceBytes = 64 * 1024;

// An entity tag is used only when every byte is visible ASCII or a tab, so
// that neither the server nor an edited state file can put a line break into
// a request header.
bool is_usable_tag(std::string_view tag) {
    for (char c : tag) {
        auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

// The data version the installed addon's .toc file records, if any. The
// file is read in pieces, however large it is: a player may have edited it,
// and its version line may stand anywhere. A file that cannot be read, or
// an entry that is no regular file (a FIFO, a device), records none.
std::optional<std::int64_t> installed_version(const fs::path& toc_path) {
    auto file = platform::open_for_reading(toc_path);
    if (!file.ok()) return std::nullopt;
    auto piece = std::make_unique<char[]>(kTocPieceBytes);
    TocVersionReader reader;
    while (!reader.settled_on_nothing()) {
        auto got = file->read_some(piece.get(), kTocPieceBytes);
        if (!got.ok()) return std::nullopt;
        if (*got == 0) break;
        reader.add({piece.get(), *got});
    }
    return reader.result();
}

// The request, conditional only when the installed addon is at least as new
// as the recorded pack: otherwise the pack is always fetched whole.
net::Request pack_request(const PackContext& context, std::string_view base,
                          std::optional<std::int64_t> installed) {
    net::Request request;
    request.method = net::Method::get;
    request.url = std::string(base) + "/v1/packs/" + std::string(kSharedPackName);
    request.max_body = kMaxPackBytes + 1;
    auto recorded = context.state.packs.find(std::string(kSharedPackName));
    if (recorded != context.state.packs.end() && installed && *installed >= recorded->second.version &&
        is_usable_tag(recorded->second.etag)) {
        request.headers.push_back({"If-None-Match", recorded->second.etag});
    }
    return request;
}

// Shared.lua as write_shared_lua() makes it, streamed into an atomic
// replacement that begins with the first text: a pack whose conversion
// fails before it fills the first buffer leaves the game folder as it was,
// and one that fails later leaves no temporary file behind.
class SharedLuaFile : public LuaTextSink {
public:
    explicit SharedLuaFile(fs::path destination) : destination_(std::move(destination)) {}

    Status write(std::string_view bytes) override {
        if (!file_) {
            QBT_TRY_ASSIGN(state::AtomicFileWriter file,
                           state::AtomicFileWriter::create(destination_, platform::Privacy::ordinary));
            file_.emplace(std::move(file));
        }
        return file_->append(bytes);
    }

    // Puts what was written in place of the old file.
    Status commit() {
        if (!file_) QBT_TRY(write({}));
        return file_->commit();
    }

private:
    fs::path destination_;
    std::optional<state::AtomicFileWriter> file_;
};

// Takes the text and keeps none of it: for a conversion only checked.
class Nowhere : public LuaTextSink {
public:
    Status write(std::string_view) override { return success(); }
};

// Writes Shared.lua, then the .toc file that names the new version, and
// tells the user.
Status install(PackContext& context, const fs::path& shared_dir, const fs::path& toc_path,
               const PackContents& pack, std::optional<std::int64_t> installed) {
    SharedLuaFile shared_lua(shared_dir / kSharedLuaName);
    QBT_TRY(write_shared_lua(shared_lua, kSharedPackName, pack.version, pack.source, pack.value()));
    QBT_TRY(shared_lua.commit());
    QBT_TRY(state::write_atomic(toc_path, build_shared_toc(pack.version)));
    std::string was = installed ? std::to_string(*installed) : "none";
    print_progress(context.output, "installed " + std::string(kSharedPackName) + " data " +
                                       std::to_string(pack.version) + " (was " + was + "); /reload to use it");
    return success();
}

}  // namespace

Status run_pack_step(PackContext& context, const fs::path& addon_dir, std::string_view base,
                     Clock::Monotonic::time_point now) {
    context.next_pack_time = now + kPackInterval;

    fs::path addons_dir = addon_dir.has_parent_path() ? addon_dir.parent_path() : addon_dir;
    fs::path shared_dir = addons_dir / kSharedPackName;
    fs::path toc_path = shared_dir / (std::string(kSharedPackName) + ".toc");

    if (!context.http_client) return Error("no HTTP client");
    std::optional<std::int64_t> installed = installed_version(toc_path);

    QBT_TRY_ASSIGN(net::Response response, context.http_client->send(pack_request(context, base, installed)));
    if (response.status == 304) return success();
    if (response.status < 200 || response.status > 299)
        return Error("pack server returned " + net::describe_status(response.status));

    std::string etag;
    if (auto header = response.header("etag"); header && !header->empty() && is_usable_tag(*header))
        etag = std::string(*header);
    if (response.body_failure) return std::move(*response.body_failure);
    if (response.body.size() > kMaxPackBytes) return Error("pack is too large");

    QBT_TRY_ASSIGN(PackContents pack, read_pack(std::move(response.body), kSharedPackName));
    // What the reader freed goes back before the conversion takes its
    // buffer, so that the two do not add up on top of the tree.
    platform::release_free_memory();
    if (!installed || *installed < pack.version) {
        QBT_TRY(install(context, shared_dir, toc_path, pack, installed));
    } else {
        // Nothing to install, but a pack that does not convert is not recorded.
        Nowhere nowhere;
        QBT_TRY(write_shared_lua(nowhere, kSharedPackName, pack.version, pack.source, pack.value()));
    }

    context.state.packs[std::string(kSharedPackName)] = state::PackEntry{etag, pack.version};
    return state::save_state(context.state, context.state_dir);
}

}  // namespace qbt::packs
