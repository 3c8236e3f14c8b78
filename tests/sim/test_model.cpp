// klvsim's model without a mount: the stored-value helpers, factory restore,
// feature state, and the log escaping shared with the test fixture.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "filetext.h"
#include "scratchdir.h"
#include "sim.h"
#include "simmount.h"

using namespace klvsim;

namespace
{

// The real features plus two stored attributes of the kinds later features add.
void registerOnce()
{
    // The static initializer runs the lambda once per process, however many tests' SetUp call
    // this.
    static bool done = [] {
        Registry &reg = registry();
        registerFeatures(reg);
        // The tests below expect four hex digits with factory value 0123, and reject 1000.
        addStoredHex(reg, DirKind::Device, "test_word", FMT, 4, 0x0123, 0x0FFF);
        // The check accepts only five characters with a comma at index 2, such as 0A,64; 0A0B
        // fails.
        addStoredText(reg, DirKind::Device, "test_pair", F100, "0A,64",
                      [](std::string_view t) { return t.size() == 5 && t[2] == ','; });
        return true;
    }();
    (void)done;
}

struct Model : ::testing::Test {
    void SetUp() override
    {
        registerOnce();
        sim.tableDir = KLVSIM_TABLE_DIR;
    }
    std::string read(const std::string &path)
    {
        Node n = sim.resolve(path);
        EXPECT_EQ(n.type, Node::Attr) << path;
        // A path that is not an attribute gives a marker string, so the comparison still fails
        // with a readable value.
        if (n.type != Node::Attr) return "<missing>";
        std::string out;
        int rc = sim.valueOf(n, path, out);
        // A negative result shows as its number, e.g. "<-22>", so a failed read differs from any
        // real value.
        return rc < 0 ? "<" + std::to_string(rc) + ">" : out;
    }
    int write(const std::string &path, const std::string &data)
    {
        Node n = sim.resolve(path);
        EXPECT_EQ(n.type, Node::Attr) << path;
        // A path that is not an attribute never reaches writeTo.
        return n.type == Node::Attr ? sim.writeTo(n, path, data) : -ENOENT;
    }
    Sim sim;
};

const std::string kWord = "klv_mt_common/klv200_dev/settings/test_word";

TEST_F(Model, StoredHexValidatesAndRestores)
{
    sim.setMode(200, Mode::App);
    EXPECT_EQ(read(kWord), "0123\n");
    EXPECT_EQ(write(kWord, "0abc\n"), 0);
    // A value written in lower case is read back in upper case.
    EXPECT_EQ(read(kWord), "0ABC\n");
    // These are rejected in turn for being over 0FFF, too short, too long, not hex and empty; none
    // changes the stored value.
    for (const char *bad : {"1000\n", "123\n", "00123\n", "zzzz\n", ""})
        EXPECT_EQ(write(kWord, bad), -EINVAL) << bad;
    EXPECT_EQ(read(kWord), "0ABC\n");
    sim.restoreFactory(*sim.controller(200));
    // With no table given, restore goes back to the registered default.
    EXPECT_EQ(read(kWord), "0123\n");
    // The family filter: not in the KLV100 device directory.
    sim.setMode(100, Mode::App);
    EXPECT_EQ(sim.resolve("klv100_common/klv100_dev/settings/test_word").type, Node::None);
}

TEST_F(Model, TableGivesFactoryValuesAndRestoreReturnsToThem)
{
    ScratchDir dir("klvmodel");
    const std::string path = dir.file("t.tbl");
    writeFile(path, "config 08 0005\nattr test_word 0200\nattr test_pair 01,02\n");
    sim.tablePath[200] = path;
    sim.tablePath[100] = path;
    sim.setMode(200, Mode::App);
    sim.setMode(100, Mode::App);
    // The file is gone before any read, so the values below must come from the load done in
    // setMode.
    unlink(path.c_str());
    const std::string pair = "klv100_common/klv100_dev/settings/test_pair";
    const std::string dev = "klv_mt_common/klv200_dev/settings/";

    EXPECT_EQ(read(kWord), "0200\n");
    EXPECT_EQ(read(pair), "01,02\n");
    EXPECT_EQ(write(pair, "0A0B\n"), -EINVAL);
    EXPECT_EQ(write(pair, "0A,0B\n"), 0);
    EXPECT_EQ(write(kWord, "0001"), 0);
    EXPECT_EQ(write(dev + "configID", "08\n"), 0);
    EXPECT_EQ(write(dev + "configDATA", "0777\n"), 0);

    sim.restoreFactory(*sim.controller(200));
    EXPECT_EQ(read(kWord), "0200\n");
    // The table's config line pairs configID 08 with factory data 0005.
    EXPECT_EQ(read(dev + "configDATA"), "0005\n");
    // Restoring controller 200 leaves test_pair, which is shown under the KLV100 device directory,
    // as written.
    EXPECT_EQ(read(pair), "0A,0B\n"); // another controller's restore leaves it alone
    sim.restoreFactory(*sim.controller(100));
    EXPECT_EQ(read(pair), "01,02\n");
}

TEST_F(Model, TableErrorsNameFileAndLine)
{
    ScratchDir dir("klvmodel");
    const std::string path = dir.file("t.tbl");
    for (const char *line :
         {"config 08", "config 100 0001", "status 08 00001", "eeprom 0G", "attr"}) {
        writeFile(path, "# ok\n" + std::string(line) + "\n");
        Controller c(200);
        std::string err = sim.loadTable(c, path);
        EXPECT_EQ(err.find(std::string(path) + ":2: "), 0u) << line << " -> " << err;
    }
}

TEST_F(Model, FeatureStateIsPerController)
{
    struct Counter {
        int n = 0;
    };
    sim.setMode(200, Mode::App);
    sim.setMode(300, Mode::Bl);
    // ext<Counter>() creates a zeroed Counter on a controller's first use and returns the same one
    // afterwards.
    sim.controller(200)->ext<Counter>().n += 2;
    sim.controller(200)->ext<Counter>().n += 1;
    EXPECT_EQ(sim.controller(200)->ext<Counter>().n, 3);
    // Controller 300 has its own Counter, still zero.
    EXPECT_EQ(sim.controller(300)->ext<Counter>().n, 0);
}

// klvsim escapes what the fixture unescapes, for every byte.
TEST(LogEscape, EveryByteRoundTripsThroughTheLogLine)
{
    std::string all;
    // Every byte value, NUL and newline included.
    for (int i = 0; i < 256; ++i)
        all += (char)i;
    std::string line = "write a/b \"" + cEscape(all) + "\" -71 12.500";
    // The escaped form holds no raw newline, so the entry stays one log line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    SimLogEntry e;
    ASSERT_TRUE(parseSimLogLine(line, e));
    EXPECT_EQ(e.op, "write");
    EXPECT_EQ(e.path, "a/b");
    EXPECT_EQ(e.bytes, all);
    EXPECT_EQ(e.result, -71);
    EXPECT_DOUBLE_EQ(e.ms, 12.5);
    // An unterminated quote and an unknown escape (\q) both fail the parse.
    EXPECT_FALSE(parseSimLogLine("read a/b \"unterminated 3 1.0", e));
    EXPECT_FALSE(parseSimLogLine("read a/b \"bad\\q\" 3 1.0", e));
}

} // namespace
