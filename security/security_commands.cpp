/*
 * security_commands.cpp --
 *
 *	The commands whose whole job is to build, check, read or write security
 *	descriptors, as dispatcher cases, and the SID converter of
 *	morvel::CallPSID.
 *
 *	Every block converted from a word is held by an Owned holder, so it is
 *	released when the case returns, after the Windows call, on every path.
 *	Descriptors the system returns are released with LocalFree.
 */
#include "core/dispatch.h"
#include "security/security.h"
#include "security/internal.h"
#include <aclapi.h>
#include <sddl.h>

namespace {

/* Converts a descriptor the system returned from a Get...SecurityInfo call
 * with STATUS, and releases it. */
int ReturnSystemDescriptor(Tcl_Interp *interp, DWORD status, PSECURITY_DESCRIPTOR sd)
{
    if (status != ERROR_SUCCESS) {
        if (sd)
            LocalFree(sd);
        return SecurityWindowsError(interp, status);
    }
    Tcl_Obj *obj = MorvelObjFromSecurityDescriptor(interp, sd);
    if (sd)
        LocalFree(sd);
    return SetObjResult(interp, obj);
}

/* morvel::Morvel_InitializeSecurityDescriptor: {0 {} {} null null}. */
int InitializeSecurityDescriptorCase(MorvelCall &call, MorvelResult &)
{
    SECURITY_DESCRIPTOR sd;
    if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION))
        return RaiseLastWindowsError(call.interp);
    return SetObjResult(call.interp, MorvelObjFromSecurityDescriptor(call.interp, &sd));
}

/* morvel::IsValidSecurityDescriptor DESCRIPTOR: the empty list gives 0. */
int IsValidSecurityDescriptorCase(MorvelCall &call, MorvelResult &result)
{
    PSECURITY_DESCRIPTOR raw;
    if (MorvelSecurityDescriptorFromObj(call.interp, call.argv[0], &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityDescriptor sd(raw);
    result.SetInt(RK_BOOLEAN, raw ? IsValidSecurityDescriptor(raw) != 0 : 0);
    return MORVEL_RESULT_RECORD;
}

/* morvel::IsValidAcl ACL: "null" gives 0. */
int IsValidAclCase(MorvelCall &call, MorvelResult &result)
{
    ACL *raw;
    if (MorvelAclFromObj(call.interp, call.argv[0], &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedAcl acl(raw);
    result.SetInt(RK_BOOLEAN, raw ? IsValidAcl(raw) != 0 : 0);
    return MORVEL_RESULT_RECORD;
}

/* morvel::ConvertSecurityDescriptorToStringSecurityDescriptor DESCRIPTOR
 * REVISION SECURITYINFORMATION: the SDDL text. */
int SecurityDescriptorToSddlCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    PSECURITY_DESCRIPTOR raw = nullptr;
    int revision, info;
    /* Taken over before the result is checked: a later word can fail after
     * the descriptor was built. */
    int rc = MorvelGetArgs(call.interp, call.argc, call.argv,
                           ArgVar(&raw, MorvelSecurityDescriptorFromObj), Int(&revision),
                           Int(&info), End());
    OwnedSecurityDescriptor sd(raw);
    if (rc != TCL_OK)
        return TCL_ERROR;
    /* The system would read through a null descriptor. */
    if (raw == nullptr)
        return SecurityWindowsError(call.interp, ERROR_INVALID_PARAMETER);
    WCHAR *sddl = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, (DWORD)revision, (DWORD)info,
                                                              &sddl, nullptr))
        return RaiseLastWindowsError(call.interp);
    Tcl_Obj *obj = Tcl_NewUnicodeObj((const Tcl_UniChar *)sddl, -1);
    LocalFree(sddl);
    return SetObjResult(call.interp, obj);
}

/* morvel::ConvertStringSecurityDescriptorToSecurityDescriptor SDDL
 * REVISION: the descriptor list. */
int SddlToSecurityDescriptorCase(MorvelCall &call, MorvelResult &)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(call.str, (DWORD)call.num, &sd,
                                                              nullptr))
        return RaiseLastWindowsError(call.interp);
    Tcl_Obj *obj = MorvelObjFromSecurityDescriptor(call.interp, sd);
    LocalFree(sd);
    return SetObjResult(call.interp, obj);
}

/* morvel::GetNamedSecurityInfo NAME OBJECTTYPE SECURITYINFORMATION. The
 * part pointers are asked for together with the descriptor; INFORMATION
 * decides which the system fills. */
int GetNamedSecurityInfoCase(MorvelCall &call, MorvelResult &)
{
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr, sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD status = GetNamedSecurityInfoW(call.str, (SE_OBJECT_TYPE)call.num, (DWORD)call.num2,
                                         &owner, &group, &dacl, &sacl, &sd);
    return ReturnSystemDescriptor(call.interp, status, sd);
}

