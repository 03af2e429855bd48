/*
 * device_notify.cpp --
 *
 *	Device change notifications (see device_notify.h).
 *
 *	The device thread is started once per process. It owns the list of
 *	registrations, their windows and, once posted to it, the registration
 *	records; nothing else touches them. Other threads talk to it only by
 *	posted thread messages: a new record (WM_USER + 5), an id to remove
 *	(WM_USER + 6), a detached context whose registrations must all go
 *	(WM_USER + 7).
 *
 *	Any process may broadcast WM_DEVICECHANGE, so a broadcast structure is
 *	trusted for no more than its own dbch_size says, and every field and
 *	string is checked against that size before it is read, both in the
 *	window procedure and again when the copy is turned into handler
 *	arguments.
 *
 *	References on a registration record: the creation message until the
 *	thread has set it up, the window while it exists, the list link. The
 *	last release unregisters the notification handle and drops the
 *	context reference.
 */
#include "events/device_notify.h"
#include "events/callback.h"
#include "events/hidden_window.h"
#include "core/unique_id.h"
#include <dbt.h>
#include <process.h>
#include <cstddef>
#include <cstring>

// Turns WM_DEVICECHANGE messages into calls of a Tcl handler. A register request becomes a heap
// record posted to the device thread, which gives it a hidden window, a system registration where
// its type needs one, and a place in the list. A message reaching that window is filtered against
// the record, copied into a callback record and queued to the interpreter's thread, which builds
// the handler command from the copy. For a query event the device thread waits for the answer, up
// to this many milliseconds, and handles nothing else meanwhile. Removal and detaching only
// destroy windows; WM_DESTROY undoes the rest.
volatile LONG morvel_device_query_timeout_ms = 30000;

