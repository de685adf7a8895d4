#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/driver/DriverRuntime.hpp"
#include "kit/tests/doubles/KitDoubles.hpp"

namespace klipo {

// A runtime over virtual time and recording stand-ins, with every observed
// change logged as it happens.
struct DriverRig {
    struct Change {
        std::int64_t atMs = 0;
        DriverField field = DriverField::activeTargetID;
        std::string value;
        Transaction transaction;

        bool operator==(const Change&) const = default;
    };

    VirtualTimeExecutor time;
    FakeGoFile go{time};
    FakeHandshake handshake{time};
    FakeActionRegistry registry{time};
    RecordingLog log;
    TargetRectStore store;
    std::vector<Change> changes;
    std::unique_ptr<DriverRuntime> runtime;
    Subscription subscription;

    explicit DriverRig(std::vector<Step> steps = {});

    // Runs the whole flow and gives the one report it handed over.
    DoneReport run();

    // The changes of one field.
    std::vector<Change> changesOf(DriverField field) const;

    static std::string valueText(const DriverRuntime& runtime, DriverField field);
};

// A step on target `id` with the given dwells.
Step makeStep(std::int64_t index, Interaction interaction, std::string id, std::int64_t dwellBeforeMs = 0,
              std::int64_t dwellAfterMs = 0);

// A media clock reading in whole milliseconds.
inline std::int64_t ms(double seconds) { return std::llround(seconds * 1000.0); }

}  // namespace klipo
