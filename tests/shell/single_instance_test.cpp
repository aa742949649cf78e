// One workbench per user: the running one's listener and a second launch's hand-over, over
// real local sockets in a temporary folder.
#include "single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

using namespace qb;

namespace {

using Launches = std::vector<std::vector<std::string>>;

// Runs `work` on a thread of its own (a second launch is another process) while this
// thread's event loop serves the listener, and returns what it returned.
template <class F> auto on_other_thread(F work) {
    // Stays empty until the worker has stored its value, so the type `work` returns needs no
    // default constructor.
    std::optional<decltype(work())> result;
    std::atomic<bool> done = false;
    std::thread thread([&] {
        result = work();
        done = true;
    });
    const QDeadlineTimer deadline(20000);
    // `first` lives on this thread, so its sockets move only while events are processed here.
    // Blocking in join straight away would leave the second launch waiting for an answer nobody
    // could give. After 20 s the loop stops serving, but join still waits for `work` to return.
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The join also orders the memory: whatever the worker wrote, through captured references too,
    // can be read here without a lock.
    thread.join();
    return *result;
}

// Plays a complete second launch, with the instance built, used and destroyed on the worker
// thread. `error` is written there as well, but the caller reads it only after the join.
SingleInstance::Outcome launch(const QString& name, const QStringList& args, QString* error = nullptr) {
    return on_other_thread([&] {
        SingleInstance second(name);
        const auto outcome = second.forward_to_running(args);
        if (error) *error = second.error();
        return outcome;
    });
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    QTemporaryDir folder;
    // The initializer reads `folder`, so it must stay declared after it. Each test gets a new
    // folder and thus a socket name no other test shares.
    QString name = folder.filePath("workbench.sock");
};

TEST_F(SingleInstanceTest, LaunchesDuringTheStartUpWaitForTheHandler) {
    SingleInstance first(name);
    ASSERT_EQ(first.forward_to_running({"qb"}), SingleInstance::Outcome::Listening)
        << first.error().toStdString();

    // The start-up is still running: both are taken and held.
    EXPECT_EQ(launch(name, {"qb", "quillbeam://connect?site=a&code=1"}), SingleInstance::Outcome::Forwarded);
    EXPECT_EQ(launch(name, {"qb"}), SingleInstance::Outcome::Forwarded);

    Launches seen;
    first.on_second_launch([&](const std::vector<std::string>& args) { seen.push_back(args); });
    // No events run between installing the handler and this check, so on_second_launch itself must
    // deliver the held launches, oldest first.
    EXPECT_EQ(seen, (Launches{{"qb", "quillbeam://connect?site=a&code=1"}, {"qb"}}));

    // With the handler in place the launch arrives while launch() is still processing events, on
    // this thread, which is why `seen` needs no lock. The non-ASCII argument must come back as the
    // same UTF-8 bytes.
    EXPECT_EQ(launch(name, {"qb", "翠屿"}), SingleInstance::Outcome::Forwarded);
    EXPECT_EQ(seen.back(), (std::vector<std::string>{"qb", "翠屿"}));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(SingleInstanceTest, ALineWithoutEndIsCutOffAtItsLimit) {
    SingleInstance first(name);
    ASSERT_EQ(first.forward_to_running({"qb"}), SingleInstance::Outcome::Listening);
    int launches = 0;
    first.on_second_launch([&](const std::vector<std::string>&) { ++launches; });

    const bool dropped = on_other_thread([&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(2000)) return false;
        // No newline is ever sent, and the 256 KiB on top carries the line clearly past the limit.
        socket.write(QByteArray(SingleInstance::max_line + 256 * 1024, 'x'));
        // The listener may hang up midway with bytes still unsent, so the state is tested too;
        // otherwise the loop might never end.
        while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
            socket.waitForBytesWritten(1000);
        // The hang-up may already have been noticed while writing, and waitForDisconnected returns
        // false on a socket that is no longer connected, so the state is looked at first.
        return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000);
    });
    EXPECT_TRUE(dropped) << "the listener kept reading an endless line";
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(launch(name, {"qb"}), SingleInstance::Outcome::Forwarded) << "later launches still arrive";
    EXPECT_EQ(launches, 1);
}

