/*
 * netmgmt.cpp --
 *
 *	The network management records (users, global and local groups and
 *	their members, shares, sessions, open files, connections, redirected
 *	devices) as dispatcher cases: the twelve enumerations of
 *	morvel::CallNetEnum, the get, add, set and delete operations, the
 *	domain controller lookups, and the account-setting operation that
 *	morvel::CallSSSD routes its user-information levels to.
 *
 *	One table per system structure family says, for every level, which
 *	members make the record and in which order; one conversion reads any
 *	of them. Every buffer the system allocates is held by a NetBuffer and
 *	released with NetApiBufferFree on every path.
 *
 *	The only state is the preferred length override of the test module
 *	(net_prefmax_override), set and cleared by the interpreter thread of a
 *	test; 0 means none.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include "network/network.h"
#include "security/security.h"
#include <lm.h>
#include <dsgetdc.h>
#include <cstddef>

using namespace MorvelArg;

// PrefMaxLen reads this once for each enumeration call, so a change takes effect at the next call
// and does not disturb one already under way.
static volatile DWORD net_prefmax_override;

void MorvelNetEnumPrefMaxOverride(DWORD prefmaxlen)
{
    // Storing 0 here ends the override, and PrefMaxLen then falls back to MorvelNetEnumBufSize. A
    // test that sets a small value must store 0 afterwards, or later enumerations in the process
    // keep using the small one.
    net_prefmax_override = prefmaxlen;
}

namespace {

/* ---- Records ----------------------------------------------------------- */

enum FieldKind : unsigned char {
    F_STR,     /* LPWSTR, NULL as "" */
    F_INT,     /* DWORD as a signed 32-bit integer */
    F_HOURS,   /* PBYTE: the 21-byte logon hours bitmap, NULL as "" */
    F_SID,     /* PSID as its string, "" when it cannot be converted */
    // This is the one kind whose failed conversion fails the whole record. The other kinds always
    // yield some value, an empty one if need be.
    F_SD,      /* PSECURITY_DESCRIPTOR as the descriptor list */
};

// One member of a system structure: the key it has in the script's list, how to read it, and its
// byte offset from the start of the record. RecordObj needs nothing else, so a member is added to
// a record by adding a row and no conversion code.
struct FieldDesc {
    const char *name;
    FieldKind kind;
    unsigned short offset;
};

// One information level of a structure family. The level is the system's own number and not an
// index, as levels such as 502 show, so FindLevel searches for it. The stride is the size of one
// structure, which FinishEnum uses to step through the array the system returns.
struct LevelDesc {
    int level;
    unsigned stride;
    const FieldDesc *fields;
    int nfields;
};

// The levels of one family that can be turned into lists. A level absent from here is refused with
// "Invalid info level", even if the system call itself accepts it.
struct RecordDesc {
    const LevelDesc *levels;
    int nlevels;
};

// The key is the member name without its prefix, while the offset is taken from the full name. For
// example FLD(USER_INFO_1, usri1_, F_STR, name) becomes {"name", F_STR, offsetof(USER_INFO_1,
// usri1_name)}. A wrong member name fails to compile, but a wrong kind does not, and would make
// RecordObj read the member as another type.
#define FLD(T, pfx, kind, m) {#m, kind, (unsigned short)offsetof(T, pfx##m)}
// The field count comes from sizeof, so FIELDS must be the array itself and not a pointer to it. T
// must be the structure the rows were built from, since it supplies the stride.
#define LEVEL(n, T, fields) {n, (unsigned)sizeof(T), fields, (int)(sizeof fields / sizeof fields[0])}
#define RECORD(levels) {levels, (int)(sizeof levels / sizeof levels[0])}

/* Users. */
#define USER1(T, p)                                                                   \
    FLD(T, p, F_STR, name), FLD(T, p, F_STR, comment), FLD(T, p, F_STR, home_dir),    \
        FLD(T, p, F_INT, flags), FLD(T, p, F_INT, priv), FLD(T, p, F_INT, password_age), \
        FLD(T, p, F_STR, password), FLD(T, p, F_STR, script_path)
// Each larger level repeats the smaller one and appends to it, so a script sees the same leading
// keys at levels 1, 2 and 3. The rows set the order of the keys in the list; it need not follow
// the structure's layout, because every row carries its own offset.
#define USER2(T, p)                                                                    \
    USER1(T, p), FLD(T, p, F_STR, full_name), FLD(T, p, F_INT, code_page),             \
        FLD(T, p, F_INT, country_code), FLD(T, p, F_STR, logon_server),                \
        FLD(T, p, F_INT, num_logons), FLD(T, p, F_INT, bad_pw_count),                  \
        FLD(T, p, F_HOURS, logon_hours), FLD(T, p, F_INT, units_per_week),             \
        FLD(T, p, F_INT, max_storage), FLD(T, p, F_INT, acct_expires),                 \
        FLD(T, p, F_INT, last_logoff), FLD(T, p, F_INT, last_logon),                   \
        FLD(T, p, F_STR, workstations), FLD(T, p, F_STR, parms),                       \
        FLD(T, p, F_STR, usr_comment), FLD(T, p, F_INT, auth_flags)
// Level 3 adds the numeric user_id and primary_group_id, the relative identifiers of the account
// and its primary group. They are plain DWORDs, not SIDs, hence F_INT.
#define USER3(T, p)                                                                    \
    USER2(T, p), FLD(T, p, F_INT, user_id), FLD(T, p, F_STR, profile),                 \
        FLD(T, p, F_INT, password_expired), FLD(T, p, F_STR, home_dir_drive),          \
        FLD(T, p, F_INT, primary_group_id)

const FieldDesc user0[] = {FLD(USER_INFO_0, usri0_, F_STR, name)};
const FieldDesc user1[] = {USER1(USER_INFO_1, usri1_)};
const FieldDesc user2[] = {USER2(USER_INFO_2, usri2_)};
const FieldDesc user3[] = {USER3(USER_INFO_3, usri3_)};
// NetUserEnumCase and NetUserGetInfoCase both read these levels, but the latter also checks a
// range of 0 to 3 of its own. A new level needs a row here and a wider range there. Level 10,
// which NetUserEnum also knows, has no row, so asking for it ends in "Invalid info level" after
// the system call.
const LevelDesc user_levels[] = {LEVEL(0, USER_INFO_0, user0), LEVEL(1, USER_INFO_1, user1),
                                 LEVEL(2, USER_INFO_2, user2), LEVEL(3, USER_INFO_3, user3)};
const RecordDesc user_record = RECORD(user_levels);

/* Global groups. */
const FieldDesc group0[] = {FLD(GROUP_INFO_0, grpi0_, F_STR, name)};
// The comment comes before the name here, the reverse of GROUP_INFO_1. Code that fills the
// structure by position, as NetGroupAddCase does, must follow the structure and not this table.
const FieldDesc group1[] = {FLD(GROUP_INFO_1, grpi1_, F_STR, comment),
                            FLD(GROUP_INFO_1, grpi1_, F_STR, name)};
const FieldDesc group2[] = {FLD(GROUP_INFO_2, grpi2_, F_INT, attributes),
                            FLD(GROUP_INFO_2, grpi2_, F_INT, group_id),
                            FLD(GROUP_INFO_2, grpi2_, F_STR, comment),
                            FLD(GROUP_INFO_2, grpi2_, F_STR, name)};
// Level 3 has the same shape as level 2 except that the group is identified by group_sid,
// converted to a string, in place of the numeric group_id.
const FieldDesc group3[] = {FLD(GROUP_INFO_3, grpi3_, F_INT, attributes),
                            FLD(GROUP_INFO_3, grpi3_, F_SID, group_sid),
                            FLD(GROUP_INFO_3, grpi3_, F_STR, comment),
                            FLD(GROUP_INFO_3, grpi3_, F_STR, name)};
const LevelDesc group_levels[] = {LEVEL(0, GROUP_INFO_0, group0), LEVEL(1, GROUP_INFO_1, group1),
                                  LEVEL(2, GROUP_INFO_2, group2), LEVEL(3, GROUP_INFO_3, group3)};
const RecordDesc group_record = RECORD(group_levels);

/* Local groups. */
const FieldDesc localgroup0[] = {FLD(LOCALGROUP_INFO_0, lgrpi0_, F_STR, name)};
const FieldDesc localgroup1[] = {FLD(LOCALGROUP_INFO_1, lgrpi1_, F_STR, comment),
                                 FLD(LOCALGROUP_INFO_1, lgrpi1_, F_STR, name)};
// Enumeration can return either level, while NetLocalGroupGetInfoCase lets through level 1 alone.
const LevelDesc localgroup_levels[] = {LEVEL(0, LOCALGROUP_INFO_0, localgroup0),
                                       LEVEL(1, LOCALGROUP_INFO_1, localgroup1)};
const RecordDesc localgroup_record = RECORD(localgroup_levels);

/* Group membership. */
const FieldDesc group_users0[] = {FLD(GROUP_USERS_INFO_0, grui0_, F_STR, name)};
const FieldDesc group_users1[] = {FLD(GROUP_USERS_INFO_1, grui1_, F_INT, attributes),
                                  FLD(GROUP_USERS_INFO_1, grui1_, F_STR, name)};
