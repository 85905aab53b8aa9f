// SPDX-License-Identifier: MIT
// The cloud time and location functions against the stand-in of the
// device-location service: a real curl over HTTPS on a private loopback, the
// service's host names mapped to it, a certificate made for the test, and the
// simulated clock, which the library sets and on which its pauses and curl's
// time-outs run. Each test runs in private mounts of its own (own network,
// /tmp, /etc/hosts and /usr/bin) where the clock cannot be set for real.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "named_process.h"
#include "platform_env.h"
#include "private_mounts.h"
#include "recorded_commands.h"
#include "store_fixture.h"
#include "syscfg.h"
#include "test_support.h"

namespace {

constexpr const char* kProdHost = "cloud.vantor-router.example";
constexpr const char* kQaHost = "cloud.qa.vantor-router.example";
constexpr const char* kDevHost = "cloud.dev.vantor-router.example";
// Maps every deployment's host name to loopback, so each one reaches the single service listening
// on 127.0.0.1.
constexpr const char* kHosts =
    "127.0.0.1 localhost\n"
    "127.0.0.1 cloud.vantor-router.example cloud.qa.vantor-router.example cloud.dev.vantor-router.example\n";

constexpr long long kStartWall = 1772438400;  // 2026-03-02 08:00:00 UTC, the simulated clock at start
// kCloudTime lies after kStartWall. A simulated wall clock at or past kCloudTime shows the
// service's time was applied; one below it shows it was not.
constexpr long long kCloudTime = 1784118896;  // 2026-07-15 12:34:56 UTC, what the service says

// Build and source directories come from compile definitions. The tool, the clock library and the
// service script are found under them.
const std::string kBin = VANTOR_BINARY_DIR;
const std::string kSrc = VANTOR_SOURCE_DIR;

// ---- Inside the private mounts ----

// One entry of the service's log: the JSON members the tests look at.
struct Request {
    // Seconds on the simulated clock when the service logged the request, since the service runs
    // with the clock library preloaded. It stays 0 when the line has no "at" member.
    double at = 0;
    std::string answer, method, path, host, authorization, body;
};

// The value of a string member of one JSON line; "" when absent or null.
std::string json_text(const std::string& line, const std::string& key) {
    // Looks for the exact text "key": " with one space after the colon. A member written
    // otherwise, a number or a null is not found and gives "".
    std::size_t at = line.find("\"" + key + "\": \"");
    if (at == std::string::npos) return "";
    std::string out;
    // Skips the 5 characters around the key: two quotes, the colon, the space and the opening
    // quote. For key "host" found at 0, the value starts at index 9 and ends at the first
    // unescaped quote.
    for (std::size_t i = at + key.size() + 5; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            out += line[i] == 'n' ? '\n' : line[i];
        } else {
            out += line[i];
        }
    }
    return out;
}

std::vector<Request> requests() {
    std::vector<Request> out;
    // The log is read afresh on every call, so the result holds every request the current service
    // has logged so far.
    std::string text = vt::read_file("/tmp/service.log");
    std::size_t start = 0;
    // Each newline-terminated line is one request; text after the last newline is not counted.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = text.substr(start, nl - start);
        Request r;
        std::size_t at = line.find("\"at\": ");
        // strtod starts just past the 6 characters of "at": and takes the number that follows.
        if (at != std::string::npos) r.at = std::strtod(line.c_str() + at + 6, nullptr);
        r.answer = json_text(line, "answer");
        r.method = json_text(line, "method");
        r.path = json_text(line, "path");
        r.host = json_text(line, "host");
        r.authorization = json_text(line, "authorization");
        r.body = json_text(line, "body");
        out.push_back(r);
    }
    return out;
}

// Builds the environment prefix for shell commands: the clock file and the preloaded clock
// library. ASan's link-order check is turned off because the preloaded library comes before ASan's
// runtime. Any ASAN_OPTIONS already set are appended after a colon; an empty value adds nothing.
std::string simclock_env() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return "SIMCLOCK_FILE=/tmp/clock LD_PRELOAD=" + kBin + "/sim/libsimclock.so ASAN_OPTIONS=verify_asan_link_order=0" +
           (asan != nullptr && *asan != '\0' ? std::string(":") + asan : std::string());
}

