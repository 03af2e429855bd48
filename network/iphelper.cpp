/*
 * iphelper.cpp --
 *
 *	The IPv4 configuration and connection tables of the IP helper
 *	interface as dispatcher cases: network parameters, adapters,
 *	interfaces, addresses, the ARP and route tables, best route and
 *	interface, the TCP and UDP endpoint tables (plain, owner process, owner
 *	module), the two address argument forms, and the synchronous name
 *	lookups that share them.
 *
 *	Every system row becomes a positional list in the order of the system
 *	structure. Tables whose size the system reports are read into scratch
 *	frames that are closed on every path.
 *
 *	Entry points that older systems (and Wine) lack are looked up in
 *	iphlpapi by name at first use; a found address is kept for the life of
 *	the process in an atomic slot (any thread may fill it, the value is the
 *	same for all), a missing one is looked up again next time. Linking them
 *	at build time would bind the module to whatever the loader offers, so
 *	they are never called directly.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include "core/seh_guard.h"
#include "network/network.h"
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <atomic>
#include <initializer_list>
#include <cstring>
#include <cstdio>

using namespace MorvelArg;

/* ---- Run-time entry points --------------------------------------------- */

namespace {

// These types stand in for the prototypes of functions reached only through GetProcAddress, so the
// compiler cannot check them against the system. WINAPI matters on 32-bit builds, where a
// mismatched calling convention or argument count would unbalance the stack. The last argument is
// reserved, and ExtendedCallFn passes 0 for it.
typedef DWORD(WINAPI *ExtendedTableFn)(PVOID, PDWORD, BOOL, ULONG, int, ULONG);
typedef DWORD(WINAPI *AllocateExTableFn)(PVOID *, BOOL, HANDLE, DWORD, DWORD);
typedef DWORD(WINAPI *OwnerModuleFn)(PVOID, int, PVOID, PDWORD);

// Each value is the index of its entry in both optional_names and optional_entries. A new entry
// goes before OPTIONAL_ENTRY_COUNT, which sizes both arrays, and its name must be put at the same
// position in optional_names.
enum EntryId {
    GET_EXTENDED_TCP_TABLE,
    GET_EXTENDED_UDP_TABLE,
    ALLOCATE_TCP_EX_TABLE,
    ALLOCATE_UDP_EX_TABLE,
    OWNER_MODULE_FROM_TCP,
    OWNER_MODULE_FROM_UDP,
    OPTIONAL_ENTRY_COUNT
};

// The order must follow EntryId. A swapped pair would still resolve, but Entry would then hand out
// a function under the wrong signature or for the wrong protocol.
const char *const optional_names[OPTIONAL_ENTRY_COUNT] = {
    "GetExtendedTcpTable",         "GetExtendedUdpTable",
    "AllocateAndGetTcpExTableFromStack", "AllocateAndGetUdpExTableFromStack",
    "GetOwnerModuleFromTcpEntry",  "GetOwnerModuleFromUdpEntry",
};

/* Found addresses; NULL until found. Any thread. */
std::atomic<FARPROC> optional_entries[OPTIONAL_ENTRY_COUNT];

// Tries the cached slot first, then the export table of iphlpapi. Two threads may both miss and
// both look the name up; they store the same address, so no lock is needed.
FARPROC LookupEntry(EntryId which)
{
    FARPROC fn = optional_entries[which].load(std::memory_order_acquire);
    if (fn)
        return fn;
    // GetModuleHandleA succeeds when the library is already mapped and takes no reference.
    // LoadLibraryA runs only otherwise, and its reference is never given back, which keeps the
    // cached addresses valid.
    HMODULE module = GetModuleHandleA("iphlpapi.dll");
    if (module == nullptr)
        module = LoadLibraryA("iphlpapi.dll");
    if (module == nullptr)
        return nullptr;
    // A null result goes to the caller without being stored, since a null slot already means not
    // found yet. Callers therefore have to be ready for null on every call.
    fn = GetProcAddress(module, optional_names[which]);
    if (fn)
        optional_entries[which].store(fn, std::memory_order_release);
    return fn;
}

// Nothing verifies that F suits WHICH: the caller pairs them, for example OwnerModuleFn with
// OWNER_MODULE_FROM_TCP. A missing entry comes out as a null F, which each caller tests before
// calling through it.
template <typename F>
F Entry(EntryId which)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(LookupEntry(which)));
}

} // namespace

/* ---- Address forms ----------------------------------------------------- */

int MorvelIpAddrFromObj(Tcl_Interp *interp, Tcl_Obj *obj, DWORD *addr)
{
    // The value stays in network byte order, which is what the address fields of the system rows
    // hold, so it can be stored in them directly. inet_addr also takes shortened forms: "10.1"
    // becomes 10.0.0.1.
    const char *s = Tcl_GetString(obj);
    DWORD value = inet_addr(s);
    /* INADDR_NONE is both the failure and the broadcast address. */
    if (value == INADDR_NONE && !(s[0] == '2' && strcmp(s, "255.255.255.255") == 0)) {
        // INTERP may be null, in which case the failure is silent. The output is not written on
        // failure, so a caller must not read it after TCL_ERROR.
        if (interp)
            Tcl_AppendResult(interp, "Invalid IP address format: ", s, (char *)nullptr);
        return TCL_ERROR;
    }
    *addr = value;
    return TCL_OK;
}

Tcl_Obj *MorvelObjFromIpAddr(DWORD addr)
{
    const unsigned char *b = (const unsigned char *)&addr;
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return Tcl_NewStringObj(text, -1);
}

namespace {

// The rows keep a port in network order in the low half of a DWORD, and the upper half may hold
// leftovers, hence the mask. Port 80 reads as 0x5000 on a little-endian machine, and ntohs turns
// that into 0x0050, which is 80.
Tcl_Obj *PortObj(DWORD port)
{
    return Tcl_NewIntObj(ntohs((u_short)(port & 0xFFFF)));
}

// Widens before making the object, so a counter above 2147483647 stays positive: 0xFFFFFFFF
// becomes 4294967295. IntObj would give -1 for the same bits.
Tcl_Obj *UintObj(DWORD v)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)v);
}

// Keeps the 32 bits but shows them as signed, so a field with its top bit set appears negative to
// the script. Use UintObj where the full unsigned range has to be preserved.
Tcl_Obj *IntObj(DWORD v)
{
    return Tcl_NewIntObj((int)v);
}

/* Bytes of a physical address, LEN clamped to the array. */
Tcl_Obj *PhysAddrObj(const BYTE *bytes, DWORD len, DWORD capacity)
{
    // A row may state a length larger than its array; without the clamp the copy would run into
    // the fields behind it. With a capacity of 8, a length of 6 yields 6 bytes and a length of 20
    // yields 8.
    return Tcl_NewByteArrayObj(bytes, (int)(len < capacity ? len : capacity));
}

