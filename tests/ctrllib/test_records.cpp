// Raw frames, noise reports and single touches: the token rules of the
// parsers, and which attribute each record and command call uses in each
// family and mode.
#include "accesslog.h"
#include "kelctrl.h"
#include "simcontrollers.h"
#include "simstart.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace rectest;

namespace
{

// The parsers free the text they are given (see the NoTextOrNoRecord test), so each call needs its
// own heap copy; null stays null.
char *dup(const char *text)
{
    return text ? strdup(text) : nullptr;
}

// Joins the first n levels as comma-separated decimal numbers.
std::string levels(const u8 *v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

// Formats a frame as "<x>x<y> <x levels>|<y levels>", for example "2x2 16,32|48,64". The expected
// strings in the tables use this format.
std::string frameText(const RawFrame &f)
{
    return std::to_string(f.xCount) + "x" + std::to_string(f.yCount) + " " + levels(f.x, f.xCount) +
           "|" + levels(f.y, f.yCount);
}

// Builds raw-frame text: the count n as two hex digits, then n levels counting up from first and
// wrapping at 0xFF. For example, hexLevels(3, 0xFE) gives "03,FE,FF,00". buf holds two digits and
// a terminator.
std::string hexLevels(int n, int first)
{
    char buf[4];
    std::string s;
    snprintf(buf, sizeof buf, "%02X", n);
    s = buf;
    for (int i = 0; i < n; ++i) {
        snprintf(buf, sizeof buf, "%02X", (first + i) & 0xFF);
        s += std::string(",") + buf;
    }
    return s;
}

struct RawCase {
    std::string text;
    int result;
    int err;           // when failing
    std::string frame; // when passing
};

TEST(RawFrameParser, TokenRules)
{
    // The first token is the level count. X takes count / 2 rounded down and Y takes the rest, so
    // 05 gives 2 X and 3 Y and 01 gives 0 X and 1 Y. Every token must be exactly two hex digits,
    // in either case. Tokens after the counted levels are ignored.
    const RawCase cases[] = {
        {"04,10,20,30,40", 0, 0, "2x2 16,32|48,64"},
        {"05,01,02,03,04,05", 0, 0, "2x3 1,2|3,4,5"},
        {"01,7F", 0, 0, "0x1 |127"},
        {"02,0a,Ff", 0, 0, "1x1 10|255"},
        {"04,10,20,30,40,50,zz", 0, 0, "2x2 16,32|48,64"}, // extra tokens ignored
        {"00", -1, EBADMSG, ""},
        {"04,10,20,30", -1, EBADMSG, ""},
        {"04,10,,30,40", -1, EBADMSG, ""},
        {"04,10,200,30,40", -1, EBADMSG, ""},
        {"4,10,20,30,40", -1, EBADMSG, ""},
        {"04,10,20,30,4G", -1, EBADMSG, ""},
        {"", -1, EBADMSG, ""},
        {"04 10 20 30 40", -1, EBADMSG, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        RawFrame f{};
        errno = 0;
        // The copy made by dup is handed to the parser, which frees it.
        EXPECT_EQ(parse_raw_frame(dup(c.text.c_str()), reinterpret_cast<u8 *>(&f)), c.result);
        if (c.result == 0)
            EXPECT_EQ(frameText(f), c.frame);
        else
            EXPECT_EQ(errno, c.err);
    }
}

TEST(RawFrameParser, FullRecordAndOversizedReports)
{
    RawFrame f;
    // Filling with 0xEE shows which bytes the parser stored and which it left alone.
    memset(&f, 0xEE, sizeof f);
    // 128 levels 00..7F split into 64 X levels (0..63) and 64 Y levels (64..127).
    ASSERT_EQ(parse_raw_frame(dup(hexLevels(128, 0).c_str()), reinterpret_cast<u8 *>(&f)), 0);
    EXPECT_EQ(f.xCount, 64);
    EXPECT_EQ(f.yCount, 64);
    EXPECT_EQ(f.x[63], 63);
    EXPECT_EQ(f.y[0], 64);
    EXPECT_EQ(f.y[63], 127);

    // More levels than the record holds: refused before anything is stored.
    for (int n : {129, 200, 255}) {
        SCOPED_TRACE(n);
        memset(&f, 0xEE, sizeof f);
        errno = 0;
        // Counts of 129 and above fail with E2BIG, and every byte of the record keeps its 0xEE.
        EXPECT_EQ(parse_raw_frame(dup(hexLevels(n, 1).c_str()), reinterpret_cast<u8 *>(&f)), -1);
        EXPECT_EQ(errno, E2BIG);
        const u8 *bytes = reinterpret_cast<const u8 *>(&f);
        for (size_t i = 0; i < sizeof f; ++i)
            ASSERT_EQ(bytes[i], 0xEE) << "byte " << i;
    }
}

TEST(RawFrameParser, NoTextOrNoRecord)
{
    errno = EIO; // as a failed read leaves it
    // With no text the parser leaves errno as it was, so a caller still sees the error of the read
    // that produced no text.
    EXPECT_EQ(parse_raw_frame(nullptr, nullptr), -1);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    // A text with no record fails with EINVAL and the text is still freed.
    EXPECT_EQ(parse_raw_frame(dup("02,01,02"), nullptr), -1); // text freed (ASan)
    EXPECT_EQ(errno, EINVAL);
}

TEST(NoiseReportParser, FieldsAndCounts)
{
    // Twelve fields: a two-digit head, eight counters, then fps, nre and eqe, each as four hex
    // digits. 0x0096 is 150.
    std::string twelve = "01,0001,0002,0003,0004,0005,0006,0007,0008,0096,0002,0001";
    NoiseReport r{};
    ASSERT_EQ(parse_noise_report(dup(twelve.c_str()), reinterpret_cast<u8 *>(&r)), 0);
    EXPECT_EQ(r.head, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.nae[i], i + 1);
    EXPECT_EQ(r.fps, 150);
    EXPECT_EQ(r.nre, 2);
    EXPECT_EQ(r.eqe, 1);

    NoiseReport t{};
    // A thirteenth field is ignored, and eqe still comes from the twelfth.
    EXPECT_EQ(parse_noise_report(dup((twelve + ",FFFF").c_str()), reinterpret_cast<u8 *>(&t)), 0);
    EXPECT_EQ(t.eqe, 1);

    // Each entry breaks one rule, either the field count or one field's width, and every one fails
    // with EBADMSG.
    struct {
        std::string text;
        const char *why;
    } bad[] = {
        {twelve.substr(0, twelve.rfind(',')), "eleven fields"},
        {"001" + twelve.substr(2), "head of three digits"},
        {twelve.substr(0, 3) + "001" + twelve.substr(7), "counter of three digits"},
        {twelve.substr(0, twelve.size() - 4) + "00001", "last counter of five digits"},
        {"", "empty"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.why);
        NoiseReport x{};
        errno = 0;
        EXPECT_EQ(parse_noise_report(dup(b.text.c_str()), reinterpret_cast<u8 *>(&x)), -1);
        EXPECT_EQ(errno, EBADMSG);
    }
}

TEST(SingleTouchParser, TokenWidths)
{
    SingleTouchData t{};
    // The status and last fields take two hex digits, and x and y take four: 0x0123 = 291 and
    // 0x0456 = 1110.
    ASSERT_EQ(parse_single_touch(dup("07,0123,0456,00"), reinterpret_cast<u8 *>(&t)), 0);
    EXPECT_EQ(t.status, 7);
    EXPECT_EQ(t.x, 291);
    EXPECT_EQ(t.y, 1110);
    EXPECT_EQ(t.last, 0);
    // In order: an x of three digits, a missing last field, a one-digit status, a last field of
    // three digits, and a non-hex digit in y.
    for (const char *text : {"07,123,0456,00", "07,0123,0456", "7,0123,0456,00", "07,0123,0456,000",
                             "07,0123,04G6,00"}) {
        SCOPED_TRACE(text);
        SingleTouchData x{};
        EXPECT_EQ(parse_single_touch(dup(text), reinterpret_cast<u8 *>(&x)), -1);
    }
}

TEST(RawTestEnableText, OnlyFourHexDigits)
{
    std::string before = raw_test_enable_text();
    // The enable text takes exactly four hex digits. A refused text leaves the previous one in
    // place, and an accepted one is stored with its case unchanged.
    EXPECT_EQ(set_raw_test_enable_text("12G4"), -1);
    EXPECT_EQ(set_raw_test_enable_text("123"), -1);
    EXPECT_EQ(set_raw_test_enable_text(nullptr), -1);
    EXPECT_EQ(raw_test_enable_text(), before);
    EXPECT_EQ(set_raw_test_enable_text("1b2C"), 0);
    EXPECT_STREQ(raw_test_enable_text(), "1b2C");
    // Puts the original text back so that other tests see it.
    set_raw_test_enable_text(before.c_str());
}

// ---- attribute use by family and mode ------------------------------------

// Calls in the order they run; each gives its result and a text of what it read.
using RecordCall = std::function<int(std::string &)>;

// Maps a name to a wrapper that runs one library call and returns its result. On success the
// wrapper also writes what it read into the text; on failure the text stays empty. The static
// table is built once, on first use.
const std::map<std::string, RecordCall> &calls()
{
    static const std::map<std::string, RecordCall> table = {
        {"get_raw_data",
         [](std::string &s) {
             RawFrame f{};
             int r = get_raw_data(reinterpret_cast<u8 *>(&f));
             s = r == 0 ? frameText(f) : "";
             return r;
         }},
        {"get_single_raw_data",
         [](std::string &s) {
             RawFrame f{};
             int r = get_single_raw_data(reinterpret_cast<u8 *>(&f));
             s = r == 0 ? frameText(f) : "";
             return r;
         }},
        {"get_noise_report",
         [](std::string &s) {
             NoiseReport n{};
             int r = get_noise_report(reinterpret_cast<u8 *>(&n));
             s = r == 0 ? "fps " + std::to_string(n.fps) + " nae7 " + std::to_string(n.nae[7]) : "";
             return r;
         }},
        {"get_single_touch_data",
         [](std::string &s) {
             SingleTouchData t{};
             int r = get_single_touch_data(reinterpret_cast<u8 *>(&t));
             s = r == 0 ? std::to_string(t.status) + "@" + std::to_string(t.x) + "," +
                              std::to_string(t.y)
                        : "";
             return r;
         }},
        {"set_raw_mode(true)", [](std::string &) { return set_raw_mode(true); }},
        {"set_raw_mode(false)", [](std::string &) { return set_raw_mode(false); }},
        {"get_raw_mode",
         [](std::string &s) {
             bool on = false;
             int r = get_raw_mode(&on);
             s = r == 0 ? (on ? "on" : "off") : "";
             return r;
         }},
        {"set_raw_test_mode(true)", [](std::string &) { return set_raw_test_mode(true); }},
        {"set_raw_test_mode(false)", [](std::string &) { return set_raw_test_mode(false); }},
        {"set_raw_data_buffer",
         [](std::string &) { return set_raw_data_buffer((void *)0x1234abc0); }},
        {"set_raw_data_buffer(null)", [](std::string &) { return set_raw_data_buffer(nullptr); }},
        {"set_raw_data_next", [](std::string &) { return set_raw_data_next(0xBEEF); }},
        {"restore_factory_settings", [](std::string &) { return restore_factory_settings(); }},
        {"set_low_power_mode", [](std::string &) { return set_low_power_mode(0x2A); }},
        {"get_low_power_mode",
         [](std::string &s) {
             u8 v = 0;
             int r = get_low_power_mode(&v);
             s = r == 0 ? std::to_string(v) : "";
             return r;
         }},
        {"echo_test", [](std::string &) { return echo_test('k'); }},
        {"ping_controller", [](std::string &) { return ping_controller(); }},
        {"reset_controller(false)", [](std::string &) { return reset_controller(false); }},
    };
    return table;
}

// One expected call: its key in calls(), the result, the text it read, and the access log as
// accesses() returns it.
struct Expect {
    std::string call;
    int result;
    std::string text;
    std::string log;
};

// The simulator arguments and family for one controller mode, plus its expected calls, checked in
// order.
struct ModeCase {
    const char *name;
    std::vector<std::string> args;
    int family;
    bool noDevice; // every call fails with -19 before any access
    std::vector<Expect> expect;
};

// The reset and restore commands as attributes of every family's table.
const char *kCommandTable = "attr restore_factory_settings 00\nattr reset_controller 00\n";

std::vector<ModeCase> modeCases()
{
    // Without a device, each call fails and leaves an empty log.
    const std::vector<Expect> notThere = {
        {"get_raw_data", -1, "", ""},
        {"get_single_raw_data", -1, "", ""},
        {"get_noise_report", -1, "", ""},
        {"get_single_touch_data", -1, "", ""},
        {"set_raw_mode(true)", -1, "", ""},
        {"get_raw_mode", -1, "", ""},
        {"set_raw_test_mode(true)", -1, "", ""},
        {"set_raw_data_buffer", -1, "", ""},
        {"set_raw_data_next", -1, "", ""},
        {"restore_factory_settings", -1, "", ""},
        {"set_low_power_mode", -1, "", ""},
        {"echo_test", -1, "", ""},
        {"ping_controller", -1, "", ""},
        {"reset_controller(false)", -1, "", ""},
    };
    // Families 200 and 300 share these expectations and differ only in the device name d. Test
    // mode is switched off again before set_raw_data_next, so that request is refused; the "!"
    // marks the refused access. Restore writes 01, while reset_controller(false) writes 00.
    auto mt = [](const std::string &d) {
        return std::vector<Expect>{
            {"get_raw_data", -1, "", ""},
            {"get_single_raw_data", -1, "", ""},
            {"get_noise_report", -1, "", ""},
            {"get_single_touch_data", -1, "", ""},
            {"set_raw_mode(true)", -1, "", ""},
            {"set_raw_test_mode(true)", 0, "", "W " + d + ":raw_test_mode=A5A5"},
            {"set_raw_test_mode(false)", 0, "", "W " + d + ":raw_test_mode=0"},
            {"set_raw_data_buffer", 0, "", "W " + d + ":raw_data_buffer=0x1234abc0"},
            {"set_raw_data_buffer(null)", 0, "", "W " + d + ":raw_data_buffer=(nil)"},
            // Test mode off: the driver refuses the request, once.
            {"set_raw_data_next", -1, "", "W " + d + ":raw_data_next=BEEF!"},
            {"set_low_power_mode", 0, "", "W " + d + ":low_power_mode=2A"},
            {"get_low_power_mode", 0, "42", "R " + d + ":low_power_mode"},
            {"echo_test", 0, "", "W " + d + ":echo=k; R " + d + ":echo"},
            {"ping_controller", 0, "", "R " + d + ":ping"},
            {"restore_factory_settings", 0, "", "W " + d + ":restore_factory_settings=01"},
            {"reset_controller(false)", 0, "", "W " + d + ":reset_controller=00"},
        };
    };
    // For klv100 the order matters: get_raw_data fails before set_raw_mode(true), succeeds after
    // it, and raw mode is switched off again. Each frame is 2x3 at level 16, from the five wires
    // set up in the test body.
    return {
        {"klv100",
         kSim100,
         100,
         false,
         {
             {"get_raw_data", -1, "", "R dev100:raw_data!"}, // raw mode off: no stream
             {"get_single_raw_data", 0, "2x3 16,16|16,16,16", "R dev100:single_raw_data"},
             {"set_raw_mode(true)", 0, "", "W dev100:raw_mode=01"},
             {"get_raw_mode", 0, "on", "R dev100:raw_mode"},
             {"get_raw_data", 0, "2x3 16,16|16,16,16", "R dev100:raw_data"},
             {"set_raw_mode(false)", 0, "", "W dev100:raw_mode=00"},
             {"get_noise_report", 0, "fps 120 nae7 0", "R dev100:noise_report"},
             {"get_single_touch_data", 0, "0@0,0", "R dev100:single_touch_data"},
             {"set_raw_test_mode(true)", -1, "", ""}, // an MT attribute
             {"set_raw_data_next", -1, "", ""},
             {"set_low_power_mode", 0, "", "W dev100:low_power_mode=2A"},
             {"get_low_power_mode", 0, "42", "R dev100:low_power_mode"},
             {"echo_test", 0, "", "W dev100:echo=k; R dev100:echo"},
             {"ping_controller", 0, "", "R dev100:ping"},
             {"restore_factory_settings", 0, "", "W dev100:restore_factory_settings=01"},
             {"reset_controller(false)", 0, "", "W dev100:reset_controller=00"},
         }},
        {"klv200", kSim200, 200, false, mt("dev200")},
        {"klv300", kSim300, 300, false, mt("dev300")},
        {"klv200_bootloader", kSim200Bl, 200, true, notThere},
        {"klv100_bootloader", kSim100Bl, 100, true, notThere},
        {"no_controller", kSimModules, 100, true, notThere},
    };
}

// Lets the test framework print a case by its name instead of its bytes.
void PrintTo(const ModeCase &m, std::ostream *os)
{
    *os << m.name;
}

class RecordAttrs : public testing::TestWithParam<ModeCase>
{
};

TEST_P(RecordAttrs, AttributeAndBytesOfEachCall)
{
    const ModeCase &m = GetParam();
    // The same command table is given to all three families, so restore and reset are attributes
    // of each.
    TableFile table(kCommandTable);
    auto sim =
        startSim(m.family, simArgs({m.args, simTable(100, table.path()),
                                    simTable(200, table.path()), simTable(300, table.path())}));
    // Only klv100 gets wires and a flat sensor, because only its frame reads succeed.
    if (m.args == kSim100) {
        // Five wires, flat and quiet: 2 X and 3 Y levels by the report's split.
        sim->set(kDev100 + "num_x_wires", "02");
        sim->set(kDev100 + "num_y_wires", "03");
        sim->sensor(100, 16, 0);
    }
    sim->clearLog();
    for (const Expect &e : m.expect) {
        SCOPED_TRACE(e.call);
        auto it = calls().find(e.call);
        ASSERT_NE(it, calls().end());
        // Clearing the log before each call leaves only that call's accesses in it.
        sim->clearLog();
        std::string text;
        errno = 0;
        int r = it->second(text);
        int err = errno;
        EXPECT_EQ(r, e.result);
        EXPECT_EQ(text, e.text);
        EXPECT_EQ(accesses(*sim), e.log);
        // For the cases without a device, errno after each call must be -19.
        if (m.noDevice) {
            EXPECT_EQ(err, -19);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordAttrs, testing::ValuesIn(modeCases()),
                         [](const testing::TestParamInfo<ModeCase> &i) {
                             // Names each instance after its case, such as klv200_bootloader.
                             return std::string(i.param.name);
                         });

// ---- the sensor model through the readers ----------------------------------

TEST(SensorFrames, TouchShowsOnItsWiresAndInTheSingleTouch)
{
    auto sim = startSim(100);
    sim->sensor(100, 16, 0);
    // 32 X and 32 Y wires: a touch at 1024,3072 lands on X wire 8 and Y wire 24.
    sim->touch(100, 1024, 3072, 96);
    RawFrame f{};
    ASSERT_EQ(get_single_raw_data(reinterpret_cast<u8 *>(&f)), 0);
    ASSERT_EQ(f.xCount, 32);
    ASSERT_EQ(f.yCount, 32);
    // The level halves with each wire away from the touch: 96 at wire 8, 48 one wire away (wire
    // 7), 24 two wires away (wire 10), and nothing three wires away (wire 11).
    EXPECT_EQ(f.x[8], 16 + 96);
    EXPECT_EQ(f.x[7], 16 + 48);
    EXPECT_EQ(f.x[10], 16 + 24);
    EXPECT_EQ(f.x[11], 16);
    EXPECT_EQ(f.y[24], 16 + 96);
    EXPECT_EQ(f.y[0], 16);
    SingleTouchData t{};
    ASSERT_EQ(get_single_touch_data(reinterpret_cast<u8 *>(&t)), 0);
    // The low three status bits are all set while the touch lasts, and not all set once it has
    // gone.
    EXPECT_EQ(t.status & 7, 7);
    EXPECT_EQ(t.x, 1024);
    EXPECT_EQ(t.y, 3072);

    sim->untouch(100);
    ASSERT_EQ(get_single_touch_data(reinterpret_cast<u8 *>(&t)), 0);
    EXPECT_NE(t.status & 7, 7);
    ASSERT_EQ(get_single_raw_data(reinterpret_cast<u8 *>(&f)), 0);
    EXPECT_EQ(f.x[8], 16);
}

TEST(SensorFrames, NoiseStaysWithinItsAmplitude)
{
    auto sim = startSim(100);
    // Baseline 20 with noise amplitude 4: over five frames every X level stays in 20..24, and the
    // levels must vary at least once.
    sim->sensor(100, 20, 4);
    int lo = 255, hi = 0;
    for (int frame = 0; frame < 5; ++frame) {
        RawFrame f{};
        ASSERT_EQ(get_single_raw_data(reinterpret_cast<u8 *>(&f)), 0);
        for (int i = 0; i < f.xCount; ++i) {
            lo = std::min<int>(lo, f.x[i]);
            hi = std::max<int>(hi, f.x[i]);
        }
    }
    EXPECT_GE(lo, 20);
    EXPECT_LE(hi, 24);
    EXPECT_GT(hi, lo);
}

TEST(SensorFrames, NoiseCountersThatTestsRaise)
{
    auto sim = startSim(100);
    // counterAdd adds to a counter and counter sets it.
    sim->counterAdd(100, "nae7", 3);
    sim->counter(100, "nre", 9);
    sim->counter(100, "fps", 150);
    NoiseReport r{};
    ASSERT_EQ(get_noise_report(reinterpret_cast<u8 *>(&r)), 0);
    EXPECT_EQ(r.nae[7], 3);
    EXPECT_EQ(r.nre, 9);
    EXPECT_EQ(r.fps, 150);
    // 3 + 65532 = 65535 = 0xFFFF, the counter's highest value. One more is refused by the
    // simulator.
    sim->counterAdd(100, "nae7", 65532);
    ASSERT_EQ(get_noise_report(reinterpret_cast<u8 *>(&r)), 0);
    EXPECT_EQ(r.nae[7], 0xFFFF);
    EXPECT_TRUE(sim->refuses([&] { sim->counterAdd(100, "nae7", 1); })); // a 16-bit counter
}

TEST(SensorFrames, OversizedReportFromTheDriverIsRefused)
{
    auto sim = startSim(100);
    // 130 levels is more than the record holds.
    sim->setRaw(kDev100 + "single_raw_data", hexLevels(130, 0));

    RawFrame f;
    memset(&f, 0x5A, sizeof f);
    EXPECT_EQ(get_single_raw_data(reinterpret_cast<u8 *>(&f)), -1);
    EXPECT_EQ(errno, E2BIG);
    // xCount still holds the 0x5A fill, so the record was not written.
    EXPECT_EQ(f.xCount, 0x5A);
}

} // namespace