const LevelDesc group_users_levels[] = {LEVEL(0, GROUP_USERS_INFO_0, group_users0),
                                        LEVEL(1, GROUP_USERS_INFO_1, group_users1)};
// Two calls share this family with opposite meanings: from NetUserGetGroups the name is a group
// the user belongs to, from NetGroupGetUsers it is a user in the group.
const RecordDesc group_users_record = RECORD(group_users_levels);

/* Local group membership. */
const FieldDesc localgroup_users0[] = {FLD(LOCALGROUP_USERS_INFO_0, lgrui0_, F_STR, name)};
const LevelDesc localgroup_users_levels[] = {LEVEL(0, LOCALGROUP_USERS_INFO_0, localgroup_users0)};
// Level 0 is the one level here, so NetUserGetLocalGroupsCase can return nothing but names,
// whatever flags it is given.
const RecordDesc localgroup_users_record = RECORD(localgroup_users_levels);

/* Local group members. */
const FieldDesc members0[] = {FLD(LOCALGROUP_MEMBERS_INFO_0, lgrmi0_, F_SID, sid)};
// The sidusage member is a SID_NAME_USE enumeration, which has the size of a DWORD on Windows, so
// F_INT can read it. It tells whether the SID is a user, a group, a deleted account and so on.
const FieldDesc members1[] = {FLD(LOCALGROUP_MEMBERS_INFO_1, lgrmi1_, F_SID, sid),
                              FLD(LOCALGROUP_MEMBERS_INFO_1, lgrmi1_, F_INT, sidusage),
                              FLD(LOCALGROUP_MEMBERS_INFO_1, lgrmi1_, F_STR, name)};
const FieldDesc members2[] = {FLD(LOCALGROUP_MEMBERS_INFO_2, lgrmi2_, F_SID, sid),
                              FLD(LOCALGROUP_MEMBERS_INFO_2, lgrmi2_, F_INT, sidusage),
                              FLD(LOCALGROUP_MEMBERS_INFO_2, lgrmi2_, F_STR, domainandname)};
// Level 3 carries the domain\name text and no SID. The same structure serves as input when members
// are added or removed.
const FieldDesc members3[] = {FLD(LOCALGROUP_MEMBERS_INFO_3, lgrmi3_, F_STR, domainandname)};
const LevelDesc members_levels[] = {
    LEVEL(0, LOCALGROUP_MEMBERS_INFO_0, members0), LEVEL(1, LOCALGROUP_MEMBERS_INFO_1, members1),
    LEVEL(2, LOCALGROUP_MEMBERS_INFO_2, members2), LEVEL(3, LOCALGROUP_MEMBERS_INFO_3, members3)};
const RecordDesc members_record = RECORD(members_levels);

/* Sessions. */
#define SESSION1(T, p)                                                                 \
    FLD(T, p, F_STR, cname), FLD(T, p, F_STR, username), FLD(T, p, F_INT, num_opens),  \
        FLD(T, p, F_INT, time), FLD(T, p, F_INT, idle_time), FLD(T, p, F_INT, user_flags)
const FieldDesc session0[] = {FLD(SESSION_INFO_0, sesi0_, F_STR, cname)};
const FieldDesc session1[] = {SESSION1(SESSION_INFO_1, sesi1_)};
const FieldDesc session2[] = {SESSION1(SESSION_INFO_2, sesi2_),
                              FLD(SESSION_INFO_2, sesi2_, F_STR, cltype_name)};
// Level 10 is written out by hand because SESSION_INFO_10 has no num_opens or user_flags member,
// so SESSION1 would not compile for it. Its keys also come in another order, times first.
const FieldDesc session10[] = {FLD(SESSION_INFO_10, sesi10_, F_INT, idle_time),
                               FLD(SESSION_INFO_10, sesi10_, F_INT, time),
                               FLD(SESSION_INFO_10, sesi10_, F_STR, username),
                               FLD(SESSION_INFO_10, sesi10_, F_STR, cname)};
const FieldDesc session502[] = {SESSION1(SESSION_INFO_502, sesi502_),
                                FLD(SESSION_INFO_502, sesi502_, F_STR, cltype_name),
                                FLD(SESSION_INFO_502, sesi502_, F_STR, transport)};
// The level numbers jump from 2 to 10 to 502, which is why a level can't be used as an index into
// this array.
const LevelDesc session_levels[] = {
    LEVEL(0, SESSION_INFO_0, session0), LEVEL(1, SESSION_INFO_1, session1),
    LEVEL(2, SESSION_INFO_2, session2), LEVEL(10, SESSION_INFO_10, session10),
    LEVEL(502, SESSION_INFO_502, session502)};
const RecordDesc session_record = RECORD(session_levels);

/* Open files. */
const FieldDesc file2[] = {FLD(FILE_INFO_2, fi2_, F_INT, id)};
const FieldDesc file3[] = {FLD(FILE_INFO_3, fi3_, F_INT, id), FLD(FILE_INFO_3, fi3_, F_STR, pathname),
                           FLD(FILE_INFO_3, fi3_, F_STR, username),
                           FLD(FILE_INFO_3, fi3_, F_INT, num_locks),
                           FLD(FILE_INFO_3, fi3_, F_INT, permissions)};
// The levels start at 2, so asking for level 0 or 1 never yields a file record. Level 2 gives just
// the file ID, the number NetFileCloseCase and NetFileGetInfoCase take.
const LevelDesc file_levels[] = {LEVEL(2, FILE_INFO_2, file2), LEVEL(3, FILE_INFO_3, file3)};
const RecordDesc file_record = RECORD(file_levels);

/* Connections. */
const FieldDesc connection0[] = {FLD(CONNECTION_INFO_0, coni0_, F_INT, id)};
const FieldDesc connection1[] = {
    FLD(CONNECTION_INFO_1, coni1_, F_INT, id),        FLD(CONNECTION_INFO_1, coni1_, F_STR, netname),
    FLD(CONNECTION_INFO_1, coni1_, F_STR, username),  FLD(CONNECTION_INFO_1, coni1_, F_INT, num_users),
    FLD(CONNECTION_INFO_1, coni1_, F_INT, time),      FLD(CONNECTION_INFO_1, coni1_, F_INT, num_opens),
    FLD(CONNECTION_INFO_1, coni1_, F_INT, type)};
const LevelDesc connection_levels[] = {LEVEL(0, CONNECTION_INFO_0, connection0),
                                       LEVEL(1, CONNECTION_INFO_1, connection1)};
const RecordDesc connection_record = RECORD(connection_levels);

/* Shares. */
#define SHARE1(T, p) FLD(T, p, F_STR, netname), FLD(T, p, F_INT, type), FLD(T, p, F_STR, remark)
#define SHARE2(T, p)                                                                  \
    SHARE1(T, p), FLD(T, p, F_INT, permissions), FLD(T, p, F_INT, max_uses),          \
        FLD(T, p, F_INT, current_uses), FLD(T, p, F_STR, path), FLD(T, p, F_STR, passwd)
const FieldDesc share0[] = {FLD(SHARE_INFO_0, shi0_, F_STR, netname)};
const FieldDesc share1[] = {SHARE1(SHARE_INFO_1, shi1_)};
const FieldDesc share2[] = {SHARE2(SHARE_INFO_2, shi2_)};
// The descriptor is the last row, after the members level 502 shares with level 2. SHARE_INFO_502
// also has a shi502_reserved member, which is left out of the record.
const FieldDesc share502[] = {SHARE2(SHARE_INFO_502, shi502_),
                              FLD(SHARE_INFO_502, shi502_, F_SD, security_descriptor)};
// Level 0 can be reached through NetShareEnumCase and MorvelNetRecordObj, but NetShareGetInfoCase
// accepts just 1, 2 and 502.
const LevelDesc share_levels[] = {LEVEL(0, SHARE_INFO_0, share0), LEVEL(1, SHARE_INFO_1, share1),
                                  LEVEL(2, SHARE_INFO_2, share2),
                                  LEVEL(502, SHARE_INFO_502, share502)};
const RecordDesc share_record = RECORD(share_levels);

/* Redirected devices. */
#define USE1(T, p)                                                                     \
    FLD(T, p, F_STR, remote), FLD(T, p, F_STR, local), FLD(T, p, F_INT, usecount),     \
        FLD(T, p, F_INT, refcount), FLD(T, p, F_INT, asg_type), FLD(T, p, F_INT, status), \
        FLD(T, p, F_STR, password)
// The remote name precedes the local device name, the reverse of USE_INFO_0. USE1 keeps the same
// order for the larger levels.
const FieldDesc use0[] = {FLD(USE_INFO_0, ui0_, F_STR, remote), FLD(USE_INFO_0, ui0_, F_STR, local)};
const FieldDesc use1[] = {USE1(USE_INFO_1, ui1_)};
const FieldDesc use2[] = {USE1(USE_INFO_2, ui2_), FLD(USE_INFO_2, ui2_, F_STR, domainname),
                          FLD(USE_INFO_2, ui2_, F_STR, username)};
