/*
 * printers.cpp --
 *
 *	The printer list: Morvel_EnumPrinters_Level4 returns the local and
 *	connected printers as flat records
 *	    pPrinterName NAME pServerName SERVER Attributes FLAGS
 *	(empty strings for names the system leaves out).
 */
#include "core/dispatch.h"
#include "core/result.h"
#include <winspool.h>

/* The size of the first buffer; most systems' lists fit. */
static const DWORD kFirstBytes = 1000;

namespace {
/* A Tcl_Alloc block released by the destructor. */
struct TclBlock {
    BYTE *data = nullptr;
    ~TclBlock() { if (data) Tcl_Free((char *)data); }
    // Frees the old block before allocating, so earlier pointers become invalid and no contents
    // carry over. Tcl_AttemptAlloc returns NULL on failure where Tcl_Alloc would panic, so callers
    // must test the result.
    BYTE *Get(DWORD size)
    {
        if (data)
            Tcl_Free((char *)data);
        data = (BYTE *)Tcl_AttemptAlloc(size);
        return data;
    }
};
} // namespace

static Tcl_Obj *WideOrEmpty(const WCHAR *s)
{
    return s ? Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1) : Tcl_NewObj();
}

static void Put(Tcl_Obj *list, const char *name, Tcl_Obj *value)
{
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
    Tcl_ListObjAppendElement(nullptr, list, value);
}

/* Morvel_EnumPrinters_Level4 flags */
static int EnumPrintersLevel4Case(MorvelCall &call, MorvelResult &result)
{
    TclBlock block;
    DWORD size = kFirstBytes, needed = 0, count = 0;
    BYTE *buf = block.Get(size);
    if (buf == nullptr) {
        result.SetUint(RK_STATUS_CODE, ERROR_NOT_ENOUGH_MEMORY);
        return MORVEL_RESULT_RECORD;
    }
    if (!EnumPrintersW((DWORD)call.num, nullptr, 4, buf, size, &needed, &count)) {
        DWORD err = GetLastError();
        if (err != ERROR_INSUFFICIENT_BUFFER) {
            // An error code of 0 would read as success, so a failure without one becomes
            // ERROR_INVALID_PARAMETER.
            result.SetUint(RK_STATUS_CODE, err ? err : ERROR_INVALID_PARAMETER);
            return MORVEL_RESULT_RECORD;
        }
        // A retry needs a larger size to ask for: needed 2600 against 1000 goes on to a 2600-byte
        // block, needed 900 ends here with the error.
        if (needed <= size) {
            result.SetUint(RK_STATUS_CODE, err);
            return MORVEL_RESULT_RECORD;
        }
        size = needed;
        buf = block.Get(size);
        if (buf == nullptr) {
            result.SetUint(RK_STATUS_CODE, ERROR_NOT_ENOUGH_MEMORY);
            return MORVEL_RESULT_RECORD;
        }
        count = 0;
        // The list may have grown since the first call; there is no third try, and the error goes
        // to the script.
        if (!EnumPrintersW((DWORD)call.num, nullptr, 4, buf, size, &needed, &count)) {
            result.SetLastError();
            return MORVEL_RESULT_RECORD;
        }
    }
    // The names these records point to lie in the same buffer, so block must outlive the loop that
    // copies them.
    const PRINTER_INFO_4W *info = (const PRINTER_INFO_4W *)buf;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // The size test keeps reads inside the buffer whatever count says: with 24-byte records
    // (64-bit) and 1000 bytes, 41 end at 984 and a 42nd is refused.
    for (DWORD i = 0; i < count && (i + 1) * sizeof(PRINTER_INFO_4W) <= size; ++i) {
        Tcl_Obj *rec = Tcl_NewListObj(0, nullptr);
        Put(rec, "pPrinterName", WideOrEmpty(info[i].pPrinterName));
        Put(rec, "pServerName", WideOrEmpty(info[i].pServerName));
        // A wide integer keeps a DWORD with its top bit set positive.
        Put(rec, "Attributes", Tcl_NewWideIntObj(info[i].Attributes));
        Tcl_ListObjAppendElement(nullptr, list, rec);
    }
    result.SetObj(list);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {20, EnumPrintersLevel4Case, "FLAGS (32-bit) -> list of printer records"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);