/* A string in the system's narrow code page. */
Tcl_Obj *NarrowObj(const char *s, int len)
{
    // A null encoding means Tcl's system encoding. Tcl_NewStringObj copies the converted text, so
    // the DString can be freed before the object is returned.
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, s, len, &ds);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

/* The first LEN bytes of a fixed array, or up to its first NUL. */
Tcl_Obj *FixedNarrowObj(const char *s, size_t capacity)
{
    // The bound is tested before the byte is read, so an array filled to its end without a NUL is
    // not overrun. An array that starts with NUL gives an empty string.
    size_t n = 0;
    while (n < capacity && s[n])
        ++n;
    return NarrowObj(s, (int)n);
}

// The list takes its own reference to each item, so freshly made objects can be passed directly
// and are owned by the list afterwards. Only the pointers are copied out of the initializer array,
// which need not outlive the call.
Tcl_Obj *ListOf(std::initializer_list<Tcl_Obj *> items)
{
    return Tcl_NewListObj((int)items.size(), items.begin());
}

/* The address strings of an IP_ADDR_STRING chain whose address is set. */
Tcl_Obj *AddrStringListObj(const IP_ADDR_STRING *entry)
{
    // The head entry is embedded in the system structure and the Next pointers lead to further
    // entries in the same block. The walk must therefore finish before the block that holds the
    // structure is released. A chain without any set address gives an empty list.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (; entry; entry = entry->Next)
        if (entry->IpAddress.String[0])
            Tcl_ListObjAppendElement(nullptr, list,
                                     FixedNarrowObj(entry->IpAddress.String,
                                                    sizeof entry->IpAddress.String));
    return list;
}

// Reads only the head of the chain and ignores Next, so a second gateway, for instance, does not
// show up. An unset address becomes an empty string, which keeps the position of the fields behind
// it.
Tcl_Obj *FirstAddrStringObj(const IP_ADDR_STRING &entry)
{
    return FixedNarrowObj(entry.IpAddress.String, sizeof entry.IpAddress.String);
}

/* ---- Rows -------------------------------------------------------------- */

Tcl_Obj *TcpRowObj(const MIB_TCPROW &row)
{
    // These five elements are in the order that TcpRowFromObj reads back, so a row listed here can
    // be edited by a script and passed to SetTcpEntry. A change of order has to be made in both
    // places.
    return ListOf({IntObj(row.dwState), MorvelObjFromIpAddr(row.dwLocalAddr),
                   PortObj(row.dwLocalPort), MorvelObjFromIpAddr(row.dwRemoteAddr),
                   PortObj(row.dwRemotePort)});
}

// Same first five elements as TcpRowObj with the owning process id as the sixth. TcpRowFromObj
// insists on exactly five, so a script has to drop the id before giving such a row to SetTcpEntry.
Tcl_Obj *TcpPidRowObj(const MIB_TCPROW_OWNER_PID &row)
{
    return ListOf({IntObj(row.dwState), MorvelObjFromIpAddr(row.dwLocalAddr),
                   PortObj(row.dwLocalPort), MorvelObjFromIpAddr(row.dwRemoteAddr),
                   PortObj(row.dwRemotePort), IntObj(row.dwOwningPid)});
}

Tcl_Obj *UdpRowObj(const MIB_UDPROW &row)
{
    return ListOf({MorvelObjFromIpAddr(row.dwLocalAddr), PortObj(row.dwLocalPort)});
}

Tcl_Obj *UdpPidRowObj(const MIB_UDPROW_OWNER_PID &row)
{
    return ListOf({MorvelObjFromIpAddr(row.dwLocalAddr), PortObj(row.dwLocalPort),
                   IntObj(row.dwOwningPid)});
}

/* Name and path of the module owning a row; both empty when the system
 * lacks the lookup or it fails. */
void OwnerModuleObjs(OwnerModuleFn fn, void *row, Tcl_Obj **name, Tcl_Obj **path)
{
    // On success these point into the local buffer, so both strings must be copied into Tcl
    // objects before the function returns. They stay null on every failure, which is what selects
    // the empty objects below.
    const WCHAR *module_name = nullptr, *module_path = nullptr;
    // The union gives the byte array the alignment of the structure and leaves room behind it for
    // the strings its pointers refer to. A result that does not fit counts as a failed lookup;
    // there is no second try with a larger buffer.
    union {
        TCPIP_OWNER_MODULE_BASIC_INFO info;
        BYTE bytes[1056];
    } buffer;
    DWORD size = sizeof buffer;
    if (fn && fn(row, TCPIP_OWNER_MODULE_INFO_BASIC, &buffer, &size) == NO_ERROR) {
        module_name = buffer.info.pModuleName;
        module_path = buffer.info.pModulePath;
    }
    *name = module_name ? Tcl_NewUnicodeObj((const Tcl_UniChar *)module_name, -1) : Tcl_NewObj();
    *path = module_path ? Tcl_NewUnicodeObj((const Tcl_UniChar *)module_path, -1) : Tcl_NewObj();
}

// The row is taken by non-const reference because the owner lookup wants a plain PVOID. This works
// with the rows of a TableCopy, which are private and writable, whereas SortedTableCase supplies
// const rows.
Tcl_Obj *TcpModuleRowObj(MIB_TCPROW_OWNER_MODULE &row)
{
    Tcl_Obj *name, *path;
    // Runs once per row, but after the first success the lookup is a single atomic load. On a
    // system without the function each row repeats the search and ends with an empty name and
    // path.
    OwnerModuleObjs(Entry<OwnerModuleFn>(OWNER_MODULE_FROM_TCP), &row, &name, &path);
    return ListOf({IntObj(row.dwState), MorvelObjFromIpAddr(row.dwLocalAddr),
                   PortObj(row.dwLocalPort), MorvelObjFromIpAddr(row.dwRemoteAddr),
                   PortObj(row.dwRemotePort), IntObj(row.dwOwningPid),
                   Tcl_NewWideIntObj((Tcl_WideInt)row.liCreateTimestamp.QuadPart), name, path});
}

Tcl_Obj *UdpModuleRowObj(MIB_UDPROW_OWNER_MODULE &row)
{
    Tcl_Obj *name, *path;
    OwnerModuleObjs(Entry<OwnerModuleFn>(OWNER_MODULE_FROM_UDP), &row, &name, &path);
    return ListOf({MorvelObjFromIpAddr(row.dwLocalAddr), PortObj(row.dwLocalPort),
                   IntObj(row.dwOwningPid),
                   Tcl_NewWideIntObj((Tcl_WideInt)row.liCreateTimestamp.QuadPart), name, path});
}

