// SPDX-License-Identifier: MIT
// Names the bus stand-in and the data-model simulator agree on.
#ifndef PLATFORM_CCSP_BUS_NAMES_H
#define PLATFORM_CCSP_BUS_NAMES_H

namespace ccsp {

constexpr const char* kBaseInterface = "com.cisco.spvtg.ccsp.baseInterface";
constexpr const char* kRegistrarName = "eRT.com.cisco.spvtg.ccsp.CR";
constexpr const char* kRegistrarPath = "/com/cisco/spvtg/ccsp/CR";
// The one component the simulator plays; it owns every parameter of its tree.
constexpr const char* kComponentName = "eRT.com.cisco.spvtg.ccsp.pam";
constexpr const char* kComponentPath = "/com/cisco/spvtg/ccsp/pam";
// Simulator-only methods for tests and scenarios.
constexpr const char* kSimInterface = "com.vantor.dmsim";

constexpr int kCallTimeoutMs = 10000;

}  // namespace ccsp

#endif
