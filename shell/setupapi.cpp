/*
 * setupapi.cpp --
 *
 *	Device setup: device information sets created and destroyed, devices
 *	and device interfaces enumerated, device registry properties, interface
 *	paths and instance ids read, and setup class names and GUIDs
 *	translated.
 *
 *	The system's opaque records travel as three-element lists, so that an
 *	element returned by one command can be passed to the next:
 *	  device information element   {ClassGuid DevInst Reserved}
 *	  device interface element     {InterfaceClassGuid Flags Reserved}
 *	Reserved is pointer-sized and kept whole.
 *
 *	Device information sets and elements from scripts are checked against
 *	the sets made here and not yet destroyed and the elements handed out
 *	for them: the system reads through both before it could tell a bad
 *	one.
 */
#include "shell/setupapi.h"
#include "shell/open_handles.h"
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include <setupapi.h>
#include <cstddef>
#include <objbase.h>
#include <map>
#include <set>

using namespace MorvelArg;

/* Identifiers and names are read into 260 characters and the NUL. */
static const DWORD kNameChars = 261;

DWORD morvel_class_guids_first_capacity = 10;

/*
 * The sets made here and not yet destroyed, each with the Reserved values
 * of the elements handed out for it. The system takes an element's
 * Reserved for the address of its own record and reads through it, so an
 * element is passed to the system only with a set and a Reserved value
 * that go together. Process-wide, under sets_lock; a set's entries go
 * when it is destroyed.
 */
namespace {
SRWLOCK sets_lock = SRWLOCK_INIT;
std::map<HDEVINFO, std::set<ULONG_PTR>> *open_sets;   /* made on first use */

void AddSet(HDEVINFO set)
{
    AcquireSRWLockExclusive(&sets_lock);
    if (!open_sets)
        open_sets = new std::map<HDEVINFO, std::set<ULONG_PTR>>;
    (*open_sets)[set];
    ReleaseSRWLockExclusive(&sets_lock);
}

void RemoveSet(HDEVINFO set)
{
    AcquireSRWLockExclusive(&sets_lock);
    if (open_sets)
        open_sets->erase(set);
    ReleaseSRWLockExclusive(&sets_lock);
}

bool HasSet(HDEVINFO set)
{
    AcquireSRWLockShared(&sets_lock);
    bool found = open_sets && open_sets->count(set) != 0;
    ReleaseSRWLockShared(&sets_lock);
    return found;
}

void AddElement(HDEVINFO set, ULONG_PTR reserved)
{
    AcquireSRWLockExclusive(&sets_lock);
    if (open_sets) {
        auto it = open_sets->find(set);
        if (it != open_sets->end())
            it->second.insert(reserved);
    }
    ReleaseSRWLockExclusive(&sets_lock);
}

/* Whether RESERVED came from SET; 0, which the system refuses itself,
 * counts as known. */
bool HasElement(HDEVINFO set, ULONG_PTR reserved)
{
    if (reserved == 0)
        return true;
    AcquireSRWLockShared(&sets_lock);
    bool found = false;
    if (open_sets) {
        auto it = open_sets->find(set);
        found = it != open_sets->end() && it->second.count(reserved) != 0;
    }
    ReleaseSRWLockShared(&sets_lock);
    return found;
}
} // namespace

/* Fails unless the element with RESERVED was handed out for SET. */
static int CheckElement(Tcl_Interp *interp, HDEVINFO set, ULONG_PTR reserved)
{
    if (HasElement(set, reserved))
        return TCL_OK;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(
        "Device element was not returned for this device information set.", -1));
    return RaiseWindowsError(interp, ERROR_INVALID_PARAMETER);
}

/* ---- Conversions -------------------------------------------------------- */

/* GUID text through CLSIDFromString (a registered ProgID is accepted too);
 * a text that does not convert is the Windows error of its HRESULT. */
