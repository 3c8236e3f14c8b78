// The Firmware Update page and its worker against klvsim: status texts in
// order, the progress bar, the signals to the main window, every failure's
// end state, and the Browse button throughout.
#include "dialoganswerers.h"
#include "dialogwatch.h"
#include "filetext.h"
#include "firmwarecontent.h"
#include "firmwarefiles.h"
#include "kelctrl.h"
#include "processstate.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"
#include "uploadfirmwarethread.h"
#include "waituntil.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <memory>

namespace
{

const std::string kBl = blSettingsDir(300);

class FirmwarePage : public ::testing::Test
{
protected:
    std::unique_ptr<SimMount> sim;
    ScratchDir dir;
    std::string fw = dir.file("KLV300_x.klf");
    std::unique_ptr<FirmwareContent> page;
    std::unique_ptr<QSignalSpy> xfr, pause, reread, result;
    QStringList statuses; // every status text the page showed, without repeats
    bool browseEnabledWhileRunning = false;

    void start(std::vector<std::string> simArgs = kSim300, int family = 300)
    {
        sim = std::make_unique<SimMount>(simArgs);
        sim->exportRoot();
        ASSERT_EQ(select_device_family(family), 0);
        writeFirmwareFile(fw, 1000);
        page = std::make_unique<FirmwareContent>();
        // 200 sleeps of 10 ms: room for klvsim's 300 ms reset.
        page->uploadThread()->setModeWait(200, 10);
        page->show();
        xfr = std::make_unique<QSignalSpy>(page.get(), &FirmwareContent::signalFwXfrState);
        pause = std::make_unique<QSignalSpy>(page.get(), &FirmwareContent::pauseConnectionCheck);
        reread = std::make_unique<QSignalSpy>(page.get(), &FirmwareContent::reReadRequired);
        result = std::make_unique<QSignalSpy>(
            page.get(), qOverload<QString, KelAPIResult::ResultState>(&KelContentFrame::APIResult));
        sim->clearLog();
    }
    void TearDown() override
    {
        page.reset();
        sim.reset();
    }
    // Starts the upload and follows it to its end, noting what was shown.
    void upload(const std::string &path)
    {
        page->startUpload(QString::fromStdString(path));
        note();
        ASSERT_TRUE(spinUntil(
            [&] {
                note();
                return !page->uploadRunning();
            },
            30000));
        note();
        // The queued signals of the worker's last moments.
        page->uploadThread()->wait();
        QApplication::processEvents();
    }
    void note()
    {
        QString s = page->statusLabel()->text();
        if (statuses.isEmpty() || statuses.last() != s) statuses.append(s);
        if (page->uploadRunning() && page->browseButton()->isEnabled())
            browseEnabledWhileRunning = true;
    }
    int stateOf(const QString &status)
    {
        const QStringList texts = {
            "Status:Checking file ... ",
            "Status:KLF file has failed the CRC check. Either it is not in correct format or "
            "it has become corrupted.",
            "Status:Switching to Bootloader mode",
            "Status:Sending data ... ",
            "Status:Switching to Application mode",
            "Status:FAILED!",
            "Status:Firmware Update Complete"};
        for (int i = 0; i < texts.size(); ++i)
            if (status == texts[i] || (i == 3 && status.startsWith(texts[i]))) return i;
        return -1;
    }
    // What every upload ends with, whatever its outcome.
    void expectEnded(int state)
    {
        EXPECT_EQ(page->uploadThread()->state(), state);
        EXPECT_EQ(stateOf(statuses.last()), state) << statuses.join(" | ").toStdString();
        // The starter's own state 2 may come before the worker's first.
        QStringList seen = statuses;
        if (seen.size() > 1 && stateOf(seen.first()) == 2) seen.removeFirst();
        int prev = 0;
        for (const QString &s : seen) {
            int st = stateOf(s);
            EXPECT_GE(st, prev) << s.toStdString();
            prev = st;
        }
        EXPECT_FALSE(browseEnabledWhileRunning);
        EXPECT_TRUE(page->browseButton()->isEnabled());
        EXPECT_FALSE(page->pollTimer()->isActive());
        EXPECT_FALSE(firmwareTransferRunning());
        ASSERT_EQ(xfr->size(), 2);
        EXPECT_EQ(xfr->at(0).at(0).toBool(), true);
        EXPECT_EQ(xfr->at(1).at(0).toBool(), false);
        ASSERT_EQ(pause->size(), 2);
        EXPECT_EQ(pause->at(0).at(0).toBool(), true);
        EXPECT_EQ(pause->at(1).at(0).toBool(), false);
        bool failed = state == UploadFirmwareThread::FileCheckFailed ||
                      state == UploadFirmwareThread::UploadFailed;
        ASSERT_EQ(result->size(), failed ? 1 : 0);
        if (failed) {
            EXPECT_EQ(result->at(0).at(0).toString(), "FAILED to update firmware");
            EXPECT_EQ(result->at(0).at(1).value<KelAPIResult::ResultState>(),
                      KelAPIResult::ControllerUpdateFailed);
        }
        EXPECT_EQ(reread->size(), state == UploadFirmwareThread::UploadComplete ? 1 : 0);
    }
};

TEST_F(FirmwarePage, UploadRunsToCompletion)
{
    start();
    sim->delay(kBl + "bl_transfer", 40);
    bool sawTransferFlag = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { sawTransferFlag |= firmwareTransferRunning(); });
    watch.start(10);
    // Show and re-read events during the upload leave Browse disabled.
    QTimer::singleShot(300, [&] {
        page->hide();
        page->show();
        page->resetStatus();
    });
    upload(fw);
    expectEnded(UploadFirmwareThread::UploadComplete);
    EXPECT_TRUE(sawTransferFlag);
    EXPECT_EQ(page->progressBar()->maximum(), 1000);
    EXPECT_EQ(page->progressBar()->value(), 1000);
    // Sending was seen, with a whole number of chunks out of the file.
    bool sawSending = false;
    for (const QString &s : statuses)
        if (s.startsWith("Status:Sending data ... ")) {
            sawSending = true;
            EXPECT_TRUE(QRegularExpression("^Status:Sending data \\.\\.\\. (\\d+) / 1000$")
                            .match(s)
                            .hasMatch())
                << s.toStdString();
        }
    EXPECT_TRUE(sawSending) << statuses.join(" | ").toStdString();
    auto log = sim->log();
    EXPECT_EQ(writesTo(log, "klv300_dev/settings/reset_controller"),
              std::vector<std::string>{"01\n"});
    EXPECT_EQ(writesTo(log, kBl + "bl_transfer").size(), 17u);
    EXPECT_EQ(writesTo(log, kBl + "bl_reboot").size(), 1u);

