// SPDX-License-Identifier: MIT
// Small helpers of the daemon's report tests.
#ifndef TELVAR_TEST_REPORT_HELPERS_H
#define TELVAR_TEST_REPORT_HELPERS_H

#include <cstring>
#include <memory>
#include <string>

#include "base/json_doc.h"
#include "sampling/dev_info.h"

namespace vt {

// A zero-filled device-state record, as the daemon starts with.
inline std::unique_ptr<telvar::dev_info> fresh_dev_info() {
    auto d = std::make_unique<telvar::dev_info>();
    std::memset(d.get(), 0, sizeof *d);
    return d;
}

// A document or object printed with the reports' number rule.
inline std::string printed(cJSON* obj) {
    telvar::JsonText t = telvar::print_report(obj);
    return t ? t.get() : "<null>";
}

}  // namespace vt

#endif
