/*
 * Holds the one hook pointer, null until something sets it.
 */
#include "support/file_operation_hook.h"

FileOperationHook fileOperationHook = nullptr;
