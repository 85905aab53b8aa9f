// SPDX-License-Identifier: MIT
// telvar: the router's analytics daemon.
#include "cycle/startup.h"

int main(int argc, char** argv) { return telvar::telvar_main(argc, argv); }
