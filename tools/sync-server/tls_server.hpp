// A TLS server on 127.0.0.1: accepts connections and hands each, after its
// handshake, to a handler on a thread of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <openssl/ssl.h>

#include "base/result.hpp"
#include "connection.hpp"

namespace qbt::sync_server {

class TlsServer {
public:
    using Handler = std::function<void(Connection&)>;

    // Listens on 127.0.0.1:`port` (0 picks a free port) with the certificate
    // chain `cert` and private key `key`, and serves every connection with
    // `handler`. Fails with the system's or OpenSSL's message.
    static Result<std::unique_ptr<TlsServer>> start(const std::filesystem::path& cert,
                                                    const std::filesystem::path& key, int port, Handler handler);

    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // The port it listens on.
    int port() const { return port_; }

    // Stops accepting, cuts every open connection and waits for their
    // threads. Handlers should also be told (StopSignal) to end their waits.
    void stop();

private:
    struct Slot {
        std::thread thread;
        int fd = -1;  // -1 once the connection is closed
        bool finished = false;
    };

    TlsServer() = default;
    void accept_loop();
    void serve(Slot& slot, int id);
    // Joins the threads of finished connections.
    void reap();

    SSL_CTX* ctx_ = nullptr;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int port_ = 0;
    Handler handler_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<Slot> slots_;
    bool stopped_ = false;
};

}  // namespace qbt::sync_server
