// The state-file dialogs in-process: the save's header lines and progress,
// the load's validation questions, malformed and long lines, and failures.
#include "configloaddialog.h"
#include "configsavedialog.h"
#include "dialoganswerers.h"
#include "filefaults.h"
#include "filetext.h"
#include "kelctrl.h"
#include "resultstates.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"
#include "sysinfodisplay.h"

#include <QDate>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/xattr.h>

namespace
{

class StateDialogs : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    ScratchDir dir;
    void SetUp() override
    {
        sim.exportRoot();
        // A fatal failure here makes gtest skip the test body, so no dialog ever runs against a
        // family that was not selected.
        ASSERT_EQ(select_device_family(300), 0);
        sim.param(300, SimParam::Status, 0x10, 0x0002);
        sim.param(300, SimParam::Status, 0xED, 0x0001);
        sim.param(300, SimParam::Status, 0x0F, 0x0003);
        sim.param(300, SimParam::Status, 0xEC, 0x0001);
        sim.param(300, SimParam::Config, 0x01, 0x0101);
        sim.param(300, SimParam::Config, 0x02, 0x0202);
    }
    // Runs a save to the given path, expects exec to return 1, and returns the written bytes so a
    // test can edit them before loading them back.
    std::string save(const std::string &name)
    {
        ConfigSaveDialog dialog;
        dialog.setFileName(QString::fromStdString(name));
        EXPECT_EQ(dialog.exec(), 1);
        return readFile(name);
    }
    // The configuration writes of a load: "id value" pairs.
    std::vector<std::string> configWrites()
    {
        // The id and value writes are logged separately and paired by index; the loop stops at the
        // shorter list, so an id logged without a value is dropped. Each logged write loses its
        // final character before pairing, giving entries such as "01 0101".
        std::vector<std::string> ids = writesTo(sim.log(), kDev300 + "configID");
        std::vector<std::string> data = writesTo(sim.log(), kDev300 + "configDATA");
        std::vector<std::string> out;
        for (size_t i = 0; i < ids.size() && i < data.size(); ++i)
            out.push_back(ids[i].substr(0, ids[i].size() - 1) + " " +
                          data[i].substr(0, data[i].size() - 1));
        return out;
    }
    // One load's outcome: exec's return, the texts of the question boxes shown, each APIResult
    // state in emission order, and the configuration writes paired as above.
    struct LoadResult {
        int ret;
        QStringList questions;
        std::vector<R> results;
        std::vector<std::string> writes;
    };
    LoadResult load(const std::string &name, QMessageBox::StandardButton answer)
    {
        // Clearing the log first keeps writes from an earlier save or load out of the result;
        // several tests call load twice in one test.
        sim.clearLog();
        // The answerer is built before exec, so it is in place when the dialog asks; its recorded
        // texts become r.questions.
        MessageBoxAnswerer answerer(answer);
        ConfigLoadDialog dialog;
        QSignalSpy spy(&dialog, &ConfigLoadDialog::APIResult);
        dialog.setFileName(QString::fromStdString(name));
        LoadResult r;
        r.ret = dialog.exec();
        // Returning from exec is not enough: the dialog must also have hidden itself.
        EXPECT_FALSE(dialog.isVisible());
        r.questions = answerer.texts;
        for (const auto &args : spy)
            r.results.push_back(args.at(0).value<R>());
        r.writes = configWrites();
        return r;
    }
    // A file as the save writes it, from data lines.
    static std::string stateFile(const std::vector<std::string> &data, const std::string &header)
    {
        // Each data line gets CRLF after the header, and the check covers only the data lines
        // joined without terminators. For {"CONFIG 04 4444"} and an empty header the file is
        // "CONFIG 04 4444\r\n\n# Validation " plus hex4 of testCrc16("CONFIG 04 4444") and CRLF.
        // The header is outside the check.
        std::string out = header, crc;
        for (const auto &l : data) {
            out += l + "\r\n";
            crc += l;
        }
        return out + "\n# Validation " + hex4(testCrc16(crc)) + "\r\n";
    }
};