const LevelDesc use_levels[] = {LEVEL(0, USE_INFO_0, use0), LEVEL(1, USE_INFO_1, use1),
                                LEVEL(2, USE_INFO_2, use2)};
const RecordDesc use_record = RECORD(use_levels);

// A linear search is enough, as no family has more than five levels. The result points into a
// static table and is never freed; nullptr means the level has no table, and the caller has to
// report that.
const LevelDesc *FindLevel(const RecordDesc &record, int level)
{
    for (int i = 0; i < record.nlevels; ++i)
        if (record.levels[i].level == level)
            return &record.levels[i];
    return nullptr;
}

// The shared error for a level FindLevel does not know. Most callers return its value as their own
// completion code, while MorvelNetRecordObj, which returns an object, drops the value and returns
// nullptr.
int InvalidLevel(Tcl_Interp *interp)
{
    return RaiseExtensionError(interp, "Invalid info level", MORVEL_ERROR_INVALID_ARGS);
}

// NULL turns into an empty object instead of being skipped, so key and value stay paired in the
// lists built from it. The cast relies on Tcl_UniChar and WCHAR having the same width, and -1
// makes Tcl count up to the terminating zero. The text is copied, so the source buffer may be
// released afterwards.
Tcl_Obj *WideStringObj(const WCHAR *s)
{
    return s ? Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1) : Tcl_NewObj();
}

/* The flat name/value list of the record at REC, or NULL with the error
 * in INTERP when a member cannot be converted. */
Tcl_Obj *RecordObj(Tcl_Interp *interp, const LevelDesc &level, const BYTE *rec)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < level.nfields; ++i) {
        const FieldDesc &f = level.fields[i];
        // This is the address of the member, not its value. Every case therefore casts to a
        // pointer to the member's type and dereferences once; for a string member, that yields the
        // LPWSTR stored in the record.
        const BYTE *p = rec + f.offset;
        Tcl_Obj *value;
        switch (f.kind) {
        case F_STR:
            value = WideStringObj(*(const WCHAR *const *)p);
            break;
        case F_INT:
            // The cast keeps the bits and changes the sign, so large values come out negative. An
            // acct_expires of TIMEQ_FOREVER, 0xFFFFFFFF, reads as -1 in the script.
            value = Tcl_NewIntObj((int)*(const DWORD *)p);
            break;
        case F_HOURS: {
            const BYTE *hours = *(const BYTE *const *)p;
            // The bitmap has one bit for each hour of a week: 7 * 24 = 168 bits, or 21 bytes. The
            // structure gives no length of its own, so the number has to stand here. Tcl copies
            // the bytes, and the object outlives the system's buffer.
            value = hours ? Tcl_NewByteArrayObj(hours, 21) : Tcl_NewByteArrayObj(nullptr, 0);
            break;
        }
        case F_SID: {
            PSID sid = *(const PSID *)p;
            // No interpreter is passed, so a SID that can't be converted leaves no message behind.
            // Its value becomes the empty string and the rest of the record is still returned.
            value = sid ? MorvelObjFromSid(nullptr, sid) : nullptr;
            if (value == nullptr)
                value = Tcl_NewObj();
            break;
        }
        case F_SD:
        default:
            // A NULL descriptor is passed on like any other and the converter decides what it
            // becomes. The default label shares this branch, so value is assigned on every path
            // through the switch.
            value = MorvelObjFromSecurityDescriptor(interp, *(const PSECURITY_DESCRIPTOR *)p);
            if (value == nullptr) {
                // The list has not been given to anyone yet and holds no reference, so it must be
                // disposed of here or it would leak together with the values already appended. The
                // message from the converter stays in the interpreter for the caller.
                DiscardUnusedObj(list);
                return nullptr;
            }
            break;
        }
        // The list was created above and is not shared, so the appends can't fail and need no
        // interpreter for a message. Key and value are appended together, which keeps the length
        // even and lets a script read the list as a dictionary.
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(f.name, -1));
        Tcl_ListObjAppendElement(nullptr, list, value);
    }
    return list;
}

/* A buffer the network management functions allocated. */
struct NetBuffer {
    // Left public because the system calls take its address as their output parameter. One
    // NetBuffer serves one call: a second call storing into the same p would lose the first
    // buffer.
    LPBYTE p = nullptr;
    NetBuffer() = default;
    // Copying is ruled out because two holders of the same pointer would both pass it to
    // NetApiBufferFree.
    NetBuffer(const NetBuffer &) = delete;
    NetBuffer &operator=(const NetBuffer &) = delete;
    ~NetBuffer() { if (p) NetApiBufferFree(p); }
};

/* Converts the one record of a get-info call at LEVEL and makes it the
 * result. */
int SetRecordResult(Tcl_Interp *interp, const RecordDesc &record, int level, const BYTE *buf)
{
    // The level is looked up after the system call has been made, so callers without a range check
    // of their own still end in a proper error here. BUF stays the caller's and is released by its
    // NetBuffer once the list has been built.
    const LevelDesc *desc = FindLevel(record, level);
    if (desc == nullptr)
        return InvalidLevel(interp);
    // Success without a buffer gives an empty result and not an error. The reset also clears
    // whatever an earlier step left in the interpreter.
    if (buf == nullptr) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    Tcl_Obj *obj = RecordObj(interp, *desc, buf);
    if (obj == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, obj);
    return TCL_OK;
}

// Used where an empty word from the script means the argument is left out, since the system
// functions tell NULL from an empty string.
const WCHAR *EmptyToNull(const WCHAR *s)
{
    return (s && *s) ? s : nullptr;
}

// Some of the system prototypes take LPWSTR for strings they merely read. The cast satisfies those
// prototypes, and nothing in this code writes through the result.
LPWSTR Mutable(const WCHAR *s)
{
    return const_cast<LPWSTR>(s);
}

} // namespace

Tcl_Obj *MorvelNetRecordObj(Tcl_Interp *interp, MorvelNetRecordKind kind, int level, const void *rec)
{
    // The kind is used directly as the index, so the order of these entries has to match the order
    // of MorvelNetRecordKind. A new kind needs its entry at the same position in both.
    static const RecordDesc *const records[] = {
        &user_record,        &group_record,   &localgroup_record, &group_users_record,
        &localgroup_users_record, &members_record, &session_record, &file_record,
        &connection_record,  &share_record,   &use_record,
    };
    const LevelDesc *desc = nullptr;
    // The range is tested before indexing. A negative kind fails the first comparison, and one
    // past the end fails the second; both then report the same error as an unknown level.
    if ((int)kind >= 0 && (size_t)kind < sizeof records / sizeof records[0])
        desc = FindLevel(*records[kind], level);
    if (desc == nullptr) {
        InvalidLevel(interp);
        return nullptr;
    }
    // REC must point at a complete structure of the given level, as it is read without a further
    // check. The caller keeps ownership of it.
    return RecordObj(interp, *desc, (const BYTE *)rec);
}