// The simulated clock: "UPTIME WALL" in whole seconds.
long long simulated_wall() {
    // Takes the number after the first space of "UPTIME WALL". Right after init that is 3600 and
    // kStartWall. Output without a space gives -1.
    vt::CommandResult r = vt::run_command("SIMCLOCK_FILE=/tmp/clock " + kBin + "/sim/simclock-ctl now");
    std::size_t blank = r.output.find(' ');
    return blank == std::string::npos ? -1 : std::atoll(r.output.c_str() + blank + 1);
}

// Holds the tool's output and the real time the run took. Tests compare that real time against
// pauses on the simulated clock.
struct ToolRun {
    std::string output;
    double real_seconds = 0;
};

// Runs the cloudsync tool on the simulated clock, with curl trusting the CAs
// of the bundle (the service's own certificate unless told otherwise).
ToolRun cloudsync(const std::string& args, const std::string& ca_bundle = "/tmp/cert.pem") {
    // steady_clock measures real time, which the simulated clock the tool runs on does not touch.
    auto start = std::chrono::steady_clock::now();
    // stderr is appended to /tmp/tool.err, which keeps it out of the captured output.
    vt::CommandResult r = vt::run_command(simclock_env() + " CURL_CA_BUNDLE=" + ca_bundle + " " + kBin +
                                          "/sim/cloudsync " + args + " 2>>/tmp/tool.err");
    ToolRun run;
    run.output = r.output;
    run.real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// Counts overlapping matches too, because each search resumes one past the last hit: count("aaa",
// "aa") is 2.
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Owns one running service process for its lifetime. Tests that need a different behaviour make a
// new one.
class Service {
public:
    // Starts the stand-in on 127.0.0.1:443 of the view with the given options.
    explicit Service(const std::vector<std::string>& options) {
        // The service runs on the simulated clock like the tool. It gets the same agent id and
        // claim code the router stores, and kCloudTime as the time it answers with.
        std::vector<std::string> args = {"/usr/bin/env",
                                         "SIMCLOCK_FILE=/tmp/clock",
                                         "LD_PRELOAD=" + kBin + "/sim/libsimclock.so",
                                         "/usr/bin/python3",
                                         kSrc + "/sim/cloud_service.py",
                                         "--cert",
                                         "/tmp/cert.pem",
                                         "--key",
                                         "/tmp/key.pem",
                                         "--ready-file",
                                         "/tmp/service.ready",
                                         "--log",
                                         "/tmp/service.log",
                                         "--agent",
                                         "agent-1",
                                         "--claim",
                                         "claim-2",
                                         "--timestamp",
                                         std::to_string(kCloudTime)};
        // A test's options go last, after the defaults.
        args.insert(args.end(), options.begin(), options.end());
        // Removing the old ready file and log makes the wait below apply to this process, and
        // makes requests() see only this process's requests.
        std::remove("/tmp/service.ready");
        std::remove("/tmp/service.log");
        pid_ = vt::spawn(args, "/tmp/service.out");
        // False when the ready file never appeared; each test asserts on it before running the
        // tool.
        ready_ = vt::wait_for_file("/tmp/service.ready");
    }
    // Stopping the process in the destructor frees port 443 before the next Service in a loop
    // starts.
    ~Service() { vt::stop(pid_); }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The router inside the private mounts: the service's names, the
// configuration database with the agent's settings (or the store, on firmware
// without the database), the programs told about a new zone (recorded), the
// simulated clock and a certificate for the service.
class Router {
public:
    // set_up does the work so that its ASSERTs can return early; a failed step leaves the rest
    // undone.
    explicit Router(const char* advisor_url, bool with_database = true) { set_up(advisor_url, with_database); }
    std::vector<std::string> commands() const { return commands_.lines(); }

private:
    void set_up(const char* advisor_url, bool with_database) {
        // The names in kHosts resolve to loopback inside the private mounts.
        ASSERT_TRUE(vt::use_hosts(kHosts));
        vt::use_scratch_store(store_);
        ASSERT_EQ(0, syscfg_init());
        if (with_database) {
            // Installs a ravx script. Given -s and a key, it prints the file of that name under
            // /tmp/ravx. It always exits 0, so an unknown key gives empty output rather than an
            // error.
            vt::write_script("/usr/bin/ravx", "[ \"$1\" = -s ] && cat \"/tmp/ravx/$2\" 2>/dev/null\nexit 0\n");
            ::mkdir("/tmp/ravx", 0755);
            // The agent id and claim code match those given to the service, which expects
            // "agent-1:claim-2" as the authorization of the location request.
            vt::write_file("/tmp/ravx/relagentcfg[0].rel_agent_id", "agent-1\n");
            vt::write_file("/tmp/ravx/relagentcfg[0].rel_agent_claim_code", "claim-2\n");
            vt::write_file("/tmp/ravx/relagentcfg[0].rel_advisor_url", std::string(advisor_url) + "\n");
            // The hardware id that is sent in the time request body.
            vt::write_file("/tmp/ravx/general.FSN", "FSN-0042\n");
        } else {
            // Without the database, the same settings go into the syscfg store and no hardware id
            // is stored.
            syscfg_set(nullptr, "rel_agent_id", "agent-1");
            syscfg_set(nullptr, "rel_agent_claim_code", "claim-2");
            syscfg_set(nullptr, "rel_advisor_url", advisor_url);
        }
        // Starts the simulated clock at an uptime of 3600 s and a wall time of kStartWall.
        // Everything run with simclock_env reads this clock.
        ASSERT_EQ(0, vt::run_command("SIMCLOCK_FILE=/tmp/clock " + kBin + "/sim/simclock-ctl init 3600 " +
                                     std::to_string(kStartWall))
                         .status);
        // Made on the simulated clock, so that it is valid at its time, for
        // every deployment's name: curl verifies the service against it.
        ASSERT_EQ(0, vt::run_command(simclock_env() +
                                     " openssl req -x509 -nodes -days 400 -newkey ec -pkeyopt "
                                     "ec_paramgen_curve:prime256v1 -keyout /tmp/key.pem -out /tmp/cert.pem "
                                     "-subj /CN=cloud.vantor-router.example -addext "
                                     "subjectAltName=DNS:cloud.vantor-router.example,DNS:cloud.qa.vantor-router."
                                     "example,DNS:cloud.dev.vantor-router.example >/dev/null 2>&1")
                         .status);
    }
    // Replaces these three programs with recorders; lines() gives their invocations in call order.
    vt::RecordedCommands commands_{"systemctl", "sysevent", "killall"};
    vt::TempDir store_;
};

// Returns the value of a syscfg key, or "<unset>" when syscfg_get fails.
std::string stored(const char* key) {
    char buf[64];
    return syscfg_get(nullptr, key, buf, sizeof buf) == 0 ? buf : "<unset>";
}

constexpr unsigned kRouterMounts = vt::kPrivateTmp | vt::kWritableUsrBin | vt::kOwnNetwork;

// The time document exactly as the tool is expected to write it: the service's timestamp and its
// default zone offset of -18000 s.
std::string time_document() {
    return "{\n  \"_type\": \"syncTime\",\n  \"timestamp\": " + std::to_string(kCloudTime) +
           ",\n  \"zoneOffset\": -18000\n}\n";
}

TEST(CloudExchange, ClockAndZoneFromTheService) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router("https://advisor.vantor.example/api");
        Service service({});
        ASSERT_TRUE(service.ready());
        // Processes under these two names that count the SIGUSR1 signals they receive; the counts
        // are checked after the zone is set.
        vt::NamedProcess wifi_scheduler("wifiScheduler"), check_fw("check_fw");

        ToolRun run = cloudsync("time");
        EXPECT_NE(std::string::npos, run.output.find("result=1\n")) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("sync_info.zoneOffset=-18000!\n")) << run.output;
        // The clock jumps from kStartWall to the service's time. The 5 s margin allows for
        // simulated time that passes after the set.
        long long wall = simulated_wall();
        EXPECT_GE(wall, kCloudTime);
        EXPECT_LE(wall, kCloudTime + 5);
        EXPECT_EQ(time_document(), vt::read_file("/tmp/skyrelay_syncTime"));
        std::vector<Request> seen = requests();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ("POST", seen[0].method);
        EXPECT_EQ("/device-location/syncTime", seen[0].path);
        EXPECT_EQ(kProdHost, seen[0].host);
        // The body carries the hardware id read from the database.
        EXPECT_EQ("{ \"hardwareId\": \"FSN-0042\", \"model\": \"KTR50\"}", seen[0].body) << "a JSON body";

        run = cloudsync("zone");
        EXPECT_NE(std::string::npos, run.output.find("result=3\n")) << run.output;
        seen = requests();
        ASSERT_EQ(2u, seen.size());
        EXPECT_EQ("GET", seen[1].method);
        EXPECT_EQ("/device-location/resolve", seen[1].path);
        EXPECT_EQ("agent-1:claim-2", seen[1].authorization);
        EXPECT_EQ(
            "{\n  \"_type\": \"wanLocation\",\n  \"country\": \"US\",\n  \"timeZone\": \"America/New_York\",\n"
            "  \"zoneOffset\": -18000,\n  \"region\": \"New York\",\n  \"city\": \"Springfield\",\n"
            "  \"zip\": \"10001\",\n  \"ip\": \"203.0.113.45\",\n  \"isp\": \"Example Net\"\n}\n",
            vt::read_file("/tmp/skyrelay_MAXmind"));
        // An offset of -18000 s is -5 h. It is stored as index "-5" and as "+5:0", with the sign
        // turned around.
        EXPECT_EQ("-5", stored("timeZoneIndex"));
        EXPECT_EQ("+5:0", stored("time_offset"));
        EXPECT_EQ("AutoConfigured", stored("time_zone_state"));
        // Exactly these two commands run, in this order, and killall never runs.
        EXPECT_EQ((std::vector<std::string>{"systemctl restart systemd-timesyncd", "sysevent set firewall-restart"}),
                  router.commands());
        EXPECT_GE(wifi_scheduler.usr1_received(), 1);
        EXPECT_GE(check_fw.usr1_received(), 1);

        // The documents in place are used again, not fetched.
        EXPECT_NE(std::string::npos, cloudsync("time").output.find("result=1\n"));
        EXPECT_NE(std::string::npos, cloudsync("zone").output.find("result=3\n"));
        // Still two requests: neither of the second runs reached the service.
        EXPECT_EQ(2u, requests().size());
        // Anything the service printed to /tmp/service.out fails the test.
        EXPECT_EQ("", vt::read_file("/tmp/service.out")) << "the stand-in reported errors";
    });
    // run_checks_in_private_mounts returns false when the namespaces cannot be made, and the test
    // is then skipped rather than failed.
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

