/*
 * Passes file paths from a second launch to the editor already running, over a local socket.
 * forward() sends one message built by encode() and waits for a one-byte answer. At the other end
 * LaunchReceiver gathers the bytes of each connection, learns from expectedSize() when the message
 * is whole, has decode() check it, then answers and emits the paths. LaunchListener runs the
 * receiver on a thread of its own, calls into it with blocking invocations and passes its signals
 * on through queued connections.
 */
#include "editor/app/shell/LaunchForwarding.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace klipo {
namespace {

constexpr char header[] = "KLIPO-OPEN 1\n";
// Leaves out the NUL that ends the literal; it is not sent.
constexpr std::size_t headerSize = sizeof(header) - 1;
// The header, then the body's length in four bytes, most significant first.
constexpr std::size_t prefixSize = headerSize + 4;
constexpr char accepted = '\x06';

bool isUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the conversion to QString does the work, and hasError() means nothing
    // before it.
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text)
    return !decoder.hasError();
}

}  // namespace

namespace LaunchForwarding {

QString socketPath() {
    // The runtime location is private to the user (Qt checks its 0700 mode
    // and owner, or makes such a folder).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(QStringLiteral("klipo-editor"));
}

QByteArray encode(const std::vector<std::filesystem::path>& paths) {
    QByteArray body;
    for (const auto& path : paths) {
        const std::string& text = path.native();
        body.append(text.data(), static_cast<qsizetype>(text.size()));
        body.append('\0');
    }
    QByteArray message(header, headerSize);
    const auto size = static_cast<quint32>(body.size());
    // A body of 300 bytes is 0x0000012C and goes out as 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) message.append(static_cast<char>((size >> shift) & 0xff));
    return message + body;
}

std::optional<std::size_t> expectedSize(const QByteArray& start) {
    if (static_cast<std::size_t>(start.size()) < prefixSize) return std::nullopt;
    // 0 is smaller than any start that gets this far, so decode() and readFrom() both reject it
    // without a case of their own.
    if (!start.startsWith(QByteArrayView(header, headerSize))) return 0;
    std::size_t size = 0;
    for (std::size_t i = headerSize; i < prefixSize; ++i)
        size = (size << 8) | static_cast<unsigned char>(start[static_cast<qsizetype>(i)]);
    // The header takes 13 bytes and the length 4, so a body of 300 bytes gives 17 + 300 = 317.
    return prefixSize + size;
}

std::optional<std::vector<std::filesystem::path>> decode(const QByteArray& message) {
    if (static_cast<std::size_t>(message.size()) > messageCap) return std::nullopt;
    // An empty optional equals no size, so a message shorter than the prefix fails here too.
    if (expectedSize(message) != static_cast<std::size_t>(message.size())) return std::nullopt;
    std::vector<std::filesystem::path> paths;
    qsizetype at = prefixSize;
    // An empty body skips the loop and gives an empty list, which is a valid message, unlike
    // nullopt.
    while (at < message.size()) {
        const qsizetype end = message.indexOf('\0', at);
        if (end < 0) return std::nullopt;  // an unterminated path
        const QByteArray text = message.mid(at, end - at);
        if (text.isEmpty() || text.front() != '/' || !isUtf8(text)) return std::nullopt;
        // Tested before adding: 64 paths pass, and a 65th rejects the whole message.
        if (paths.size() == pathCountCap) return std::nullopt;
        paths.emplace_back(text.toStdString());
        at = end + 1;
    }
    return paths;
}

std::vector<std::filesystem::path> commandLinePaths(const QStringList& arguments,
                                                    const std::filesystem::path& workingFolder) {
    std::vector<std::filesystem::path> paths;
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) continue;
        // Qt decodes arguments in the local encoding; a lone surrogate
        // stands for bytes that were not UTF-8.
        const QByteArray bytes = argument.toUtf8();
        if (!isUtf8(bytes) || argument.contains(QChar::ReplacementCharacter)) continue;
        std::filesystem::path path(bytes.toStdString());
        paths.push_back(path.is_absolute() ? path : workingFolder / path);
    }
    return paths;
}

Handover forward(const QString& path, const std::vector<std::filesystem::path>& paths,
                 std::chrono::milliseconds timeout) {
    if (path.isEmpty()) return Handover::noEditor;
    QLocalSocket socket;
    socket.connectToServer(path);
    // A listening editor is accepted by the system at once, however busy it
    // is; a refusal means nobody listens.
    if (!socket.waitForConnected(1000)) return Handover::noEditor;
    socket.write(encode(paths));
    // One deadline covers both the writing and the wait for the answer, so a slow write leaves
    // less time for the reply. Connecting has its own limit above.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        using std::chrono::milliseconds;
        const auto rest = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        // Kept from going below 0, because Qt's wait calls take -1 as no time limit at all.
        return int(std::max<std::int64_t>(rest.count(), 0));
    };
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(left())) return Handover::unanswered;
    // The editor answers once it has taken the paths.
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left())) return Handover::unanswered;
    return socket.read(1) == QByteArray(1, accepted) ? Handover::delivered : Handover::unanswered;
}

std::optional<unsigned> peerUid(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // The uid is the one the kernel recorded for the connection, not something the message claims.
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return static_cast<unsigned>(credentials.uid);
}

}  // namespace LaunchForwarding