// Builds the row used by both GetIfEntry and GetIfTable, so the two commands agree on positions.
// The first element is an empty placeholder that keeps the later ones aligned with the structure;
// scripts index by position, so elements must not be dropped or reordered.
Tcl_Obj *IfRowObj(const MIB_IFROW &row)
{
    // The stated length is cut to the array size first, so the check of the last byte stays inside
    // the array. The length may count a terminating NUL, which must not reach the script: "Eth"
    // stored with length 4 is reduced to 3. The test for zero keeps dlen - 1 from wrapping.
    DWORD dlen = row.dwDescrLen < MAXLEN_IFDESCR ? row.dwDescrLen : MAXLEN_IFDESCR;
    if (dlen > 0 && row.bDescr[dlen - 1] == 0)
        --dlen;
    Tcl_Obj *items[] = {
        Tcl_NewObj(),
        IntObj(row.dwIndex),
        IntObj(row.dwType),
        IntObj(row.dwMtu),
        IntObj(row.dwSpeed),
        PhysAddrObj(row.bPhysAddr, row.dwPhysAddrLen, MAXLEN_PHYSADDR),
        IntObj(row.dwAdminStatus),
        IntObj(row.dwOperStatus),
        IntObj(row.dwLastChange),
        UintObj(row.dwInOctets),
        UintObj(row.dwInUcastPkts),
        UintObj(row.dwInNUcastPkts),
        UintObj(row.dwInDiscards),
        UintObj(row.dwInErrors),
        IntObj(row.dwInUnknownProtos),
        UintObj(row.dwOutOctets),
        UintObj(row.dwOutUcastPkts),
        UintObj(row.dwOutNUcastPkts),
        UintObj(row.dwOutDiscards),
        UintObj(row.dwOutErrors),
        IntObj(row.dwOutQLen),
        NarrowObj((const char *)row.bDescr, (int)dlen),
    };
    return Tcl_NewListObj((int)(sizeof items / sizeof items[0]), items);
}

Tcl_Obj *IpAddrRowObj(const MIB_IPADDRROW &row)
{
    return ListOf({MorvelObjFromIpAddr(row.dwAddr), IntObj(row.dwIndex),
                   MorvelObjFromIpAddr(row.dwMask), MorvelObjFromIpAddr(row.dwBCastAddr),
                   IntObj(row.dwReasmSize)});
}

Tcl_Obj *IpNetRowObj(const MIB_IPNETROW &row)
{
    return ListOf({IntObj(row.dwIndex), PhysAddrObj(row.bPhysAddr, row.dwPhysAddrLen, MAXLEN_PHYSADDR),
                   MorvelObjFromIpAddr(row.dwAddr), IntObj(row.dwType)});
}

// Serves both GetBestRoute and GetIpForwardTable, so a route has the same fourteen positions
// whichever command produced it.
Tcl_Obj *ForwardRowObj(const MIB_IPFORWARDROW &row)
{
    Tcl_Obj *items[] = {
        MorvelObjFromIpAddr(row.dwForwardDest), MorvelObjFromIpAddr(row.dwForwardMask),
        IntObj(row.dwForwardPolicy),            MorvelObjFromIpAddr(row.dwForwardNextHop),
        IntObj(row.dwForwardIfIndex),           IntObj(row.dwForwardType),
        IntObj(row.dwForwardProto),             IntObj(row.dwForwardAge),
        IntObj(row.dwForwardNextHopAS),         IntObj(row.dwForwardMetric1),
        IntObj(row.dwForwardMetric2),           IntObj(row.dwForwardMetric3),
        IntObj(row.dwForwardMetric4),           IntObj(row.dwForwardMetric5),
    };
    return Tcl_NewListObj((int)(sizeof items / sizeof items[0]), items);
}

// Every string is copied out of the adapter structure, so the result stays valid once the caller's
// block is gone. The addresses become a nested list of {address mask context}, while gateway, DHCP
// and WINS servers are reduced to their first entry.
Tcl_Obj *AdapterRowObj(const IP_ADAPTER_INFO &a)
{
    Tcl_Obj *addrs = Tcl_NewListObj(0, nullptr);
    for (const IP_ADDR_STRING *e = &a.IpAddressList; e; e = e->Next) {
        if (!e->IpAddress.String[0])
            continue;
        Tcl_ListObjAppendElement(
            nullptr, addrs,
            ListOf({FixedNarrowObj(e->IpAddress.String, sizeof e->IpAddress.String),
                    FixedNarrowObj(e->IpMask.String, sizeof e->IpMask.String),
                    IntObj(e->Context)}));
    }
    Tcl_Obj *items[] = {
        FixedNarrowObj(a.AdapterName, sizeof a.AdapterName),
        FixedNarrowObj(a.Description, sizeof a.Description),
        PhysAddrObj(a.Address, a.AddressLength, MAX_ADAPTER_ADDRESS_LENGTH),
        IntObj(a.Index),
        IntObj(a.Type),
        IntObj(a.DhcpEnabled),
        addrs,
        FirstAddrStringObj(a.GatewayList),
        FirstAddrStringObj(a.DhcpServer),
        IntObj(a.HaveWins),
        FirstAddrStringObj(a.PrimaryWinsServer),
        FirstAddrStringObj(a.SecondaryWinsServer),
        Tcl_NewWideIntObj((Tcl_WideInt)a.LeaseObtained),
        Tcl_NewWideIntObj((Tcl_WideInt)a.LeaseExpires),
    };
    return Tcl_NewListObj((int)(sizeof items / sizeof items[0]), items);
}

// Hands a new object to the interpreter, which holds the reference from here on. Cases that set
// the interpreter result this way return TCL_OK, while those that fill a MorvelResult return
// MORVEL_RESULT_RECORD.
int SetList(Tcl_Interp *interp, Tcl_Obj *obj)
{
    Tcl_SetObjResult(interp, obj);
    return TCL_OK;
}

/* No words may follow the ones the frame converted. */
int NoMoreWords(MorvelCall &call)
{
    return MorvelGetArgs(call.interp, call.argc, call.argv, End());
}

/* ---- Tables whose size the system reports ------------------------------- */

/* A scratch block that can be replaced by a larger one; the frame of the
 * current block is closed when it is replaced and when the owner ends. */
class GrowingBlock {
public:
    // Nothing is allocated yet: data() is null and size() is 0 until the first Take. The memory
    // comes from the scratch stack of the call's context, so frames opened on it have to be closed
    // in reverse order.
    explicit GrowingBlock(MorvelCall &call) : lifo_(&call.ctx->scratch_lifo) {}
    ~GrowingBlock() { Release(); }
    // A copy would hold the same mark, and the frame would be popped twice.
    GrowingBlock(const GrowingBlock &) = delete;
    GrowingBlock &operator=(const GrowingBlock &) = delete;

    // The old block is dropped before the new one is made, so its contents are lost and earlier
    // pointers into it are dead. Read size() after each call, because it holds the size the
    // allocator reported and not the one requested.
    void *Take(DWORD size)
    {
        Release();
        mark_ = MemLifoPushMark(lifo_);
        data_ = MemLifoAlloc(lifo_, size ? size : 1, &size_);
        return data_;
    }
    void *data() const { return data_; }
    DWORD size() const { return size_; }

private:
    void Release()
    {
        // The mark doubles as the sign that a frame is open. Clearing it after the pop makes a
        // second Release harmless, as happens when Take runs on a block that holds nothing yet.
        if (mark_)
            MemLifoPopMark(mark_);
        mark_ = nullptr;
        data_ = nullptr;
    }
    MemLifo *lifo_;
    MemLifoMark *mark_ = nullptr;
    void *data_ = nullptr;
    DWORD size_ = 0;
};

