// For the record, version, statistics and family-preparation tests: the
// access log in short form, and a table file for klvsim.
#pragma once

#include "filetext.h"
#include "scratchdir.h"
#include "simmount.h"

#include <string>
#include <utility>

namespace rectest
{

// Directory prefixes as the log shows them, and their short tags.
inline std::string dirTag(const std::string &path, std::string *name)
{
    static const std::pair<const char *, const char *> dirs[] = {
        {"klv100_common/klv100_dev/settings/", "dev100:"},
        {"klv_mt_common/klv200_dev/settings/", "dev200:"},
        {"klv_mt_common/klv300_dev/settings/", "dev300:"},
        {"klv100_common/klv100_bl/settings_bl/", "bl100:"},
        {"klv_mt_common/klv200_bl/settings/", "bl200:"},
        {"klv_mt_common/klv300_bl/settings/", "bl300:"},
    };
    for (const auto &[dir, tag] : dirs) {
        std::string d = dir;
        if (path.compare(0, d.size(), d) == 0) {
            *name = path.substr(d.size());
            return tag;
        }
    }
    *name = path;
    return "";
}

// Reads and writes of the log as "R dev100:raw_data" / "W dev100:raw_mode=01",
// joined with "; ". Opens are left out; the final newline of a write is kept
// out of the text but checked.
inline std::string accesses(SimMount &sim)
{
    std::string out;
    for (const SimLogEntry &e : sim.log()) {
        if (e.op != "read" && e.op != "write") continue;
        std::string name;
        std::string tag = dirTag(e.path, &name);
        std::string item = (e.op == "read" ? "R " : "W ") + tag + name;
        if (e.op == "write") {
            std::string bytes = e.bytes;
            if (!bytes.empty() && bytes.back() == '\n')
                bytes.pop_back();
            else
                item += "(no newline)";
            item += "=" + bytes;
        }
        if (e.result < 0) item += "!";
        out += (out.empty() ? "" : "; ") + item;
    }
    return out;
}

// A table file in a scratch directory, removed with the object.
class TableFile
{
public:
    explicit TableFile(const std::string &text) : dir_("klvrec"), path_(dir_.file("t.tbl"))
    {
        writeFile(path_, text);
    }
    const std::string &path() const { return path_; }

private:
    ScratchDir dir_;
    std::string path_;
};

} // namespace rectest