namespace {

/* ---- morvel::CallNetEnum ----------------------------------------------- */

/* What an enumeration call returned. Counts and the buffer start at zero
 * and NULL before every call: some implementations report success without
 * touching them. */
struct EnumOutcome {
    NET_API_STATUS status = NERR_Success;
    NetBuffer buffer;
    DWORD read = 0;
    DWORD total = 0;
    // False for the two calls that take no resume handle, NetUserGetGroups and
    // NetUserGetLocalGroups. Their results show a handle of 0, and FinishEnum can't count on a
    // changed position to prove progress.
    bool has_resume = false;
    // Wide enough for both handle types in use, the DWORD of some calls and the DWORD_PTR of
    // others, so FinishEnum can compare them in one way.
    ULONGLONG resume_before = 0;
    ULONGLONG resume_after = 0;
};

DWORD PrefMaxLen()
{
    // Copied into a local so that the test and the returned value come from the same read, even if
    // the override is changed in between.
    DWORD override = net_prefmax_override;
    return override ? override : MorvelNetEnumBufSize();
}

/* The four-element result {moredata resumehandle totalentries records}. */
int FinishEnum(Tcl_Interp *interp, EnumOutcome &out, const RecordDesc &record, int level)
{
    // ERROR_MORE_DATA counts as success here: the buffer holds a valid first part, and the script
    // is told to call again. Any other status is raised, and the NetBuffer in OUT releases what
    // was allocated.
    if (out.status != NERR_Success && out.status != ERROR_MORE_DATA)
        return RaiseWindowsError(interp, out.status);
    // The status is examined first, so a level the system refuses is raised with the system's
    // error. "Invalid info level" is left for levels the system accepted but no table describes.
    const LevelDesc *desc = FindLevel(record, level);
    if (desc == nullptr)
        return InvalidLevel(interp);
    // A count without a buffer is taken as 0, which keeps the loop below from reading through a
    // NULL pointer.
    DWORD read = out.buffer.p ? out.read : 0;
    /* "More data" with nothing read and no new position would send a
     * caller that loops on it round for ever. */
    if (out.status == ERROR_MORE_DATA && read == 0 &&
        (!out.has_resume || out.resume_after == out.resume_before))
        return RaiseWindowsError(interp, out.status);
    Tcl_Obj *records = Tcl_NewListObj(0, nullptr);
    for (DWORD i = 0; i < read; ++i) {
        // The records lie one after another, so record i starts i strides into the buffer. With
        // USER_INFO_0 in a 64-bit build the stride is 8 and the third record, i = 2, starts at
        // byte 16. The index is widened before the multiplication so that the product is computed
        // in size_t.
        Tcl_Obj *rec = RecordObj(interp, *desc, out.buffer.p + (size_t)i * desc->stride);
        if (rec == nullptr) {
            // One record that can't be converted fails the whole enumeration. The records gathered
            // so far are given up, so a script never gets a partial list that looks complete.
            DiscardUnusedObj(records);
            return TCL_ERROR;
        }
        Tcl_ListObjAppendElement(nullptr, records, rec);
    }
    // If the system returns 100 of 250 entries with ERROR_MORE_DATA, the result is {1 handle 250
    // records} with 100 records in the last element. The script passes the handle back to go on.
    // The total goes through int, so 0xFFFFFFFF would show as -1.
    Tcl_Obj *items[4] = {Tcl_NewBooleanObj(out.status == ERROR_MORE_DATA),
                         Tcl_NewWideIntObj((Tcl_WideInt)out.resume_after),
                         Tcl_NewWideIntObj((Tcl_WideInt)(int)out.total), records};
    Tcl_SetObjResult(interp, Tcl_NewListObj(4, items));
    return TCL_OK;
}

/* NetUseEnum server level resume */
int NetUseEnumCase(MorvelCall &call, MorvelResult &)
{
    // The pattern shared by the enumeration cases: the server is already in call.str, the
    // remaining words are parsed here, the system call fills an EnumOutcome, and FinishEnum builds
    // the result from the matching record table. The level is passed on unchecked, since the
    // system and FinishEnum each refuse what they don't know.
    int level;
    DWORD resume;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&level), Wide32(&resume), End()) != TCL_OK)
        return TCL_ERROR;
    EnumOutcome out;
    out.has_resume = true;
    // The position has to be saved before the call, because the system overwrites resume through
    // its pointer. Saved afterwards, both values would be equal, and FinishEnum would take an
    // empty "more data" answer for a standstill even where the position had moved.
    out.resume_before = resume;
    out.status = NetUseEnum(Mutable(call.str), (DWORD)level, &out.buffer.p, PrefMaxLen(), &out.read,
                            &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, use_record, level);
}

/* NetUserEnum server level filter resume */
int NetUserEnumCase(MorvelCall &call, MorvelResult &)
{
    int level, filter;
    DWORD resume;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&level), Int(&filter), Wide32(&resume),
                      End()) != TCL_OK)
        return TCL_ERROR;
    // FILTER selects the kinds of account, and the system interprets it. It must stay the same
    // from one call to the next while a script follows a resume handle, because the handle belongs
    // to the enumeration it came from.
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    out.status = NetUserEnum(call.str, (DWORD)level, (DWORD)filter, &out.buffer.p, PrefMaxLen(),
                             &out.read, &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, user_record, level);
}

/* NetGroupEnum / NetLocalGroupEnum server level resume64 */
int NetGroupEnumCase(MorvelCall &call, MorvelResult &)
{
    int level;
    Tcl_WideInt resume64;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&level), PtrInt(&resume64), End()) != TCL_OK)
        return TCL_ERROR;
    // The group functions take a pointer-sized handle where the user, share, use, session and
    // connection functions take a DWORD. In a 32-bit build this cast keeps the low 32 bits of the
    // script's number.
    DWORD_PTR resume = (DWORD_PTR)resume64;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    out.status = NetGroupEnum(call.str, (DWORD)level, &out.buffer.p, PrefMaxLen(), &out.read,
                              &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, group_record, level);
}

int NetLocalGroupEnumCase(MorvelCall &call, MorvelResult &)
{
    int level;
    Tcl_WideInt resume64;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&level), PtrInt(&resume64), End()) != TCL_OK)
        return TCL_ERROR;
    DWORD_PTR resume = (DWORD_PTR)resume64;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    // The same steps as for global groups, but the local group table goes to FinishEnum. Pairing a
    // call with another family's table would compile and then read the wrong offsets, because the
    // buffer has no type.
    out.status = NetLocalGroupEnum(call.str, (DWORD)level, &out.buffer.p, PrefMaxLen(), &out.read,
                                   &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, localgroup_record, level);
}

/* NetShareEnum server level resume */
int NetShareEnumCase(MorvelCall &call, MorvelResult &)
{
    int level;
    DWORD resume;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&level), Wide32(&resume), End()) != TCL_OK)
        return TCL_ERROR;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    out.status = NetShareEnum(Mutable(call.str), (DWORD)level, &out.buffer.p, PrefMaxLen(),
                              &out.read, &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, share_record, level);
}

/* NetUserGetGroups server user level */
int NetUserGetGroupsCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *user;
    int level;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&user), Int(&level), End()) != TCL_OK)
        return TCL_ERROR;
    EnumOutcome out;
    // This call has no resume parameter, so a script can't continue a partial answer; it would
    // have to ask again with a larger preferred length. ERROR_MORE_DATA with nothing read is
    // therefore raised as an error.
    out.status = NetUserGetGroups(call.str, user, (DWORD)level, &out.buffer.p, PrefMaxLen(),
                                  &out.read, &out.total);
    return FinishEnum(call.interp, out, group_users_record, level);
}

/* NetUserGetLocalGroups server user level flags */
int NetUserGetLocalGroupsCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *user;
    int level, flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&user), Int(&level), Int(&flags),
                      End()) != TCL_OK)
        return TCL_ERROR;
    EnumOutcome out;
    // LG_INCLUDE_INDIRECT in FLAGS makes the system add the local groups the user belongs to
    // through a global group. As with NetUserGetGroups, there is no handle to continue from.
    out.status = NetUserGetLocalGroups(call.str, user, (DWORD)level, (DWORD)flags, &out.buffer.p,
                                       PrefMaxLen(), &out.read, &out.total);
    return FinishEnum(call.interp, out, localgroup_users_record, level);
}

/* NetLocalGroupGetMembers server group level resume64 */
int NetLocalGroupGetMembersCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *group;
    int level;
    Tcl_WideInt resume64;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&group), Int(&level), PtrInt(&resume64),
                      End()) != TCL_OK)
        return TCL_ERROR;
    DWORD_PTR resume = (DWORD_PTR)resume64;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    // Levels 0 to 2 include the member's SID, which RecordObj turns into text. A SID that can't be
    // converted shows as empty while the other members of the group are still listed.
    out.status = NetLocalGroupGetMembers(call.str, group, (DWORD)level, &out.buffer.p, PrefMaxLen(),
                                         &out.read, &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, members_record, level);
}

/* NetGroupGetUsers server group level resume64 */
int NetGroupGetUsersCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *group;
    int level;
    Tcl_WideInt resume64;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&group), Int(&level), PtrInt(&resume64),
                      End()) != TCL_OK)
        return TCL_ERROR;
    DWORD_PTR resume = (DWORD_PTR)resume64;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    out.status = NetGroupGetUsers(call.str, group, (DWORD)level, &out.buffer.p, PrefMaxLen(),
                                  &out.read, &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, group_users_record, level);
}

/* NetConnectionEnum server qualifier level resume */
int NetConnectionEnumCase(MorvelCall &call, MorvelResult &)
{
    // The qualifier is either a share name, to list the connections to that share, or a computer
    // name, to list the connections from that computer. It is parsed with WStr, as this call
    // offers no "none" form for it.
    const WCHAR *qualifier;
    int level;
    DWORD resume;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&qualifier), Int(&level),
                      Wide32(&resume), End()) != TCL_OK)
        return TCL_ERROR;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    out.status = NetConnectionEnum(Mutable(call.str), Mutable(qualifier), (DWORD)level,
                                   &out.buffer.p, PrefMaxLen(), &out.read, &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, connection_record, level);
}

/* NetFileEnum server basepath user level resume64 */
int NetFileEnumCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *basepath, *user;
    int level;
    Tcl_WideInt resume64;
    // An empty base path or user name becomes NULL, which the system takes as no restriction. Both
    // empty lists all open files on the server.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&basepath),
                      WStrEmptyNull(&user), Int(&level), PtrInt(&resume64), End()) != TCL_OK)
        return TCL_ERROR;
    DWORD_PTR resume = (DWORD_PTR)resume64;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    out.status = NetFileEnum(Mutable(call.str), Mutable(basepath), Mutable(user), (DWORD)level,
                             &out.buffer.p, PrefMaxLen(), &out.read, &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, file_record, level);
}

