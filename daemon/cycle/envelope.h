// SPDX-License-Identifier: MIT
// The "routerHardware" envelope that opens every report document.
#ifndef TELVAR_ENVELOPE_H
#define TELVAR_ENVELOPE_H

#include <cstddef>
#include <ctime>

#include <cjson/cJSON.h>

#include "sampling/dev_info.h"

namespace telvar {

// Starts a pass: what the envelope reads (the hardware version, the store
// keys, the firmware date files) is read again, once, by the next envelope
// or refresh. Every document of a pass carries the same values.
void envelope_new_pass();

// Refreshes the firmware date keys from the updater's files, once per pass:
// a key is written, and the store committed, only when its value changed.
void envelope_refresh();

// Builds the envelope for a group with the time stamp at (the moment the
// document began); also sets the backup time text. Null when an object
// cannot be created.
cJSON* build_envelope_at(const dev_info* info, int group, time_t at);
// The same with the time stamp of now.
cJSON* build_envelope(const dev_info* info, int group);

// "%04d%02d%02d-%02d%02d%02d" of the last envelope's time stamp, which names
// the backup copies of the documents; empty before the first envelope.
const char* envelope_backup_time();

// The firmware updater's last check time: the text after "Last Check Time = "
// in the last line that has it (lines taken in pieces of 255 characters),
// without line ends. False when no line has it.
bool last_check_time(const char* text, char* out, std::size_t size);

// "autoUpdateOption" from ver_check_enable: true with the value when present.
bool auto_update_option(const char* ver_check_enable, int* value);

}  // namespace telvar

#endif