TEST_F(SingleInstanceTest, ASecondLaunchReportsWhatDidNotArrive) {
    SingleInstance first(name);
    ASSERT_EQ(first.forward_to_running({"qb"}), SingleInstance::Outcome::Listening);
    int launches = 0;
    first.on_second_launch([&](const std::vector<std::string>&) { ++launches; });

    // A line over the limit is never sent (one argument may be 128 KiB on Linux, so ten).
    QStringList long_args{"qb"};
    // Ten times 122,880 characters makes 1,228,800 bytes in UTF-8, while each argument alone stays
    // below 131,072.
    for (int i = 0; i < 10; ++i)
        long_args << QString(120 * 1024, 'a');
    QString error;
    EXPECT_EQ(launch(name, long_args, &error), SingleInstance::Outcome::Failed);
    EXPECT_EQ(error.toStdString(), "启动参数太长");
    EXPECT_EQ(launches, 0);

    // A listener that hangs up without taking the arguments.
    QTemporaryDir other;
    const QString rude_name = other.filePath("rude.sock");
    QLocalServer rude;
    ASSERT_TRUE(rude.listen(rude_name));
    // Runs on this thread, inside launch()'s event loop. The connection is accepted and then
    // aborted unread, so connecting alone must not count as Forwarded.
    QObject::connect(&rude, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = rude.nextPendingConnection())
            socket->abort();
    });
    EXPECT_EQ(launch(rude_name, {"qb", "quillbeam://connect?site=a&code=1"}, &error),
              SingleInstance::Outcome::Failed);
    EXPECT_EQ(error.toStdString(), "运行中的工作台断开了连接");
}

TEST_F(SingleInstanceTest, AStaleSocketIsTakenOver) {
    // A crashed workbench leaves its socket file behind, with nobody listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed because the memcpy below brings no terminator with the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // bind creates the socket file, and closing the descriptor does not remove it. As listen was
    // never called, connecting to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(name));

    SingleInstance first(name);
    EXPECT_EQ(first.forward_to_running({"qb"}), SingleInstance::Outcome::Listening);
    EXPECT_TRUE(first.error().isEmpty()) << first.error().toStdString();
    EXPECT_EQ(launch(name, {"qb"}), SingleInstance::Outcome::Forwarded);
}

TEST_F(SingleInstanceTest, ARuntimeFolderDeeperThanASocketPathStillServes) {
    // The two folder names and their separator take 121 bytes, already more than the 108 of
    // `sun_path` on Linux, however short the temporary folder's path is.
    const QString deep = folder.filePath(QString(60, 'd') + "/" + QString(60, 'e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString deep_name = deep + "/cn.fernvale.quillbeam.workbench.sock";
    ASSERT_GT(QFile::encodeName(deep_name).size(), 108);

    SingleInstance first(deep_name);
    ASSERT_EQ(first.forward_to_running({"qb"}), SingleInstance::Outcome::Listening);
    EXPECT_TRUE(first.error().isEmpty()) << first.error().toStdString();
    EXPECT_TRUE(QFileInfo(deep_name).exists()) << "the socket is in the folder it was asked for";
    Launches seen;
    first.on_second_launch([&](const std::vector<std::string>& args) { seen.push_back(args); });
    // The client side has to cope with the long path as well, not just the listener.
    EXPECT_EQ(launch(deep_name, {"qb", "x"}), SingleInstance::Outcome::Forwarded);
    EXPECT_EQ(seen, (Launches{{"qb", "x"}}));
}

TEST(SingleInstanceSocketTest, LivesInTheUsersRuntimeFolder) {
    // Null if the variable was unset, which differs from set but empty; the restore at the end
    // relies on that.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(SingleInstance::default_socket_name(),
              runtime.filePath("cn.fernvale.quillbeam.workbench.sock"));

    // Without one: a folder of this user's alone, not the shared temporary folder itself.
    qunsetenv("XDG_RUNTIME_DIR");
    // Nothing here creates this folder, so asking for the name must be enough to have it exist.
    const QFileInfo fallback(QFileInfo(SingleInstance::default_socket_name()).path());
    EXPECT_NE(fallback.absoluteFilePath(), QDir(QDir::tempPath()).absolutePath());
    EXPECT_TRUE(fallback.isDir());
    EXPECT_EQ(fallback.ownerId(), ::getuid());
    // Mode 0700 leaves nothing after the mask, whereas 0750 would leave ReadGroup and ExeGroup and
    // fail.
    EXPECT_EQ(fallback.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    if (!saved.isNull()) qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the tests run, since their event processing and local sockets depend on
    // it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