// Lives on the listener's thread: the server, its connections and their
// timers all belong there.
class LaunchReceiver : public QObject {
    Q_OBJECT
public:
    LaunchReceiver() : server_(new QLocalServer(this)) {
        // Applied when the server starts listening, so it has to be set before listen().
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &LaunchReceiver::accept);
    }

    bool listen(const QString& socketPath) {
        if (socketPath.isEmpty()) return false;
        // Someone answers there: another editor. Nobody: a crash may have
        // left the socket. (Listening would replace a live one without a word.)
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(200)) return false;
        QLocalServer::removeServer(socketPath);
        return server_->listen(socketPath);
    }
    QString socketPath() const { return server_->fullServerName(); }
    void close() {
        // Connections accepted earlier outlive the server's close; the flag makes readFrom() drop
        // them when more bytes come in.
        closed_ = true;
        server_->close();
    }
    // Set from the listener's thread.
    std::atomic<unsigned> acceptedUid{static_cast<unsigned>(::getuid())};

signals:
    void received(const std::vector<std::filesystem::path>& paths);
    void dropped();

private:
    // The state of one connection, shared by the lambdas connected in accept() and freed with the
    // last of them. Ending a connection can itself emit disconnected, which leads back to drop();
    // `over` makes that second call do nothing.
    struct Incoming {
        QByteArray bytes;
        bool over = false;  // answered or dropped
    };

    void accept() {
        // One newConnection signal may stand for several waiting connections, so the loop runs
        // until none is left.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            const auto uid = LaunchForwarding::peerUid(*socket);
            if (!uid || *uid != acceptedUid) {
                drop(socket);
                continue;
            }
            auto incoming = std::make_shared<Incoming>();
            // The socket is its parent, so the timer goes when the socket is deleted.
            auto* timer = new QTimer(socket);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, socket, [this, socket, incoming] { drop(socket, *incoming); });
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, incoming] { readFrom(socket, *incoming); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, incoming] { drop(socket, *incoming); });
            // Not restarted when bytes arrive: the whole message has 2000 ms, however many pieces
            // it comes in.
            timer->start(LaunchForwarding::readTimeout);
            // Bytes may have arrived before readyRead was connected, and no further signal need
            // follow for them.
            readFrom(socket, *incoming);
        }
    }

    void readFrom(QLocalSocket* socket, Incoming& incoming) {
        if (incoming.over) return;
        if (closed_) {
            drop(socket, incoming);
            return;
        }
        incoming.bytes.append(socket->readAll());
        const auto expected = LaunchForwarding::expectedSize(incoming.bytes);
        const auto size = static_cast<std::size_t>(incoming.bytes.size());
        // A declared length above the cap ends the connection as soon as the prefix is in, without
        // waiting for the body. Bytes beyond the declared length end it too; a shorter message
        // waits for the next readyRead or the timer.
        if (size > LaunchForwarding::messageCap ||
            (expected && (*expected > LaunchForwarding::messageCap || size > *expected)))
            drop(socket, incoming);
        else if (expected && size == *expected)
            finish(socket, incoming);
    }

    // Answered on receipt; the paths are opened on the listener's owner
    // thread whenever it gets to them.
    void finish(QLocalSocket* socket, Incoming& incoming) {
        const auto paths = LaunchForwarding::decode(incoming.bytes);
        if (!paths) {
            drop(socket, incoming);
            return;
        }
        // Set before disconnecting, or the disconnected signal would report a delivered message as
        // dropped.
        incoming.over = true;
        socket->write(QByteArray(1, accepted));
        socket->flush();
        socket->disconnectFromServer();
        socket->deleteLater();
        emit received(*paths);
    }

    void drop(QLocalSocket* socket, Incoming& incoming) {
        if (incoming.over) return;
        incoming.over = true;
        incoming.bytes.clear();
        drop(socket);
    }

    void drop(QLocalSocket* socket) {
        // The sender gets no answer byte, which forward() reports as unanswered.
        socket->abort();
        // Deferred because this can run inside one of the socket's own signals.
        socket->deleteLater();
        emit dropped();
    }

    QLocalServer* server_;
    bool closed_ = false;
};

LaunchListener::LaunchListener(QObject* parent)
    : QObject(parent), thread_(new QThread(this)), receiver_(new LaunchReceiver) {
    // Possible only because the receiver has no parent; its server is its child and moves along
    // with it.
    receiver_->moveToThread(thread_);
    // With no parent to delete it, the receiver is deleted as its thread finishes.
    connect(thread_, &QThread::finished, receiver_, &QObject::deleteLater);
    // Queued: reported on this object's thread.
    connect(receiver_, &LaunchReceiver::received, this, &LaunchListener::received, Qt::QueuedConnection);
    connect(receiver_, &LaunchReceiver::dropped, this, &LaunchListener::dropped, Qt::QueuedConnection);
    thread_->start();
}

LaunchListener::~LaunchListener() {
    thread_->quit();
    // The QThread is a child of this object and must have stopped before it is destroyed, since Qt
    // aborts when a running thread object is deleted.
    thread_->wait();
}

bool LaunchListener::listen(const QString& socketPath) {
    bool listening = false;
    // Blocks until the receiver's thread has run the lambda, which is why capturing locals by
    // reference works. Calling this from the receiver's own thread would deadlock.
    QMetaObject::invokeMethod(
        receiver_, [&] { listening = receiver_->listen(socketPath); }, Qt::BlockingQueuedConnection);
    return listening;
}

QString LaunchListener::socketPath() const {
    QString path;
    QMetaObject::invokeMethod(
        receiver_, [&] { path = receiver_->socketPath(); }, Qt::BlockingQueuedConnection);
    return path;
}

// Written straight from the calling thread, without an invocation on the receiver's; the field is
// atomic for that.
void LaunchListener::setAcceptedUid(unsigned uid) { receiver_->acceptedUid = uid; }

void LaunchListener::close() {
    // Once this returns, the server has stopped listening.
    QMetaObject::invokeMethod(receiver_, [this] { receiver_->close(); }, Qt::BlockingQueuedConnection);
}

}  // namespace klipo

#include "LaunchForwarding.moc"
