// Times a 131072-byte firmware transfer through klvsim: send_firmware()
// against a bare loop that makes the same header and piece writes (open,
// write, close each, as the driver needs). Prints the ratio last.
#include "kelctrl.h"
#include "simmount.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

double seconds()
{
    // Only the difference between two calls means anything, since steady_clock's epoch is
    // unspecified. The clock never goes backwards.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string make_image(size_t n)
{
    // Every byte but the last four comes from a linear congruential sequence with a fixed seed
    // (bits 16 to 23 of each state), so every run transfers the same image.
    std::string f(n, '\0');
    unsigned x = 12345;
    for (size_t i = 0; i + 4 < n; ++i) {
        x = x * 1103515245u + 12345u;
        f[i] = char(x >> 16);
    }
    // The image ends in two fixed bytes and then the CRC-16 of everything before them, low byte
    // first. For n = 131072 the CRC covers 131068 bytes.
    f[n - 4] = char(0x5A);
    f[n - 3] = char(0xC3);
    u16 crc = crc16(f.data(), int(n - 4));
    f[n - 2] = char(crc & 0xFF);
    f[n - 1] = char(crc >> 8);
    return f;
}

// The texts of the transfer, each with its newline.
std::vector<std::string> transfer_texts(const std::string &f)
{
    std::vector<std::string> out;
    char header[32];
    // The header gives the length without the last four bytes as eight hex digits, then the two
    // fixed bytes: for 131072 bytes it reads 0001FFFC,5AC3.
    snprintf(header, sizeof header, "%08zX,%02X%02X\n", f.size() - 4,
             (unsigned char)f[f.size() - 4], (unsigned char)f[f.size() - 3]);
    out.push_back(header);
    static const char d[] = "0123456789ABCDEF";
    // The whole image, trailer included, goes out as 64-byte pieces of 128 upper-case hex digits.
    // 131072 bytes make 2048 pieces, which is 2049 writes with the header.
    for (size_t off = 0; off < f.size(); off += 64) {
        std::string t;
        for (size_t i = off; i < std::min(off + 64, f.size()); ++i) {
            t += d[(unsigned char)f[i] >> 4];
            t += d[(unsigned char)f[i] & 15];
        }
        out.push_back(t + "\n");
    }
    return out;
}

bool bare_loop(const std::string &path, const std::vector<std::string> &texts)
{
    for (const auto &t : texts) {
        // Each text gets its own open with O_TRUNC, one write and a close. A failed open or a
        // short write stops the loop.
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) return false;
        bool ok = write(fd, t.data(), t.size()) == ssize_t(t.size());
        close(fd);
        if (!ok) return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With an even count this takes the upper of the two middle values.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 7;
    if (rounds < 1) rounds = 1;
    SimMount sim({"--controller", "200:bl"});
    sim.exportRoot();
    // The family is chosen first, and then the simulated controller must report bootloader mode,
    // because the transfer attribute lives under klv200_bl.
    if (select_device_family(200) != 0 || !mt_bootloader_mode()) {
        fprintf(stderr, "no MT bootloader in the simulated tree\n");
        return 1;
    }
    std::string image = make_image(131072);
    std::string file = sim.root() + "/fw.klf";
    FILE *out = fopen(file.c_str(), "wb");
    if (!out || fwrite(image.data(), 1, image.size(), out) != image.size() || fclose(out) != 0) {
        fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    // send_firmware() takes no file, so every timed call below transfers what this call loaded.
    if (load_firmware_file(file.c_str()) != 0) {
        fprintf(stderr, "firmware file refused\n");
        return 1;
    }
    std::string attr = sim.path("klv_mt_common/klv200_bl/settings/bl_transfer");
    std::vector<std::string> texts = transfer_texts(image);

    std::vector<double> lib, bare;
    for (int r = 0; r < rounds; ++r) {
        // Each timed span starts from an emptied simulator log. Within each round the library run
        // always goes first and the bare loop second.
        sim.clearLog();
        double t0 = seconds();
        if (send_firmware() != 0) {
            fprintf(stderr, "send_firmware failed\n");
            return 1;
        }
        double t1 = seconds();
        sim.clearLog();
        double t2 = seconds();
        if (!bare_loop(attr, texts)) {
            fprintf(stderr, "bare loop failed\n");
            return 1;
        }
        double t3 = seconds();
        lib.push_back(t1 - t0);
        bare.push_back(t3 - t2);
    }
    // The ratio is taken between the two medians, not as a median of per-round ratios.
    double l = median(lib), b = median(bare);
    printf("transfer of %zu bytes, %zu writes, median of %d rounds\n", image.size(), texts.size(),
           rounds);
    printf("send_firmware: %.1f ms\n", l * 1000);
    printf("bare loop:     %.1f ms\n", b * 1000);
    printf("ratio %.2f\n", l / b);
    return 0;
}
