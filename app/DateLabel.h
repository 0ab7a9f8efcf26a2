#pragma once

// A date caption that opens the calendar: blue, underlined, a hand cursor,
// and a click signal.

#include <QLabel>

namespace app {

class DateLabel : public QLabel {
    Q_OBJECT
public:
    explicit DateLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace app
