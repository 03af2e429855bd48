/*
 * network_hooks.cpp --
 *
 *	Test-only commands of the network subject:
 *	  morvel_test::ipaddr VALUE        the IPv4 address argument form and
 *	                                   back: the dotted output
 *	  morvel_test::udp_open            a UDP socket bound to 127.0.0.1, port
 *	                                   chosen by the system: {socket port}
 *	  morvel_test::udp_close SOCKET    closes it
 *	  morvel_test::iphlpapi_has NAME   whether iphlpapi exports NAME
 *	  morvel_test::netenum_prefmax LEN SCRIPT
 *	                                   evaluates SCRIPT with every network
 *	                                   enumeration asking for LEN bytes
 *	  morvel_test::netrecord FIXTURE   converts a record made here, where
 *	                                   the system cannot be asked for one:
 *	                                   user2_no_hours, group2, group3_bad_sid,
 *	                                   share502_bad_sd, session10, bad_level
 */
#include "tests/hooks/hooks.h"
#include "network/network.h"
#include <ws2tcpip.h>
#include <lm.h>
#include <cstring>

// Lets Tcl scripts drive the network converters and a few Winsock and loader calls, with records
// built in memory where a real one is hard to get. Handlers turn Tcl arguments into native values,
// call a converter or the system, and leave the outcome in the interpreter. The static
// registration objects put the handlers on the MorvelTestCommand list during static
// initialisation. A socket travels between commands as a plain integer, so the script that opens
// one has to close it.
static int IpAddrObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "value");
        return TCL_ERROR;
    }
    DWORD addr;
    // The value crosses both converters, object to DWORD here and DWORD to object below, so the
    // result shows what the output side writes, not the text passed in.
    if (MorvelIpAddrFromObj(interp, objv[1], &addr) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, MorvelObjFromIpAddr(addr));
    return TCL_OK;
}
static MorvelTestCommand ipaddr_reg("morvel_test::ipaddr", IpAddrObjCmd);

static int UdpOpenObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // Winsock must already be started in this process; otherwise socket fails and its error is
    // raised.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return RaiseWindowsError(interp, (DWORD)WSAGetLastError());
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    // Loopback keeps the socket out of reach of other machines. The port stays zero from the
    // braces, which asks bind to choose a free one.
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof sin;
    // The order matters: bind assigns the port, then getsockname writes the real address back into
    // sin. If bind fails, getsockname is skipped, so the last error still belongs to the call that
    // failed.
    if (bind(s, (sockaddr *)&sin, sizeof sin) != 0 || getsockname(s, (sockaddr *)&sin, &len) != 0) {
        // Saved first because closesocket can change the last error.
        DWORD err = (DWORD)WSAGetLastError();
        closesocket(s);
        return RaiseWindowsError(interp, err);
    }
    // ntohs undoes network byte order: port bytes 0xC0 0x00 come out as 49152. The socket needs a
    // wide integer because SOCKET is as wide as a pointer.
    Tcl_Obj *elems[2] = {Tcl_NewWideIntObj((Tcl_WideInt)s), Tcl_NewIntObj(ntohs(sin.sin_port))};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
static MorvelTestCommand udp_open_reg("morvel_test::udp_open", UdpOpenObjCmd);

static int UdpCloseObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_WideInt s;
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "socket");
        return TCL_ERROR;
    }
    if (Tcl_GetWideIntFromObj(interp, objv[1], &s) != TCL_OK)
        return TCL_ERROR;
    // After this the number must not be used again, since the system can give it to a new socket.
    closesocket((SOCKET)s);
    return TCL_OK;
}
static MorvelTestCommand udp_close_reg("morvel_test::udp_close", UdpCloseObjCmd);

static int IphlpapiHasObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "name");
        return TCL_ERROR;
    }
    // This finds only a library that is already loaded and takes no reference, so there is nothing
    // to release. If iphlpapi is not loaded, the answer is 0 and not an error.
    HMODULE module = GetModuleHandleA("iphlpapi.dll");
    bool has = module && GetProcAddress(module, Tcl_GetString(objv[1])) != nullptr;
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(has));
    return TCL_OK;
}
static MorvelTestCommand iphlpapi_has_reg("morvel_test::iphlpapi_has", IphlpapiHasObjCmd);

