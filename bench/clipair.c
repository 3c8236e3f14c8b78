/* Times two or more commands in alternation, RUNS times each, and prints the
 * median wall time of each in milliseconds: "A B ...". Each span is the start
 * of the command to its end, as a shell's caller waits for it; nothing else
 * runs in it. Usage: cli_pair RUNS cmdA... -- cmdB... [-- cmdC...]
 * (output of all discarded) */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double run_ms(char **argv, posix_spawn_file_actions_t *io)
{
    struct timespec a, b;
    pid_t pid;
    int status;
    clock_gettime(CLOCK_MONOTONIC, &a);
    if (posix_spawn(&pid, argv[0], io, NULL, argv, environ) != 0) {
        perror(argv[0]);
        exit(2);
    }
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &b);
    return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
}

static int cmp(const void *x, const void *y)
{
    double a = *(const double *)x, b = *(const double *)y;
    return a < b ? -1 : a > b;
}

static double median(double *v, int n)
{
    qsort(v, (size_t)n, sizeof *v, cmp);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 0;
    /* Split the rest at each "--" into NULL-ended command lines. */
    char **cmd[8];
    int n = 0;
    if (argc > 2) cmd[n++] = argv + 2;
    for (int i = 2; i < argc && n < 8; ++i)
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            cmd[n++] = argv + i + 1;
        }
    for (int c = 0; c < n; ++c)
        if (!*cmd[c]) n = 0;
    if (runs < 1 || n < 2) {
        fprintf(stderr, "usage: cli_pair RUNS cmdA... -- cmdB... [-- cmdC...]\n");
        return 2;
    }
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    double *t[8];
    for (int c = 0; c < n; ++c)
        t[c] = calloc((size_t)runs, sizeof *t[c]);
    for (int i = 0; i < runs; ++i) {
        /* Go through every rotation of the order, forwards then backwards,
         * so each command runs in every place and after every other. */
        int r = i % (2 * n), first = r % n;
        for (int k = 0; k < n; ++k) {
            int c = r < n ? (first + k) % n : (first - k + n) % n;
            t[c][i] = run_ms(cmd[c], &io);
        }
    }
    for (int c = 0; c < n; ++c)
        printf("%s%.3f", c ? " " : "", median(t[c], runs));
    printf("\n");
    return 0;
}
