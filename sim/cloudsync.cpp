// SPDX-License-Identifier: MIT
// cloudsync: runs the cloud time and location functions of libvantorshared,
// as a firmware program of the router would; for scenarios and tests.
//
//   cloudsync time              set the clock from the cloud time
//   cloudsync zone              set the time zone from the WAN location
//   cloudsync get-time PATH     download the cloud time document
//   cloudsync get-wan PATH      download the WAN location document
//   cloudsync parse-time PATH   print the time document's fields
//   cloudsync parse-wan PATH    print the location document's fields
//   cloudsync setting TYPE      print one cloud-agent setting (1 to 6)
//
// Each prints "result=N" with the function's result after what the library
// prints; the exit status is 0 when the result means success.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vantorshared.h>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: cloudsync time | zone | get-time PATH | get-wan PATH | parse-time PATH | parse-wan PATH | "
                 "setting TYPE\n");
    return 2;
}

int report(int result, bool ok) {
    std::printf("result=%d\n", result);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* cmd = argv[1];
    const char* arg = argc == 3 ? argv[2] : nullptr;
    bool bare = argc == 2;

    if (std::strcmp(cmd, "time") == 0 && bare) {
        int r = sync_time_from_cloud();
        return report(r, r == 1);
    }
    if (std::strcmp(cmd, "zone") == 0 && bare) {
        int r = start_active_autoTimeZone_detect();
        return report(r, r == 1 || r == 3);
    }
    if (arg == nullptr) return usage();
    if (std::strcmp(cmd, "get-time") == 0) {
        int r = skyrelay_get_time_info(arg);
        return report(r, r == 0);
    }
    if (std::strcmp(cmd, "get-wan") == 0) {
        int r = skyrelay_get_wan_info(arg);
        return report(r, r == 0);
    }
    if (std::strcmp(cmd, "parse-time") == 0) {
        skyrelay_sync_info_t info;
        int r = skyrelay_parsesyncTimeInformation(&info, arg);
        if (r == 1) std::printf("type=%s\ntimestamp=%d\nzoneOffset=%d\n", info.type, info.timestamp, info.zoneOffset);
        return report(r, r == 1);
    }
    if (std::strcmp(cmd, "parse-wan") == 0) {
        skyrelay_wan_info_t info;
        int r = skyrelay_parseWANInformation(&info, arg);
        if (r == 1)
            std::printf("type=%s\ncountry=%s\ntimeZone=%s\nzoneOffset=%d\nregion=%s\ncity=%s\nzip=%s\nip=%s\nisp=%s\n",
                        info.type, info.country, info.timeZone, info.zoneOffset, info.region, info.city, info.zip,
                        info.ip, info.isp);
        return report(r, r == 1);
    }
    if (std::strcmp(cmd, "setting") == 0) {
        char value[258] = "";
        int r = getRelagentInformation(std::atoi(arg), value, sizeof value - 1);
        std::printf("value=%s\n", value);
        return report(r, true);
    }
    return usage();
}
