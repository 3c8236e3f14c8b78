// The value codecs and the CRC: the exact widths and errno values the driver's
// text forms demand.
#include "kelctrl.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// One parse_bool case: input text, expected return, errno on failure, and value on success.
struct BoolCase {
    const char *text;
    int result;
    int err;
    bool value;
};

TEST(Codecs, ParseBool)
{
    // Only the exact texts "00" and "01" parse. "02" is two valid hex digits but no boolean and
    // gets EBADMSG, while wrong lengths, empty text and null text get EINVAL.
    const BoolCase cases[] = {
        {"00", 0, 0, false},        {"01", 0, 0, true},           {"1", -1, EINVAL, false},
        {"02", -1, EBADMSG, false}, {"10", -1, EINVAL, false},    {"", -1, EINVAL, false},
        {"001", -1, EINVAL, false}, {nullptr, -1, EINVAL, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Starts at the opposite value, so a success that leaves v untouched fails the check.
        bool v = !c.value;
        errno = 0;
        EXPECT_EQ(parse_bool(c.text, &v), c.result);
        if (c.result == 0)
            EXPECT_EQ(v, c.value);
        else
            EXPECT_EQ(errno, c.err);
    }
}

TEST(Codecs, FormatBool)
{
    // Two digits and the terminator.
    char buf[3];
    format_bool(true, buf);
    EXPECT_STREQ(buf, "01");
    format_bool(false, buf);
    EXPECT_STREQ(buf, "00");
}

struct HexCase {
    int width;
    const char *text;
    int result;
    u32 value;
};

TEST(Codecs, ParseHexWidths)
{
    // Each parser needs exactly its width in hex digits (2, 4 or 8), in either case. Short, long,
    // signed, space-led or 0x-prefixed texts fail with EBADMSG, and so does a null text.
    const HexCase cases[] = {
        {2, "FF", 0, 0xFF},     {2, "0a", 0, 0x0A}, {2, "F", -1, 0},
        {2, "FFF", -1, 0},      {2, "G0", -1, 0},   {2, nullptr, -1, 0},
        {4, "00FF", 0, 255},    {4, "FF", -1, 0},   {4, "12345", -1, 0},
        {4, "-001", -1, 0},     {4, " 001", -1, 0}, {8, "DEADBEEF", 0, 0xDEADBEEF},
        {8, "0000002A", 0, 42}, {8, "2A", -1, 0},   {8, "0x00002A", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + ":" + (c.text ? c.text : "(null)"));
        errno = 0;
        int r;
        u32 got = 0;
        if (c.width == 2) {
            u8 v = 0;
            r = parse_hex8(c.text, &v);
            got = v;
        } else if (c.width == 4) {
            u16 v = 0;
            r = parse_hex16(c.text, &v);
            got = v;
        } else {
            r = parse_hex32(c.text, &got);
        }
        EXPECT_EQ(r, c.result);
        if (r == 0)
            EXPECT_EQ(got, c.value);
        else
            EXPECT_EQ(errno, EBADMSG);
    }
}

TEST(Codecs, HexWithoutDestinationIsEinval)
{
    errno = 0;
    // A null destination, unlike a null text, gives EINVAL.
    EXPECT_EQ(parse_hex16("00FF", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Codecs, FloatBytes)
{
    // Four comma-separated bytes of two hex digits each, least significant first: "00,00,80,3F" is
    // 0x3F800000, the IEEE bits of 1.0.
    struct {
        const char *text;
        int result;
        float value;
    } cases[] = {
        {"71,DD,C8,43", 0, 401.73f}, {"00,00,80,3F", 0, 1.0f}, {"00,00,80", -1, 0},
        {"00,00,80,3F0", -1, 0},     {"0,00,80,3F", -1, 0},    {"", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char buf[32];
        // Copied into a writable buffer because parse_float_bytes takes a char pointer.
        strcpy(buf, c.text);
        float f = 0;
        errno = 0;
        EXPECT_EQ(parse_float_bytes(buf, &f), c.result);
        if (c.result == 0)
            EXPECT_FLOAT_EQ(f, c.value);
        else
            EXPECT_EQ(errno, EBADMSG);
    }
}

TEST(Codecs, Crc16Xmodem)
{
    // "123456789" giving 0x31C3 is the standard XMODEM check value, and empty input returns the
    // initial value 0.
    struct {
        std::string data;
        u16 crc;
    } cases[] = {
        {"", 0x0000},
        {"123456789", 0x31C3},
        {"A", 0x58E5},
        {std::string("\x00\xFF", 2), 0x1EF0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crc16(c.data.data(), int(c.data.size())), c.crc) << c.data;
}

} // namespace
