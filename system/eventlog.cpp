/*
 * eventlog.cpp --
 *
 *	The classic event log: logs and backup files opened, event sources
 *	registered, events reported, records read into positional lists,
 *	counted, backed up and cleared, and change notification.
 *
 *	Records come from the system or from a backup file, which is outside
 *	input: the record walk checks every length and offset against the
 *	bytes actually read before it touches them.
 */
#include "core/dispatch.h"
#include "core/getargs.h"
#include "core/result.h"
#include "system/eventlog.h"
#include "security/security.h"

#include <cwchar>
#include <memory>

using namespace MorvelArg;

namespace {

/* The fixed part of EVENTLOGRECORD, which the structure's declaration
 * rounds to 56 bytes. */
constexpr DWORD kFixedPart = 56;
static_assert(sizeof(EVENTLOGRECORD) == kFixedPart, "EVENTLOGRECORD layout");
constexpr int kMaxInsertionStrings = 31;

/* Length in characters of the NUL-terminated string at OFFSET bytes into a
 * record of LENGTH bytes, or -1 when no terminator comes before the end. */
int BoundedString(const BYTE *rec, DWORD length, DWORD offset)
{
    if (offset > length || (offset & 1))
        return -1;
    size_t avail = (length - offset) / sizeof(WCHAR);
    const WCHAR *s = (const WCHAR *)(rec + offset);
    size_t n = wcsnlen(s, avail);
    return n < avail ? (int)n : -1;
}

Tcl_Obj *WideObj(const BYTE *rec, DWORD offset, int nchars)
{
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_WinTCharToUtf((const TCHAR *)(rec + offset), nchars * (int)sizeof(WCHAR), &ds);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

} // namespace

/*
 * MorvelEventRecordToObj --
 *	Converts the record at REC, of which AVAIL bytes were read, into the
 *	14-element list. Returns the new list (reference count 0), or NULL when
 *	the record is malformed: a length below the fixed part or beyond AVAIL,
 *	or a string, SID or data area that does not lie inside the record.
 */
Tcl_Obj *MorvelEventRecordToObj(const BYTE *rec, DWORD avail)
{
    if (avail < kFixedPart)
        return nullptr;
    EVENTLOGRECORD r;
    memcpy(&r, rec, sizeof(r));
    if (r.Length < kFixedPart || r.Length > avail)
        return nullptr;
    const DWORD len = r.Length;

    int nsource = BoundedString(rec, len, kFixedPart);
    if (nsource < 0)
        return nullptr;
    DWORD computer_off = kFixedPart + (DWORD)(nsource + 1) * sizeof(WCHAR);
    int ncomputer = BoundedString(rec, len, computer_off);
    if (ncomputer < 0)
        return nullptr;

    Tcl_Obj *strings = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(strings);
    DWORD off = r.StringOffset;
    for (DWORD i = 0; i < r.NumStrings; ++i) {
        int n = BoundedString(rec, len, off);
        if (n < 0) {
            Tcl_DecrRefCount(strings);
            return nullptr;
        }
        Tcl_ListObjAppendElement(nullptr, strings, WideObj(rec, off, n));
        off += (DWORD)(n + 1) * sizeof(WCHAR);
    }

    Tcl_Obj *sid = nullptr;
    if (r.UserSidLength != 0) {
        if (r.UserSidOffset > len || r.UserSidLength > len - r.UserSidOffset) {
            Tcl_DecrRefCount(strings);
            return nullptr;
        }
        PSID p = (PSID)(rec + r.UserSidOffset);
        /* The SID must fit the space the record gives it; a SID that is
         * not valid reads as "" rather than failing the record. */
        if (r.UserSidLength >= 8 && IsValidSid(p) && GetLengthSid(p) <= r.UserSidLength) {
            sid = MorvelObjFromSid(nullptr, p);
        }
    }
    if (sid == nullptr)
        sid = Tcl_NewObj();

    if (r.DataLength != 0 && (r.DataOffset > len || r.DataLength > len - r.DataOffset)) {
        Tcl_DecrRefCount(strings);
        Tcl_DecrRefCount(sid);
        return nullptr;
    }
    Tcl_Obj *data = Tcl_NewByteArrayObj(r.DataLength ? rec + r.DataOffset : nullptr,
                                        (int)r.DataLength);

    Tcl_Obj *elems[14] = {
        WideObj(rec, kFixedPart, nsource),
        WideObj(rec, computer_off, ncomputer),
        Tcl_NewIntObj((int)r.Reserved),
        Tcl_NewIntObj((int)r.RecordNumber),
        Tcl_NewIntObj((int)r.TimeGenerated),
        Tcl_NewIntObj((int)r.TimeWritten),
        Tcl_NewIntObj((int)r.EventID),
        Tcl_NewIntObj((int)(short)r.EventType),
        Tcl_NewIntObj((int)(short)r.EventCategory),
        Tcl_NewIntObj((int)(short)r.ReservedFlags),
        Tcl_NewIntObj((int)r.ClosingRecordNumber),
        strings,
        sid,
        data,
    };
    Tcl_Obj *list = Tcl_NewListObj(14, elems);
    Tcl_DecrRefCount(strings);
    return list;
}

/*
 * MorvelEventRecordsToObj --
 *	The list of the records in the NBYTES bytes at BUF, in order. Returns
 *	TCL_OK with *OUT set (reference count 0), or TCL_ERROR with Windows
 *	error 1500 (the log is corrupt) in INTERP when a record is malformed.
 */
int MorvelEventRecordsToObj(Tcl_Interp *interp, const BYTE *buf, DWORD nbytes, Tcl_Obj **out)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    DWORD pos = 0;
    while (pos < nbytes) {
        Tcl_Obj *rec = MorvelEventRecordToObj(buf + pos, nbytes - pos);
        if (rec == nullptr) {
            Tcl_IncrRefCount(list);
            Tcl_DecrRefCount(list);
            return RaiseWindowsError(interp, ERROR_EVENTLOG_FILE_CORRUPT);
        }
        Tcl_ListObjAppendElement(nullptr, list, rec);
        DWORD step;
        memcpy(&step, buf + pos, sizeof(step));
        pos += step;
    }
    *out = list;
    return TCL_OK;
}

