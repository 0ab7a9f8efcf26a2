#pragma once

// Counts the calls that cross to a server: every get, put and call on the
// application object and on every object it hands out, each one a round
// trip to the server process. The benchmark and the tests measure the bulk
// layer with it on any backend. Test support, never linked into the program;
// it keeps the adapter's namespace, as a server factory among the others.

#include "excel/Dispatch.h"
#include "excel/ServerRegistry.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace excel {

struct CallCounter {
    std::atomic<std::int64_t> calls{0};

    // With timeMembers set, each member's calls and the time they took
    // (wall time, the server's answer included), by kind and name: "get
    // Cells", "put Value", "call SaveAs". Where a run's time goes, member by
    // member.
    struct MemberTime {
        std::int64_t calls = 0;
        double seconds = 0;
    };
    std::atomic<bool> timeMembers{false};
    std::mutex membersMutex;
    std::map<std::string, MemberTime> members;
};

// A factory whose application objects are those of `inner`, wrapped so that
// each member call adds one to the counter. Objects passed back as
// arguments reach the server unwrapped, as the server handed them out.
ServerFactory CountingServerFactory(ServerFactory inner, std::shared_ptr<CallCounter> counter);

}  // namespace excel
