// The reference for bench/saveload: a minimal Qt program that shows a
// QProgressDialog and makes the attribute accesses and sleeps of `kelset save
// FILE` or `kelset load FILE` on an MT controller (start-up's probes, lock
// file and preparation, then the verb's own), writing the file as the save
// does (beside the old one, synced, renamed over it). Nothing else.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QProgressDialog>

#include "familydetection.h"
#include "kelctrl.h"
#include "lockfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{

// Reads a status parameter as a count, or gives dflt when the read fails; save sizes each of its
// four parameter ranges with it.
int countFrom(u8 id, int dflt)
{
    u16 value;
    return get_status_param(id, &value) == 0 ? int(value) : dflt;
}

// Appends one "VERSIONS 0<index> <value>" line; when read fails and a fallback is given, the
// fallback is tried, and the word "failure" is written if both fail, e.g. index 2 with
// get_version_data failing but get_hardware_version succeeding writes the hardware version.
void versionLine(QByteArray *text, int index, int (*read)(char *, u8),
                 int (*fallback)(char *, u8) = nullptr)
{
    char value[100] = {0};
    bool ok = read(value, sizeof value) == 0;
    if (!ok && fallback) ok = fallback(value, sizeof value) == 0;
    *text += "VERSIONS 0" + QByteArray::number(index) + " " + (ok ? value : "failure") + "\r\n";
}

// Builds the whole text in memory and writes it at the end: header lines, an exclusive temp file,
// four version lines at progress 1 to 4, the four counts at 5 to 8, then each parameter moving
// progress from 8 to 100.
int save(QProgressDialog &dialog, const char *name)
{
    QByteArray text = "# Retrieved by Linux Kelset\r\n";
    struct utsname un;
    uname(&un);
    char driver[20] = {0};
    get_driver_version(driver, sizeof driver);
    text += QByteArray("# System Info: Kernel: ") + un.release + " - " + un.machine +
            ", Driver Version: " + driver + "\r\n";
    struct stat st;
    lstat(name, &st);
    unsigned char random[8];
    getrandom(random, sizeof random, 0);
    // The temp name is name, a dot and 16 hex digits from 8 random bytes; O_EXCL makes open fail
    // on an existing file, and save then returns 1 before reading any parameter.
    const QByteArray temp =
        QByteArray(name) + "." + QByteArray(reinterpret_cast<char *>(random), 8).toHex();
    const int fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    versionLine(&text, 0, get_bootloader_version);
    dialog.setValue(1);
    versionLine(&text, 1, get_firmware_version);
    dialog.setValue(2);
    versionLine(&text, 2, get_version_data, get_hardware_version);
    dialog.setValue(3);
    versionLine(&text, 3, get_customization_version);
    dialog.setValue(4);
    const int counts[4] = {
        countFrom(STATUS_LOW_STATUS_COUNT, 15), countFrom(STATUS_HIGH_STATUS_COUNT, 15),
        countFrom(STATUS_LOW_CONFIG_COUNT, 10), countFrom(STATUS_HIGH_CONFIG_COUNT, 21)};
    for (int i = 0; i < 4; ++i)
        dialog.setValue(5 + i);
    const int total = counts[0] + counts[1] + counts[2] + counts[3];
    int done = 0;
    for (int range = 0; range < 4; ++range) {
        if (range > 0) sleep_ms(50);
        // Ranges 0 and 1 read status parameters, 2 and 3 config parameters.
        const bool status = range < 2;
        // Even ranges start at id 0, odd ones end at 255: a high status count of 15 reads ids 241
        // to 255.
        const int first = range % 2 ? 256 - counts[range] : 0;
        for (int id = first; id < first + counts[range]; ++id) {
            u16 value;
            // A failed read adds no line but still advances the progress.
            if ((status ? get_status_param(u8(id), &value) : get_config_param(u8(id), &value)) ==
                0) {
                char line[32];
                snprintf(line, sizeof line, "%s %02X %04X\r\n", status ? "STATUS" : "CONFIG", id,
                         value);
                text += line;
            }
            // With the default counts, total is 61: the first id gives 92/61+8 = 9 and the last
            // 61*92/61+8 = 100.
            dialog.setValue(++done * 92 / total + 8);
        }
    }
    dialog.setValue(100);
    text += "\n# Validation 0000\r\n";
    // The && chain runs each step only after the one before succeeds, so the rename over name
    // happens only once the text is written, synced and closed.
    const bool ok = write(fd, text.constData(), size_t(text.size())) == text.size() &&
                    fsync(fd) == 0 && close(fd) == 0 && rename(temp.constData(), name) == 0;
    sleep_ms(300);
    return ok ? 0 : 1;
}

int load(QProgressDialog &dialog, const char *name)
{
    // Reads at most 64 KiB in one read; a negative result leaves an empty buffer.
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    QByteArray bytes(64 * 1024, '\0');
    const ssize_t n = read(fd, bytes.data(), size_t(bytes.size()));
    close(fd);
    bytes.resize(n < 0 ? 0 : n);
    QByteArray crcText;
    QList<QByteArray> configs;
    for (QByteArray line : bytes.split('\n')) {
        if (line.startsWith('#')) continue;
        // Drops the last byte of each line, the carriage return of a "\r\n" end.
        line.chop(1);
        crcText += line;
        if (line.startsWith("CONFIG")) configs.append(line);
    }
    crc16(crcText.constData(), int(crcText.size()));
    const int lines = int(configs.size());
    for (int i = 0; i < lines; ++i) {
        // A line such as "CONFIG 0A 0010" sets parameter 0x0A to 0x0010; lines with fewer than
        // three fields are skipped yet still advance the progress.
        const QList<QByteArray> fields = configs[i].split(' ');
        if (fields.size() >= 3)
            set_config_param(u8(fields[1].toUInt(nullptr, 16)), u16(fields[2].toUInt(nullptr, 16)));
        // lines is at least 1 inside the loop, so the division is never by zero.
        dialog.setValue(i * 100 / lines);
        sleep_ms(5);
    }
    dialog.setValue(100);
    sleep_ms(100);
    return 0;
}

} // namespace

// Takes the same steps as kelset's start-up before any Qt object exists: family probes, lock file,
// then preparation, and only then the dialog and the verb.
int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: saveload_ref save|load FILE\n");
        return 2;
    }
    FamilyProbe families;
    if (!detectFamilies(&families)) return 1;
    initLockPath();
    const int lock = open(lockFilePath(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    // O_EXCL makes an existing lock file end the program with status 150.
    if (lock < 0) return 150;
    char pid[16];
    // "%10d\n" always gives 11 characters for an int pid, so the 12 bytes written are those and
    // the terminating zero.
    snprintf(pid, sizeof pid, "%10d\n", int(getpid()));
    if (write(lock, pid, 12) != 12) return 251;
    fsync(lock);
    sync();
    if (!prepareFoundFamilies(families)) return 1;

    QApplication app(argc, argv);
    // Any first argument other than "save" runs a load.
    const bool saving = strcmp(argv[1], "save") == 0;
    QProgressDialog dialog(saving ? "Save config to " : "Reading from ", QString(), 0, 100);
    dialog.setMinimumDuration(0);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.setValue(0);
    sleep_ms(100);
    const int status = saving ? save(dialog, argv[2]) : load(dialog, argv[2]);
    close(lock);
    unlink(lockFilePath());
    return status;
}