    // Shown again afterwards: a clean page.
    page->hide();
    page->show();
    EXPECT_EQ(page->statusLabel()->text(), "Status:");
    EXPECT_EQ(page->progressBar()->value(), 0);
    EXPECT_TRUE(page->browseButton()->isEnabled());
}

TEST_F(FirmwarePage, BadFileEndsInFileCheckFailed)
{
    start();
    upload(dir.file("missing.klf")); // a typed name that does not exist
    expectEnded(UploadFirmwareThread::FileCheckFailed);
    EXPECT_EQ(countWrites(sim->log(), "reset_controller"), 0);
}

TEST_F(FirmwarePage, BootloaderNeverAppearingEndsFailed)
{
    start();
    page->uploadThread()->setModeWait(200, 1);
    sim->resetDelay(60000);
    upload(fw);
    expectEnded(UploadFirmwareThread::UploadFailed);
    EXPECT_EQ(countWrites(sim->log(), "bl_transfer"), 0);
    // The whole wait: a test before each of the 200 sleeps and one after.
    EXPECT_EQ(screenTestsAfterWrite(sim->log(), "reset_controller"), 201);
}

TEST_F(FirmwarePage, FailingChunkEndsFailed)
{
    start();
    sim->blFail(300, 5);
    upload(fw);
    expectEnded(UploadFirmwareThread::UploadFailed);
    EXPECT_EQ(countWrites(sim->log(), "bl_reboot"), 0);
}

