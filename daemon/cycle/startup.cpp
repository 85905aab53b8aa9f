// SPDX-License-Identifier: MIT
#include "cycle/startup.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vantorshared.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/paths.h"
#include "base/service_notify.h"
#include "bounded_copy.h"
#include "config/firmware_request.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/cmdline.h"
#include "cycle/identity.h"
#include "cycle/main_cycle.h"
#include "cycle/outbox.h"
#include "cycle/report_categories.h"
#include "cycle/self_status.h"
#include "cycle/status_command.h"
#include "devid.h"
#include "outside_files.h"
#include "raii.h"
#include "reports/pseudonym.h"
#include "sampling/connectivity.h"
#include "syscfg.h"

namespace telvar {

namespace {

// Exclusive upper bound, in seconds, of the random first-report delay. A forced
// ra_test_init_report_time may exceed it.
constexpr unsigned kMaxReportDelay = 79000;

void on_sigusr1(int signo) {
    // Only the flag is set here. The reload itself is left to the code that reads
    // g_reload_request.
    if (signo == SIGUSR1) g_reload_request = 1;
}

// The report and log directories are made with a safe mode; one that is a
// link or someone else's is not used at all (one line says so).
void prepare_directories() {
    bool logs = prepare_own_directory(kLogDir, true);
    // When the log directory is refused, file logging is switched off before anything else logs.
    if (!logs) {
        log_set_files_enabled(false);
        console("%s refused: a link, no directory or not ours; logs go to the console only\n", kLogDir);
    } else {
        char path[256];
        // The old init and run logs are removed only from an accepted directory, so each run
        // starts its log files afresh.
        for (const char* name : {kInitLogName, kRunLogName}) {
            vs::format_text(path, sizeof path, "%s/%s", kLogDir, name);
            remove_path(path);
        }
    }
    // work_dir_ok later decides whether report_stage writes documents and whether status_pass_end
    // writes the status file.
    g_settings.work_dir_ok = prepare_own_directory(kWorkDir, true);
    if (!g_settings.work_dir_ok)
        init_log("%s refused: a link, no directory or not ours; no report is written\n", kWorkDir);
}

bool pid_file_exists() {
    // Whatever is there counts; a FIFO must not hold the start up.
    return vs::can_open_for_reading(kPidFile);
}

void write_pid_file() {
    vs::UniqueFile f = open_own_file(kPidFile, false);
    if (!f) {
        std::perror("Can not open PID file.");
        return;
    }
    std::fprintf(f.get(), "%d", static_cast<int>(getpid()));
}

// Tells the service manager, then ends as SIGTERM would have ended it.
void on_sigterm(int signo) {
    notify_stopping();
    // Restoring the default action and raising the signal again ends the process by SIGTERM
    // itself, so its parent sees a death by signal rather than an exit code.
    signal(signo, SIG_DFL);
    raise(signo);
}

void install_signal_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigusr1;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART, system calls interrupted by SIGUSR1 resume instead of failing with EINTR.
    // The same flags and mask are reused for SIGTERM below.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    if (service_supervised()) {
        sa.sa_handler = on_sigterm;
        sigaction(SIGTERM, &sa, nullptr);
    }
}

// Pinged once per run; the result gates every pass.
void reachability_ping() {
    // The result is cleared first, so it stays empty unless ping exits with 0, in which case it
    // becomes "0".
    g_settings.ping_result[0] = '\0';
    const char* const argv[] = {"ping", "-4", "-c", "2", kPingHost, nullptr};
    vs::SpawnIo io;
    io.stdout_path = "/dev/NULL";  // sic: a plain file, as on the router
    if (is_safe_host(kPingHost) && telvar::run_logged(argv, io) == 0) vs::copy_text(g_settings.ping_result, "0");
    run_log("Ping %s result = %s\r\n", kPingHost, g_settings.ping_result);
}

}  // namespace

int forced_report_delay(const char* text) {
    // Examples: "120" gives 120; null, "", "abc", "0" and "-5" give 0; "12x" gives 12, since
    // trailing text is ignored; a value beyond long or int gives INT_MAX.
    if (text == nullptr || *text == '\0') return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || v <= 0) return 0;
    if (errno == ERANGE || v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

unsigned spread_delay(const char* mac, unsigned seconds) {
    if (seconds == 0) return 0;
    // FNV-1a over the hex digits: the offset needs no secret, only spread.
    std::uint64_t h = 14695981039346656037ull;
    // A null mac, or one with no hex digits, hashes nothing, so every such router gets the same
    // offset.
    for (const char* p = mac; p != nullptr && *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isxdigit(c)) continue;
        h ^= static_cast<unsigned char>(std::toupper(c));
        h *= 1099511628211ull;
    }
    // The remainder keeps the offset in [0, seconds).
    return static_cast<unsigned>(h % seconds);
}