static int GuidFromObj(Tcl_Interp *interp, Tcl_Obj *obj, GUID *guid)
{
    HRESULT hr = CLSIDFromString((LPCOLESTR)Tcl_GetUnicode(obj), guid);
    if (FAILED(hr)) {
        Tcl_ResetResult(interp);
        return RaiseWindowsError(interp, (DWORD)hr);
    }
    return TCL_OK;
}

/* The plain reading: an absent value is the all-zero GUID. */
static int TclToGuid(Tcl_Interp *interp, Tcl_Obj *obj, GUID *guid)
{
    if (obj == nullptr) {
        *guid = GUID{};
        return TCL_OK;
    }
    return GuidFromObj(interp, obj, guid);
}

/* The optional reading: an empty value is no GUID (*GUIDP NULL), anything
 * else is read into **GUIDP. */
static int TclToGuidOrNull(Tcl_Interp *interp, Tcl_Obj *obj, GUID **guidp)
{
    int len = 0;
    if (obj == nullptr || (Tcl_GetStringFromObj(obj, &len), len == 0)) {
        *guidp = nullptr;
        return TCL_OK;
    }
    return GuidFromObj(interp, obj, *guidp);
}

static Tcl_Obj *DevInfoToTcl(const SP_DEVINFO_DATA &d)
{
    Tcl_Obj *elems[3] = {GuidToTcl(d.ClassGuid), Tcl_NewWideIntObj(d.DevInst),
                         Tcl_NewWideIntObj((Tcl_WideInt)d.Reserved)};
    return Tcl_NewListObj(3, elems);
}

static Tcl_Obj *InterfaceToTcl(const SP_DEVICE_INTERFACE_DATA &d)
{
    Tcl_Obj *elems[3] = {GuidToTcl(d.InterfaceClassGuid), Tcl_NewWideIntObj(d.Flags),
                         Tcl_NewWideIntObj((Tcl_WideInt)d.Reserved)};
    return Tcl_NewListObj(3, elems);
}

/* Reads the list OBJ of at most three elements (each optional) into the
 * GUID, the 32-bit number and the pointer-sized number. */
static int ReadElement(Tcl_Interp *interp, Tcl_Obj *obj, GUID *guid, DWORD *number,
                       ULONG_PTR *reserved)
{
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    *guid = GUID{};
    Tcl_Obj *guidobj = nullptr;
    int num = 0;
    Tcl_WideInt res = 0;
    if (MorvelGetArgs(interp, n, elems, Optional(), Obj(&guidobj), Int(&num), PtrInt(&res),
                      End()) != TCL_OK)
        return TCL_ERROR;
    if (guidobj && TclToGuid(interp, guidobj, guid) != TCL_OK)
        return TCL_ERROR;
    *number = (DWORD)num;
    *reserved = (ULONG_PTR)res;
    return TCL_OK;
}

/* A device information element; an absent value is an all-zero one. */
static int TclToDevInfo(Tcl_Interp *interp, Tcl_Obj *obj, SP_DEVINFO_DATA *d)
{
    SP_DEVINFO_DATA out = {};
    out.cbSize = sizeof(out);
    if (obj && ReadElement(interp, obj, &out.ClassGuid, &out.DevInst, &out.Reserved) != TCL_OK)
        return TCL_ERROR;
    *d = out;
    return TCL_OK;
}

/* The optional form: an empty list is no element (*DP NULL). */
static int TclToDevInfoOrNull(Tcl_Interp *interp, Tcl_Obj *obj, SP_DEVINFO_DATA **dp)
{
    int n;
    if (obj == nullptr || (Tcl_ListObjLength(nullptr, obj, &n) == TCL_OK && n == 0)) {
        *dp = nullptr;
        return TCL_OK;
    }
    return TclToDevInfo(interp, obj, *dp);
}