TEST_F(StateDialogs, SaveHeaderAndProgress)
{
    std::string name = dir.file("s.kls");
    ConfigSaveDialog dialog;
    QSignalSpy spy(&dialog, &ConfigSaveDialog::APIResult);
    dialog.setFileName(QString::fromStdString(name));
    // The date is taken before exec and compared with the header's date line below.
    QDate today = QDate::currentDate();
    EXPECT_EQ(dialog.exec(), 1);
    // A successful save returns 1, leaves the bar at 100 and the status on "Closing <path>", and
    // emits no APIResult at all.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.progressBar()->value(), 100);
    EXPECT_EQ(dialog.statusLabel()->text(), QString::fromStdString("Closing " + name));
    EXPECT_EQ(spy.size(), 0);
    EXPECT_EQ(dialog.windowTitle(), "Save Configuration");

    std::string file = readFile(name);
    std::string date =
        QString::asprintf("# Date %02d/%02d/%04d (%s)\r\n", today.day(), today.month(),
                          today.year(), qPrintable(QLocale().dayName(today.dayOfWeek())))
            .toStdString();
    // rfind with position 0 is a starts-with test: the file must open with these exact lines, the
    // date as day/month/year plus the locale's day name, and a time line whose value is not
    // checked.
    EXPECT_EQ(file.rfind("# Retrieved by Linux Kelset\r\n" + date + "# Time ", 0), 0u) << file;
    EXPECT_NE(file.find("\r\n# System Info: " + SysInfoDisplay::systemLine().toStdString() +
                        "\r\nVERSIONS 00 "),
              std::string::npos)
        << file;
    // Status 00-01 and FF, configuration 00-02 and FF.
    std::regex ids("(STATUS|CONFIG) ([0-9A-F]{2}) ");
    std::string seen;
    for (std::sregex_iterator it(file.begin(), file.end(), ids), end; it != end; ++it)
        seen += (*it)[1].str().substr(0, 1) + (*it)[2].str() + " ";
    EXPECT_EQ(seen, "S00 S01 SFF C00 C01 C02 CFF ");
}

// The bar's value at each of its paints.
struct PaintedValues : QObject {
    explicit PaintedValues(QProgressBar *bar) : bar(bar) { bar->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) values.push_back(bar->value());
        return false;
    }
    QProgressBar *bar;
    std::vector<int> values;
};

// A long save and load: the dialog is drawn while it sleeps before the work
// (the bar still at 0), its progress is painted as it moves, a few times a
// second rather than once for each id or line, and the sleeps keep their
// length and run no timer (the window's polls would come between the
// accesses).
TEST_F(StateDialogs, ProgressIsPaintedAsItMovesNotForEachLine)
{
    // 256 ids a save, the 128 configuration ones written back by the load.
    for (int id : {0x10, 0xED, 0x0F, 0xEC})
        sim.param(300, SimParam::Status, id, 0x0040);
    const std::string name = dir.file("long.kls");
    // The minimum durations work out to 550 ms for the save (100 + 150 + 300) and 840 ms for the
    // load (100 + 640 + 100).
    struct Run {
        const char *what;
        StateFileDialog *dialog;
        qint64 sleptMs; // the sleeps it must make at least
    };
    ConfigSaveDialog save;
    ConfigLoadDialog load;
    save.setFileName(QString::fromStdString(name));
    load.setFileName(QString::fromStdString(name));
    // The order matters: the save writes the shared file first, and the load then reads it back.
    for (const Run &run :
         {Run{"save", &save, 100 + 3 * 50 + 300}, Run{"load", &load, 100 + 128 * 5 + 100}}) {
        SCOPED_TRACE(run.what);
        PaintedValues painted(run.dialog->progressBar());
        int ticks = 0;
        // A 5 ms timer would tick many times if exec ran timers during its sleeps; ticks staying 0
        // shows that none run.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(5);
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(run.dialog->exec(), 1);
        EXPECT_GE(took.elapsed(), run.sleptMs);
        EXPECT_EQ(ticks, 0);
        EXPECT_FALSE(run.dialog->failed());
        const std::vector<int> &v = painted.values;
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.front(), 0);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        EXPECT_EQ(v.back(), 100);
        EXPECT_GE(std::count_if(v.begin(), v.end(), [](int p) { return p > 0 && p < 100; }), 2);
        // At most one a period, besides the first, the last and those of
        // the longer sleeps.
        EXPECT_LE(qint64(v.size()), took.elapsed() / StateFileDialog::kProgressPaintMs + 8)
            << took.elapsed() << " ms";
    }
    // The log is not cleared here, so it still holds the whole load's writes, and all 128
    // configuration ids must have been written back.
    EXPECT_EQ(configWrites().size(), 128u);
}

