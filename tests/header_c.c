// SPDX-License-Identifier: MIT
/* Compiled as C: the public header must not need a C++ compiler. */
#include <vantorshared.h>

int main(void) { return 0; }
