// SPDX-License-Identifier: MIT
// The daemon's own files and directories in places others can write to: what
// a local user plants at a fixed path (a link, a FIFO, a file or directory of
// their own, a second name of another file) is never written through.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/own_files.h"
#include "base/text_read.h"
#include "daemon_fixture.h"
#include "named_process.h"
#include "process_names.h"
#include "reports/date_text.h"
#include "run_program.h"

namespace {

// An owner other than the test's own. Handing a file to it needs root, hence the skips below.
constexpr uid_t kSomeoneElse = 65534;

mode_t mode_of(const std::string& path) {
    struct stat st;
    // lstat reports a link as itself, not its target. Only the permission bits are kept, and a
    // missing path gives 0.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class OwnFiles : public vt::DaemonFixture {
protected:
    void SetUp() override {
        vt::DaemonFixture::SetUp();
        victim = dir.file("victim");
        // The file that planted links and second names point at. "keep" still being there
        // afterwards shows that nothing was written through them.
        vt::write_file(victim, "keep");
    }
    bool can_give_away() { return geteuid() == 0; }
    std::string victim;
};

TEST_F(OwnFiles, DirectoriesAreMadeSafeOrRefused) {
    if (!can_give_away()) GTEST_SKIP() << "needs root to make a directory someone else's";
    std::string made = dir.file("a/b/made");
    // Missing parents are created too, and the result must be 0755.
    EXPECT_TRUE(telvar::prepare_own_directory(made.c_str(), true));
    EXPECT_EQ(0755u, mode_of(made));

    // Pre-created open to everyone: ours, so it is closed again.
    std::string open = dir.file("open");
    ASSERT_EQ(0, mkdir(open.c_str(), 0777));
    ASSERT_EQ(0, chmod(open.c_str(), 01777));
    // A directory of our own that is open to all, with mode 01777, is expected to be narrowed to
    // 0755 and accepted.
    EXPECT_TRUE(telvar::prepare_own_directory(open.c_str(), true));
    EXPECT_EQ(0755u, mode_of(open));

    std::string theirs = dir.file("theirs");
    ASSERT_EQ(0, mkdir(theirs.c_str(), 0777));
    ASSERT_EQ(0, chmod(theirs.c_str(), 0777));
    ASSERT_EQ(0, chown(theirs.c_str(), kSomeoneElse, kSomeoneElse));
    std::string target = dir.file("target");
    ASSERT_EQ(0, mkdir(target.c_str(), 0700));
    std::string link = dir.file("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    std::string file = dir.file("file");
    vt::write_file(file, "");
    // Refused: a directory owned by someone else, a symlink to one of ours, and a plain file.
    for (const std::string& refused : {theirs, link, file}) {
        EXPECT_FALSE(telvar::prepare_own_directory(refused.c_str(), true)) << refused;
    }
    EXPECT_EQ(0777u, mode_of(theirs));  // someone else's is left alone
    EXPECT_EQ(0700u, mode_of(target));  // and nothing happens through the link
    // With false as the second argument, a missing directory is reported and not created.
    EXPECT_FALSE(telvar::prepare_own_directory(dir.file("missing").c_str(), false));
    EXPECT_FALSE(vt::file_exists(dir.file("missing")));
}

TEST_F(OwnFiles, OutputFilesThatAreNotOursAreRefused) {
    if (!can_give_away()) GTEST_SKIP() << "needs root to make a file someone else's";
    std::string theirs = dir.file("theirs");
    vt::write_file(theirs, "theirs");
    ASSERT_EQ(0, chown(theirs.c_str(), kSomeoneElse, kSomeoneElse));
    std::string second_name = dir.file("second-name");
    // A hard link has the same owner and type as a file of ours, but it is a second name of the
    // victim.
    ASSERT_EQ(0, link(victim.c_str(), second_name.c_str()));
    std::string sym = dir.file("sym");
    ASSERT_EQ(0, symlink(victim.c_str(), sym.c_str()));
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    for (const std::string& path : {theirs, second_name, sym, fifo}) {
        // Both the truncating open and the appending open must refuse each planted path.
        for (bool append : {false, true}) {
            EXPECT_EQ(-1, vs::open_output_file(path.c_str(), append)) << path;
            EXPECT_FALSE(telvar::write_own_file(path.c_str(), "overwritten", append)) << path;
        }
    }
    EXPECT_EQ("keep", vt::read_file(victim));
    EXPECT_EQ("theirs", vt::read_file(theirs));

    std::string fresh = dir.file("fresh");
    EXPECT_TRUE(telvar::write_own_file(fresh.c_str(), "one\n"));
    // true appends; the default truncates, as the "three" write below shows.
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
    for (const std::string& path : {fifo, sym, dir.path()}) {
        // Each of the three readers must refuse the FIFO, the symlink and the directory.
        EXPECT_FALSE(telvar::open_input_file(path.c_str())) << path;
        EXPECT_FALSE(telvar::read_file_text(path.c_str(), text, sizeof text)) << path;
        EXPECT_FALSE(telvar::read_file_capped(path.c_str(), big, 100)) << path;
    }
    // The alarm is cancelled once the reads that could have hung are done.
    alarm(0);
    EXPECT_TRUE(telvar::read_file_text(victim.c_str(), text, sizeof text));
    EXPECT_STREQ("keep", text);
}

TEST_F(OwnFiles, LogsGoNowhereThroughALinkOrWhenSwitchedOff) {
    ASSERT_EQ(0, symlink(victim.c_str(), dir.file("ra_run_log").c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), dir.file("ra_init_log").c_str()));
    testing::internal::CaptureStdout();
    telvar::run_log("planted\n");
    telvar::init_log("planted\n");
    // Through the planted links, only the console gets the lines; the victim must keep its
    // content.
    EXPECT_EQ("\n[ZAD]planted\nplanted\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("keep", vt::read_file(victim));

    // The link is removed first, so at the end file_exists shows that no new log was created while
    // files were switched off.
    unlink(dir.file("ra_run_log").c_str());
    telvar::log_set_files_enabled(false);
    testing::internal::CaptureStdout();
    telvar::run_log("console only\n");
    EXPECT_EQ("\n[ZAD]console only\n", testing::internal::GetCapturedStdout());
    EXPECT_FALSE(vt::file_exists(dir.file("ra_run_log")));
}

// ---- What the daemon does itself where it once started a command ----

// What a command left: its standard output and error, and the file it wrote.
struct Left {
    std::string out, err, file;
    // Kept apart from file so that an empty file can be told from no file at all.
    bool file_exists;
};

// The command through the shell, as the daemon used to run it.
Left by_command(const std::string& command, const std::string& file) {
    vt::TempDir d;
    // Stdout and stderr go to files in a scratch directory. The command sits inside single quotes,
    // so it must contain none itself.
    std::system(("sh -c '" + command + "' >" + d.file("out") + " 2>" + d.file("err")).c_str());
    return {vt::read_file(d.file("out")), vt::read_file(d.file("err")), vt::read_file(file), vt::file_exists(file)};
}

// The same done in the process.
Left in_process(const std::function<void()>& body, const std::string& file) {
    // The first flush keeps earlier buffered output out of the capture; the one after body makes
    // sure all of body's output lands in it.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {out, err, vt::read_file(file), vt::file_exists(file)};
}

TEST_F(OwnFiles, InProcessCommandsLeaveWhatTheCommandsLeft) {
    std::string every_byte;
    // Because 7 is odd, i * 7 % 256 runs through every byte value, zero bytes and newlines
    // included, before repeating.
    for (int i = 0; i < 100 * 1024; ++i) every_byte += static_cast<char>(i * 7 % 256);
    vt::write_file(dir.file("binary"), every_byte);
    vt::write_file(dir.file("empty"), "");
    vt::write_file(dir.file("short"), "one line\n");
    const std::string a = dir.file("a"), b = dir.file("b");
    const std::string missing = dir.file("missing");
    struct Case {
        const char* what;
        std::string command;         // writes a
        std::function<void()> ours;  // writes b
    } cases[] = {
        {"cat of a binary file into a file", "cat " + dir.file("binary") + " >" + a,
         [&] { telvar::cat_into_own_file(dir.file("binary").c_str(), b.c_str()); }},
        {"cat of an empty file", "cat " + dir.file("empty") + " >" + a,
         [&] { telvar::cat_into_own_file(dir.file("empty").c_str(), b.c_str()); }},
        {"cat of a kernel table", "cat /proc/version >" + a,
         [&] { telvar::cat_into_own_file("/proc/version", b.c_str()); }},
        {"cat of a missing file leaves an empty file", "cat " + missing + " >" + a,
         [&] { telvar::cat_into_own_file(missing.c_str(), b.c_str()); }},
        {"cp", "cp " + dir.file("binary") + " " + a,
         [&] { telvar::cat_into_own_file(dir.file("binary").c_str(), b.c_str()); }},
        {"echo into a file", "echo Publish done >" + a, [&] { telvar::write_own_file(b.c_str(), "Publish done\n"); }},
        {"cat to the console", "cat " + dir.file("binary"),
         [&] { telvar::cat_to_console(dir.file("binary").c_str()); }},
        {"cat of a missing file to the console", "cat " + missing, [&] { telvar::cat_to_console(missing.c_str()); }},
        {"cat to nowhere", "cat " + dir.file("short") + " >/dev/null",
         [&] { telvar::cat_to_nothing(dir.file("short").c_str()); }},
        {"cat of a missing file to nowhere", "cat " + missing + " >/dev/null",
         [&] { telvar::cat_to_nothing(missing.c_str()); }},
    };
    for (const auto& c : cases) {
        // Each side finds a longer file of the last case where it writes.
        vt::write_file(a, std::string(200 * 1024, 'x'));
        vt::write_file(b, std::string(200 * 1024, 'x'));
        Left want = by_command(c.command, a);
        Left got = in_process(c.ours, b);
        EXPECT_EQ(want.file_exists, got.file_exists) << c.what;
        // Size and content are checked with plain comparisons, so a mismatch reports sizes instead
        // of printing 100 KiB of binary.
        EXPECT_EQ(want.file.size(), got.file.size()) << c.what;
        EXPECT_TRUE(want.file == got.file) << c.what;
        EXPECT_TRUE(want.out == got.out) << c.what << ": " << want.out.size() << " and " << got.out.size() << " bytes";
        EXPECT_EQ(want.err, got.err) << c.what;
    }
}

TEST_F(OwnFiles, RemovalAsRmRfWithoutFollowingLinks) {
    for (const char* side : {"cmd", "ours"}) {
        std::string top = dir.file(side);
        // The tree is built twice, the same way. Inside tree a symlink points to outside, whose
        // keep file must survive removal on both sides.
        ASSERT_EQ(0, std::system(("mkdir -p " + top + "/tree/deep/deeper " + top + "/outside && touch " + top +
                                  "/tree/f " + top + "/tree/deep/g " + top + "/outside/keep && ln -s " + top +
                                  "/outside " + top + "/tree/deep/link && echo x >" + top + "/file")
                                     .c_str()));
    }
    std::string cmd = dir.file("cmd"), ours = dir.file("ours");
    ASSERT_EQ(0, std::system(("rm -rf " + cmd + "/tree " + cmd + "/file " + cmd + "/absent").c_str()));
    // "/absent" does not exist; removing it is expected to cause no trouble, as rm -rf allows.
    for (const char* name : {"/tree", "/file", "/absent"}) telvar::remove_path((ours + name).c_str());
    for (const char* name : {"/tree", "/file", "/outside/keep"})
        EXPECT_EQ(vt::file_exists(cmd + name), vt::file_exists(ours + name)) << name;
    EXPECT_TRUE(vt::file_exists(ours + "/outside/keep"));
}

// The speed test's time: "TZ=GMT`syscfg get time_offset` echo `date +%F`
// `date +%T`" gives the date and time of the process time zone.
TEST(InProcessCommands, TimeTextAsTheShellChainGivesIt) {
    const char* saved = std::getenv("TZ");
    std::string old = saved != nullptr ? saved : "";
    // The empty entry stands for TZ being unset.
    for (const char* zone : {"GMT+5", "GMT-9:30", "GMT+0", "GMT+5DST,M3.2.0,M11.1.0", ""}) {
        if (*zone != '\0') setenv("TZ", zone, 1);
        else unsetenv("TZ");
        // tzset makes the changed TZ take effect in this process.
        tzset();
        std::string shell, ours;
        // If the clock crosses into a new second between the shell run and ours, the texts can
        // differ. Up to three tries look for a pair taken within the same second.
        for (int attempt = 0; attempt < 3; ++attempt) {
            time_t before = std::time(nullptr);
            shell =
                vt::run_command("sh -c 'TZ=GMT`syscfg get time_offset` echo `date +%F` `date +%T`' 2>/dev/null").output;
            char text[256];
            ASSERT_TRUE(telvar::shell_date_time(text, sizeof text));
            ours = std::string(text) + "\n";
            if (std::time(nullptr) == before) break;  // no second went by in between
        }
        EXPECT_EQ(shell, ours) << zone;
    }
    // The test's original TZ, or its absence, is put back so that later tests see the same zone.
    if (saved != nullptr) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// killall by a scan of /proc: the process of that name gets the signal, and
// without one the status and the words are killall's.
TEST(InProcessCommands, SignalByNameAsKillall) {
    vt::NamedProcess target("vantor-sig-test");
    ASSERT_TRUE(target.running());
    // The same process is signalled first by the system killall and then by vs::killall, and each
    // signal must be seen exactly once.
    EXPECT_EQ(0, vt::run_command("killall -USR1 vantor-sig-test").status);
    EXPECT_EQ(1, target.usr1_received());
    EXPECT_EQ(0, vs::killall("vantor-sig-test", SIGUSR1));
    EXPECT_EQ(1, target.usr1_received());

    // 2>&1 folds killall's error words into the output, so they can be compared with what
    // vs::killall prints on stderr.
    vt::CommandResult theirs = vt::run_command("killall -USR1 vantor-no-such 2>&1");
    testing::internal::CaptureStderr();
    int status = vs::killall("vantor-no-such", SIGUSR1);
    EXPECT_EQ(theirs.status, status);
    EXPECT_EQ(theirs.output, testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, target.usr1_received(100)) << "no other process was told";
}

}  // namespace
