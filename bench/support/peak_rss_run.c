/* Runs a program and reports its peak resident set: peak_rss_run REPORT PROGRAM [ARG...]
   starts PROGRAM (a path) with its output on /dev/null, waits for it with wait4 and
   writes its ru_maxrss in kB and a newline to REPORT; exits with PROGRAM's status, 126
   when it could not be run or reported. It is static and small because the kernel
   starts a new program's peak from its parent's resident set at exec: started straight
   from a benchmark, the converter would report the benchmark's memory. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss_run REPORT PROGRAM [ARG...]\n");
        return 126;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (posix_spawn(&child, argv[2], &actions, NULL, argv + 2, environ) != 0) return 126;
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return 126;
    FILE* report = fopen(argv[1], "w");
    if (report == NULL || fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || fclose(report) != 0)
        return 126;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