static int TclToInterface(Tcl_Interp *interp, Tcl_Obj *obj, SP_DEVICE_INTERFACE_DATA *d)
{
    SP_DEVICE_INTERFACE_DATA out = {};
    out.cbSize = sizeof(out);
    if (obj && ReadElement(interp, obj, &out.InterfaceClassGuid, &out.Flags, &out.Reserved) != TCL_OK)
        return TCL_ERROR;
    *d = out;
    return TCL_OK;
}

/* A device information set made here; NULL is refused unless ALLOW_NULL. */
static int TclToDevInfoSet(Tcl_Interp *interp, Tcl_Obj *obj, HDEVINFO *set, bool allow_null)
{
    void *h;
    if (TclToOpaque(interp, obj, &h, "HDEVINFO") != TCL_OK)
        return TCL_ERROR;
    if (!(allow_null && h == nullptr) && !HasSet((HDEVINFO)h))
        return MorvelUnknownHandle(interp, "device information set");
    *set = (HDEVINFO)h;
    return TCL_OK;
}

/* Scratch memory of the call for ordinary sizes, the process heap for the
 * rare size beyond one scratch block; released by the destructor. */
class Buffer {
public:
    explicit Buffer(MorvelCall &call) : call_(call) {}
    ~Buffer() { Release(); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    /* A buffer of SIZE bytes replacing the previous one; NULL if the heap
     * has none. */
    void *Get(DWORD size)
    {
        Release();
        if (size <= MEMLIFO_MAX_ALLOC)
            return data_ = MemLifoAlloc(call_.Scratch(), size, nullptr);
        heap_ = HeapAlloc(GetProcessHeap(), 0, size);
        return data_ = heap_;
    }

private:
    void Release()
    {
        if (heap_)
            HeapFree(GetProcessHeap(), 0, heap_);
        heap_ = data_ = nullptr;
    }
    MorvelCall &call_;
    void *data_ = nullptr;
    void *heap_ = nullptr;
};

/* Stores a set returned by the system: the last error for
 * INVALID_HANDLE_VALUE, else the handle, remembered as open unless it is
 * the set the call was given. */
static void SetResult(MorvelResult &result, HDEVINFO set, HDEVINFO given)
{
    if (set == INVALID_HANDLE_VALUE) {
        result.SetLastError();
        return;
    }
    if (set != given)
        AddSet(set);
    result.SetPtr(RK_HDEVINFO_OR_ERROR, set);
}

/* ---- Cases -------------------------------------------------------------- */

/* SetupDiCreateDeviceInfoListEx classguid hwnd machine reserved */
static int CreateDeviceInfoListExCase(MorvelCall &call, MorvelResult &result)
{
    GUID guid;
    GUID *guidp = &guid;
    HWND hwnd;
    const WCHAR *machine;
    void *reserved;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&guidp, TclToGuidOrNull),
                      Opaque(&hwnd, "HWND"), WStrEmptyNull(&machine), Opaque(&reserved, nullptr),
                      End()) != TCL_OK)
        return TCL_ERROR;
    SetResult(result, SetupDiCreateDeviceInfoListExW(guidp, hwnd, machine, reserved), nullptr);
    return MORVEL_RESULT_RECORD;
}

/* SetupDiGetClassDevsEx classguid enumerator hwnd flags devinfoset machine ?reserved? */
static int GetClassDevsExCase(MorvelCall &call, MorvelResult &result)
{
    GUID guid;
    GUID *guidp = &guid;
    const WCHAR *enumerator, *machine;
    HWND hwnd;
    int flags;
    Tcl_Obj *setobj;
    void *reserved = nullptr;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&guidp, TclToGuidOrNull),
                      WStrEmptyNull(&enumerator), Opaque(&hwnd, "HWND"), Int(&flags), Obj(&setobj),
                      WStrEmptyNull(&machine), Optional(), Opaque(&reserved, nullptr),
                      End()) != TCL_OK)
        return TCL_ERROR;
    HDEVINFO given;
    if (TclToDevInfoSet(call.interp, setobj, &given, true) != TCL_OK)
        return TCL_ERROR;
    HDEVINFO set = SetupDiGetClassDevsExW(guidp, enumerator, hwnd, (DWORD)flags, given, machine,
                                          reserved);
    SetResult(result, set, given);
    return MORVEL_RESULT_RECORD;
}