namespace {

// All three carry their payload in wParam: a Registration pointer with one reference, an id, or a
// context pointer with one context reference. The receiver takes over those references, so a
// poster must take them back itself when the post fails.
const UINT kMsgAdd = WM_USER + 5;
const UINT kMsgRemove = WM_USER + 6;
const UINT kMsgDetach = WM_USER + 7;
/* The largest broadcast structure copied into a record. */
const DWORD kMaxBroadcast = 65536;

// The refcount of a successful registration runs 1 when posted, 2 with the window, 3 once listed,
// then 2 when the message loop drops the message's reference. WM_DESTROY gives back the last two
// together.
struct Registration {
    MorvelInterpContext *ctx;     /* one context reference until torn down */
    unsigned long long id;
    DWORD device_type;
    GUID class_guid;
    int has_guid;
    // Used only for the handle device type; it is the script's own handle and is not closed here.
    HANDLE device_handle;
    LONG refcount;                /* device thread only once posted */
    // Non-zero exactly while the list holds its reference, so WM_DESTROY can tell how many
    // references to give back.
    int listed;
    Registration *prev;
    Registration *next;
    HWND window;
    // Stays NULL for types other than handle and device interface, for which SetUp registers
    // nothing and the window relies on plain broadcasts.
    HDEVNOTIFY notify_handle;
};

/* The device thread's state; written by it alone after the start. */
volatile LONG thread_once;
// Zero until the thread has a message queue and again after its loop ends; posters use it as the
// target of their messages.
volatile DWORD device_thread_id;
HANDLE start_event;
// Written by StartThread on failure and turned into the script's error message by EnsureThread.
DWORD start_error;
Registration *reg_first;
Registration *reg_last;
int reg_count;

volatile LONG live_registrations;   /* atomic only */

// The base must stay the first member, because the callback code and DeliverDeviceEvent cast
// between the two pointer types. Deliver allocates the block larger than this type, so that data
// runs on past its one declared element.
struct DeviceRecord {
    MorvelCallbackRecord base;
    DWORD event_type;
    DWORD data_size;               /* 0: the message carried no structure */
    DWORD data[1];                 /* the copied structure, DWORD aligned */
};

/* Device thread. Drops N references; the last one tears the record down. */
void ReleaseRegistration(Registration *r, int n)
{
    // Plain arithmetic is enough because only the device thread counts after the post; a release
    // from another thread would race.
    r->refcount -= n;
    if (r->refcount > 0)
        return;
    // WM_DESTROY clears the handle after unregistering it, so this cannot unregister it a second
    // time.
    if (r->notify_handle) {
        UnregisterDeviceNotification(r->notify_handle);
        r->notify_handle = nullptr;
    }
    if (r->ctx)
        MorvelInterpContextRelease(r->ctx, 1);
    MorvelHeapFree(r);
    InterlockedDecrement(&live_registrations);
}

void Unlink(Registration *r)
{
    // Without this test, unlinking a record that was never listed would find both neighbours NULL
    // and set reg_first and reg_last to NULL, losing every other registration.
    if (!r->listed)
        return;
    if (r->prev)
        r->prev->next = r->next;
    else
        reg_first = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        reg_last = r->prev;
    r->prev = r->next = nullptr;
    r->listed = 0;
    reg_count--;
}

// Never returns NULL, so callers can hand the result straight to Tcl even though the type comes
// from the broadcast.
const char *DeviceTypeName(DWORD type)
{
    switch (type) {
    case DBT_DEVTYP_OEM: return "oem";
    case DBT_DEVTYP_VOLUME: return "volume";
    case DBT_DEVTYP_PORT: return "port";
    case DBT_DEVTYP_DEVICEINTERFACE: return "deviceinterface";
    case DBT_DEVTYP_HANDLE: return "handle";
    }
    return "unknown";
}

struct CustomName {
    GUID guid;
    const char *name;
};
// Searched linearly by CustomDescription. The names reach the script as they stand, so renaming
// one changes what handlers must compare against.
const CustomName kCustomNames[] = {
    {{0x7373654A, 0x812A, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}}, "io_volume_change"},
    {{0xD16A55E8, 0x1059, 0x11D2, {0x8F, 0xFD, 0x00, 0xA0, 0xC9, 0xA0, 0x6D, 0x32}}, "io_volume_dismount"},
    {{0xE3C5B178, 0x105D, 0x11D2, {0x8F, 0xFD, 0x00, 0xA0, 0xC9, 0xA0, 0x6D, 0x32}}, "io_volume_dismount_failed"},
    {{0xB5804878, 0x1A96, 0x11D2, {0x8F, 0xFD, 0x00, 0xA0, 0xC9, 0xA0, 0x6D, 0x32}}, "io_volume_mount"},
    {{0x50708874, 0xC9AF, 0x11D1, {0x8F, 0xEF, 0x00, 0xA0, 0xC9, 0xA0, 0x6D, 0x32}}, "io_volume_lock"},
    {{0xAE2EED10, 0x0BA8, 0x11D2, {0x8F, 0xFB, 0x00, 0xA0, 0xC9, 0xA0, 0x6D, 0x32}}, "io_volume_lock_failed"},
    {{0x9A8C3D68, 0xD0CB, 0x11D1, {0x8F, 0xEF, 0x00, 0xA0, 0xC9, 0xA0, 0x6D, 0x32}}, "io_volume_unlock"},
    {{0x2DE97F83, 0x4C06, 0x11D2, {0xA5, 0x32, 0x00, 0x60, 0x97, 0x13, 0x05, 0x5A}}, "io_volume_name_change"},
    {{0x2DE97F84, 0x4C06, 0x11D2, {0xA5, 0x32, 0x00, 0x60, 0x97, 0x13, 0x05, 0x5A}}, "io_volume_physical_configuration_change"},
    {{0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}}, "io_volume_device_interface"},
    {{0xD07433C0, 0xA98E, 0x11D2, {0x91, 0x7A, 0x00, 0xA0, 0xC9, 0x06, 0x8F, 0xF3}}, "io_media_arrival"},
    {{0xD07433C1, 0xA98E, 0x11D2, {0x91, 0x7A, 0x00, 0xA0, 0xC9, 0x06, 0x8F, 0xF3}}, "io_media_removal"},
    {{0xD07433F0, 0xA98E, 0x11D2, {0x91, 0x7A, 0x00, 0xA0, 0xC9, 0x06, 0x8F, 0xF3}}, "io_device_becoming_ready"},
    {{0xD07433D0, 0xA98E, 0x11D2, {0x91, 0x7A, 0x00, 0xA0, 0xC9, 0x06, 0x8F, 0xF3}}, "io_device_external_request"},
    {{0xD07433D1, 0xA98E, 0x11D2, {0x91, 0x7A, 0x00, 0xA0, 0xC9, 0x06, 0x8F, 0xF3}}, "io_media_eject_request"},
    {{0x7207877C, 0x90ED, 0x44E5, {0xA0, 0x00, 0x81, 0x42, 0x8D, 0x4C, 0x79, 0xBB}}, "io_drive_requires_cleaning"},
    {{0x852D11EB, 0x4BB8, 0x4507, {0x9D, 0x9B, 0x41, 0x7C, 0xC2, 0xB1, 0xB4, 0x38}}, "io_tape_erase"},
    {{0x11DFF54C, 0x8469, 0x41F9, {0xB3, 0xDE, 0xEF, 0x83, 0x64, 0x87, 0xC5, 0x4A}}, "io_disk_layout_change"},
};

