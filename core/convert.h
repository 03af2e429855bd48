/*
 * convert.h --
 *
 *	Conversions between Tcl values and native values: opaque pointers
 *	(the list {address typename}), the small Windows structures, LUIDs,
 *	UUIDs and GUIDs, counted strings, multi-strings and registry values.
 *
 *	Routines named TclTo... with the signature (interp, obj, dest) are
 *	converters usable with MorvelArg::ArgVar / ArgVarOpt (getargs.h). They
 *	return TCL_OK or TCL_ERROR with a message in the interpreter and, unless
 *	said otherwise, set no errorCode. A converter called with a NULL object
 *	(an absent optional word) stores its default when it has one, else fails
 *	with "Default values cannot be used for ARGVAR types.".
 */
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <rpc.h>
#include <oaidl.h>
#include <tcl.h>

/* Opaque pointers ---------------------------------------------------------*/

/* New list {address typename}; TYPE_NAME NULL gives "void*". */
Tcl_Obj *OpaqueToTcl(const void *ptr, const char *type_name);

/* Converts OBJ to a pointer, checking its type against TYPE_NAME (NULL:
 * any type). "NULL" and the integer 0 stand for a NULL pointer. INTERP may
 * be NULL, then failures leave no message. */
int TclToOpaque(Tcl_Interp *interp, Tcl_Obj *obj, void **pv, const char *type_name);

/* As TclToOpaque, accepting any of the NTYPES names in TYPES, tried in
 * order. With TYPES NULL any type is accepted. On success the interpreter
 * result is reset; when all fail the last failure's message stays. */
int TclToOpaqueOneOf(Tcl_Interp *interp, Tcl_Obj *obj, void **pv,
                     int ntypes, const char *const *types);

/* An "IDispatch" value; "IDispatchEx" values are accepted too. */
int TclToIDispatch(Tcl_Interp *interp, Tcl_Obj *obj, IDispatch **pv);

/* Typed forms of the above: store into any object pointer type. */
template <typename T>
inline int TclToOpaque(Tcl_Interp *interp, Tcl_Obj *obj, T **pv, const char *type_name)
{
    void *p = nullptr;
    int rc = TclToOpaque(interp, obj, &p, type_name);
    if (rc == TCL_OK)
        *pv = static_cast<T *>(p);
    return rc;
}

/* Structures --------------------------------------------------------------*/

int TclToRect(Tcl_Interp *interp, Tcl_Obj *obj, RECT *rect);
/* An empty value stores NULL in *RECTP; otherwise fills **RECTP, which the
 * caller points at its own storage. A NULL object counts as empty. */
int TclToRectOrNull(Tcl_Interp *interp, Tcl_Obj *obj, RECT **rectp);
int TclToPoint(Tcl_Interp *interp, Tcl_Obj *obj, POINT *pt);
int TclToConsoleCoord(Tcl_Interp *interp, Tcl_Obj *obj, COORD *coord);
int TclToSmallRect(Tcl_Interp *interp, Tcl_Obj *obj, SMALL_RECT *rect);
int TclToCharInfo(Tcl_Interp *interp, Tcl_Obj *obj, CHAR_INFO *ci);

Tcl_Obj *RectToTcl(const RECT &rect);               /* {left top right bottom} */
Tcl_Obj *PointToTcl(const POINT &pt);               /* {x y} */
Tcl_Obj *CoordToTcl(const COORD &coord);            /* {X Y} */
Tcl_Obj *SmallRectToTcl(const SMALL_RECT &rect);    /* {Left Top Right Bottom} */
Tcl_Obj *ConsoleScreenBufferInfoToTcl(const CONSOLE_SCREEN_BUFFER_INFO &info);
Tcl_Obj *SystemPowerStatusToTcl(const SYSTEM_POWER_STATUS &status);

/* Integers ----------------------------------------------------------------*/

/* Fails with "Integer value must be less than 65536" unless the value,
 * taken as unsigned, fits in 16 bits. */
int TclToWord16(Tcl_Interp *interp, Tcl_Obj *obj, WORD *word);
/* Fails with "Integer '%d' not within range %d-%d" outside [LOW, HIGH]. */
int TclToBoundedInt(Tcl_Interp *interp, Tcl_Obj *obj, int *value, int low, int high);

/* Times -------------------------------------------------------------------*/

