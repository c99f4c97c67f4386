// The start of both programs: closed standard descriptors filled before any file is
// opened, and the file size signal ignored.
#include "platform/process_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Started with standard descriptors closed, the process gets /dev/null on each before
// it opens a file of its own, and ignores SIGXFSZ.
TEST(ProcessPrepare, FillsClosedStandardDescriptorsAndIgnoresTheFileSizeSignal) {
    struct Row {
        const char* what;
        std::vector<int> closed;
        // clang-format off
    } rows[] = {
        {"stderr closed", {2}},
        {"stdin and stderr closed", {0, 2}},
        {"all three closed", {0, 1, 2}},
        {"none closed", {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int handle : row.closed) close(handle);
            if (!process_prepare()) _exit(1);
            for (int handle : row.closed) {
                char target[64] = {};
                const std::string link = "/proc/self/fd/" + std::to_string(handle);
                if (readlink(link.c_str(), target, sizeof target - 1) < 0 ||
                    std::string(target) != "/dev/null")
                    _exit(2);
            }
            const int opened = open("/proc/self/stat", O_RDONLY);
            if (opened <= 2) _exit(3);
            struct sigaction action;
            if (sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) _exit(4);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << row.what;
        EXPECT_TRUE(WIFEXITED(status)) << row.what;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << row.what << " (1 failed, 2 not /dev/null, 3 a file became a standard one, "
            << "4 SIGXFSZ not ignored)";
    }
}

}  // namespace