/* Calls FILL(block, &size) until the block is large enough: at most ten
 * calls, starting from at least 4000 bytes. Returns the last status. */
template <typename F>
DWORD FillGrowing(GrowingBlock &block, F fill)
{
    // If 4000 bytes are too few and FILL reports 9000, the second round takes 9000 bytes and calls
    // again. The loop is needed because a system table can grow between two calls; the limit keeps
    // a table that changes constantly from holding the thread.
    ULONG size = 4000;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int calls = 0; calls < 10; ++calls) {
        block.Take(size);
        // Passes the real capacity to FILL, which overwrites it with the size it needs. That value
        // is what the next round requests.
        size = block.size();
        status = fill(block.data(), &size);
        // Both codes mean the block was too small: GetAdaptersInfo answers with
        // ERROR_BUFFER_OVERFLOW, the table functions with ERROR_INSUFFICIENT_BUFFER. If the last
        // round still fails this way, the code is returned and the caller raises it.
        if (status != ERROR_INSUFFICIENT_BUFFER && status != ERROR_BUFFER_OVERFLOW)
            break;
    }
    return status;
}

/* Converts the COUNT rows of type ROW at ROWS into a list. */
template <typename Row, typename Conv>
Tcl_Obj *RowsObj(Row *rows, DWORD count, Conv conv)
{
    // COUNT is taken as given, so it has to be right for the memory at ROWS. The format commands
    // pass a count that TableCopy has checked; the other callers pass the entry count the system
    // wrote. A count of zero gives an empty list.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (DWORD i = 0; i < count; ++i)
        Tcl_ListObjAppendElement(nullptr, list, conv(rows[i]));
    return list;
}

/* ---- morvel::Call ------------------------------------------------------ */

int GetNetworkParamsCase(MorvelCall &call, MorvelResult &)
{
    GrowingBlock block(call);
    // The first size is only a guess. On overflow the system has put the required size into size,
    // and one retry uses it; a second overflow is raised as an error.
    block.Take(600);
    ULONG size = block.size();
    DWORD status = GetNetworkParams((FIXED_INFO *)block.data(), &size);
    if (status == ERROR_BUFFER_OVERFLOW) {
        block.Take(size);
        size = block.size();
        status = GetNetworkParams((FIXED_INFO *)block.data(), &size);
    }
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    // Refers to scratch memory owned by block, so all conversions happen before the return
    // destroys it.
    const FIXED_INFO &fi = *(const FIXED_INFO *)block.data();
    return SetList(call.interp,
                   ListOf({FixedNarrowObj(fi.HostName, sizeof fi.HostName),
                           FixedNarrowObj(fi.DomainName, sizeof fi.DomainName),
                           AddrStringListObj(&fi.DnsServerList), IntObj(fi.NodeType),
                           FixedNarrowObj(fi.ScopeId, sizeof fi.ScopeId),
                           IntObj(fi.EnableRouting), IntObj(fi.EnableProxy),
                           IntObj(fi.EnableDns)}));
}

int GetAdaptersInfoCase(MorvelCall &call, MorvelResult &)
{
    GrowingBlock block(call);
    // Statuses other than success are raised unchanged, so a machine without adapters, for which
    // the system answers ERROR_NO_DATA, produces an error and not an empty list.
    DWORD status = FillGrowing(block, [](void *p, ULONG *size) {
        return GetAdaptersInfo((IP_ADAPTER_INFO *)p, size);
    });
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const IP_ADAPTER_INFO *a = (const IP_ADAPTER_INFO *)block.data(); a; a = a->Next)
        Tcl_ListObjAppendElement(nullptr, list, AdapterRowObj(*a));
    return SetList(call.interp, list);
}

int GetInterfaceInfoCase(MorvelCall &call, MorvelResult &)
{
    GrowingBlock block(call);
    DWORD status = FillGrowing(block, [](void *p, ULONG *size) {
        return GetInterfaceInfo((IP_INTERFACE_INFO *)p, size);
    });
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    const IP_INTERFACE_INFO *info = (const IP_INTERFACE_INFO *)block.data();
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (LONG i = 0; i < info->NumAdapters; ++i) {
        const IP_ADAPTER_INDEX_MAP &m = info->Adapter[i];
        // The name is measured within its fixed array, so a name that fills the array without a
        // terminator is still read correctly.
        size_t n = 0;
        while (n < MAX_ADAPTER_NAME && m.Name[n])
            ++n;
        Tcl_ListObjAppendElement(
            nullptr, list,
            ListOf({IntObj(m.Index), Tcl_NewUnicodeObj((const Tcl_UniChar *)m.Name, (int)n)}));
    }
    return SetList(call.interp, list);
}

int GetNumberOfInterfacesCase(MorvelCall &call, MorvelResult &result)
{
    DWORD count = 0;
    DWORD status = GetNumberOfInterfaces(&count);
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    result.SetInt(RK_INT32, (int)count);
    return MORVEL_RESULT_RECORD;
}

/* GetBestInterface destination */
int GetBestInterfaceCase(MorvelCall &call, MorvelResult &result)
{
    DWORD dest, index = 0;
    if (MorvelIpAddrFromObj(call.interp, call.argv[0], &dest) != TCL_OK)
        return TCL_ERROR;
    DWORD status = GetBestInterface(dest, &index);
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    result.SetInt(RK_INT32, (int)index);
    return MORVEL_RESULT_RECORD;
}

/* GetBestRoute destination source */
int GetBestRouteCase(MorvelCall &call, MorvelResult &)
{
    DWORD dest, source;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar<DWORD>(&dest, MorvelIpAddrFromObj),
                      ArgVar<DWORD>(&source, MorvelIpAddrFromObj), End()) != TCL_OK)
        return TCL_ERROR;
    MIB_IPFORWARDROW row{};
    DWORD status = GetBestRoute(dest, source, &row);
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    return SetList(call.interp, ForwardRowObj(row));
}

