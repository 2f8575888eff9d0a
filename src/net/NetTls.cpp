/*
 * Wraps OpenSSL around a connected non-blocking socket. Start builds a context and an SSL object
 * for each session, owned and freed together by State. It sets TLS 1.2 as the minimum, peer
 * verification against the default paths plus an optional extra CA file, and the expected name or
 * address, may seed a session to resume, and then drives SSL_connect. Read, Write and Finish each
 * repeat their OpenSSL call, polling through WaitAfter for whichever direction OpenSSL asks for,
 * under the caller's deadline and with SIGPIPE held back.
 */
#include "net/NetTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace qb {

namespace {

std::string OpenSslReason() {
    // Takes the oldest queued error and clears the rest, so later calls start clean. With an empty
    // queue it falls back on errno, which callers set to 0 before each OpenSSL call; an errno of 0
    // then means the peer closed.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return errno != 0 ? std::strerror(errno) : "the connection was closed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpAddress(const std::string& host) {
    // Big enough for either an IPv4 or an IPv6 address.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

struct NetTlsSession::State {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int fd = -1;
    ~State() {
        // The SSL object is freed before the context it was made from.
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
    }
    // Waits for what OpenSSL asked for after a call that returned `rc`. False with
    // `error` set when that is not a wait, or the wait fails.
    bool WaitAfter(int rc, NetDeadline deadline, std::string& error) {
        int why = SSL_get_error(ssl, rc);
        // The direction comes from OpenSSL, not from the caller: a read can need to write, and a
        // write can need to read.
        short events = why == SSL_ERROR_WANT_READ    ? POLLIN
                       : why == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                     : 0;
        if (events == 0) {
            error = why == SSL_ERROR_ZERO_RETURN ? "the server closed the secure connection"
                                                 : OpenSslReason();
            return false;
        }
        return NetWaitReady(fd, events, deadline, error);
    }
};

NetTlsSession::NetTlsSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

NetTlsSession::~NetTlsSession() = default;

std::unique_ptr<NetTlsSession> NetTlsSession::Start(int fd, const std::string& host,
                                                    const std::string& extraCaFile,
                                                    NetDeadline deadline, std::string& error) {
    return Start(fd, host, extraCaFile, deadline, error, nullptr);
}

std::unique_ptr<NetTlsSession> NetTlsSession::Start(int fd, const std::string& host,
                                                    const std::string& extraCaFile,
                                                    NetDeadline deadline, std::string& error,
                                                    const NetTlsSession* resumeFrom) {
    // Clears any error left by earlier OpenSSL calls, so it is not reported as this one's.
    ERR_clear_error();
    auto state = std::make_unique<State>();
    state->fd = fd;
    state->ctx = SSL_CTX_new(TLS_client_method());
    if (!state->ctx) {
        error = "TLS is not available: " + OpenSslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(state->ctx, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER and no callback, an untrusted certificate makes the handshake fail.
    SSL_CTX_set_verify(state->ctx, SSL_VERIFY_PEER, nullptr);
    // Missing default paths are not fatal, since the extra CA file may still provide trust.
    if (SSL_CTX_set_default_verify_paths(state->ctx) != 1) ERR_clear_error();
    if (!extraCaFile.empty() &&
        SSL_CTX_load_verify_locations(state->ctx, extraCaFile.c_str(), nullptr) != 1) {
        error =
            "Can't read the trusted certificate file \"" + extraCaFile + "\": " + OpenSslReason();
        return nullptr;
    }
    state->ssl = SSL_new(state->ctx);
    if (!state->ssl || SSL_set_fd(state->ssl, fd) != 1) {
        error = "TLS is not available: " + OpenSslReason();
        return nullptr;
    }
    // The certificate must name the host as the user wrote it: a DNS name or an address.
    if (!IsIpAddress(host)) SSL_set_tlsext_host_name(state->ssl, host.c_str());
    // A wildcard only matches a whole leftmost label.
    SSL_set_hostflags(state->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool hostSet = IsIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(
                                                 SSL_get0_param(state->ssl), host.c_str()) == 1
                                           : SSL_set1_host(state->ssl, host.c_str()) == 1;
    if (!hostSet) {
        error = "TLS is not available: " + OpenSslReason();
        return nullptr;
    }
    if (resumeFrom) {
        // A session that cannot be resumed only costs a full handshake.
        if (SSL_SESSION* session = SSL_get1_session(resumeFrom->state_->ssl)) {
            if (SSL_set_session(state->ssl, session) != 1) ERR_clear_error();
            SSL_SESSION_free(session);
        }
    }
    NetSigpipeHold hold;
    for (;;) {
        errno = 0;
        int rc = SSL_connect(state->ssl);
        if (rc == 1) break;
        // The verification result is checked on every failed attempt before it is treated as a
        // wait, so a bad certificate gives a specific message instead of OpenSSL's generic error.
        long verify = SSL_get_verify_result(state->ssl);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
                error = "The server's certificate is not valid for \"" + host + "\".";
            else
                error = "The server's certificate is not trusted: " +
                        std::string(X509_verify_cert_error_string(verify)) + ".";
            return nullptr;
        }
        std::string reason;
        if (!state->WaitAfter(rc, deadline, reason)) {
            error = "The secure connection to " + host + " failed: " + reason + ".";
            return nullptr;
        }
    }
    return std::unique_ptr<NetTlsSession>(new NetTlsSession(std::move(state)));
}

long NetTlsSession::Read(char* buffer, std::size_t size, NetDeadline deadline, std::string& error) {
    NetSigpipeHold hold;
    for (;;) {
        errno = 0;
        // The size is capped at 2^30 to fit SSL_read's int argument. SSL_ERROR_ZERO_RETURN is the
        // peer's closing alert and gives 0, the end of the stream.
        int rc = SSL_read(state_->ssl, buffer, int(size > 0x40000000 ? 0x40000000 : size));
        if (rc > 0) return rc;
        if (SSL_get_error(state_->ssl, rc) == SSL_ERROR_ZERO_RETURN) return 0;
        if (!state_->WaitAfter(rc, deadline, error)) return -1;
    }
}

bool NetTlsSession::Write(const char* data, std::size_t size, NetDeadline deadline,
                          std::string& error) {
    NetSigpipeHold hold;
    while (size > 0) {
        errno = 0;
        // Large buffers go out in chunks of 2^30 bytes, which fit SSL_write's int argument.
        int chunk = int(size > 0x40000000 ? 0x40000000 : size);
        int rc = SSL_write(state_->ssl, data, chunk);
        if (rc > 0) {
            data += rc;
            size -= std::size_t(rc);
            continue;
        }
        if (!state_->WaitAfter(rc, deadline, error)) return false;
    }
    return true;
}

bool NetTlsSession::Finish(NetDeadline deadline, std::string& error) {
    NetSigpipeHold hold;
    for (;;) {
        errno = 0;
        int rc = SSL_shutdown(state_->ssl);
        // 0: our alert is sent and the peer's has not come yet, which is not awaited.
        if (rc >= 0) return true;
        // A negative result may only mean the socket is not ready, so WaitAfter waits or reports
        // the error.
        if (!state_->WaitAfter(rc, deadline, error)) return false;
    }
}

void NetTlsSession::Shutdown() {
    NetSigpipeHold hold;
    // One attempt with no waiting, and any error is dropped; Close uses it to send the closing
    // alert on a best-effort basis.
    SSL_shutdown(state_->ssl);
    ERR_clear_error();
}

}  // namespace qb
