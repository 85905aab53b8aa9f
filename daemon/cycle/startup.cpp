// SPDX-License-Identifier: MIT
#include "cycle/startup.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vantorshared.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/paths.h"
#include "bounded_copy.h"
#include "config/firmware_request.h"
#include "config/policy.h"
#include "config/settings.h"
#include "cycle/cmdline.h"
#include "cycle/identity.h"
#include "cycle/main_cycle.h"
#include "cycle/outbox.h"
#include "cycle/report_categories.h"
#include "devid.h"
#include "outside_files.h"
#include "raii.h"
#include "sampling/connectivity.h"
#include "syscfg.h"

namespace telvar {

namespace {

constexpr unsigned kMaxReportDelay = 79000;

void on_sigusr1(int signo) {
    if (signo == SIGUSR1) g_reload_request = 1;
}

// The report and log directories are made with a safe mode; one that is a
// link or someone else's is not used at all (one line says so).
void prepare_directories() {
    bool logs = prepare_own_directory(kLogDir, true);
    if (!logs) {
        log_set_files_enabled(false);
        console("%s refused: a link, no directory or not ours; logs go to the console only\n", kLogDir);
    } else {
        char path[256];
        for (const char* name : {kInitLogName, kRunLogName}) {
            vs::format_text(path, sizeof path, "%s/%s", kLogDir, name);
            remove_path(path);
        }
    }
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

void install_signal_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigusr1;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
}

// Pinged once per run; the result gates every pass.
void reachability_ping() {
    g_settings.ping_result[0] = '\0';
    const char* const argv[] = {"ping", "-4", "-c", "2", kPingHost, nullptr};
    vs::SpawnIo io;
    io.stdout_path = "/dev/NULL";  // sic: a plain file, as on the router
    if (is_safe_host(kPingHost) && telvar::run_logged(argv, io) == 0) vs::copy_text(g_settings.ping_result, "0");
    run_log("Ping %s result = %s\r\n", kPingHost, g_settings.ping_result);
}

}  // namespace

int forced_report_delay(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || v <= 0) return 0;
    if (errno == ERANGE || v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

unsigned draw_first_report_delay() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    unsigned delay = static_cast<unsigned>(std::rand()) % kMaxReportDelay;
    char text[32];
    vs::format_text(text, sizeof text, "%u", delay);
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
    settings_reset();
    policy_reset_all(g_policy);
    set_init_log_enabled(true);

    CommandLine cl = parse_command_line(argc, argv);
    if (cl.exit_now || !take_outbox_environment(cl)) return 0;
    if (cl.dir_given) vs::copy_text(g_settings.publisher_dir, cl.publisher_dir);

    prepare_directories();
    if (pid_file_exists()) {
        console("telvar already running.\n");
        return 0;
    }
    if (cl.outbox_dir[0] != '\0' &&
        !outbox().attach(cl.outbox_dir, static_cast<std::size_t>(cl.outbox_max_kb) * 1024, read_boot_id().c_str()))
        console("outbox %s refused: a link, no directory or not ours; documents given up are dropped\n", cl.outbox_dir);

    gUseCacheOnly = 1;
    if (daemon(1, 1) != 0) {
        std::perror("daemon");
        return 1;
    }
    write_pid_file();
    install_signal_handler();
    int rc = syscfg_init();
    if (rc != 0) {
        console("ERROR: syscfg init (%d)", rc);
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
    main_cycle(&info);
}

}  // namespace telvar
