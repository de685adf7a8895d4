#pragma once

#include <functional>
#include <string>

namespace klipo {

// The processors this process may keep busy at once: those its affinity mask
// lets it run on, and no more than its cgroup's CPU quota (a container's CPU
// limit) allows, rounded up; at least 1. Whatever sizes its work by the count
// of processors asks here: threads past it only take turns on the same ones.
// The quota is read once, as it seldom changes while a program runs; the mask
// at each call.
int usableProcessors();

// The processors the CPU quota of this process's cgroup allows, rounded up; 0
// where none is set. `read` gives a file's text, empty where there is none:
// /proc/self/mountinfo and /proc/self/cgroup say where the cgroup's files
// are, under cgroup v2 (cpu.max) or else v1 (cpu.cfs_quota_us and
// cpu.cfs_period_us). A quota further up the hierarchy limits it too: the
// least one counts.
int cgroupProcessors(const std::function<std::string(const std::string& path)>& read);

}  // namespace klipo
