#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QString;
class QThread;

namespace klipo {

// A second launch hands its paths to the running editor and exits. The
// socket lives in the user's private runtime folder and takes connections
// from the same user only; every message is capped and every path must be
// absolute UTF-8. An empty list asks the running editor to come forward.
namespace LaunchForwarding {

inline constexpr std::size_t messageCap = 64 * 1024;
inline constexpr std::size_t pathCountCap = 64;
inline constexpr std::chrono::milliseconds readTimeout{2000};
// How long a second launch waits for the running editor to take its paths:
// the editor answers on receipt, off its busy window thread, so only a
// heavily loaded machine (or a hung editor) takes long.
inline constexpr std::chrono::milliseconds answerTimeout{8000};

// How a hand-over ended.
enum class Handover {
    delivered,   // the running editor took the paths
    noEditor,    // nobody listens: this launch becomes the editor
    unanswered,  // an editor listens but took nothing: this launch ends
};

// "<runtime folder>/klipo-editor"; empty when the platform gives no private
// runtime folder.
QString socketPath();

// "KLIPO-OPEN 1", a newline, the body's length in four bytes (big-endian),
// then the body: each path followed by a NUL byte.
QByteArray encode(const std::vector<std::filesystem::path>& paths);
// The whole message's length once its start has arrived; 0 for a start that
// is no such message, none while too little has arrived to tell.
std::optional<std::size_t> expectedSize(const QByteArray& start);
// None for a message that is not well formed, too long, holds too many
// paths, or a path that is relative or not UTF-8.
std::optional<std::vector<std::filesystem::path>> decode(const QByteArray& message);

// Paths from a command line, made absolute against `workingFolder`; those
// that are not UTF-8 are left out.
std::vector<std::filesystem::path> commandLinePaths(const QStringList& arguments,
                                                    const std::filesystem::path& workingFolder);

// Sends `paths` to the editor listening at `socketPath` and waits up to
// `timeout` for its answer.
Handover forward(const QString& socketPath, const std::vector<std::filesystem::path>& paths,
                 std::chrono::milliseconds timeout = answerTimeout);
// The line a launch prints (and shows) when the running editor never answered.
inline constexpr std::string_view unansweredMessage =
    "Klipo is already running but does not respond. Try again once it does.";

// The uid of the process at the other end of a local socket; none when the
// system cannot tell.
std::optional<unsigned> peerUid(const QLocalSocket& socket);

}  // namespace LaunchForwarding

class LaunchReceiver;

// The running editor's end: listens at the socket on a thread of its own,
// so a busy window thread never keeps a second launch waiting: a message is
// answered as soon as it is taken, and reported on the thread that made the
// listener. Foreign, oversized, malformed or slow messages are dropped
// without a word.
class LaunchListener : public QObject {
    Q_OBJECT
public:
    explicit LaunchListener(QObject* parent = nullptr);
    ~LaunchListener() override;

    // False when another editor already listens there (or the socket cannot
    // be made); a stale socket left by a crash is replaced.
    bool listen(const QString& socketPath);
    QString socketPath() const;
    // Decides whose messages count; the process's own uid by default. Call
    // it before listening.
    void setAcceptedUid(unsigned uid);
    // Listens no more, as the program ends: the socket goes, so a later
    // launch finds no editor, and a message still arriving is dropped
    // rather than answered.
    void close();

signals:
    void received(const std::vector<std::filesystem::path>& paths);
    void dropped();

private:
    QThread* thread_;
    LaunchReceiver* receiver_;
};

}  // namespace klipo
