// SPDX-License-Identifier: MIT
#include "cycle/identity.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include <vantorshared.h>

#include "base/commands.h"
#include "base/log.h"
#include "base/own_files.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "raii.h"

namespace telvar {

namespace {

// Each probe reads its value at most this many times. run_probe returns 1 only when every attempt
// failed, and the retries field of the record then equals this count.
constexpr int kAttempts = 3;
// The firmware probe sends ravx's standard output here and reads the version back from this file;
// kImageVersionFile is the fallback when it yields nothing.
constexpr const char* kVersionFile = "/tmp/version";
constexpr const char* kImageVersionFile = "/etc/version";

// True for any entry stat can reach, file or directory alike. Because stat follows links, a link
// whose target is gone counts as absent.
bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Stops at the first path that exists; an empty list yields false.
bool any_exists(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (exists(p)) return true;
    return false;
}

// One line with the local time, the value and the failed attempts. The value
// comes from other programs, so the line is written directly, never through a shell.
void write_record(const char* file, const char* what, const char* value, int retries) {
    // Nothing is written when log files are off. The date uses tm_year + 1900 and tm_mon + 1
    // without padding, while the clock fields always take two digits.
    time_t now = std::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    if (!log_files_enabled()) return;
    char path[256];
    vs::format_text(path, sizeof path, "%s/%s", kLogDir, file);
    vs::UniqueFile f = open_own_file(path, false);
    if (!f) return;
    std::fprintf(f.get(), "%d/%d/%d %02d:%02d:%02d, %s=%s, retries=%d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec, what, value, retries);
}

// The version in the first two lines of a file; false when it cannot be read.
bool version_in(const char* path, char* out, std::size_t size) {
    // out is cleared first, so a failed open leaves an empty version. The second line is read only
    // when the first one was, and both buffers start empty, so firmware_version_from never sees
    // unset text. An empty file still returns true, which is why the caller also checks out[0].
    out[0] = '\0';
    vs::UniqueFile f = open_input_file(path);
    if (!f) return false;
    char first[128] = "", second[128] = "";
    if (std::fgets(first, sizeof first, f.get()) != nullptr) std::fgets(second, sizeof second, f.get());
    firmware_version_from(first, second, out, size);
    return true;
}

// One identity value asked for up to kAttempts times, a second apart, with
// its console lines and its record file.
struct IdentityProbe {
    // found and failed are printf formats taking the value once; missing is printed as plain text.
    const char* found;    // console line with the value
    const char* failed;   // console line after a failed attempt
    const char* missing;  // console line when every attempt failed
    const char* record_file;
    const char* record_key;
    void (*read)(char* out, std::size_t size);  // one attempt; out is empty before it
    // Accepts or rejects one attempt's value. The MAC probe wants exactly 12 characters; the
    // others want any non-empty text.
    bool (*good)(const char* value);
};

// The loop breaks on success with failures equal to the attempts already lost, so a value found on
// the second try is recorded as retries=1. A one-second sleep follows every failed attempt, the
// last one too, so a probe that gives up takes about three seconds. Its record still holds the
// last attempt's text, which may be empty.
int run_probe(const IdentityProbe& p, char* value, std::size_t size) {
    int failures = 0;
    for (; failures < kAttempts; ++failures) {
        value[0] = '\0';
        p.read(value, size);
        if (p.good(value)) {
            console(p.found, value);
            break;
        }
        console(p.failed, value);
        sleep(1);
    }
    if (failures == kAttempts) console("%s", p.missing);
    write_record(p.record_file, p.record_key, value, failures);
    return failures == kAttempts ? 1 : 0;
}

bool not_empty(const char* value) { return value[0] != '\0'; }

// When get_eth_mac fails, out stays empty as run_probe left it, and the 12-character check rejects
// that.
void read_mac(char* out, std::size_t size) {
    unsigned char mac[6];
    if (get_eth_mac("brlan0", mac) == 0) format_mac(mac, out, size);
}

// The value passes through a 32-byte buffer, so at most 31 characters reach out whatever its size.
// getStr's result is not checked: an untouched buffer stays empty, fails not_empty, and leads to
// another attempt.
void read_serial(char* out, std::size_t size) {
    char serial[32] = "";
    getStr("Device.DeviceInfo.SerialNumber", serial, sizeof serial);
    vs::copy_text(out, size, serial);
}

void read_firmware_version(char* out, std::size_t size) {
    // The argument goes to ravx as it stands: a shell would glob its brackets.
    const char* const argv[] = {"ravx", "-s", "general[0].FwRevision", nullptr};
    // The result of run_logged is not looked at. version_in decides success by what the file
    // holds.
    vs::SpawnIo io;
    io.stdout_path = kVersionFile;
    telvar::run_logged(argv, io);
    // No answer from ravx: the version the image was built with.
    if (!version_in(kVersionFile, out, size) || out[0] == '\0') version_in(kImageVersionFile, out, size);
}

// Twelve characters is what format_mac makes of six bytes. Any other length, as from a cut or
// empty read, counts as a failed attempt.
const IdentityProbe kMacProbe = {"current mac address=[%s]\n",
                                 "Get mac address fail[%s]\n",
                                 "ERROR: mac address is NULL",
                                 "latest_mac_addr_log.txt",
                                 "mac_addr",
                                 read_mac,
                                 [](const char* v) { return std::strlen(v) == 12; }};
const IdentityProbe kSerialProbe = {"current serial number=[%s]\n",
                                    "Get serial number fail[%s]\n",
                                    "ERROR: serial number is NULL",
                                    "latest_sn_log.txt",
                                    "sn",
                                    read_serial,
                                    not_empty};
const IdentityProbe kFirmwareProbe = {"current firmware version=[%s]\n",
                                      "Get firmware version fail[%s]\n",
                                      "ERROR: firmware version is NULL",
                                      "latest_fw_ver_log.txt",
                                      "fw_ver",
                                      read_firmware_version,
                                      not_empty};

// Writes straight into the record's field, bounded by that field's size.
int probe_mac(dev_info* info) { return run_probe(kMacProbe, info->dev_mac, sizeof info->dev_mac); }
int probe_serial(dev_info* info) { return run_probe(kSerialProbe, info->dev_serial, sizeof info->dev_serial); }

// Each flag is 1 when a listed path exists at probe time; the multi-path flags need only one of
// their paths. The flags assigned 1 or 0 directly are constants and never look at the file system.
void probe_features(dev_info* info) {
    info->feature_idp = any_exists({"/lib/modules/IDP.ko", "/lib/modules/bw_forward.ko", "/lib/modules/tc_cmd.ko",
                                    "/lib/modules/tdts.ko", "/lib/modules/tdts_udb.ko", "/lib/modules/tdts_udbfw.ko"});
    info->feature_bsd = any_exists({"/usr/local/sbin/bsd", "/usr/bin/bsd"});
    info->feature_qxnfq = exists("/usr/sbin/qxnfq_monitor");
    info->feature_circle_dir = is_dir("/opt/circle/");
    info->feature_jorvik = exists("/www/cgi-bin/jorvik_control.cgi");
    info->feature_smbd = exists("/bin/smbd");
    info->feature_netusb = any_exists({"/lib/modules/kcode/NetUSB.ko", "/lib/modules/kcode/GPL_NetUSB.ko"});
    info->feature_ddns = 1;
    info->feature_openvpn = exists("/usr/sbin/openvpn");
    info->feature_pexa = exists("/bin/pexa-manager");
    info->feature_remote_mgmt = 1;
    info->feature_kwilt = exists("/usr/sbin/check_kwilt");
    info->feature_downloader = any_exists({"/usr/sbin/amuled", "/usr/sbin/transmission-cli"});
    info->feature_circle = exists("/usr/bin/circlectl") && exists("/usr/bin/ravx");
    info->feature_access_control = exists("/usr/www/AccessControl.htm");
    info->feature_bridge_mode = 1;
    info->feature_iserver = 0;
    info->feature_remote_orrin = 1;
    // Needs the diagnostic tool present and the marker file absent; either one alone decides
    // against the feature.
    info->feature_cable_diag = exists("/usr/sbin/cm_diag") && !exists("/nvram/etherwan_support");
}

}  // namespace

int probe_firmware(dev_info* info) { return run_probe(kFirmwareProbe, info->fw_version, sizeof info->fw_version); }

// Example: first "V1.0\n" with an empty second gives "V1.0", while second "V2.3\n" wins over any
// first. The 31-character cap applies before the newline is cut, so a long line loses its end, not
// just its line end. A null first gives empty text.
void firmware_version_from(const char* first, const char* second, char* out, std::size_t size) {
    const char* line = (second != nullptr && second[0] != '\0') ? second : first;
    vs::copy_text_n(out, size, line != nullptr ? line : "", 31);
    out[std::strcspn(out, "\n")] = '\0';
}

void format_mac(const unsigned char mac[6], char* out, std::size_t size) {
    vs::format_text(out, size, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// The record is zeroed first, so a field no probe fills stays empty rather than stale. The model
// starts as "undefined" and keeps that text if getStr leaves the buffer alone. The probe results
// are ignored, so this returns 0 even when a probe gave up. Such a field then holds the last
// attempt's text.
int probe_device_identity(dev_info* info) {
    std::memset(info, 0, sizeof *info);
    char model[32] = "undefined";
    getStr("Device.DeviceInfo.ModelName", model, sizeof model);
    vs::copy_text(info->dev_model, model);
    probe_firmware(info);
    probe_mac(info);
    probe_serial(info);
    vs::copy_text(info->region_code, "NA");
    probe_features(info);
    return 0;
}

}  // namespace telvar