// Lists the same codes that DeviceWindowHandler passes on, so an event added there needs a name
// here too. NULL for any other code; the caller substitutes "unknown".
const char *EventName(DWORD type)
{
    switch (type) {
    case DBT_DEVNODES_CHANGED: return "devnodes_changed";
    case DBT_QUERYCHANGECONFIG: return "querychangeconfig";
    case DBT_CONFIGCHANGED: return "configchanged";
    case DBT_CONFIGCHANGECANCELED: return "configchangecanceled";
    case DBT_DEVICEARRIVAL: return "devicearrival";
    case DBT_DEVICEQUERYREMOVE: return "devicequeryremove";
    case DBT_DEVICEQUERYREMOVEFAILED: return "devicequeryremovefailed";
    case DBT_DEVICEREMOVEPENDING: return "deviceremovepending";
    case DBT_DEVICEREMOVECOMPLETE: return "deviceremovecomplete";
    case DBT_DEVICETYPESPECIFIC: return "devicetypespecific";
    case DBT_CUSTOMEVENT: return "customevent";
    case DBT_USERDEFINED: return "userdefined";
    }
    return nullptr;
}

Tcl_Obj *GuidObj(const GUID &g)
{
    WCHAR text[40];
    // The count includes the terminating NUL: the 38-character braced form returns 39, and 38
    // characters go into the object. A return of 0 gives an empty string.
    int n = StringFromGUID2(g, text, 40);
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)text, n > 0 ? n - 1 : 0);
}

/* A UTF-16 string of at most MAXCHARS starting at P, ending at its NUL or
 * at the bound. */
Tcl_Obj *BoundedWide(const BYTE *p, size_t maxbytes)
{
    // The bound arrives in bytes and is rounded down to whole characters: 7 bytes allow 3, and 0
    // or 1 byte gives an empty string. The loop tests the bound before it reads, so a string
    // without a NUL ends at the bound.
    size_t maxchars = maxbytes / sizeof(WCHAR);
    const WCHAR *w = (const WCHAR *)p;
    size_t n = 0;
    while (n < maxchars && w[n])
        n++;
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)w, (int)n);
}

Tcl_Obj *BoundedNarrow(const BYTE *p, size_t maxbytes)
{
    size_t n = 0;
    while (n < maxbytes && p[n])
        n++;
    return Tcl_NewStringObj((const char *)p, (int)n);
}

/* Appends the device data of the broadcast (SIZE bytes, at least a
 * header) to ARGS. */
