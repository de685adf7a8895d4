#pragma once

namespace klipo {

// The host's media clock: seconds whose zero means nothing; only differences
// are used. Every time the kit reports is one reading of it.
class MediaClock {
public:
    virtual ~MediaClock() = default;
    virtual double now() const = 0;
};

}  // namespace klipo
