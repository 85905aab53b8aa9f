// SPDX-License-Identifier: MIT
// The simulator's speed-test and cable-diagnostics stand-ins: they answer
// from their fixtures and can be found by name the way the daemon finds them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform_env.h"
#include "reports/circle.h"
#include "reports/cloud_agent.h"
#include "reports/config_database.h"
#include "reports/router_info_measures.h"
#include "sysevent.h"
#include "test_support.h"

namespace {

// The simulator programs' directory is built from the source-tree macro, so the tests find them
// from any working directory.
const std::string kTools = std::string(VANTOR_SOURCE_DIR) + "/sim/tools";

// What pidof (argv[0]) and killall (process name) see of a process.
std::string argv0_of(pid_t pid) {
    // cmdline holds the arguments separated by NUL bytes, so the text before the first one is
    // argv[0].
    std::string cmdline = vt::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    return cmdline.substr(0, cmdline.find('\0'));
}
std::string comm_of(pid_t pid) {
    // comm ends in a newline, which is cut off before comparing.
    std::string comm = vt::read_file("/proc/" + std::to_string(pid) + "/comm");
    return comm.substr(0, comm.find('\n'));
}

bool named(pid_t pid, const std::string& name) {
    // Polls up to 250 times at 20 ms, about five seconds, because the names are read while the
    // program may still be starting. Both names must match before it reports true.
    for (int i = 0; i < 250; ++i) {
        if (argv0_of(pid) == name && comm_of(pid) == name) return true;
        usleep(20000);
    }
    return false;
}

TEST(SpeedTestStandIn, PrintsItsFixtureUnderItsOwnName) {
    vt::TempDir dir;
    vt::write_file(dir.file("out"), "serverid: 1\nlatency: 12\nupload: 5500\ndownload: 98765\n");
    // The fixture path and delay are passed through the environment, so they are set before
    // spawning and removed at the end to keep them out of later tests.
    setenv("OOKLA_RA_OUTPUT", dir.file("out").c_str(), 1);
    setenv("OOKLA_RA_DELAY", "1", 1);
    // The program's output goes to the result file, which is read only after the exit and must
    // parse with the fixture's figures.
    pid_t pid =
        vt::spawn({kTools + "/ookla_ra", "--configurl=http://127.0.0.1/api/embed/trial/config"}, dir.file("result"));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(named(pid, "ookla_ra"));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    telvar::SpeedTestResult r{};
    ASSERT_TRUE(telvar::parse_speedtest(vt::read_file(dir.file("result")).c_str(), &r));
    EXPECT_EQ(98765, r.download);

    // No fixture: the client cannot reach its host.
    setenv("OOKLA_RA_OUTPUT", dir.file("missing").c_str(), 1);
    setenv("OOKLA_RA_DELAY", "0", 1);
    pid = vt::spawn({kTools + "/ookla_ra", "--configurl=x"}, dir.file("result2"));
    waitpid(pid, &status, 0);
    // Without its fixture, the program's output has no usable server line, so parse_speedtest
    // returns false.
    EXPECT_FALSE(telvar::parse_speedtest(vt::read_file(dir.file("result2")).c_str(), nullptr));
    unsetenv("OOKLA_RA_OUTPUT");
    unsetenv("OOKLA_RA_DELAY");
}

TEST(CableDiagStandIn, PublishesItsFixtureWhenSignalled) {
    if (!VANTOR_TARGET_PROGRAMS_RUN) GTEST_SKIP() << "the event server of a cross build cannot run here";
    vt::EventServer server;
    // Deriving the port from the process id spreads runs over 42000 to 51999, so parallel test
    // processes rarely ask for the same port.
    ASSERT_TRUE(server.start(static_cast<unsigned short>(42000 + getpid() % 10000)));
    const unsigned short port = server.port();
    vt::TempDir dir;
    vt::write_file(dir.file("values"),
                   "# figures of a poor line\n"
                   "cmdiag_dsPower 1\n"
                   "cmdiag_dsPowerWorst -3.5\n"
                   "bad;name 7\n"
                   "\n"
                   "cmdiag_dsChannelNum 32");  // no final newline
    setenv("CM_DIAG_VALUES", dir.file("values").c_str(), 1);
    setenv("SYSEVENT_PORT", std::to_string(port).c_str(), 1);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Putting the build's sysevent directory first makes the spawned program find that build's
    // tool. The old PATH is restored at the end.
    setenv("PATH", (std::string(VANTOR_BINARY_DIR) + "/platform/sysevent:" + old_path).c_str(), 1);
    pid_t pid = vt::spawn({kTools + "/cm_diag", "--ready-file", dir.file("ready")}, dir.file("log"));
    // The signal is sent only after the ready file appears, so it cannot reach the program before
    // it has started.
    ASSERT_TRUE(vt::wait_for_file(dir.file("ready")));
    EXPECT_TRUE(named(pid, "cm_diag"));

    auto get = [&](const char* name) {
        token_t token = 0;
        // Each read opens and closes its own connection. value starts as "?", so a failed
        // connection shows as "?" rather than as an empty value.
        int fd = sysevent_open("127.0.0.1", port, 1, "test", &token);
        char value[64] = "?";
        if (fd > 0) {
            sysevent_get(fd, token, name, value, sizeof value);
            sysevent_close(fd, token);
        }
        return std::string(value);
    };
    EXPECT_EQ("", get("cmdiag_dsPower"));  // nothing before the signal
    kill(pid, SIGUSR1);
    std::string ds;
    // Waits up to five seconds for the last fixture line, which has no final newline, before
    // checking the other names.
    for (int i = 0; i < 250 && (ds = get("cmdiag_dsChannelNum")).empty(); ++i) usleep(20000);
    EXPECT_EQ("32", ds);
    EXPECT_EQ("1", get("cmdiag_dsPower"));
    EXPECT_EQ("-3.5", get("cmdiag_dsPowerWorst"));
    // A line whose name holds a semicolon must not end up published with its value.
    EXPECT_NE("7", get("bad;name"));

    vt::stop(pid);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("SYSEVENT_PORT");
    unsetenv("CM_DIAG_VALUES");
}

// The configuration database, the cloud agent and the Circle agent's tools
// answer in the forms the daemon's readers take apart.
TEST(FeatureToolStandIns, AnswerTheDaemonsReaders) {
    vt::TempDir dir;
    vt::write_file(dir.file("ravx.txt"),
                   "relagentcfg[0].rel_agent_id=agent-0042\n"
                   "relagentstatus[0].Connected=true\n"
                   "circlecfg.cloudhost=circle.example\n");
    vt::write_file(dir.file("relagent.version"), "relagent 3.2.1 (build 2026-11-01)\n");
    vt::write_file(
        dir.file("circlectl.status"),
        "Circle Running: true\nCircle Cloud Connectivity:\nrclient:   connected\nCircle Provisioned: false\n");
    // All three fixtures sit in one directory, named to the tools through SIM_FIXTURES.
    setenv("SIM_FIXTURES", dir.path().c_str(), 1);
    const std::string ravx = kTools + "/ravx", relagent = kTools + "/relagent", circlectl = kTools + "/circlectl";
    const std::string answer = dir.file("answer");

    // The first two paths are the programs to run and the third is the answer file that the reader
    // takes apart.
    telvar::CloudAgentTools agent = {ravx.c_str(), relagent.c_str(), answer.c_str()};
    const struct {
        unsigned code;
        const char* want;
    } agent_cases[] = {{telvar::kAgentId, "agent-0042"},
                       {telvar::kAgentConnected, "true"},
                       {telvar::kAgentVersion, "3.2.1"},
                       {telvar::kAgentClaimed, ""}};
    // The version is the second word of the version line, "3.2.1". A key the fixture lacks gives
    // an empty answer.
    for (const auto& c : agent_cases) {
        char buf[64] = "";
        telvar::query_cloud_agent_with(agent, c.code, buf, sizeof buf);
        EXPECT_STREQ(c.want, buf) << c.code;
    }

    telvar::ConfigDatabaseTool db = {ravx.c_str(), ravx.c_str(), answer.c_str()};
    char value[512] = "";
    // A found key returns 1 and copies its value into the buffer.
    EXPECT_EQ(1, telvar::config_database_get(db, "circlecfg.cloudhost", value, sizeof value));
    EXPECT_STREQ("circle.example", value);

    telvar::CircleStatusTool status = {circlectl.c_str(), answer.c_str()};
    const struct {
        const char* key;
        const char* want;
    } circle_cases[] = {
        {"Circle Running:", "true"}, {"Circle Cloud Connectivity:", "connected"}, {"Circle Provisioned:", "false"}};
    // The connectivity key has its value on the next line, after that line's own label, and the
    // reader still returns "connected".
    for (const auto& c : circle_cases) {
        char buf[telvar::kCircleAnswerSize] = "";
        telvar::circle_status_query_with(status, c.key, buf, sizeof buf);
        EXPECT_STREQ(c.want, buf) << c.key;
    }
    unsetenv("SIM_FIXTURES");
}

}  // namespace
