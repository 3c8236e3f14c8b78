// Controller state files: the lines, the validation code and the CONFIG
// lines that LOAD would write.
#include "configloaddialog.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    StateFileContent c = parseStateFile(bytes);
    c.computedCode();
    for (const QByteArray &line : c.configs) {
        u8 id;
        u16 value;
        // Only a line whose first field is exactly CONFIG may give a value.
        if (parseConfigLine(line, &id, &value) && !line.simplified().startsWith("CONFIG ")) abort();
    }
    return 0;
}
