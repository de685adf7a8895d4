#include "editor/app/shell/LogLineWriter.hpp"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <string_view>

#include "core/support/LogLines.hpp"

namespace klipo {

void LogLineWriter::takeQtMessages() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QString line = qFormatLogMessage(type, context, message);
        // As Qt's own: a pattern that makes no line writes none.
        if (line.isNull()) return;
        const QByteArray bytes = line.toLocal8Bit();
        LogLines& lines = LogLines::standardError();
        lines.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // Qt aborts right after a fatal message: its line gets the chance an
        // exit would give it.
        if (type == QtFatalMsg) lines.flush(LogLines::Clock::now() + LogLines::kExitPatience);
    });
}

}  // namespace klipo
