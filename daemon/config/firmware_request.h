// SPDX-License-Identifier: MIT
// The firmwareUpgradeAnalytics report request: asked for through the store,
// built in the first group-2 document of a run and on request, and settled by
// publishing.
#ifndef TELVAR_FIRMWARE_REQUEST_H
#define TELVAR_FIRMWARE_REQUEST_H

namespace telvar {

struct FirmwareRequest {
    int requested;   // aws_fw_report was set: build the report again
    int in_flight;   // a document carrying the report awaits its result
    int group_pass;  // grows on every group-2 build; 1 until the first
};
extern FirmwareRequest g_firmware_request;

// Takes a pending aws_fw_report request: sets the request and clears the key.
void take_fw_report_request();

// Whether the group being built should carry the report.
bool firmware_report_wanted();
// The report went into a document.
void firmware_report_added();
// A group-2 document was built.
void firmware_group_built();
// The document carrying it was published: "aws_fw_report_done" is committed.
void firmware_report_published();
// The document was given up: the request is dropped until asked for again.
void firmware_report_given_up();

}  // namespace telvar

#endif