TEST_F(FirmwarePage, ApplicationNeverReturningEndsFailed)
{
    start();
    page->uploadThread()->setModeWait(200, 1);
    // The shortened waits would not outlast klvsim's usual 300 ms reset.
    sim->resetDelay(20);
    sim->blRebootDelay(300, 60000);
    upload(fw);
    expectEnded(UploadFirmwareThread::UploadFailed);
    // Shorter than a poll, the wait may pass unshown; its tests show it.
    EXPECT_EQ(screenTestsAfterWrite(sim->log(), "bl_reboot"), 201);
}

// The main window locks its tabs on signalFwXfrState(true): by then the
// worker has its file and state 2, and neither the poll nor the worker runs.
TEST_F(FirmwarePage, TransferStateIsSignalledOnceTheWorkerIsReady)
{
    start();
    UploadFirmwareThread *t = page->uploadThread();
    struct Seen {
        QString file;
        int state = -1;
        bool browse = true, polling = true, running = true;
    };
    std::vector<Seen> seen;
    QObject::connect(page.get(), &FirmwareContent::signalFwXfrState, [&](bool on) {
        if (on)
            seen.push_back({t->fileName(), t->state(), page->browseButton()->isEnabled(),
                            page->pollTimer()->isActive(), t->isRunning()});
    });
    const std::string second = dir.file("KLV300_y.klf");
    writeFirmwareFile(second, 300);
    for (const std::string &path : {fw, second}) {
        SCOPED_TRACE(path);
        upload(path);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().file.toStdString(), path);
        EXPECT_EQ(seen.back().state, UploadFirmwareThread::EnteringBootloader);
        EXPECT_FALSE(seen.back().browse);
        EXPECT_FALSE(seen.back().polling);
        EXPECT_FALSE(seen.back().running);
        EXPECT_EQ(t->state(), UploadFirmwareThread::UploadComplete);
    }
    EXPECT_EQ(seen.size(), 2u);
}

