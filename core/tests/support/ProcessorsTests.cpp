/*
 * Checks how many processors the process may count on, from two sides. The quota test hands
 * cgroupProcessors a function from path to text that is backed by a map, so mount tables and
 * cgroup files of several systems can be tried on one machine. The affinity test narrows the real
 * mask of the running thread instead and asks usableProcessors, which has to bring that mask and
 * the machine's real quota together. Its fixture saves the mask before the test and puts it back
 * after, as a changed mask would outlast the test.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/support/Processors.hpp"

namespace klipo {
namespace {

// Mounts as /proc/self/mountinfo lists them: the unified hierarchy alone, as
// most systems now have it, and v1 hierarchies beside an empty unified one.
const std::string kUnifiedOnly =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kHybrid =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:12 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 31 0:31 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// A container's v1 mount of its own cgroup, without a cgroup namespace.
const std::string kContainerV1 = "32 31 0:29 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n";
// The path after the second colon goes below the mount point of the same controllers, here
// /sys/fs/cgroup/cpu,cpuacct/user.slice/job.scope. The cpuset line comes first and its name starts
// with "cpu" too, so controllers have to match as whole names: its path is the root, where the
// cases have no quota files.
const std::string kHybridCgroups =
    "4:memory:/user.slice\n3:cpuset:/\n2:cpu,cpuacct:/user.slice/job.scope\n1:name=systemd:/\n0::/\n";

TEST(Processors, TheCgroupQuotaCountsProcessorsRoundedUp) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        // Zero stands for no limit found, not for no processors.
        int processors;
    };
    // Quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2. The tightest limit on the
    // way up to the root wins, so 4 below 300000 / 200000 gives 2, while 3 below 8 stays 3. In v1
    // the two numbers have a file each, and -1 means no quota. The container's mount already
    // starts at /docker/abc, so that part of the cgroup path must not be added again. The \040 in
    // a mount point is an octal escape for a space.
    const Case cases[] = {
        {"a quota of one and a half", {{"/proc/self/mountinfo", kUnifiedOnly}, {"/proc/self/cgroup", "0::/app.slice/klipo\n"},
          {"/sys/fs/cgroup/app.slice/klipo/cpu.max", "150000 100000\n"}}, 2},
        {"half of one", {{"/proc/self/mountinfo", kUnifiedOnly}, {"/proc/self/cgroup", "0::/app.slice/klipo\n"},
          {"/sys/fs/cgroup/app.slice/klipo/cpu.max", "50000 100000\n"}}, 1},
        {"no quota", {{"/proc/self/mountinfo", kUnifiedOnly}, {"/proc/self/cgroup", "0::/app.slice/klipo\n"},
          {"/sys/fs/cgroup/app.slice/klipo/cpu.max", "max 100000\n"}}, 0},
        {"a smaller quota further up", {{"/proc/self/mountinfo", kUnifiedOnly}, {"/proc/self/cgroup", "0::/app.slice/klipo\n"},
          {"/sys/fs/cgroup/app.slice/klipo/cpu.max", "400000 100000\n"},
          {"/sys/fs/cgroup/app.slice/cpu.max", "300000 200000\n"}}, 2},
        {"a larger quota further up", {{"/proc/self/mountinfo", kUnifiedOnly}, {"/proc/self/cgroup", "0::/app.slice/klipo\n"},
          {"/sys/fs/cgroup/app.slice/klipo/cpu.max", "300000 100000\n"},
          {"/sys/fs/cgroup/app.slice/cpu.max", "800000 100000\n"}}, 3},
        {"a cgroup namespace's own root", {{"/proc/self/mountinfo", kUnifiedOnly}, {"/proc/self/cgroup", "0::/\n"},
          {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}}, 4},
        {"a quota that is not one", {{"/proc/self/mountinfo", kUnifiedOnly}, {"/proc/self/cgroup", "0::/a\n"},
          {"/sys/fs/cgroup/a/cpu.max", "150000\n"}}, 0},
        {"v1 beside an empty unified hierarchy", {{"/proc/self/mountinfo", kHybrid}, {"/proc/self/cgroup", kHybridCgroups},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/job.scope/cpu.cfs_quota_us", "250000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/job.scope/cpu.cfs_period_us", "100000\n"}}, 3},
        {"v1 without a quota", {{"/proc/self/mountinfo", kHybrid}, {"/proc/self/cgroup", kHybridCgroups},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/job.scope/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/job.scope/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1 with the quota further up", {{"/proc/self/mountinfo", kHybrid}, {"/proc/self/cgroup", kHybridCgroups},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/job.scope/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/job.scope/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_period_us", "100000\n"}}, 1},
        {"a container's mount of its own cgroup", {{"/proc/self/mountinfo", kContainerV1},
          {"/proc/self/cgroup", "3:cpu:/docker/abc\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "200000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}}, 2},
        {"a mount point with a space", {{"/proc/self/mountinfo",
          "31 22 0:28 / /run/my\\040cgroups rw - cgroup2 cgroup2 rw\n"}, {"/proc/self/cgroup", "0::/a\n"},
          {"/run/my cgroups/a/cpu.max", "100000 100000\n"}}, 1},
        {"no cgroup mounted", {{"/proc/self/mountinfo", "22 1 0:21 / /proc rw - proc proc rw\n"},
          {"/proc/self/cgroup", "0::/a\n"}, {"/sys/fs/cgroup/a/cpu.max", "100000 100000\n"}}, 0},
        {"nothing readable", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A path the case doesn't list reads as empty text, so a missing file must count as no
        // limit rather than as an error.
        const int processors = cgroupProcessors([&](const std::string& path) {
            const auto file = c.files.find(path);
            return file == c.files.end() ? std::string() : file->second;
        });
        EXPECT_EQ(processors, c.processors);
    }
}

// The thread's own affinity mask, as taskset sets it, and given back after.
class ProcessorsAffinity : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::sched_getaffinity(0, sizeof all_, &all_), 0); }
    // Runs after a failed assertion or a skip as well, so later tests on this thread get the full
    // mask back.
    void TearDown() override { ::sched_setaffinity(0, sizeof all_, &all_); }

    // The first `count` processors of those allowed: false when fewer are.
    bool runOnFirst(int count) {
        cpu_set_t some;
        CPU_ZERO(&some);
        // Picks from the saved mask, not the current one, so a call with 2 can widen what a call
        // with 1 narrowed. With processors 2, 5 and 7 allowed, a count of 2 picks 2 and 5.
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < count; ++cpu)
            if (CPU_ISSET(cpu, &all_)) CPU_SET(cpu, &some);
        // The count is compared first: when too few are allowed, the thread's mask is left as it
        // was.
        return CPU_COUNT(&some) == count && ::sched_setaffinity(0, sizeof some, &some) == 0;
    }

    cpu_set_t all_;
};

TEST_F(ProcessorsAffinity, OnlyTheProcessorsTheMaskAllowsCount) {
    ASSERT_TRUE(runOnFirst(1));
    // Holds whatever the machine's quota is, since a positive one rounds up to at least 1.
    EXPECT_EQ(usableProcessors(), 1);
    if (!runOnFirst(2)) GTEST_SKIP() << "one processor only";
    const int quota = cgroupProcessors([](const std::string& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    });
    // The smaller limit wins: a quota of 1 gives 1, a quota of 4 gives 2, and no quota leaves the
    // mask's 2.
    EXPECT_EQ(usableProcessors(), quota > 0 ? std::min(quota, 2) : 2);
}

}  // namespace
}  // namespace klipo