// After the save, configuration 01 is changed on the device. The load must restore 0101 without
// asking, write ids 00 and FF as saved, and emit UpdateInProgress then one ControllerUpdated per
// write.
TEST_F(StateDialogs, SavedFileLoadsBackWithoutAQuestion)
{
    std::string name = dir.file("round.kls");
    save(name);
    sim.param(300, SimParam::Config, 0x01, 0x0000);
    LoadResult r = load(name, QMessageBox::Cancel);
    EXPECT_EQ(r.ret, 1);
    EXPECT_TRUE(r.questions.isEmpty());
    EXPECT_EQ(r.writes, (std::vector<std::string>{"00 0000", "01 0101", "02 0202", "FF 0000"}));
    EXPECT_EQ(r.results,
              (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated, R::ControllerUpdated,
                              R::ControllerUpdated, R::ControllerUpdated}));
    EXPECT_EQ(sim.param(300, SimParam::Config, 0x01), "0101");
}

TEST_F(StateDialogs, WrongValidationAsksAndCancelWritesNothing)
{
    std::string name = dir.file("edited.kls");
    std::string file = save(name);
    // The 14 characters are the whole of "CONFIG 01 0101"; only the value changes, so the stored
    // check no longer matches.
    size_t at = file.find("CONFIG 01 0101");
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 14, "CONFIG 01 0111");
    writeFile(name, file);

    // On Cancel nothing is written and only UpdateInProgress is emitted, yet exec still returns 1;
    // on Ok the edited value is written as it stands.
    LoadResult r = load(name, QMessageBox::Cancel);
    EXPECT_EQ(r.questions, QStringList{"Validation check failed. Do you wish to proceed?"});
    EXPECT_TRUE(r.writes.empty());
    EXPECT_EQ(r.results, std::vector<R>{R::UpdateInProgress});
    EXPECT_EQ(r.ret, 1);

    r = load(name, QMessageBox::Ok);
    EXPECT_EQ(r.questions, QStringList{"Validation check failed. Do you wish to proceed?"});
    EXPECT_EQ(r.writes, (std::vector<std::string>{"00 0000", "01 0111", "02 0202", "FF 0000"}));
}

TEST_F(StateDialogs, MissingValidationAsks)
{
    std::string name = dir.file("novalid.kls");
    // The file has no Validation line at all, which draws a different question from a wrong check.
    writeFile(name, "# Retrieved by Linux Kelset\r\nCONFIG 05 0505\r\n");
    LoadResult r = load(name, QMessageBox::Cancel);
    EXPECT_EQ(r.questions, QStringList{"Missing validation check. Do you wish continue?"});
    EXPECT_TRUE(r.writes.empty());
    r = load(name, QMessageBox::Ok);
    EXPECT_EQ(r.writes, std::vector<std::string>{"05 0505"});
}

