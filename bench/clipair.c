/* Times two commands in alternation, RUNS times each, and prints the median
 * wall time of each in milliseconds: "A B". Each span is the start of the
 * command to its end, as a shell's caller waits for it; nothing else runs in
 * it. Usage: cli_pair RUNS cmdA... -- cmdB...   (output of both discarded) */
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
    if (argc < 5) {
        fprintf(stderr, "usage: cli_pair RUNS cmdA... -- cmdB...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    char **a = argv + 2, **b = NULL;
    for (int i = 2; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            b = argv + i + 1;
            break;
        }
    if (runs < 1 || !b || !*b) return 2;
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    double *ta = calloc((size_t)runs, sizeof *ta), *tb = calloc((size_t)runs, sizeof *tb);
    for (int i = 0; i < runs; ++i) {
        /* Alternate which goes first, so neither always follows the other. */
        if (i % 2) {
            tb[i] = run_ms(b, &io);
            ta[i] = run_ms(a, &io);
        } else {
            ta[i] = run_ms(a, &io);
            tb[i] = run_ms(b, &io);
        }
    }
    printf("%.3f %.3f\n", median(ta, runs), median(tb, runs));
    return 0;
}
