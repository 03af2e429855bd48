/*
 * errors.h --
 *
 *	The extension's error codes and the two errorCode forms:
 *	  MORVEL <code> <message>                  extension errors
 *	  MORVEL_WIN32 <code> <message> ?extra?    Windows errors
 *	plus the message log kept in morvel::log_messages.
 */
#pragma once

#include <windows.h>
#include <tcl.h>

enum MorvelErrorCode : int {
    MORVEL_ERROR_SUCCESS = 0,          /* "No error." */
    MORVEL_ERROR_INVALID_ARGS = 1,     /* "Invalid or badly formatted arguments specified." */
    MORVEL_ERROR_OVERFLOW = 2,         /* "Attempt to write past the end of memory buffer." */
    MORVEL_ERROR_EXTRA_ARGS = 3,       /* "Extra arguments specified." */
    MORVEL_ERROR_BAD_ARG_COUNT = 4,    /* "Incorrect number of arguments." */
    MORVEL_ERROR_LIMIT = 5,            /* "Internal limit exceeded." */
    MORVEL_ERROR_INVALID_OPTION = 6,   /* "Invalid option specified." */
    MORVEL_ERROR_INVALID_FUNCTION = 7, /* "Invalid or unknown function code passed to Win32 API dispatcher." */
    MORVEL_ERROR_BUG = 8,              /* "An internal error has been detected." */
    MORVEL_ERROR_NOT_FOUND = 9,        /* "Specified resource or object not found." */
    MORVEL_ERROR_SYS = 10,             /* "System error." */
    MORVEL_ERROR_WAIT = 11,            /* "Could not register thread pool wait." */
    MORVEL_ERROR_INVALID_STATE = 12,   /* "Internal error: requested operation is not valid for current state." */
    MORVEL_ERROR_OUT_OF_RANGE = 13     /* "Value is out of range." */
};

/* Windows error codes 0xEABCxxxx carry an extension code in the low 16 bits. */
#define MORVEL_WIN32_FACILITY_CODE(ext) ((DWORD)(0xEABC0000u | ((ext) & 0xFFFF)))

Tcl_Obj *ExtensionErrorMessage(int code);
Tcl_Obj *ExtensionErrorCodeList(int code);
/* Sets errorCode and the result (MESSAGE, or the code's table message when
 * NULL). Returns TCL_ERROR; with INTERP NULL only returns TCL_ERROR. */
int RaiseExtensionError(Tcl_Interp *interp, const char *message, int code);

/* New object holding the message for a Windows error code; never fails. */
Tcl_Obj *WindowsErrorMessage(DWORD code);
/* New errorCode list MORVEL_WIN32 code message ?extra?. */
Tcl_Obj *WindowsErrorCodeList(DWORD code, Tcl_Obj *extra);
/* Appends the message to the current result (one space between) and sets
 * errorCode. Returns TCL_ERROR. */
int RaiseWindowsError(Tcl_Interp *interp, DWORD code, Tcl_Obj *extra = nullptr);
int RaiseWindowsErrorWithPrefix(Tcl_Interp *interp, DWORD code, const char *prefix);
/* Reports GetLastError() (0 becomes ERROR_INVALID_PARAMETER) on a reset result. */
int RaiseLastWindowsError(Tcl_Interp *interp);
int RaiseNetProviderError(Tcl_Interp *interp, DWORD code);
DWORD NtStatusToWindowsError(LONG status);

/* Appends MESSAGE to morvel::log_messages within morvel::settings(log_limit).
 * Always returns TCL_OK. */
int AppendToLog(Tcl_Interp *interp, const WCHAR *message);
void ReportToEventLog(const char *message);

/* FormatMessageW under an exception guard, for the FormatMessage commands.
 * FLAGS are passed as given (the callers mask them); INSERTS are at most 99.
 * Sets the result to the formatted text or raises the error. */
int MorvelFormatMessage(Tcl_Interp *interp, DWORD flags, const void *source,
                        DWORD messageid, DWORD langid, int ninserts,
                        Tcl_Obj *const *inserts);
/* The same with a prepared insert array of NINSERTS entries (ARGS may be
 * NULL). */
int MorvelFormatMessageArgs(Tcl_Interp *interp, DWORD flags, const void *source,
                            DWORD messageid, DWORD langid, DWORD_PTR *args,
                            DWORD ninserts = 0);