/* The TCP connection {state localaddr localport remoteaddr remoteport}. */
int TcpRowFromObj(Tcl_Interp *interp, Tcl_Obj *obj, MIB_TCPROW *row)
{
    // The element array belongs to the list object, so OBJ must keep its list form until the last
    // element is read. Converting an element to an integer changes that element, not the list.
    Tcl_Obj **elems;
    int n;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    if (n != 5) {
        Tcl_AppendResult(interp, "Invalid TCP connection format: ", Tcl_GetString(obj),
                         (char *)nullptr);
        return TCL_ERROR;
    }
    int state, lport, rport;
    // Conversion stops at the first bad element, and its converter has then left the message. The
    // row may be partly filled at that point, so callers use it only after TCL_OK.
    if (Tcl_GetIntFromObj(interp, elems[0], &state) != TCL_OK ||
        MorvelIpAddrFromObj(interp, elems[1], &row->dwLocalAddr) != TCL_OK ||
        Tcl_GetIntFromObj(interp, elems[2], &lport) != TCL_OK ||
        MorvelIpAddrFromObj(interp, elems[3], &row->dwRemoteAddr) != TCL_OK ||
        Tcl_GetIntFromObj(interp, elems[4], &rport) != TCL_OK)
        return TCL_ERROR;
    row->dwState = (DWORD)state;
    // Scripts give ports in host order, the row wants network order: this is the reverse of
    // PortObj. Port 80 is stored as 0x5000 on a little-endian machine.
    row->dwLocalPort = htons((u_short)(lport & 0xFFFF));
    row->dwRemotePort = htons((u_short)(rport & 0xFFFF));
    return TCL_OK;
}

/* SetTcpEntry connection */
int SetTcpEntryCase(MorvelCall &call, MorvelResult &result)
{
    MIB_TCPROW row{};
    /* The list is read from a copy: its elements are converted to
     * integers while its string is still quoted in a message. */
    Tcl_Obj *copy = Tcl_DuplicateObj(call.argv[0]);
    // The reference is needed so that the decrement below frees the copy. It also keeps the
    // element array alive while TcpRowFromObj works on it.
    Tcl_IncrRefCount(copy);
    int rc = TcpRowFromObj(call.interp, copy, &row);
    Tcl_DecrRefCount(copy);
    if (rc != TCL_OK)
        return TCL_ERROR;
    // The status is not examined here. It goes into the record under RK_STATUS_CODE, unlike the
    // query commands, which raise their own errors.
    result.SetUint(RK_STATUS_CODE, SetTcpEntry(&row));
    return MORVEL_RESULT_RECORD;
}

/* Calls FN(ARG) under the exception guard: a buffer pointer from a script
 * may point anywhere. */
struct ExtendedCall {
    // Packs the arguments because MorvelGuardedCall passes a single pointer. The size field works
    // in both directions: the buffer size on entry, and the size the system reports on return.
    ExtendedTableFn fn;
    void *buffer;
    DWORD size;
    BOOL order;
    ULONG family;
    int table_class;
    DWORD status;
};

// status is written only if the call returns. After a fault it still has its initial zero, which
// would read as NO_ERROR, so the fault code must be tested first.
void ExtendedCallFn(void *arg)
{
    ExtendedCall *c = (ExtendedCall *)arg;
    c->status = c->fn(c->buffer, &c->size, c->order, c->family, c->table_class, 0);
}

/* GetExtended{Tcp,Udp}Table buffer size order family class: the size the
 * system reports back; a short buffer is not an error. */
int GetExtendedTableCase(MorvelCall &call, MorvelResult &result, EntryId which)
{
    ExtendedCall c{};
    int size, order, family, table_class;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&c.buffer, nullptr), Int(&size),
                      Bool(&order), Int(&family), Int(&table_class), End()) != TCL_OK)
        return TCL_ERROR;
    c.fn = Entry<ExtendedTableFn>(which);
    if (c.fn == nullptr)
        return RaiseWindowsError(call.interp, ERROR_PROC_NOT_FOUND);
    // A null buffer is always presented with size 0, whatever size the script gave, so the call
    // turns into a query for the required size. A script can ask this way first, allocate, and
    // call again with the buffer.
    c.size = c.buffer ? (DWORD)size : 0;
    c.order = order;
    c.family = (ULONG)family;
    c.table_class = table_class;
    DWORD fault = MorvelGuardedCall(ExtendedCallFn, &c);
    if (fault)
        return RaiseWindowsError(call.interp, ERROR_NOACCESS);
    // With a 1000-byte buffer and a table of 2400, the command succeeds and returns 2400 without a
    // usable table. The script learns this only by comparing the result with its own size.
    if (c.status != NO_ERROR && c.status != ERROR_INSUFFICIENT_BUFFER)
        return RaiseWindowsError(call.interp, c.status);
    // On success this is the size to hand on to the matching format command, provided it does not
    // exceed the buffer.
    result.SetInt(RK_INT32, (int)c.size);
    return MORVEL_RESULT_RECORD;
}

int GetExtendedTcpTableCase(MorvelCall &call, MorvelResult &result)
{
    return GetExtendedTableCase(call, result, GET_EXTENDED_TCP_TABLE);
}

int GetExtendedUdpTableCase(MorvelCall &call, MorvelResult &result)
{
    return GetExtendedTableCase(call, result, GET_EXTENDED_UDP_TABLE);
}

struct GuardedCopy {
    void *dst;
    const void *src;
    size_t n;
};

// Plain function with one pointer argument, as the guard requires. It lets an unreadable source
// address end as ERROR_NOACCESS instead of bringing the process down.
void GuardedCopyFn(void *arg)
{
    GuardedCopy *c = (GuardedCopy *)arg;
    memcpy(c->dst, c->src, c->n);
}

/* A private copy of a table a script holds, checked against the buffer
 * size it states, so that a stale or forged entry count cannot make the
 * conversion read past the buffer. */
class TableCopy {
public:
    // Frees the copy on every path, including a Take that failed after allocating.
    ~TableCopy() { if (data_) HeapFree(GetProcessHeap(), 0, data_); }
    /* Copies the table at SRC of SIZE bytes whose rows of STRIDE bytes
     * start at OFFSET. Returns TCL_OK or TCL_ERROR with the error. */
    int Take(Tcl_Interp *interp, const void *src, DWORD size, size_t offset, size_t stride)
    {
        if (src == nullptr)
            return RaiseWindowsError(interp, ERROR_INVALID_PARAMETER);
        // The tables handled here all begin with a DWORD entry count. The stated size must cover
        // at least that before it is read.
        DWORD count = 0;
        if (size < sizeof count)
            return RaiseWindowsError(interp, ERROR_INSUFFICIENT_BUFFER);
        GuardedCopy head{&count, src, sizeof count};
        if (MorvelGuardedCall(GuardedCopyFn, &head))
            return RaiseWindowsError(interp, ERROR_NOACCESS);
        // The product is formed in 64 bits because it can exceed 32: 214748365 rows of 20 bytes
        // are 4294967300, which would wrap to 4 and pass the check. For an ordinary table, 3 rows
        // of 20 bytes at offset 4 need 64 bytes, so a stated size of 63 is refused.
        unsigned long long needed = offset + (unsigned long long)count * stride;
        if (needed > size)
            return RaiseWindowsError(interp, ERROR_INSUFFICIENT_BUFFER);
        data_ = (BYTE *)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)(needed ? needed : 1));
        if (data_ == nullptr)
            return RaiseWindowsError(interp, ERROR_NOT_ENOUGH_MEMORY);
        // The source is read a second time and may have changed meanwhile. That does no harm to
        // the bounds, because count_ comes from the first read, for which the size was computed,
        // and the count inside the copied block is never used.
        GuardedCopy body{data_, src, (size_t)needed};
        if (MorvelGuardedCall(GuardedCopyFn, &body))
            return RaiseWindowsError(interp, ERROR_NOACCESS);
        // Set only once everything has been copied, so after a failed Take the object still shows
        // zero rows.
        count_ = count;
        rows_ = data_ + offset;
        return TCL_OK;
    }
    DWORD count() const { return count_; }
    // The cast is unchecked: Row must be the type whose size was given to Take as the stride, or
    // the rows would be read at wrong positions.
    template <typename Row> Row *rows() const { return (Row *)rows_; }