/* NetSessionEnum server client user level resume */
int NetSessionEnumCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *client, *user;
    int level;
    DWORD resume;
    // As with open files, an empty client or user name lifts that restriction, so a script can
    // list all sessions by passing two empty words.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&client),
                      WStrEmptyNull(&user), Int(&level), Wide32(&resume), End()) != TCL_OK)
        return TCL_ERROR;
    EnumOutcome out;
    out.has_resume = true;
    out.resume_before = resume;
    out.status = NetSessionEnum(Mutable(call.str), Mutable(client), Mutable(user), (DWORD)level,
                                &out.buffer.p, PrefMaxLen(), &out.read, &out.total, &resume);
    out.resume_after = resume;
    return FinishEnum(call.interp, out, session_record, level);
}

// The number selects the case and the text describes its words. A new enumeration needs three
// things that fit together: a case function, a record table for its structures, and a row here
// under an unused number.
const MorvelCase netenum_cases[] = {
    {1, NetUseEnumCase, "SERVER level, resume handle (32-bit)"},
    {2, NetUserEnumCase, "SERVER level, filter int, resume handle (32-bit)"},
    {3, NetGroupEnumCase, "SERVER level, resume handle (64-bit)"},
    {4, NetLocalGroupEnumCase, "SERVER level, resume handle (64-bit)"},
    {5, NetShareEnumCase, "SERVER level, resume handle (32-bit)"},
    {6, NetUserGetGroupsCase, "SERVER user name, level"},
    {7, NetUserGetLocalGroupsCase, "SERVER user name, level, flags int"},
    {8, NetLocalGroupGetMembersCase, "SERVER group name, level, resume handle (64-bit)"},
    {9, NetGroupGetUsersCase, "SERVER group name, level, resume handle (64-bit)"},
    {10, NetConnectionEnumCase, "SERVER qualifier, level, resume handle (32-bit)"},
    {11, NetFileEnumCase, "SERVER base path (empty for none), user name (empty for none), level, resume handle (64-bit)"},
    {12, NetSessionEnumCase, "SERVER client name (empty for none), user name (empty for none), level, resume handle (32-bit)"},
};
MorvelCaseTable netenum_table(MORVEL_CALLNETENUM, netenum_cases);

/* ---- morvel::CallSSSD -------------------------------------------------- */

/* Words past the four the frame converted: none may follow. */
int NoMoreWords(MorvelCall &call)
{
    return MorvelGetArgs(call.interp, call.argc, call.argv, End());
}

// The get cases with a fixed set of levels report these texts before any system call is made,
// where the other get cases end in the "Invalid info level" of SetRecordResult.
const char kUserLevelMessage[] = "Invalid or unsupported user or group information level specified";
const char kShareLevelMessage[] = "Invalid or unsupported share information level specified";
const char kUserInfoPrefix[] = "Could not retrieve global user or group information:";
const char kShareInfoPrefix[] = "Could not retrieve share information:";

/* NetUserGetInfo / NetGroupGetInfo / NetLocalGroupGetInfo server name {} level */
int GetAccountInfo(MorvelCall &call, const RecordDesc &record, int lowest, int highest,
                   NET_API_STATUS (WINAPI *fn)(LPCWSTR, LPCWSTR, DWORD, LPBYTE *))
{
    if (NoMoreWords(call) != TCL_OK)
        return TCL_ERROR;
    // The bounds are narrower than or equal to the record's table, so SetRecordResult finds every
    // level that passes. Checking first also spares a request to a possibly remote server for a
    // level that would be refused anyway.
    if (call.num < lowest || call.num > highest)
        return RaiseExtensionError(call.interp, kUserLevelMessage, MORVEL_ERROR_INVALID_ARGS);
    NetBuffer buf;
    // The three system functions have the same signature, which lets one function pointer serve
    // them all. The buffer comes back through buf.p and is freed when buf goes out of scope, after
    // the list has been built.
    NET_API_STATUS status = fn(call.str, call.str2, (DWORD)call.num, &buf.p);
    if (status != NERR_Success)
        return RaiseWindowsErrorWithPrefix(call.interp, status, kUserInfoPrefix);
    return SetRecordResult(call.interp, record, call.num, buf.p);
}

int NetUserGetInfoCase(MorvelCall &call, MorvelResult &)
{
    return GetAccountInfo(call, user_record, 0, 3, NetUserGetInfo);
}

int NetGroupGetInfoCase(MorvelCall &call, MorvelResult &)
{
    return GetAccountInfo(call, group_record, 0, 3, NetGroupGetInfo);
}

int NetLocalGroupGetInfoCase(MorvelCall &call, MorvelResult &)
{
    // The range is the single level 1. Level 0 would merely return the name the caller has just
    // supplied.
    return GetAccountInfo(call, localgroup_record, 1, 1, NetLocalGroupGetInfo);
}

/* NetUserAdd server name password priv homedir comment flags scriptpath */
int NetUserAddCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *home, *comment, *script;
    int flags;
    // Server, name, password and privilege arrive already converted in call.str, call.str2,
    // call.str3 and call.num; the four words parsed here are the rest. An empty home directory,
    // comment or script path becomes NULL.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&home),
                      WStrEmptyNull(&comment), Int(&flags), WStrEmptyNull(&script), End()) != TCL_OK)
        return TCL_ERROR;
    // The structure borrows the strings of the command's words, so it is valid just for the
    // duration of this call and has nothing to free.
    USER_INFO_1 info{};
    info.usri1_name = Mutable(call.str2);
    info.usri1_password = Mutable(call.str3);
    info.usri1_password_age = 0;
    info.usri1_priv = (DWORD)call.num;
    info.usri1_home_dir = Mutable(home);
    info.usri1_comment = Mutable(comment);
    info.usri1_flags = (DWORD)flags;
    info.usri1_script_path = Mutable(script);
    // The starting value is one that no row of the table below holds. Starting at 0 would not do,
    // since 0 is itself an index there and a failure unrelated to any field would then name one.
    DWORD parm_err = (DWORD)-1;
    NET_API_STATUS status = NetUserAdd(call.str, 1, (LPBYTE)&info, &parm_err);
    if (status == NERR_Success)
        return TCL_OK;
    static const struct { DWORD index; const char *name; } fields[] = {
        {0, "user name"},   {1, "password"}, {3, "privilege level"}, {4, "home directory"},
        {5, "comment"},     {6, "flags"},    {7, "script path"},
    };
    Tcl_Obj *message = Tcl_NewStringObj("Error adding user account:", -1);
    for (const auto &f : fields)
        if (f.index == parm_err)
            Tcl_AppendStringsToObj(message, " invalid ", f.name, " field.", (char *)nullptr);
    Tcl_SetObjResult(call.interp, message);
    return RaiseWindowsError(call.interp, status);
}

/* NetUserDel server name */
int NetUserDelCase(MorvelCall &call, MorvelResult &result)
{
    // The status is handed to the dispatcher as a typed result and not raised here; returning
    // MORVEL_RESULT_RECORD tells it to use that result. The other cases that give back nothing but
    // a status work in the same way.
    result.SetUint(RK_STATUS_CODE, NetUserDel(call.str, call.str2));
    return MORVEL_RESULT_RECORD;
}

/* NetGroupAdd / NetLocalGroupAdd server name comment */
int NetGroupAddCase(MorvelCall &call, MorvelResult &result)
{
    // Filled by position, so the order is that of GROUP_INFO_1: name, then comment. An empty
    // comment is passed as NULL.
    GROUP_INFO_1 info{Mutable(call.str2), Mutable(EmptyToNull(call.str3))};
    // The system may store the index of a refused member here. It is not read, as the status alone
    // is reported.
    DWORD parm_err;
    result.SetUint(RK_STATUS_CODE, NetGroupAdd(call.str, 1, (LPBYTE)&info, &parm_err));
    return MORVEL_RESULT_RECORD;
}

int NetLocalGroupAddCase(MorvelCall &call, MorvelResult &result)
{
    // LOCALGROUP_INFO_1 has the same two members in the same order as the global group structure,
    // but it is a separate type, and the level passed below has to describe this one.
    LOCALGROUP_INFO_1 info{Mutable(call.str2), Mutable(EmptyToNull(call.str3))};
    DWORD parm_err;
    result.SetUint(RK_STATUS_CODE, NetLocalGroupAdd(call.str, 1, (LPBYTE)&info, &parm_err));
    return MORVEL_RESULT_RECORD;
}

int NetGroupDelCase(MorvelCall &call, MorvelResult &result)
{
    result.SetUint(RK_STATUS_CODE, NetGroupDel(call.str, call.str2));
    return MORVEL_RESULT_RECORD;
}

int NetLocalGroupDelCase(MorvelCall &call, MorvelResult &result)
{
    result.SetUint(RK_STATUS_CODE, NetLocalGroupDel(call.str, call.str2));
    return MORVEL_RESULT_RECORD;
}

/* NetGroupAddUser / NetGroupDelUser server group user */
int NetGroupAddUserCase(MorvelCall &call, MorvelResult &result)
{
    result.SetUint(RK_STATUS_CODE, NetGroupAddUser(call.str, call.str2, call.str3));
    return MORVEL_RESULT_RECORD;
}

int NetGroupDelUserCase(MorvelCall &call, MorvelResult &result)
{
    result.SetUint(RK_STATUS_CODE, NetGroupDelUser(call.str, call.str2, call.str3));
    return MORVEL_RESULT_RECORD;
}

