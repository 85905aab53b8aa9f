// SPDX-License-Identifier: MIT
#include "sampling/event_values.h"

namespace telvar {

EventSession::EventSession(const char* client_name) {
    // fd_ keeps whatever sysevent_open returned, so a failed open leaves it negative; get and the
    // destructor both test it before using the session.
    fd_ = sysevent_open(kEventServerAddress, kEventServerPort, 1, client_name, &token_);
}

EventSession::~EventSession() {
    if (fd_ >= 0) sysevent_close(fd_, token_);
}

bool EventSession::get(const char* name, char* out, int size) const {
    if (out == nullptr || size <= 0) return false;
    // out is emptied before any failure exit, so a caller never reads stale text after a false
    // result.
    out[0] = '\0';
    if (fd_ < 0) return false;
    if (sysevent_get(fd_, token_, name, out, size) != 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool read_event_value(const char* client_name, const char* name, char* out, int size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    EventSession s(client_name);
    if (s.handle() <= 0) return false;
    return s.get(name, out, size);
}

}  // namespace telvar
