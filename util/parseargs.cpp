/*
 * parseargs.cpp --
 *
 *	morvel::parseargs: parses the option words at the front of a
 *	procedure's argument list against a list of option descriptors,
 *	returning the options as a flat name/value list and leaving the words
 *	it did not consume in the caller's variable.
 *
 *	The parsed descriptors are cached in the option-list object, and the
 *	per-call state lives on the stack, so a call with a cached list
 *	allocates nothing but its two result lists.
 */
#include "util/util.h"

namespace {

enum OptionType { kArg = 0, kBool = 1, kInt = 2, kSwitch = 3 };

constexpr int kMaxOptions = 128;
constexpr int kNoLimit = 2147483647;
constexpr const char kUsage[] = "argvVar optlist ?-ignoreunknown? ?-nulldefault? ?-?";

/* One parsed option descriptor. Every object pointer holds a reference:
 * converting a value to an integer or boolean can free the list
 * representation of any object that value is shared with, and with it the
 * descriptor elements the record points into. */
struct Option {
    const char *name;     /* in name_obj's string */
    int name_len;
    Tcl_Obj *name_obj;    /* the bare name (without ".type"), the result's key */
    Tcl_Obj *def;         /* descriptor element 1, or NULL */
    Tcl_Obj *allowed;     /* descriptor element 2, or NULL */
    int type;
};

/*
 * The parsed descriptors of one option list. It is kept as the internal
 * representation of the option-list object (the type below), so a
 * procedure that passes the same list on every call parses it once, the
 * way Tcl_GetIndexFromObj caches its table. Reference counted: the object
 * and each call that uses the table hold one, since a value word may be
 * the option list itself and a conversion of it would free the cache.
 */
struct OptionTable {
    int refcount;
    int count;
    Tcl_Obj *false_obj;   /* the shared 0 and 1 of switch and boolean values */
    Tcl_Obj *true_obj;
    Option opts[1];       /* COUNT of them */
};

void TableRelease(OptionTable *t)
{
    if (--t->refcount > 0)
        return;
    for (int i = 0; i < t->count; ++i) {
        Option &o = t->opts[i];
        Tcl_DecrRefCount(o.name_obj);
        if (o.def)
            Tcl_DecrRefCount(o.def);
        if (o.allowed)
            Tcl_DecrRefCount(o.allowed);
    }
    Tcl_DecrRefCount(t->false_obj);
    Tcl_DecrRefCount(t->true_obj);
    Tcl_Free((char *)t);
}

void OptlistFreeIntRep(Tcl_Obj *obj)
{
    TableRelease((OptionTable *)obj->internalRep.twoPtrValue.ptr1);
    obj->typePtr = nullptr;
}

void OptlistDupIntRep(Tcl_Obj *src, Tcl_Obj *dup)
{
    OptionTable *t = (OptionTable *)src->internalRep.twoPtrValue.ptr1;
    t->refcount++;
    dup->internalRep.twoPtrValue.ptr1 = t;
    dup->typePtr = src->typePtr;
}

/* The object always keeps its string: the type is set only on objects
 * whose string representation exists, so no update procedure is needed. */
const Tcl_ObjType kOptlistType = {"morvelOptlist", OptlistFreeIntRep, OptlistDupIntRep,
                                  nullptr, nullptr};

/* Holds one reference on a table for the length of a call. */
class TableRef {
public:
    explicit TableRef(OptionTable *t) : t_(t) { t_->refcount++; }
    ~TableRef() { TableRelease(t_); }
    TableRef(const TableRef &) = delete;
    TableRef &operator=(const TableRef &) = delete;
private:
    OptionTable *t_;
};

/* Sets MESSAGE as the result with the extension errorCode for CODE. */
int Fail(Tcl_Interp *interp, Tcl_Obj *message, int code)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetObjErrorCode(interp, ExtensionErrorCodeList(code));
    return TCL_ERROR;
}

