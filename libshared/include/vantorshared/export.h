// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_EXPORT_H
#define VANTORSHARED_EXPORT_H

/* The marks of the public interface (api.h), and with them the check that
 * holds every caller to the library's time_t and off_t widths. */
#include "vantorshared/api.h"
#include "vantorshared/time_width.h"

#endif