void AppendDeviceData(Tcl_Obj *args, const BYTE *data, DWORD size)
{
    const DEV_BROADCAST_HDR *hdr = (const DEV_BROADCAST_HDR *)data;
    // The type name is appended before any size check, so a structure too short for its type still
    // gives the handler that one word, without the fields that would follow.
    Tcl_ListObjAppendElement(nullptr, args, Tcl_NewStringObj(DeviceTypeName(hdr->dbch_devicetype), -1));
    switch (hdr->dbch_devicetype) {
    case DBT_DEVTYP_OEM: {
        // The check reaches the end of the last field read, which covers the earlier fields as
        // well: the second DWORD ends at byte 20, so a size of 19 appends neither number.
        if (size < offsetof(DEV_BROADCAST_OEM, dbco_suppfunc) + sizeof(DWORD))
            break;
        const DEV_BROADCAST_OEM *oem = (const DEV_BROADCAST_OEM *)data;
        Tcl_ListObjAppendElement(nullptr, args, Tcl_NewWideIntObj(oem->dbco_identifier));
        Tcl_ListObjAppendElement(nullptr, args, Tcl_NewWideIntObj(oem->dbco_suppfunc));
        break;
    }
    case DBT_DEVTYP_VOLUME: {
        // Measured to the end of the flags word (18 bytes) rather than by sizeof, which counts
        // trailing padding and would turn away a structure that holds both fields.
        if (size < offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) + sizeof(WORD))
            break;
        const DEV_BROADCAST_VOLUME *vol = (const DEV_BROADCAST_VOLUME *)data;
        Tcl_ListObjAppendElement(nullptr, args, Tcl_NewWideIntObj(vol->dbcv_unitmask));
        Tcl_ListObjAppendElement(nullptr, args, Tcl_NewWideIntObj(vol->dbcv_flags));
        break;
    }
    case DBT_DEVTYP_PORT: {
        // The name takes whatever follows the fixed part. It starts at byte 12, so a size of 20
        // leaves 8 bytes, at most 4 characters, and a size of 12 gives an empty name.
        size_t off = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
        if (size < off)
            break;
        Tcl_ListObjAppendElement(nullptr, args, BoundedWide(data + off, size - off));
        break;
    }
    case DBT_DEVTYP_DEVICEINTERFACE: {
        size_t off = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
        // The class GUID lies directly before the name, so reaching the name's offset proves that
        // the whole GUID is present.
        if (size < off)
            break;
        const DEV_BROADCAST_DEVICEINTERFACE_W *di = (const DEV_BROADCAST_DEVICEINTERFACE_W *)data;
        Tcl_ListObjAppendElement(nullptr, args, GuidObj(di->dbcc_classguid));
        Tcl_ListObjAppendElement(nullptr, args, BoundedWide(data + off, size - off));
        break;
    }
    case DBT_DEVTYP_HANDLE: {
        if (size < offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify) + sizeof(HDEVNOTIFY))
            break;
        const DEV_BROADCAST_HANDLE *h = (const DEV_BROADCAST_HANDLE *)data;
        Tcl_ListObjAppendElement(nullptr, args, OpaqueToTcl(h->dbch_handle, "HANDLE"));
        Tcl_ListObjAppendElement(nullptr, args, OpaqueToTcl(h->dbch_hdevnotify, "HDEVNOTIFY"));
        break;
    }
    }
}

/* The custom event description: {name guid text}, or empty. */
Tcl_Obj *CustomDescription(const BYTE *data, DWORD size)
{
    const DEV_BROADCAST_HDR *hdr = (const DEV_BROADCAST_HDR *)data;
    size_t guid_end = offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid) + sizeof(GUID);
    // The GUID may only be read when the structure is of the handle type and extends to the GUID's
    // end; otherwise the description is an empty object instead of a three-element list.
    if (hdr->dbch_devicetype != DBT_DEVTYP_HANDLE || size < guid_end)
        return Tcl_NewObj();
    const DEV_BROADCAST_HANDLE *h = (const DEV_BROADCAST_HANDLE *)data;
    const char *name = "unknown_guid";
    for (const CustomName &c : kCustomNames)
        if (IsEqualGUID(c.guid, h->dbch_eventguid))
            name = c.name;
    Tcl_Obj *desc = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, desc, Tcl_NewStringObj(name, -1));
    Tcl_ListObjAppendElement(nullptr, desc, GuidObj(h->dbch_eventguid));
    size_t data_off = offsetof(DEV_BROADCAST_HANDLE, dbch_data);
    Tcl_Obj *text = nullptr;
    // The first test proves that the name offset field itself is present, and the sign test must
    // come before the casts to DWORD. The offset counts from the start of the structure and must
    // fall in the variable part: with size 100 and offset 90, 10 bytes remain, at most 5
    // characters. An offset of 100 or more gives no text.
    if (size > data_off && h->dbch_nameoffset > 0 && (DWORD)h->dbch_nameoffset >= data_off &&
        (DWORD)h->dbch_nameoffset < size)
        text = BoundedWide(data + h->dbch_nameoffset, size - (DWORD)h->dbch_nameoffset);
    // An absent text becomes an empty element, so a non-empty description has three elements
    // whether or not there was a text.
    Tcl_ListObjAppendElement(nullptr, desc, text ? text : Tcl_NewObj());
    return desc;
}

