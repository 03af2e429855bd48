/*
 * result.h --
 *
 *	The tagged result record of command cases. A case stores the outcome
 *	of its Windows call with the kind that says how to present the value and
 *	how failure looks; MorvelSetResult turns the record into the interpreter
 *	result or a Tcl error and releases what the record owns.
 *
 *	    MorvelResult result{};                // kind RK_BAD_CODE
 *	    result.SetPtr(RK_HANDLE_OR_ERROR, OpenProcess(access, inherit, pid));
 *	    return MorvelSetResult(interp, &result);
 */
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <rpc.h>
#include <oaidl.h>
#include <tcl.h>

/* The kinds. "Error" kinds test their failure condition before anything
 * else; "last error" means GetLastError() (0 reported as 87) in the
 * MORVEL_WIN32 form. Kinds 10 and 48 own a process-heap buffer, 35 a
 * VARIANT, 36 and 46 a COM task-memory block. */
enum MorvelResultType : int {
    RK_BAD_CODE = 0,                /* error: extension error 7 */
    RK_BOOLEAN = 1,                 /* as_int: boolean */
    RK_OK_UNLESS_FALSE = 2,         /* as_int: empty; 0 is the last error */
    RK_WINDOW = 3,                  /* as_ptr: opaque "HWND", NULL allowed */
    RK_WIDE_TEXT = 4,               /* as_ptr, length (chars, -1: NUL-terminated); NULL: empty */
    RK_OBJ_ARRAY = 5,               /* count, items: list */
    RK_RECT = 6,                    /* as_rect: {left top right bottom} */
    RK_HANDLE_OR_ERROR = 7,         /* as_ptr: opaque "HANDLE"; NULL is the last error */
    RK_NARROW_TEXT = 8,             /* as_ptr, length (bytes, -1: NUL-terminated); NULL: empty */
    RK_BYTES = 9,                   /* as_ptr, length: byte array */
    RK_NARROW_TEXT_FREED = 10,      /* as 8, then the buffer goes to MorvelHeapFree */
    RK_INT32 = 11,                  /* as_int: signed integer */
    RK_HGLOBAL_OR_ERROR = 12,       /* as_ptr: opaque "HGLOBAL"; NULL is the last error */
    RK_NONZERO_INT = 13,            /* as_int: integer; 0 is the last error */
    RK_STATUS_CODE = 14,            /* as_uint: empty; non-zero is that Windows error */
    RK_HDC_OR_ERROR = 15,           /* as_ptr: opaque "HDC"; NULL is the last error */
    RK_HMONITOR_OR_ERROR = 16,      /* as_ptr: opaque "HMONITOR"; NULL is the last error */
    RK_INT64 = 17,                  /* as_int64: wide integer (FILETIME, LARGE_INTEGER) */
    RK_NOTHING = 18,                /* resets the result */
    RK_INT_UNLESS_MINUS1 = 19,      /* as_int: integer; -1 is the last error */
    RK_UUID_TEXT = 20,              /* as_uuid: UuidToStringA form, empty if that fails */
    RK_LUID_TEXT = 21,              /* as_luid: "%.8x-%.8x" */
    RK_SC_HANDLE_OR_ERROR = 22,     /* as_ptr: opaque "SC_HANDLE"; NULL is the last error */
    RK_HDESK_OR_ERROR = 23,         /* as_ptr: opaque "HDESK"; NULL is the last error */
    RK_HWINSTA_OR_ERROR = 24,       /* as_ptr: opaque "HWINSTA"; NULL is the last error */
    RK_POINT = 25,                  /* as_point: {x y} */
    RK_HANDLE_UNLESS_INVALID = 26,  /* as_ptr: opaque "HANDLE"; INVALID_HANDLE_VALUE is the last error */
    RK_LAST_ERROR = 27,             /* error: the last error */
    RK_NETPROVIDER_STATUS = 28,     /* as_uint: empty; non-zero is the network-provider error */
    RK_UINTPTR = 29,                /* as_int64: wide integer of the pointer-sized value */
    RK_VOIDPTR = 30,                /* as_ptr: opaque "void*", NULL allowed */
    RK_VOIDPTR_OR_ERROR = 31,       /* as_ptr: opaque "void*"; NULL is the last error */
    RK_INTERFACE_PTR = 32,          /* as_ptr, type_name (NULL: "void*"), NULL allowed */
    RK_TCL_OBJ = 33,                /* as_obj: the object itself */
    /* 34 is not a kind. */
    RK_VARIANT = 35,                /* as_variant: typed value, then VariantClear */
    RK_TASKMEM_TEXT = 36,           /* as_ptr: NUL-terminated wide string, then CoTaskMemFree; NULL resets */
    RK_SYSTEMTIME = 37,             /* as_systime: {year month day hour minute second ms} */
    RK_DOUBLE = 38,                 /* as_double */
    RK_GUID_TEXT = 39,              /* as_guid: braced form, empty if that fails */
    RK_TYPED_PTR = 40,              /* as_ptr, type_name: as 32, for buffers and records */
    RK_COMPLETION_CODE = 41,        /* as_int: the case set the result; returned as the code */
    RK_NTSTATUS = 42,               /* as_uint: empty; non-zero is mapped to a Windows error */
    RK_LSA_HANDLE_OR_ERROR = 43,    /* as_ptr: opaque "LSA_HANDLE"; NULL is the last error */
    RK_AUTH_IDENTITY_OR_ERROR = 44, /* as_ptr: opaque "SEC_WINNT_AUTH_IDENTITY_W*"; NULL is the last error */
    RK_HDEVINFO_OR_ERROR = 45,      /* as_ptr: opaque "HDEVINFO"; INVALID_HANDLE_VALUE is the last error */
    RK_ITEMIDLIST = 46,             /* as_ptr: byte array of the ID list, then CoTaskMemFree; NULL resets */
    RK_UINT32 = 47,                 /* as_uint: non-negative integer */
    RK_WIDE_TEXT_FREED = 48,        /* as 4, then the buffer goes to MorvelHeapFree */
    RK_EXTENSION_ERROR = 49,        /* error: extension error as_int */
};

