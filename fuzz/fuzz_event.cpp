// SPDX-License-Identifier: MIT
// The event file other programs drop for the group-6 document.
#include <string>

#include <cjson/cJSON.h>

#include "base/json_doc.h"
#include "fuzz_input.h"
#include "reports/dal_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fz::as_file("dal_event.json", data, size);
    telvar::JsonPtr doc(cJSON_CreateObject());
    telvar::take_dal_event(path.c_str(), doc.get());
    telvar::JsonText text = telvar::print_report(doc.get());
    return 0;
}