/* Interpreter thread. */
int DeliverDeviceEvent(MorvelCallbackRecord *base)
{
    DeviceRecord *rec = (DeviceRecord *)base;
    MorvelInterpContext *ctx = base->ctx;
    // The interpreter can go away between queuing and delivery. The non-zero return makes the
    // event procedure record a failure, which a waiting Deliver treats as consent.
    if (ctx->owner_interp == nullptr || Tcl_InterpDeleted(ctx->owner_interp)) {
        base->status = 5023;
        MorvelClearResult(&base->answer);
        return 1;
    }
    const char *event = EventName(rec->event_type);
    Tcl_Obj *args = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(args);
    Tcl_ListObjAppendElement(nullptr, args, Tcl_NewStringObj("morvel::_device_notification_handler", -1));
    Tcl_ListObjAppendElement(nullptr, args, Tcl_NewWideIntObj((Tcl_WideInt)base->event_words[1]));
    Tcl_ListObjAppendElement(nullptr, args, Tcl_NewStringObj(event ? event : "unknown", -1));
    const BYTE *data = (const BYTE *)rec->data;
    DWORD size = rec->data_size;
    // Events without a structure have size 0 and stop at three words: handler name, registration
    // id and event name.
    if (size >= sizeof(DEV_BROADCAST_HDR)) {
        // These codes are consecutive, 0x8000 to 0x8005, so a range test covers all six device
        // events; the custom event, 0x8006, falls just outside and is handled below.
        if (rec->event_type >= DBT_DEVICEARRIVAL && rec->event_type <= DBT_DEVICETYPESPECIFIC) {
            AppendDeviceData(args, data, size);
        } else if (rec->event_type == DBT_CUSTOMEVENT) {
            const DEV_BROADCAST_HDR *hdr = (const DEV_BROADCAST_HDR *)data;
            Tcl_ListObjAppendElement(nullptr, args,
                                     Tcl_NewStringObj(DeviceTypeName(hdr->dbch_devicetype), -1));
            Tcl_ListObjAppendElement(nullptr, args, CustomDescription(data, size));
        } else if (rec->event_type == DBT_USERDEFINED) {
            // This name is read as narrow text, unlike the port and interface names. A structure
            // that ends at the header still yields an empty argument.
            size_t off = offsetof(_DEV_BROADCAST_USERDEFINED, dbud_szName);
            Tcl_ListObjAppendElement(nullptr, args,
                                     size > off ? BoundedNarrow(data + off, size - off) : Tcl_NewObj());
        }
    }
    int objc;
    Tcl_Obj **objv;
    // objv points into the list's own storage, so args must stay referenced and unchanged until
    // the evaluation has returned.
    Tcl_ListObjGetElements(nullptr, args, &objc, &objv);
    // Only these two events have a sender waiting for a yes or no, so only they ask for a boolean.
    // An answer that does not convert makes rc 1 and ends up as consent in Deliver.
    bool query = rec->event_type == DBT_QUERYCHANGECONFIG || rec->event_type == DBT_DEVICEQUERYREMOVE;
    int rc = MorvelCallbackEvalHandler(base, objc, objv, query ? RK_BOOLEAN : RK_NOTHING);
    Tcl_DecrRefCount(args);
    // Nobody waits for a plain notification, so its outcome is replaced by success with a true
    // answer. Clearing the answer first frees the message a failed handler left there.
    if (!query) {
        base->status = 0;
        MorvelClearResult(&base->answer);
        base->answer.kind = RK_BOOLEAN;
        base->answer.payload.as_int = 1;
        rc = 0;
    }
    return rc;
}

/* Device thread: queues EVENT_TYPE for R with a copy of the broadcast
 * (HDR, already checked, or NULL). Returns the window procedure's answer. */
LRESULT Deliver(Registration *r, DWORD event_type, const DEV_BROADCAST_HDR *hdr, bool query)
{
    // Only an early way out: the interpreter may still go away after this test, so
    // DeliverDeviceEvent checks again in its own thread.
    if (r->ctx == nullptr || r->ctx->owner_interp == nullptr)
        return TRUE;
    DWORD size = hdr ? hdr->dbch_size : 0;
    // The broadcast is valid only while its message is being handled, and a plain notification
    // returns before the handler runs, so the bytes must be copied. CheckedHeader caps size at
    // 65536, so the sum cannot overflow, and the extra DWORD leaves room for data even at size 0.
    DeviceRecord *rec = (DeviceRecord *)MorvelCallbackAlloc(
        r->ctx, DeliverDeviceEvent, offsetof(DeviceRecord, data) + size + sizeof(DWORD));
    rec->base.event_words[1] = r->id;
    rec->base.status = 0;
    rec->event_type = event_type;
    rec->data_size = size;
    if (size)
        memcpy(rec->data, hdr, size);
    if (!query) {
        // The interpreter thread may deliver and free the record before this call returns, so rec
        // must not be touched afterwards.
        MorvelCallbackQueue(r->ctx, &rec->base, 0, nullptr);
        return TRUE;
    }
    MorvelCallbackRecord *answered;
    DWORD timeout = (DWORD)InterlockedCompareExchange(&morvel_device_query_timeout_ms, 0, 0);
    // A limit of 0 would make the queue call asynchronous and lose the answer, so a setting of 0
    // becomes 1 ms.
    DWORD status = MorvelCallbackQueue(r->ctx, &rec->base, timeout ? timeout : 1, &answered);
    // Consent is the default: a time-out, a handler error or an unusable answer leaves it TRUE,
    // and only an explicit false from the script denies the query.
    LRESULT result = TRUE;
    if (answered) {
        /* A refusal must be the broadcast's own deny value to count. */
        if (status == 0 && answered->answer.kind == RK_BOOLEAN && answered->answer.payload.as_int == 0)
            result = BROADCAST_QUERY_DENY;
        MorvelCallbackRelease(answered, 1);
    }
    return result;
}

