#pragma once

// A clock that shows whatever the test set: the date labels and the log's
// time stamps at any moment of the day, midnight included.

#include "app/log/Clock.h"

#include <QDateTime>

#include <utility>

namespace testsupport {

class SettableClock : public app::Clock {
public:
    explicit SettableClock(QDateTime now = QDateTime::currentDateTime()) : now_(std::move(now)) {}
    QDateTime now() const override { return now_; }
    qint64 msecsSinceEpoch() const override { return now_.toMSecsSinceEpoch(); }
    void set(QDateTime now) { now_ = std::move(now); }

private:
    QDateTime now_;
};

}  // namespace testsupport
