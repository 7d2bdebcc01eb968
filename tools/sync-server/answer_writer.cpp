#include "answer_writer.hpp"

#include <string>

namespace qbt::sync_server {

namespace {

std::string_view reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Answers that never carry a body, and so no Content-Length either.
bool bodiless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// The head; a body that never ends has no length and closes the connection.
std::string head_of(const Answer& answer, bool endless_body) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(reason(answer.status)) + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    if (endless_body) head += "Connection: close\r\n";
    else if (!bodiless(answer.status)) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    return head + "\r\n";
}

// Writes x until the client closes the connection or the server stops; the
// connection never serves another request.
bool send_endless_body(Connection& connection, StopSignal& stop) {
    const std::string piece(16 * 1024, 'x');
    while (!stop.raised() && connection.write(piece)) {
    }
    connection.drop();
    return false;
}

}  // namespace

bool send_answer(Connection& connection, const Answer& answer, const Fault& fault, StopSignal& stop) {
    auto cut = [&] {
        connection.drop();
        return false;
    };
    if (fault.drop == Drop::before_head) return cut();
    if (fault.stall_head.count() > 0 && !stop.sleep_for(fault.stall_head)) return cut();
    if (!connection.write(head_of(answer, fault.endless_body))) return false;
    if (fault.endless_body) return send_endless_body(connection, stop);

    std::string_view body = bodiless(answer.status) ? std::string_view() : std::string_view(answer.body);
    std::string_view first_half = body.substr(0, body.size() / 2);
    if (fault.drop == Drop::mid_body) {
        connection.write(first_half);
        return cut();
    }
    if (fault.stall_body.count() > 0) {
        if (!connection.write(first_half) || !stop.sleep_for(fault.stall_body)) return cut();
        return connection.write(body.substr(first_half.size()));
    }
    if (fault.trickle.count() > 0) {
        constexpr std::size_t pieces = 10;
        std::size_t piece = (body.size() + pieces - 1) / pieces;
        for (std::size_t at = 0; at < body.size(); at += piece) {
            if (at > 0 && !stop.sleep_for(fault.trickle)) return cut();
            if (!connection.write(body.substr(at, piece))) return false;
        }
        return true;
    }
    return connection.write(body);
}

}  // namespace qbt::sync_server
