// SPDX-License-Identifier: MIT
#include "config/settings.h"

#include <cstring>

#include "base/paths.h"
#include "bounded_copy.h"

namespace telvar {

Settings g_settings;
volatile std::sig_atomic_t g_reload_request = 0;

void settings_reset() {
    // Every flag and number starts at zero. The publisher directory gets its default, the stage
    // option is 1, and work_dir_ok starts true.
    std::memset(&g_settings, 0, sizeof g_settings);
    vs::copy_text(g_settings.publisher_dir, kDefaultPublisherDir);
    g_settings.publisher_stage_option = 1;
    g_settings.work_dir_ok = true;
}

}  // namespace telvar
