/*
 * Runs the request loop of one connection: reads a request, gets its answer from the routes, logs
 * it, then sends it under the fault that belongs to it. The loop ends after an unreadable request,
 * a failed send or a request that asks to close.
 */
#include "sync_service.hpp"

#include "answer_writer.hpp"

namespace qbt::sync_server {

namespace {

// An HTTP/1.0 request closes the connection whatever its Connection header says.
bool asks_to_close(const HttpRequest& request) {
    auto connection = request.header("Connection");
    return (connection && *connection == "close") || request.version == "HTTP/1.0";
}

}  // namespace

void SyncService::serve(Connection& connection) {
    while (true) {
        Connection::Incoming incoming = connection.read_request();
        if (!incoming.request) {
            if (incoming.error_status != 0) {
                if (log != nullptr) log->record_unreadable(connection, incoming.error_status);
                Answer answer;
                answer.status = incoming.error_status;
                answer.headers = {{"Connection", "close"}};
                send_answer(connection, answer, Fault{}, stop);
            }
            return;
        }
        const HttpRequest& request = *incoming.request;
        Answer answer = routes.answer(request);
        bool closing = asks_to_close(request);
        // Added before logging, so that the log is given the header too.
        if (closing) answer.headers.emplace_back("Connection", "close");
        if (log != nullptr) log->record(connection, request, answer);
        // The same numbered fault as the one that chose the status.
        Fault fault = answer.endpoint ? faults.of(*answer.endpoint, answer.number) : Fault{};
        if (!send_answer(connection, answer, fault, stop) || closing) return;
    }
}

}  // namespace qbt::sync_server
