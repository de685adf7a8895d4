/*
 * Checks how a later launch hands its file paths to the editor already running, over a local
 * socket. commandLinePaths makes the paths absolute, encode frames them, and forward sends them
 * and waits for an answer, while LaunchListener reports each message as received or dropped. Those
 * signals reach a test only when its thread turns events, which waitUntil does. The Handover
 * result tells the launch how to go on: unanswered ends it, and noEditor makes it the editor.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>

#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/tests/support/AppTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// A framed message around `body`, with its true length unless told another.
QByteArray message(const std::string& body, std::optional<quint32> length = std::nullopt) {
    // The length follows the header as four bytes, highest first: the three-byte body "/a\0" gives
    // 00 00 00 03. Passing another length makes a frame that lies about its body.
    const quint32 size = length.value_or(static_cast<quint32>(body.size()));
    QByteArray bytes("KLIPO-OPEN 1\n");
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((size >> shift) & 0xff));
    return bytes + QByteArray::fromStdString(body);
}

TEST(LaunchForwarding, MessagesCarryAbsoluteUtf8PathsOnly) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<Paths> paths;
    };
    // Each path ends with a NUL, so a newline inside a name is kept, and a body without the last
    // NUL is refused. One bad path or a length that differs from the body refuses the whole
    // message. An empty body is valid and differs from a refusal: it gives an empty list, not
    // nullopt.
    const Case cases[] = {
        {"no paths asks the editor forward", message(""), Paths{}},
        {"two paths in order", message("/a/One.klipocomp\0/b/Two\n.klipocomp\0"s),
         Paths{"/a/One.klipocomp", "/b/Two\n.klipocomp"}},
        {"non-ASCII", message("/home/ann/Été.klipocomp\0"s), Paths{"/home/ann/Été.klipocomp"}},
        {"relative path", message("Demo.klipocomp\0"s), std::nullopt},
        {"empty path", message("\0"s), std::nullopt},
        {"unterminated", message("/a/One.klipocomp"), std::nullopt},
        {"not UTF-8", message("/a/\xff\xfe.klipocomp\0"s), std::nullopt},
        {"wrong header", message("/a\0"s).replace("OPEN 1", "OPEN 2"), std::nullopt},
        {"length too short", message("/a/One\0"s, 3), std::nullopt},
        {"length too long", message("/a/One\0"s, 30), std::nullopt},
        {"no header", QByteArray("/a/One.klipocomp"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LaunchForwarding::decode(c.bytes), c.paths);
    }
}

TEST(LaunchForwarding, MessagesAreCappedInSizeAndCount) {
    // Exactly pathCountCap paths must survive the round trip; one more must not.
    Paths many(LaunchForwarding::pathCountCap, fs::path("/a"));
    EXPECT_EQ(LaunchForwarding::decode(LaunchForwarding::encode(many)), many);
    many.push_back("/a");
    EXPECT_EQ(LaunchForwarding::decode(LaunchForwarding::encode(many)), std::nullopt);
    // A single path, so the count is within its cap and only the size can refuse it: the slash
    // alone takes the body past messageCap.
    const Paths long_{fs::path("/" + std::string(LaunchForwarding::messageCap, 'x'))};
    EXPECT_EQ(LaunchForwarding::decode(LaunchForwarding::encode(long_)), std::nullopt);
}

TEST(LaunchForwarding, CommandLinePathsBecomeAbsolute) {
    const auto paths = LaunchForwarding::commandLinePaths(
        {"Demo.klipocomp", "/srv/Launch.klipocomp", "", "../up/x.klipocomp"}, "/home/ann/work");
    // The empty argument is left out, and ".." stays in the path instead of being resolved.
    EXPECT_EQ(paths, (Paths{"/home/ann/work/Demo.klipocomp", "/srv/Launch.klipocomp", "/home/ann/work/../up/x.klipocomp"}));
}

struct ListenerHarness {
    ListenerHarness() {
        EXPECT_TRUE(listener.listen(path));
        QObject::connect(&listener, &LaunchListener::received, [this](const Paths& paths) { received.push_back(paths); });
        QObject::connect(&listener, &LaunchListener::dropped, [this] { ++dropped; });
    }
    // Declared first because path is built from it; it is also destroyed last, so the folder
    // outlives the listener whose socket lies in it.
    QTemporaryDir folder;
    QString path = folder.filePath("klipo-editor");
    LaunchListener listener;
    std::vector<Paths> received;
    int dropped = 0;
};

using LaunchForwarding::Handover;

// The second launch blocks while it waits for the answer, so it runs on a
// thread of its own.
Handover forwardFromAnotherThread(const QString& path, const Paths& paths,
                                  std::chrono::milliseconds timeout = LaunchForwarding::answerTimeout) {
    Handover handover = Handover::noEditor;
    std::unique_ptr<QThread> launch(
        QThread::create([&] { handover = LaunchForwarding::forward(path, paths, timeout); }));
    launch->start();
    // Turns this thread's events while the launch blocks. The wait() after it makes sure the
    // thread has ended before handover is read.
    testing::waitUntil([&] { return launch->isFinished(); });
    launch->wait();
    return handover;
}

TEST(LaunchListener, ASecondLaunchHandsOverItsPaths) {
    ListenerHarness h;
    EXPECT_EQ(forwardFromAnotherThread(h.path, {"/a/One.klipocomp", "/a/Two.klipocomp"}), Handover::delivered);
    EXPECT_TRUE(testing::waitUntil([&] { return !h.received.empty(); }));
    EXPECT_EQ(h.received, (std::vector<Paths>{{"/a/One.klipocomp", "/a/Two.klipocomp"}}));
    EXPECT_EQ(h.dropped, 0);
}

TEST(LaunchListener, AnswersWhileItsOwnThreadIsBusyAndReportsWhenThatThreadIsFree) {
    ListenerHarness h;
    // This thread stands for the editor's window thread busy opening a large
    // document: it runs no events until the launch has its answer.
    Handover handover = Handover::noEditor;
    std::unique_ptr<QThread> launch(
        QThread::create([&] { handover = LaunchForwarding::forward(h.path, {"/a/One.klipocomp"}); }));
    launch->start();
    launch->wait();
    EXPECT_EQ(handover, Handover::delivered);
    // The answer came without this thread's help, but the paths are reported on it, so nothing can
    // have arrived before it turns events.
    EXPECT_TRUE(h.received.empty());
    EXPECT_TRUE(testing::waitUntil([&] { return !h.received.empty(); }));
    EXPECT_EQ(h.received, (std::vector<Paths>{{"/a/One.klipocomp"}}));
}

TEST(LaunchListener, AnEditorThatNeverAnswersEndsTheLaunchWithoutASecondEditor) {
    // Takes the connection and the message, then says nothing: a hung editor.
    QTemporaryDir folder;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(folder.filePath("klipo-editor")));
    // A short timeout in place of answerTimeout keeps the test quick. The result must differ from
    // noEditor, which would let the launch become a second editor beside the hung one.
    EXPECT_EQ(forwardFromAnotherThread(silent.fullServerName(), {"/a/One.klipocomp"}, std::chrono::milliseconds(300)),
              Handover::unanswered);
}

TEST(LaunchListener, NobodyListeningMeansThisLaunchIsTheEditor) {
    QTemporaryDir folder;
    // Called on this thread directly, since no listener here needs it free.
    EXPECT_EQ(LaunchForwarding::forward(folder.filePath("klipo-editor"), {"/a"}, std::chrono::milliseconds(200)),
              Handover::noEditor);
}

TEST(LaunchListener, ASecondListenerDefersToTheFirstAndAStaleSocketIsReplaced) {
    ListenerHarness h;
    LaunchListener second;
    // The first listener is still alive, so its socket must not be taken for a stale one.
    EXPECT_FALSE(second.listen(h.path));

    QTemporaryDir folder;
    const QString stale = folder.filePath("klipo-editor");
    {
        LaunchListener crashed;
        // Shows that the path can be listened on, so a failure further down is due to what is left
        // there.
        ASSERT_TRUE(crashed.listen(stale));
    }
    // A socket file without a listener, as a crash leaves it.
    QFile(stale).open(QIODevice::WriteOnly);
    LaunchListener next;
    EXPECT_TRUE(next.listen(stale));
}

// As the program ends: a later launch finds no editor and becomes the next.
TEST(LaunchListener, OnceClosedALaunchFindsNoEditorAndTheNextEditorListens) {
    ListenerHarness h;
    h.listener.close();
    // close() itself must remove the socket file, while the listener object still exists.
    EXPECT_FALSE(QFile::exists(h.path));
    EXPECT_EQ(forwardFromAnotherThread(h.path, {"/a/One.klipocomp"}), Handover::noEditor);
    LaunchListener next;
    EXPECT_TRUE(next.listen(h.path));
    EXPECT_TRUE(h.received.empty());
}

TEST(LaunchListener, AnotherUsersMessageIsDropped) {
    ListenerHarness h;
    // The test can't connect as another user, so the listener is told to accept a different uid,
    // which makes this process the stranger.
    h.listener.setAcceptedUid(static_cast<unsigned>(::getuid()) + 1);
    EXPECT_EQ(forwardFromAnotherThread(h.path, {"/a/One.klipocomp"}), Handover::unanswered);
    EXPECT_TRUE(testing::waitUntil([&] { return h.dropped == 1; }));
    EXPECT_TRUE(h.received.empty());
}

TEST(LaunchListener, OversizedAndMalformedMessagesAreDropped) {
    ListenerHarness h;
    using namespace std::string_literals;
    // The second message claims 1 GiB but carries three bytes, so it must be dropped without
    // waiting for the rest. The last claims 3 of its 6 bytes: "/a\0" would be valid alone, yet the
    // surplus condemns the whole message.
    const QByteArray cases[] = {message(std::string(LaunchForwarding::messageCap + 10, 'x')),
                                message("/a\0"s, 1u << 30), message("relative\0"s), message("/a\0/b\0"s, 3)};
    for (const QByteArray& bytes : cases) {
        QLocalSocket socket;
        socket.connectToServer(h.path);
        ASSERT_TRUE(socket.waitForConnected(1000));
        // Read before the write, so the drop caused by this message can't be missed. The socket
        // stays open meanwhile, so the listener must decide without the sender hanging up.
        const int before = h.dropped;
        socket.write(bytes);
        socket.flush();
        EXPECT_TRUE(testing::waitUntil([&] { return h.dropped > before; }));
    }
    EXPECT_TRUE(h.received.empty());
}

}  // namespace
}  // namespace klipo