TEST_F(StateDialogs, LfOnlyFileFailsTheCheckAndWritesNoShortenedValue)
{
    std::string name = dir.file("lf.kls");
    std::string file = save(name);
    std::string lf;
    // Only a CR directly before an LF is dropped, turning each CRLF into LF; a lone CR would stay.
    for (size_t i = 0; i < file.size(); ++i)
        if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) lf += file[i];
    writeFile(name, lf);
    LoadResult r = load(name, QMessageBox::Ok);
    EXPECT_EQ(r.questions, QStringList{"Validation check failed. Do you wish to proceed?"});
    // Each value lost its last digit: three digits are not a value, so each
    // line is refused, and the load ends failed.
    EXPECT_TRUE(r.writes.empty());
    EXPECT_EQ(r.results, (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
}

TEST_F(StateDialogs, MalformedConfigLinesAreSkipped)
{
    std::string name = dir.file("odd.kls");
    // With a correct check and an empty header, only three lines are written. A trailing word
    // after the value is ignored, lowercase hex is written in uppercase, and extra spaces are
    // allowed. Lines with a field missing, a non-hex digit, five value digits, a three-digit id, a
    // two-digit value or CONFIG not leading the line are all skipped.
    writeFile(name, stateFile({"CONFIG", "CONFIG 07", "CONFIG 0G 1234", "CONFIG 08 12345",
                               "CONFIG 123 0001", "CONFIG 09 12", "CONFIG 0A 00A0 trailing",
                               "VERSIONS 01 1.0 CONFIG", "XCONFIG 0B 0B0B", "CONFIG 0c beef",
                               "  CONFIG   0D   0D0D"},
                              ""));
    LoadResult r = load(name, QMessageBox::Cancel);
    EXPECT_TRUE(r.questions.isEmpty());
    EXPECT_EQ(r.writes, (std::vector<std::string>{"0A 00A0", "0C BEEF", "0D 0D0D"}));
}

TEST_F(StateDialogs, LongLinesOfAKelsetFileStillValidate)
{
    std::string name = dir.file("long.kls");
    // Both long lines must still be read whole: the 300-character version line is part of the
    // check, while the 400-character header line is not.
    std::string longVersion = "VERSIONS 02 " + std::string(300, 'v');
    writeFile(name, stateFile({"VERSIONS 00 1", longVersion, "CONFIG 04 4444"},
                              "# System Info: " + std::string(400, 's') + "\r\n"));
    LoadResult r = load(name, QMessageBox::Cancel);
    EXPECT_TRUE(r.questions.isEmpty()) << r.questions.join("|").toStdString();
    EXPECT_EQ(r.writes, std::vector<std::string>{"04 4444"});
}

TEST_F(StateDialogs, LoadOfAMissingFileFails)
{
    // A missing file gives exec 0, a failure result after UpdateInProgress, and no write; the Ok
    // answer never comes into play.
    LoadResult r = load(dir.file("nothing.kls"), QMessageBox::Ok);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.results, (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_TRUE(r.writes.empty());
}

TEST_F(StateDialogs, UnwritableSaveIsReportedToTheBanner)
{
    ConfigSaveDialog dialog;
    QSignalSpy spy(&dialog, &ConfigSaveDialog::APIResult);
    // The parent directories do not exist, so the file cannot be created: exec returns 0 and
    // exactly one APIResult is emitted.
    dialog.setFileName(QString::fromStdString(dir.file("missing/dir/x.kls")));
    EXPECT_EQ(dialog.exec(), 0);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<KelAPIResult::ResultState>(),
              KelAPIResult::ControllerUpdateFailed);
}

// Values a save could not read and lines a load could not write reach the
// banner with their count.
TEST_F(StateDialogs, CountsOfUnreadAndUnwrittenValuesReachTheBanner)
{
    std::string name = dir.file("part.kls");
    // Two configDATA reads fail, matching the two unread values expected below. The save still
    // returns 1 and writes a file, only marked failed, and that partial file is loaded next.
    sim.inject(kDev300 + "configDATA", EIO, 2, SimOp::Read);
    ConfigSaveDialog save;
    QSignalSpy saved(&save, &ConfigSaveDialog::APIResultMessage);
    save.setFileName(QString::fromStdString(name));
    EXPECT_EQ(save.exec(), 1);
    EXPECT_TRUE(save.failed());
    EXPECT_EQ(save.unreadValues(), 2);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).at(0).toString().toStdString(), "FAILED to read 2 values");

    // One configDATA write fails; "of 2" counts the value lines the partial file holds. The file's
    // check still matches, so no question is asked.
    sim.inject(kDev300 + "configDATA", EIO, 1, SimOp::Write);
    ConfigLoadDialog load;
    QSignalSpy loaded(&load, &ConfigLoadDialog::APIResultMessage);
    load.setFileName(QString::fromStdString(name));
    MessageBoxAnswerer noQuestion(QMessageBox::Cancel);
    EXPECT_EQ(load.exec(), 1);
    EXPECT_TRUE(noQuestion.texts.isEmpty());
    EXPECT_TRUE(load.failed());
    EXPECT_EQ(load.unwrittenLines(), 1);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.at(0).at(0).toString().toStdString(), "FAILED to write 1 of 2 values");
    EXPECT_EQ(loaded.at(0).at(1).value<KelAPIResult::ResultState>(),
              KelAPIResult::ControllerUpdateFailed);
}