// The worker restarts the connection poll before it stores its terminal
// state, so the page, which ends the upload on that state, re-enables the
// tabs only after the poll was restarted.
TEST_F(FirmwarePage, WorkerResumesTheConnectionPollBeforeItsLastStore)
{
    struct Case {
        const char *name;
        unsigned failWrite; // the transfer write that fails, 0 none
        bool goodFile;
        int last, before;
    } cases[] = {
        {"complete", 0, true, UploadFirmwareThread::UploadComplete,
         UploadFirmwareThread::EnteringApplication},
        {"bad file", 0, false, UploadFirmwareThread::FileCheckFailed,
         UploadFirmwareThread::CheckingFile},
        {"failed piece", 3, true, UploadFirmwareThread::UploadFailed,
         UploadFirmwareThread::SendingData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        if (c.failWrite) sim->blFail(300, c.failWrite);

        std::atomic<int> stateAtResume{-1};
        UploadFirmwareThread *t = page->uploadThread();
        // Runs on the worker, after the page's own queued relay was posted:
        // holding the worker here gives that relay time to arrive first.
        QObject::connect(
            t, &UploadFirmwareThread::pauseConnectionCheck, t,
            [&](bool pause) {
                if (pause) return;
                stateAtResume = t->state();
                QThread::msleep(150);
            },
            Qt::DirectConnection);
        std::vector<std::string> order;
        QObject::connect(page.get(), &FirmwareContent::pauseConnectionCheck,
                         [&](bool p) { order.push_back(p ? "pause" : "resume"); });
        QObject::connect(page.get(), &FirmwareContent::signalFwXfrState,
                         [&](bool on) { order.push_back(on ? "lock" : "unlock"); });
        upload(c.goodFile ? fw : dir.file("missing.klf"));
        expectEnded(c.last);
        EXPECT_EQ(stateAtResume, c.before);
        EXPECT_EQ(order, (std::vector<std::string>{"lock", "pause", "resume", "unlock"}));
        TearDown();
        statuses.clear();
    }
}

TEST_F(FirmwarePage, KlvHundredBootloaderTokenIsTheUploadsToo)
{
    // klvsim's KLV100 bootloader reports USB100-BL, as the main window expects.
    start(kSim100, 100);
    upload(fw);
    expectEnded(UploadFirmwareThread::UploadComplete);
    EXPECT_EQ(countWrites(sim->log(), "bootloader_firmware"), 1 + 16);
}

TEST_F(FirmwarePage, AlreadyInTheBootloaderWritesNoReset)
{
    start(kSim300Bl);
    upload(fw);
    expectEnded(UploadFirmwareThread::UploadComplete);
    EXPECT_EQ(countWrites(sim->log(), "reset_controller"), 0);
    EXPECT_EQ(writesTo(sim->log(), kBl + "bl_transfer").size(), 17u);
}

TEST_F(FirmwarePage, NonAsciiFileNameOpens)
{
    start();
    std::string path = dir.file("Firmware-\xC3\xBC\xC3\x9F.klf");
    writeFirmwareFile(path, 300);
    upload(path);
    expectEnded(UploadFirmwareThread::UploadComplete);
}

TEST_F(FirmwarePage, NextUploadStartsAsSoonAsTheLastOneEnds)
{
    start();
    UploadFirmwareThread *t = page->uploadThread();
    // Start again the moment the terminal state is stored, while run() may
    // still be returning.
    for (int i = 0; i < 3; ++i) {
        t->startUpload(QString::fromStdString(fw), nullptr);
        ASSERT_TRUE(waitUntil([&] { return UploadFirmwareThread::isTerminal(t->state()); },
                              std::chrono::seconds(20)));
        EXPECT_EQ(t->state(), UploadFirmwareThread::UploadComplete);
    }
    t->wait();
    EXPECT_EQ(countWrites(sim->log(), "bl_reboot"), 3);
}

TEST_F(FirmwarePage, DestroyingThePageMidUploadWaitsForTheWorker)
{
    start();
    sim->delay(kBl + "bl_transfer", 20);
    page->startUpload(QString::fromStdString(fw));
    ASSERT_TRUE(spinUntil([&] { return page->uploadThread()->state() == 3; }, 10000));
    page.reset(); // must neither abort nor leave the worker behind
    EXPECT_EQ(countWrites(sim->log(), "bl_reboot"), 1);
}

TEST_F(FirmwarePage, BrowseAsksForTheFamilysFiles)
{
    start();
    FileDialogAnswerer answer; // cancels
    QTest::mouseClick(page->browseButton(), Qt::LeftButton);
    EXPECT_EQ(answer.titles, QStringList{"Select Firmware File to Upload"});
    // The dialog keeps one blank of the filter's two.
    EXPECT_EQ(answer.filters.join("|").toStdString(), "KLF Kelvane Firmware files (KLV300*.klf)");
    EXPECT_FALSE(page->uploadRunning()); // cancelled: nothing happens
    EXPECT_EQ(xfr->size(), 0);

    answer.path = QString::fromStdString(fw);
    QTest::mouseClick(page->browseButton(), Qt::LeftButton);
    EXPECT_EQ(answer.titles.size(), 2);
    EXPECT_TRUE(page->uploadRunning());
    EXPECT_FALSE(page->browseButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !page->uploadRunning(); }, 30000));
    EXPECT_EQ(page->uploadThread()->state(), UploadFirmwareThread::UploadComplete);
}

