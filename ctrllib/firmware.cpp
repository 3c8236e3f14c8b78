// The firmware image and its transfer to the bootloader, and the bootloader's
// small commands.
#include "attrutil.h"
#include "kelctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

FirmwareProgress g_progress;
// Touched by the upload worker alone.
std::unique_ptr<u8[]> g_image;
int g_imageSize = 0;
int g_failure = FIRMWARE_NOT_FAILED;
int g_failedChunk = 0;

// Keeps errno for the caller.
int failed(int failure, int chunk = 0)
{
    g_failure = failure;
    g_failedChunk = chunk;
    return -1;
}

void release_image()
{
    g_image.reset();
    g_imageSize = 0;
}

const char *bl_name(const char *mt, const char *klv100)
{
    return mt_bootloader_mode() ? mt : klv100;
}

void append_hex(std::string &out, const u8 *data, int len)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
}

// Copies text cut to len-1 characters and terminates it.
void copy_cut(char *buf, u8 len, const char *text)
{
    if (!buf || len == 0) return;
    size_t n = strnlen(text, size_t(len) - 1);
    memcpy(buf, text, n);
    buf[n] = '\0';
}

int fail_with(char *text, int err)
{
    free(text);
    errno = err;
    return -1;
}

} // namespace

int load_firmware_file(const char *path)
{
    g_failure = FIRMWARE_NOT_FAILED;
    if (!path) {
        errno = EINVAL;
        return failed(FIRMWARE_FAILED_READ);
    }
    struct stat st;
    if (stat(path, &st) != 0) return failed(FIRMWARE_FAILED_READ);
    // A FIFO or a device has no size to judge: refused as open_regular_file
    // would, and as a file that cannot be read, with no image left to send.
    if (!S_ISREG(st.st_mode)) {
        release_image();
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return failed(FIRMWARE_FAILED_READ);
    }
    if (st.st_size < 4 || st.st_size > FIRMWARE_MAX_SIZE) {
        errno = EFBIG;
        if (st.st_size < 4) errno = EINVAL;
        return failed(FIRMWARE_FAILED_SIZE);
    }
    int n = int(st.st_size);
    g_progress.total = n;
    g_progress.remaining = n;

    // A FIFO put in the file's place after the stat is refused here.
    int fd = open_regular_file(path, O_RDONLY);
    int openErr = errno;
    if (fd < 0) {
        release_image();
        errno = openErr;
        return failed(FIRMWARE_FAILED_READ);
    }
    release_image();
    std::unique_ptr<u8[]> image(new (std::nothrow) u8[size_t(n)]);
    if (!image) {
        close(fd);
        errno = ENOMEM;
        return failed(FIRMWARE_FAILED_READ);
    }
    int got = 0, readErr = EIO; // a file that got shorter is a short read
    while (got < n) {
        ssize_t r = read(fd, image.get() + got, size_t(n - got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) readErr = errno;
        if (r <= 0) break;
        got += int(r);
    }
    close(fd);
    if (got < n) {
        errno = readErr;
        return failed(FIRMWARE_FAILED_READ);
    }
    u16 stored = u16(image[n - 2] | (image[n - 1] << 8));
    if (crc16(reinterpret_cast<const char *>(image.get()), n - 4) != stored) {
        errno = EBADMSG;
        return failed(FIRMWARE_FAILED_CRC);
    }
    g_image = std::move(image);
    g_imageSize = n;
    return 0;
}

int send_firmware()
{
    const char *name = bl_name("bl_transfer", "bootloader_firmware");
    g_failure = FIRMWARE_NOT_FAILED;
    int total = g_progress.total;
    if (!g_image || total == 0 || total != g_imageSize) {
        errno = ENODATA;
        return failed(FIRMWARE_FAILED_HEADER);
    }
    const u8 *image = g_image.get();
    // The bootloader directory is tested once here; a directory that goes
    // away later fails the next store all the same.
    attrutil::BootloaderAttr attr;
    if (attrutil::guard_bootloader_attr(name, &attr) != 0) return failed(FIRMWARE_FAILED_HEADER);
    char header[24];
    int len = snprintf(header, sizeof header, "%08X,%02X%02X\n", unsigned(total - 4),
                       image[total - 4], image[total - 3]);
    if (attrutil::store_bootloader_line(attr, std::string_view(header, size_t(len))) != 0)
        return failed(FIRMWARE_FAILED_HEADER);
    // Every send is the whole image: after a completed one, remaining is 0
    // and a header alone would look like success.
    g_progress.remaining = total;
    std::string chunk;
    chunk.reserve(2 * FIRMWARE_CHUNK + 1);
    for (int offset = 0; offset < total;) {
        int end = offset + FIRMWARE_CHUNK < total ? offset + FIRMWARE_CHUNK : total;
        chunk.clear();
        append_hex(chunk, image + offset, end - offset);
        chunk += '\n';
        if (attrutil::store_bootloader_line(attr, chunk) != 0) {
            int e = errno;
            release_image();
            errno = e;
            return failed(FIRMWARE_FAILED_CHUNK, offset / FIRMWARE_CHUNK + 1);
        }
        g_progress.remaining = total - end;
        offset = end;
    }
    return 0;
}

int get_firmware_progress(int *total, int *remaining)
{
    if (total) *total = g_progress.total;
    if (remaining) *remaining = g_progress.remaining;
    return 0;
}

int get_firmware_failure(int *chunk)
{
    if (chunk) *chunk = g_failedChunk;
    return g_failure;
}

const FirmwareProgress &firmware_progress()
{
    return g_progress;
}

int bootloader_reboot()
{
    return write_bootloader_attr(bl_name("bl_reboot", "bootloader_reboot"), "");
}

int bootloader_restart()
{
    return write_bootloader_attr(bl_name("bl_restart", "bootloader_restart"), "");
}

int bootloader_ping()
{
    char *text = read_bootloader_attr(bl_name("bl_ping", "bootloader_ping"));
    if (!text) return -1;
    free(text);
    return 0;
}

int get_bootloader_version_field(char *buf, u8 len, u8 index)
{
    static const char *const names[] = {"bl_ver_bl", "bl_ver_fw", "bl_ver_hw", "bl_ver_xx"};
    if (!buf || len == 0 || index > 3 || !mt_bootloader_mode()) {
        errno = EINVAL;
        return -1;
    }
    char *text = read_bootloader_attr(names[index]);
    if (!text) return -1;
    if (strlen(text) > len) return fail_with(text, ENOBUFS);
    copy_cut(buf, len, text);
    free(text);
    return 0;
}

int get_bootloader_version_info(float *version, char *text, u8 len)
{
    if (mt_bootloader_mode()) {
        if (version) *version = 0.0f;
        copy_cut(text, len, "error");
        errno = ENODEV;
        return -1;
    }
    char *line = read_bootloader_attr("bootloader_version");
    if (!line) return -1;
    if (version) {
        char bytes[12];
        snprintf(bytes, sizeof bytes, "%.11s", line);
        if (parse_float_bytes(bytes, version) != 0) return fail_with(line, errno);
    }
    if (text) {
        size_t n = strlen(line);
        if (n < 12) return fail_with(line, EBADMSG);
        if (n - 12 > len) return fail_with(line, ENOBUFS);
        copy_cut(text, len, line + 12);
    }
    free(line);
    return 0;
}