// One dialog used twice, as the Controller Options page uses its own: a save
// that failed (by a single unread value, or a file it could not write)
// leaves nothing behind for a clean save after it.
TEST_F(StateDialogs, AFailedSaveThenACleanOneWithTheSameDialog)
{
    // In each case the first save fails, by one unread value or by a path that cannot be created.
    // The same dialog's second save must then report nothing of it: not failed, no unread values
    // and no APIResult.
    const struct {
        const char *what;
        std::function<void()> fault;
        std::string firstName;
        int unread;
    } cases[] = {
        {"one unread value", [&] { sim.inject(kDev300 + "configDATA", EIO, 1, SimOp::Read); },
         dir.file("one.kls"), 1},
        {"file not written", [] {}, dir.file("no/such/dir/x.kls"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ConfigSaveDialog save;
        QSignalSpy results(&save, &ConfigSaveDialog::APIResult);
        c.fault();
        save.setFileName(QString::fromStdString(c.firstName));
        save.exec();
        EXPECT_TRUE(save.failed());
        EXPECT_EQ(save.unreadValues(), c.unread);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.at(0).at(0).value<KelAPIResult::ResultState>(),
                  KelAPIResult::ControllerUpdateFailed);

        // Only the second exec's emissions are counted.
        results.clear();
        const std::string good = dir.file("good.kls");
        save.setFileName(QString::fromStdString(good));
        EXPECT_EQ(save.exec(), 1);
        EXPECT_FALSE(save.failed());
        EXPECT_EQ(save.unreadValues(), 0);
        EXPECT_EQ(results.size(), 0);
        EXPECT_NE(readFile(good).find("CONFIG 02 0202\r\n"), std::string::npos);
    }
}

// A write that fails (here by a file-size limit) truncated the old file
// first; now it stays whole, the new file goes, and the reason is said.
TEST_F(StateDialogs, FailedWriteLeavesTheOldFile)
{
    const std::string state = dir.file("t.kls");
    writeFile(state, "old state\r\n");
    ConfigSaveDialog save;
    save.setFileName(QString::fromStdString(state));
    testing::internal::CaptureStderr();
    {
        // The size limit lasts only for this exec; the block ends before the checks, so reading
        // the file and listing the directory are not limited.
        FileSizeLimit limit(256);
        EXPECT_EQ(save.exec(), 0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(save.failed());
    EXPECT_NE(err.find("kelset: Failed to write the state file " + state + ": File too large\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(readFile(state), "old state\r\n");
    // Only the old file remains, so the partial new file was removed.
    EXPECT_EQ(entriesOf(dir.path), std::set<std::string>{"t.kls"});
}

// The listing of the extended attributes a save reads from the file it
// replaces: one name, as listxattr gives it.
ssize_t listOneAttribute(const char *, char *list, size_t size)
{
    static const char names[] = "user.origin";
    // As with listxattr, size 0 asks for the length needed: 12 here, "user.origin" plus its NUL. A
    // smaller buffer gets ERANGE.
    if (size == 0) return sizeof names;
    if (size < sizeof names) {
        errno = ERANGE;
        return -1;
    }
    memcpy(list, names, sizeof names);
    return sizeof names;
}

// Each case chooses the errno through the template argument.
template <int err> ssize_t listFailing(const char *, char *, size_t)
{
    errno = err;
    return -1;
}

template <int err> ssize_t getFailing(const char *, const char *, void *, size_t)
{
    errno = err;
    return -1;
}

// The old file's attributes, where they cannot be read, would be lost with
// it: it is not replaced, and the reason is said. A filesystem that keeps
// none (ENOTSUP), and one gone since it was listed (ENODATA), are no loss.
TEST_F(StateDialogs, UnreadableExtendedAttributesLeaveTheOldFile)
{
    // The destructor restores the default readers even if an ASSERT ends the test early; the loop
    // also resets them right after each exec.
    struct ReaderReset {
        ~ReaderReset() { setStateFileAttributeReaders(nullptr, nullptr); }
    } reset;
    const struct {
        const char *what;
        ListAttributesFn list;
        GetAttributeFn get;
        std::string reason; // "" for a file replaced
    } cases[] = {
        {"listxattr fails", listFailing<EIO>, getxattr,
         "cannot read the extended attributes of the file: Input/output error"},
        {"getxattr fails", listOneAttribute, getFailing<EACCES>,
         "cannot read the extended attributes of the file: Permission denied"},
        {"the filesystem keeps none", listFailing<ENOTSUP>, getxattr, ""},
        {"an attribute gone since it was listed", listOneAttribute, getFailing<ENODATA>, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory per case means entriesOf sees only this case's files.
        ScratchDir here;
        const std::string state = here.file("t.kls");
        writeFile(state, "old state\r\n");
        ConfigSaveDialog save;
        save.setFileName(QString::fromStdString(state));
        setStateFileAttributeReaders(c.list, c.get);
        testing::internal::CaptureStderr();
        const int ret = save.exec();
        const std::string err = testing::internal::GetCapturedStderr();
        setStateFileAttributeReaders(nullptr, nullptr);
        // Whether or not the file is replaced, no other file is left in the directory.
        EXPECT_EQ(entriesOf(here.path), std::set<std::string>{"t.kls"});
        if (c.reason.empty()) {
            EXPECT_EQ(ret, 1) << err;
            EXPECT_FALSE(save.failed());
            EXPECT_NE(readFile(state).find("CONFIG 02 0202\r\n"), std::string::npos);
            continue;
        }
        EXPECT_EQ(ret, 0);
        EXPECT_TRUE(save.failed());
        EXPECT_NE(
            err.find("kelset: Failed to write the state file " + state + ": " + c.reason + "\n"),
            std::string::npos)
            << err;
        EXPECT_EQ(readFile(state), "old state\r\n");
    }
}

// A KLV100 in its bootloader gives no value; its four versions are what the
// banner counts, whether the save wrote a new file or left an old one.
TEST(StateDialogsKlv100, SaveInTheBootloaderCountsTheVersions)
{
    // A bootloader simulation: the save reads no value and counts 4 unread. It returns 1 when it
    // wrote a new file, and 0 when it left an existing one, whose content must stay unchanged.
    SimMount sim{kSim100Bl};
    sim.exportRoot();
    ASSERT_EQ(select_device_family(100), 0);
    ScratchDir dir;
    const std::string name = dir.file("bl.kls");
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new file");
        if (existing) writeFile(name, "old state\r\n");
        ConfigSaveDialog save;
        QSignalSpy saved(&save, &ConfigSaveDialog::APIResultMessage);
        save.setFileName(QString::fromStdString(name));
        EXPECT_EQ(save.exec(), existing ? 0 : 1);
        EXPECT_TRUE(save.failed());
        EXPECT_EQ(save.unreadValues(), 4);
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(saved.at(0).at(0).toString().toStdString(), "FAILED to read 4 values");
        if (existing) {
            EXPECT_EQ(readFile(name), "old state\r\n");
        }
    }
}

TEST_F(StateDialogs, FileDialogPathAddsTheExtension)
{
    std::string chosen = dir.file("picked");
    // No file name is set, so each dialog asks through the file dialog. The answerer returns the
    // path without an extension, and the save appends ".kls". The suggested name must end in a
    // timestamp and ".kls".
    FileDialogAnswerer answer(QString::fromStdString(chosen));
    ConfigSaveDialog dialog;
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_TRUE(answer.saveMode);
    ASSERT_EQ(answer.shownNames.size(), 1);
    EXPECT_TRUE(QRegularExpression("company_name_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.kls$")
                    .match(answer.shownNames[0])
                    .hasMatch())
        << answer.shownNames[0].toStdString();
    EXPECT_NE(readFile(chosen + ".kls").find("# Validation "), std::string::npos);

    // Cancelled: nothing happens.
    answer.path.clear();
    ConfigLoadDialog load;
    QSignalSpy spy(&load, &ConfigLoadDialog::APIResult);
    EXPECT_EQ(load.exec(), 0);
    EXPECT_EQ(spy.size(), 0);
}

// Each low count is clamped to 0..256, and each high count to 0..(256 minus the clamped low). So
// {200, 100} gives {200, 56}, a low of 512 gives 256 with high 0, and negatives give 0.
TEST(StateFileCounts, ClampedToTheIdRange)
{
    struct Case {
        StateFileCounts in, out;
    };
    const Case cases[] = {
        {{24, 20, 32, 16}, {24, 20, 32, 16}},
        {{512, 5, 300, 0}, {256, 0, 256, 0}},
        {{200, 100, 0, 65535}, {200, 56, 0, 256}},
        {{-3, 10, 10, -1}, {0, 10, 10, 0}},
    };
    for (const Case &c : cases) {
        StateFileCounts got = clampStateFileCounts(c.in);
        EXPECT_EQ(got.lowStatus, c.out.lowStatus);
        EXPECT_EQ(got.highStatus, c.out.highStatus);
        EXPECT_EQ(got.lowConfig, c.out.lowConfig);
        EXPECT_EQ(got.highConfig, c.out.highConfig);
    }
}

} // namespace
