// The host's answers: Excel's habits on top of the engine, paths through the
// prefix's drives, objects released with their handles, and a loopback port
// that serves only a client with the token.

#include "bridge/HostServer.h"

#include "excel/Dispatch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

namespace bridge {
namespace {

using excel::Variant;

// An engine that writes down what it was asked, as "<op> <member>(<args>)[ = value]".
struct Journal {
    std::vector<std::string> lines;
    // Counts the Engine objects in existence. It is atomic because the HostServer test reads it
    // while the serving thread creates and destroys them.
    std::atomic<int> alive{0};
};

std::string Describe(const Variant& value) {
    std::ostringstream out;
    if (value.kind() != excel::VariantKind::Array) {
        out << value;
        return out.str();
    }
    out << "Array[";
    // Only the first row is written, which is all that the one-row block in the test has.
    for (int column = 0; column < value.asArray().columns(); ++column)
        out << (column ? ", " : "") << value.asArray().at(0, column);
    out << "]";
    return out.str();
}

class Engine final : public excel::DispatchObject {
public:
    explicit Engine(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) { ++journal_->alive; }
    ~Engine() override { --journal_->alive; }

    Variant get(std::string_view member, const excel::Args& args) override {
        note("get", member, args);
        // A host path inside the C: folder of PrefixDrives(), so the test sees whether the answer
        // comes back as a Windows path.
        if (member == "FullName") return Variant("/prefix/drive_c/users/a/Книга.xlsx");
        return Variant(excel::DispatchPtr(std::make_shared<Engine>(journal_)));
    }
    void put(std::string_view member, const excel::Args& args, const Variant& value) override {
        note("put", member, args, " = " + Describe(value));
    }
    Variant call(std::string_view member, const excel::Args& args) override {
        note("call", member, args);
        // The failure quotes the name the engine was given, which is the host path; the test then
        // expects the Windows name in its place.
        if (member == "Open" && args[0].asText().find("missing") != std::string::npos)
            throw excel::DispatchError("\"" + args[0].asText() + "\" could not be found");
        return Variant(excel::DispatchPtr(std::make_shared<Engine>(journal_)));
    }

private:
    // Builds lines such as "get Cells(Integer 1, Integer 2)"; put adds its value as the tail.
    void note(const char* op, std::string_view member, const excel::Args& args, const std::string& tail = "") {
        std::string line = std::string(op) + " " + std::string(member) + "(";
        for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + Describe(args[i]);
        journal_->lines.push_back(line + ")" + tail);
    }
    std::shared_ptr<Journal> journal_;
};

// The two drives overlap: the root on Z: also holds every file of C:, so a path comes back as C:
// only if the closer folder wins.
DriveMapping PrefixDrives() {
    DriveMapping drives;
    drives.add('c', "/prefix/drive_c");
    drives.add('z', "/");
    return drives;
}

// The client's side, without sockets: frames in, answers out.
struct Client {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // The factory copies the journal pointer when this member is initialized, so journal has to be
    // declared before it.
    Answerer answerer{[j = journal] { return excel::DispatchPtr(std::make_shared<Engine>(j)); }, PrefixDrives()};

    // The counterpart of the Answerer's own callbacks: a handle in an answer becomes a Held, and a
    // Held in a request becomes its number again. An object of another type makes the cast throw
    // std::bad_cast.
    Handles handles() {
        Handles h;
        h.fromHandle = [](Handle handle) -> excel::DispatchPtr { return std::make_shared<Held>(handle); };
        h.toHandle = [](const excel::DispatchPtr& object) { return dynamic_cast<Held&>(*object).handle; };
        return h;
    }
    // The client's proxy for a remote object. It only carries the handle; its members do nothing,
    // since the tests send their frames through invoke().
    struct Held final : excel::DispatchObject {
        explicit Held(Handle h) : handle(h) {}
        Variant get(std::string_view, const excel::Args&) override { return {}; }
        void put(std::string_view, const excel::Args&, const Variant&) override {}
        Variant call(std::string_view, const excel::Args&) override { return {}; }
        Handle handle;
    };
    static Handle HandleOf(const Variant& value) { return dynamic_cast<Held&>(*value.asObject()).handle; }

