/*
 * Picks the touch device and touch count for the Touch Test, builds its argument vector and turns
 * its standard error into one failure line. findTouchDevice lists the by-id entries that match the
 * family's pattern and sorts them. It keeps the first whose link resolves to an event device in
 * /dev/input. Every failure comes back as a reason string.
 */
#include "touchtest.h"

#include "familyprofile.h"

#include "shownbytes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <vector>

namespace
{

std::string realPath(const std::string &path)
{
    char buf[PATH_MAX];
    // An empty string means failure; the caller reads the errno that realpath left.
    if (!realpath(path.c_str(), buf)) return std::string();
    return buf;
}

// "eventN" with at least one digit and nothing else.
bool eventName(const char *name)
{
    // "event12" passes; "event" and "event1a" do not.
    if (strncmp(name, "event", 5) != 0 || !name[5]) return false;
    for (const char *p = name + 5; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

// The link's target must be an event device straight under /dev/input.
bool linksToEventDevice(const std::string &link, const std::string &inputDir)
{
    struct stat st;
    // lstat checks that the by-id entry itself is a link; the final stat follows it to the device.
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    const std::string target = realPath(link);
    // inputDir is already resolved, so "/dev/input/event3" splits into the prefix and "event3". A
    // target in a subdirectory such as by-path is refused by the slash test below.
    if (target.empty() || target.compare(0, inputDir.size() + 1, inputDir + "/") != 0) return false;
    const std::string name = target.substr(inputDir.size() + 1);
    if (name.find('/') != std::string::npos || !eventName(name.c_str())) return false;
    return stat(target.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

int tapscopeTouchCount()
{
    int n = 999;
    if (familyProfile().kind == FamilyKind::Klv100) {
        u8 mode = 0;
        // Any mode below the dual mode counts as one touch.
        if (get_device_mode(&mode) == 0) n = mode < DEVICE_MODE_DUAL ? 1 : 2;
    } else {
        u16 value = 0;
        if (get_config_param(CONFIG_NUM_TOUCHES, &value) == 0) n = value;
    }
    return n;
}

bool findTouchDevice(int family, std::string *path, std::string *reason)
{
    constexpr const char *kInput = "/dev/input", *kById = "/dev/input/by-id";
    const auto fail = [reason](const std::string &why) {
        if (reason) *reason = why;
        return false;
    };
    const std::string byId = sysroot_path(kById);
    // Resolved so that it compares with the link targets, which realPath also resolves.
    const std::string inputDir = realPath(sysroot_path(kInput));
    if (inputDir.empty()) return fail(std::string(kInput) + ": " + strerror(errno));
    DIR *dir = opendir(byId.c_str());
    if (!dir) return fail(std::string(kById) + ": " + strerror(errno));
    std::vector<std::string> names;
    const char *pattern = familyProfile(family).touchDevicePattern;
    // FNM_PERIOD keeps "." and ".." out unless the pattern itself starts with a dot.
    while (struct dirent *e = readdir(dir))
        if (fnmatch(pattern, e->d_name, FNM_PERIOD) == 0) names.push_back(e->d_name);
    closedir(dir);
    if (names.empty()) return fail(std::string("no entry of ") + kById + " matches " + pattern);
    // Sorting makes the pick independent of readdir order.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string link = byId + "/" + name;
        if (linksToEventDevice(link, inputDir)) {
            if (path) *path = link;
            return true;
        }
    }
    // Only the first sorted name is quoted, however many matched.
    return fail(std::string(kById) + "/" + shownBytes(names.front()) +
                " is not a link to an event device");
}

CommandArgv tapscopeCommandLine(int touches, const std::string &device)
{
    return {sysroot_path(kTapscopeProgram), "-M" + std::to_string(touches), device};
}

std::string tapscopeFailure(int status, const std::string &errors)
{
    // A line long enough to say why, not a whole screen of it.
    constexpr size_t kShown = 300;
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines of only spaces and tabs are skipped; e.g. "\n  \nbad device\r\n" gives "bad
        // device".
        if (line.find_first_not_of(" \t") != std::string::npos) {
            // Cut before escaping, so the escaped result may be longer than 303 bytes.
            if (line.size() > kShown) line = line.substr(0, kShown) + "...";
            return shownBytes(line);
        }
        start = end + 1;
    }
    return "the test application ended with status " + std::to_string(status);
}