private:
    // Owned by this object. Take overwrites the pointer without freeing an earlier block, so use
    // one TableCopy per table.
    BYTE *data_ = nullptr;
    BYTE *rows_ = nullptr;
    DWORD count_ = 0;
};

/* Morvel_FormatExtendedTcpTable table family class size */
int FormatExtendedTcpTableCase(MorvelCall &call, MorvelResult &)
{
    void *table;
    int family, table_class, size;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&table, nullptr), Int(&family),
                      Int(&table_class), Int(&size), End()) != TCL_OK)
        return TCL_ERROR;
    // Only the IPv4 row layouts are known here, so another family is refused before the memory is
    // touched. The class alone decides the layout, and it must be the one the table was fetched
    // with, since the table itself does not record it.
    if (family != AF_INET || table_class < 0 || table_class > 8)
        return RaiseWindowsError(call.interp, ERROR_INVALID_PARAMETER);
    TableCopy copy;
    Tcl_Obj *list;
    // The classes come in threes that share a row layout and differ only in which connections they
    // list: 0 to 2 are basic rows, 3 to 5 add the process id, 6 to 8 add the owner module data.
    if (table_class <= 2) {
        if (copy.Take(call.interp, table, (DWORD)size, offsetof(MIB_TCPTABLE, table),
                      sizeof(MIB_TCPROW)) != TCL_OK)
            return TCL_ERROR;
        list = RowsObj(copy.rows<MIB_TCPROW>(), copy.count(), TcpRowObj);
    } else if (table_class <= 5) {
        if (copy.Take(call.interp, table, (DWORD)size, offsetof(MIB_TCPTABLE_OWNER_PID, table),
                      sizeof(MIB_TCPROW_OWNER_PID)) != TCL_OK)
            return TCL_ERROR;
        list = RowsObj(copy.rows<MIB_TCPROW_OWNER_PID>(), copy.count(), TcpPidRowObj);
    } else {
        // The offset is not the same for every layout: module rows contain a 64-bit timestamp, so
        // the compiler aligns the array to 8 bytes and leaves a gap behind the count. Using
        // offsetof keeps each case correct.
        if (copy.Take(call.interp, table, (DWORD)size, offsetof(MIB_TCPTABLE_OWNER_MODULE, table),
                      sizeof(MIB_TCPROW_OWNER_MODULE)) != TCL_OK)
            return TCL_ERROR;
        list = RowsObj(copy.rows<MIB_TCPROW_OWNER_MODULE>(), copy.count(), TcpModuleRowObj);
    }
    return SetList(call.interp, list);
}

/* Morvel_FormatExtendedUdpTable table family class size */
int FormatExtendedUdpTableCase(MorvelCall &call, MorvelResult &)
{
    void *table;
    int family, table_class, size;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&table, nullptr), Int(&family),
                      Int(&table_class), Int(&size), End()) != TCL_OK)
        return TCL_ERROR;
    if (family != AF_INET || table_class < 0 || table_class > 2)
        return RaiseWindowsError(call.interp, ERROR_INVALID_PARAMETER);
    TableCopy copy;
    Tcl_Obj *list;
    // Unlike TCP, UDP has no connection states to select by, so each layout has a single class: 0
    // basic, 1 with process id, 2 with owner module.
    if (table_class == 0) {
        if (copy.Take(call.interp, table, (DWORD)size, offsetof(MIB_UDPTABLE, table),
                      sizeof(MIB_UDPROW)) != TCL_OK)
            return TCL_ERROR;
        list = RowsObj(copy.rows<MIB_UDPROW>(), copy.count(), UdpRowObj);
    } else if (table_class == 1) {
        if (copy.Take(call.interp, table, (DWORD)size, offsetof(MIB_UDPTABLE_OWNER_PID, table),
                      sizeof(MIB_UDPROW_OWNER_PID)) != TCL_OK)
            return TCL_ERROR;
        list = RowsObj(copy.rows<MIB_UDPROW_OWNER_PID>(), copy.count(), UdpPidRowObj);
    } else {
        if (copy.Take(call.interp, table, (DWORD)size, offsetof(MIB_UDPTABLE_OWNER_MODULE, table),
                      sizeof(MIB_UDPROW_OWNER_MODULE)) != TCL_OK)
            return TCL_ERROR;
        list = RowsObj(copy.rows<MIB_UDPROW_OWNER_MODULE>(), copy.count(), UdpModuleRowObj);
    }
    return SetList(call.interp, list);
}

/* getaddrinfo host service protocol: {address port} of every IPv4 entry. */
int GetAddrInfoCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *host, *service;
    int protocol;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&host), WStr(&service),
                      Int(&protocol), End()) != TCL_OK)
        return TCL_ERROR;
    // Zeroed so that the hint fields not set here are neutral. A socket type of 0 asks for every
    // type, so the same address and port can appear several times in the result; duplicates are
    // not removed.
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = 0;
    hints.ai_protocol = protocol;
    ADDRINFOW *chain = nullptr;
    int status = GetAddrInfoW(host, service, &hints, &chain);
    WSASetLastError(status);
    if (status != 0) {
        if (chain)
            FreeAddrInfoW(chain);
        // The Windows resolver returns codes from the Winsock error range, so the status can be
        // raised as a system error directly.
        return RaiseWindowsError(call.interp, (DWORD)status);
    }
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const ADDRINFOW *ai = chain; ai; ai = ai->ai_next) {
        // The length and both family fields are checked before the address is read as a
        // sockaddr_in. Other entries are skipped without an error.
        if (ai->ai_family != AF_INET || ai->ai_addrlen != sizeof(sockaddr_in) || !ai->ai_addr ||
            ai->ai_addr->sa_family != AF_INET)
            continue;
        const sockaddr_in *sin = (const sockaddr_in *)ai->ai_addr;
        Tcl_ListObjAppendElement(nullptr, list,
                                 ListOf({MorvelObjFromIpAddr(sin->sin_addr.s_addr),
                                         Tcl_NewIntObj(ntohs(sin->sin_port))}));
    }
    FreeAddrInfoW(chain);
    return SetList(call.interp, list);
}

