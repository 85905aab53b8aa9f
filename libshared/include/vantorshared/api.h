// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_API_H
#define VANTORSHARED_API_H

/* Everything in the library is hidden unless marked with VANTOR_API. */
#define VANTOR_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VANTOR_BEGIN_DECLS extern "C" {
#define VANTOR_END_DECLS }
#else
#define VANTOR_BEGIN_DECLS
#define VANTOR_END_DECLS
#endif

#endif
