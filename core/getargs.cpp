/*
 * getargs.cpp --
 *
 *	MorvelGetArgsList, the engine behind MorvelGetArgs: walks the items,
 *	consuming one argument word per item (except the optional marker and
 *	the terminators), and converts each word in place.
 */
#include "core/morvel.h"
#include <cstring>

/* Stores an integer of SIZE bytes; DEST is any integer object of that size,
 * so it is written byte-wise. */
template <typename V>
static inline void StoreInt(void *dest, V value)
{
    if (dest)
        memcpy(dest, &value, sizeof(value));
}

static inline void StorePointer(void *dest, const void *value)
{
    if (dest)
        memcpy(dest, &value, sizeof(value));
}

static const Tcl_UniChar empty_unicode[1] = {0};

/* Fills the 'r' or 'R' array of ITEM from the list OBJ (NULL: absent). */
static int StringList(Tcl_Interp *interp, const MorvelArgItem &item, Tcl_Obj *obj)
{
    int *count = (int *)item.dest2;
    if (item.dest == nullptr)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BUG);
    if (obj == nullptr) {
        if (count)
            *count = 0;
        return TCL_OK;
    }
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    if ((long long)n + 1 > item.capacity)
        return RaiseExtensionError(interp, "Number of strings in list exceeds size of argument array.",
                                   MORVEL_ERROR_LIMIT);
    if (item.code == 'r') {
        char **array = (char **)item.dest;
        for (int i = 0; i < n; ++i)
            array[i] = Tcl_GetString(elems[i]);
        array[n] = nullptr;
    } else {
        WCHAR **array = (WCHAR **)item.dest;
        for (int i = 0; i < n; ++i)
            array[i] = (WCHAR *)Tcl_GetUnicode(elems[i]);
        array[n] = nullptr;
    }
    if (count)
        *count = n;
    return TCL_OK;
}

/* The form of an object that a code borrows pointers into: 1 its wide
 * string, 2 its byte array, 3 its list (and the elements' strings); 0 for
 * codes that copy their value out or borrow nothing. */
static int BorrowedForm(int code)
{
    switch (code) {
    case 'u': case 'U': case 'E': case 'N': return 1;
    case 'B': return 2;
    case 'r': case 'R': return 3;
    default: return 0;
    }
}

/* True for items that leave the object's internal representation alone:
 * the string representation 's' and 'S' borrow from is never freed by
 * conversions, and items with nothing to store convert nothing. */
static bool KeepsRepresentation(const MorvelArgItem &item)
{
    switch (item.code) {
    case 's': case 'S': case 'o': case 'x':
        return true;
    case 'B': case 'U':
        return item.dest == nullptr && item.dest2 == nullptr;
    case 'u': case 'E': case 'N': case 'v': case 'V':
        return item.dest == nullptr;
    default:
        return false;
    }
}

/* Stores the pointers a borrowing code ('B', 'u', 'U', 'E', 'N', 'r', 'R')
 * takes from OBJ (NULL: the word is absent). */
static int Borrow(Tcl_Interp *interp, const MorvelArgItem &item, Tcl_Obj *obj)
{
    switch (item.code) {
    case 'B': {
        unsigned char *bytes = nullptr;
        int len = 0;
        if (item.dest == nullptr && item.dest2 == nullptr)
            break;
        if (obj)
            bytes = Tcl_GetByteArrayFromObj(obj, &len);
        StorePointer(item.dest, bytes);
        StoreInt(item.dest2, len);
        break;
    }
    case 'u':
        if (item.dest)
            StorePointer(item.dest, obj ? Tcl_GetUnicode(obj) : empty_unicode);
        break;
    case 'U': {
        const Tcl_UniChar *s = empty_unicode;
        int len = 0;
        if (item.dest == nullptr && item.dest2 == nullptr)
            break;
        if (obj)
            s = Tcl_GetUnicodeFromObj(obj, &len);
        StorePointer(item.dest, s);
        StoreInt(item.dest2, len);
        break;
    }
    case 'E': {
        const Tcl_UniChar *s = nullptr;
        int len;
        if (item.dest == nullptr)
            break;
        if (obj) {
            s = Tcl_GetUnicodeFromObj(obj, &len);
            if (len == 0)
                s = nullptr;
        }
        StorePointer(item.dest, s);
        break;
    }
    case 'N': {
        const Tcl_UniChar *s = nullptr;
        if (item.dest == nullptr)
            break;
        if (obj && strcmp(Tcl_GetString(obj), "__null__") != 0)
            s = Tcl_GetUnicode(obj);
        StorePointer(item.dest, s);
        break;
    }
    case 'r':
    case 'R':
        return StringList(interp, item, obj);
    }
    return TCL_OK;
}

/*
 * RefreshSharedWords --
 *	One Tcl_Obj may stand at several word positions (a variable passed
 *	twice, equal literals of a compiled script). Converting it for a later
 *	item replaces its internal representation and frees the one an earlier
 *	item borrowed its pointers from. After the items have been converted,
 *	this takes the borrowed pointers of such objects again, so that they
 *	point into the representation the object has now. An object borrowed in
 *	two different forms (wide string and byte array, say) cannot hold both
 *	and is refused with extension error 1. The first NITEMS items were
 *	converted; OBJV[0..OBJC-1] are the words. Returns TCL_OK or TCL_ERROR.
 */
