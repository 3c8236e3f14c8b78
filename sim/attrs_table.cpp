// Table "attr NAME VALUE": the starting text of a stored device-settings
// attribute. A name no feature serves becomes a stored free-text attribute.
#include "sim.h"

#include <algorithm>

namespace klvsim
{

void registerTableAttrs(Registry &reg)
{
    reg.tableKeyword("attr", [&reg](Controller &c, const std::string &rest) {
        size_t b = rest.find_first_not_of(" \t");
        if (b == std::string::npos) return std::string("expected NAME VALUE");
        size_t e = rest.find_first_of(" \t", b);
        std::string name = rest.substr(b, e == std::string::npos ? std::string::npos : e - b);
        std::string value = e == std::string::npos ? "" : rest.substr(e + 1);
        if (name.find('/') != std::string::npos) return "bad name " + name;
        c.factory[name] = value;
        if (!reg.find(DirKind::Device, familyBit(c.family), name) &&
            std::find(c.tableAttrs.begin(), c.tableAttrs.end(), name) == c.tableAttrs.end())
            c.tableAttrs.push_back(name);
        return std::string();
    });
}

} // namespace klvsim
