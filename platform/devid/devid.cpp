// Device-identification stand-in: the calls the daemon makes at start.
#include "devid.h"

extern "C" {

DEVID_API int gUseCacheOnly = 0;

DEVID_API int ravx_init(void) { return 0; }
DEVID_API int pym_init(void) { return 0; }

}  // extern "C"
