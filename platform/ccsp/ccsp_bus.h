// SPDX-License-Identifier: MIT
/*
 * Message-bus stand-in: the component bus calls the router's programs use,
 * carried over D-Bus to a private dbus-daemon. Every call returns a bus
 * result code; 100 means success.
 *
 * The bus address is the first line of the configuration file given to
 * CCSP_Message_Bus_Init; CCSP_BUS_CONFIG, when set, names another file.
 */
#ifndef PLATFORM_CCSP_BUS_H
#define PLATFORM_CCSP_BUS_H

#include <dbus/dbus.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CCSP_BUS_API __attribute__((visibility("default")))

enum {
    CCSP_BUS_SUCCESS = 100,
    CCSP_BUS_ERR_MEMORY_ALLOC_FAIL = 101,
    CCSP_BUS_FAILURE = 102,
    CCSP_BUS_ERR_NOT_CONNECT = 190,
    CCSP_BUS_ERR_TIMEOUT = 191,
    CCSP_BUS_ERR_NOT_EXIST = 192,
    CCSP_BUS_ERR_INVALID_PARAMETER_NAME = 9005,
    CCSP_BUS_ERR_INVALID_PARAMETER_TYPE = 9006,
    CCSP_BUS_ERR_INVALID_PARAMETER_VALUE = 9007,
    CCSP_BUS_CR_ERR_UNSUPPORTED_NAMESPACE = 204
};

/* Data types of parameter values as carried on the bus. */
typedef enum {
    ccsp_string = 0,
    ccsp_int,
    ccsp_unsignedInt,
    ccsp_boolean,
    ccsp_dateTime,
    ccsp_base64,
    ccsp_long,
    ccsp_unsignedLong,
    ccsp_float,
    ccsp_double,
    ccsp_byte,
    ccsp_none
} ccsp_data_type_t;

typedef struct {
    char* parameterName;
    char* parameterValue;
    ccsp_data_type_t type;
} parameterValStruct_t;

typedef struct {
    char* componentName;
    char* dbusPath;
} componentStruct_t;

CCSP_BUS_API int CCSP_Message_Bus_Init(const char* component_id, const char* config_file, void** bus_handle,
                                       void* (*malloc_fn)(size_t), void (*free_fn)(void*));
CCSP_BUS_API void CCSP_Message_Bus_Exit(void* bus_handle);
CCSP_BUS_API void CCSP_Msg_SleepInMilliSeconds(int milliseconds);
CCSP_BUS_API int CCSP_Message_Bus_Register_Path2(void* bus_handle, const char* path,
                                                 DBusObjectPathMessageFunction handler, void* user_data);

CCSP_BUS_API int CcspBaseIf_discComponentSupportingNamespace(void* bus_handle, const char* dst_component_id,
                                                             const char* name_space, const char* subsystem_prefix,
                                                             componentStruct_t*** components, int* size);
CCSP_BUS_API void free_componentStruct_t(void* bus_handle, int size, componentStruct_t** components);

CCSP_BUS_API int CcspBaseIf_getParameterValues(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                               char* names[], int size, int* val_size, parameterValStruct_t*** values);
CCSP_BUS_API void free_parameterValStruct_t(void* bus_handle, int size, parameterValStruct_t** values);

/* On failure *invalid_name may receive a malloc'd name the caller frees. */
CCSP_BUS_API int CcspBaseIf_setParameterValues(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                               int session_id, unsigned int write_id, parameterValStruct_t* values,
                                               int size, dbus_bool_t commit, char** invalid_name);

/* *instances is malloc'd (or NULL when there are none); the caller frees it. */
CCSP_BUS_API int CcspBaseIf_GetNextLevelInstances(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                                  const char* object_name, unsigned int* count,
                                                  unsigned int** instances);
CCSP_BUS_API int CcspBaseIf_AddTblRow(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                      int session_id, const char* object_name, int* instance_number);
CCSP_BUS_API int CcspBaseIf_DeleteTblRow(void* bus_handle, const char* dst_component_id, const char* dbus_path,
                                         int session_id, const char* object_name);

#ifdef __cplusplus
}
#endif

#endif
