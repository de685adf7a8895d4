#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <vector>

class QEvent;

namespace klipo {

// Stands in front of the editor window's own handling of a close: one event
// filter that asks before the window may close.
class WindowCloseGuard : public QObject {
    Q_OBJECT
public:
    using Check = std::function<bool()>;

    explicit WindowCloseGuard(QObject* parent = nullptr) : QObject(parent) {}

    // False keeps the window open; unset lets every close through.
    void setShouldClose(Check check) { shouldClose_ = std::move(check); }
    // Guards `window` (and stops guarding the previous one). Attaching again
    // to the same window leaves one guard in front of it.
    void attach(QObject* window);
    QObject* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Check shouldClose_;
    QObject* window_ = nullptr;
};

// Receives the files the application is asked to open (command-line paths,
// dropped folders, a second launch) and answers the quit question. Until the
// editor window's content hands over, files wait in `pending` and a quit
// goes ahead without asking.
class AppDelegate {
public:
    using Handler = std::function<void(const std::filesystem::path&)>;
    // True: quit now; false: stay.
    using TerminationDecision = std::function<bool()>;

    void openFiles(const std::vector<std::filesystem::path>& urls);
    // Installs the handler and gives it every file that arrived earlier, in
    // arrival order; later files go straight to it.
    void handOff(Handler handler);
    const std::vector<std::filesystem::path>& pending() const { return pending_; }

    void setTerminationDecision(TerminationDecision decision) { terminationDecision_ = std::move(decision); }
    bool shouldTerminate() const { return terminationDecision_ ? terminationDecision_() : true; }

    // Closing the last window ends the program: there is nothing to reopen.
    static constexpr bool shouldTerminateAfterLastWindowClosed = true;

    WindowCloseGuard& closeGuard() { return closeGuard_; }

private:
    Handler handler_;
    std::vector<std::filesystem::path> pending_;
    TerminationDecision terminationDecision_;
    WindowCloseGuard closeGuard_;
};

}  // namespace klipo