/* Returns the type code of TYPE (LEN bytes), or -1 when it names none. */
int TypeCode(const char *type, int len)
{
    static const char *const names[] = {"arg", "bool", "int", "switch"};
    for (int t = 0; t < 4; ++t)
        if (SameString(type, len, names[t], (int)strlen(names[t])))
            return t;
    return -1;
}

/* Fills O from descriptor DESC. Returns TCL_ERROR with the message set. */
int ParseDescriptor(Tcl_Interp *interp, Tcl_Obj *desc, Option &o)
{
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(nullptr, desc, &n, &elems) != TCL_OK || n == 0)
        return Fail(interp,
                    Tcl_ObjPrintf("Badly formed option descriptor: '%s'", Tcl_GetString(desc)),
                    MORVEL_ERROR_INVALID_ARGS);
    int len;
    const char *text = Tcl_GetStringFromObj(elems[0], &len);
    const char *dot = (const char *)memchr(text, '.', (size_t)len);
    int type = kSwitch;
    if (dot) {
        type = TypeCode(dot + 1, (int)(text + len - dot - 1));
        if (type < 0)
            return Fail(interp, Tcl_ObjPrintf("Invalid option type '%s'", dot + 1),
                        MORVEL_ERROR_INVALID_ARGS);
        len = (int)(dot - text);
    }
    o.name_obj = dot ? Tcl_NewStringObj(text, len) : elems[0];
    Tcl_IncrRefCount(o.name_obj);
    o.name = Tcl_GetStringFromObj(o.name_obj, &o.name_len);
    o.def = n > 1 ? elems[1] : nullptr;
    o.allowed = n > 2 ? elems[2] : nullptr;
    o.type = type;
    if (o.def)
        Tcl_IncrRefCount(o.def);
    if (o.allowed)
        Tcl_IncrRefCount(o.allowed);
    return TCL_OK;
}

/* Sets the result to one of the four value messages:
 *   WORD value 'TEXT' specified for option '-NAME'
 * and returns the message object. */
Tcl_Obj *ValueMessage(Tcl_Interp *interp, const char *word, const char *text, const Option &o)
{
    Tcl_Obj *msg = Tcl_ObjPrintf("%s value '%s' specified for option '-%.*s'", word, text,
                                 o.name_len, o.name);
    Tcl_SetObjResult(interp, msg);
    return msg;
}

/* The Invalid message with the N allowed values listed. Returns TCL_ERROR. */
int NotAllowed(Tcl_Interp *interp, const char *text, const Option &o, int n,
               Tcl_Obj *const *allowed)
{
    Tcl_Obj *msg = ValueMessage(interp, "Invalid", text, o);
    Tcl_AppendToObj(msg, ". Must be one of ", -1);
    for (int i = 0; i < n; ++i) {
        if (i)
            Tcl_AppendToObj(msg, ", ", 2);
        Tcl_AppendObjToObj(msg, allowed[i]);
    }
    return TCL_ERROR;
}

/*
 * ReportValue --
 *	Works out the reported value of option O of table T, given the value
 *	word GIVEN (or NULL) and, for a switch, whether it was SEEN. Returns
 *	TCL_OK with *OUT the
 *	value, or NULL when the option is left out; a new object in *OUT has
 *	reference count 0. Returns TCL_ERROR with the message set and no
 *	errorCode when the value is not of the type or not allowed.
 */
