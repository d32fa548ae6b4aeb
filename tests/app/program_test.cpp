// The built program, started as a user's shell would start it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    int out = -1;  // read ends of the child's stdout and stderr
    int err = -1;
};

// stdin from /dev/null, stdout and stderr into pipes, nothing else open, and
// SIGINT and SIGTERM at their defaults even if this process ignores them.
Child spawnProgram() {
    Child child;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char* argv[] = {const_cast<char*>(VORN_EXE), nullptr};
    const int rc = ::posix_spawn(&child.pid, VORN_EXE, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "posix_spawn " << VORN_EXE << ": " << std::strerror(rc);
        child.pid = -1;
    }
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Everything up to end of file; the child has ended, so this cannot block.
std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

std::set<std::string> openDescriptors(pid_t pid) {
    std::set<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        fds.insert(entry.path().filename().string());
    }
    return fds;
}

TEST(Program, RunsSilentlyWithNoFileOfItsOwnUntilASignalEndsIt) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Child child = spawnProgram();
        ASSERT_GT(child.pid, 0);

        std::this_thread::sleep_for(300ms);
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, WNOHANG), 0) << "the program ended on its own";
        EXPECT_EQ(openDescriptors(child.pid), (std::set<std::string>{"0", "1", "2"}));

        ASSERT_EQ(::kill(child.pid, sig), 0);
        pid_t ended = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while ((ended = ::waitpid(child.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (ended == 0) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
            ADD_FAILURE() << "still running 5 s after the signal";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        }
        EXPECT_EQ(drain(child.out), "");
        EXPECT_EQ(drain(child.err), "");
    }
}

}  // namespace
