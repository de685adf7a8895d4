#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

namespace klipo {

// Log lines for standard error that never keep their writer waiting: a line
// the stream cannot take at once (its reader has stopped reading) is dropped
// and counted, and the count is said on a line of its own before the next
// line that goes. Lines written here never run into each other.
class LogLineWriter {
public:
    explicit LogLineWriter(int fd) : fd_(fd) {}
    LogLineWriter(const LogLineWriter&) = delete;
    LogLineWriter& operator=(const LogLineWriter&) = delete;

    // Writes `text` and a line end.
    void write(std::string_view text);

    // The process's standard error.
    static LogLineWriter& standardError();
    // From now on Qt's messages, every logging category's, go to
    // standardError() as Qt would write them (QT_MESSAGE_PATTERN holds).
    static void takeQtMessages();

private:
    std::mutex mutex_;
    const int fd_;
    std::uint64_t dropped_ = 0;  // not yet said
    bool cut_ = false;           // the stream ends inside a line
};

}  // namespace klipo
