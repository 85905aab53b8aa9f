// SPDX-License-Identifier: MIT
/*
 * libvantorshared: platform access and utility functions shared by the
 * router's firmware programs. Plain C interface; every name below is
 * exported unmangled. This header compiles as C and as C++.
 */
#ifndef VANTORSHARED_H
#define VANTORSHARED_H

#include "vantorshared/export.h"

/* Platform access */
#include "vantorshared/dm_access.h"
#include "vantorshared/calendar.h"
#include "vantorshared/cloud_sync.h"
#include "vantorshared/life_check.h"
#include "vantorshared/net_interfaces.h"
#include "vantorshared/eth_mac.h"
#include "vantorshared/time_text.h"

/* Utility services */
#include "vantorshared/string_utils.h"
#include "vantorshared/port_conflict.h"
#include "vantorshared/event_log.h"
#include "vantorshared/accounts.h"
#include "vantorshared/qos_table.h"
#include "vantorshared/digest_crypt.h"
#include "vantorshared/traffic_meter.h"
#include "vantorshared/value_files.h"

#endif