/* Morvel_NetLocalGroupAddMember / DelMember server group domain\name */
int LocalGroupAddMemberCase(MorvelCall &call, MorvelResult &result)
{
    // Level 3 identifies the member by its domain\name text, so no SID has to be looked up first.
    // The last argument of the call is the number of structures, a single one here.
    LOCALGROUP_MEMBERS_INFO_3 member{Mutable(call.str3)};
    result.SetUint(RK_STATUS_CODE, NetLocalGroupAddMembers(call.str, call.str2, 3, (LPBYTE)&member, 1));
    return MORVEL_RESULT_RECORD;
}

int LocalGroupDelMemberCase(MorvelCall &call, MorvelResult &result)
{
    LOCALGROUP_MEMBERS_INFO_3 member{Mutable(call.str3)};
    result.SetUint(RK_STATUS_CODE, NetLocalGroupDelMembers(call.str, call.str2, 3, (LPBYTE)&member, 1));
    return MORVEL_RESULT_RECORD;
}

/* The text of a share parameter the system refused. */
const char *ShareParamText(DWORD parm)
{
    // The numbers are the SHARE_..._PARMNUM indexes the system reports for share structures, which
    // is why they jump from 9 to 501. The default also covers 0, the value both callers start
    // with, so a refusal that names no member still gets a text.
    switch (parm) {
    case 1: return "Invalid network share name parameter";
    case 3: return "Invalid network share type parameter";
    case 4: return "Invalid network share remark parameter";
    case 5: return "Invalid network share permissions parameter";
    case 6: return "Invalid network share maximum connections parameter";
    case 7: return "Invalid network share current connections parameter";
    case 8: return "Invalid network share path parameter";
    case 9: return "Invalid network share password parameter";
    case 501: return "Invalid network share security descriptor parameter";
    default: return "Invalid network share parameter";
    }
}

/* Raises the status of a share add or set; for 87 the refused parameter
 * is named after the system's message. */
int RaiseShareError(Tcl_Interp *interp, NET_API_STATUS status, DWORD parm_err)
{
    // This call comes first because it puts the system's message into the interpreter, and the
    // lines below extend that message. Its return value is not needed, as the function returns
    // TCL_ERROR in any case.
    RaiseWindowsError(interp, status);
    if (status == ERROR_INVALID_PARAMETER) {
        // The result object may be shared, and Tcl does not allow appending to a shared object, so
        // a copy is extended and put back. For status 87 with parm_err 8 the system's message is
        // followed by " Invalid network share path parameter".
        Tcl_Obj *result = Tcl_DuplicateObj(Tcl_GetObjResult(interp));
        Tcl_AppendStringsToObj(result, " ", ShareParamText(parm_err), (char *)nullptr);
        Tcl_SetObjResult(interp, result);
    }
    return TCL_ERROR;
}

/* NetShareSetInfo server share remark maxuses descriptor */
int NetShareSetInfoCase(MorvelCall &call, MorvelResult &)
{
    PSECURITY_DESCRIPTOR raw = nullptr;
    int rc = MorvelGetArgs(call.interp, call.argc, call.argv,
                           ArgVar<PSECURITY_DESCRIPTOR>(&raw, MorvelSecurityDescriptorFromObj), End());
    // Ownership is taken before rc is looked at. The descriptor may already have been converted
    // when a later check, such as the one for surplus words, fails, and it would leak if the
    // function returned first.
    OwnedSecurityDescriptor sd(raw);
    if (rc != TCL_OK)
        return TCL_ERROR;
    NetBuffer current;
    // Level 502 replaces the whole set of settings, so the present ones are read first and just
    // the remark, the user limit and the descriptor are changed. A structure starting from zero
    // would also send an empty type, path and permissions.
    NET_API_STATUS status = NetShareGetInfo(Mutable(call.str), Mutable(call.str2), 502, &current.p);
    if (status != NERR_Success)
        return RaiseWindowsError(call.interp, status);
    // Success without a buffer leaves nothing to start from, so it is reported as a share that was
    // not found.
    if (current.p == nullptr)
        return RaiseWindowsError(call.interp, NERR_NetNameNotFound);
    // This copies the structure but not its strings: the name, path and password still point into
    // the buffer held by current. That buffer must therefore live until NetShareSetInfo has
    // returned.
    SHARE_INFO_502 info = *(const SHARE_INFO_502 *)current.p;
    info.shi502_remark = Mutable(call.str3);
    info.shi502_max_uses = (DWORD)call.num;
    info.shi502_reserved = 0;
    // The structure borrows the descriptor, and sd still owns and releases it.
    info.shi502_security_descriptor = raw;
    DWORD parm_err = 0;
    status = NetShareSetInfo(Mutable(call.str), Mutable(call.str2), 502, (LPBYTE)&info, &parm_err);
    if (status != NERR_Success)
        return RaiseShareError(call.interp, status, parm_err);
    return TCL_OK;
}

/* NetShareGetInfo server share {} level */
int NetShareGetInfoCase(MorvelCall &call, MorvelResult &)
{
    if (NoMoreWords(call) != TCL_OK)
        return TCL_ERROR;
    // The accepted levels are not a range, so they are compared one by one. All three have rows in
    // share_levels, and SetRecordResult will find them.
    if (call.num != 1 && call.num != 2 && call.num != 502)
        return RaiseExtensionError(call.interp, kShareLevelMessage, MORVEL_ERROR_INVALID_ARGS);
    NetBuffer buf;
    NET_API_STATUS status = NetShareGetInfo(Mutable(call.str), Mutable(call.str2), (DWORD)call.num, &buf.p);
    if (status != NERR_Success)
        return RaiseWindowsErrorWithPrefix(call.interp, status, kShareInfoPrefix);
    return SetRecordResult(call.interp, share_record, call.num, buf.p);
}

