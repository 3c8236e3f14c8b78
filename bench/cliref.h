/* The reference for bench/cli: the file accesses that `kelset VERB ...`
 * makes against a simulated KLV200 (family probes, lock file, family
 * preparation, the verb's own attributes), with nothing else around them.
 * Built twice, as C (cliref.c) and as C++ (cliref.cpp): the includer gives
 * the paths, the one thing each language spells its own way. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

/* From the includer: the system root under which every path lies, the path
 * of a file below it, and the lock file's path. */
static void use_root(const char *root);
static const char *at(const char *rel);
static const char *lock_path(void);

static void look(const char *rel)
{
    struct stat st;
    stat(at(rel), &st);
}

static int put(const char *rel, const char *text)
{
    int fd = open(at(rel), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return -1;
    int ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    close(fd);
    return ok ? 0 : -1;
}

/* Reads at most `size` bytes, as kelset does; buf holds one more. */
static int get(const char *rel, char *buf, size_t size)
{
    int fd = open(at(rel), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = read(fd, buf, size);
    close(fd);
    if (n < 0) return -1;
    buf[n] = 0;
    return 0;
}

#define MT "/sys/module/klv_mt_common/"
#define DEV MT "klv200_dev"
#define SET DEV "/settings/"

int main(int argc, char **argv)
{
    const char *r = getenv("KELSET_SYSROOT");
    use_root(r ? r : "");
    char buf[512];

    /* Family detection: the 100 module is absent, the 200 present. */
    look("/sys/module/klv100_common/");
    look(MT);
    look(MT);
    get(MT "driver_information/driver_version", buf, 510);
    look(DEV);
    look(MT);
    look(MT "klv300_dev");
    look(MT "klv300_bl");
    look(MT);

    int fd = open(lock_path(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) return 150;
    char pid[16];
    snprintf(pid, sizeof pid, "%10d\n", (int)getpid());
    if (write(fd, pid, 12) != 12) return 251;
    fsync(fd);
    sync();

    look(MT);
    look(DEV);
    put(SET "raw_test_mode", "0\n");

    int status = 0;
    const char *verb = argc > 1 ? argv[1] : "";
    if (strcasecmp(verb, "GET") == 0 || strcasecmp(verb, "STATUS") == 0) {
        int config = strcasecmp(verb, "GET") == 0;
        unsigned id = argc > 2 ? (unsigned)atoi(argv[2]) : 0;
        char text[8];
        snprintf(text, sizeof text, "%02X\n", id);
        look(DEV);
        look(config ? SET "configID" : SET "statusID");
        look(DEV);
        put(config ? SET "configID" : SET "statusID", text);
        look(DEV);
        if (get(config ? SET "configDATA" : SET "statusDATA", buf, 510) != 0)
            status = 255;
        else
            fprintf(stderr, "Reading parameter %u\t= %ld\n", id, strtol(buf, NULL, 16));
    } else if (strcasecmp(verb, "SET") == 0) {
        unsigned id = argc > 2 ? (unsigned)atoi(argv[2]) : 0;
        unsigned value = argc > 3 ? (unsigned)atoi(argv[3]) : 0;
        char text[8];
        printf("Writing %u to %u\n", value, id);
        look(DEV);
        look(SET "configID");
        look(DEV);
        snprintf(text, sizeof text, "%02X\n", id);
        put(SET "configID", text);
        look(DEV);
        snprintf(text, sizeof text, "%04X\n", value);
        if (put(SET "configDATA", text) != 0) status = 255;
    } else if (strcasecmp(verb, "VERSIONS") == 0) {
        static const char *names[] = {"version_hardware", "version_bootloader", "version_firmware",
                                      "version_customization"};
        printf("Running: VERSIONS...");
        for (int i = 0; i < 4; ++i) {
            char rel[128];
            snprintf(rel, sizeof rel, SET "%s", names[i]);
            look(DEV);
            look(DEV);
            if (get(rel, buf, 510) != 0) strcpy(buf, "read failure");
            printf("version:          %s\r", buf);
        }
        printf("Done\n\n\n");
    }
    close(fd);
    unlink(lock_path());
    return status;
}