namespace {

/* ---- morvel::CallSSSD -------------------------------------------------- */

/* RegisterEventSource, OpenEventLog, OpenBackupEventLog server name */
int OpenLogCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    switch (call.code) {
    case 44: h = RegisterEventSourceW(call.str, call.str2); break;
    case 45: h = OpenEventLogW(call.str, call.str2); break;
    default: h = OpenBackupEventLogW(call.str, call.str2); break;
    }
    result.SetPtr(RK_HANDLE_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

/* ---- morvel::CallH ----------------------------------------------------- */

int CloseLogCase(MorvelCall &call, MorvelResult &result)
{
    BOOL ok = call.code == 9 ? DeregisterEventSource(call.handle) : CloseEventLog(call.handle);
    result.SetInt(RK_OK_UNLESS_FALSE, ok);
    return MORVEL_RESULT_RECORD;
}

/* GetNumberOfEventLogRecords, GetOldestEventLogRecord: the count or number. */
int LogCountCase(MorvelCall &call, MorvelResult &result)
{
    DWORD n = 0;
    BOOL ok = call.code == 11 ? GetNumberOfEventLogRecords(call.handle, &n)
                              : GetOldestEventLogRecord(call.handle, &n);
    if (ok)
        result.SetInt(RK_INT32, (int)n);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* Morvel_IsEventLogFull log: the full flag of EVENTLOG_FULL_INFO. */
int LogFullCase(MorvelCall &call, MorvelResult &result)
{
    EVENTLOG_FULL_INFORMATION info{};
    DWORD needed = 0;
    if (GetEventLogInformation(call.handle, EVENTLOG_FULL_INFO, &info, sizeof(info), &needed))
        result.SetInt(RK_INT32, info.dwFull ? 1 : 0);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

struct HeapBlock {
    void *p = nullptr;
    ~HeapBlock() { if (p) MorvelHeapFree(p); }
};

/* ReadEventLog log flags offset: the list of records read. */
int ReadEventLogCase(MorvelCall &call, MorvelResult &result)
{
    DWORD size = 0;
    BYTE *buf = (BYTE *)MemLifoAlloc(call.Scratch(), 1000, &size);
    DWORD nread = 0, needed = 0;
    HeapBlock big;
    BOOL ok = ReadEventLogW(call.handle, (DWORD)call.num, (DWORD)call.num2, buf, size, &nread,
                            &needed);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        /* A record too large for the first block: once more with what the
         * system asked for (from the heap: it may exceed what scratch
         * memory hands out). */
        if (needed == 0 || needed > 0x7FFFFFFF)
            return RaiseWindowsError(call.interp, ERROR_INSUFFICIENT_BUFFER);
        big.p = HeapAlloc(GetProcessHeap(), 0, needed);
        if (big.p == nullptr)
            return RaiseWindowsError(call.interp, ERROR_NOT_ENOUGH_MEMORY);
        buf = (BYTE *)big.p;
        size = needed;
        ok = ReadEventLogW(call.handle, (DWORD)call.num, (DWORD)call.num2, buf, size, &nread,
                           &needed);
    }
    if (!ok)
        return RaiseLastWindowsError(call.interp);
    if (nread > size)
        nread = size;
    Tcl_Obj *list;
    if (MorvelEventRecordsToObj(call.interp, buf, nread, &list) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(call.interp, list);
    return TCL_OK;
}

/* ---- morvel::CallHSU --------------------------------------------------- */

/* BackupEventLog log file; ClearEventLog log file (empty: no backup). */
int BackupClearCase(MorvelCall &call, MorvelResult &result)
{
    BOOL ok;
    if (call.code == 1)
        ok = BackupEventLogW(call.handle, call.str);
    else
        ok = ClearEventLogW(call.handle, call.str[0] ? call.str : nullptr);
    result.SetInt(RK_OK_UNLESS_FALSE, ok);
    return MORVEL_RESULT_RECORD;
}

/* ---- morvel::Call ------------------------------------------------------ */

/* ReportEvent source type category id sid strings data */
int ReportEventCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE source;
    WORD type, category;
    DWORD id;
    Tcl_Obj *sidobj, *strobj;
    BYTE *data;
    int ndata;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&source, nullptr),
                      Word16(&type), Word16(&category), Int(&id), Obj(&sidobj), Obj(&strobj),
                      Bytes(&data, &ndata), End()) != TCL_OK)
        return TCL_ERROR;
    int nstrings;
    Tcl_Obj **strs;
    if (Tcl_ListObjGetElements(call.interp, strobj, &nstrings, &strs) != TCL_OK)
        return TCL_ERROR;
    if (nstrings > kMaxInsertionStrings)
        return RaiseExtensionError(call.interp,
                                   "Number of strings in list exceeds size of argument array.",
                                   MORVEL_ERROR_LIMIT);
    std::unique_ptr<void, MorvelSidRelease> sid;
    if (Tcl_GetCharLength(sidobj) > 0) {
        PSID p = nullptr;
        if (MorvelSidFromObj(call.interp, sidobj, &p) != TCL_OK)
            return TCL_ERROR;
        sid.reset(p);
    }
    /* The strings are borrowed from the list's elements after every other
     * conversion: nothing converts them further. */
    const WCHAR *array[kMaxInsertionStrings + 1] = {};
    for (int i = 0; i < nstrings; ++i)
        array[i] = (const WCHAR *)Tcl_GetUnicode(strs[i]);
    BOOL ok = ReportEventW(source, type, category, id, (PSID)sid.get(), (WORD)nstrings,
                           ndata ? (DWORD)ndata : 0, nstrings ? array : nullptr,
                           ndata ? data : nullptr);
    result.SetInt(RK_OK_UNLESS_FALSE, ok);
    return MORVEL_RESULT_RECORD;
}

