#include "core/support/Processors.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/support/Files.hpp"

namespace klipo {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

bool listed(std::string_view commaList, std::string_view name) {
    const std::vector<std::string_view> names = split(commaList, ',');
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Processors for `quota` microseconds of every `period`, rounded up: 0 for no
// quota (unlimited, or not a quota at all).
int processorsFor(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return 0;
    const std::int64_t most = 1 << 20;
    return int(std::min((*quota + *period - 1) / *period, most));
}

// mountinfo escapes a space, a tab, a line end and a backslash in a path as
// three octal digits.
std::string unescaped(std::string_view path) {
    std::string plain;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size()) {
            int code = 0;
            const auto [end, error] = std::from_chars(path.data() + i + 1, path.data() + i + 4, code, 8);
            if (error == std::errc() && end == path.data() + i + 4) {
                plain += char(code);
                i += 3;
                continue;
            }
        }
        plain += path[i];
    }
    return plain;
}

// Where one cgroup hierarchy is mounted, and which of its cgroups is there.
struct Mount {
    std::string point;
    std::string root;
};

// The first mount of the unified hierarchy (v2), or of the v1 one that has
// the cpu controller.
std::optional<Mount> cgroupMount(std::string_view mountinfo, bool unified) {
    for (std::string_view line : split(mountinfo, '\n')) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const std::vector<std::string_view> fields = split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> described = split(line.substr(dash + 3), ' ');
        if (fields.size() < 6 || described.size() < 3) continue;
        const bool found =
            unified ? described[0] == "cgroup2" : described[0] == "cgroup" && listed(described[2], "cpu");
        if (found) return Mount{unescaped(fields[4]), unescaped(fields[3])};
    }
    return std::nullopt;
}

// This process's cgroup in that hierarchy, from /proc/self/cgroup.
std::optional<std::string> ownCgroup(std::string_view cgroups, bool unified) {
    for (std::string_view line : split(cgroups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const bool found = unified ? line.substr(0, first) == "0" && controllers.empty() : listed(controllers, "cpu");
        if (found) return std::string(line.substr(second + 1));
    }
    return std::nullopt;
}

// The folders of the cgroup and of those above it, up to the mount's.
std::vector<std::string> cgroupFolders(const Mount& mount, std::string_view cgroup) {
    // A mount of a cgroup below the root (a container's) holds those below
    // it; in a cgroup namespace the path is already relative to the mount.
    const std::string_view root = mount.root;
    if (root != "/" && cgroup.starts_with(root) && (cgroup.size() == root.size() || cgroup[root.size()] == '/'))
        cgroup.remove_prefix(root.size());
    // A cgroup outside the mount's is not in it.
    if (!cgroup.starts_with('/') || cgroup.find("/..") != std::string_view::npos) cgroup = {};
    std::vector<std::string> folders;
    for (;;) {
        while (cgroup.ends_with('/')) cgroup.remove_suffix(1);
        if (cgroup.empty()) break;
        folders.push_back(mount.point + std::string(cgroup));
        cgroup = cgroup.substr(0, cgroup.rfind('/'));
    }
    folders.push_back(mount.point);
    return folders;
}

int unifiedQuota(const std::string& folder, const std::function<std::string(const std::string&)>& read) {
    // "max 100000", or a quota and its period in microseconds.
    const std::string text = read(folder + "/cpu.max");
    const std::vector<std::string_view> fields = split(trimmed(text), ' ');
    if (fields.size() != 2) return 0;
    return processorsFor(number(fields[0]), number(fields[1]));
}

int cpuControllerQuota(const std::string& folder, const std::function<std::string(const std::string&)>& read) {
    // A quota of -1 is none.
    return processorsFor(number(trimmed(read(folder + "/cpu.cfs_quota_us"))),
                         number(trimmed(read(folder + "/cpu.cfs_period_us"))));
}

// Empty where the file is not there or cannot be read.
std::string fileText(const std::string& path) {
    try {
        return readFile(path, std::size_t(16) << 20);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

int cgroupProcessors(const std::function<std::string(const std::string& path)>& read) {
    const std::string mountinfo = read("/proc/self/mountinfo");
    const std::string cgroups = read("/proc/self/cgroup");
    int least = 0;
    // The cpu controller is in one hierarchy: v2's, or else v1's.
    for (const bool unified : {true, false}) {
        const std::optional<Mount> mount = cgroupMount(mountinfo, unified);
        const std::optional<std::string> cgroup = ownCgroup(cgroups, unified);
        if (!mount || !cgroup) continue;
        for (const std::string& folder : cgroupFolders(*mount, *cgroup)) {
            const int quota = unified ? unifiedQuota(folder, read) : cpuControllerQuota(folder, read);
            if (quota > 0 && (least == 0 || quota < least)) least = quota;
        }
        if (least > 0) return least;
    }
    return least;
}

int usableProcessors() {
    static const int quota = cgroupProcessors(&fileText);
    int allowed = 0;
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) allowed = CPU_COUNT(&set);
    if (allowed <= 0) allowed = int(std::thread::hardware_concurrency());
    if (quota > 0 && (allowed <= 0 || quota < allowed)) allowed = quota;
    return std::max(allowed, 1);
}

}  // namespace klipo
