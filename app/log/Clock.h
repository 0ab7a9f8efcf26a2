#pragma once

// "Now" behind a seam, so that the date labels and the log's time stamps can
// be tested at any moment of the day, midnight included.

#include <QDateTime>

namespace app {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // The same moment without the local time: a fraction of now()'s cost,
    // for callers that only need to know whether the second has changed.
    virtual qint64 msecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }

    // The wall clock of the machine.
    static const Clock& system() {
        static const Clock clock;
        return clock;
    }
};

}  // namespace app
