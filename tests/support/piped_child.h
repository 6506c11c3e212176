// A forked child whose writes come back to the test through a pipe, killed with SIGKILL when the object goes (and
// when the test process dies), whatever happened to the test.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class PipedChild {
public:
    PipedChild() = default;
    ~PipedChild() {
        kill();
        if (read_ >= 0)
            ::close(read_);
    }
    PipedChild(const PipedChild &) = delete;
    PipedChild &operator=(const PipedChild &) = delete;

    // Forks; the child runs `body` with the pipe's writing end and leaves with status 127 if it returns. Call once.
    template <class Body> void start(Body body) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            body(fds[1]);
            ::_exit(127);
        }
        ::close(fds[1]);
        read_ = fds[0];
    }

    bool running() const { return pid_ > 0 && read_ >= 0; }
    // The pipe's reading end.
    int fd() const { return read_; }
    // True when the child was still running and died of the kill.
    bool kill() {
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        const bool killed = ::waitpid(pid_, &status, 0) == pid_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        pid_ = -1;
        return killed;
    }

private:
    pid_t pid_ = -1;
    int read_ = -1;
};

} // namespace testsupport
