// The host side of the COM test server on real workbooks: answers the
// objects of a COM test server under wine with the LibreOffice backend.
//
//   planogram_bridge_host --prefix <WINEPREFIX> --connection-file <file> [--idle-seconds N]
//
// Writes "<port> <token> <pid>" to the file (mode 0600) once it listens,
// and ends on SIGTERM, or when no client has been connected for N seconds
// (60 by default), so that none outlives a test run cut short by long.

#include "HostServer.h"

#include "excel/uno/LibreOfficeServer.h"

#include <langinfo.h>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void Stop(int) { g_stop = true; }

int Usage() {
    std::cerr << "usage: planogram_bridge_host --prefix <WINEPREFIX> --connection-file <file> [--idle-seconds N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string prefix, connectionFile;
    long idleSeconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (option == "--prefix") prefix = value;
        else if (option == "--connection-file") connectionFile = value;
        else if (option == "--idle-seconds") idleSeconds = std::stol(value);
        else return Usage();
    }
    if (prefix.empty() || connectionFile.empty() || idleSeconds <= 0) return Usage();

    // The offices write file names in the character set of their locale:
    // without UTF-8 they could not reach a Cyrillic name of the prefix.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setenv("LC_ALL", "C.UTF-8", 1);

    struct sigaction action {};
    action.sa_handler = Stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        const bridge::DriveMapping drives{std::filesystem::path(prefix)};
        bridge::HostServer server(
            [&] { return bridge::Answerer([] { return excel::uno::CreateLibreOfficeApplication(); }, drives); });
        server.WriteConnectionFile(connectionFile);
        std::cerr << "planogram_bridge_host: listening on 127.0.0.1:" << server.port() << "\n";
        server.Serve(g_stop, std::chrono::seconds(idleSeconds));
    } catch (const std::exception& failure) {
        std::cerr << "planogram_bridge_host: " << failure.what() << "\n";
        return 1;
    }
    std::cerr << "planogram_bridge_host: done\n";
    return 0;
}
