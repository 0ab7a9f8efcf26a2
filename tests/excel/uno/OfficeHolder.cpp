// Starts an office, prints its process id and waits to be killed.

#include "excel/uno/LibreOfficeServer.h"

#include <unistd.h>

#include <cstdio>

int main() {
    try {
        const excel::DispatchPtr application = excel::uno::CreateLibreOfficeApplication();
        std::printf("%d\n", excel::uno::OfficeProcessId(application));
        std::fflush(stdout);
        for (;;) pause();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