/* The value of a record. The first union holds the value proper; the second
 * the companion of a pointer or an object array. */
struct MorvelResultPayload {
    union {
        int as_int;
        DWORD as_uint;
        Tcl_WideInt as_int64;
        double as_double;
        void *as_ptr;
        Tcl_Obj **items;
        Tcl_Obj *as_obj;
        RECT as_rect;
        POINT as_point;
        UUID as_uuid;
        GUID as_guid;
        LUID as_luid;
        SYSTEMTIME as_systime;
        VARIANT as_variant;
    };
    union {
        int length;                 /* with as_ptr: text and byte lengths */
        const char *type_name;      /* with as_ptr: opaque type name */
        int count;                  /* with items */
    };
};

/* Zero-initialise (MorvelResult r{}) to start at RK_BAD_CODE. The setters
 * only fill the record; nothing is released. */
struct MorvelResult {
    MorvelResultType kind;
    MorvelResultPayload payload;

    void SetNothing() { kind = RK_NOTHING; }
    void SetInt(MorvelResultType k, int v) { kind = k; payload.as_int = v; }
    void SetUint(MorvelResultType k, DWORD v) { kind = k; payload.as_uint = v; }
    void SetInt64(MorvelResultType k, Tcl_WideInt v) { kind = k; payload.as_int64 = v; }
    void SetFileTime(const FILETIME &ft)
    {
        kind = RK_INT64;
        payload.as_int64 = (Tcl_WideInt)(((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
    }
    void SetDouble(double v) { kind = RK_DOUBLE; payload.as_double = v; }
    /* Pointer kinds; LENGTH matters for the text and byte kinds only. */
    void SetPtr(MorvelResultType k, const void *p, int length = -1)
    {
        kind = k;
        payload.as_ptr = const_cast<void *>(p);
        payload.length = length;
    }
    /* RK_INTERFACE_PTR or RK_TYPED_PTR. */
    void SetTypedPtr(MorvelResultType k, const void *p, const char *type_name)
    {
        kind = k;
        payload.as_ptr = const_cast<void *>(p);
        payload.type_name = type_name;
    }
    void SetObjArray(int count, Tcl_Obj **items)
    {
        kind = RK_OBJ_ARRAY;
        payload.items = items;
        payload.count = count;
    }
    void SetObj(Tcl_Obj *obj) { kind = RK_TCL_OBJ; payload.as_obj = obj; }
    void SetRect(const RECT &r) { kind = RK_RECT; payload.as_rect = r; }
    void SetPoint(const POINT &p) { kind = RK_POINT; payload.as_point = p; }
    void SetUuid(const UUID &u) { kind = RK_UUID_TEXT; payload.as_uuid = u; }
    void SetGuid(const GUID &g) { kind = RK_GUID_TEXT; payload.as_guid = g; }
    void SetLuid(const LUID &l) { kind = RK_LUID_TEXT; payload.as_luid = l; }
    void SetSystemTime(const SYSTEMTIME &st) { kind = RK_SYSTEMTIME; payload.as_systime = st; }
    /* Takes over the VARIANT: the record clears it. */
    void SetVariant(const VARIANT &v) { kind = RK_VARIANT; payload.as_variant = v; }
    void SetLastError() { kind = RK_LAST_ERROR; }
    void SetExtensionError(int code) { kind = RK_EXTENSION_ERROR; payload.as_int = code; }
    void SetCompletionCode(int code) { kind = RK_COMPLETION_CODE; payload.as_int = code; }
};

/* Converts RESULT into the interpreter result or error and releases what it
 * owns. Returns TCL_OK, TCL_ERROR, or for RK_COMPLETION_CODE the stored code.
 * Afterwards the kind is RK_NOTHING, so converting or clearing again is
 * harmless. */
int MorvelSetResult(Tcl_Interp *interp, MorvelResult *result);

/* Releases what RESULT owns (NULL pointers skipped) and sets RK_NOTHING. */
void MorvelClearResult(MorvelResult *result);

/* The VARIANT conversion behind RK_VARIANT, set once by the COM subject
 * during static initialisation: returns a new typed-value object for VAR,
 * or NULL with a message in INTERP. Until it is set, RK_VARIANT results
 * fail with an error. The variant itself is released by the caller. */
typedef Tcl_Obj *(*MorvelVariantToObjFn)(Tcl_Interp *interp, VARIANT *var);
extern MorvelVariantToObjFn morvel_variant_to_obj;