/* morvel::GetSecurityInfo HANDLE OBJECTTYPE SECURITYINFORMATION. */
int GetSecurityInfoCase(MorvelCall &call, MorvelResult &)
{
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr, sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD status = GetSecurityInfo((HANDLE)call.handle, (SE_OBJECT_TYPE)call.num,
                                   (DWORD)call.num2, &owner, &group, &dacl, &sacl, &sd);
    return ReturnSystemDescriptor(call.interp, status, sd);
}

/* The parts of a set command: OWNER GROUP DACL SACL, converted into
 * holders, so that they are released whatever happens. */
struct SecurityParts {
    PSID owner = nullptr, group = nullptr;
    ACL *dacl = nullptr, *sacl = nullptr;
    ~SecurityParts()
    {
        MorvelFreeSid(owner);
        MorvelFreeSid(group);
        MorvelFreeAcl(dacl);
        MorvelFreeAcl(sacl);
    }
};

/* morvel::SetNamedSecurityInfo NAME OBJECTTYPE SECURITYINFORMATION OWNER
 * GROUP DACL SACL. */
int SetNamedSecurityInfoCase(MorvelCall &call, MorvelResult &result)
{
    using namespace MorvelArg;
    WCHAR *name;
    int type, info;
    SecurityParts parts;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), Int(&type), Int(&info),
                      ArgVar(&parts.owner, MorvelSidFromObj),
                      ArgVar(&parts.group, MorvelSidFromObj),
                      ArgVar(&parts.dacl, MorvelAclFromObj),
                      ArgVar(&parts.sacl, MorvelAclFromObj), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetUint(RK_STATUS_CODE,
                   SetNamedSecurityInfoW(name, (SE_OBJECT_TYPE)type, (DWORD)info, parts.owner,
                                         parts.group, parts.dacl, parts.sacl));
    return MORVEL_RESULT_RECORD;
}

/* morvel::SetSecurityInfo HANDLE OBJECTTYPE SECURITYINFORMATION OWNER GROUP
 * DACL SACL. */
int SetSecurityInfoCase(MorvelCall &call, MorvelResult &result)
{
    using namespace MorvelArg;
    void *handle;
    int type, info;
    SecurityParts parts;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&handle, nullptr), Int(&type),
                      Int(&info), ArgVar(&parts.owner, MorvelSidFromObj),
                      ArgVar(&parts.group, MorvelSidFromObj),
                      ArgVar(&parts.dacl, MorvelAclFromObj),
                      ArgVar(&parts.sacl, MorvelAclFromObj), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetUint(RK_STATUS_CODE,
                   SetSecurityInfo((HANDLE)handle, (SE_OBJECT_TYPE)type, (DWORD)info, parts.owner,
                                   parts.group, parts.dacl, parts.sacl));
    return MORVEL_RESULT_RECORD;
}

/* morvel::IsValidSid (CallPSID 1): a word that is not a SID has already
 * failed in the frame with its conversion error; an empty word is no SID. */
int IsValidSidCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_BOOLEAN, call.sid != nullptr && IsValidSid(call.sid));
    return MORVEL_RESULT_RECORD;
}

const MorvelCase call_cases[] = {
    {52, InitializeSecurityDescriptorCase, "-> the list form of a freshly initialised descriptor: {0 {} {} null null}"},
    {1010, IsValidSecurityDescriptorCase, "security descriptor list -> 1 or 0 from IsValidSecurityDescriptor; the empty list gives 0"},
    {1014, IsValidAclCase, "ACL list -> 1 or 0 from IsValidAcl; \"null\" gives 0"},
    {10017, SecurityDescriptorToSddlCase, "security descriptor list, revision int, security-information int -> the SDDL string (the system buffer is released with LocalFree)"},
    {10032, SetNamedSecurityInfoCase, "object name string, object type int, security-information int, owner SID, group SID, DACL list, SACL list -> empty"},
    {10041, SetSecurityInfoCase, "handle, object type int, security-information int, owner SID, group SID, DACL list, SACL list -> empty"},
};
const MorvelCase calls_cases[] = {
    {501, SddlToSecurityDescriptorCase, "SDDL string, revision int -> security descriptor list"},
    {1004, GetNamedSecurityInfoCase, "object name string, object type int, security-information int -> security descriptor list"},
};
const MorvelCase callh_cases[] = {
    {2004, GetSecurityInfoCase, "handle, object type int, security-information int -> security descriptor list"},
};

const MorvelCase callpsid_cases[] = {
    {1, IsValidSidCase, "sid"},
};

MorvelCaseTable call_table(MORVEL_CALL, call_cases);
MorvelCaseTable callpsid_table(MORVEL_CALLPSID, callpsid_cases);
MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

/* morvel::CallPSID converts its SID word with the general SID converter. */
MorvelSidConverterRegistration callpsid_sid(MorvelSidFromObj);

} /* namespace */
