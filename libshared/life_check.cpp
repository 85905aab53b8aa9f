// SPDX-License-Identifier: MIT
// Watchdog thread: reports a program that stops calling pingLifeCheck.
#include "vantorshared/life_check.h"

#include <pthread.h>
#include <unistd.h>

extern "C" {
VANTOR_API int gLifeCheckStatus = 1;
VANTOR_API int gLifeCheckTimeoutSec = 0;
VANTOR_API LifeCheckTimeoutCallback gTimeoutCallback = nullptr;
}

namespace {

// The globals are plain ints for their C users; inside the library every
// access is atomic, since the caller's threads and the watchdog share them.
template <typename T>
T load(T& v) {
    return __atomic_load_n(&v, __ATOMIC_SEQ_CST);
}
template <typename T>
void store(T& v, T value) {
    __atomic_store_n(&v, value, __ATOMIC_SEQ_CST);
}

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t g_thread;
// True while g_thread names a watchdog that has neither ended nor been
// stopped; a handle is only ever cancelled while this holds, so a thread that
// already ended (and, being detached, is gone) is never touched.
bool g_running = false;
// Seconds without a ping; kept across watchdog runs until a ping is seen.
int g_elapsed = 0;

class Lock {
public:
    Lock() { pthread_mutex_lock(&g_lock); }
    ~Lock() { pthread_mutex_unlock(&g_lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Runs on every way out of the watchdog, cancellation included.
struct EndOfWatchdog {
    ~EndOfWatchdog() {
        Lock lock;
        if (g_running && pthread_equal(g_thread, pthread_self())) g_running = false;
    }
};

void* watchdog(void*) {
    pthread_detach(pthread_self());
    EndOfWatchdog end;
    int timeout = 0;
    for (;;) {
        timeout = load(gLifeCheckTimeoutSec);
        if (timeout <= 0) return nullptr;
        if (__atomic_exchange_n(&gLifeCheckStatus, 0, __ATOMIC_SEQ_CST) != 0) store(g_elapsed, 0);
        if (load(g_elapsed) >= timeout) break;
        store(g_elapsed, load(g_elapsed) + 1);
        sleep(1);
    }
    LifeCheckTimeoutCallback callback = load(gTimeoutCallback);
    if (callback != nullptr) callback(LIFE_CHECK_REASON_TIMEOUT, &g_elapsed, timeout);
    return nullptr;
}

}  // namespace

extern "C" {

VANTOR_API void initLifeCheck(int timeout_sec, LifeCheckTimeoutCallback callback) {
    if (timeout_sec != 0) store(gLifeCheckTimeoutSec, timeout_sec);
    if (callback != nullptr) store(gTimeoutCallback, callback);
}

VANTOR_API int startLifeCheck(void) {
    if (load(gLifeCheckTimeoutSec) <= 0) return -1;
    Lock lock;
    // A second watchdog would count the same silence twice and report it twice.
    if (g_running) return 0;
    int r = pthread_create(&g_thread, nullptr, watchdog, nullptr);
    if (r == 0) g_running = true;
    return r;
}

VANTOR_API void pingLifeCheck(void) { store(gLifeCheckStatus, 1); }

VANTOR_API int stopLifeCheck(void) {
    Lock lock;
    if (!g_running) return 0;
    g_running = false;
    return pthread_cancel(g_thread);
}

}  // extern "C"
