// SPDX-License-Identifier: MIT
// Events other programs drop into the event file for the next group-6
// document.
#ifndef TELVAR_DAL_EVENT_H
#define TELVAR_DAL_EVENT_H

#include <cjson/cJSON.h>

namespace telvar {

// Adds the second member of the event file's top-level object to doc, under
// its own name (at most 63 bytes; a longer one is refused, never cut); the
// file is deleted in every case. True when an event was added: a document
// that carries none has nothing to say and is not published.
bool take_dal_event(const char* path, cJSON* doc);
// The same for the router's event file.
bool add_dal_event(cJSON* doc);

}  // namespace telvar

#endif