/* The broadcast header of a device message, or NULL when there is none or
 * it does not hold together. */
const DEV_BROADCAST_HDR *CheckedHeader(LPARAM lparam)
{
    const DEV_BROADCAST_HDR *hdr = (const DEV_BROADCAST_HDR *)lparam;
    if (hdr == nullptr)
        return nullptr;
    // With a 12-byte header, sizes 12 to 65536 pass. The upper limit also bounds the allocation
    // and copy in Deliver.
    if (hdr->dbch_size < sizeof(DEV_BROADCAST_HDR) || hdr->dbch_size > kMaxBroadcast)
        return nullptr;
    return hdr;
}

LRESULT DeviceWindowHandler(MorvelInterpContext *, void *user_data, HWND, UINT message,
                            WPARAM wparam, LPARAM lparam)
{
    Registration *r = (Registration *)user_data;
    if (r == nullptr)
        return 0;
    // The single teardown path, reached from removal, detaching and a failed SetUp. A record that
    // was never listed gives back one reference here, and the message's own reference keeps it
    // alive until SetUp has returned.
    if (message == WM_DESTROY) {
        r->window = nullptr;
        if (r->notify_handle) {
            UnregisterDeviceNotification(r->notify_handle);
            r->notify_handle = nullptr;
        }
        int refs = 1;   /* the window's */
        if (r->listed) {
            Unlink(r);
            refs++;
        }
        // Both references go in one call because the record may be freed by it; nothing may touch
        // r afterwards.
        ReleaseRegistration(r, refs);
        return 0;
    }
    if (message != WM_DEVICECHANGE)
        return 0;
    DWORD event_type = (DWORD)wparam;
    switch (event_type) {
    case DBT_DEVNODES_CHANGED:
    case DBT_CONFIGCHANGED:
    case DBT_CONFIGCHANGECANCELED:
        return Deliver(r, event_type, nullptr, false);
    case DBT_QUERYCHANGECONFIG:
        return Deliver(r, event_type, nullptr, true);
    case DBT_DEVICEARRIVAL:
    case DBT_DEVICEQUERYREMOVE:
    case DBT_DEVICEQUERYREMOVEFAILED:
    case DBT_DEVICEREMOVEPENDING:
    case DBT_DEVICEREMOVECOMPLETE:
    case DBT_DEVICETYPESPECIFIC: {
        const DEV_BROADCAST_HDR *hdr = CheckedHeader(lparam);
        // A window also sees broadcasts about other kinds of device, so anything but the
        // registered type is dropped with TRUE, which counts as consent for a query.
        if (hdr == nullptr || hdr->dbch_devicetype != r->device_type)
            return TRUE;
        if (r->device_type == DBT_DEVTYP_DEVICEINTERFACE && r->has_guid) {
            const DEV_BROADCAST_DEVICEINTERFACE_W *di = (const DEV_BROADCAST_DEVICEINTERFACE_W *)hdr;
            // The size test comes first because the header check proves only 12 bytes, and the
            // GUID lies beyond them. Without a class GUID in the registration, every interface
            // class passes.
            if (hdr->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) ||
                !IsEqualGUID(di->dbcc_classguid, r->class_guid))
                return TRUE;
        }
        return Deliver(r, event_type, hdr, event_type == DBT_DEVICEQUERYREMOVE);
    }
    case DBT_CUSTOMEVENT:
    case DBT_USERDEFINED:
        // Here a missing or malformed structure does not drop the event: the NULL header makes
        // Deliver send it with size 0. The registered device type is not compared either.
        return Deliver(r, event_type, CheckedHeader(lparam), false);
    }
    return TRUE;
}

