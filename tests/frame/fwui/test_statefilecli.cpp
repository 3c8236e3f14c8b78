// SAVE and LOAD from kelset's command line: the state file's exact bytes for
// both families, its validation line, and loading it back.
#include "emulation.h"
#include "filefaults.h"
#include "filetext.h"
#include "kelsetrun.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

struct Range {
    const char *kind; // "status" or "config"
    int first, count;
};

// The data lines a save should write for these ranges, from the controller's
// values as the simulator holds them.
std::string dataLines(SimMount &sim, int family, const std::vector<Range> &ranges,
                      std::string *crcText)
{
    std::string out;
    for (const Range &r : ranges)
        for (int id = r.first; id < r.first + r.count; ++id) {
            std::string value = sim.param(
                family, r.kind[0] == 's' ? SimParam::Status : SimParam::Config, unsigned(id));
            std::string line =
                std::string(r.kind[0] == 's' ? "STATUS " : "CONFIG ") + hex2(id) + " " + value;
            out += line + "\r\n";
            *crcText += line;
        }
    return out;
}

// Checks the four comment lines and returns the rest of the file.
std::string afterHeader(const std::string &file)
{
    static const std::regex head("# Retrieved by Linux Kelset\r\n"
                                 "# Date \\d\\d/\\d\\d/\\d{4} \\([A-Z][a-z]+\\)\r\n"
                                 "# Time \\d\\d:\\d\\d:\\d\\d\r\n"
                                 "# System Info: Kernel: [^\r\n]*\r\n");
    std::smatch m;
    if (!std::regex_search(file, m, head, std::regex_constants::match_continuous)) {
        ADD_FAILURE() << "header: " << file.substr(0, 300);
        return "";
    }
    return file.substr(size_t(m.length(0)));
}

// A file's extended attributes by name; none where it or they do not exist.
std::map<std::string, std::string> attributesOf(const std::string &path)
{
    std::map<std::string, std::string> out;
    char names[4096];
    const ssize_t n = listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += ssize_t(strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t v = getxattr(path.c_str(), names + at, value, sizeof value);
        out[names + at] =
            v < 0 ? std::string("unreadable: ") + strerror(errno) : std::string(value, size_t(v));
    }
    return out;
}

// An ACL as the kernel takes it: the owner rw, the user `uid` `perms`, the
// owning group r, the mask `perms`, others nothing.
std::string aclGivingUser(unsigned uid, unsigned perms)
{
    std::string acl;
    auto le = [&](unsigned value, int size) {
        for (int i = 0; i < size; ++i)
            acl += char(value >> (8 * i) & 0xFF);
    };
    le(POSIX_ACL_XATTR_VERSION, 4);
    const unsigned rw = ACL_READ | ACL_WRITE;
    const unsigned entries[][3] = {{ACL_USER_OBJ, rw, unsigned(ACL_UNDEFINED_ID)},
                                   {ACL_USER, perms, uid},
                                   {ACL_GROUP_OBJ, ACL_READ, unsigned(ACL_UNDEFINED_ID)},
                                   {ACL_MASK, perms, unsigned(ACL_UNDEFINED_ID)},
                                   {ACL_OTHER, 0, unsigned(ACL_UNDEFINED_ID)}};
    for (const auto &e : entries) {
        le(e[0], 2);
        le(e[1], 2);
        le(e[2], 4);
    }
    return acl;
}

// An access ACL letting the user `uid` write: the mode's group bits then
// read rw (the mask) while the owning group's own entry is r.
std::string aclLettingUserWrite(unsigned uid)
{
    return aclGivingUser(uid, ACL_READ | ACL_WRITE);
}

