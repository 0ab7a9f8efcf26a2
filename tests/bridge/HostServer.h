#pragma once

// The host process's listener: TCP on 127.0.0.1 at a port the system
// chooses, for one client at a time. Any local user can reach a loopback
// port, so a client must open with the token of this run (32 random bytes,
// written only to a file its owner alone may read) within a few seconds, or
// it is hung up on; only then does it get objects.

#include "Answerer.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace bridge {

class HostServer {
public:
    // Listens at once; throws std::runtime_error when it cannot.
    explicit HostServer(std::function<Answerer()> makeAnswerer);
    ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    int port() const { return port_; }
    const std::string& token() const { return token_; }

    // "<port> <token> <pid>\n" into a new file of mode 0600 (written beside
    // it, then renamed: a reader never sees half of it).
    void WriteConnectionFile(const std::filesystem::path& file) const;

    // Serves clients until `stop` is set, or until no client has been
    // connected for `idle`. Each client gets a new Answerer: what it held
    // goes when it hangs up.
    void Serve(const std::atomic<bool>& stop, std::chrono::milliseconds idle);

    // How long a client has to say hello.
    std::chrono::milliseconds helloBound{5000};

private:
    void serveClient(int socket, const std::atomic<bool>& stop);

    std::function<Answerer()> makeAnswerer_;
    int listener_ = -1;
    int port_ = 0;
    std::string token_;
};

// 32 bytes from the system's random source, as hex.
std::string NewToken();

}  // namespace bridge