/* Device thread: window, notification registration, list. */
void SetUp(Registration *r)
{
    HWND window;
    // On failure only the message's reference exists, and the loop's release then frees the
    // record. The id already returned to the script matches nothing in the list, so removing it
    // later does nothing.
    if (MorvelSpawnHiddenWindow(nullptr, DeviceWindowHandler, r, &window) != 0)
        return;
    r->window = window;
    // Taken before registration is attempted, so that the DestroyWindow on the failure path has a
    // matching reference to drop.
    r->refcount++;   /* the window's */
    // Remains true for types that need no registration call; such a window is listed directly.
    bool ok = true;
    if (r->device_type == DBT_DEVTYP_HANDLE) {
        DEV_BROADCAST_HANDLE filter;
        memset(&filter, 0, sizeof(filter));
        filter.dbch_size = sizeof(filter);
        filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
        filter.dbch_handle = r->device_handle;
        r->notify_handle = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        ok = r->notify_handle != nullptr;
    } else if (r->device_type == DBT_DEVTYP_DEVICEINTERFACE) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter;
        memset(&filter, 0, sizeof(filter));
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        if (r->has_guid) {
            filter.dbcc_classguid = r->class_guid;
            r->notify_handle = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
            ok = r->notify_handle != nullptr;
        } else if (morvel_os_version.dwMajorVersion == 5 && morvel_os_version.dwMinorVersion == 0) {
            ok = false;   /* no all-classes registration on that system */
        } else {
            r->notify_handle = RegisterDeviceNotificationW(
                window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
            ok = r->notify_handle != nullptr;
        }
    }
    if (!ok) {
        /* WM_DESTROY gives back the window's reference and nothing else. */
        DestroyWindow(window);
        return;
    }
    r->prev = reg_last;
    r->next = nullptr;
    if (reg_last)
        reg_last->next = r;
    else
        reg_first = r;
    reg_last = r;
    reg_count++;
    r->listed = 1;
    r->refcount++;   /* the list's */
}

unsigned __stdcall DeviceThread(void *)
{
    reg_first = reg_last = nullptr;
    reg_count = 0;
    MSG msg;
    // Forces the system to create this thread's message queue. Posting to a thread without a queue
    // fails, so this must precede publishing the thread id and signalling the start.
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    device_thread_id = GetCurrentThreadId();
    SetEvent(start_event);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Messages with a window go to their window procedure. The three private messages are
        // posted to the thread and have no window, so dispatching them would lose them.
        if (msg.hwnd != nullptr) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        if (msg.message == kMsgAdd) {
            Registration *r = (Registration *)msg.wParam;
            SetUp(r);
            ReleaseRegistration(r, 1);   /* the message's */
        } else if (msg.message == kMsgRemove) {
            unsigned long long id = (unsigned long long)msg.wParam;
            for (Registration *r = reg_first; r; r = r->next) {
                if (r->id == id) {
                    // DestroyWindow runs WM_DESTROY before it returns, which normally frees r. The
                    // loop must therefore leave at once instead of reading r->next.
                    DestroyWindow(r->window);
                    break;
                }
            }
        } else if (msg.message == kMsgDetach) {
            MorvelInterpContext *ctx = (MorvelInterpContext *)msg.wParam;
            for (Registration *r = reg_first; r;) {
                // Read in advance, because destroying the window can free r.
                Registration *next = r->next;
                if (r->ctx == ctx)
                    DestroyWindow(r->window);
                r = next;
            }
            // Released only after the walk, so the context's memory cannot be freed and its
            // address reused while records are still being compared with it.
            MorvelInterpContextRelease(ctx, 1);   /* taken by the poster */
        }
    }
    device_thread_id = 0;
    return 0;
}

// Run through MorvelDoOnce; returns 0 once the thread can receive messages, else 1 with the reason
// in start_error.
int StartThread(void *)
{
    start_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (start_event == nullptr) {
        start_error = GetLastError();
        return 1;
    }
    uintptr_t t = _beginthreadex(nullptr, 0, DeviceThread, nullptr, 0, nullptr);
    if (t == 0) {
        start_error = GetLastError();
        if (start_error == 0)
            start_error = ERROR_NOT_ENOUGH_MEMORY;
        CloseHandle(start_event);
        return 1;
    }
    // Closing the handle does not end the thread; nothing joins it later.
    CloseHandle((HANDLE)t);
    DWORD wait = WaitForSingleObject(start_event, 5000);
    if (wait != WAIT_OBJECT_0) {
        /* The thread may still signal it: the event stays open. */
        start_error = wait == WAIT_FAILED ? GetLastError() : ERROR_TIMEOUT;
        return 1;
    }
    CloseHandle(start_event);
    return 0;
}

