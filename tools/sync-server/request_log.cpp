/*
 * Appends one text record per request to the log file. Both record functions build the whole
 * record first and write it under mutex_ in a single step, so records from different connections
 * do not mix. The flush lets a test read a record as soon as the call returns.
 */
#include "request_log.hpp"

#include <cerrno>
#include <cstring>

namespace qbt::sync_server {

Result<std::unique_ptr<RequestLog>> RequestLog::open(const std::filesystem::path& path) {
    // Held by pointer because the mutex makes a RequestLog immovable.
    auto log = std::make_unique<RequestLog>();
    log->out_.open(path, std::ios::binary | std::ios::app);
    if (!log->out_) return Error("cannot open the log " + path.string()).caused_by(std::strerror(errno));
    return log;
}

void RequestLog::record(const Connection& connection, const HttpRequest& request, const Answer& answer) {
    std::string text = "* connection " + std::to_string(connection.id()) + " alpn " + connection.alpn_offered() + "\n";
    for (const auto& line : request.head_lines) text += line + "\n";
    text += "* answer " + std::to_string(answer.status);
    if (!answer.note.empty()) text += " " + answer.note;
    text += "\n\n";
    std::lock_guard lock(mutex_);
    out_ << text << std::flush;
}

// There are no head lines to show here, since read_request() hands back only a status in this
// case.
void RequestLog::record_unreadable(const Connection& connection, int status) {
    std::string text = "* connection " + std::to_string(connection.id()) + " alpn " + connection.alpn_offered() +
                       "\n* answer " + std::to_string(status) + " unreadable request\n\n";
    std::lock_guard lock(mutex_);
    out_ << text << std::flush;
}

}  // namespace qbt::sync_server
