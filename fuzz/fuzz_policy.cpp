// SPDX-License-Identifier: MIT
// The analytics policy file, read and applied as the daemon loads it.
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "config/policy.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The policy stores its thresholds: a scratch store, and the logs beside it.
    const std::string& dir = fz::scratch_dir();
    setenv("SYSCFG_STORE", (dir + "/syscfg.db").c_str(), 1);
    setenv("SYSCFG_NVRAM", (dir + "/nvram.db").c_str(), 1);
    telvar::log_set_dir(dir.c_str());
    telvar::log_set_files_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fz::as_file("ZAD_Policy.json", data, size);
    telvar::Policy p;
    telvar::policy_reset_all(p);
    telvar::policy_load_with(path.c_str(), 1, p);
    telvar::policy_load_with(path.c_str(), 0, p);
    return 0;
}
