// Starts an office, prints its process id and waits to be killed. With
// --spare the office is the registration's spare, started on its own thread
// and still waiting for a Connect.

#include "excel/ExcelCom.h"
#include "excel/ServerRegistry.h"
#include "excel/uno/LibreOfficeServer.h"
#include "excel/uno/SpareOffice.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char* argv[]) {
    try {
        if (argc > 1 && std::strcmp(argv[1], "--spare") == 0) {
            excel::uno::LibreOfficeRegistration registration;
            excel::PrepareServer(excel::kServerProgId);
            int pid = 0;
            for (int i = 0; i < 600 && pid == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                pid = registration.spare().SpareProcessId();
            }
            std::printf("%d\n", pid);
            std::fflush(stdout);
            for (;;) pause();
        }
        const excel::DispatchPtr application = excel::uno::CreateLibreOfficeApplication();
        std::printf("%d\n", excel::uno::OfficeProcessId(application));
        std::fflush(stdout);
        for (;;) pause();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