/* SetupDiEnumDeviceInfo devinfoset index */
static int EnumDeviceInfoCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *setobj;
    int index;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&setobj), Int(&index), End()) != TCL_OK)
        return TCL_ERROR;
    HDEVINFO set;
    if (TclToDevInfoSet(call.interp, setobj, &set, false) != TCL_OK)
        return TCL_ERROR;
    SP_DEVINFO_DATA d = {};
    d.cbSize = sizeof(d);
    if (SetupDiEnumDeviceInfo(set, (DWORD)index, &d)) {
        AddElement(set, d.Reserved);
        result.SetObj(DevInfoToTcl(d));
    } else {
        result.SetLastError();
    }
    return MORVEL_RESULT_RECORD;
}

/* SetupDiGetDeviceRegistryProperty devinfoset devinfodata property: the
 * typed value. A 256-byte buffer first, then one of the size the system
 * asks for. */
static int GetDeviceRegistryPropertyCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *setobj;
    SP_DEVINFO_DATA d;
    int property;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&setobj), ArgVar(&d, TclToDevInfo),
                      Int(&property), End()) != TCL_OK)
        return TCL_ERROR;
    HDEVINFO set;
    if (TclToDevInfoSet(call.interp, setobj, &set, false) != TCL_OK ||
        CheckElement(call.interp, set, d.Reserved) != TCL_OK)
        return TCL_ERROR;
    Buffer buffer(call);
    DWORD size = 256, type = 0, needed = 0;
    BYTE *data = (BYTE *)buffer.Get(size);
    BOOL ok = SetupDiGetDeviceRegistryPropertyW(set, &d, (DWORD)property, &type, data, size, &needed);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > size) {
        size = needed;
        data = (BYTE *)buffer.Get(size);
        if (data == nullptr) {
            result.SetUint(RK_STATUS_CODE, ERROR_NOT_ENOUGH_MEMORY);
            return MORVEL_RESULT_RECORD;
        }
        ok = SetupDiGetDeviceRegistryPropertyW(set, &d, (DWORD)property, &type, data, size, &needed);
    }
    if (!ok) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *value = RegValueToTcl(call.interp, type, data, needed < size ? needed : size);
    if (value == nullptr)
        return TCL_ERROR;
    result.SetObj(value);
    return MORVEL_RESULT_RECORD;
}

/* SetupDiEnumDeviceInterfaces devinfoset devinfodata interfaceguid index */
static int EnumDeviceInterfacesCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *setobj;
    SP_DEVINFO_DATA d;
    SP_DEVINFO_DATA *dp = &d;
    GUID guid;
    int index;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&setobj),
                      ArgVar(&dp, TclToDevInfoOrNull), ArgVar(&guid, TclToGuid), Int(&index),
                      End()) != TCL_OK)
        return TCL_ERROR;
    HDEVINFO set;
    if (TclToDevInfoSet(call.interp, setobj, &set, false) != TCL_OK ||
        (dp && CheckElement(call.interp, set, dp->Reserved) != TCL_OK))
        return TCL_ERROR;
    SP_DEVICE_INTERFACE_DATA iface = {};
    iface.cbSize = sizeof(iface);
    if (SetupDiEnumDeviceInterfaces(set, dp, &guid, (DWORD)index, &iface)) {
        AddElement(set, iface.Reserved);
        result.SetObj(InterfaceToTcl(iface));
    } else {
        result.SetLastError();
    }
    return MORVEL_RESULT_RECORD;
}

/* SetupDiGetDeviceInterfaceDetail devinfoset interfacedata devinfodata:
 * {path devinfo}. The buffer grows to the size the system asks for, at
 * most five tries. */
static int GetDeviceInterfaceDetailCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *setobj;
    SP_DEVICE_INTERFACE_DATA iface;
    SP_DEVINFO_DATA d;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&setobj),
                      ArgVar(&iface, TclToInterface), ArgVar(&d, TclToDevInfo), End()) != TCL_OK)
        return TCL_ERROR;
    HDEVINFO set;
    if (TclToDevInfoSet(call.interp, setobj, &set, false) != TCL_OK ||
        CheckElement(call.interp, set, iface.Reserved) != TCL_OK)
        return TCL_ERROR;
    Buffer buffer(call);
    DWORD size = 268;
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto *detail = (SP_DEVICE_INTERFACE_DETAIL_DATA_W *)buffer.Get(size);
        if (detail == nullptr) {
            result.SetUint(RK_STATUS_CODE, ERROR_NOT_ENOUGH_MEMORY);
            return MORVEL_RESULT_RECORD;
        }
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        DWORD needed = 0;
        if (SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, &needed, &d)) {
            /* The path ends within the buffer; keep to it all the same. */
            const WCHAR *path = detail->DevicePath;
            DWORD maxchars = (size - (DWORD)offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) /
                             sizeof(WCHAR);
            DWORD len = 0;
            while (len < maxchars && path[len])
                ++len;
            AddElement(set, d.Reserved);
            Tcl_Obj *elems[2] = {Tcl_NewUnicodeObj((const Tcl_UniChar *)path, (int)len),
                                 DevInfoToTcl(d)};
            result.SetObj(Tcl_NewListObj(2, elems));
            return MORVEL_RESULT_RECORD;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size)
            break;
        size = needed;
    }
    result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* SetupDiClassNameFromGuidEx classguid ?machine? ?reserved? */
static int ClassNameFromGuidExCase(MorvelCall &call, MorvelResult &result)
{
    GUID guid;
    const WCHAR *machine = nullptr;
    void *reserved = nullptr;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&guid, TclToGuid), Optional(),
                      WStrEmptyNull(&machine), Opaque(&reserved, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    WCHAR name[kNameChars];
    DWORD needed = 0;
    if (SetupDiClassNameFromGuidExW(&guid, name, kNameChars, &needed, machine, reserved)) {
        name[kNameChars - 1] = 0;
        result.SetObj(Tcl_NewUnicodeObj((const Tcl_UniChar *)name, -1));
    } else {
        result.SetLastError();
    }
    return MORVEL_RESULT_RECORD;
}

/* SetupDiGetDeviceInstanceId devinfoset devinfodata */
static int GetDeviceInstanceIdCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *setobj;
    SP_DEVINFO_DATA d;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&setobj), ArgVar(&d, TclToDevInfo),
                      End()) != TCL_OK)
        return TCL_ERROR;
    HDEVINFO set;
    if (TclToDevInfoSet(call.interp, setobj, &set, false) != TCL_OK ||
        CheckElement(call.interp, set, d.Reserved) != TCL_OK)
        return TCL_ERROR;
    WCHAR id[kNameChars];
    DWORD needed = 0;
    if (SetupDiGetDeviceInstanceIdW(set, &d, id, kNameChars, &needed)) {
        id[kNameChars - 1] = 0;
        result.SetObj(Tcl_NewUnicodeObj((const Tcl_UniChar *)id, -1));
    } else {
        result.SetLastError();
    }
    return MORVEL_RESULT_RECORD;
}

/* SetupDiClassGuidsFromNameEx classname ?machine? ?reserved?: every GUID
 * of the class. Room for ten first; the system answers a list that does
 * not fit either with FALSE and ERROR_INSUFFICIENT_BUFFER or with TRUE,
 * and in both cases with the count it needs, which the next call gets. */
static int ClassGuidsFromNameExCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *name;
    const WCHAR *machine = nullptr;
    void *reserved = nullptr;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), Optional(),
                      WStrEmptyNull(&machine), Opaque(&reserved, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    Buffer buffer(call);
    DWORD capacity = morvel_class_guids_first_capacity;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (capacity > 0x7FFFFFFF / sizeof(GUID)) {
            result.SetUint(RK_STATUS_CODE, ERROR_NOT_ENOUGH_MEMORY);
            return MORVEL_RESULT_RECORD;
        }
        /* Never a zero-sized request: the scratch allocator may answer it
         * with the same address as the next one. */
        GUID *guids = (GUID *)buffer.Get((capacity ? capacity : 1) * (DWORD)sizeof(GUID));
        if (guids == nullptr) {
            result.SetUint(RK_STATUS_CODE, ERROR_NOT_ENOUGH_MEMORY);
            return MORVEL_RESULT_RECORD;
        }
        DWORD count = 0;
        BOOL ok = SetupDiClassGuidsFromNameExW(name, guids, capacity, &count, machine, reserved);
        bool more = count > capacity &&
                    (ok || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
        if (more) {
            capacity = count;
            continue;
        }
        if (!ok) {
            result.SetLastError();
            return MORVEL_RESULT_RECORD;
        }
        Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
        for (DWORD i = 0; i < count; ++i)
            Tcl_ListObjAppendElement(nullptr, list, GuidToTcl(guids[i]));
        result.SetObj(list);
        return MORVEL_RESULT_RECORD;
    }
    /* The class kept growing between calls. */
    result.SetUint(RK_STATUS_CODE, ERROR_INSUFFICIENT_BUFFER);
    return MORVEL_RESULT_RECORD;
}

/* SetupDiDestroyDeviceInfoList devinfoset */
static int DestroyDeviceInfoListCase(MorvelCall &call, MorvelResult &result)
{
    if (call.handle == nullptr || !HasSet((HDEVINFO)call.handle))
        return MorvelUnknownHandle(call.interp, "device information set");
    if (SetupDiDestroyDeviceInfoList((HDEVINFO)call.handle)) {
        RemoveSet((HDEVINFO)call.handle);
        result.SetNothing();
    } else {
        result.SetLastError();
    }
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {10060, CreateDeviceInfoListExCase, "CLASSGUID (empty for none), HWND (\"HWND\"), MACHINE (null when empty), RESERVED (any opaque pointer) -> \"HDEVINFO\""},
    {10061, GetClassDevsExCase, "CLASSGUID (empty for none), ENUMERATOR (null when empty), HWND (\"HWND\"), FLAGS, DEVINFOSET (\"HDEVINFO\", may be null), MACHINE (null when empty), ?RESERVED? -> \"HDEVINFO\""},
    {10062, EnumDeviceInfoCase, "DEVINFOSET, INDEX -> device information element, or the last Windows error (ERROR_NO_MORE_ITEMS past the end)"},
    {10063, GetDeviceRegistryPropertyCase, "DEVINFOSET, DEVINFODATA, PROPERTY -> typed registry value"},
    {10064, EnumDeviceInterfacesCase, "DEVINFOSET, DEVINFODATA (empty for none), INTERFACEGUID, INDEX -> device interface element, or the last Windows error"},
    {10065, GetDeviceInterfaceDetailCase, "DEVINFOSET, INTERFACEDATA, DEVINFODATA -> list: device path, device information element"},
    {10066, ClassNameFromGuidExCase, "CLASSGUID, ?MACHINE? (null when empty), ?RESERVED? -> class name (up to 261 characters), or the last Windows error"},
    {10067, GetDeviceInstanceIdCase, "DEVINFOSET, DEVINFODATA -> instance identifier (up to 261 characters), or the last Windows error"},
    {10068, ClassGuidsFromNameExCase, "CLASSNAME, ?MACHINE? (null when empty), ?RESERVED? -> list of GUID texts"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

static const MorvelCase callh_cases[] = {
    {57, DestroyDeviceInfoListCase, "DEVINFOSET (opaque pointer of any type name) -> empty, or the last Windows error"},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