TEST(CloudExchange, DeploymentsByTheAdvisorUrl) {
    // The last case names both qa and dev, and the dev host wins.
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://advisor.dev.vantor.example", kDevHost},
        {"https://advisor.qa.vantor.example", kQaHost},
        {"https://advisor.qa.dev.vantor.example", kDevHost},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        // The URL starts empty. Each case writes its own URL into the database file before running
        // the tool.
        Router router("");
        Service service({});
        ASSERT_TRUE(service.ready());
        for (const auto& c : cases) {
            vt::write_file("/tmp/ravx/relagentcfg[0].rel_advisor_url", std::string(c.url) + "\n");
            // The file is removed first, so finding it afterwards proves this run wrote it.
            std::remove("/tmp/skyrelay_MAXmind");
            EXPECT_NE(std::string::npos, cloudsync("get-wan /tmp/skyrelay_MAXmind").output.find("result=0\n"));
            std::vector<Request> seen = requests();
            ASSERT_FALSE(seen.empty());
            // The last logged request is the one this case's run made.
            EXPECT_EQ(c.host, seen.back().host) << c.url;
            EXPECT_TRUE(vt::file_exists("/tmp/skyrelay_MAXmind")) << c.url;
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

TEST(CloudExchange, FirmwareWithoutDatabaseSendsNoHardwareId) {
    // These mounts leave /usr/bin as the machine's own, so the test runs only where no ravx is
    // installed there.
    if (vt::file_exists("/usr/bin/ravx")) GTEST_SKIP() << "this machine has a configuration database tool";
    bool ran = vt::run_checks_in_private_mounts(vt::kPrivateTmp | vt::kOwnNetwork, [] {
        Router router("https://advisor.qa.vantor.example", false);
        Service service({});
        ASSERT_TRUE(service.ready());
        EXPECT_NE(std::string::npos, cloudsync("time").output.find("result=1\n"));
        EXPECT_NE(std::string::npos, cloudsync("zone").output.find("result=3\n"));
        std::vector<Request> seen = requests();
        ASSERT_EQ(2u, seen.size());
        EXPECT_EQ(kQaHost, seen[0].host);
        // The hardware id is sent as an empty string rather than left out.
        EXPECT_EQ("{ \"hardwareId\": \"\", \"model\": \"KTR50\"}", seen[0].body);
        EXPECT_EQ("agent-1:claim-2", seen[1].authorization);
    });
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

// Whatever goes wrong on the service's side, the clock stays and no time
// document is left behind; curl's time-outs run out on the simulated clock.
TEST(CloudExchange, NoTimeFromAFailingService) {
    // Six ways the time request can fail, each given as options to a fresh service.
    const struct {
        const char* what;
        std::vector<std::string> options;
    } cases[] = {
        {"empty answer", {"--answers", "empty"}},
        {"server error", {"--answers", "error"}},
        {"never answers, not even TLS", {"--answers", "silent"}},
        {"reads the request and never answers", {"--answers", "stall"}},
        {"a page that is no time document", {"--time-document", "/tmp/page.html"}},
        {"a time of 0", {"--time-document", "/tmp/zero.json"}},
    };
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [&] {
        Router router("https://advisor.vantor.example");
        vt::write_file("/tmp/page.html", "<html><body>Service Unavailable</body></html>\n");
        // A syncTime document whose timestamp is 0.
        vt::write_file("/tmp/zero.json",
                       "{\n  \"_type\": \"syncTime\",\n  \"timestamp\": 0,\n  \"zoneOffset\": 0\n}\n");
        for (const auto& c : cases) {
            // Constructed inside the loop, so each case's service is stopped before the next
            // starts, and each log starts empty.
            Service service(c.options);
            ASSERT_TRUE(service.ready()) << c.what;
            long long before = simulated_wall();
            ToolRun run = cloudsync("time");
            EXPECT_NE(std::string::npos, run.output.find("result=-1\n")) << c.what << ": " << run.output;
            EXPECT_NE(std::string::npos, run.output.find("sync_time_from_cloud get time info failed\n")) << c.what;
            EXPECT_FALSE(vt::file_exists("/tmp/skyrelay_syncTime")) << c.what;
            // Neither the document nor a partly written .part file is left behind.
            EXPECT_FALSE(vt::file_exists("/tmp/skyrelay_syncTime.part")) << c.what;
            long long after = simulated_wall();
            // The clock stays below the service's time and never goes backwards.
            EXPECT_LT(after, kCloudTime) << c.what << ": the clock was set";
            EXPECT_GE(after, before) << c.what;
            // The run takes under 3 s of real time even when the service never answers, because
            // curl's time-outs run out on the simulated clock.
            EXPECT_LT(run.real_seconds, 3.0) << c.what << ": waited for real";
            // Exactly one request per case, so the time fetch is not retried.
            EXPECT_EQ(1u, requests().size()) << c.what;
        }
    });
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

// The answer sets the clock: a service that the trusted CAs do not vouch for
// is not asked at all, whatever it would say.
TEST(CloudExchange, ServiceWithoutATrustedCertificateIsNotBelieved) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router("https://advisor.vantor.example");
        // Makes a second self-signed certificate with the same common name but another key, and
        // gives it to curl as its only CA. The service still presents the first certificate.
        ASSERT_EQ(0, vt::run_command(simclock_env() +
                                     " openssl req -x509 -nodes -days 400 -newkey ec -pkeyopt "
                                     "ec_paramgen_curve:prime256v1 -keyout /tmp/other-key.pem -out /tmp/other.pem "
                                     "-subj /CN=cloud.vantor-router.example >/dev/null 2>&1")
                         .status);
        Service service({});
        ASSERT_TRUE(service.ready());
        ToolRun run = cloudsync("time", "/tmp/other.pem");
        EXPECT_NE(std::string::npos, run.output.find("result=-1\n")) << run.output;
        EXPECT_FALSE(vt::file_exists("/tmp/skyrelay_syncTime"));
        EXPECT_LT(simulated_wall(), kCloudTime) << "the clock was set";
        // TLS verification fails before any HTTP request is sent, so the service logs nothing.
        EXPECT_TRUE(requests().empty()) << "the request went out";
    });
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

// Six retries, pausing 1 to 6 seconds on the simulated clock, fetching again
// each time; then the location is given up.
TEST(CloudExchange, LocationRetriesWithGrowingPauses) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router("https://advisor.vantor.example");
        // Every answer is a server error.
        Service service({"--answers", "error"});
        ASSERT_TRUE(service.ready());
        ToolRun run = cloudsync("zone");
        // The zone fetch ends with result=2 here, against result=3 when the zone is set.
        EXPECT_NE(std::string::npos, run.output.find("result=2\n")) << run.output;
        // Six "give it a try" lines, one per retry, and one final line without it.
        EXPECT_EQ(6u, count(run.output,
                            "parse skyrelay Wan Info failed! filename=/tmp/skyrelay_MAXmind!give it a try.....\n"));
        EXPECT_EQ(1u, count(run.output, "parse skyrelay Wan Info failed! filename=/tmp/skyrelay_MAXmind!\n"));
        std::vector<Request> seen = requests();
        ASSERT_EQ(7u, seen.size()) << "the first fetch and one per retry";
        // On the simulated clock a gap between two requests is the pause plus
        // the real time the work between them took.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            // Gap i is at least i seconds of pause and at most i plus the whole run's real time.
            // Between the third and fourth requests, for example, it is at least 3 s.
            double pause = seen[i].at - seen[i - 1].at;
            EXPECT_GE(pause, static_cast<double>(i)) << "pause " << i;
            EXPECT_LE(pause, i + run.real_seconds) << "pause " << i;
        }
        // Pauses of 1 to 6 s add up to 21 s.
        double total = seen.back().at - seen.front().at;
        EXPECT_GE(total, 21.0);
        EXPECT_LE(total, 21.0 + run.real_seconds);
        // The run takes under 15 s of real time, well below the 21 s of pauses.
        EXPECT_LT(run.real_seconds, 15.0) << "the pauses are simulated";
        // A failed location stores no zone and runs no command.
        EXPECT_EQ("<unset>", stored("timeZoneIndex"));
        EXPECT_TRUE(router.commands().empty());
    });
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