int ReportValue(Tcl_Interp *interp, const OptionTable &t, const Option &o, Tcl_Obj *given,
                bool seen, bool nulldefault, Tcl_Obj **out)
{
    *out = nullptr;
    Tcl_Obj *value = nullptr;   /* present value: given or defaulted */
    if (o.type != kSwitch) {
        value = given ? given : o.def;
        if (value == nullptr && !nulldefault)
            return TCL_OK;
    }
    int n = 0;
    Tcl_Obj **allowed = nullptr;

    switch (o.type) {
    case kArg: {
        int vlen = 0;
        const char *v = value ? Tcl_GetStringFromObj(value, &vlen) : "";
        if (o.allowed) {
            if (Tcl_ListObjGetElements(interp, o.allowed, &n, &allowed) != TCL_OK)
                return TCL_ERROR;
            int k = 0;
            while (k < n) {
                int len;
                const char *s = Tcl_GetStringFromObj(allowed[k], &len);
                if (SameString(s, len, v, vlen))
                    break;
                ++k;
            }
            if (k == n)
                return NotAllowed(interp, v, o, n, allowed);
        }
        *out = value ? value : Tcl_NewObj();
        return TCL_OK;
    }
    case kBool:
    case kSwitch: {
        int b = seen;
        if (value && Tcl_GetBooleanFromObj(nullptr, value, &b) != TCL_OK) {
            ValueMessage(interp, "Non-boolean", Tcl_GetString(value), o);
            return TCL_ERROR;
        }
        if (o.allowed) {
            if (Tcl_ListObjGetElements(interp, o.allowed, &n, &allowed) != TCL_OK)
                return TCL_ERROR;
            if (n == 0)
                return NotAllowed(interp, b ? "1" : "0", o, 0, allowed);
        }
        *out = b ? t.true_obj : t.false_obj;
        return TCL_OK;
    }
    default: {
        Tcl_WideInt w = 0;
        const char *text = value ? Tcl_GetString(value) : "0";
        if (value && Tcl_GetWideIntFromObj(nullptr, value, &w) != TCL_OK) {
            ValueMessage(interp, "Non-integer", text, o);
            return TCL_ERROR;
        }
        if (o.allowed) {
            if (Tcl_ListObjGetElements(interp, o.allowed, &n, &allowed) != TCL_OK)
                return TCL_ERROR;
            bool match = false;
            for (int k = 0; k < n; ++k) {
                Tcl_WideInt e;
                if (Tcl_GetWideIntFromObj(nullptr, allowed[k], &e) != TCL_OK) {
                    ValueMessage(interp, "Non-integer enumeration", text, o);
                    return TCL_ERROR;
                }
                match = match || e == w;
            }
            if (!match)
                return NotAllowed(interp, text, o, n, allowed);
        }
        *out = value ? value : Tcl_NewIntObj(0);
        return TCL_OK;
    }
    }
}

/*
 * GetOptionTable --
 *	The parsed descriptors of the option list OBJ, from its cache when the
 *	list was parsed before. A list parsed now becomes the object's cache.
 *	Returns NULL with the message and errorCode set for a list that does
 *	not parse, has too many descriptors or has a bad descriptor (nothing
 *	is cached then, so the error repeats).
 */
OptionTable *GetOptionTable(Tcl_Interp *interp, Tcl_Obj *obj)
{
    if (obj->typePtr == &kOptlistType)
        return (OptionTable *)obj->internalRep.twoPtrValue.ptr1;
    int ndesc;
    Tcl_Obj **descs;
    if (Tcl_ListObjGetElements(interp, obj, &ndesc, &descs) != TCL_OK)
        return nullptr;
    if (ndesc > kMaxOptions) {
        Fail(interp, Tcl_NewStringObj("Too many options specified.", -1), MORVEL_ERROR_LIMIT);
        return nullptr;
    }
    OptionTable *t = (OptionTable *)Tcl_Alloc(
        (unsigned)(offsetof(OptionTable, opts) + sizeof(Option) * (ndesc > 0 ? ndesc : 1)));
    t->refcount = 1;
    t->count = 0;
    t->false_obj = Tcl_NewBooleanObj(0);
    t->true_obj = Tcl_NewBooleanObj(1);
    Tcl_IncrRefCount(t->false_obj);
    Tcl_IncrRefCount(t->true_obj);
    for (int d = 0; d < ndesc; ++d) {
        if (ParseDescriptor(interp, descs[d], t->opts[d]) != TCL_OK) {
            TableRelease(t);
            return nullptr;
        }
        t->count = d + 1;
    }
    /* The table holds its own references on everything it points into, so
     * the list representation can go. The string stays. */
    Tcl_GetString(obj);
    if (obj->typePtr && obj->typePtr->freeIntRepProc)
        obj->typePtr->freeIntRepProc(obj);
    obj->internalRep.twoPtrValue.ptr1 = t;
    obj->internalRep.twoPtrValue.ptr2 = nullptr;
    obj->typePtr = &kOptlistType;
    return t;
}

} // namespace