    Variant send(const std::vector<std::uint8_t>& frame) {
        // answer() takes a body without its four length bytes, and ReadAnswer() does too, so both
        // directions cut them off.
        const auto answer = answerer.answer(std::vector<std::uint8_t>(frame.begin() + 4, frame.end()));
        // A Release gives no frame; the omitted value stands for that, and the tests compare
        // against it.
        if (!answer) return Variant::omitted();
        return ReadAnswer(std::vector<std::uint8_t>(answer->begin() + 4, answer->end()), handles());
    }
    // A failed frame surfaces here as a DispatchError thrown by ReadAnswer(), which is what the
    // tests catch.
    Variant invoke(Op op, Handle handle, const char* member, const excel::Args& args = {}, const Variant& value = {}) {
        return send(MemberFrame(op, handle, member, args, &value, handles()));
    }
};

TEST(HostAnswers, ExcelsHabitsOnTopOfTheEngine) {
    Client client;
    const Handle application = Client::HandleOf(client.send(NewApplicationFrame()));
    EXPECT_EQ(client.invoke(Op::Get, application, "Hwnd"), Variant(std::int32_t{0}));
    client.invoke(Op::Put, application, "AutomationSecurity", {}, Variant(std::int32_t{3}));
    EXPECT_EQ(client.invoke(Op::Get, application, "AutomationSecurity"), Variant(std::int32_t{3}));
    EXPECT_EQ(client.invoke(Op::Get, application, "IgnoreRemoteRequests"), Variant(false));
    // Hwnd and both settings were answered from the Answerer's own state, so not one line was
    // written so far.
    EXPECT_TRUE(client.journal->lines.empty()) << "the engine has none of these";

    const Handle books = Client::HandleOf(client.invoke(Op::Get, application, "Workbooks"));
    // Excel's further arguments are left out; the name is the host's.
    const Handle book =
        Client::HandleOf(client.invoke(Op::Call, books, "Open",
                                       {Variant("C:\\users\\a\\Книга.xlsx"), Variant(std::int32_t{0}), Variant(true),
                                        Variant::omitted(), Variant("secret"), Variant("write"), Variant(true)}));
    // Eight arguments go in and three come out in the expected lines below; the omitted third is
    // still passed on as such.
    client.invoke(Op::Call, book, "SaveAs",
                  {Variant("Z:\\tmp\\out.xls"), Variant(std::int32_t{56}), Variant::omitted(), Variant::omitted(),
                   Variant::omitted(), Variant::omitted(), Variant::omitted(), Variant(std::int32_t{2})});
    EXPECT_EQ(client.invoke(Op::Get, book, "FullName"), Variant("C:\\users\\a\\Книга.xlsx"));
    const Handle cell = Client::HandleOf(client.invoke(Op::Get, application, "Cells", {Variant(1), Variant(2)}));
    // One cell with a prefix, one empty text and one number: only the first may change on its way
    // to the engine.
    excel::VariantArray block(1, 3);
    block.at(0, 0) = Variant("'0012");
    block.at(0, 1) = Variant("");
    block.at(0, 2) = Variant(2.5);
    client.invoke(Op::Put, cell, "Value", {}, Variant("'=A1"));
    client.invoke(Op::Put, cell, "Value2", {}, Variant(std::move(block)));
    // Formula is no value member, so its apostrophe must arrive, unlike the one put into Value
    // above.
    client.invoke(Op::Put, cell, "Formula", {}, Variant("'kept"));

    const std::vector<std::string> expected = {
        "get Workbooks()",
        "call Open(String \"/prefix/drive_c/users/a/Книга.xlsx\", Integer 0, Boolean True)",
        "call SaveAs(String \"/tmp/out.xls\", Integer 56, Omitted)",
        "get FullName()",
        "get Cells(Integer 1, Integer 2)",
        "put Value() = String \"=A1\"",
        "put Value2() = Array[String \"0012\", String \"\", Double 2.5]",
        "put Formula() = String \"'kept\"",
    };
    EXPECT_EQ(client.journal->lines, expected);

    // Quit closes the workbooks, and the application answers nothing after it.
    client.invoke(Op::Call, application, "Quit");
    // Quit itself never reaches the engine; what it sees is a get of Workbooks followed by this
    // Close.
    EXPECT_EQ(client.journal->lines.back(), "call Close()");
    // The handle of the book is still held, yet it fails, because it shares the quit flag with its
    // application.
    EXPECT_THROW(client.invoke(Op::Get, book, "Name"), excel::DispatchError);
}

TEST(HostAnswers, FailuresComeBackWithTheWindowsNamesAndObjectsGoWithTheirHandles) {
    Client client;
    const Handle application = Client::HandleOf(client.send(NewApplicationFrame()));
    const Handle books = Client::HandleOf(client.invoke(Op::Get, application, "Workbooks"));
    try {
        client.invoke(Op::Call, books, "Open", {Variant("C:\\missing\\Склад.xls")});
        FAIL() << "opened";
    } catch (const excel::DispatchError& failure) {
        // The engine complained about "/prefix/drive_c/missing/Склад.xls"; the client must read
        // the name it sent.
        EXPECT_STREQ(failure.what(), "\"C:\\missing\\Склад.xls\" could not be found");
    }
    for (const char* name : {"Q:\\a.xlsx", "a.xlsx", "\\\\server\\a.xlsx"})
        EXPECT_THROW(client.invoke(Op::Call, books, "Open", {Variant(name)}), excel::DispatchError) << name;
    // A file name that is a number is refused by the Answerer before the engine is asked.
    EXPECT_THROW(client.invoke(Op::Call, books, "Open", {Variant(std::int32_t{1})}), excel::DispatchError);
    // The two lines are the get of Workbooks and the Open that failed; the refused names left
    // none.
    EXPECT_EQ(client.journal->lines.size(), 2u) << "only the first Open reached the engine";

    // The application and its Workbooks. The failed calls must not have added handles.
    EXPECT_EQ(client.answerer.objects(), 2u);
    EXPECT_EQ(client.journal->alive, 2);
    EXPECT_EQ(client.send(ReleaseFrame(books)), Variant::omitted());
    // The entry held the last reference, so releasing the handle destroys the engine's object at
    // once.
    EXPECT_EQ(client.journal->alive, 1);
    EXPECT_THROW(client.invoke(Op::Get, books, "Count"), excel::DispatchError);
    client.send(ReleaseFrame(application));
    EXPECT_EQ(client.answerer.objects(), 0u);
    EXPECT_EQ(client.journal->alive, 0);
}

// A raw loopback client.
int Connect(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Ten seconds at most for a recv, so that a host that neither answers nor hangs up fails the
    // test instead of blocking it.
    timeval bound{10, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return socket;
}

// The answer's body, or nothing when the host hung up.
std::optional<std::vector<std::uint8_t>> Exchange(int socket, const std::vector<std::uint8_t>& frame) {
    if (send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        return std::nullopt;
    std::uint8_t header[4];
    // MSG_WAITALL gathers the whole header even if it arrives in pieces; fewer than four bytes
    // means the host closed or the time ran out.
    if (recv(socket, header, 4, MSG_WAITALL) != 4) return std::nullopt;
    std::vector<std::uint8_t> body(FrameLength(header));
    if (recv(socket, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) return std::nullopt;
    return body;
}

TEST(HostServer, ServesOnlyAClientWithTheToken) {
    auto journal = std::make_shared<Journal>();
    // Each accepted client gets a new Answerer, but all write to one journal, so alive covers
    // every connection of this test.
    HostServer server([journal] {
        return Answerer([journal] { return excel::DispatchPtr(std::make_shared<Engine>(journal)); }, PrefixDrives());
    });
    // Set before the serving thread starts, since serveClient() reads it there without a lock. The
    // short bound keeps the silent clients below from taking five seconds each.
    server.helloBound = std::chrono::milliseconds(300);
    ASSERT_GT(server.port(), 0);
    // 32 random bytes as two hex digits each.
    ASSERT_EQ(server.token().size(), 64u);
    EXPECT_NE(NewToken(), server.token());
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.Serve(stop, std::chrono::seconds(30)); });

    std::string wrong = server.token();
    // Swaps one character for a different one, whatever it was, so the token keeps its length and
    // only the comparison of contents can refuse it.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    // The third case skips the hello and asks for an application straight away.
    for (const auto& first : {HelloFrame(wrong), HelloFrame(""), NewApplicationFrame()}) {
        const int socket = Connect(server.port());
        EXPECT_EQ(Exchange(socket, first), std::nullopt);
        close(socket);
    }
    // Silent, stopping inside a hello, or a hello that claims a large body:
    // hung up on (not the client's own timeout), so that no one holds the
    // port from the next client.
    const std::vector<std::vector<std::uint8_t>> stalls = {
        {}, {9, 0}, {0, 0, 0, 1, static_cast<std::uint8_t>(Op::Hello)}};
    for (const auto& stall : stalls) {
        const int socket = Connect(server.port());
        if (!stall.empty()) send(socket, stall.data(), stall.size(), MSG_NOSIGNAL);
        // Ten times the host's 300 ms, so a proper hang-up comes first. If this timeout struck
        // instead, errno would not be ECONNRESET and the check below would fail.
        timeval bound{3, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        std::uint8_t byte;
        const ssize_t got = recv(socket, &byte, 1, 0);
        // A hang-up with bytes unread comes as a reset.
        EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << stall.size() << ": " << std::strerror(errno);
        close(socket);
    }
    // None of the refused clients got as far as creating an engine object.
    EXPECT_EQ(journal->alive, 0);

    const int socket = Connect(server.port());
    ASSERT_NE(Exchange(socket, HelloFrame(server.token())), std::nullopt);
    const auto application = Exchange(socket, NewApplicationFrame());
    ASSERT_NE(application, std::nullopt);
    Handle handle = 0;
    Handles wrap;
    // ReadAnswer() calls this for the object in the answer, which is how the test learns the
    // handle it needs for the next request.
    wrap.fromHandle = [&](Handle h) {
        handle = h;
        return excel::DispatchPtr(std::make_shared<Client::Held>(h));
    };
    ReadAnswer(*application, wrap);
    // The request carries no arguments and no value, so wrap needs no toHandle.
    const auto hwnd = Exchange(socket, MemberFrame(Op::Get, handle, "Hwnd", {}, nullptr, wrap));
    ASSERT_NE(hwnd, std::nullopt);
    EXPECT_EQ(ReadAnswer(*hwnd, wrap), Variant(std::int32_t{0}));
    EXPECT_EQ(journal->alive, 1);
    // Hanging up releases what the client held.
    close(socket);
    // The host notices the closed socket on its own thread, so the test looks again every 20 ms,
    // for about two seconds at most.
    for (int i = 0; i < 100 && journal->alive != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(journal->alive, 0);

    // Serve() sees the flag within about half a second, far sooner than its idle limit of 30
    // seconds. The thread uses server and stop, so it must be joined before they go out of scope.
    stop = true;
    serving.join();
}

}  // namespace
}  // namespace bridge
