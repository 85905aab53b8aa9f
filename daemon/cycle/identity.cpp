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

constexpr int kAttempts = 3;
constexpr const char* kVersionFile = "/tmp/version";
constexpr const char* kImageVersionFile = "/etc/version";

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool any_exists(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (exists(p)) return true;
    return false;
}

// One line with the local time, the value and the failed attempts. The value
// comes from other programs, so the line is written directly, never through a shell.
void write_record(const char* file, const char* what, const char* value, int retries) {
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
    out[0] = '\0';
    vs::UniqueFile f = open_input_file(path);
    if (!f) return false;
    char first[128] = "", second[128] = "";
    if (std::fgets(first, sizeof first, f.get()) != nullptr) std::fgets(second, sizeof second, f.get());
    firmware_version_from(first, second, out, size);
    return true;
}

int probe_mac(dev_info* info) {
    int failures = 0;
    for (; failures < kAttempts; ++failures) {
        info->dev_mac[0] = '\0';
        unsigned char mac[6];
        if (get_eth_mac("brlan0", mac) == 0) format_mac(mac, info->dev_mac, sizeof info->dev_mac);
        if (std::strlen(info->dev_mac) == 12) {
            console("current mac address=[%s]\n", info->dev_mac);
            break;
        }
        console("Get mac address fail[%s]\n", info->dev_mac);
        sleep(1);
    }
    if (failures == kAttempts) console("ERROR: mac address is NULL");
    write_record("latest_mac_addr_log.txt", "mac_addr", info->dev_mac, failures);
    return failures == kAttempts ? 1 : 0;
}

int probe_serial(dev_info* info) {
    int failures = 0;
    for (; failures < kAttempts; ++failures) {
        info->dev_serial[0] = '\0';
        char serial[32] = "";
        getStr("Device.DeviceInfo.SerialNumber", serial, sizeof serial);
        vs::copy_text(info->dev_serial, serial);
        if (info->dev_serial[0] != '\0') {
            console("current serial number=[%s]\n", info->dev_serial);
            break;
        }
        console("Get serial number fail[%s]\n", info->dev_serial);
        sleep(1);
    }
    if (failures == kAttempts) console("ERROR: serial number is NULL");
    write_record("latest_sn_log.txt", "sn", info->dev_serial, failures);
    return failures == kAttempts ? 1 : 0;
}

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
    info->feature_cable_diag = exists("/usr/sbin/cm_diag") && !exists("/nvram/etherwan_support");
}

}  // namespace

int probe_firmware(dev_info* info) {
    int failures = 0;
    for (; failures < kAttempts; ++failures) {
        info->fw_version[0] = '\0';
        // The argument goes to ravx as it stands: a shell would glob its brackets.
        const char* const argv[] = {"ravx", "-s", "general[0].FwRevision", nullptr};
        vs::SpawnIo io;
        io.stdout_path = kVersionFile;
        telvar::run_logged(argv, io);
        // No answer from ravx: the version the image was built with.
        if (!version_in(kVersionFile, info->fw_version, sizeof info->fw_version) || info->fw_version[0] == '\0')
            version_in(kImageVersionFile, info->fw_version, sizeof info->fw_version);
        if (info->fw_version[0] != '\0') {
            console("current firmware version=[%s]\n", info->fw_version);
            break;
        }
        console("Get firmware version fail[%s]\n", info->fw_version);
        sleep(1);
    }
    if (failures == kAttempts) console("ERROR: firmware version is NULL");
    write_record("latest_fw_ver_log.txt", "fw_ver", info->fw_version, failures);
    return failures == kAttempts ? 1 : 0;
}

void firmware_version_from(const char* first, const char* second, char* out, std::size_t size) {
    const char* line = (second != nullptr && second[0] != '\0') ? second : first;
    vs::copy_text_n(out, size, line != nullptr ? line : "", 31);
    out[std::strcspn(out, "\n")] = '\0';
}

void format_mac(const unsigned char mac[6], char* out, std::size_t size) {
    vs::format_text(out, size, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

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
