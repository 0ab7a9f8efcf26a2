/*
 * Runs the loopback listener and the talk with each client. Serve() waits for a connection and
 * passes it to serveClient(), which checks the hello against token_ and then feeds frame after
 * frame to an Answerer of its own until the client goes. Clients are served one after another on
 * the calling thread. The port and token are fixed in the constructor, so WriteConnectionFile()
 * can be called at once. Waits are cut into slices of at most half a second so that a set `stop`
 * is noticed.
 */
#include "HostServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bridge {

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Waits until the socket has bytes, the deadline passes (false) or `stop` is set (false).
bool WaitReadable(int socket, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 500)));
        // A hang-up or socket error also counts as ready; the read that follows reports it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool ReadAll(int socket, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = recv(socket, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the peer has closed. An expired receive timeout comes as a negative result
        // and ends the read as well.
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int socket, const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished peer
        // an error here instead of a SIGPIPE.
        const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// One frame's body, of at most `bound` bytes; false when the peer went or
// sent no frame of ours.
bool ReadFrame(int socket, std::vector<std::uint8_t>& body, std::uint32_t bound = kMaxFrame) {
    std::uint8_t header[4];
    if (!ReadAll(socket, header, sizeof header)) return false;
    try {
        const std::uint32_t length = FrameLength(header);
        // Checked before the resize, so a claimed length alone cannot make the host allocate that
        // much.
        if (length > bound) return false;
        body.resize(length);
    } catch (const WireError&) {
        return false;
    }
    return ReadAll(socket, body.data(), body.size());
}

// Equal in time that does not tell how much of the token was right.
bool SameToken(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differing bits are gathered over the full length with no early exit: 'b' against 'c' leaves
    // 1, and later equal characters cannot clear it.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

std::string NewToken() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may give fewer bytes than asked, so the loop goes on behind those already
        // there.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(SystemError("getrandom"));
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        // High half first: the byte 0xa7 becomes "a7", and 32 bytes make 64 digits.
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

HostServer::HostServer(std::function<Answerer()> makeAnswerer)
    : makeAnswerer_(std::move(makeAnswerer)), token_(NewToken()) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(SystemError("socket"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below then reads the chosen port back into the
    // same address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The message is built before close, which may change errno. The destructor does not run
        // when a constructor throws, so the socket is closed here.
        const std::string failure = SystemError("listening on 127.0.0.1");
        close(listener_);
        throw std::runtime_error(failure);
    }
    port_ = ntohs(address.sin_port);
}

HostServer::~HostServer() {
    if (listener_ >= 0) close(listener_);
}

void HostServer::WriteConnectionFile(const std::filesystem::path& file) const {
    const std::filesystem::path partial = file.string() + ".partial";
    // A file left over from an earlier run would make the O_EXCL open fail.
    unlink(partial.c_str());
    // O_EXCL: never through a link someone else put there.
    const int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) throw std::runtime_error(SystemError("creating " + partial.string()));
    const std::string line = std::to_string(port_) + " " + token_ + " " + std::to_string(getpid()) + "\n";
    // A short write counts as a failure too, so an incomplete line is never renamed into place.
    const bool written = write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(out);
    if (!written || rename(partial.c_str(), file.c_str()) != 0) {
        unlink(partial.c_str());
        throw std::runtime_error(SystemError("writing " + file.string()));
    }
}

void HostServer::Serve(const std::atomic<bool>& stop, std::chrono::milliseconds idle) {
    auto idleSince = std::chrono::steady_clock::now();
    while (!stop) {
        if (!WaitReadable(listener_, idleSince + idle, stop)) {
            if (stop || std::chrono::steady_clock::now() >= idleSince + idle) return;
            continue;
        }
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Blocks until this client is done; others wait in the listen queue meanwhile. The idle
        // time starts anew afterwards, so a long session does not count as idle.
        serveClient(client, stop);
        close(client);
        idleSince = std::chrono::steady_clock::now();
    }
}

void HostServer::serveClient(int client, const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> body;
    // Before the token nothing large is taken in (a hello is a few bytes),
    // and nothing is waited for beyond the bound.
    const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(helloBound).count();
    // Whole seconds and the rest in microseconds: 5000 ms gives 5 and 0, 300 ms gives 0 and
    // 300000.
    timeval limit{static_cast<time_t>(bound / 1'000'000), static_cast<suseconds_t>(bound % 1'000'000)};
    // WaitReadable only covers the wait for the first byte; this limit covers a recv that would
    // wait inside a hello already begun.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!WaitReadable(client, std::chrono::steady_clock::now() + helloBound, stop) || !ReadFrame(client, body, 256))
        return;
    // A zero timeval lifts the limit again for the session that follows.
    limit = timeval{};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    try {
        const Request hello = ReadRequest(body, Handles{});
        // A wrong token and a first frame of another kind end alike: the connection closes without
        // an answer.
        if (hello.op != Op::Hello || !SameToken(hello.token, token_)) return;
    } catch (const std::exception&) {
        return;
    }
    if (!WriteAll(client, OkFrame(excel::Variant(), Handles{}))) return;

    // Made only after the hello is accepted, and local to this call, so each way out of the loop
    // drops the objects the client held.
    Answerer answerer = makeAnswerer_();
    for (;;) {
        // The client may rest between calls as long as it likes; `stop` is
        // looked at twice a second.
        pollfd entry{client, POLLIN, 0};
        const int ready = poll(&entry, 1, 500);
        if (stop) return;
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if (!ReadFrame(client, body)) return;
        try {
            const auto answer = answerer.answer(body);
            // A Release has no answer, so nothing is written for it.
            if (answer && !WriteAll(client, *answer)) return;
        } catch (const WireError&) {
            return;  // no client of ours: what it held goes with it
        }
    }
}

}  // namespace bridge
