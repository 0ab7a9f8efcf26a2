// winsock2 before anything that includes windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "HostApplication.h"

#include "bridge/Wire.h"

#include "excel/com/ComHandles.h"

#include <filesystem>
#include <fstream>

namespace comtest {

using excel::DispatchError;
using excel::Variant;

namespace {

// Longer than the host's own bound on an office call (two minutes), so that
// a slow office is reported by the host, with its reason.
constexpr DWORD kAnswerBoundMs = 150'000;

}  // namespace

// One socket to the host, used in strict turns: a request goes out and its answer is read before
// the next. It must be owned by a shared_ptr, because handles() calls shared_from_this.
class HostConnection : public std::enable_shared_from_this<HostConnection> {
public:
    // Takes over the socket, which the destructor closes; copying is deleted so that it is closed
    // only once.
    explicit HostConnection(SOCKET socket) : socket_(socket) {}
    ~HostConnection() { closesocket(socket_); }
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    bool lost() const { return lost_; }

    // Sends a frame and reads the answer's body.
    std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& frame) {
        send(frame);
        std::uint8_t header[4];
        receive(header, sizeof header);
        std::vector<std::uint8_t> body;
        try {
            // The four header bytes give the body's length. If they make no sense, the start of
            // the next frame cannot be found, so the connection is given up.
            body.resize(bridge::FrameLength(header));
        } catch (const bridge::WireError& failure) {
            lose(failure.what());
        }
        receive(body.data(), body.size());
        return body;
    }

    // Sends a frame and decodes the answer, turning handles in it into HostObjects. A malformed
    // answer ends the connection; other exceptions from decoding pass through and leave it usable.
    Variant request(const std::vector<std::uint8_t>& frame) {
        const auto body = exchange(frame);
        try {
            return bridge::ReadAnswer(body, handles());
        } catch (const bridge::WireError& failure) {
            lose(failure.what());
        }
    }

    void send(const std::vector<std::uint8_t>& frame) {
        if (lost_) throw DispatchError("the spreadsheet host is gone: " + why_);
        const char* data = reinterpret_cast<const char*>(frame.data());
        std::size_t left = frame.size();
        while (left > 0) {
            // send may take only part of the data, so the loop goes on from where it stopped. The
            // limit of 1 MiB a turn keeps the length within an int.
            const int sent = ::send(socket_, data, static_cast<int>(std::min<std::size_t>(left, 1 << 20)), 0);
            if (sent <= 0) lose("sending failed (" + std::to_string(WSAGetLastError()) + ")");
            data += sent;
            left -= static_cast<std::size_t>(sent);
        }
    }

    bridge::Handles handles();

private:
    void receive(std::uint8_t* data, std::size_t size) {
        // TCP keeps no frame borders, so a read may return fewer bytes than asked for; the loop
        // runs until the block is full. A size of 0 returns at once.
        while (size > 0) {
            const int got =
                recv(socket_, reinterpret_cast<char*>(data), static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
            if (got == 0) lose("it hung up");
            if (got < 0)
                lose(WSAGetLastError() == WSAETIMEDOUT
                         ? "no answer within " + std::to_string(kAnswerBoundMs / 1000) + " s"
                         : "receiving failed (" + std::to_string(WSAGetLastError()) + ")");
            data += got;
            size -= static_cast<std::size_t>(got);
        }
    }

    // After a failure the stream is out of step: no later call may use it.
    [[noreturn]] void lose(const std::string& why) {
        // Set before throwing, so that send refuses later calls with the first reason, HostObject
        // skips its release and HostOf connects anew.
        lost_ = true;
        why_ = why;
        throw DispatchError("the spreadsheet host is gone: " + why);
    }

    SOCKET socket_;
    bool lost_ = false;
    std::string why_;
};

namespace {

// Stands for one object in the host process. It shares the connection, which therefore stays open
// while an object is left.
class HostObject final : public excel::DispatchObject {
public:
    HostObject(std::shared_ptr<HostConnection> host, bridge::Handle handle) : host_(std::move(host)), handle_(handle) {}
    ~HostObject() override {
        if (host_->lost()) return;
        try {
            // Sent without reading an answer, so the host must not reply to a release; a reply
            // would be taken for the answer to the next request. Exceptions are swallowed because
            // a destructor must not throw.
            host_->send(bridge::ReleaseFrame(handle_));
        } catch (...) {
            // The host is gone, and its objects with it.
        }
    }
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    Variant get(std::string_view member, const excel::Args& args) override {
        return host_->request(bridge::MemberFrame(bridge::Op::Get, handle_, member, args, nullptr, host_->handles()));
    }
    void put(std::string_view member, const excel::Args& args, const Variant& value) override {
        // The answer holds no value of use but is still read, to keep the stream in step and to
        // let a failure reach the caller.
        host_->request(bridge::MemberFrame(bridge::Op::Put, handle_, member, args, &value, host_->handles()));
    }
    Variant call(std::string_view member, const excel::Args& args) override {
        return host_->request(bridge::MemberFrame(bridge::Op::Call, handle_, member, args, nullptr, host_->handles()));
    }

