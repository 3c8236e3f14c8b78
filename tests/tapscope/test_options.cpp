// Option values as the run sees them (the messages are checked on the program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tapscopecore.h"

namespace
{

struct Parsed {
    int status;
    TapscopeOptions options;
    std::string device;
    std::string err;
};

Parsed parse(std::vector<std::string> args)
{
    // The program name goes first so that option parsing starts at index 1, as with a real argv;
    // the count passed to parseOptions is taken after this insert.
    args.insert(args.begin(), "Tapscope");
    std::vector<char *> argv;
    // The pointers point into the strings of the by-value args, so they stay valid until parse
    // returns.
    for (std::string &a : args)
        argv.push_back(a.data());
    // The null entry after the last argument keeps argv[argc] == nullptr, as main receives it.
    argv.push_back(nullptr);
    Parsed p;
    const char *device = nullptr;
    char *text = nullptr;
    size_t size = 0;
    // Anything parseOptions writes to err lands in a heap buffer; text and size are only updated
    // on flush or close, so fclose has to come before text is read.
    FILE *err = open_memstream(&text, &size);
    p.status = parseOptions(static_cast<int>(args.size()), argv.data(), p.options, &device, err);
    fclose(err);
    p.err = text;
    free(text);
    // device stays null when no argument was left for it, and is then kept as an empty string.
    p.device = device ? device : "";
    return p;
}

TEST(TapscopeOptions, Defaults)
{
    Parsed p = parse({"/dev/input/event3"});
    // -1 is the status every successful parse in these tests returns; the messages and exit
    // statuses of failing parses are checked on the program in the startup tests.
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.device, "/dev/input/event3");
    const TapscopeOptions &o = p.options;
    EXPECT_FALSE(o.crossHairs || o.fullScreen || o.log || o.labels || o.report);
    EXPECT_EQ(o.clearDelay, 3);
    EXPECT_EQ(o.gridDivisions, 0);
    EXPECT_EQ(o.spotSize, 0);
    EXPECT_EQ(o.lineWidth, 3);
    EXPECT_EQ(o.xOffset, 0);
    EXPECT_EQ(o.yOffset, 0);
    // With no -M value the title names only the supported maximum of 40.
    EXPECT_EQ(windowTitle(o), "Touch Test - This device supports a maximum of 40 touches");
}

TEST(TapscopeOptions, NumberRules)
{
    struct Case {
        std::vector<std::string> args;
        // Each getter widens its field to long long so int fields and wider ones compare through
        // one expected column.
        std::function<long long(const TapscopeOptions &)> field;
        long long expected;
    };
    auto spot = [](const TapscopeOptions &o) { return (long long)o.spotSize; };
    auto width = [](const TapscopeOptions &o) { return (long long)o.lineWidth; };
    // clearDelay and gridDivisions are returned without a cast: the -d case expecting 2147483648
    // shows clearDelay holds more than an int.
    auto delay = [](const TapscopeOptions &o) { return o.clearDelay; };
    auto grid = [](const TapscopeOptions &o) { return o.gridDivisions; };
    auto xoff = [](const TapscopeOptions &o) { return (long long)o.xOffset; };
    auto yoff = [](const TapscopeOptions &o) { return (long long)o.yOffset; };
    auto touches = [](const TapscopeOptions &o) { return (long long)o.maxTouches; };
    // Traced rules: a negative value is taken as its absolute value (-6 gives 6); -s and -w cap at
    // 15 (20 gives 15); text goes through atoi (abc gives 0, 12px gives 12); -M above 40 gives -1,
    // and a later rejected -M leaves an earlier accepted 7 in place.
    const std::vector<Case> cases = {
        {{"-s", "20"}, spot, 15},
        {{"-s", "-6"}, spot, 6},
        {{"-w", "20"}, width, 15},
        {{"-w", "-2"}, width, 2},
        {{"-w", "0"}, width, 0},
        {{"-x", "-7"}, xoff, -7},
        {{"-y", "12px"}, yoff, 12}, // atoi: leading digits
        {{"-d", "-4"}, delay, 4},
        {{"-d", "abc"}, delay, 0},
        {{"-d", "-2147483648"}, delay, 2147483648LL}, // no overflow in the absolute value
        {{"-g", "-50"}, grid, 50},
        {{"-M", "40"}, touches, 40},
        {{"-M", "41"}, touches, -1},
        {{"-M", "999"}, touches, -1},
        {{"-M", "-5"}, touches, 5},
        {{"-M", "7", "-M", "41"}, touches, 7}, // an ignored value leaves the setting
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        // The device goes last, because parsing stops at the first non-option and anything after
        // it is never read as an option.
        args.push_back("/dev/input/event0");
        Parsed p = parse(args);
        std::string joined;
        for (const auto &a : c.args)
            joined += a + " ";
        // Failures in this loop are labelled with the case's own arguments, without the device.
        SCOPED_TRACE(joined);
        EXPECT_EQ(p.status, -1);
        EXPECT_EQ(c.field(p.options), c.expected);
    }
}

TEST(TapscopeOptions, TitleNamesTheConfiguredTouches)
{
    EXPECT_EQ(windowTitle(parse({"-M", "40", "d"}).options),
              "Touch Test - this device is configured to detect 40 touches out of a maximum of 40 "
              "touches.");
    EXPECT_EQ(windowTitle(parse({"-M", "-5", "d"}).options),
              "Touch Test - this device is configured to detect 5 touches out of a maximum of 40 "
              "touches.");
    // 41 is rejected as a touch count, so the title falls back to the default wording.
    EXPECT_EQ(windowTitle(parse({"-M", "41", "d"}).options),
              "Touch Test - This device supports a maximum of 40 touches");
}

TEST(TapscopeOptions, FlagsAndTheFirstNonOption)
{
    // Flags can be bundled (-cflor) and a value can be attached (-d5); the -g 9 and -c after the
    // device are not parsed.
    Parsed p = parse({"-cflor", "-d5", "/dev/input/event1", "-g", "9", "-c"});
    EXPECT_EQ(p.status, -1);
    EXPECT_TRUE(p.options.crossHairs && p.options.fullScreen && p.options.log && p.options.labels &&
                p.options.report);
    EXPECT_EQ(p.options.clearDelay, 5);
    EXPECT_EQ(p.device, "/dev/input/event1");
    EXPECT_EQ(p.options.gridDivisions, 0); // after the device: not an option

    // -h after the device is not an option either, so no help text is written and crossHairs stays
    // off.
    Parsed q = parse({"dev", "-c", "-h"});
    EXPECT_EQ(q.status, -1);
    EXPECT_FALSE(q.options.crossHairs);
    EXPECT_EQ(q.err, "");

    // With no device the parse still returns -1 and device stays empty.
    Parsed none = parse({"-c"});
    EXPECT_EQ(none.status, -1);
    EXPECT_EQ(none.device, "");
}

} // namespace