TEST(CloudExchange, LocationAfterEveryKindOfFailure) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router("https://advisor.vantor.example");
        // Four failures of different kinds, then a good answer with an offset of 19800 s.
        Service service({"--answers", "empty,error,silent,stall,ok", "--zone-offset", "19800"});
        ASSERT_TRUE(service.ready());
        ToolRun run = cloudsync("zone");
        EXPECT_NE(std::string::npos, run.output.find("result=3\n")) << run.output;
        // One retry follows each of the four failures, giving five requests.
        EXPECT_EQ(4u, count(run.output, "give it a try")) << run.output;
        EXPECT_EQ(5u, requests().size());
        // 19800 s is 5 h 30 min, stored as index "55".
        EXPECT_EQ("55", stored("timeZoneIndex")) << "+5:30";
        // The pauses are 1+2+3+4 = 10 s.
        EXPECT_LT(run.real_seconds, 15.0) << "10 s of pauses and two time-outs, simulated";
    });
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

// An answer without the zone offset is no location: it is dropped and
// fetched again, and never sets the zone.
TEST(CloudExchange, LocationWithoutZoneOffsetIsFetchedAgain) {
    bool ran = vt::run_checks_in_private_mounts(kRouterMounts, [] {
        Router router("https://advisor.vantor.example");
        // A head of binary bytes followed by a "city" member.
        const char head[] =
            "\x7f"
            "ELF\x01\x01\x01\0\0\0  \"city\": \"x\"\n";
        // Then come 300 0xFF bytes and a "country" value of 500 characters with no closing quote.
        // The document has no zoneOffset.
        vt::write_file("/tmp/junk", std::string(head, sizeof head - 1) + std::string(300, '\xff') + "\"country\": \"" +
                                        std::string(500, 'C'));
        Service service({"--location-document", "/tmp/junk"});
        ASSERT_TRUE(service.ready());
        ToolRun run = cloudsync("zone");
        EXPECT_NE(std::string::npos, run.output.find("result=2\n")) << run.output;
        // The first fetch and six retries, as for a server error.
        EXPECT_EQ(7u, requests().size());
        EXPECT_EQ("<unset>", stored("timeZoneIndex"));
    });
    if (!ran) GTEST_SKIP() << "no private mount and network namespaces here";
}

}  // namespace
