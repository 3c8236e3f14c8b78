// The program's process-wide state and the controller library exist once: the
// program holds them (here the tests' core library stands in for it) and the
// Qt part, loaded after them as kelset loads it, uses the core's definitions
// instead of copies of its own (which would leave the window reading a flag
// the start-up never set).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

struct Libraries {
    void *qt = nullptr;
    void *core = nullptr;
    Libraries()
    {
        // In the global scope first, as the program's own definitions are.
        core = dlopen(KELSET_CORE_PATH, RTLD_NOW | RTLD_GLOBAL);
        // Every reference bound at once: one the core does not define fails here.
        if (core) qt = dlopen(KELSET_QT_PATH, RTLD_NOW | RTLD_GLOBAL);
    }
};

const Libraries &libraries()
{
    static Libraries libs; // never unloaded, as in the program
    return libs;
}

// The linker's own markers, which every shared object may define.
const std::set<std::string> kLinkerNames = {"_init", "_fini", "_edata", "_end", "__bss_start"};

// The names a shared object's dynamic symbol table defines as strong globals:
// weak (inline, template) and unique definitions may rightly sit in both.
std::vector<std::string> strongDefinitions(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), {}};
    auto at = [&](size_t off, size_t n) { return off <= image.size() && n <= image.size() - off; };
    std::vector<std::string> names;
    ElfW(Ehdr) eh;
    if (!at(0, sizeof eh)) return names;
    std::memcpy(&eh, image.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_shentsize != sizeof(ElfW(Shdr)))
        return names;
    std::vector<ElfW(Shdr)> sections(eh.e_shnum);
    if (!at(eh.e_shoff, sections.size() * sizeof(ElfW(Shdr)))) return names;
    std::memcpy(sections.data(), image.data() + eh.e_shoff, sections.size() * sizeof(ElfW(Shdr)));
    for (const ElfW(Shdr) & sh : sections) {
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size()) continue;
        const ElfW(Shdr) &strtab = sections[sh.sh_link];
        if (!at(sh.sh_offset, sh.sh_size) || !at(strtab.sh_offset, strtab.sh_size)) continue;
        for (size_t off = 0; off + sizeof(ElfW(Sym)) <= sh.sh_size; off += sizeof(ElfW(Sym))) {
            ElfW(Sym) sym;
            std::memcpy(&sym, image.data() + sh.sh_offset + off, sizeof sym);
            // The binding is the high nibble in both ELF classes.
            if (sym.st_shndx == SHN_UNDEF || (sym.st_info >> 4) != STB_GLOBAL ||
                sym.st_name >= strtab.sh_size)
                continue;
            const char *name = image.data() + strtab.sh_offset + sym.st_name;
            if (*name && !kLinkerNames.count(name)) names.emplace_back(name);
        }
    }
    return names;
}

TEST(ProcessState, LibrariesLoadAsForTheProgram)
{
    ASSERT_NE(libraries().core, nullptr) << dlerror();
    ASSERT_NE(libraries().qt, nullptr) << dlerror();
}

// Every definition the core exports, state and functions alike, is the one
// the Qt part finds: its own scope (itself and what it loads) defines none of
// them, so its references, all bound when loaded, went to the core's.
TEST(ProcessState, TheQtPartUsesTheCoresValues)
{
    const Libraries &libs = libraries();
    ASSERT_TRUE(libs.qt && libs.core);
    const std::vector<std::string> names = strongDefinitions(KELSET_CORE_PATH);
    ASSERT_FALSE(names.empty()) << "no dynamic symbols read from " << KELSET_CORE_PATH;
    // The start-up state and the controller library (C++ names, so mangled)
    // are among them.
    for (const char *expected : {"g_advancedMode", "select_device_family"})
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string &n) {
            return n.find(expected) != n.npos;
        })) << expected;
    for (const std::string &name : names) {
        void *inCore = dlsym(libs.core, name.c_str());
        ASSERT_NE(inCore, nullptr) << name << " is not found in the core library";
        EXPECT_EQ(dlsym(libs.qt, name.c_str()), nullptr) << name << " has a second definition";
    }
}

} // namespace