static int RefreshSharedWords(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                              const MorvelArgItem *items, size_t nitems)
{
    enum { MAX_TRACKED = 64 };
    struct Use { Tcl_Obj *obj; int form; bool keeps; size_t item; };
    Use uses[MAX_TRACKED];
    int nuses = 0;
    bool shared = false;
    int index = 0;
    for (size_t k = 0; k < nitems && index < objc; ++k) {
        const int code = items[k].code;
        if (code == '?' || code == 0 || code == 1)
            continue;
        Tcl_Obj *obj = objv[index++];
        if (nuses == MAX_TRACKED)
            break;   /* argument lists are far shorter; nothing to track beyond */
        for (int i = 0; i < nuses && !shared; ++i)
            shared = uses[i].obj == obj;
        const bool keeps = KeepsRepresentation(items[k]);
        uses[nuses++] = {obj, keeps ? 0 : BorrowedForm(code), keeps, k};
    }
    if (!shared)
        return TCL_OK;

    for (int a = 0; a < nuses; ++a) {
        const int form = uses[a].form;
        if (form == 0)
            continue;
        bool refresh = false;
        for (int b = 0; b < nuses; ++b) {
            if (b == a || uses[b].obj != uses[a].obj || uses[b].keeps)
                continue;
            const int other = uses[b].form;
            if (other != 0 && other != form)
                return RaiseExtensionError(
                    interp, "The same value cannot be passed as both a string and a byte array or list.",
                    MORVEL_ERROR_INVALID_ARGS);
            if (other == 0)
                refresh = true;
        }
        if (refresh && Borrow(interp, items[uses[a].item], uses[a].obj) != TCL_OK)
            return TCL_ERROR;
    }
    return TCL_OK;
}

int MorvelGetArgsList(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                      const MorvelArgItem *items, size_t nitems)
{
    int index = 0; /* words consumed so far */
    bool optional = false;

    for (size_t k = 0;; ++k) {
        const int code = k < nitems ? items[k].code : 0;
        if (code == 0) {
            if (index >= objc)
                return RefreshSharedWords(interp, objc, objv, items, k);
            return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
        }
        if (code == 1)
            return RefreshSharedWords(interp, objc, objv, items, k);
        if (code == '?') {
            optional = true;
            continue;
        }

        const MorvelArgItem &item = items[k];
        Tcl_Obj *obj = nullptr;
        if (index < objc)
            obj = objv[index];
        else if (!optional)
            return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
        ++index;

        switch (code) {
        case 'x':
            break;

        case 'b': {
            int v = 0;
            if (obj && Tcl_GetBooleanFromObj(interp, obj, &v) != TCL_OK)
                return TCL_ERROR;
            StoreInt(item.dest, (int)(v != 0));
            break;
        }

        case 'd': {
            double v = 0.0;
            if (obj && Tcl_GetDoubleFromObj(interp, obj, &v) != TCL_OK)
                return TCL_ERROR;
            if (item.dest)
                *(double *)item.dest = v;
            break;
        }

        case 'i': {
            int v = 0;
            if (obj && Tcl_GetIntFromObj(interp, obj, &v) != TCL_OK)
                return TCL_ERROR;
            StoreInt(item.dest, v);
            break;
        }

        case 'I':
        case 'P': {
            Tcl_WideInt v = 0;
            if (obj && Tcl_GetWideIntFromObj(interp, obj, &v) != TCL_OK)
                return TCL_ERROR;
            if (code == 'I')
                StoreInt(item.dest, (unsigned int)(unsigned long long)v);
            else
                StoreInt(item.dest, v);
            break;
        }

        case 'o':
            if (item.dest)
                *(Tcl_Obj **)item.dest = obj;
            break;

        case 'p': {
            void *p = nullptr;
            if (obj && TclToOpaque(interp, obj, &p, item.type_name) != TCL_OK)
                return TCL_ERROR;
            if (item.dest) {
                if (item.store_ptr)
                    item.store_ptr(item.dest, p);
                else
                    StorePointer(item.dest, p);
            }
            break;
        }

        case 's':
            if (item.dest)
                StorePointer(item.dest, obj ? Tcl_GetString(obj) : "");
            break;

        case 'S': {
            const char *s = "";
            int len = 0;
            if (item.dest == nullptr && item.dest2 == nullptr)
                break;
            if (obj)
                s = Tcl_GetStringFromObj(obj, &len);
            StorePointer(item.dest, s);
            StoreInt(item.dest2, len);
            break;
        }

        case 'w': {
            int v = 0;
            if (obj) {
                if (Tcl_GetIntFromObj(interp, obj, &v) != TCL_OK)
                    return TCL_ERROR;
                if ((unsigned int)v & 0xFFFF0000u)
                    return RaiseExtensionError(interp, "Value does not fit in 16 bits.",
                                               MORVEL_ERROR_INVALID_ARGS);
            }
            StoreInt(item.dest, (unsigned short)v);
            break;
        }

        case 'v':
        case 'V':
            if (obj == nullptr && code == 'v') {
                Tcl_SetObjResult(interp, Tcl_NewStringObj(morvel_argvar_default_message, -1));
                return TCL_ERROR;
            }
            if (item.dest == nullptr)
                break;
            if (item.thunk == nullptr || item.converter == nullptr)
                return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BUG);
            if (item.thunk(item.converter, interp, obj, item.dest) != TCL_OK)
                return TCL_ERROR;
            break;

        case 'B':
        case 'u':
        case 'U':
        case 'E':
        case 'N':
        case 'r':
        case 'R':
            if (Borrow(interp, item, obj) != TCL_OK)
                return TCL_ERROR;
            break;

        default:
            Tcl_SetObjResult(interp,
                             Tcl_NewStringObj("Unexpted format character passed to MorvelGetArgs.", -1));
            return TCL_ERROR;
        }
    }
}