/* The socket address {?address? ?port?}, always of family AF_INET. */
int SockAddrFromObj(Tcl_Interp *interp, Tcl_Obj *obj, sockaddr_in *sin)
{
    Tcl_Obj **elems;
    int n;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    if (n > 2) {
        Tcl_AppendResult(interp, "Invalid socket address format: ", Tcl_GetString(obj),
                         (char *)nullptr);
        return TCL_ERROR;
    }
    memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    if (n > 0)
        sin->sin_addr.s_addr = inet_addr(Tcl_GetString(elems[0]));
    if (n > 1) {
        WORD port;
        if (TclToWord16(interp, elems[1], &port) != TCL_OK)
            return TCL_ERROR;
        // The port is given in host order and must be a 16-bit value for the conversion above; the
        // socket address stores it in network order.
        sin->sin_port = htons(port);
    }
    return TCL_OK;
}

/* getnameinfo sockaddr flags: {host service} */
int GetNameInfoCase(MorvelCall &call, MorvelResult &)
{
    sockaddr_in sin;
    int flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(nullptr), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    // SockAddrFromObj turns its argument into a list, so it works on a copy and the caller's word
    // keeps its own representation.
    Tcl_Obj *copy = Tcl_DuplicateObj(call.argv[0]);
    Tcl_IncrRefCount(copy);
    int rc = SockAddrFromObj(call.interp, copy, &sin);
    Tcl_DecrRefCount(copy);
    if (rc != TCL_OK)
        return TCL_ERROR;
    WCHAR host[NI_MAXHOST];
    WCHAR service[32];
    // Both buffer lengths are in characters, not bytes, as the wide form of the call expects. The
    // flags go through unchanged, so a script can ask for numeric output or require a name.
    int status = GetNameInfoW((const sockaddr *)&sin, sizeof sin, host, NI_MAXHOST, service,
                              32, flags);
    WSASetLastError(status);
    if (status != 0)
        return RaiseWindowsError(call.interp, (DWORD)status);
    return SetList(call.interp, ListOf({Tcl_NewUnicodeObj((const Tcl_UniChar *)host, -1),
                                        Tcl_NewUnicodeObj((const Tcl_UniChar *)service, -1)}));
}