    bridge::Handle handle() const { return handle_; }
    const HostConnection* host() const { return host_.get(); }

private:
    std::shared_ptr<HostConnection> host_;
    bridge::Handle handle_;
};

std::shared_ptr<HostConnection> Connect(const std::wstring& connectionFile) {
    int port = 0;
    std::string token;
    {
        // A file that is absent or malformed leaves the port at 0 or the token empty, and the
        // check below reports it.
        std::ifstream in{std::filesystem::path(connectionFile)};
        in >> port >> token;
    }
    if (port <= 0 || port > 65535 || token.empty())
        throw DispatchError("no spreadsheet host: " + excel::com::WideToUtf8(connectionFile) + " names none");

    // Runs once per process; a failed start is remembered and not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw DispatchError("no spreadsheet host: Windows sockets did not start");

    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) throw DispatchError("no spreadsheet host: no socket");
    // Owned from here on, so each throw below closes the socket.
    auto host = std::make_shared<HostConnection>(socket);
    const DWORD bound = kAnswerBoundMs;
    // Without these bounds a silent host would block the calling thread for good. Winsock takes
    // them as a DWORD in milliseconds.
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound);
    const BOOL noDelay = TRUE;
    // Requests are small and each waits for its answer, so holding back short packets to join them
    // would only add delay.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw DispatchError("no spreadsheet host at 127.0.0.1:" + std::to_string(port) + " (" +
                            std::to_string(WSAGetLastError()) + ")");
    try {
        // The token has to be the first thing sent; the connection is returned only once the host
        // has accepted it.
        host->request(bridge::HelloFrame(token));
    } catch (const DispatchError& failure) {
        throw DispatchError(std::string("the spreadsheet host refused this server: ") + failure.what());
    }
    return host;
}

}  // namespace

bridge::Handles HostConnection::handles() {
    bridge::Handles handles;
    auto self = shared_from_this();
    // Holds a strong pointer, as the objects made here outlive the request and need the
    // connection.
    handles.fromHandle = [self](bridge::Handle handle) -> excel::DispatchPtr {
        return std::make_shared<HostObject>(self, handle);
    };
    handles.toHandle = [this](const excel::DispatchPtr& object) {
        const auto* ours = dynamic_cast<const HostObject*>(object.get());
        // A handle has meaning only on the connection that issued it, so an object of another
        // connection, such as one from before a reconnect, is refused as well.
        if (!ours || ours->host() != this) throw DispatchError("only objects of this server can be passed to it");
        return ours->handle();
    };
    return handles;
}

std::shared_ptr<HostConnection> HostOf(const std::wstring& connectionFile) {
    static std::shared_ptr<HostConnection> host;
    // The file is read only when a connection has to be made. Objects from a lost connection keep
    // pointing to it and go on failing; only new applications use the new one.
    if (!host || host->lost()) host = Connect(connectionFile);
    return host;
}

excel::DispatchPtr NewHostApplication(const std::shared_ptr<HostConnection>& host) {
    // The host answers with a handle, which fromHandle has already wrapped as a HostObject by the
    // time ObjectOf takes it out.
    return excel::ObjectOf(host->request(bridge::NewApplicationFrame()), "NewApplication");
}

}  // namespace comtest
