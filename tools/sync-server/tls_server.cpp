/*
 * Sets up the TLS context and the loopback socket, then runs one acceptor thread and a thread per
 * connection. Each connection has a slot in a list: the acceptor adds it, the connection's thread
 * marks it finished, and that thread is joined at a later accept or on stop. The mutex guards the
 * list and the slots' descriptors and flags; connection threads are joined outside it, because
 * they need it themselves to finish. A byte in a pipe wakes the acceptor when it has to stop.
 */
#include "tls_server.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qbt::sync_server {

namespace {

// Takes the oldest error from this thread's OpenSSL queue and drops the rest, so that they can't
// turn up in a later message.
std::string openssl_message() {
    char text[256] = "unknown OpenSSL error";
    if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

Error system_error(const std::string& what) { return Error(what).caused_by(std::strerror(errno)); }

// Records the protocol names the client offers (in the string set as the
// connection's app data) and picks "http/1.1" when it is among them.
int select_alpn(SSL* ssl, const unsigned char** out, unsigned char* out_length, const unsigned char* in,
                unsigned int in_length, void*) {
    auto* offered = static_cast<std::string*>(SSL_get_app_data(ssl));
    int result = SSL_TLSEXT_ERR_NOACK;
    offered->clear();
    // Each name follows a byte with its length: for h2 and http/1.1 the 12 bytes are 2, "h2", 8,
    // "http/1.1", so i goes 0, 3, 12 and the string becomes "h2,http/1.1". A length that runs past
    // the end stops the walk.
    for (unsigned int i = 0; i < in_length;) {
        unsigned int length = in[i];
        if (i + 1 + length > in_length) break;
        std::string_view name(reinterpret_cast<const char*>(in + i + 1), length);
        if (!offered->empty()) *offered += ',';
        *offered += name;
        if (name == "http/1.1" && result != SSL_TLSEXT_ERR_OK) {
            *out = in + i + 1;
            *out_length = static_cast<unsigned char>(length);
            result = SSL_TLSEXT_ERR_OK;
        }
        i += 1 + length;
    }
    return result;
}

}  // namespace

Result<std::unique_ptr<TlsServer>> TlsServer::start(const std::filesystem::path& cert,
                                                    const std::filesystem::path& key, int port, Handler handler) {
    // Owned from here on, so an early return below runs the destructor, which releases just what
    // has been made: the members start as null or -1.
    std::unique_ptr<TlsServer> server(new TlsServer());
    server->handler_ = std::move(handler);

    server->ctx_ = SSL_CTX_new(TLS_server_method());
    if (server->ctx_ == nullptr) return Error("cannot make a TLS context").caused_by(openssl_message());
    if (SSL_CTX_use_certificate_chain_file(server->ctx_, cert.c_str()) != 1)
        return Error("cannot load the certificate " + cert.string()).caused_by(openssl_message());
    if (SSL_CTX_use_PrivateKey_file(server->ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(server->ctx_) != 1)
        return Error("cannot load the private key " + key.string()).caused_by(openssl_message());
    SSL_CTX_set_alpn_select_cb(server->ctx_, select_alpn, nullptr);

    server->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listen_fd_ < 0) return system_error("cannot make a socket");
    int on = 1;
    ::setsockopt(server->listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(server->listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return system_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    if (::listen(server->listen_fd_, 64) != 0) return system_error("cannot listen");
    // With port 0 the system picks the port, so the real one has to be read back.
    socklen_t length = sizeof address;
    if (::getsockname(server->listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return system_error("cannot read the port");
    server->port_ = ntohs(address.sin_port);
    if (::pipe2(server->wake_pipe_, O_CLOEXEC) != 0) return system_error("cannot make a pipe");

    // Started last, since the thread uses the context, socket, pipe and handler set above.
    server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
    return server;
}

TlsServer::~TlsServer() {
    stop();
    for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]})
        if (fd >= 0) ::close(fd);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

void TlsServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    // Joined before the connections are cut, so that none can be added afterwards. There is no
    // thread to join when start failed early.
    if (acceptor_.joinable()) {
        char byte = 0;
        (void)!::write(wake_pipe_[1], &byte, 1);
        acceptor_.join();
    }
    std::list<Slot> slots;
    {
        std::lock_guard lock(mutex_);
        // The shutdown makes a thread blocked on its socket return; closing stays with that
        // thread. A slot at -1 is skipped, as its descriptor is already closed.
        for (Slot& slot : slots_)
            if (slot.fd >= 0) ::shutdown(slot.fd, SHUT_RDWR);
        // Splicing moves the list nodes themselves, so the Slot references held by running threads
        // stay valid.
        slots.splice(slots.end(), slots_);
    }
    for (Slot& slot : slots) slot.thread.join();
}

void TlsServer::accept_loop() {
    int next_id = 1;
    while (true) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        reap();
        // Held until the thread is stored in its slot: serve takes the same lock first, so it
        // can't mark the slot finished before there is a thread to join.
        std::lock_guard lock(mutex_);
        Slot& slot = slots_.emplace_back();
        slot.fd = fd;
        slot.thread = std::thread([this, &slot, id = next_id++] { serve(slot, id); });
    }
}

void TlsServer::serve(Slot& slot, int id) {
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = slot.fd;
    }
    // A client that goes quiet must not hold a thread for ever.
    timeval idle{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
    // An answer goes out as a head and a body: without this the body would
    // wait for the client's delayed acknowledgement of the head (about 40 ms).
    int no_delay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);

    std::string offered = "none";
    SSL* ssl = SSL_new(ctx_);
    if (ssl != nullptr) {
        SSL_set_app_data(ssl, &offered);
        if (SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
            Connection connection(ssl, fd, id, offered);
            handler_(connection);
            if (!connection.dropped()) SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    ERR_clear_error();
    // Closing and setting -1 happen under one lock, so stop never shuts down a descriptor number
    // that the system has since reused.
    std::lock_guard lock(mutex_);
    ::close(fd);
    slot.fd = -1;
    slot.finished = true;
}

void TlsServer::reap() {
    std::list<Slot> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end();) {
            auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), slots_, it);
            it = next;
        }
    }
    for (Slot& slot : finished) slot.thread.join();
}

}  // namespace qbt::sync_server
