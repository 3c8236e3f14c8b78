#include "configsavedialog.h"

#include "errorreason.h"
#include "kelctrl.h"
#include "paintnow.h"
#include "shownbytes.h"
#include "sysinfodisplay.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include "endnotes.h"
#include "partialfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

// Where a name's text shows a file in a message.
QByteArray shown(const QByteArray &bytes)
{
    return QByteArray::fromStdString(shownBytes(bytes.toStdString()));
}

QByteArray directoryOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? "." : slash == 0 ? "/" : name.left(slash);
}

// The kernel's link rules (fs.protected_symlinks, fs.protected_regular),
// kept whatever the sysctls say, since the save follows links and replaces
// files by itself: in a sticky directory that anyone may write, a link or a
// file that is neither the saver's nor the directory owner's is someone
// else's plant.
bool plantedInSticky(const struct stat &entry, const struct stat &dir)
{
    return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && entry.st_uid != geteuid() &&
           entry.st_uid != dir.st_uid;
}

QByteArray joined(const QByteArray &dir, const QByteArray &entry)
{
    return dir.isEmpty() ? entry : dir.endsWith('/') ? dir + entry : dir + "/" + entry;
}

// False with the reason when a link the kernel would refuse to follow leads
// the way to `link`'s directory entry.
bool followable(const QByteArray &link, const struct stat &st, QByteArray *why)
{
    struct stat dir;
    if (stat(directoryOf(link).constData(), &dir) != 0) {
        *why = errorReason(errno);
        return false;
    }
    if (!plantedInSticky(st, dir)) return true;
    *why = "not following another user's link " + shown(link) +
           " in a sticky directory: " + errorReason(EACCES);
    return false;
}

