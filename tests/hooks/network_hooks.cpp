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
 */
#include "tests/hooks/hooks.h"
#include "network/network.h"
#include <ws2tcpip.h>

static int IpAddrObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "value");
        return TCL_ERROR;
    }
    DWORD addr;
    if (MorvelIpAddrFromObj(interp, objv[1], &addr) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, MorvelObjFromIpAddr(addr));
    return TCL_OK;
}
static MorvelTestCommand ipaddr_reg("morvel_test::ipaddr", IpAddrObjCmd);

static int UdpOpenObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return RaiseWindowsError(interp, (DWORD)WSAGetLastError());
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof sin;
    if (bind(s, (sockaddr *)&sin, sizeof sin) != 0 || getsockname(s, (sockaddr *)&sin, &len) != 0) {
        DWORD err = (DWORD)WSAGetLastError();
        closesocket(s);
        return RaiseWindowsError(interp, err);
    }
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
    HMODULE module = GetModuleHandleA("iphlpapi.dll");
    bool has = module && GetProcAddress(module, Tcl_GetString(objv[1])) != nullptr;
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(has));
    return TCL_OK;
}
static MorvelTestCommand iphlpapi_has_reg("morvel_test::iphlpapi_has", IphlpapiHasObjCmd);
