// The lines threads give warnLine while the start-up has not worked yet are held, and said in
// their order once it has: standard error is a pipe here, read without waiting, so a line
// written is there as soon as warnLine returns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

// Standard error goes into a pipe for the life of the object.
class CapturedError {
  public:
    CapturedError() {
        saved_ = dup(STDERR_FILENO);
        if (pipe2(pipe_, O_NONBLOCK) == 0) {
            dup2(pipe_[1], STDERR_FILENO);
        }
    }
    ~CapturedError() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(pipe_[0]);
        close(pipe_[1]);
    }
    // What was written since the last call.
    std::string take() {
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = read(pipe_[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
};

TEST(HeldWarnings, AreSaidInTheirOrderOnlyOnceTheStartUpHasWorked) {
    CapturedError error;
    warnLine("before");
    EXPECT_EQ(error.take(), "before\n");

    holdWarnings();
    std::thread player([] { warnLine("from the player"); });
    player.join();
    warnLine("from the start-up");
    EXPECT_EQ(error.take(), "");

    sayHeldWarnings();
    EXPECT_EQ(error.take(), "from the player\nfrom the start-up\n");
    warnLine("after");
    EXPECT_EQ(error.take(), "after\n");
}

}  // namespace