// The links among the directories of a path, each checked as the kernel
// would before it follows it; the path itself is left for the kernel to
// walk. What does not exist (or cannot be looked at) leads nowhere: the
// later steps say why.
bool directoriesFollowable(const QByteArray &path, QByteArray *why)
{
    int hops = 0;
    QList<QByteArray> rest = path.split('/');
    QByteArray at = path.startsWith('/') ? "/" : ""; // no link in it; "" the current directory
    while (!rest.isEmpty()) {
        const QByteArray entry = rest.takeFirst();
        if (entry.isEmpty() || entry == ".") continue;
        const QByteArray next = joined(at, entry);
        struct stat st;
        if (entry == ".." || lstat(next.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        if (++hops > 40) {
            *why = errorReason(ELOOP);
            return false;
        }
        if (!followable(next, st, why)) return false;
        char to[PATH_MAX];
        const ssize_t n = readlink(next.constData(), to, sizeof to);
        if (n < 0 || size_t(n) == sizeof to) return true;
        const QByteArray target(to, n);
        if (target.startsWith('/')) at = "/";
        rest = target.split('/') + rest;
    }
    return true;
}

// The file a name leads to through its symbolic links, so that a link stays
// and its target is replaced; a name that does not exist yet is the one
// made. False with the reason.
bool resolveName(QByteArray name, QByteArray *target, struct stat *st, bool *exists,
                 QByteArray *why)
{
    int hops = 0;
    for (;;) {
        if (!directoriesFollowable(directoryOf(name), why)) return false;
        if (lstat(name.constData(), st) != 0) {
            if (errno != ENOENT) {
                *why = errorReason(errno);
                return false;
            }
            *exists = false;
            *target = name;
            return true;
        }
        if (!S_ISLNK(st->st_mode)) {
            *exists = true;
            *target = name;
            return true;
        }
        if (++hops > 40) {
            *why = errorReason(ELOOP);
            return false;
        }
        if (!followable(name, *st, why)) return false;
        char link[PATH_MAX];
        const ssize_t n = readlink(name.constData(), link, sizeof link);
        if (n < 0 || size_t(n) == sizeof link) {
            *why = errorReason(n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const QByteArray to(link, n);
        const qsizetype slash = name.lastIndexOf('/');
        name = to.startsWith('/') || slash < 0 ? to : name.left(slash + 1) + to;
    }
}

constexpr char kAclName[] = "system.posix_acl_access";

ListAttributesFn s_listAttributes = listxattr;
GetAttributeFn s_getAttribute = getxattr;

struct Attribute {
    QByteArray name, value;
};

// One extended attribute's value; false with errno.
template <typename Get> bool readValue(Get get, QByteArray *value)
{
    for (;;) {
        const ssize_t n = get(nullptr, 0);
        if (n < 0) return false;
        value->resize(n);
        const ssize_t got = get(value->data(), size_t(n));
        if (got >= 0) {
            value->resize(got);
            return true;
        }
        if (errno != ERANGE) return false; // else it grew meanwhile
    }
}

// Every extended attribute the filesystem lists for the file, its ACL among
// them; none where the filesystem keeps none. False with errno.
bool readAttributes(const QByteArray &path, std::vector<Attribute> *out)
{
    QByteArray names;
    const char *file = path.constData();
    if (!readValue([&](char *buf, size_t size) { return s_listAttributes(file, buf, size); },
                   &names))
        return errno == ENOTSUP;
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty()) continue;
        Attribute a{name, {}};
        const auto get = [&](char *buf, size_t size) {
            return s_getAttribute(file, name.constData(), buf, size);
        };
        if (readValue(get, &a.value))
            out->push_back(a);
        else if (errno != ENODATA) // gone since it was listed
            return false;
    }
    return true;
}

// With an ACL the mode's group bits are its mask, which may give the owning
// group more than its own entry does: the mode that gives nobody more than
// the ACL did, for a file that cannot have it.
mode_t modeWithoutAcl(mode_t mode, const QByteArray &acl)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(acl.constData());
    auto le = [&](qsizetype at, int size) {
        unsigned value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | bytes[at + i];
        return value;
    };
    mode_t group = 0; // an ACL that cannot be read: none
    const qsizetype entry = sizeof(posix_acl_xattr_entry);
    const qsizetype head = sizeof(posix_acl_xattr_header);
    if (acl.size() >= head && (acl.size() - head) % entry == 0 &&
        le(0, 4) == POSIX_ACL_XATTR_VERSION)
        for (qsizetype at = head; at < acl.size(); at += entry)
            if (le(at, 2) == ACL_GROUP_OBJ) group = mode_t(le(at + 2, 2) & 07) << 3;
    return (mode & ~mode_t(S_IRWXG)) | (mode & group);
}

// A new file beside the one it replaces, renamed over it once whole: until
// then the old file stays as it was, and a failure or a terminating signal
// removes the new one.
class ReplacingFile
{
public:
    ReplacingFile() = default;
    ~ReplacingFile() { discard(); }
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open(const QByteArray &name);
    // Whether a file of that name existed when it was opened.
    bool replaces() const { return replaces_; }
    void write(const QByteArray &bytes);
    bool commit();
    // Why open, write or commit failed.
    QByteArray why() const { return why_; }

private:
    bool fail(int err, const QByteArray &what = {});
    bool takeOver(const struct stat &st);
    void discard();

    QByteArray target_, temp_;
    int fd_ = -1;
    bool replaces_ = false;
    QByteArray why_;
};

bool ReplacingFile::fail(int err, const QByteArray &what)
{
    if (why_.isEmpty()) why_ = what + errorReason(err);
    return false;
}

// The old file's owner where we may (a save as root over a user's file), its
// mode, ACL and other extended attributes, as a careful copy keeps them.
bool ReplacingFile::takeOver(const struct stat &st)
{
    std::vector<Attribute> attributes;
    if (!readAttributes(target_, &attributes)) {
        const int err = errno;
        return fail(err, "cannot read the extended attributes of the file: ");
    }
    const int ignored = fchown(fd_, st.st_uid, st.st_gid); // else the saver's, as a new one
    (void)ignored;
    // The mode after the owner, whose change may clear its set-id bits;
    // narrowed until the ACL is on, which then sets the group bits from its
    // mask.
    mode_t mode = st.st_mode & 07777;
    for (const Attribute &a : attributes)
        if (a.name == kAclName) mode = modeWithoutAcl(mode, a.value);
    if (fchmod(fd_, mode) != 0) return fail(errno);
    for (const Attribute &a : attributes) {
        QByteArray now;
        const auto get = [&](char *buf, size_t size) {
            return fgetxattr(fd_, a.name.constData(), buf, size);
        };
        // A label the new file was given already (by its directory) stays.
        if (readValue(get, &now) && now == a.value) continue;
        if (fsetxattr(fd_, a.name.constData(), a.value.constData(), size_t(a.value.size()), 0) == 0)
            continue;
        // A filesystem that cannot give the new file one: for the ACL, the
        // narrowed mode stands in for it.
        const int err = errno;
        if (err == ENOTSUP) continue;
        return fail(err, "cannot give the new file the extended attribute " + shown(a.name) + ": ");
    }
    return true;
}

bool ReplacingFile::open(const QByteArray &name)
{
    struct stat st;
    bool exists = false;
    if (!resolveName(name, &target_, &st, &exists, &why_)) return false;
    // A FIFO would hold the save until a reader came, and a device or a
    // directory is no file to replace.
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        why_ = "not a regular file";
        return false;
    }
    struct stat dirSt;
    if (exists && stat(directoryOf(target_).constData(), &dirSt) != 0) return fail(errno);
    if (exists && plantedInSticky(st, dirSt))
        return fail(EACCES, "not replacing another user's file " + shown(target_) +
                                " in a sticky directory: ");
    // The rename needs only the directory: a file its owner keeps from
    // writing stays kept, as it did when it was written in place.
    if (exists && faccessat(AT_FDCWD, target_.constData(), W_OK, AT_EACCESS) != 0)
        return fail(errno);
    replaces_ = exists;
    const qsizetype slash = target_.lastIndexOf('/');
    const QByteArray dir = target_.left(slash + 1);
    const QByteArray dirName = shown(directoryOf(target_));
    // Hidden, and random so that nobody can take the name first.
    const QByteArray base = target_.mid(slash + 1).left(100);
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[8];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return fail(errno);
        temp_ = dir + "." + base + "." + QByteArray(reinterpret_cast<char *>(random), 8).toHex();
        // Registered before it exists: a signal may come as soon as it does.
        if (!setPartialFile(temp_.constData())) return fail(errno);
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     exists ? 0600 : 0666);
        if (fd_ >= 0) break;
        const int err = errno;
        clearPartialFile();
        temp_.clear();
        if (err != EEXIST) return fail(err, "cannot create the new file in " + dirName + ": ");
    }
    if (fd_ < 0) return fail(EEXIST, "cannot create the new file in " + dirName + ": ");
    return !exists || takeOver(st);
}

