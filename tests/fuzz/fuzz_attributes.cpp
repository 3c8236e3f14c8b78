// The driver's attribute texts: flags, fixed-width hex words, float bytes and
// the KLV100 reports, as a misbehaving driver could hand them over.
#include "kelctrl.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// A reader's text: malloc'd, zero-terminated, first line only.
char *attributeText(const std::string &bytes)
{
    std::string line = bytes.substr(0, bytes.find('\n'));
    line = line.substr(0, strlen(line.c_str()));
    char *text = static_cast<char *>(malloc(line.size() + 1));
    memcpy(text, line.c_str(), line.size() + 1);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // The first byte chooses the parser, the rest is the text.
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    char *t = attributeText(text);
    switch (data[0] % 8) {
    case 0: {
        bool b;
        // Exactly the two flag texts; anything else is refused.
        if (parse_bool(t, &b) == 0 && strcmp(t, "00") != 0 && strcmp(t, "01") != 0) abort();
        break;
    }
    case 1: {
        u8 v;
        parse_hex8(t, &v);
        break;
    }
    case 2: {
        u16 v;
        parse_hex16(t, &v);
        break;
    }
    case 3: {
        u32 v;
        parse_hex32(t, &v);
        break;
    }
    case 4: {
        float f;
        parse_float_bytes(t, &f);
        break;
    }
    case 5: {
        RawFrame frame;
        parse_raw_frame(t, reinterpret_cast<u8 *>(&frame));
        t = nullptr; // freed by the parser
        break;
    }
    case 6: {
        NoiseReport report;
        parse_noise_report(t, reinterpret_cast<u8 *>(&report));
        t = nullptr;
        break;
    }
    default: {
        SingleTouchData record;
        parse_single_touch(t, reinterpret_cast<u8 *>(&record));
        t = nullptr;
        break;
    }
    }
    free(t);
    return 0;
}
