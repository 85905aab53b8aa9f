// SPDX-License-Identifier: MIT
// The WAN location document the cloud-sync programs leave in /tmp.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "sampling/dev_info.h"
#include "sampling/sampler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static telvar::dev_info info;
    std::memset(&info, 0, sizeof info);
    std::string path = fz::as_file("skyrelay_MAXmind", data, size);
    telvar::read_wan_location(path.c_str(), &info);
    // Every text field stays terminated within its 32 bytes.
    for (const char* field : {info.wan_loc_type, info.wan_time_zone, info.wan_country, info.wan_region, info.wan_city,
                              info.wan_zip, info.wan_ip, info.wan_isp})
        if (std::memchr(field, '\0', 32) == nullptr) __builtin_trap();
    return 0;
}