/* NetShareDel server share {} flags */
int NetShareDelCase(MorvelCall &call, MorvelResult &result)
{
    result.SetUint(RK_STATUS_CODE, NetShareDel(Mutable(call.str), Mutable(call.str2), (DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

/* Morvel_NetShareCheck server device: {1 type} or {0 0}. */
int NetShareCheckCase(MorvelCall &call, MorvelResult &)
{
    DWORD type = 0;
    NET_API_STATUS status = NetShareCheck(Mutable(call.str), Mutable(call.str2), &type);
    // A device that is not shared is a valid answer to the question and not a failure, so that
    // status passes through; any other one is raised.
    if (status != NERR_Success && status != NERR_DeviceNotShared)
        return RaiseWindowsError(call.interp, status);
    bool shared = status == NERR_Success;
    // The system sets the type just for a shared device, so 0 is reported in the other case. A
    // shared disk, whose type STYPE_DISKTREE is 0, gives {1 0}; the first element is what tells
    // the two apart.
    Tcl_Obj *items[2] = {Tcl_NewIntObj(shared), Tcl_NewIntObj(shared ? (int)type : 0)};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(2, items));
    return TCL_OK;
}

/* NetUseGetInfo server usename {} level */
int NetUseGetInfoCase(MorvelCall &call, MorvelResult &)
{
    NetBuffer buf;
    // The level is not checked beforehand. One the system refuses is raised from its status, and
    // one it accepts without a row in use_levels is refused by SetRecordResult, with buf still
    // releasing the buffer.
    NET_API_STATUS status = NetUseGetInfo(Mutable(call.str), Mutable(call.str2), (DWORD)call.num, &buf.p);
    if (status != NERR_Success)
        return RaiseWindowsError(call.interp, status);
    return SetRecordResult(call.interp, use_record, call.num, buf.p);
}

/* NetSessionGetInfo server client user level */
int NetSessionGetInfoCase(MorvelCall &call, MorvelResult &)
{
    NetBuffer buf;
    // Client and user are passed exactly as given, because this call asks for one particular
    // session. The delete case below turns empty names into NULL instead.
    NET_API_STATUS status = NetSessionGetInfo(Mutable(call.str), Mutable(call.str2),
                                              Mutable(call.str3), (DWORD)call.num, &buf.p);
    if (status != NERR_Success)
        return RaiseWindowsError(call.interp, status);
    return SetRecordResult(call.interp, session_record, call.num, buf.p);
}

/* NetSessionDel server client user */
int NetSessionDelCase(MorvelCall &call, MorvelResult &result)
{
    // NULL widens the request: without a user name all sessions from the client end, and without a
    // client name all sessions of the user end.
    result.SetUint(RK_STATUS_CODE, NetSessionDel(Mutable(call.str), Mutable(EmptyToNull(call.str2)),
                                                 Mutable(EmptyToNull(call.str3))));
    return MORVEL_RESULT_RECORD;
}

/* NetGetDCName server domain: the controller's name. */
int NetGetDCNameCase(MorvelCall &call, MorvelResult &)
{
    NetBuffer buf;
    // The buffer holds the controller's name itself and no structure, so it is read as a string
    // and needs no record table. A NULL domain asks for the primary domain. The name is copied
    // into the result before buf releases it.
    NET_API_STATUS status = NetGetDCName(call.str, EmptyToNull(call.str2), &buf.p);
    if (status != NERR_Success)
        return RaiseWindowsError(call.interp, status);
    Tcl_SetObjResult(call.interp, WideStringObj((const WCHAR *)buf.p));
    return TCL_OK;
}

/* The flat list of a NETRESOURCEW. */
Tcl_Obj *NetResourceObj(const NETRESOURCEW &nr)
{
    // Keys and values alternate in the initializer, and the length is taken from the array, so a
    // member is added as a pair on one line. The strings are copied, which matters because NR
    // usually points into a scratch buffer.
    Tcl_Obj *items[] = {
        Tcl_NewStringObj("dwScope", -1),       Tcl_NewIntObj((int)nr.dwScope),
        Tcl_NewStringObj("dwType", -1),        Tcl_NewIntObj((int)nr.dwType),
        Tcl_NewStringObj("dwDisplayType", -1), Tcl_NewIntObj((int)nr.dwDisplayType),
        Tcl_NewStringObj("dwUsage", -1),       Tcl_NewIntObj((int)nr.dwUsage),
        Tcl_NewStringObj("lpLocalName", -1),   WideStringObj(nr.lpLocalName),
        Tcl_NewStringObj("lpRemoteName", -1),  WideStringObj(nr.lpRemoteName),
        Tcl_NewStringObj("lpComment", -1),     WideStringObj(nr.lpComment),
        Tcl_NewStringObj("lpProvider", -1),    WideStringObj(nr.lpProvider),
    };
    return Tcl_NewListObj((int)(sizeof items / sizeof items[0]), items);
}

/* Morvel_WNetGetResourceInformation, called as provider remotename {} type:
 * {networkresourcerecord system}. */
int WNetGetResourceInformationCase(MorvelCall &call, MorvelResult &)
{
    // Just the type, remote name and provider are filled in, and the rest stays zero. The provider
    // arrives in call.str and the remote name in call.str2, so the two must not be swapped here.
    NETRESOURCEW nr{};
    nr.dwType = (DWORD)call.num;
    nr.lpRemoteName = Mutable(call.str2);
    nr.lpProvider = Mutable(call.str);
    // Opened before the first allocation, so that the frame covers both the first block and the
    // larger one a retry takes.
    ScratchFrame frame(call.ctx->scratch_lifo);
    DWORD size = 4000;
    void *buf = MemLifoAlloc(&call.ctx->scratch_lifo, size, nullptr);
    LPWSTR system = nullptr;
    DWORD status = WNetGetResourceInformationW(&nr, buf, &size, &system);
    // The system has replaced size with the number of bytes it needs, so a need of 5000 leads to a
    // second block of 5000 in place of 4000. There is one retry; if that too reports more data,
    // the status is raised.
    if (status == ERROR_MORE_DATA) {
        buf = MemLifoAlloc(&call.ctx->scratch_lifo, size, nullptr);
        system = nullptr;
        status = WNetGetResourceInformationW(&nr, buf, &size, &system);
    }
    // The WNet functions can answer ERROR_EXTENDED_ERROR and keep the details for
    // WNetGetLastError. These statuses therefore have their own raise function, and no other WNet
    // call should come between the failure and this line.
    if (status != NO_ERROR)
        return RaiseNetProviderError(call.interp, status);
    // The strings of the record and the SYSTEM part all point into buf, so both objects have to be
    // built while the scratch frame is still open.
    Tcl_Obj *items[2] = {NetResourceObj(*(const NETRESOURCEW *)buf), WideStringObj(system)};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(2, items));
    return TCL_OK;
}

// The numbers have gaps and are not positions in this array, so a row can be added anywhere under
// an unused number. The texts ending in "-> empty" describe the result on success.
const MorvelCase sssd_cases[] = {
    {2, NetUserAddCase, "server, name, password, privilege int, home directory, comment, flags int, script path (home directory, comment and script path: empty for none) -> empty"},
    {3, NetShareSetInfoCase, "server, share name, remark, maximum uses int, security descriptor list -> empty"},
    {10, NetUserGetInfoCase, "system account level"},
    {11, NetGroupGetInfoCase, "system account level"},
    {12, NetLocalGroupGetInfoCase, "system account level"},
    {15, NetGroupAddCase, "server, name, comment (empty for none) -> empty"},
    {16, NetLocalGroupAddCase, "server, name, comment (empty for none) -> empty"},
    {17, NetGroupDelCase, "server, name -> empty"},
    {18, NetLocalGroupDelCase, "server, name -> empty"},
    {19, NetGroupAddUserCase, "server, group, user -> empty"},
    {20, NetGroupDelUserCase, "server, group, user -> empty"},
    {21, LocalGroupAddMemberCase, "server, group, member as domain\\name -> empty"},
    {22, LocalGroupDelMemberCase, "server, group, member as domain\\name -> empty"},
    {24, NetUseGetInfoCase, "server share level"},
    {25, NetShareDelCase, "server share flags"},
    {26, NetShareCheckCase, "server, device name -> {shared type}: {1 sharetype} when shared, {0 0} when not"},
    {27, NetShareGetInfoCase, "server share level"},
    {29, NetUserDelCase, "server, name -> empty"},
    {32, NetSessionGetInfoCase, "server, client name, user name, level -> session record"},
    {33, NetSessionDelCase, "server, client (empty for none), user (empty for none) -> empty"},
    {34, NetGetDCNameCase, "server, domain (empty for the primary domain) -> domain controller name"},
    {36, WNetGetResourceInformationCase, "remotename provider restype"},
};
MorvelCaseTable sssd_table(MORVEL_CALLSSSD, sssd_cases);

/* The user-information levels: each structure holds one member, a string
 * or a number, so the member's own storage is the structure. */
DWORD AccountSet(const WCHAR *server, const WCHAR *account, DWORD level, const WCHAR *text,
                 DWORD number)
{
    // AccountSet passes the address of a bare pointer or DWORD where the system expects a
    // structure. That works just as long as the structure is no larger than its one member, which
    // is checked here at compile time for one level of each kind.
    static_assert(sizeof(USER_INFO_1007) == sizeof(LPWSTR) && sizeof(USER_INFO_1008) == sizeof(DWORD),
                  "single-member user information levels");
    LPWSTR string_member = Mutable(text);
    DWORD number_member = number;
    // TEXT decides the kind. At level 1007, the comment, a text makes info point at the string
    // pointer; at level 1008, the flags, TEXT is NULL and NUMBER 513 is passed as a DWORD. The
    // caller must therefore pass an empty string, not NULL, to clear a string member.
    LPBYTE info = text ? (LPBYTE)&string_member : (LPBYTE)&number_member;
    DWORD parm_err = 0;
    // A NULL account is replaced by an empty name, so the system call gets a string in every case.
    // The status is returned unraised, and the index in parm_err is not looked at.
    return NetUserSetInfo(server, account ? account : L"", level, info, &parm_err);
}
// Constructing this object registers AccountSet, which has internal linkage and can't be called by
// name from another source file.
MorvelAccountSetRegistration account_set_registration(AccountSet);

/* ---- morvel::Call ------------------------------------------------------ */

/* NetShareAdd server name type remark maxuses path descriptor */
int NetShareAddCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *server, *name, *remark, *path;
    int type, max_uses;
    PSECURITY_DESCRIPTOR raw = nullptr;
    int rc = MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&server), WStr(&name),
                           Int(&type), WStr(&remark), Int(&max_uses), WStr(&path),
                           ArgVar<PSECURITY_DESCRIPTOR>(&raw, MorvelSecurityDescriptorFromObj), End());
    // As in NetShareSetInfoCase, the descriptor gets its owner before the parse result is tested,
    // so it is released on the error path too.
    OwnedSecurityDescriptor sd(raw);
    if (rc != TCL_OK)
        return TCL_ERROR;
    // Members not set below stay zero, among them the permissions, the current use count, the
    // password and the reserved one.
    SHARE_INFO_502 info{};
    info.shi502_netname = Mutable(name);
    info.shi502_type = (DWORD)type;
    info.shi502_remark = Mutable(remark);
    // A script passes -1 for no limit: converted to DWORD it is 0xFFFFFFFF, the value of
    // SHI_USES_UNLIMITED.
    info.shi502_max_uses = (DWORD)max_uses;
    info.shi502_path = Mutable(path);
    info.shi502_security_descriptor = raw;
    DWORD parm_err = 0;
    NET_API_STATUS status = NetShareAdd(Mutable(server), 502, (LPBYTE)&info, &parm_err);
    if (status != NERR_Success)
        return RaiseShareError(call.interp, status, parm_err);
    return TCL_OK;
}

/* DsGetDcName computer domain guid site flags: the controller record, or
 * empty when the system returns none. */
int DsGetDcNameCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *computer, *domain, *site;
    UUID guid_storage;
    // The pointer starts at local storage, and the converter receives the pointer's own address.
    // It can thus either fill the storage or set the pointer to NULL for an empty word, and
    // DsGetDcNameW gets whichever was chosen.
    UUID *guid = &guid_storage;
    int flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&computer),
                      WStrEmptyNull(&domain), ArgVar<UUID *>(&guid, TclToUuidOrNull),
                      WStrEmptyNull(&site), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    DOMAIN_CONTROLLER_INFOW *info = nullptr;
    DWORD status = DsGetDcNameW(computer, domain, guid, site, (ULONG)flags, &info);
    // The buffer gets its owner before the status is tested, so each return below releases it.
    // DsGetDcNameW allocates memory that is freed with NetApiBufferFree, which is what makes
    // NetBuffer fit.
    NetBuffer owner;
    owner.p = (LPBYTE)info;
    if (status != NO_ERROR)
        return RaiseWindowsError(call.interp, status);
    if (info == nullptr) {
        Tcl_ResetResult(call.interp);
        return TCL_OK;
    }
    // Written out by hand instead of using a record table, because DomainGuid is a structure
    // inside the record and no FieldKind covers that. All values are copied before owner releases
    // the buffer.
    Tcl_Obj *items[] = {
        Tcl_NewStringObj("DomainControllerName", -1),        WideStringObj(info->DomainControllerName),
        Tcl_NewStringObj("DomainControllerAddress", -1),     WideStringObj(info->DomainControllerAddress),
        Tcl_NewStringObj("DomainControllerAddressType", -1), Tcl_NewIntObj((int)info->DomainControllerAddressType),
        Tcl_NewStringObj("DomainGuid", -1),                  UuidToTcl(info->DomainGuid),
        Tcl_NewStringObj("DomainName", -1),                  WideStringObj(info->DomainName),
        Tcl_NewStringObj("DnsForestName", -1),               WideStringObj(info->DnsForestName),
        Tcl_NewStringObj("Flags", -1),                       Tcl_NewIntObj((int)info->Flags),
        Tcl_NewStringObj("DcSiteName", -1),                  WideStringObj(info->DcSiteName),
        Tcl_NewStringObj("ClientSiteName", -1),              WideStringObj(info->ClientSiteName),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj((int)(sizeof items / sizeof items[0]), items));
    return TCL_OK;
}

/* Morvel_WNetUseConnection owner type local remote provider user
 * ignorepassword password flags: the access name. */
int WNetUseConnectionCase(MorvelCall &call, MorvelResult &)
{
    // The window handle comes as an integer and is narrowed to pointer size in the call. 0 means
    // no owner window.
    Tcl_WideInt owner;
    int type, ignore_password, flags;
    const WCHAR *local, *remote, *provider, *user, *password;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, PtrInt(&owner), Int(&type),
                      WStrEmptyNull(&local), WStr(&remote), WStrEmptyNull(&provider),
                      WStrEmptyNull(&user), Int(&ignore_password), WStrEmptyNull(&password),
                      Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    NETRESOURCEW nr{};
    nr.dwType = (DWORD)type;
    nr.lpLocalName = Mutable(local);
    nr.lpRemoteName = Mutable(remote);
    nr.lpProvider = Mutable(provider);
    WCHAR access[260];
    // The size counts characters, not bytes, and matches the array above. OUTCOME has to be
    // supplied for the call, but it is not part of the result.
    DWORD size = 260, outcome = 0;
    access[0] = 0;
    // The password comes before the user name in this system call, the reverse of the order of the
    // script's words. With ignore_password set, the password word is not used at all; otherwise an
    // empty word arrives as NULL, which asks for the default password.
    DWORD status = WNetUseConnectionW((HWND)(INT_PTR)owner, &nr, ignore_password ? L"" : password,
                                      user, (DWORD)flags, access, &size, &outcome);
    if (status != NO_ERROR)
        return RaiseNetProviderError(call.interp, status);
    // Together with the zero stored before the call, this makes sure that WideStringObj finds a
    // terminator, whether the system filled the buffer or left it untouched.
    access[259] = 0;
    Tcl_SetObjResult(call.interp, WideStringObj(access));
    return TCL_OK;
}

const MorvelCase call_cases[] = {
    {10058, DsGetDcNameCase, "computer (empty for none), domain (empty for none), domain GUID (empty for none), site (empty for none), flags int -> domain controller record, or empty when the system returns none"},
    {10084, WNetUseConnectionCase, "owner window (64-bit integer), resource type int, local name (empty for none), remote name, provider (empty for none), user name (empty for none), ignore-password int, password (empty for the default), flags int -> the access name"},
    {10085, NetShareAddCase, "server, share name, type int, remark, maximum uses int, path, security descriptor list -> empty"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

/* NetFileGetInfo server fileid level */
int NetFileGetInfoCase(MorvelCall &call, MorvelResult &)
{
    NetBuffer buf;
    // The file ID is in call.num and the level in call.num2, so it is num2 that must go to
    // SetRecordResult. An empty server becomes NULL, the local computer.
    NET_API_STATUS status = NetFileGetInfo(Mutable(EmptyToNull(call.str)), (DWORD)call.num,
                                           (DWORD)call.num2, &buf.p);
    if (status != NERR_Success)
        return RaiseWindowsError(call.interp, status);
    return SetRecordResult(call.interp, file_record, call.num2, buf.p);
}

/* NetFileClose server fileid */
int NetFileCloseCase(MorvelCall &call, MorvelResult &result)
{
    result.SetUint(RK_STATUS_CODE, NetFileClose(Mutable(EmptyToNull(call.str)), (DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

/* WNetGetUniversalName localpath: {universalname connectionname
 * remainingpath}. The second call is made only when the first asked for
 * more room, with the size it reported. */
int WNetGetUniversalNameCase(MorvelCall &call, MorvelResult &)
{
    if (NoMoreWords(call) != TCL_OK)
        return TCL_ERROR;
    ScratchFrame frame(call.ctx->scratch_lifo);
    // The size counts bytes here, while WNetGetUserW below counts characters. It is therefore
    // passed to MemLifoAlloc as it stands. If the first call reports a need of 400, the second
    // block has 400 bytes.
    DWORD size = 261;
    void *buf = MemLifoAlloc(&call.ctx->scratch_lifo, size, nullptr);
    DWORD status = WNetGetUniversalNameW(call.str, REMOTE_NAME_INFO_LEVEL, buf, &size);
    if (status == ERROR_MORE_DATA) {
        buf = MemLifoAlloc(&call.ctx->scratch_lifo, size, nullptr);
        status = WNetGetUniversalNameW(call.str, REMOTE_NAME_INFO_LEVEL, buf, &size);
    }
    if (status != NO_ERROR)
        return RaiseNetProviderError(call.interp, status);
    // The buffer starts with three pointers, and the strings they refer to follow in the same
    // block. The objects must be made before the scratch frame ends, which the return below takes
    // care of.
    const REMOTE_NAME_INFOW *info = (const REMOTE_NAME_INFOW *)buf;
    Tcl_Obj *items[3] = {WideStringObj(info->lpUniversalName), WideStringObj(info->lpConnectionName),
                         WideStringObj(info->lpRemainingPath)};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(3, items));
    return TCL_OK;
}

/* WNetGetUser name: the user of the connection, or with an empty name the
 * current user. */
int WNetGetUserCase(MorvelCall &call, MorvelResult &)
{
    if (NoMoreWords(call) != TCL_OK)
        return TCL_ERROR;
    ScratchFrame frame(call.ctx->scratch_lifo);
    WCHAR small[256];
    WCHAR *buf = small;
    DWORD len = 256;
    DWORD status = WNetGetUserW(EmptyToNull(call.str), buf, &len);
    // LEN now holds the characters needed. The retry asks for more than the first buffer had and
    // stays below 0x100000 characters, so an odd length from a provider can't cause a huge
    // allocation. A need of 300 allocates 600 bytes. Outside these bounds the status stays
    // ERROR_MORE_DATA and is raised below.
    if (status == ERROR_MORE_DATA && len > 256 && len < 0x100000) {
        buf = (WCHAR *)MemLifoAlloc(&call.ctx->scratch_lifo, len * sizeof(WCHAR), nullptr);
        status = WNetGetUserW(EmptyToNull(call.str), buf, &len);
    }
    if (status != NO_ERROR)
        return RaiseNetProviderError(call.interp, status);
    Tcl_SetObjResult(call.interp, WideStringObj(buf));
    return TCL_OK;
}

/* WNetCancelConnection2 name flags force */
int WNetCancelConnection2Case(MorvelCall &call, MorvelResult &result)
{
    // The status is marked as a network provider's, not a plain status code, in line with the
    // other WNet cases. Any nonzero force word counts as true and closes the connection even with
    // files or jobs open on it.
    result.SetUint(RK_NETPROVIDER_STATUS,
                   WNetCancelConnection2W(call.str, (DWORD)call.num, call.num2 != 0));
    return MORVEL_RESULT_RECORD;
}

const MorvelCase calls_cases[] = {
    {9, WNetGetUniversalNameCase, "local path -> {universalname connectionname remainingpath}"},
    {10, WNetGetUserCase, "local or remote name -> user name"},
    {503, NetFileCloseCase, "server, file ID int -> empty"},
    {1002, WNetCancelConnection2Case, "name, flags int, force int -> empty"},
    {1003, NetFileGetInfoCase, "server, file ID int, level -> open file record"},
};
MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

} // namespace