// Why files in `dir` cannot have that ACL and a user.* attribute; "" when
// they can.
std::string attributesRefusedIn(const std::string &dir)
{
    const std::string probe = dir + "/probe";
    writeFile(probe, "");
    const std::string acl = aclLettingUserWrite(65534);
    std::string why;
    if (setxattr(probe.c_str(), "user.kelset", "1", 1, 0) != 0)
        why = std::string("user.* attributes: ") + strerror(errno);
    else if (setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        why = std::string("ACLs: ") + strerror(errno);
    unlink(probe.c_str());
    return why;
}

class StateFileCliMt : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    KelsetRun kelset{sim};
    ScratchDir dir;
    const std::string kDir = kDev300;
    void SetUp() override
    {
        kelset.env["QT_QPA_PLATFORM"] = "offscreen";
        sim.set(kDir + "version_bootloader", "BL-9");
        sim.set(kDir + "version_firmware", "FW-3");
        sim.set(kDir + "version_hardware", "HW-2");
        sim.set(kDir + "version_customization", "CU-5");
        // Small ranges: status 00-04 and FD-FF, configuration 00-05 and FE-FF.
        sim.param(300, SimParam::Status, 0x10, 0x0005);
        sim.param(300, SimParam::Status, 0xED, 0x0003);
        sim.param(300, SimParam::Status, 0x0F, 0x0006);
        sim.param(300, SimParam::Status, 0xEC, 0x0002);
        sim.param(300, SimParam::Status, 0x01, 0xBEEF);
        sim.param(300, SimParam::Status, 0xFE, 0x0042);
        sim.param(300, SimParam::Config, 0x03, 0x1234);
        sim.param(300, SimParam::Config, 0xFF, 0xABCD);
    }
};

