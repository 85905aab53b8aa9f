// The daemon's own files and directories in places others can write to: what
// a local user plants at a fixed path (a link, a FIFO, a file or directory of
// their own, a second name of another file) is never written through.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon_fixture.h"
#include "log.h"
#include "own_files.h"
#include "run_program.h"
#include "text_read.h"

namespace {

// Owner and group given to planted paths. It is not uid 0, so once root chowns a path to it, that
// path belongs to someone other than the test.
constexpr uid_t kSomeoneElse = 65534;

// Returns the permission and special bits of the path itself, since lstat does not follow a final
// link. The mask 07777 keeps a sticky 01777 as 01777. A path that cannot be examined gives 0,
// which no expected mode equals.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test starts with a file "victim" holding "keep" in the base fixture's dir. Planted links
// and second names point at it, and the tests check afterwards that it still reads "keep".
class OwnFiles : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        victim = dir.file("victim");
        vt::write_file(victim, "keep");
    }
    // Giving a path to another uid with chown needs effective uid 0, so tests that need a path
    // owned by someone else skip otherwise.
    bool can_give_away() { return geteuid() == 0; }
    std::string victim;
};

TEST_F(OwnFiles, DirectoriesAreMadeSafeOrRefused) {
    if (!can_give_away()) GTEST_SKIP() << "needs root to make a directory someone else's";
    // Two parents are missing as well. With true the whole chain is created, and the last
    // directory ends at 0755.
    std::string made = dir.file("a/b/made");
    EXPECT_TRUE(telvar::prepare_own_directory(made.c_str(), true));
    EXPECT_EQ(0755u, mode_of(made));

    // Pre-created open to everyone: ours, so it is closed again.
    std::string open = dir.file("open");
    // mkdir's mode is cut by the umask, so the chmod that follows sets 01777 exactly.
    ASSERT_EQ(0, mkdir(open.c_str(), 0777));
    ASSERT_EQ(0, chmod(open.c_str(), 01777));
    // The directory is owned by the test's own uid, so it is accepted and its wide-open mode is
    // brought back to 0755.
    EXPECT_TRUE(telvar::prepare_own_directory(open.c_str(), true));
    EXPECT_EQ(0755u, mode_of(open));

    std::string theirs = dir.file("theirs");
    ASSERT_EQ(0, mkdir(theirs.c_str(), 0777));
    ASSERT_EQ(0, chmod(theirs.c_str(), 0777));
    // The directory is still 0777 after this, so a refused directory can be shown to keep its
    // mode.
    ASSERT_EQ(0, chown(theirs.c_str(), kSomeoneElse, kSomeoneElse));
    std::string target = dir.file("target");
    // A directory of the test's own at 0700 sits behind a link. If anything followed the link,
    // this mode would change.
    ASSERT_EQ(0, mkdir(target.c_str(), 0700));
    std::string link = dir.file("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    std::string file = dir.file("file");
    vt::write_file(file, "");
    for (const std::string& refused : {theirs, link, file}) {
        EXPECT_FALSE(telvar::prepare_own_directory(refused.c_str(), true)) << refused;
    }
    EXPECT_EQ(0777u, mode_of(theirs));  // someone else's is left alone
    EXPECT_EQ(0700u, mode_of(target));  // and nothing happens through the link
    // With false nothing missing is created, so the call fails and the path stays absent.
    EXPECT_FALSE(telvar::prepare_own_directory(dir.file("missing").c_str(), false));
    EXPECT_FALSE(vt::file_exists(dir.file("missing")));
}

TEST_F(OwnFiles, OutputFilesThatAreNotOursAreRefused) {
    if (!can_give_away()) GTEST_SKIP() << "needs root to make a file someone else's";
    std::string theirs = dir.file("theirs");
    vt::write_file(theirs, "theirs");
    ASSERT_EQ(0, chown(theirs.c_str(), kSomeoneElse, kSomeoneElse));
    std::string second_name = dir.file("second-name");
    // A hard link is a regular file owned by the test, yet writing through this name would change
    // victim's contents.
    ASSERT_EQ(0, link(victim.c_str(), second_name.c_str()));
    std::string sym = dir.file("sym");
    ASSERT_EQ(0, symlink(victim.c_str(), sym.c_str()));
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    for (const std::string& path : {theirs, second_name, sym, fifo}) {
        // Each planted path is refused both for truncating and for appending.
        for (bool append : {false, true}) {
            EXPECT_EQ(-1, vs::open_output_file(path.c_str(), append)) << path;
            EXPECT_FALSE(telvar::write_own_file(path.c_str(), "overwritten", append)) << path;
        }
    }
    EXPECT_EQ("keep", vt::read_file(victim));
    EXPECT_EQ("theirs", vt::read_file(theirs));

    std::string fresh = dir.file("fresh");
    // Without the third argument a write replaces the content. Writing "one\n" and then appending
    // "two\n" reads back "one\ntwo\n"; a plain write of "three\n" then leaves only "three\n".
    EXPECT_TRUE(telvar::write_own_file(fresh.c_str(), "one\n"));
    EXPECT_TRUE(telvar::write_own_file(fresh.c_str(), "two\n", true));
    EXPECT_EQ("one\ntwo\n", vt::read_file(fresh));
    EXPECT_TRUE(telvar::write_own_file(fresh.c_str(), "three\n"));
    EXPECT_EQ("three\n", vt::read_file(fresh));
}

TEST_F(OwnFiles, InputFilesAreRegularFilesReachedWithoutAFinalLink) {
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    std::string sym = dir.file("sym");
    ASSERT_EQ(0, symlink(victim.c_str(), sym.c_str()));
    // A FIFO would block a plain open for good: the alarm ends a hung test.
    alarm(10);
    char text[64];
    std::string big;
    // A directory is refused alongside the FIFO and the final link.
    for (const std::string& path : {fifo, sym, dir.path()}) {
        EXPECT_FALSE(telvar::open_input_file(path.c_str())) << path;
        EXPECT_FALSE(telvar::read_file_text(path.c_str(), text, sizeof text)) << path;
        // read_file_capped, with a cap of 100 bytes, refuses the same paths as the other two
        // readers.
        EXPECT_FALSE(telvar::read_file_capped(path.c_str(), big, 100)) << path;
    }
    // Cancels the pending alarm so that no SIGALRM reaches later tests.
    alarm(0);
    // Reading a regular file through the 64-byte buffer yields its text with a terminator, here
    // "keep".
    EXPECT_TRUE(telvar::read_file_text(victim.c_str(), text, sizeof text));
    EXPECT_STREQ("keep", text);
}

TEST_F(OwnFiles, LogsGoNowhereThroughALinkOrWhenSwitchedOff) {
    // Links are planted at the two log names in the fixture's directory, and both point at victim.
    ASSERT_EQ(0, symlink(victim.c_str(), dir.file("ra_run_log").c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), dir.file("ra_init_log").c_str()));
    testing::internal::CaptureStdout();
    telvar::run_log("planted\n");
    telvar::init_log("planted\n");
    // Console output still appears for both logs: run_log's line with a leading newline and
    // "[ZAD]", and init_log's line as given. Nothing reaches victim.
    EXPECT_EQ("\n[ZAD]planted\nplanted\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("keep", vt::read_file(victim));

    // The link is removed first, so any file at this name afterwards could only have been made by
    // run_log with file logging switched off.
    unlink(dir.file("ra_run_log").c_str());
    telvar::log_set_files_enabled(false);
    testing::internal::CaptureStdout();
    telvar::run_log("console only\n");
    EXPECT_EQ("\n[ZAD]console only\n", testing::internal::GetCapturedStdout());
    EXPECT_FALSE(vt::file_exists(dir.file("ra_run_log")));
}

}  // namespace
