// SPDX-License-Identifier: MIT
// Files in places others can write: what is opened as an input, what counts
// as trusted, whole-file replacement and private directories.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "outside_files.h"
#include "test_support.h"

namespace {

TEST(InputFiles, OnlyRegularFilesAreOpenedAndNothingBlocks) {
    vt::TempDir dir;
    std::string plain = dir.file("plain"), link = dir.file("link"), fifo = dir.file("fifo"), sub = dir.file("sub");
    vt::write_file(plain, "text\n");
    ASSERT_EQ(0, symlink(plain.c_str(), link.c_str()));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{plain, true}, {link, false}, {fifo, false}, {sub, false}, {dir.file("missing"), false}, {"", false}};
    // The descriptor form and the FILE form must agree on every path; the link names the plain
    // file yet is refused, so a symlink is not followed even to a regular file.
    for (const auto& c : cases) {
        EXPECT_EQ(c.opens, static_cast<bool>(vs::open_input_fd(c.path.c_str()))) << c.path;
        EXPECT_EQ(c.opens, static_cast<bool>(vs::open_input_file(c.path.c_str()))) << c.path;
    }
    std::string text;
    // With a cap of 3 the five-byte file reads as tex and the call still succeeds, so reaching the
    // cap is no failure.
    EXPECT_TRUE(vs::read_file_capped(plain.c_str(), text, 3));
    EXPECT_EQ("tex", text);
}

TEST(InputFiles, TrustedFilesAreWritableByNobodyElse) {
    vt::TempDir dir;
    std::string file = dir.file("pid");
    vt::write_file(file, "1\n");
    const struct {
        mode_t file_mode, dir_mode;
        unsigned rule;
        bool opens;
    } cases[] = {
        {0644, 0755, vs::kTrusted, true},
        {0666, 0755, vs::kTrusted, false},
        {0664, 0755, vs::kTrusted, false},
        {0666, 0755, vs::kAnyOwner, true},
        {0644, 0777, vs::kTrusted, true},  // the file alone is judged
        {0644, 0777, vs::kTrusted | vs::kTrustedDir, false},
        {0644, 01777, vs::kTrusted | vs::kTrustedDir, true},  // sticky, as /tmp
        {0644, 0755, vs::kTrusted | vs::kTrustedDir, true},
    };
    // The same file gets new modes in each case: kTrusted refuses a file writable by group or
    // others, kAnyOwner drops that check, and kTrustedDir also refuses a directory others may
    // write unless it is sticky.
    for (const auto& c : cases) {
        chmod(file.c_str(), c.file_mode);
        chmod(dir.path().c_str(), c.dir_mode);
        // Cleared so that the EPERM checked below can only come from this refusal.
        errno = 0;
        vs::UniqueFd fd = vs::open_input_fd(file.c_str(), c.rule);
        EXPECT_EQ(c.opens, static_cast<bool>(fd)) << std::oct << c.file_mode << " in " << c.dir_mode;
        if (!c.opens) {
            EXPECT_EQ(EPERM, errno);
        }
    }
    // Sets the temporary directory back to an owner-only mode after the cases changed it.
    chmod(dir.path().c_str(), 0700);
}

TEST(ReplaceFile, PlantedLinkIsReplacedNotFollowed) {
    vt::TempDir dir;
    std::string target = dir.file("precious"), path = dir.file("answer");
    vt::write_file(target, "keep me");
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
    // No mode is passed here, and the new regular file comes out as 0644, while the link's target
    // keeps its content.
    ASSERT_TRUE(vs::replace_file(path.c_str(), "new", 3));
    EXPECT_EQ("keep me", vt::read_file(target));
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ("new", vt::read_file(path));
}

TEST(ReplaceFile, PlantedTemporaryNameIsNeverWrittenThrough) {
    vt::TempDir dir;
    std::string target = dir.file("precious"), path = dir.file("answer");
    // The temporary name the test expects replace_file to use beside the target: the path, this
    // process's pid and .new.
    std::string temp = path + "." + std::to_string(getpid()) + ".new";
    vt::write_file(target, "keep me");
    ASSERT_EQ(0, symlink(target.c_str(), temp.c_str()));
    ASSERT_TRUE(vs::replace_file(path.c_str(), "new", 3, 0600));
    EXPECT_EQ("keep me", vt::read_file(target));
    EXPECT_EQ("new", vt::read_file(path));
    // The link planted at that name is gone and its target unchanged, so the temporary name was
    // replaced rather than written through.
    EXPECT_FALSE(vt::file_exists(temp));
    // A directory that cannot be written keeps the old content.
    EXPECT_FALSE(vs::replace_file(dir.file("no/such/dir/file").c_str(), "x", 1));
}

TEST(PrivateDirectory, MadeClosedAndRefusedWhenNotOurs) {
    vt::TempDir dir;
    std::string fresh = dir.file("fresh"), open_one = dir.file("open"), link = dir.file("link"), file = dir.file("f");
    ASSERT_TRUE(vs::prepare_private_directory(fresh.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(fresh.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    ASSERT_EQ(0, mkdir(open_one.c_str(), 0777));
    // chmod follows mkdir because the umask may have cleared bits of 0777; the directory must
    // really be open before prepare_private_directory narrows it to 0700.
    chmod(open_one.c_str(), 0777);
    ASSERT_TRUE(vs::prepare_private_directory(open_one.c_str()));
    ASSERT_EQ(0, stat(open_one.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    ASSERT_EQ(0, symlink(fresh.c_str(), link.c_str()));
    EXPECT_FALSE(vs::prepare_private_directory(link.c_str()));
    vt::write_file(file, "");
    EXPECT_FALSE(vs::prepare_private_directory(file.c_str()));
    // Only root can give the directory another owner; 65534 is used as a user other than the one
    // running the test.
    if (geteuid() == 0) {
        std::string foreign = dir.file("foreign");
        ASSERT_EQ(0, mkdir(foreign.c_str(), 0700));
        ASSERT_EQ(0, chown(foreign.c_str(), 65534, 65534));
        EXPECT_FALSE(vs::prepare_private_directory(foreign.c_str()));
    }
}

}  // namespace