TEST_F(StateFileCliMt, SaveWritesTheExactFileAndLoadWritesItBack)
{
    std::string path = dir.file("state"); // no extension: used as given
    ProcResult r = kelset.run({"save", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Path: "), std::string::npos) << r.err;
    std::string file = readFile(path);

    std::string crc = "VERSIONS 00 BL-9VERSIONS 01 FW-3VERSIONS 02 HW-2VERSIONS 03 CU-5";
    std::string expected = "VERSIONS 00 BL-9\r\nVERSIONS 01 FW-3\r\nVERSIONS 02 HW-2\r\n"
                           "VERSIONS 03 CU-5\r\n";
    expected += dataLines(
        sim, 300, {{"status", 0, 5}, {"status", 253, 3}, {"config", 0, 6}, {"config", 254, 2}},
        &crc);
    expected += "\n# Validation " + hex4(testCrc16(crc)) + "\r\n";
    EXPECT_EQ(afterHeader(file), expected);
    EXPECT_NE(file.find("STATUS 01 BEEF\r\n"), std::string::npos);
    EXPECT_NE(file.find("CONFIG FF ABCD\r\n"), std::string::npos);

    // Change what the file holds, then load it: every CONFIG line goes back,
    // in file order, and nothing else is written.
    sim.param(300, SimParam::Config, 0x03, 0x0000);
    sim.param(300, SimParam::Config, 0xFF, 0x0001);
    sim.clearLog();
    r = kelset.run({"LOAD", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sim.param(300, SimParam::Config, 0x03), "1234");
    EXPECT_EQ(sim.param(300, SimParam::Config, 0xFF), "ABCD");
    std::vector<std::string> writes = writeNames(sim.log());
    std::vector<std::string> expectedWrites;
    for (int id : {0, 1, 2, 3, 4, 5, 254, 255}) {
        expectedWrites.push_back("configID " + hex2(id) + "\n");
        expectedWrites.push_back("configDATA " + sim.param(300, SimParam::Config, id) + "\n");
    }
    // Start-up's own writes come first.
    std::vector<std::string> tail;
    for (const auto &w : writes)
        if (w.rfind("config", 0) == 0) tail.push_back(w);
    EXPECT_EQ(tail, expectedWrites);
}

TEST_F(StateFileCliMt, UnreadableCountWordsTakeTheirDefaults)
{
    // The four count words are the first four status reads.
    sim.inject(kDir + "statusDATA", EIO, 4, SimOp::Read);
    std::string path = dir.file("defaults.kls");
    kelset.run({"save", path});
    std::string file = readFile(path);
    std::vector<std::string> ids;
    std::regex line("(STATUS|CONFIG) ([0-9A-F]{2}) [0-9A-F]{4}\r\n");
    for (std::sregex_iterator it(file.begin(), file.end(), line), end; it != end; ++it)
        ids.push_back((*it)[1].str().substr(0, 1) + (*it)[2].str());
    std::vector<std::string> expected;
    for (int id = 0; id < 15; ++id)
        expected.push_back("S" + hex2(id));
    for (int id = 0xF1; id <= 0xFF; ++id)
        expected.push_back("S" + hex2(id));
    for (int id = 0; id < 10; ++id)
        expected.push_back("C" + hex2(id));
    for (int id = 0xEB; id <= 0xFF; ++id)
        expected.push_back("C" + hex2(id));
    EXPECT_EQ(ids, expected);
}

TEST_F(StateFileCliMt, CountsPastTheIdRangeAreClamped)
{
    sim.param(300, SimParam::Status, 0x10, 0x0200); // 512 low status ids
    sim.param(300, SimParam::Status, 0xED, 0x0005);
    sim.param(300, SimParam::Status, 0x0F, 0x00F0); // 240 low configuration ids
    sim.param(300, SimParam::Status, 0xEC, 0xFFFF);
    std::string path = dir.file("big.kls");
    ProcResult r = kelset.run({"save", path}, 60);
    EXPECT_EQ(r.status, 0);
    std::string file = readFile(path);
    std::regex status("STATUS ([0-9A-F]{2}) "), config("CONFIG ([0-9A-F]{2}) ");
    auto ids = [&](const std::regex &re) {
        std::vector<std::string> out;
        for (std::sregex_iterator it(file.begin(), file.end(), re), end; it != end; ++it)
            out.push_back((*it)[1]);
        return out;
    };
    std::vector<std::string> all;
    for (int id = 0; id < 256; ++id)
        all.push_back(hex2(id));
    EXPECT_EQ(ids(status), all); // every id once
    EXPECT_EQ(ids(config), all);
    // And the file still validates.
    size_t v = file.find("\n# Validation ");
    ASSERT_NE(v, std::string::npos);
    std::string crc;
    std::regex data("(VERSIONS|STATUS|CONFIG) [^\r\n]*");
    for (std::sregex_iterator it(file.begin(), file.end(), data), end; it != end; ++it)
        crc += it->str();
    EXPECT_EQ(file.substr(v), "\n# Validation " + hex4(testCrc16(crc)) + "\r\n");
}

TEST_F(StateFileCliMt, UnwritableFileIsReportedOnStandardError)
{
    ProcResult r = kelset.run({"save", dir.file("no/such/dir/x.kls")});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("kelset: Failed to write the state file " + dir.file("no/such/dir/x.kls") +
                         ": cannot create the new file in " + dir.file("no/such/dir") +
                         ": No such file or directory\n"),
              std::string::npos)
        << r.err;
}

// A directory that refuses the new file is named, and the file in it stays.
// (Root may write anywhere: as root the save runs without that override.)
TEST_F(StateFileCliMt, ADirectoryThatRefusesTheNewFileIsNamed)
{
    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string state = locked + "/t.kls";
    writeFile(state, "old state\r\n");
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    ProcSpec spec = kelset.spec({"save", state});
    if (geteuid() == 0) {
        std::vector<std::string> argv = {"setpriv", "--bounding-set=-dac_override,-dac_read_search",
                                         "--"};
        for (const std::string &word : testEmulator())
            argv.push_back(word);
        argv.insert(argv.end(), spec.argv.begin(), spec.argv.end());
        spec.argv = argv;
    }
    ProcResult r = runProcess(spec);
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("kelset: Failed to write the state file " + state +
                         ": cannot create the new file in " + locked + ": Permission denied\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(state), "old state\r\n");
    EXPECT_EQ(entriesOf(locked), std::set<std::string>{"t.kls"});
}

// The new file is made beside the old one and renamed over it: the old
// file's mode, ACL and extended attributes stay, a link stays a link and its
// target gets the new bytes, another hard link keeps the old ones, and
// nothing else is left in the directory.
TEST_F(StateFileCliMt, ReplacesTheFileKeepingItsModeAndLinks)
{
    const mode_t mask = umask(0);
    umask(mask);
    const struct {
        const char *what;
        std::function<void(const std::string &)> make; // in the directory given
        std::string name, target;                      // relative to it
        mode_t mode;
        std::set<std::string> entries;
        bool attributes = false;                        // needs a filesystem with ACLs and user.*
        std::map<std::string, std::string> others = {}; // other names and their bytes after
        bool asRoot = false;                            // only root can make it
    } cases[] = {
        {"a new file", [](const std::string &) {}, "n.kls", "n.kls", 0666 & ~mask, {"n.kls"}},
        {"a file of mode 0640",
         [](const std::string &d) {
             writeFile(d + "/a.kls", "old\r\n");
             chmod((d + "/a.kls").c_str(), 0640);
         },
         "a.kls",
         "a.kls",
         0640,
         {"a.kls"}},
        {"a relative link",
         [](const std::string &d) {
             writeFile(d + "/t.kls", "old\r\n");
             chmod((d + "/t.kls").c_str(), 0600);
             ASSERT_EQ(symlink("t.kls", (d + "/l.kls").c_str()), 0);
         },
         "l.kls",
         "t.kls",
         0600,
         {"l.kls", "t.kls"}},
        {"an absolute link to a link into a subdirectory",
         [](const std::string &d) {
             mkdir((d + "/sub").c_str(), 0755);
             writeFile(d + "/sub/t.kls", "old\r\n");
             chmod((d + "/sub/t.kls").c_str(), 0604);
             ASSERT_EQ(symlink("sub/t.kls", (d + "/m.kls").c_str()), 0);
             ASSERT_EQ(symlink((d + "/m.kls").c_str(), (d + "/l.kls").c_str()), 0);
         },
         "l.kls",
         "sub/t.kls",
         0604,
         {"l.kls", "m.kls", "sub"}},
        {"a link to nothing yet",
         [](const std::string &d) { ASSERT_EQ(symlink("new.kls", (d + "/l.kls").c_str()), 0); },
         "l.kls",
         "new.kls",
         0666 & ~mask,
         {"l.kls", "new.kls"}},
        // The group's own entry is r: a mode taken from the mask (rw) without
        // the ACL would let the group write and keep the user out.
        {"a file with an ACL letting another user write, and a user.* attribute",
         [](const std::string &d) {
             writeFile(d + "/a.kls", "old\r\n");
             chmod((d + "/a.kls").c_str(), 0640);
             const std::string acl = aclLettingUserWrite(65534);
             ASSERT_EQ(setxattr((d + "/a.kls").c_str(), "system.posix_acl_access", acl.data(),
                                acl.size(), 0),
                       0)
                 << strerror(errno);
             ASSERT_EQ(setxattr((d + "/a.kls").c_str(), "user.origin", "backup", 6, 0), 0)
                 << strerror(errno);
         },
         "a.kls",
         "a.kls",
         0660,
         {"a.kls"},
         true},
        // The new file is made with the directory's default ACL; the old
        // file's own is what it keeps.
        {"a file with an ACL of its own in a directory with another default ACL",
         [](const std::string &d) {
             const std::string dflt = aclGivingUser(65533, ACL_READ | ACL_WRITE | ACL_EXECUTE);
             ASSERT_EQ(setxattr(d.c_str(), "system.posix_acl_default", dflt.data(), dflt.size(), 0),
                       0)
                 << strerror(errno);
             writeFile(d + "/a.kls", "old\r\n");
             chmod((d + "/a.kls").c_str(), 0640);
             const std::string acl = aclLettingUserWrite(65534);
             ASSERT_EQ(setxattr((d + "/a.kls").c_str(), "system.posix_acl_access", acl.data(),
                                acl.size(), 0),
                       0)
                 << strerror(errno);
         },
         "a.kls",
         "a.kls",
         0660,
         {"a.kls"},
         true},
        {"another user's file, saved by root",
         [](const std::string &d) {
             writeFile(d + "/u.kls", "old\r\n");
             chmod((d + "/u.kls").c_str(), 0640);
             ASSERT_EQ(chown((d + "/u.kls").c_str(), 65534, 65534), 0) << strerror(errno);
         },
         "u.kls",
         "u.kls",
         0640,
         {"u.kls"},
         false,
         {},
         true},
        {"a name with another hard link",
         [](const std::string &d) {
             writeFile(d + "/h.kls", "old\r\n");
             chmod((d + "/h.kls").c_str(), 0640);
             ASSERT_EQ(link((d + "/h.kls").c_str(), (d + "/other.kls").c_str()), 0);
         },
         "h.kls",
         "h.kls",
         0640,
         {"h.kls", "other.kls"},
         false,
         {{"other.kls", "old\r\n"}}},
    };
    std::string skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && geteuid() != 0) {
            skipped += std::string(c.what) + ": only root can give a file to another user\n";
            continue;
        }
        ScratchDir here;
        std::optional<SmallTmpfs> fs;
        if (c.attributes) {
            std::string why = attributesRefusedIn(here.path);
            if (!why.empty()) {
                fs.emplace(here.path, 256);
                if (fs->mounted())
                    why = attributesRefusedIn(here.path);
                else
                    why += "; no tmpfs: " + fs->why();
            }
            if (!why.empty()) {
                skipped += std::string(c.what) + ": neither the scratch directory nor tmpfs has " +
                           why + "\n";
                continue;
            }
        }
        c.make(here.path);
        const auto attributes = attributesOf(here.file(c.target));
        struct stat old = {};
        const bool existed = lstat(here.file(c.target).c_str(), &old) == 0;
        ProcResult r = kelset.run({"save", here.file(c.name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(readFile(here.file(c.target)).find("CONFIG FF ABCD\r\n"), std::string::npos);
        struct stat st;
        ASSERT_EQ(lstat(here.file(c.target).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (existed) {
            EXPECT_EQ(st.st_uid, old.st_uid);
            EXPECT_EQ(st.st_gid, old.st_gid);
        }
        if (c.name != c.target) {
            ASSERT_EQ(lstat(here.file(c.name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        EXPECT_EQ(attributesOf(here.file(c.target)), attributes);
        EXPECT_EQ(entriesOf(here.path), c.entries);
        for (const auto &[name, bytes] : c.others)
            EXPECT_EQ(readFile(here.file(name)), bytes) << name;
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The file's line of each CONFIG line, from 1, and how many lines it has.
std::vector<int> configLinesOf(const std::string &file, int *lines)
{
    std::vector<int> configs;
    int n = 0;
    for (size_t pos = 0; pos < file.size(); ++n) {
        size_t end = file.find('\n', pos);
        end = end == std::string::npos ? file.size() : end + 1;
        if (file.compare(pos, 7, "CONFIG ") == 0) configs.push_back(n + 1);
        pos = end;
    }
    *lines = n;
    return configs;
}

// Users for the files and links another user plants.
constexpr unsigned kOtherUser = 65534;
constexpr unsigned kDirOwner = 65533;

// Runs argv as `uid` (its group the same number), as that user would.
void asUser(unsigned uid, const std::vector<std::string> &argv)
{
    ProcSpec spec;
    spec.argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                 "--clear-groups", "--"};
    spec.argv.insert(spec.argv.end(), argv.begin(), argv.end());
    ProcResult r = runProcess(spec);
    ASSERT_EQ(r.status, 0) << spec.argv.back() << ": " << r.err;
}

void linkAs(unsigned uid, const std::string &to, const std::string &link)
{
    asUser(uid, {"ln", "-s", to, link});
}

void fileAs(unsigned uid, const std::string &path, const std::string &bytes)
{
    asUser(uid, {"sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", bytes, path});
}

std::string replacedAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Links and files that another user plants in a sticky directory anyone may
// write (as in /tmp) are what the kernel's link protection is for: root's
// save through such a link replaced /etc/passwd. Refused whatever the
// sysctls say (they are off here); the saver's own links, the directory
// owner's, and links elsewhere are followed as before.
TEST_F(StateFileCliMt, LinksAndFilesAnotherUserPlantsInAStickyDirectory)
{
    if (geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
    // "@" stands for the scratch directory: "@/sticky" (mode 1777, root's,
    // as /tmp), "@/theirs" (1777, kDirOwner's), "@/open" (0777, not sticky)
    // and "@/safe" (0755), which holds "victim", root's.
    const struct {
        const char *what;
        std::function<void(const std::string &)> plant;
        std::string name;    // saved to
        std::string checked; // the file whose bytes and owner are checked
        std::string refusal; // after the file's name in the message; "" replaced
    } cases[] = {
        {"another user's link to a file elsewhere",
         [](const std::string &d) { linkAs(kOtherUser, d + "/safe/victim", d + "/sticky/s.kls"); },
         "@/sticky/s.kls", "@/safe/victim",
         "not following another user's link @/sticky/s.kls in a sticky directory: "
         "Permission denied"},
        {"another user's relative link to a name not there yet",
         [](const std::string &d) { linkAs(kOtherUser, "../safe/new", d + "/sticky/s.kls"); },
         "@/sticky/s.kls", "@/safe/new",
         "not following another user's link @/sticky/s.kls in a sticky directory: "
         "Permission denied"},
        {"the saver's link to another user's link",
         [](const std::string &d) {
             linkAs(kOtherUser, d + "/safe/victim", d + "/sticky/planted");
             ASSERT_EQ(symlink("planted", (d + "/sticky/s.kls").c_str()), 0);
         },
         "@/sticky/s.kls", "@/safe/victim",
         "not following another user's link @/sticky/planted in a sticky directory: "
         "Permission denied"},
        {"another user's link to a directory, on the way",
         [](const std::string &d) { linkAs(kOtherUser, d + "/safe", d + "/sticky/dir"); },
         "@/sticky/dir/victim", "@/safe/victim",
         "not following another user's link @/sticky/dir in a sticky directory: "
         "Permission denied"},
        {"another user's file",
         [](const std::string &d) { fileAs(kOtherUser, d + "/sticky/s.kls", "theirs\n"); },
         "@/sticky/s.kls", "@/sticky/s.kls",
         "not replacing another user's file @/sticky/s.kls in a sticky directory: "
         "Permission denied"},
        {"another user's file through the saver's link",
         [](const std::string &d) {
             fileAs(kOtherUser, d + "/sticky/theirs.kls", "theirs\n");
             ASSERT_EQ(symlink("theirs.kls", (d + "/sticky/s.kls").c_str()), 0);
         },
         "@/sticky/s.kls", "@/sticky/theirs.kls",
         "not replacing another user's file @/sticky/theirs.kls in a sticky directory: "
         "Permission denied"},
        {"the saver's own link",
         [](const std::string &d) {
             ASSERT_EQ(symlink((d + "/safe/victim").c_str(), (d + "/sticky/s.kls").c_str()), 0);
         },
         "@/sticky/s.kls", "@/safe/victim", ""},
        {"the directory owner's link",
         [](const std::string &d) { linkAs(kDirOwner, d + "/safe/victim", d + "/theirs/s.kls"); },
         "@/theirs/s.kls", "@/safe/victim", ""},
        {"the directory owner's file",
         [](const std::string &d) { fileAs(kDirOwner, d + "/theirs/s.kls", "theirs\n"); },
         "@/theirs/s.kls", "@/theirs/s.kls", ""},
        {"another user's link in a directory that is not sticky",
         [](const std::string &d) { linkAs(kOtherUser, d + "/safe/victim", d + "/open/s.kls"); },
         "@/open/s.kls", "@/safe/victim", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir here;
        const std::string &d = here.path;
        ASSERT_EQ(chmod(d.c_str(), 0755), 0); // for the other users to reach
        for (const auto &[sub, mode] :
             {std::pair{"sticky", 01777}, {"theirs", 01777}, {"open", 0777}, {"safe", 0755}}) {
            const std::string path = d + "/" + sub;
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chmod(path.c_str(), mode_t(mode)), 0);
        }
        ASSERT_EQ(chown((d + "/theirs").c_str(), kDirOwner, kDirOwner), 0);
        writeFile(d + "/safe/victim", "root:x:0:0::/root:/bin/sh\n");
        c.plant(d);
        const std::string name = replacedAll(c.name, "@", d);
        const std::string checked = replacedAll(c.checked, "@", d);
        struct stat before = {};
        const bool existed = lstat(checked.c_str(), &before) == 0;
        const std::string bytes = readFile(checked);
        const std::string nameDir = name.substr(0, name.rfind('/'));
        const std::set<std::string> entries = entriesOf(nameDir);
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        const bool nameIsLink = S_ISLNK(st.st_mode);

        ProcResult r = kelset.run({"save", name});
        struct stat after = {};
        const bool exists = lstat(checked.c_str(), &after) == 0;
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(readFile(checked).find("CONFIG FF ABCD\r\n"), std::string::npos);
            EXPECT_EQ(after.st_uid, before.st_uid);
        } else {
            EXPECT_EQ(r.status, 255);
            EXPECT_NE(r.err.find("kelset: Failed to write the state file " + name + ": " +
                                 replacedAll(c.refusal, "@", d) + "\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(exists, existed);
            EXPECT_EQ(readFile(checked), bytes);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(entriesOf(nameDir), entries);
        }
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), nameIsLink);
    }
}

// Where the rename itself is refused (a sticky directory that only its group
// may write, over a file that is neither the saver's nor the directory
// owner's), the message says it was the replacing that failed; the old file
// stays and the new one goes.
TEST_F(StateFileCliMt, ARenameRefusedInAStickyDirectorySaysSo)
{
    if (geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    ScratchDir here;
    const std::string group = here.file("group");
    ASSERT_EQ(mkdir(group.c_str(), 0700), 0);
    ASSERT_EQ(chown(group.c_str(), kDirOwner, 0), 0);
    ASSERT_EQ(chmod(group.c_str(), 01770), 0);
    const std::string state = group + "/t.kls";
    writeFile(state, "old state\r\n");
    ASSERT_EQ(chown(state.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(state.c_str(), 0666), 0);
    // Root without the rights that let it past the sticky bit and the modes.
    ProcResult r = runProcess(
        runUnder({"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner,-chown", "--"},
                 kelset.spec({"save", state})));
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("kelset: Failed to write the state file " + state + ": cannot replace " +
                         state + ": Operation not permitted\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(state), "old state\r\n");
    EXPECT_EQ(entriesOf(group), std::set<std::string>{"t.kls"});
}

// A signal that ends the program mid-save left the file it replaced empty;
// the old bytes stay, the new file's beginnings go, and the save, not done,
// ends 255 saying so. One mid-load ended 0 with part of the file written: the
// first signal stops the load between two lines (never between a line's id
// and its value), a second one at once; either way it says after which line
// of the file it stopped, and has written exactly the lines before.
TEST_F(StateFileCliMt, SignalMidSaveOrLoad)
{
    const std::string state = dir.file("t.kls");
    const std::string cancelling = "kelset: cancelling the running procedure before ending (a "
                                   "second signal ends it now)\n";
    const struct {
        const char *verb;
        std::vector<int> sent;
    } cases[] = {{"save", {SIGINT}},
                 {"save", {SIGTERM}},
                 {"save", {SIGQUIT}},
                 {"load", {SIGTERM}},
                 {"load", {SIGTERM, SIGINT}}};
    for (const auto &c : cases) {
        const bool load = c.verb == std::string("load");
        const bool second = c.sent.size() > 1;
        SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.sent[0]) +
                     (second ? " then " + std::to_string(c.sent[1]) : ""));
        if (load)
            ASSERT_EQ(kelset.run({"save", state}).status, 0);
        else
            writeFile(state, "old state\r\n");
        // Slow reads and writes, so that the verb is still at work when the
        // signal comes: the load's six lines left take over two seconds; a
        // second signal comes while a value's write is held up.
        sim.delay(kDir + "configDATA", !load ? 150 : second ? 1500 : 400);

        chmod(state.c_str(), 0640);
        const std::string before = readFile(state);
        sim.clearLog();
        Proc p(kelset.spec({c.verb, state}, 120));
        // Past the versions and counts, or two lines into the load. Bounded
        // by the child: an emulator on a loaded machine starts slowly.
        ASSERT_TRUE(p.waitFor([&] {
            const auto log = sim.log();
            return load ? writesBegun(log, "configDATA") >= 2 : countWrites(log, "configID") >= 1;
        })) << p.errSoFar();
        for (int sig : c.sent)
            p.kill(sig);
        ProcResult r = p.wait();
        EXPECT_EQ(readFile(state), before);
        EXPECT_EQ(entriesOf(dir.path), std::set<std::string>{"t.kls"});
        EXPECT_EQ(r.status, 255);
        if (!load) {
            const std::string number = std::to_string(c.sent[0]);
            EXPECT_EQ(r.out, "handling signal " + number + "\n") << r.err;
            const std::string said =
                "kelset: ended by signal " + number + ": " + state + " was not written\n";
            EXPECT_TRUE(r.err.size() >= said.size() &&
                        r.err.compare(r.err.size() - said.size(), said.size(), said) == 0)
                << r.err;
            continue;
        }
        // Held or not, the second signal's order of delivery is the kernel's.
        static const std::regex handled("handling signal (2|15)\n");
        EXPECT_TRUE(std::regex_match(r.out, second ? handled : std::regex("handling signal 15\n")))
            << r.out;
        EXPECT_NE(r.err.find(cancelling), std::string::npos) << r.err;
        int lines = 0;
        const std::vector<int> configLines = configLinesOf(before, &lines);
        // The file's CONFIG ids: 00-05, FE, FF.
        const std::vector<std::string> ids = {"00", "01", "02", "03", "04", "05", "FE", "FF"};
        ASSERT_EQ(configLines.size(), ids.size());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m,
                                      std::regex("kelset: LOAD stopped after line (\\d+) of (\\d+)"
                                                 "\n")))
            << r.err;
        EXPECT_EQ(std::stoi(m[2]), lines);
        // Line N of the file is a CONFIG line, and those up to it are the
        // ones written (begun, for a second signal's end).
        const int stoppedAfter = std::stoi(m[1]);
        const auto upTo = std::find(configLines.begin(), configLines.end(), stoppedAfter);
        ASSERT_NE(upTo, configLines.end()) << stoppedAfter;
        const size_t done = size_t(upTo - configLines.begin()) + 1;
        EXPECT_GE(done, 2u);
        EXPECT_LT(done, ids.size());
        // A write the end left to the driver completes there.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto now = sim.log();
                return countWrites(now, "configDATA") >= writesBegun(now, "configDATA");
            },
            std::chrono::seconds(10)));
        const auto log = sim.log();
        EXPECT_EQ(size_t(writesBegun(log, "configDATA")), done);
        std::vector<std::string> written;
        for (const std::string &w : only(settingWrites(sim), {"config "}))
            written.push_back(w.substr(7, 2));
        EXPECT_EQ(written, std::vector<std::string>(ids.begin(), ids.begin() + long(done)));
        // The last id written has its value after it.
        const std::vector<std::string> names = writeNames(log);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back().substr(0, names.back().find(' ')), "configDATA") << names.back();
    }
}

// A write that fails (a full filesystem, a file-size limit) truncated the old
// file first; now it stays whole, the new file and the lock go, and the
// reason is said. Under ulimit -f the write past the limit ended the program
// by SIGXFSZ, leaving both behind. (Mounting the small filesystem needs root,
// as CI runs.)
TEST_F(StateFileCliMt, AWriteThatFailsLeavesTheOldFile)
{
    const struct {
        const char *what;
        bool fullFilesystem; // else the limit
        const char *reason;
    } cases[] = {
        {"a full filesystem", true, "No space left on device"},
        // Far below the file, above the lock's 12 bytes.
        {"a file-size limit set in the child", false, "File too large"},
    };
    std::string skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir here;
        const std::string in = here.file("in");
        ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
        std::optional<SmallTmpfs> fs;
        if (c.fullFilesystem) {
            fs.emplace(in, 64);
            if (!fs->mounted()) {
                skipped += std::string(c.what) + ": no tmpfs to fill: " + fs->why() + "\n";
                continue;
            }
        }
        const std::string state = in + "/t.kls";
        writeFile(state, "old state\r\n");
        std::set<std::string> entries = {"t.kls"};
        if (fs) {
            ASSERT_TRUE(fs->fill("filler"));
            entries.insert("filler");
        }
        ProcSpec spec = kelset.spec({"save", state});
        if (!c.fullFilesystem) spec = runUnder({"prlimit", "--fsize=128", "--"}, spec);
        ProcResult r = runProcess(spec);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(
            r.err.find("kelset: Failed to write the state file " + state + ": " + c.reason + "\n"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(state), "old state\r\n");
        EXPECT_EQ(entriesOf(in), entries);
        struct stat st;
        EXPECT_NE(stat((sim.root() + "/var/lock/kelset.lck").c_str(), &st), 0);
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(StateFileCliKlv100, SaveHasVersionsAndConfigurationOnly)
{
    SimMount sim{kSim100};
    KelsetRun kelset{sim};
    kelset.env["QT_QPA_PLATFORM"] = "offscreen";
    ScratchDir dir;
    sim.param(100, SimParam::Config, 0x2D, 0x0777);
    sim.param(100, SimParam::Config, 0x2E, 0x0888); // beyond the count of 402.43
    std::string path = dir.file("k100.kls");
    ProcResult r = kelset.run({"save", path});
    EXPECT_EQ(r.status, 0);

    std::string crc = "VERSIONS 00 110.05VERSIONS 01 402.43VERSIONS 02 KLV100-U2 Dual Touch"
                      "VERSIONS 03 1.000000";
    std::string expected = "VERSIONS 00 110.05\r\nVERSIONS 01 402.43\r\n"
                           "VERSIONS 02 KLV100-U2 Dual Touch\r\nVERSIONS 03 1.000000\r\n";
    expected += dataLines(sim, 100, {{"config", 0, 0x2E}}, &crc);
    expected += "\n# Validation " + hex4(testCrc16(crc)) + "\r\n";
    EXPECT_EQ(afterHeader(readFile(path)), expected);

    // 401.73 has no parameter count: no CONFIG line at all.
    sim.set(kDev100 + "firmware_version", "401.73");
    r = kelset.run({"save", path});
    std::string file = readFile(path);
    EXPECT_EQ(file.find("CONFIG"), std::string::npos);
    EXPECT_NE(file.find("VERSIONS 01 401.73\r\n"), std::string::npos);

    // Load the first form back onto the controller.
    sim.set(kDev100 + "firmware_version", "402.43");
    kelset.run({"save", path});
    sim.param(100, SimParam::Config, 0x2D, 0x0000);
    kelset.run({"load", path});
    EXPECT_EQ(sim.param(100, SimParam::Config, 0x2D), "0777");
    EXPECT_EQ(sim.param(100, SimParam::Config, 0x2E), "0888");
}

} // namespace
