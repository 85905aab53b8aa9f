// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_LIFE_CHECK_H
#define VANTORSHARED_LIFE_CHECK_H

#include "export.h"

VANTOR_BEGIN_DECLS

/* Reason passed to the callback when the program stayed silent. */
#define LIFE_CHECK_REASON_TIMEOUT 1

/* Called once, on the watchdog thread, with the seconds counted and the time-out. */
typedef void (*LifeCheckTimeoutCallback)(int reason, const int* elapsed, int timeout);

/* Alive flag: set by pingLifeCheck, cleared by the watchdog when it sees it. */
VANTOR_API extern int gLifeCheckStatus;
/* Time-out in seconds; setting it to 0 ends the watchdog at its next check. */
VANTOR_API extern int gLifeCheckTimeoutSec;
VANTOR_API extern LifeCheckTimeoutCallback gTimeoutCallback;

/* Stores a non-zero time-out and a non-null callback; others keep their value. */
VANTOR_API void initLifeCheck(int timeout_sec, LifeCheckTimeoutCallback callback);
/*
 * Starts the watchdog thread when the time-out is positive: the thread
 * creation result (0 on success), 0 when a watchdog already runs, -1 when
 * no time-out is set.
 */
VANTOR_API int startLifeCheck(void);
/* Tells the watchdog the program is alive; call at least once per time-out. */
VANTOR_API void pingLifeCheck(void);
/* Cancels a running watchdog: the cancellation result, or 0 when none runs. */
VANTOR_API int stopLifeCheck(void);

VANTOR_END_DECLS

#endif