// Answering a file dialog with a directory opens it, and the dialog stays.
void answerFileDialogWithADirectory()
{
    ScratchDir d;
    FileDialogAnswerer answer(QString::fromStdString(d.path));
    QFileDialog fd(nullptr, "Pick");
    fd.exec();
}

void leaveAMessageBoxUnanswered()
{
    StuckDialogWatch watch(300);
    QMessageBox box(QMessageBox::Warning, "Question", "Nobody answers", QMessageBox::Ok);
    box.exec();
}

TEST(DialogAnswerBounds, ADialogThatWillNotCloseFailsTheTestFast)
{
    QElapsedTimer t;
    t.start();
    EXPECT_NONFATAL_FAILURE(answerFileDialogWithADirectory(), "did not close after");
    EXPECT_NONFATAL_FAILURE(leaveAMessageBoxUnanswered(), "\"Question\" (QMessageBox) still open");
    EXPECT_LT(t.elapsed(), 5000);
}

TEST(FirmwarePageStatic, NameFilterNamesTheFamily)
{
    SimMount sim{kSim200};
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    EXPECT_EQ(FirmwareContent::nameFilter(), "KLF Kelvane Firmware files  (KLV200*.klf)");
}

TEST(FirmwarePageStatic, ScreenEntries)
{
    struct Case {
        const char *list;
        bool bootloader, application;
    };
    const Case cases[] = {
        {"USB-BL", true, false},      {"usb300-bl", true, false},
        {"USB200-BL", true, false},   {"Serial-BL", true, false},
        {"USB100-BL", true, false},   {"", false, false},
        {",", false, false},          {"USB", false, true},
        {"usb200", false, true},      {"USB300,USB-BL", false, true},
        {"SERIAL", false, true},      {"USB100", false, false},
        {",,USB300-BL", true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UploadFirmwareThread::isBootloaderEntry(c.list), c.bootloader) << c.list;
        EXPECT_EQ(UploadFirmwareThread::isApplicationEntry(c.list), c.application) << c.list;
    }
}

TEST(FirmwarePageStatic, ModeWaitsAreTwoHundredSleepsOfATenthOfASecond)
{
    // Only a sleep length of 1 to 100 ms is taken from the environment.
    const struct {
        const char *env;
        int ms;
    } cases[] = {{nullptr, 100}, {"1", 1},    {"100", 100}, {"0", 100},
                 {"101", 100},   {"-5", 100}, {"abc", 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env)
            qputenv("KELSET_UPLOAD_SLEEP_MS", c.env);
        else
            qunsetenv("KELSET_UPLOAD_SLEEP_MS");
        UploadFirmwareThread t;
        EXPECT_EQ(t.modeWaitSleeps(), 200);
        EXPECT_EQ(t.modeWaitSleepMs(), c.ms);
    }
    qunsetenv("KELSET_UPLOAD_SLEEP_MS");
}

TEST(FirmwarePageStatic, ConnectedListWithoutEntryIsNeither)
{
    SimMount sim{kSim300};
    sim.exportRoot();
    ASSERT_EQ(select_device_family(300), 0);
    sim.set(driverInfoDir(300) + "driver_connected_screens", "1,");
    ScratchDir dir;
    std::string fw = dir.file("x.klf");
    writeFirmwareFile(fw, 100);
    UploadFirmwareThread t;
    t.setModeWait(2, 1);
    sim.resetDelay(60000);
    t.startUpload(QString::fromStdString(fw), nullptr);
    t.wait();
    // Not seen as the bootloader, so the reset was written and the wait failed.
    EXPECT_EQ(t.state(), UploadFirmwareThread::UploadFailed);
    EXPECT_EQ(countWrites(sim.log(), "reset_controller"), 1);
}

} // namespace
