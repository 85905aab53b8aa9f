// SPDX-License-Identifier: MIT
// One connection to the event server for reading a few values.
#ifndef TELVAR_EVENT_VALUES_H
#define TELVAR_EVENT_VALUES_H

#include "sysevent.h"

namespace telvar {

constexpr const char* kEventServerAddress = "127.0.0.1";
constexpr unsigned short kEventServerPort = 52367;

class EventSession {
public:
    explicit EventSession(const char* client_name);
    ~EventSession();
    EventSession(const EventSession&) = delete;
    EventSession& operator=(const EventSession&) = delete;

    // The descriptor as the server call returned it (negative on failure).
    int handle() const { return fd_; }
    // Reads a value into out; false (out empty) when the session is not open
    // or the read fails.
    bool get(const char* name, char* out, int size) const;

private:
    int fd_ = -1;
    token_t token_ = 0;
};

// Opens a session, reads one value and closes it; false (out empty) on failure.
bool read_event_value(const char* client_name, const char* name, char* out, int size);

}  // namespace telvar

#endif