void ReplacingFile::write(const QByteArray &bytes)
{
    if (fd_ < 0 || !why_.isEmpty()) return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n == 0 ? EIO : errno);
            return;
        }
        done += n;
    }
}

bool ReplacingFile::commit()
{
    if (fd_ < 0 || !why_.isEmpty()) return false;
    // On the disk before the rename, so that a crash leaves the old file or
    // the new one, never an empty one.
    if (fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    // Said as the rename's: a sticky directory refuses it (EPERM) over an
    // entry that came meanwhile and is neither ours nor its owner's.
    if (rename(temp_.constData(), target_.constData()) != 0)
        return fail(errno,
                    (replaces_ ? "cannot replace " : "cannot create ") + shown(target_) + ": ");
    clearPartialFile();
    temp_.clear();
    return true;
}

void ReplacingFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temp_.isEmpty()) return;
    unlink(temp_.constData());
    clearPartialFile();
    temp_.clear();
}

// Writes each data line with CR LF and keeps it, without, for the CRC.
struct StateWriter {
    ReplacingFile &file;
    QByteArray crcText;

    void comment(const QByteArray &line) { put(line + "\r\n"); }
    void data(const QByteArray &line)
    {
        crcText += line;
        put(line + "\r\n");
    }
    void put(const QByteArray &bytes) { file.write(bytes); }
};