unsigned draw_first_report_delay() {
    // The seed is the current second, so two starts within the same second draw the same delay.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    unsigned delay = static_cast<unsigned>(std::rand()) % kMaxReportDelay;
    char text[32];
    vs::format_text(text, sizeof text, "%u", delay);
    // The random draw is stored before any override, so ra_init_report_time keeps it even when a
    // test value replaces the delay in use.
    syscfg_set(nullptr, "ra_init_report_time", text);
    char forced[32];
    if (syscfg_get(nullptr, "ra_test_init_report_time", forced, sizeof forced) == 0) {
        int v = forced_report_delay(forced);
        if (v > 0) {
            delay = static_cast<unsigned>(v);
            init_log("Randomized init time force to %d secs\n", v);
        }
    }
    init_log("Randomized init time is %d secs\n", static_cast<int>(delay));
    return delay;
}

int telvar_main(int argc, char** argv) {
    // Defaults are set before parsing so that command-line values can replace them.
    settings_reset();
    policy_reset_all(g_policy);
    set_init_log_enabled(true);

    CommandLine cl = parse_command_line(argc, argv);
    if (cl.exit_now) return cl.exit_status;
    // The status command returns before any directory, PID or daemon work, so it can run beside a
    // live daemon.
    if (cl.status) return status_command(cl.status_json);
    if (!take_outbox_environment(cl)) return 1;
    service_notify_setup();
    if (cl.dir_given) vs::copy_text(g_settings.publisher_dir, cl.publisher_dir);
    if (!cl.pseudonymize_key.empty()) {
        std::string why;
        if (!pseudonym_load_key(cl.pseudonymize_key.c_str(), why)) {
            console("Pseudonymization key %s refused: %s.\n", cl.pseudonymize_key.c_str(), why.c_str());
            return 1;
        }
    }

    prepare_directories();
    // Any openable PID file stops the start with status 0, after the directories have been
    // prepared.
    if (pid_file_exists()) {
        console("telvar already running.\n");
        return 0;
    }
    if (cl.outbox_dir[0] != '\0' &&
        !outbox().attach(cl.outbox_dir, static_cast<std::size_t>(cl.outbox_max_kb) * 1024, read_boot_id().c_str()))
        console("outbox %s refused: a link, no directory or not ours; documents given up are dropped\n", cl.outbox_dir);

    gUseCacheOnly = 1;
    // Under a service manager that listens, the process it started is the
    // daemon: detaching would leave it watching a parent that has exited.
    if (!service_supervised() && daemon(1, 1) != 0) {
        std::perror("daemon");
        return 1;
    }
    // Written after daemon(), so the file names the detached process that keeps running.
    write_pid_file();
    install_signal_handler();
    status_daemon_started();
    int rc = syscfg_init();
    // A failed syscfg init tells the service manager it is stopping and returns 0.
    if (rc != 0) {
        console("ERROR: syscfg init (%d)", rc);
        notify_stopping();
        return 0;
    }
    init_cosa();
    ravx_init();
    pym_init();

    static dev_info info;
    probe_device_identity(&info);
    g_settings.first_report_delay = draw_first_report_delay();
    mark_first_reports_pending();
    take_fw_report_request();
    reachability_ping();
    policy_load(1);
    connectivity_reset();
    // Ready is signalled before the spread wait, so the service manager counts the daemon as
    // started, and watchdog pings are expected during the wait.
    notify_ready();
    notify_status("running its passes");
    if (cl.spread_seconds > 0) {
        unsigned delay = spread_delay(info.dev_mac, cl.spread_seconds);
        run_log("Passes spread: %u secs after start\n", delay);
        // Under a watchdog the wait is cut into pieces it is pinged between.
        unsigned long long half = watchdog_usec() / 2000000ULL;
        // For example, a 60 s watchdog (60000000 usec) gives half = 30, so a 100 s delay is slept
        // as 30, 30, 30 and 10, with a ping after each. Without a watchdog, half is 0 and the
        // whole delay is one piece.
        unsigned piece = half > 0 && half < delay ? static_cast<unsigned>(half) : delay;
        while (delay > 0) {
            unsigned step = piece < delay ? piece : delay;
            // sleep returns the seconds it did not sleep when a signal cuts it short, so only the
            // time actually slept is taken off. For example, a 30 s step ended after 12 s returns
            // 18, and the delay drops by 12.
            delay -= step - sleep(step);
            notify_watchdog();
        }
    }
    main_cycle(&info);
}

}  // namespace telvar