/*
 * morvel::parseargs argvVar optlist ?-ignoreunknown? ?-nulldefault?
 *                   ?-maxleftover N? --
 *	Returns the flat name/value list of the options given or defaulted and
 *	sets argvVar to the words not consumed. On any failure argvVar is left
 *	as it was.
 */
int MorvelParseargsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 1, objv, kUsage);
        Tcl_SetObjErrorCode(interp, ExtensionErrorCodeList(MORVEL_ERROR_BAD_ARG_COUNT));
        return TCL_ERROR;
    }

    bool ignoreunknown = false, nulldefault = false;
    int maxleftover = kNoLimit;
    for (int i = 3; i < objc; ++i) {
        const char *w = Tcl_GetString(objv[i]);
        if (strcmp(w, "-ignoreunknown") == 0) {
            ignoreunknown = true;
        } else if (strcmp(w, "-nulldefault") == 0) {
            nulldefault = true;
        } else if (strcmp(w, "-maxleftover") == 0) {
            if (++i >= objc)
                return Fail(interp, Tcl_NewStringObj("Missing value for -maxleftover", -1),
                            MORVEL_ERROR_INVALID_ARGS);
            if (Tcl_GetIntFromObj(nullptr, objv[i], &maxleftover) != TCL_OK)
                return Fail(interp,
                            Tcl_NewStringObj("Non-integer value specified for -maxleftover", -1),
                            MORVEL_ERROR_INVALID_ARGS);
        } else {
            return Fail(interp, Tcl_ObjPrintf("Extra argument or unknown option '%s'", w),
                        MORVEL_ERROR_INVALID_ARGS);
        }
    }

    Tcl_Obj *argv_obj = Tcl_ObjGetVar2(interp, objv[1], nullptr, TCL_LEAVE_ERR_MSG);
    if (argv_obj == nullptr)
        return TCL_ERROR;
    ObjRef argv_hold(argv_obj);
    int argc;
    Tcl_Obj **argv;
    if (Tcl_ListObjLength(interp, argv_obj, &argc) != TCL_OK)
        return TCL_ERROR;
    OptionTable *tp = GetOptionTable(interp, objv[2]);
    if (tp == nullptr)
        return TCL_ERROR;
    TableRef table_hold(tp);
    /* Fetched after the table: the argument list may be the option list
     * itself, whose list representation the table's caching replaces. */
    if (Tcl_ListObjGetElements(interp, argv_obj, &argc, &argv) != TCL_OK)
        return TCL_ERROR;
    const OptionTable &table = *tp;
    /* The words given, per option: the last value word, or for a switch
     * whether it appeared. */
    Tcl_Obj *given[kMaxOptions];
    bool seen[kMaxOptions];
    class GivenValues {
    public:
        GivenValues(Tcl_Obj **v, int n) : v_(v), n_(n) { for (int k = 0; k < n; ++k) v_[k] = nullptr; }
        ~GivenValues() { for (int k = 0; k < n_; ++k) if (v_[k]) Tcl_DecrRefCount(v_[k]); }
    private:
        Tcl_Obj **v_;
        int n_;
    } given_hold(given, table.count);
    for (int d = 0; d < table.count; ++d)
        seen[d] = false;

    /* Scan the option words. Only string comparisons happen here, so the
     * argument words stay valid until they are in the leftover list. */
    Tcl_Obj *passed = nullptr;   /* words passed through by -ignoreunknown */
    ObjRef passed_hold;
    int i = 0;
    for (; i < argc; ++i) {
        int len;
        const char *w = Tcl_GetStringFromObj(argv[i], &len);
        if (len < 2 || w[0] != '-' || (len == 2 && w[1] == '-'))
            break;
        int match = -1;
        for (int d = 0; d < table.count; ++d) {
            if (SameString(table.opts[d].name, table.opts[d].name_len, w + 1, len - 1)) {
                match = d;
                break;
            }
        }
        if (match < 0) {
            if (!ignoreunknown) {
                Tcl_Obj *msg = Tcl_ObjPrintf("Invalid option '%s'. Must be one of ", w);
                for (int d = 0; d < table.count; ++d) {
                    Tcl_AppendToObj(msg, d ? ", -" : "-", -1);
                    Tcl_AppendToObj(msg, table.opts[d].name, table.opts[d].name_len);
                }
                return Fail(interp, msg, MORVEL_ERROR_INVALID_ARGS);
            }
            if (passed == nullptr)
                passed_hold.reset(passed = Tcl_NewListObj(0, nullptr));
            Tcl_ListObjAppendElement(nullptr, passed, argv[i]);
            if (i + 1 < argc && Tcl_GetString(argv[i + 1])[0] != '-')
                Tcl_ListObjAppendElement(nullptr, passed, argv[++i]);
            continue;
        }
        if (table.opts[match].type == kSwitch) {
            seen[match] = true;
            continue;
        }
        if (i + 1 >= argc)
            return Fail(interp, Tcl_ObjPrintf("No value supplied for option '%s'", w),
                        MORVEL_ERROR_INVALID_ARGS);
        Tcl_Obj *value = argv[++i];
        Tcl_IncrRefCount(value);
        if (given[match])
            Tcl_DecrRefCount(given[match]);
        given[match] = value;
    }

    /* The leftover words: the pass-throughs, then everything from the
     * stopping word on. Untouched arguments keep their list as it is. */
    const int nleft = argc - i;
    Tcl_Obj *leftover = passed;
    if (passed == nullptr) {
        leftover = i == 0 ? argv_obj : Tcl_NewListObj(nleft, argv + i);
        passed_hold.reset(leftover);
    } else {
        int npassed;
        Tcl_ListObjLength(nullptr, passed, &npassed);
        if (nleft > 0 &&
            Tcl_ListObjReplace(interp, passed, npassed, 0, nleft, argv + i) != TCL_OK)
            return TCL_ERROR;
    }

    Tcl_Obj *pairs[2 * kMaxOptions];
    int npairs = 0;
    for (int d = 0; d < table.count; ++d) {
        const Option &o = table.opts[d];
        Tcl_Obj *value;
        if (ReportValue(interp, table, o, given[d], seen[d], nulldefault, &value) != TCL_OK) {
            for (int k = 0; k < npairs; ++k) {
                Tcl_IncrRefCount(pairs[k]);
                Tcl_DecrRefCount(pairs[k]);
            }
            return TCL_ERROR;
        }
        if (value == nullptr)
            continue;
        pairs[npairs++] = o.name_obj;
        pairs[npairs++] = value;
    }
    Tcl_Obj *result = Tcl_NewListObj(npairs, pairs);
    ObjRef result_hold(result);

    if (nleft > maxleftover) {
        Tcl_Obj *msg = Tcl_NewStringObj("Command has extra arguments specified: ", -1);
        Tcl_Obj **words;
        int nwords;
        Tcl_ListObjGetElements(nullptr, leftover, &nwords, &words);
        for (int k = nwords - nleft; k < nwords; ++k) {
            if (k > nwords - nleft)
                Tcl_AppendToObj(msg, " ", 1);
            Tcl_AppendObjToObj(msg, words[k]);
        }
        return Fail(interp, msg, MORVEL_ERROR_EXTRA_ARGS);
    }

    if (Tcl_ObjSetVar2(interp, objv[1], nullptr, leftover, TCL_LEAVE_ERR_MSG) == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}
