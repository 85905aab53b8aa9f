// SPDX-License-Identifier: MIT
// Publishing a group end to end with a scripted publisher: the run log lines,
// the store keys and the group extras. The publisher log has a fixed path
// under /tmp, so each case runs in a child with a private /tmp.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"
#include "config/firmware_request.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/outbox.h"
#include "cycle/publish.h"
#include "syscfg.h"
#include "test_support.h"

namespace {

// Runs body in a child with a fresh /tmp; the child's text is empty on success.
std::string with_private_tmp(const std::function<std::string()>& body) {
    // The pipe carries the child's verdict back. The parent reads until end of file, so it has the
    // whole text before it reaps the child.
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    pid_t pid = fork();
    // The child makes a new mount namespace and marks / recursively private so the tmpfs over /tmp
    // stays out of the parent's view. Any failing step, for example without the privilege, yields
    // "SKIP" instead of running body.
    if (pid == 0) {
        close(fds[0]);
        std::string r;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0)
            r = "SKIP";
        else r = body();
        // _exit skips the atexit handlers and static destructors copied from the test process. The
        // exit status is never read, so only the pipe text matters.
        if (write(fds[1], r.data(), r.size()) < 0) _exit(1);
        _exit(0);
    }
    // The parent closes its write end so that read returns 0 once the child exits; with it open,
    // the loop below would block forever.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    // The child is reaped, but its status is not checked.
    waitpid(pid, nullptr, 0);
    return out;
}

// A publisher that answers what /tmp/answer says.
void setup_publisher() {
    // The publisher prints /tmp/answer, so a test decides the log by writing that file. The store
    // variables put both syscfg files inside the private /tmp, stage option 1 gives "-o 1", and
    // "{}" documents exist for model M in groups 2 and 4.
    mkdir("/tmp/pub", 0755);
    vt::write_file("/tmp/pub/awsiotpub", "#!/bin/sh\ncat /tmp/answer\n");
    chmod("/tmp/pub/awsiotpub", 0755);
    setenv("SYSCFG_STORE", "/tmp/store/live.db", 1);
    setenv("SYSCFG_NVRAM", "/tmp/store/nvram.db", 1);
    telvar::log_set_dir("/tmp");
    std::strcpy(telvar::g_settings.publisher_dir, "/tmp/pub");
    telvar::g_settings.publisher_stage_option = 1;
    std::strcpy(telvar::g_policy.report_method, "IoT");
    mkdir("/tmp/telvar_dir", 0755);
    vt::write_file("/tmp/telvar_dir/aws_M_2.json", "{}");
    vt::write_file("/tmp/telvar_dir/aws_M_4.json", "{}");
}

// With committed set, the nvram file is read as key=value lines; for example
// "aws_fw_report_done=1\n" yields "1". Otherwise the live value comes from syscfg_get. Either way,
// an absent key gives "<missing>".
std::string stored(const char* key, bool committed = false) {
    if (committed) {
        std::string db = vt::read_file("/tmp/store/nvram.db");
        std::size_t at = db.find(std::string(key) + "=");
        if (at == std::string::npos) return "<missing>";
        return db.substr(at + std::strlen(key) + 1, db.find('\n', at) - at - std::strlen(key) - 1);
    }
    char buf[64];
    return syscfg_get(nullptr, key, buf, sizeof buf) == 0 ? buf : "<missing>";
}

// CHECK returns its message from the lambda, so the first failing condition becomes the child's
// pipe text. It expands to an unbraced if.
#define CHECK(cond, what) \
    if (!(cond)) return std::string(what)

// A successful group-2 publication reports kSent, commits aws_fw_report_done as "1", clears both
// firmware request flags, and logs the full command line and the success line.
TEST(PublishGroup, FirmwareReportDoneAfterASuccessfulGroupTwo) {
    std::string r = with_private_tmp([]() -> std::string {
        setup_publisher();
        telvar::dev_info info{};
        std::strcpy(info.dev_mac, "001122AABBCC");
        telvar::g_firmware_request.in_flight = 1;
        telvar::g_firmware_request.requested = 1;
        vt::write_file("/tmp/answer", "Publish done\n");
        testing::internal::CaptureStdout();
        telvar::SendResult sent = telvar::publish_group(&info, "M", 2);
        testing::internal::GetCapturedStdout();
        CHECK(sent == telvar::SendResult::kSent, "success not reported as sent");
        CHECK(stored("aws_fw_report_done", true) == "1", "aws_fw_report_done not committed");
        CHECK(telvar::g_firmware_request.in_flight == 0, "in-flight flag left set");
        CHECK(telvar::g_firmware_request.requested == 0, "request left set");
        std::string log = vt::read_file("/tmp/ra_run_log");
        CHECK(log.find("awsiot Publish success !!") != std::string::npos, "no success line");
        CHECK(log.find("cmd = LD_LIBRARY_PATH=/usr/share /tmp/pub/awsiotpub -i 001122AABBCC -f "
                       "/tmp/telvar_dir/aws_M_2.json -t \"analytics/\" -o 1 >/tmp/ra_pub_log.txt") != std::string::npos,
              "command not logged: " + log);
        return "";
    });
    // "SKIP" from the child becomes a skipped test rather than a failure.
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", r);
}