// Each entry binds a function number to its handler and a description. Numbers 10002 and 10003
// fill a raw table that 10000 and 10001 turn into lists, so these pairs have to support the same
// classes.
const MorvelCase iphelper_call_cases[] = {
    {19, GetNetworkParamsCase, "-> network parameters row"},
    {20, GetAdaptersInfoCase, "-> list of adapter rows, in chain order"},
    {21, GetInterfaceInfoCase, "-> list of interface map rows"},
    {22, GetNumberOfInterfacesCase, "-> integer"},
    {1007, GetBestInterfaceCase, "destination address -> interface index; a nonzero return code is raised"},
    {1015, SetTcpEntryCase, "TCP connection -> empty; a nonzero return code is raised"},
    {10000, FormatExtendedTcpTableCase, "table pointer, family int, table class int -> list of TCP rows"},
    {10001, FormatExtendedUdpTableCase, "table pointer, family int, table class int -> list of UDP rows"},
    {10002, GetExtendedTcpTableCase, "buffer pointer (may be null), buffer size int, order bool, family int, table class int -> the size in bytes reported back by the system"},
    {10003, GetExtendedUdpTableCase, "as above -> as above"},
    {10006, GetAddrInfoCase, "host string, service string, protocol int -> list of {address port} pairs"},
    {10007, GetNameInfoCase, "socket address, flags int -> {host service}"},
    {10059, GetBestRouteCase, "destination address, source address -> route row"},
};
MorvelCaseTable iphelper_call(MORVEL_CALL, iphelper_call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

/* GetPerAdapterInfo index */
int GetPerAdapterInfoCase(MorvelCall &call, MorvelResult &)
{
    // Follows the pattern of GetNetworkParamsCase: a guess, then one retry with the size the
    // system asked for. The adapter index arrives already converted in call.num.
    GrowingBlock block(call);
    block.Take(160);
    ULONG size = block.size();
    DWORD status = GetPerAdapterInfo((ULONG)call.num, (IP_PER_ADAPTER_INFO *)block.data(), &size);
    if (status == ERROR_BUFFER_OVERFLOW) {
        block.Take(size);
        size = block.size();
        status = GetPerAdapterInfo((ULONG)call.num, (IP_PER_ADAPTER_INFO *)block.data(), &size);
    }
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    const IP_PER_ADAPTER_INFO &info = *(const IP_PER_ADAPTER_INFO *)block.data();
    return SetList(call.interp, ListOf({IntObj(info.AutoconfigEnabled),
                                        IntObj(info.AutoconfigActive),
                                        AddrStringListObj(&info.DnsServerList)}));
}

/* GetIfEntry index */
int GetIfEntryCase(MorvelCall &call, MorvelResult &)
{
    MIB_IFROW row{};
    // The index selects the interface and is input to GetIfEntry, so it must be set after the row
    // is cleared and before the call.
    row.dwIndex = (DWORD)call.num;
    DWORD status = GetIfEntry(&row);
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    return SetList(call.interp, IfRowObj(row));
}

/* The tables of CallU 10 to 13: ORDER is the system's sort flag. */
template <typename Table, typename Row, typename Fill, typename Conv>
int SortedTableCase(MorvelCall &call, Fill fill, Conv conv)
{
    // Table must have the members dwNumEntries and table, with elements of type Row. The block has
    // to outlive RowsObj because the rows are converted in place, without the private copy that
    // script-supplied tables need.
    GrowingBlock block(call);
    BOOL order = call.num != 0;
    // The fill step may run several times with different blocks, so it receives the pointer and
    // size anew each time. Capturing by reference is fine because the lambda is used only during
    // this call.
    DWORD status = FillGrowing(block, [&](void *p, ULONG *size) { return fill((Table *)p, size, order); });
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    const Table *t = (const Table *)block.data();
    return SetList(call.interp, RowsObj<const Row>(t->table, t->dwNumEntries, conv));
}

int GetIfTableCase(MorvelCall &call, MorvelResult &)
{
    return SortedTableCase<MIB_IFTABLE, MIB_IFROW>(
        call, [](MIB_IFTABLE *t, ULONG *size, BOOL order) { return GetIfTable(t, size, order); },
        IfRowObj);
}

int GetIpAddrTableCase(MorvelCall &call, MorvelResult &)
{
    return SortedTableCase<MIB_IPADDRTABLE, MIB_IPADDRROW>(
        call,
        [](MIB_IPADDRTABLE *t, ULONG *size, BOOL order) { return GetIpAddrTable(t, size, order); },
        IpAddrRowObj);
}

int GetIpNetTableCase(MorvelCall &call, MorvelResult &)
{
    return SortedTableCase<MIB_IPNETTABLE, MIB_IPNETROW>(
        call,
        [](MIB_IPNETTABLE *t, ULONG *size, BOOL order) { return GetIpNetTable(t, size, order); },
        IpNetRowObj);
}

int GetIpForwardTableCase(MorvelCall &call, MorvelResult &)
{
    return SortedTableCase<MIB_IPFORWARDTABLE, MIB_IPFORWARDROW>(
        call,
        [](MIB_IPFORWARDTABLE *t, ULONG *size, BOOL order) {
            return GetIpForwardTable(t, size, order);
        },
        ForwardRowObj);
}

int FlushIpNetTableCase(MorvelCall &call, MorvelResult &result)
{
    result.SetUint(RK_STATUS_CODE, FlushIpNetTable((DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

/* The owner-PID tables of the stack functions: a count and the rows. */
struct TcpExTable {
    // The array is declared with one element but stands for as many rows as the count says. Here
    // the count was written by the system function that allocated the block, so it is used without
    // the check TableCopy makes.
    DWORD dwNumEntries;
    MIB_TCPROW_OWNER_PID table[1];
};
struct UdpExTable {
    DWORD dwNumEntries;
    MIB_UDPROW_OWNER_PID table[1];
};

/* A process-heap block, freed when the owner ends. */
struct HeapBlock {
    // The block must come from the process heap, since that is where the destructor returns it.
    // The struct can be copied, which would free the block twice, so it is passed by reference.
    void *p = nullptr;
    ~HeapBlock() { if (p) HeapFree(GetProcessHeap(), 0, p); }
};

/* Calls FILL(block, &size) on process-heap blocks of the size it reports:
 * at most ten calls, the first with no block. Returns the last status. */
template <typename F>
DWORD FillHeapGrowing(HeapBlock &block, F fill)
{
    // The first call has a null block and size 0 and only reports the size, say 1300. A block of
    // 1300 bytes is then allocated and the call repeated, with further rounds if the table has
    // grown in between.
    ULONG size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    for (int calls = 0; calls < 10; ++calls) {
        status = fill(block.p, &size);
        if (status != ERROR_INSUFFICIENT_BUFFER)
            break;
        if (block.p)
            HeapFree(GetProcessHeap(), 0, block.p);
        // The old block is already freed, so if this fails the owner holds null and frees nothing
        // more. After a tenth shortage the owner has a new but unfilled block, which is why
        // callers check the status before reading.
        block.p = HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
        if (block.p == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    return status;
}

/* AllocateAndGetTcpExTableFromStack order flags */
int AllocateTcpExTableCase(MorvelCall &call, MorvelResult &)
{
    BOOL order = call.num != 0;
    // With the stack function present the rows have six elements including the process id; the
    // fallback through GetTcpTable gives five. Scripts have to tell them apart by length.
    if (auto fn = Entry<AllocateExTableFn>(ALLOCATE_TCP_EX_TABLE)) {
        HeapBlock block;
        // The function allocates the table itself, from the heap it is told to use. Passing the
        // process heap is what allows HeapBlock to free the result.
        DWORD status = fn(&block.p, order, GetProcessHeap(), (DWORD)call.num2, AF_INET);
        if (status != NO_ERROR)
            return RaiseWindowsError(call.interp, status);
        // A successful call that leaves no block yields an empty result instead of a read through
        // null.
        const TcpExTable *t = (const TcpExTable *)block.p;
        return SetList(call.interp, t ? RowsObj(t->table, t->dwNumEntries, TcpPidRowObj)
                                      : Tcl_NewObj());
    }
    // The fallback has no counterpart for the flags word, so call.num2 has no effect on this path.
    HeapBlock block;
    DWORD status = FillHeapGrowing(block, [order](void *p, ULONG *size) {
        return GetTcpTable((MIB_TCPTABLE *)p, size, order);
    });
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    const MIB_TCPTABLE *t = (const MIB_TCPTABLE *)block.p;
    return SetList(call.interp, t ? RowsObj(t->table, t->dwNumEntries, TcpRowObj) : Tcl_NewObj());
}

/* AllocateAndGetUdpExTableFromStack order flags */
int AllocateUdpExTableCase(MorvelCall &call, MorvelResult &)
{
    BOOL order = call.num != 0;
    // Same choice as for TCP: three elements per row with the process id from the stack function,
    // two from the GetUdpTable fallback.
    if (auto fn = Entry<AllocateExTableFn>(ALLOCATE_UDP_EX_TABLE)) {
        HeapBlock block;
        DWORD status = fn(&block.p, order, GetProcessHeap(), (DWORD)call.num2, AF_INET);
        if (status != NO_ERROR)
            return RaiseWindowsError(call.interp, status);
        const UdpExTable *t = (const UdpExTable *)block.p;
        return SetList(call.interp, t ? RowsObj(t->table, t->dwNumEntries, UdpPidRowObj)
                                      : Tcl_NewObj());
    }
    HeapBlock block;
    DWORD status = FillHeapGrowing(block, [order](void *p, ULONG *size) {
        return GetUdpTable((MIB_UDPTABLE *)p, size, order);
    });
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    const MIB_UDPTABLE *t = (const MIB_UDPTABLE *)block.p;
    return SetList(call.interp, t ? RowsObj(t->table, t->dwNumEntries, UdpRowObj) : Tcl_NewObj());
}

const MorvelCase iphelper_callu_cases[] = {
    {8, GetPerAdapterInfoCase, "interface index -> per-adapter row"},
    {9, GetIfEntryCase, "interface index -> interface row"},
    {10, GetIfTableCase, "order -> list of interface rows"},
    {11, GetIpAddrTableCase, "order -> list of IP address rows"},
    {12, GetIpNetTableCase, "order -> list of ARP rows"},
    {13, GetIpForwardTableCase, "order -> list of route rows"},
    {14, FlushIpNetTableCase, "interface index -> empty; a nonzero return code is raised as that Windows error"},
    {1009, AllocateTcpExTableCase, "order, flags int -> list of TCP rows (owner PID form, or basic form on the fallback)"},
    {1010, AllocateUdpExTableCase, "order, flags int -> list of UDP rows (owner PID form, or basic form on the fallback)"},
};
MorvelCaseTable iphelper_callu(MORVEL_CALLU, iphelper_callu_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

/* GetAdapterIndex name: the status the call returns is its error. */
int GetAdapterIndexCase(MorvelCall &call, MorvelResult &result)
{
    if (NoMoreWords(call) != TCL_OK)
        return TCL_ERROR;
    ULONG index = 0;
    // The parameter is not const in the system's declaration though the name is only input, hence
    // the cast. The status is taken from the return value and raised when it is not NO_ERROR.
    DWORD status = GetAdapterIndex(const_cast<WCHAR *>(call.str), &index);
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    result.SetInt(RK_INT32, (int)index);
    return MORVEL_RESULT_RECORD;
}

const MorvelCase iphelper_calls_cases[] = {
    {7, GetAdapterIndexCase, "adapter name -> index; on failure the error from GetLastError"},
};
MorvelCaseTable iphelper_calls(MORVEL_CALLS, iphelper_calls_cases);

} // namespace