/* NotifyChangeEventLog log event */
int NotifyChangeCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE log, event;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&log, nullptr),
                      Opaque(&event, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, NotifyChangeEventLog(log, event));
    return MORVEL_RESULT_RECORD;
}

const MorvelCase sssd_cases[] = {
    {44, OpenLogCase, "server (empty for local), source name -> event source \"HANDLE\""},
    {45, OpenLogCase, "server (empty for local), log name -> log \"HANDLE\""},
    {46, OpenLogCase, "server (empty for local), backup file name -> log \"HANDLE\""},
};
MorvelCaseTable sssd_table(MORVEL_CALLSSSD, sssd_cases);

const MorvelCase callh_cases[] = {
    {9, CloseLogCase, "event source handle -> empty"},
    {10, CloseLogCase, "log handle -> empty"},
    {11, LogCountCase, "log handle -> record count"},
    {12, LogCountCase, "log handle -> oldest record number"},
    {13, LogFullCase, "log handle -> the full flag (1 or 0)"},
    {2006, ReadEventLogCase, "log handle, read flags int, record offset int -> list of event records"},
};
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

const MorvelCase callhsu_cases[] = {
    {1, BackupClearCase, "log handle, backup file name -> empty"},
    {2, BackupClearCase, "log handle, backup file name (empty for no backup) -> empty"},
};
MorvelCaseTable callhsu_table(MORVEL_CALLHSU, callhsu_cases);

const MorvelCase call_cases[] = {
    {10013, ReportEventCase, "event source handle, type (16-bit), category (16-bit), event ID int, user SID (empty for none), list of insertion strings, data bytes -> empty"},
    {10123, NotifyChangeCase, "log handle, event handle -> empty"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

} // namespace