// `*unread` counts a version that could not be read ("failure" in its line).
QByteArray versionLine(int index, int *unread, int (*read)(char *, u8),
                       int (*fallback)(char *, u8) = nullptr)
{
    char value[100] = {0};
    bool ok = read(value, sizeof value) == 0;
    if (!ok && fallback) ok = fallback(value, sizeof value) == 0;
    if (!ok) {
        strcpy(value, "failure");
        ++*unread;
    }
    char line[160];
    snprintf(line, sizeof line, "VERSIONS %02d %s", index, value);
    return line;
}

int countFrom(u8 id, int dflt)
{
    u16 value;
    return get_status_param(id, &value) == 0 ? int(value) : dflt;
}

// writeFile's steps. Those that read the controller count in `unread` what
// they could not read, and move the progress bar on.
void writeHeader(StateWriter &w, const QDateTime &when)
{
    QDate d = when.date();
    QTime t = when.time();
    w.comment("# Retrieved by Linux Kelset");
    w.comment(QString::asprintf("# Date %02d/%02d/%04d (%s)", d.day(), d.month(), d.year(),
                                qPrintable(QLocale().dayName(d.dayOfWeek(), QLocale::LongFormat)))
                  .toUtf8());
    w.comment(
        QString::asprintf("# Time %02d:%02d:%02d", t.hour(), t.minute(), t.second()).toUtf8());
    w.comment("# System Info: " + SysInfoDisplay::systemLine().toUtf8());
}

// A controller that answers nothing (a KLV100 in its bootloader, none, no
// driver) leaves no value to count but its versions.
void writeVersions(StateWriter &w, QProgressBar *progress, int *unread)
{
    w.data(versionLine(0, unread, get_bootloader_version));
    progress->setValue(1);
    w.data(versionLine(1, unread, get_firmware_version));
    progress->setValue(2);
    w.data(versionLine(2, unread, get_version_data, get_hardware_version));
    progress->setValue(3);
    w.data(versionLine(3, unread, get_customization_version));
    progress->setValue(4);
}

// How many ids of each range the controller has.
StateFileCounts readCounts(QProgressBar *progress)
{
    StateFileCounts c;
    if (family_100()) {
        ControllerStats stats; // only for its parameter count
        c.lowConfig = stats.configParamCount();
    } else {
        c.lowStatus = countFrom(STATUS_LOW_STATUS_COUNT, 15);
        progress->setValue(5);
        c.highStatus = countFrom(STATUS_HIGH_STATUS_COUNT, 15);
        progress->setValue(6);
        c.lowConfig = countFrom(STATUS_LOW_CONFIG_COUNT, 10);
        progress->setValue(7);
        c.highConfig = countFrom(STATUS_HIGH_CONFIG_COUNT, 21);
        progress->setValue(8);
    }
    return clampStateFileCounts(c);
}

// The status words, then the configuration parameters, each kind's low
// range before its high one.
void writeValues(StateWriter &w, const StateFileCounts &c, QProgressBar *progress, int *unread)
{
    const int total = c.lowStatus + c.highStatus + c.lowConfig + c.highConfig;
    int done = 0;
    auto range = [&](const char *kind, int (*get)(u8, u16 *), int first, int count) {
        for (int id = first; id < first + count; ++id) {
            u16 value;
            if (get(u8(id), &value) == 0) {
                char line[32];
                snprintf(line, sizeof line, "%s %02X %04X", kind, id, value);
                w.data(line);
            } else {
                ++*unread;
            }
            ++done;
            progress->setValue(done * 92 / total + 8);
        }
    };
    range("STATUS", get_status_param, 0, c.lowStatus);
    sleep_ms(50);
    range("STATUS", get_status_param, 256 - c.highStatus, c.highStatus);
    sleep_ms(50);
    range("CONFIG", get_config_param, 0, c.lowConfig);
    sleep_ms(50);
    range("CONFIG", get_config_param, 256 - c.highConfig, c.highConfig);
}

void writeValidation(StateWriter &w)
{
    char validation[32];
    snprintf(validation, sizeof validation, "\n# Validation %04X\r\n",
             crc16(w.crcText.constData(), int(w.crcText.size())));
    w.put(validation);
}

} // namespace

void setStateFileAttributeReaders(ListAttributesFn list, GetAttributeFn get)
{
    s_listAttributes = list ? list : listxattr;
    s_getAttribute = get ? get : getxattr;
}

