#pragma once

#include <QObject>

class QSocketNotifier;

namespace klipo {

// SIGTERM (log-out, a kill) arrives as a Qt signal on the thread that made
// this, so the program ends the way Quit ends it rather than in the middle
// of an export. One at a time; the default action returns with it.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    void received();

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace klipo
