// Times firmware transfers of 32, 64 and 128 KiB through klvsim:
// send_firmware() against a minimal loop that makes the same header and piece
// writes to the same attribute (open, one write, close each, as the driver
// needs). The two run in pairs whose order alternates; only the transfer
// itself is inside a timed span. Prints both times and their ratio per size,
// all three on the last line.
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
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string makeImage(size_t n)
{
    std::string f(n, '\0');
    unsigned x = 12345;
    for (size_t i = 0; i + 4 < n; ++i) {
        x = x * 1103515245u + 12345u;
        f[i] = char(x >> 16);
    }
    f[n - 4] = char(0x5A);
    f[n - 3] = char(0xC3);
    u16 crc = crc16(f.data(), int(n - 4));
    f[n - 2] = char(crc & 0xFF);
    f[n - 1] = char(crc >> 8);
    return f;
}

// The texts of the transfer, each with its newline.
std::vector<std::string> transferTexts(const std::string &f)
{
    std::vector<std::string> out;
    char header[32];
    snprintf(header, sizeof header, "%08zX,%02X%02X\n", f.size() - 4,
             (unsigned char)f[f.size() - 4], (unsigned char)f[f.size() - 3]);
    out.push_back(header);
    static const char d[] = "0123456789ABCDEF";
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

bool bareLoop(const std::string &path, const std::vector<std::string> &texts)
{
    for (const auto &t : texts) {
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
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
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figure {
    size_t kib, writes;
    double lib, loop, ratio; // medians; ratio of the pairs
};

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    if (rounds < 2) rounds = 2;
    SimMount sim({"--controller", "200:bl"});
    sim.exportRoot();
    if (select_device_family(200) != 0 || !mt_bootloader_mode()) {
        fprintf(stderr, "no MT bootloader in the simulated tree\n");
        return 1;
    }
    const std::string attr = sim.path("klv_mt_common/klv200_bl/settings/bl_transfer");
    const std::string file = sim.root() + "/fw.klf";
    std::vector<Figure> figures;
    for (size_t kib : {32, 64, 128}) {
        std::string image = makeImage(kib * 1024);
        FILE *out = fopen(file.c_str(), "wb");
        if (!out || fwrite(image.data(), 1, image.size(), out) != image.size() ||
            fclose(out) != 0) {
            fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        if (load_firmware_file(file.c_str()) != 0) {
            fprintf(stderr, "firmware file refused\n");
            return 1;
        }
        std::vector<std::string> texts = transferTexts(image);
        // One untimed pair first, so that neither side pays for a cold start.
        if (send_firmware() != 0 || !bareLoop(attr, texts)) {
            fprintf(stderr, "warm-up transfer failed\n");
            return 1;
        }
        std::vector<double> lib, loop, ratio;
        for (int r = 0; r < rounds; ++r) {
            double spans[2];
            for (int k = 0; k < 2; ++k) {
                bool libTurn = (k == 0) == (r % 2 == 0);
                sim.clearLog();
                double t0 = seconds();
                bool ok = libTurn ? send_firmware() == 0 : bareLoop(attr, texts);
                double t1 = seconds();
                if (!ok) {
                    fprintf(stderr, "%s failed\n", libTurn ? "send_firmware" : "bare loop");
                    return 1;
                }
                spans[libTurn ? 0 : 1] = t1 - t0;
            }
            lib.push_back(spans[0]);
            loop.push_back(spans[1]);
            ratio.push_back(spans[0] / spans[1]);
        }
        Figure f{kib, texts.size(), median(lib), median(loop), median(ratio)};
        printf("%3zu KiB, %zu writes: send_firmware %.1f ms, loop %.1f ms, ratio %.3f\n", f.kib,
               f.writes, f.lib * 1000, f.loop * 1000, f.ratio);
        figures.push_back(f);
    }
    printf("send_firmware/loop, median of %d alternated pairs:", rounds);
    for (size_t i = 0; i < figures.size(); ++i)
        printf("%s %zu KiB %.3f (%.1f/%.1f ms)", i ? "," : "", figures[i].kib, figures[i].ratio,
               figures[i].lib * 1000, figures[i].loop * 1000);
    printf("\n");
    return 0;
}