StateFileCounts clampStateFileCounts(StateFileCounts c)
{
    auto clamp = [](int &low, int &high) {
        low = std::clamp(low, 0, 256);
        high = std::clamp(high, 0, 256 - low);
    };
    clamp(c.lowStatus, c.highStatus);
    clamp(c.lowConfig, c.highConfig);
    return c;
}

ConfigSaveDialog::ConfigSaveDialog(QWidget *parent)
    : StateFileDialog(tr("Save Configuration"), tr("Saving the configuration data to file: ..."),
                      false, parent)
{
}

ConfigSaveDialog::~ConfigSaveDialog() = default;

int ConfigSaveDialog::exec()
{
    failed_ = false;
    unread_ = 0;
    QDateTime now = QDateTime::currentDateTime();
    QString name;
    QByteArray path;
    if (!fileName().isEmpty()) {
        fprintf(stderr, "Path: %s\n", shown(QFile::encodeName(QDir::currentPath())).constData());
        name = fileName();
        path = filePath();
    } else {
        QDate d = now.date();
        QTime t = now.time();
        QString dflt = QString::asprintf("company_name_%04d_%02d_%02d_%02d_%02d_%02d.kls", d.year(),
                                         d.month(), d.day(), t.hour(), t.minute(), t.second());
        fprintf(stderr, "Path: %s\n", shown(QFile::encodeName(QDir::currentPath())).constData());
        status_->setText("File: ...");
        name = chooseFile(tr("Select filename and location "), true, dflt);
        if (name.isEmpty()) {
            noteWorkEnded();
            return 0;
        }
        if (!name.endsWith(".kls")) name += ".kls";
        path = QFile::encodeName(name);
    }

    progress_->setValue(0);
    showWorking(name.size() > 44 ? "... " + name.right(55) : tr("Save config to ") + name);

    QByteArray why;
    bool kept = false;
    bool ok = writeFile(path, name, now, &why, &kept);
    if (kept) {
        fprintf(stderr, "kelset: %d values could not be read: %s was left unchanged\n", unread_,
                shown(path).constData());
        failed_ = true;
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
        emit APIResultMessage(tr("FAILED to read %1 values").arg(unread_),
                              KelAPIResult::ControllerUpdateFailed);
    } else if (!ok) {
        fprintf(stderr, "kelset: Failed to write the state file %s: %s\n", shown(path).constData(),
                why.constData());
        failed_ = true;
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
    } else if (unread_ > 0) {
        // The file is valid but incomplete: a later load would apply it
        // without a question, so the save does not pass for a good one.
        fprintf(stderr, "kelset: %d values could not be read and are missing from %s\n", unread_,
                shown(path).constData());
        failed_ = true;
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
        emit APIResultMessage(tr("FAILED to read %1 values").arg(unread_),
                              KelAPIResult::ControllerUpdateFailed);
    }
    paintNow(this);
    sleep_ms(300);
    accept();
    return ok ? 1 : 0;
}

bool ConfigSaveDialog::writeFile(const QByteArray &path, const QString &name, const QDateTime &when,
                                 QByteArray *why, bool *kept)
{
    // By its bytes: the name need not be text, and its text form may name
    // another file.
    ReplacingFile file;
    if (!file.open(path)) {
        *why = file.why();
        return false;
    }
    StateWriter w{file, {}};
    writeHeader(w, when);
    writeVersions(w, progress_, &unread_);
    const StateFileCounts counts = readCounts(progress_);
    writeValues(w, counts, progress_, &unread_);
    progress_->setValue(100);
    status_->setText(tr("Closing ") + name);
    paintNow(this);
    writeValidation(w);
    // It would load back without a question: the good file it replaced
    // would be lost. (A file new to the name keeps what could be read.)
    if (unread_ > 0 && file.replaces() && file.why().isEmpty()) {
        *kept = true;
        return false;
    }
    if (file.commit()) {
        // Renamed into place: what a signal ends now is done, or said as
        // incomplete.
        noteWorkEnded(unread_ > 0);
        return true;
    }
    *why = file.why();
    return false;
}
