// Calibration files: the coefficient line among comments and boot lines.
#include "kelctrl.h"
#include "memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemFile file(data, size);
    if (!file.ok()) return 0;
    float c[6];
    read_calibration_file(file.path(), c);
    return 0;
}
