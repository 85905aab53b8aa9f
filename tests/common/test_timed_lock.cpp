// SPDX-License-Identifier: MIT
// Locks with a time limit: a holder that never lets go costs a bounded wait,
// and the lock is granted as soon as it goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"
#include "timed_lock.h"

namespace {

// A child that holds a lock on path until told to go (by closing its pipe).
class LockHolder {
public:
    LockHolder(const std::string& path, short type) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock fl = {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
            close(release_[1]);
            if (write(ready[1], "r", 1) != 1) _exit(1);
            char c;
            while (read(release_[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char c = 0;
        held_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~LockHolder() { let_go(); }
    bool held() const { return held_; }
    void let_go() {
        if (pid_ <= 0) return;
        close(release_[1]);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

TEST(TimedLock, HeldElsewhereIsRefusedAfterTheLimitThenGranted) {
    // The other process here is forked from the test: under an emulator its
    // locks and its program are the emulator's, not what the router would see.
    if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "needs processes of the build machine's own";
    vt::TempDir dir;
    std::string path = dir.file("lock");
    {
        LockHolder holder(path, F_RDLCK);
        ASSERT_TRUE(holder.held());
        vs::TimedLock exclusive(path.c_str(), true, 200);
        EXPECT_FALSE(exclusive.held());
        // Readers share.
        vs::TimedLock shared(path.c_str(), false, 200);
        EXPECT_TRUE(shared.held());
        holder.let_go();
        // Our own read lock above still holds, for another holder in this
        // process (a thread) as well.
        vs::TimedLock after(path.c_str(), true, 200);
        EXPECT_FALSE(after.held());
    }
    chmod(path.c_str(), 0666);
    vs::TimedLock free_now(path.c_str(), true, 200);
    EXPECT_TRUE(free_now.held());
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777) << "a lock file anyone may open is a lock anyone may hold";
}

TEST(TimedLock, GrantedWhileWaitingWhenTheHolderLetsGo) {
    // The other process here is forked from the test: under an emulator its
    // locks and its program are the emulator's, not what the router would see.
    if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "needs processes of the build machine's own";
    vt::TempDir dir;
    std::string path = dir.file("lock");
    LockHolder holder(path, F_WRLCK);
    ASSERT_TRUE(holder.held());
    std::thread later([&] {
        vs::pause_ms(100);
        holder.let_go();
    });
    vs::TimedLock lock(path.c_str(), true, 10000);
    later.join();
    EXPECT_TRUE(lock.held());
}

TEST(TimedLock, PlantedFifoOrLinkIsNoLockFile) {
    vt::TempDir dir;
    std::string fifo = dir.file("fifo"), link = dir.file("link"), target = dir.file("target");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    vt::write_file(target, "");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    EXPECT_FALSE(vs::TimedLock(fifo.c_str(), true, 100).held());
    EXPECT_FALSE(vs::TimedLock(link.c_str(), true, 100).held());
    EXPECT_FALSE(vs::TimedLock(static_cast<const char*>(nullptr), true, 100).held());
}

TEST(Deadline, PassesAndCountsDown) {
    vs::Deadline soon(30);
    EXPECT_FALSE(soon.passed());
    EXPECT_LE(soon.left_ms(), 30);
    vs::pause_ms(60);
    EXPECT_TRUE(soon.passed());
    EXPECT_EQ(0, soon.left_ms());
    EXPECT_TRUE(vs::Deadline(0).passed());
}

}  // namespace
