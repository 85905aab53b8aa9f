// The "routerHardware" envelope that opens every report document.
#ifndef TELVAR_ENVELOPE_H
#define TELVAR_ENVELOPE_H

#include <cjson/cJSON.h>

#include "sampling/dev_info.h"

namespace telvar {

// Builds the envelope for a group; also refreshes the firmware date keys and
// the backup time text. Null when an object cannot be created.
cJSON* build_envelope(const dev_info* info, int group);

// "%04d%02d%02d-%02d%02d%02d" of the last envelope's time stamp, which names
// the backup copies of the documents; empty before the first envelope.
const char* envelope_backup_time();

// "autoUpdateOption" from ver_check_enable: true with the value when present.
bool auto_update_option(const char* ver_check_enable, int* value);

}  // namespace telvar

#endif