/* A list of 0 to 7 elements filling, from the right, milliseconds up to the
 * year; with fewer than 7 the rest is today's UTC date and hour. */
int TclToSystemTime(Tcl_Interp *interp, Tcl_Obj *obj, SYSTEMTIME *st);
/* {year month day hour minute second milliseconds} */
Tcl_Obj *SystemTimeToTcl(const SYSTEMTIME &st);

/* Identifiers -------------------------------------------------------------*/

/* "%.8x-%.8x": high part, then low part. */
int TclToLuid(Tcl_Interp *interp, Tcl_Obj *obj, LUID *luid);
/* An empty value stores NULL in *LUIDP, else fills **LUIDP. */
int TclToLuidOrNull(Tcl_Interp *interp, Tcl_Obj *obj, LUID **luidp);
Tcl_Obj *LuidToTcl(const LUID &luid);
/* An empty value stores NULL in *UUIDP, else UuidFromStringA into **UUIDP;
 * a parse failure is raised as a Windows error (with errorCode). */
int TclToUuidOrNull(Tcl_Interp *interp, Tcl_Obj *obj, UUID **uuidp);
/* UuidToStringA form; empty if that fails. */
Tcl_Obj *UuidToTcl(const UUID &uuid);
/* Braced StringFromGUID2 form; empty if that fails. */
Tcl_Obj *GuidToTcl(const GUID &guid);

/* Strings -----------------------------------------------------------------*/

/* List of the strings of a multi-string block: each string ends at a NUL
 * or after MAXCHARS characters of the block in all (-1: no limit); an empty
 * string ends the list. NULL or MAXCHARS 0 give an empty list. */
Tcl_Obj *MultiSzToTcl(const WCHAR *multisz, int maxchars);
/* Process-heap multi-string of the list elements (free with MorvelHeapFree).
 * *NCHARS, when given, gets its length in characters with every NUL. A list
 * that cannot be parsed fails with Tcl's message and allocates nothing. */
int TclToMultiSz(Tcl_Interp *interp, Tcl_Obj *obj, WCHAR **multisz, int *nchars);
inline int TclToMultiSz(Tcl_Interp *interp, Tcl_Obj *obj, WCHAR **multisz)
{
    return TclToMultiSz(interp, obj, multisz, nullptr);
}

/* A string of NBYTES / 2 characters; a NULL buffer gives the empty string. */
Tcl_Obj *CountedWideToTcl(const WCHAR *buffer, unsigned nbytes);
/* Counted Unicode strings (LSA_UNICODE_STRING, UNICODE_STRING and their
 * kin: Length in bytes, MaximumLength, Buffer). */
template <typename S>
inline Tcl_Obj *CountedStringToTcl(const S *s)
{
    return s ? CountedWideToTcl(s->Buffer, s->Length) : Tcl_NewObj();
}
/* Borrows OBJ's wide string; Length and MaximumLength are twice its
 * length. Fails with extension error 5 for more than 32767 characters,
 * which the 16-bit byte counts cannot hold. */
int TclToCountedWide(Tcl_Interp *interp, Tcl_Obj *obj, WCHAR **buffer,
                     USHORT *length, USHORT *maxlength);
template <typename S>
inline int TclToCountedString(Tcl_Interp *interp, Tcl_Obj *obj, S *s)
{
    WCHAR *buffer;
    USHORT length, maxlength;
    if (TclToCountedWide(interp, obj, &buffer, &length, &maxlength) != TCL_OK)
        return TCL_ERROR;
    s->Buffer = buffer;
    s->Length = length;
    s->MaximumLength = maxlength;
    return TCL_OK;
}

/* Registry values ---------------------------------------------------------*/

/* New list {type-name value} for a registry value of TYPE held in the
 * NBYTES bytes at DATA, or NULL with "Badly formatted registry value" in
 * INTERP when a "dword", "dword_be" or "qword" has the wrong size. */
Tcl_Obj *RegValueToTcl(Tcl_Interp *interp, DWORD type, const BYTE *data, DWORD nbytes);

/* Objects -----------------------------------------------------------------*/

/* Frees OBJ if nothing holds a reference to it; NULL is ignored. */
void DiscardUnusedObj(Tcl_Obj *obj);

/* The message of converters that need a value and got none. */
extern const char morvel_argvar_default_message[];