int EnsureThread(Tcl_Interp *interp)
{
    if (!morvel_tcl_threaded) {
        Tcl_SetObjResult(interp,
                         Tcl_NewStringObj("This command requires a threaded build of Tcl.", -1));
        return TCL_ERROR;
    }
    // Start failures reach the script as a Windows error, with a fallback code in case start_error
    // is still 0.
    if (!MorvelDoOnce(&thread_once, StartThread, nullptr))
        return RaiseWindowsError(interp, start_error ? start_error : ERROR_INVALID_FUNCTION);
    return TCL_OK;
}

} // namespace

int MorvelDeviceNotifyRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, int objc,
                               Tcl_Obj *const objv[])
{
    using namespace MorvelArg;
    if (EnsureThread(interp) != TCL_OK)
        return TCL_ERROR;
    int type;
    const WCHAR *guid_text;
    HANDLE handle;
    if (MorvelGetArgs(interp, objc, objv, Int(&type), WStr(&guid_text), Opaque(&handle, nullptr),
                      End()) != TCL_OK)
        return TCL_ERROR;
    GUID guid = {};
    int has_guid = 0;
    // An empty text means no class filter; a non-empty one must parse as a GUID, or the command
    // fails before anything is allocated.
    if (guid_text[0]) {
        HRESULT hr = CLSIDFromString((LPCOLESTR)guid_text, &guid);
        if (FAILED(hr))
            return RaiseWindowsError(interp, (DWORD)hr);
        has_guid = 1;
    }
    // SetUp and the teardown rely on the zeroed fields: not listed, no neighbours, no window, no
    // notification handle.
    Registration *r = (Registration *)HeapAllocZeroedOrPanic(sizeof(Registration));
    InterlockedIncrement(&live_registrations);
    r->ctx = ctx;
    MorvelInterpContextRef(ctx, 1);
    MorvelCallbackPrepare(ctx);
    r->device_type = (DWORD)type;
    r->class_guid = guid;
    r->has_guid = has_guid;
    r->device_handle = handle;
    r->id = MorvelNewId();
    r->refcount = 1;   /* the message's */
    // Copied now because the device thread may set up, fail and free the record as soon as the
    // post succeeds.
    unsigned long long id = r->id;
    // On failure the device thread never saw the record, so it is still owned here and is undone
    // by hand, step for step.
    if (!PostThreadMessageW(device_thread_id, kMsgAdd, (WPARAM)r, 0)) {
        DWORD err = GetLastError();
        MorvelInterpContextRelease(ctx, 1);
        MorvelHeapFree(r);
        InterlockedDecrement(&live_registrations);
        return RaiseWindowsError(interp, err);
    }
    // Success means that the request was queued. The window and the system registration are made
    // later on the device thread.
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)id));
    return TCL_OK;
}

int MorvelDeviceNotifyUnregister(Tcl_Interp *interp, MorvelInterpContext *,
                                 unsigned long long id)
{
    if (EnsureThread(interp) != TCL_OK)
        return TCL_ERROR;
    // Also only a request: an unknown id is silently ignored, and events queued before the device
    // thread acts can still reach the handler after this returns.
    if (!PostThreadMessageW(device_thread_id, kMsgRemove, (WPARAM)id, 0))
        return RaiseLastWindowsError(interp);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

void MorvelDeviceNotifyDetach(MorvelInterpContext *ctx)
{
    // Unlike the script commands, this does not start the thread: without a running one there are
    // no registrations to remove.
    if (InterlockedCompareExchange(&thread_once, 0, 0) != 2 || device_thread_id == 0)
        return;
    // Taken before the post because the device thread may process the message and release the
    // reference immediately.
    MorvelInterpContextRef(ctx, 1);
    if (!PostThreadMessageW(device_thread_id, kMsgDetach, (WPARAM)ctx, 0))
        MorvelInterpContextRelease(ctx, 1);
}

long MorvelDeviceNotifyLiveCount()
{
    // Exchanging 0 for 0 is just an atomic read. Teardown happens on the device thread, so the
    // count can drop some time after an unregister or detach has returned.
    return InterlockedCompareExchange(&live_registrations, 0, 0);
}