static int NetEnumPrefMaxObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int len;
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "length script");
        return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[1], &len) != TCL_OK)
        return TCL_ERROR;
    // The override is in force just while the script runs. The cast lets a script pass -1, which
    // becomes 0xFFFFFFFF, the value of MAX_PREFERRED_LENGTH.
    MorvelNetEnumPrefMaxOverride((DWORD)len);
    int rc = Tcl_EvalObjEx(interp, objv[2], 0);
    // Runs before rc is acted on, so a script that ends in an error or a break resets the override
    // too.
    MorvelNetEnumPrefMaxOverride(0);
    return rc;
}
static MorvelTestCommand netenum_prefmax_reg("morvel_test::netenum_prefmax", NetEnumPrefMaxObjCmd);

static int NetRecordObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "fixture");
        return TCL_ERROR;
    }
    const char *which = Tcl_GetString(objv[1]);
    static WCHAR name[] = L"fixture", comment[] = L"a comment", user[] = L"someone";
    /* Not a SID, not a descriptor: revision bytes no system would write. */
    static BYTE garbage[64] = {0x7f, 0x7f, 0x7f, 0x7f};
    // Stays null when the converter refuses a record; one check after the chain turns that into
    // TCL_ERROR.
    Tcl_Obj *obj = nullptr;
    if (strcmp(which, "user2_no_hours") == 0) {
        USER_INFO_2 u{};
        u.usri2_name = name;
        // One unit per hour of the week, 7 * 24 = 168, would need a bitmap of 168 / 8 = 21 bytes.
        // The null pointer below gives the converter a count without a bitmap.
        u.usri2_units_per_week = 168;
        u.usri2_logon_hours = nullptr;
        obj = MorvelNetRecordObj(interp, MORVEL_NETREC_USER, 2, &u);
    } else if (strcmp(which, "group2") == 0) {
        GROUP_INFO_2 g{};
        g.grpi2_name = name;
        g.grpi2_comment = comment;
        g.grpi2_group_id = 513;
        g.grpi2_attributes = SE_GROUP_MANDATORY | SE_GROUP_ENABLED;
        obj = MorvelNetRecordObj(interp, MORVEL_NETREC_GROUP, 2, &g);
    } else if (strcmp(which, "group3_bad_sid") == 0) {
        GROUP_INFO_3 g{};
        g.grpi3_name = name;
        // The pointer is set, but a valid SID starts with revision 1 and this one with 0x7f.
        g.grpi3_group_sid = garbage;
        g.grpi3_attributes = 7;
        obj = MorvelNetRecordObj(interp, MORVEL_NETREC_GROUP, 3, &g);
    } else if (strcmp(which, "share502_bad_sd") == 0) {
        SHARE_INFO_502 sh{};
        sh.shi502_netname = name;
        sh.shi502_security_descriptor = garbage;
        obj = MorvelNetRecordObj(interp, MORVEL_NETREC_SHARE, 502, &sh);
    } else if (strcmp(which, "session10") == 0) {
        SESSION_INFO_10 se{};
        se.sesi10_cname = name;
        se.sesi10_username = user;
        se.sesi10_time = 60;
        se.sesi10_idle_time = 5;
        obj = MorvelNetRecordObj(interp, MORVEL_NETREC_SESSION, 10, &se);
    } else if (strcmp(which, "bad_level") == 0) {
        USER_INFO_0 u{name};
        // The level does not match the structure: u holds a single pointer, less than a
        // USER_INFO_20. The converter has to refuse the level before it reads any further field.
        obj = MorvelNetRecordObj(interp, MORVEL_NETREC_USER, 20, &u);
    } else {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("unknown fixture \"%s\"", which));
        return TCL_ERROR;
    }
    if (obj == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, obj);
    return TCL_OK;
}
static MorvelTestCommand netrecord_reg("morvel_test::netrecord", NetRecordObjCmd);
