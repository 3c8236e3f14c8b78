// Firmware images: the size and CRC check, and the counters it sets.
#include "kelctrl.h"
#include "memfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemFile file(data, size);
    if (!file.ok()) return 0;
    int r = load_firmware_file(file.path());
    int total = -1, remaining = -1;
    get_firmware_progress(&total, &remaining);
    bool sized = size >= 4 && size <= 131072;
    // A file that passes must be the right size; every sized file sets the counters.
    if ((r == 0 && !sized) || (sized && (total != int(size) || remaining != int(size)))) abort();
    if (r == 0) {
        u16 stored = u16(data[size - 2] | data[size - 1] << 8);
        if (crc16(reinterpret_cast<const char *>(data), int(size - 4)) != stored) abort();
    }
    return 0;
}
