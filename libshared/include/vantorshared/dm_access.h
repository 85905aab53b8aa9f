// SPDX-License-Identifier: MIT
#ifndef VANTORSHARED_DM_ACCESS_H
#define VANTORSHARED_DM_ACCESS_H

#include <dbus/dbus.h>

#include "export.h"

VANTOR_BEGIN_DECLS

/* Name of a bus result code, in a table that ends with an empty name. */
typedef struct {
    const char* name;
    int code;
} ccsp_ret_value_name_t;

/* One parameter to set with DmExtSetStrsWithRootObj. */
typedef struct {
    char name[512];
    char type[64]; /* "string", "int", "uint", "bool", "datetime", "base64", "long", "unlong", "float", "double",
                      "byte", "void" */
    char value[512];
} DmExtSetStr_t;

/* Message-bus handle: 0 until init_cosa has attached. */
extern VANTOR_API void* bus_handle;
/* Destination name of the component registrar, written by init_cosa. */
extern VANTOR_API char dst_pathname_cr[64];
extern VANTOR_API const ccsp_ret_value_name_t retValueToString[];

VANTOR_API int init_cosa(void);
VANTOR_API int shutdown_cosa(void);

/* Names may start with a subsystem prefix, "eRT." or "eMG.". Results: 0, or -1 on failure. */
VANTOR_API int getStr(const char* name, char* buf, int size);
VANTOR_API int setStr(const char* name, const char* value, int commit);
/* 0 when already equal (nothing sent), 1 when set, -1 on failure. */
VANTOR_API int setStrIfDifferentFromCurrentCfg(const char* name, const char* value, int commit);
/* Instance numbers of a table ("Table.") as "1,2,5". */
VANTOR_API int getInstanceIds(const char* table, char* buf, int size);
VANTOR_API int DmExtGetInstanceIds(const char* table, unsigned int* ids, unsigned int capacity, unsigned int* count);
/* Writes "name=value\0" entries; read them back with GetFormData. */
VANTOR_API int DmExtGetStrsWithRootObj(const char* root, char names[][512], int count, char* out, int size);
VANTOR_API int DmExtSetStrsWithRootObj(const char* root, int commit, DmExtSetStr_t* entries, int count);
VANTOR_API int addTblObj(const char* table, int* instance);
VANTOR_API int delTblObj(const char* row);
VANTOR_API char* GetFormData(char* buf, int len, const char* name, char** next);

VANTOR_API int UiDbusClientGetDestComponent(const char* name, char** component, char** dbus_path, const char* prefix);
/* prefix receives "eRT." or "eMG." (5 bytes with the terminator). */
VANTOR_API int CheckAndSetSubsystemPrefix(char** name, char* prefix);
VANTOR_API const char* ccspReturnValueToString(int code);
VANTOR_API DBusHandlerResult path_message_func(DBusConnection* conn, DBusMessage* message, void* user_data);

VANTOR_END_DECLS

#endif