// Group 2's retry state lives in the kGroupAlarm slot. The answer carries an ERROR line before
// "Publish done", and each run counts as a failure.
TEST(PublishGroup, FirmwareRequestDroppedWhenBothStagesFail) {
    std::string r = with_private_tmp([]() -> std::string {
        setup_publisher();
        telvar::dev_info info{};
        telvar::GroupRetry& g = telvar::g_group_retry[telvar::kGroupAlarm];
        g = telvar::GroupRetry{};
        telvar::g_firmware_request.in_flight = 1;
        telvar::g_firmware_request.requested = 1;
        vt::write_file("/tmp/answer", "Connecting\nERROR: refused\nPublish done\n");
        testing::internal::CaptureStdout();
        // Every failure is told as one; only the last of the late stage gives up.
        bool told = true;
        // The publication is on the left of &&, so it runs on every pass, while one wrong result
        // keeps told false. Traced: four failures end in the hold, setting late to 1 stands in for
        // the main cycle, two more move late to 2 and 3, and the seventh gives up and drops the
        // firmware request. That makes seven failures, matching awsiot_retry_count.
        for (int i = 0; i < 4; ++i) told = telvar::publish_group(&info, "M", 2) == telvar::SendResult::kFailed && told;
        CHECK(told, "a fast-stage failure not reported as failed");
        CHECK(g.hold == 1 && g.fast_retry_count == 0, "no hold after four failures");
        CHECK(telvar::g_firmware_request.in_flight == 1, "request dropped too early");
        g.late_retry_count = 1;
        for (int i = 0; i < 2; ++i) told = telvar::publish_group(&info, "M", 2) == telvar::SendResult::kFailed && told;
        telvar::SendResult last = telvar::publish_group(&info, "M", 2);
        testing::internal::GetCapturedStdout();
        CHECK(told, "a late-stage failure not reported as failed");
        CHECK(last == telvar::SendResult::kGivenUp, "giving up not reported");
        CHECK(g.hold == 0 && g.late_retry_count == 0, "late stage did not give up");
        CHECK(telvar::g_firmware_request.in_flight == 0 && telvar::g_firmware_request.requested == 0,
              "firmware request kept after giving up");
        CHECK(stored("aws_fw_report_done") == "<missing>", "done flag written on failure");
        CHECK(stored("awsiot_retry_count") == "7", "retry count " + stored("awsiot_retry_count"));
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", r);
}

// For group 4, a failure while RA_useroption_report is "0" sets it to "1", a failure with any
// other value leaves it alone, and a success sets "1". The kGroupUserOption slot is cleared
// between runs so that the first failure's count does not carry over.
TEST(PublishGroup, UserOptionReportOfGroupFour) {
    std::string r = with_private_tmp([]() -> std::string {
        setup_publisher();
        telvar::dev_info info{};
        syscfg_set(nullptr, "RA_useroption_report", "0");
        vt::write_file("/tmp/answer", "ERROR\n");
        testing::internal::CaptureStdout();
        telvar::publish_group(&info, "M", 4);
        CHECK(stored("RA_useroption_report") == "1", "failure while \"0\" sets it");
        telvar::g_group_retry[telvar::kGroupUserOption] = telvar::GroupRetry{};
        syscfg_set(nullptr, "RA_useroption_report", "x");
        telvar::publish_group(&info, "M", 4);
        CHECK(stored("RA_useroption_report") == "x", "failure with another value changes it");
        vt::write_file("/tmp/answer", "Publish done\n");
        telvar::publish_group(&info, "M", 4);
        testing::internal::GetCapturedStdout();
        CHECK(stored("RA_useroption_report") == "1", "success sets it");
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", r);
}

// A log with neither marker decides nothing: the fast count stays at 2 and neither result line is
// logged.
TEST(PublishGroup, LogWithoutAMarkerLeavesTheRetryState) {
    std::string r = with_private_tmp([]() -> std::string {
        setup_publisher();
        telvar::dev_info info{};
        telvar::GroupRetry& g = telvar::g_group_retry[telvar::kGroupAlarm];
        g = telvar::GroupRetry{2, 0, 0, 0};
        vt::write_file("/tmp/answer", "Connecting\nsomething else\n");
        testing::internal::CaptureStdout();
        telvar::publish_group(&info, "M", 2);
        testing::internal::GetCapturedStdout();
        CHECK(g.fast_retry_count == 2, "retry state changed");
        std::string log = vt::read_file("/tmp/ra_run_log");
        CHECK(log.find("Publish success") == std::string::npos && log.find("Publish failed") == std::string::npos,
              "a result was logged");
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", r);
}

// A publisher of the test in /tmp/pub.
void install(const char* name, const std::string& script, mode_t mode = 0755) {
    std::string path = std::string("/tmp/pub/") + name;
    unlink(path.c_str());
    if (!script.empty()) {
        vt::write_file(path, "#!/bin/sh\n" + script);
        chmod(path.c_str(), mode);
    }
}

// Missing, not executable, or killed by a signal even after printing success: each case is counted
// as one fast failure, the failure line is logged, and the firmware request is kept.
TEST(PublishGroup, APublisherThatCannotRunIsAFailedAttempt) {
    struct Case {
        const char* method;
        const char* publisher;  // empty: missing
        mode_t mode;
        const char* failure_line;
    } cases[] = {
        {"IoT", "", 0755, "awsiot Publish failed !!"},
        {"IoT", "echo 'Publish done'\n", 0644, "awsiot Publish failed !!"},
        // Killed after its last word: whatever it said, nothing is known to have gone out.
        {"IoT", "echo 'Publish done'\nkill -9 $$\n", 0755, "awsiot Publish failed !!"},
        {"MCS", "", 0755, "MCS Publish failed !!"},
        {"MCS", "exit 0\n", 0600, "MCS Publish failed !!"},
        {"MCS", "kill -TERM $$\n", 0755, "MCS Publish failed !!"},
    };
    for (const auto& c : cases) {
        // Each case runs in its own child, so settings and retry state from one case never reach
        // the next.
        std::string r = with_private_tmp([&c]() -> std::string {
            setup_publisher();
            std::strcpy(telvar::g_policy.report_method, c.method);
            install(std::strcmp(c.method, "IoT") == 0 ? "awsiotpub" : "mcs_publish", c.publisher, c.mode);
            telvar::dev_info info{};
            telvar::GroupRetry& g = telvar::g_group_retry[telvar::kGroupAlarm];
            g = telvar::GroupRetry{};
            telvar::g_firmware_request.in_flight = 1;
            telvar::g_firmware_request.requested = 1;
            testing::internal::CaptureStdout();
            telvar::publish_group(&info, "M", 2);
            testing::internal::GetCapturedStdout();
            std::string log = vt::read_file("/tmp/ra_run_log");
            CHECK(log.find(c.failure_line) != std::string::npos, "no failure line: " + log);
            CHECK(log.find("Publish success") == std::string::npos, "success logged: " + log);
            CHECK(g.fast_retry_count == 1, "not counted as a failure: " + std::to_string(g.fast_retry_count));
            CHECK(stored("aws_fw_report_done") == "<missing>", "done flag set");
            CHECK(telvar::g_firmware_request.in_flight == 1, "firmware request dropped");
            return "";
        });
        if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
        // std::oct prints the mode as it is written in the table, such as 644.
        EXPECT_EQ("", r) << c.method << " [" << c.publisher << "] " << std::oct << c.mode;
    }
}

// The script records each argument in brackets, then LD_LIBRARY_PATH. The expected text shows
// "analytics/" arriving without its quotes and the spaced directory arriving intact, while the
// logged command keeps the single quotes a shell needs.
TEST(PublishGroup, ArgumentsReachThePublisherAsTheyStand) {
    std::string r = with_private_tmp([]() -> std::string {
        setup_publisher();
        mkdir("/tmp/pub dir", 0755);
        std::strcpy(telvar::g_settings.publisher_dir, "/tmp/pub dir");
        vt::write_file("/tmp/pub dir/awsiotpub",
                       "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > /tmp/args\n"
                       "echo \"$LD_LIBRARY_PATH\" >> /tmp/args\necho 'Publish done'\n");
        chmod("/tmp/pub dir/awsiotpub", 0755);
        telvar::dev_info info{};
        std::strcpy(info.dev_mac, "001122AABBCC");
        testing::internal::CaptureStdout();
        telvar::publish_group(&info, "M", 2);
        testing::internal::GetCapturedStdout();
        CHECK(vt::read_file("/tmp/args") ==
                  "[-i][001122AABBCC][-f][/tmp/telvar_dir/aws_M_2.json][-t][analytics/][-o][1]/usr/share\n",
              "arguments: " + vt::read_file("/tmp/args"));
        std::string log = vt::read_file("/tmp/ra_run_log");
        CHECK(
            log.find("cmd = LD_LIBRARY_PATH=/usr/share '/tmp/pub dir'/awsiotpub -i 001122AABBCC") != std::string::npos,
            "command not logged as a shell would read it: " + log);
        CHECK(log.find("awsiot Publish success !!") != std::string::npos, "no success: " + log);
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", r);
}

// These are three checks in one child. Through a symlink at the publisher log, the target stays
// unchanged and the run counts as a failure. A publisher directory writable by all also gives a
// failure. A stale MCS failure line does not decide a run whose publisher writes nothing: it
// succeeds, and the fast count falls from 2 to 0.
TEST(PublishGroup, PlantedLogsAndForeignDirectoriesNeverCountAsSuccess) {
    std::string r = with_private_tmp([]() -> std::string {
        setup_publisher();
        telvar::dev_info info{};
        telvar::GroupRetry& g = telvar::g_group_retry[telvar::kGroupAlarm];
        vt::write_file("/tmp/answer", "Publish done\n");
        testing::internal::CaptureStdout();

        // A link at the publisher log: the publisher's answer goes nowhere near its target.
        vt::write_file("/tmp/victim", "keep");
        symlink("/tmp/victim", "/tmp/ra_pub_log.txt");
        g = telvar::GroupRetry{};
        telvar::publish_group(&info, "M", 2);
        CHECK(vt::read_file("/tmp/victim") == "keep", "written through the link");
        CHECK(g.fast_retry_count == 1, "a refused log counted otherwise");
        unlink("/tmp/ra_pub_log.txt");

        // A publisher directory anyone may write into is not run from.
        chmod("/tmp/pub", 0777);
        g = telvar::GroupRetry{};
        telvar::publish_group(&info, "M", 2);
        CHECK(g.fast_retry_count == 1, "ran from a directory open to all");
        chmod("/tmp/pub", 0755);

        // mcs_publish that writes nothing meets an empty log, not the last run's failure.
        std::strcpy(telvar::g_policy.report_method, "MCS");
        install("mcs_publish", "exit 0\n");
        vt::write_file("/tmp/ra_pub_log.txt", "curl: (6) Couldn't resolve host\n");
        g = telvar::GroupRetry{2, 0, 0, 0};
        telvar::publish_group(&info, "M", 2);
        testing::internal::GetCapturedStdout();
        CHECK(g.fast_retry_count == 0, "an old log decided the run");
        CHECK(vt::read_file("/tmp/ra_run_log").find("MCS Publish success !!") != std::string::npos, "no success");
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", r);
}

}  // namespace

namespace {

// The delivery seq is what the outbox reads, and the trailing n gives each number distinct bytes.
// The final newline keeps documents apart when several are appended to /tmp/sent.
std::string doc_numbered(int seq) {
    return "{\"routerHardware\":{\"delivery\":{\"seq\":" + std::to_string(seq) +
           ",\"boot\":\"b\"}},\"n\":" + std::to_string(seq) + "}\n";
}

}  // namespace

// With the outbox on, a document the retry rules let go of (given up, or
// about to be replaced while it never went out) is kept, and once a
// publication succeeds the kept ones go out oldest first, each once.
TEST(PublishGroup, OutboxKeepsWhatRetriesLetGoAndSendsItLater) {
    // The IoT script finds the -f path with getopts and appends that document to /tmp/sent only
    // when the answer says done. In the MCS command, "-g G -f log" makes $4 the log path, which
    // receives X-Error on failure.
    struct Case {
        const char* method;
        const char* publisher;  // records each document it sends in /tmp/sent
        int failures;           // failed publications of the first document
        bool replaced;          // a new document is built while it is unsent
    } cases[] = {
        // Four fast failures start the hold: the next pass replaces the document.
        {"IoT",
         "while getopts i:f:t:o: o; do [ $o = f ] && f=$OPTARG; done\n"
         "grep -q done /tmp/answer && cat \"$f\" >>/tmp/sent; cat /tmp/answer\n",
         4, true},
        // Four failures give it up.
        {"MCS",
         "if grep -q done /tmp/answer; then cat /tmp/telvar_dir/aws_M_2.json >>/tmp/sent; else echo X-Error >\"$4\"; "
         "fi\n",
         4, false},
    };
    for (const Case& c : cases) {
        std::string r = with_private_tmp([&]() -> std::string {
            setup_publisher();
            std::strcpy(telvar::g_policy.report_method, c.method);
            install(std::string(c.method) == "IoT" ? "awsiotpub" : "mcs_publish", c.publisher);
            // The shared outbox is attached under the private /tmp and detached at the end, so the
            // next case in a new child starts it afresh.
            CHECK(telvar::outbox().attach("/tmp/box", 64 * 1024, "b"), "outbox not opened");
            telvar::dev_info info{};
            // Model M matches the document name aws_M_2.json that publish_group reads.
            std::strcpy(info.dev_model, "M");
            testing::internal::CaptureStdout();
            vt::write_file("/tmp/telvar_dir/aws_M_2.json", doc_numbered(1));
            vt::write_file("/tmp/answer", "ERROR\n");
            for (int i = 0; i < c.failures; ++i) telvar::publish_group(&info, "M", 2);
            // After four failures, IoT holds the group rather than giving up, so the document is
            // kept only when a replacement is about to be built. MCS gives up on the fourth
            // failure, and the depth check shows the document already kept.
            if (c.replaced) telvar::keep_unsent_document("M", 2);
            CHECK(telvar::outbox_counts().depth == 1, "first document not kept");
            // The second document of the group fails until it is given up too.
            telvar::keep_unsent_document("M", 2);
            vt::write_file("/tmp/telvar_dir/aws_M_2.json", doc_numbered(2));
            for (int i = 0; i < 4; ++i) telvar::publish_group(&info, "M", 2);
            telvar::keep_unsent_document("M", 2);
            CHECK(telvar::outbox_counts().depth == 2, "depth " + std::to_string(telvar::outbox_counts().depth));
            // Before any success, the resend offers nothing, and the publisher never appends to
            // /tmp/sent.
            CHECK(telvar::resend_kept_documents(&info) == 0, "resent before any success");
            CHECK(!vt::file_exists("/tmp/sent"), "sent while the way out is closed");

            vt::write_file("/tmp/telvar_dir/aws_M_2.json", doc_numbered(3));
            vt::write_file("/tmp/answer", "Publish done\n");
            // The fresh document 3 succeeds first, and then the kept ones go out oldest first, so
            // /tmp/sent reads 3, 1, 2 and the resend count is 2.
            telvar::publish_group(&info, "M", 2);
            unsigned sent = telvar::resend_kept_documents(&info);
            testing::internal::GetCapturedStdout();
            CHECK(sent == 2, "sent " + std::to_string(sent));
            CHECK(vt::read_file("/tmp/sent") == doc_numbered(3) + doc_numbered(1) + doc_numbered(2),
                  "sent: " + vt::read_file("/tmp/sent"));
            CHECK(telvar::outbox_counts().depth == 0, "sent documents left in the outbox");
            telvar::outbox().detach();
            return "";
        });
        if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ("", r) << c.method;
    }
}

// A kept document whose publisher fails stays for the next round.
TEST(PublishGroup, KeptDocumentStaysWhenItsResendFails) {
    // The publisher fails only for paths under /tmp/box, so the live group-4 publication succeeds
    // while the kept document's resend fails. That document stays kept, and the failed resend
    // leaves the group-2 retry counters untouched.
    std::string r = with_private_tmp([]() -> std::string {
        setup_publisher();
        install("awsiotpub",
                "while getopts i:f:t:o: o; do [ $o = f ] && f=$OPTARG; done\n"
                "case $f in /tmp/box/*) echo ERROR ;; *) echo Publish done ;; esac\n");
        CHECK(telvar::outbox().attach("/tmp/box", 64 * 1024, "b"), "outbox not opened");
        CHECK(telvar::outbox().keep(2, doc_numbered(9), 1), "not kept");
        telvar::dev_info info{};
        testing::internal::CaptureStdout();
        telvar::publish_group(&info, "M", 4);
        unsigned sent = telvar::resend_kept_documents(&info);
        testing::internal::GetCapturedStdout();
        CHECK(sent == 0, "reported as sent");
        CHECK(telvar::outbox_counts().depth == 1, "removed without a success");
        CHECK(telvar::g_group_retry[telvar::kGroupAlarm].fast_retry_count == 0, "resend counted in the retry rules");
        telvar::outbox().detach();
        return "";
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ("", r);
}
