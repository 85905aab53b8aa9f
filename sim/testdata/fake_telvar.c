// SPDX-License-Identifier: MIT
/* A stand-in for the analytics daemon, used to test the router simulator.
 * It behaves like the daemon where the simulator is concerned: detaches,
 * writes its pid file, pings a host once with the output sent to /dev/NULL,
 * then runs passes that read the platform through the shell and sleep 600 s
 * (20 s while /tmp/fake_telvar_retry exists). Each pass appends one line to
 * the run log and writes a small document into the work directory. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char* const kRunLog = "/tmp/router-analytics/ra_run_log";

static void run_log(const char* text) {
    FILE* f = fopen(kRunLog, "a+");
    if (f != NULL) {
        fprintf(f, "%ld: %s", (long)time(NULL), text);
        fclose(f);
    }
    printf("\n[ZAD]%s", text);
    fflush(stdout);
}

/* First line of a command's output, without its line end; "" when none. */
static void first_line(const char* cmd, char* out, size_t size) {
    out[0] = '\0';
    FILE* p = popen(cmd, "r");
    if (p == NULL) return;
    if (fgets(out, (int)size, p) == NULL) out[0] = '\0';
    pclose(p);
    out[strcspn(out, "\r\n")] = '\0';
}

static void file_line(const char* path, char* out, size_t size) {
    out[0] = '\0';
    FILE* f = fopen(path, "r");
    if (f == NULL) return;
    if (fgets(out, (int)size, f) == NULL) out[0] = '\0';
    fclose(f);
    out[strcspn(out, "\r\n")] = '\0';
}

int main(int argc, char** argv) {
    int opt;
    while ((opt = getopt(argc, argv, "vc:")) != -1) {
        if (opt == 'v') {
            printf("Version fake\n");
            return 0;
        }
    }
    if (system("mkdir -p /tmp/telvar_dir /tmp/router-analytics") != 0) return 1;
    if (access("/var/run/telvar.pid", F_OK) == 0) {
        printf("telvar already running.\n");
        return 0;
    }
    if (daemon(1, 1) != 0) {
        perror("daemon");
        return 1;
    }
    FILE* pid = fopen("/var/run/telvar.pid", "w");
    if (pid != NULL) {
        fprintf(pid, "%d", (int)getpid());
        fclose(pid);
    }
    /* A short wait at start, as the bus attach makes; it does not end a pass. */
    struct timespec attach = {1, 0};
    nanosleep(&attach, NULL);

    int status = system("ping -4 -c 2 www.vantor-router.example 1>/dev/NULL");
    const char* ping = (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? "0" : "";
    char line[1024];
    snprintf(line, sizeof line, "Ping www.vantor-router.example result = %s\r\n", ping);
    run_log(line);
    status = system("ping -4 -c 2 unlisted.vantor-router.example 1>/dev/NULL 2>&1");
    snprintf(line, sizeof line, "Ping unlisted result = %d\r\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    run_log(line);

    for (int pass = 1;; ++pass) {
        struct sysinfo si;
        sysinfo(&si);
        struct timeval tv;
        gettimeofday(&tv, NULL);
        struct timespec mono;
        clock_gettime(CLOCK_MONOTONIC, &mono);
        char enable[128], wan[128], model[256], mac[64], mem[128];
        first_line("syscfg get RA_enable", enable, sizeof enable);
        first_line("sysevent get current_wan_state", wan, sizeof wan);
        first_line("dmquery get Device.DeviceInfo.ModelName", model, sizeof model);
        file_line("/sys/class/net/brlan0/address", mac, sizeof mac);
        file_line("/proc/meminfo", mem, sizeof mem);
        char rx[64];
        file_line("/sys/class/net/erouter0/statistics/rx_bytes", rx, sizeof rx);
        snprintf(line, sizeof line,
                 "pass=%d uptime=%ld time=%ld gtod=%ld mono=%ld RA_enable=%s wan=%s %s mac=%s mem=[%s] rx=%s\r\n", pass,
                 (long)si.uptime, (long)time(NULL), (long)tv.tv_sec, (long)mono.tv_sec, enable, wan, model, mac, mem,
                 rx);
        run_log(line);

        char path[128];
        snprintf(path, sizeof path, "/tmp/telvar_dir/pass_%d.json", pass);
        FILE* doc = fopen(path, "w");
        if (doc != NULL) {
            fprintf(doc, "{\"pass\":%d,\"uptime\":%ld}\n", pass, (long)si.uptime);
            fclose(doc);
        }
        FILE* state = fopen("/nvram/fake_telvar_passes", "w");
        if (state != NULL) {
            fprintf(state, "%d\n", pass);
            fclose(state);
        }
        sleep(access("/tmp/fake_telvar_retry", F_OK) == 0 ? 20 : 600);
    }
}
