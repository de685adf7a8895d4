#include "editor/app/shell/LogLineWriter.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <string>

namespace klipo {

void LogLineWriter::write(std::string_view text) {
    std::string line;
    std::lock_guard lock(mutex_);
    if (cut_) line += '\n';
    if (dropped_ > 0)
        line += "[Klipo] " + std::to_string(dropped_) + (dropped_ == 1 ? " log line" : " log lines") +
                " dropped: standard error was not taking any\n";
    const std::size_t said = line.size();
    line += text;
    line += '\n';
    // Pieces of at most PIPE_BUF bytes, each once poll says there is room:
    // a pipe takes such a piece whole or not at all, so none waits. (Another
    // writer to the same pipe filling it between the two could still make
    // one wait: this process writes its lines here, and Qt's.)
    std::size_t written = 0;
    while (written < line.size()) {
        pollfd room{fd_, POLLOUT, 0};
        if (::poll(&room, 1, 0) != 1 || !(room.revents & POLLOUT)) break;
        const ssize_t n = ::write(fd_, line.data() + written, std::min<std::size_t>(line.size() - written, PIPE_BUF));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += std::size_t(n);
    }
    if (written > 0) cut_ = line[written - 1] != '\n';
    if (written == line.size())
        dropped_ = 0;
    else
        dropped_ = written >= said ? 1 : dropped_ + 1;
}

LogLineWriter& LogLineWriter::standardError() {
    // Never destroyed: a thread may still log as the statics go.
    static LogLineWriter* const writer = new LogLineWriter(STDERR_FILENO);
    return *writer;
}

void LogLineWriter::takeQtMessages() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QString line = qFormatLogMessage(type, context, message);
        // As Qt's own: a pattern that makes no line writes none.
        if (line.isNull()) return;
        const QByteArray bytes = line.toLocal8Bit();
        standardError().write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    });
}

}  // namespace klipo
