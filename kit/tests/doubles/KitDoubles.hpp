/*
 * Doubles for the interfaces the driver talks to: each records what it is asked, and those that
 * answer do so from public fields a test may set at any time. The go file, handshake and registry
 * stamp their records with virtual time, so a test can check when something happened as well as
 * whether. They hold the clock by reference, so it must outlive them.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/driver/ActionRegistry.hpp"
#include "kit/driver/GoFile.hpp"
#include "kit/driver/HandshakeIO.hpp"
#include "kit/support/LogSink.hpp"
#include "kit/tests/doubles/VirtualTimeExecutor.hpp"

namespace klipo {

// The go file appears at a virtual time (or never); every look is recorded.
class FakeGoFile final : public GoFile {
public:
    explicit FakeGoFile(const VirtualTimeExecutor& clock, std::optional<std::int64_t> appearsAtMs = 0)
        : appearsAtMs(appearsAtMs), clock_(clock) {}

    bool exists() const override {
        checksAtMs.push_back(clock_.nowMs());
        // With 500 set, a look at 499 ms finds nothing and one at 500 ms finds the file; with no
        // time set, no look ever does.
        return appearsAtMs && clock_.nowMs() >= *appearsAtMs;
    }

    std::optional<std::int64_t> appearsAtMs;
    // Mutable because the const exists() still has to log each look.
    mutable std::vector<std::int64_t> checksAtMs;

private:
    const VirtualTimeExecutor& clock_;
};

class FakeHandshake final : public HandshakeIO {
public:
    explicit FakeHandshake(const VirtualTimeExecutor& clock) : clock_(clock) {}

    std::optional<std::string> writeReady() override {
        readyAtMs.push_back(clock_.nowMs());
        return readyError;
    }
    std::optional<std::string> writeDone(const DoneReport& report) override {
        doneAtMs.push_back(clock_.nowMs());
        // Recorded even when doneError is set, so a report whose write fails still counts in
        // DriverRig::run.
        reports.push_back(report);
        return doneError;
    }

    // Given back on every call until the test changes them; left unset, no error is returned.
    std::optional<std::string> readyError, doneError;
    std::vector<std::int64_t> readyAtMs, doneAtMs;
    std::vector<DoneReport> reports;

private:
    const VirtualTimeExecutor& clock_;
};

class FakeActionRegistry final : public ActionRegistry {
public:
    struct Call {
        std::string identifier;
        std::optional<ScrollCommand> command;
        Transaction transaction;
        std::int64_t atMs = 0;

        bool operator==(const Call&) const = default;
    };

    explicit FakeActionRegistry(const VirtualTimeExecutor& clock) : clock_(clock) {}

    // Lookups are not logged; an identifier the test has not entered counts as none.
    Registration registration(std::string_view identifier) const override {
        // The map's default ordering cannot search by string_view, hence the temporary string.
        auto found = registrations.find(std::string(identifier));
        return found == registrations.end() ? Registration::none : found->second;
    }
    std::optional<std::string> perform(const Target& target, const std::optional<ScrollCommand>& command,
                                       const Transaction& transaction) override {
        // Logged before the failure lookup, so calls that fail appear in the list too.
        calls.push_back({target.identifier, command, transaction, clock_.nowMs()});
        auto failure = failures.find(target.identifier);
        if (failure == failures.end()) return std::nullopt;
        return failure->second;
    }

    std::map<std::string, Registration> registrations;
    // An entry makes every call for that identifier fail with the same text; the rest succeed.
    std::map<std::string, std::string> failures;  // identifier → error description
    std::vector<Call> calls;

private:
    const VirtualTimeExecutor& clock_;
};

class RecordingLog final : public LogSink {
public:
    // Stores a copy of the text, because the view need not stay valid after the call.
    void write(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

}  // namespace klipo
