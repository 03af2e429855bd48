/*
 * recordarray.cpp --
 *
 *	morvel::recordarray: queries on record arrays, the two-element lists
 *	{FIELDS RECORDS} where RECORDS is a flat list of keys and value lists.
 *	The argument is never changed; rows taken whole are shared with it.
 *
 *	Converting a key or a field value to an integer can free the list
 *	representation of any object it is shared with (the FIELDS list, a
 *	row's values), so element arrays of those are fetched after any such
 *	conversion and never kept across one. The record array itself and its
 *	RECORDS list never parse as integers, so their elements stay put.
 */
#include "util/util.h"
#include <climits>
#include <cstdint>

namespace {

/*
 * The search loops visit thousands of rows per call and do little per row,
 * so the cost of each visit is what counts: a call through the stubs table
 * to fetch a row's elements, a call to the C runtime's memcmp for a few
 * bytes, and re-reading the word being searched for all showed in the
 * measurements. The helpers below keep the common case inline.
 */

/*
 * Tcl's list representation, read in place for rows that already are lists.
 * It is checked once against Tcl_ListObjGetElements on a list made for the
 * purpose; if the two disagree (a Tcl whose lists are laid out otherwise),
 * every row goes through Tcl_ListObjGetElements.
 */
struct ListRepView {
    int refCount;
    int maxElemCount;
    int elemCount;
    int canonicalFlag;
    Tcl_Obj *elements[1];
};

/* A type no object has: what the checks below settle on when Tcl is not
 * as they expect, so that the fast paths are never taken. */
const Tcl_ObjType kNeverType = {"morvelNever", nullptr, nullptr, nullptr, nullptr};

/* The type whose objects can be read as ListRepView; kNeverType when the
 * check failed. */
const Tcl_ObjType *InPlaceListType()
{
    static const Tcl_ObjType *const type = []() -> const Tcl_ObjType * {
        const Tcl_ObjType *list = Tcl_GetObjType("list");
        Tcl_Obj *items[3] = {Tcl_NewObj(), Tcl_NewObj(), Tcl_NewObj()};
        Tcl_Obj *probe = Tcl_NewListObj(3, items);
        Tcl_IncrRefCount(probe);
        int n = 0;
        Tcl_Obj **elems = nullptr;
        bool same = list != nullptr && probe->typePtr == list &&
                    Tcl_ListObjGetElements(nullptr, probe, &n, &elems) == TCL_OK && n == 3;
        if (same) {
            const ListRepView *rep = (const ListRepView *)probe->internalRep.twoPtrValue.ptr1;
            same = rep->elemCount == n && rep->elements == elems && elems[0] == items[0] &&
                   elems[2] == items[2];
        }
        Tcl_DecrRefCount(probe);
        return same ? list : &kNeverType;
    }();
    return type;
}

/* A row's elements, or CODE TCL_ERROR with Tcl's list error. Returned by
 * value so that the common case stays in registers. */
struct Elements {
    Tcl_Obj **values;
    int n;
    int code;
};

MORVEL_NOINLINE Elements RowElementsCall(Tcl_Interp *interp, Tcl_Obj *row)
{
    Elements e{nullptr, 0, TCL_OK};
    e.code = Tcl_ListObjGetElements(interp, row, &e.n, &e.values);
    return e;
}

/* Tcl_ListObjGetElements, reading a row that is a list in place. */
inline Elements RowElements(Tcl_Interp *interp, const Tcl_ObjType *list, Tcl_Obj *row)
{
    if (row->typePtr == list) {
        ListRepView *rep = (ListRepView *)row->internalRep.twoPtrValue.ptr1;
        return {rep->elements, rep->elemCount, TCL_OK};
    }
    return RowElementsCall(interp, row);
}

/* An object's string, read in place when it has one. The length is then
 * OBJ->length. */
inline const char *Bytes(Tcl_Obj *obj)
{
    const char *b = obj->bytes;
    return b != nullptr ? b : Tcl_GetString(obj);
}

/*
 * A word searched for exactly, in a form fitted to its length so that the
 * comparison with each candidate of the same length is a few loads and no
 * call. Reads whole words only inside the strings (overlapping at the end
 * rather than past it). LEN bytes at S must stay valid while in use.
 */
struct ShortWord {              /* 0 to 3 bytes */
    const char *s;
    int len;
    bool SameAs(const char *b) const
    {
        for (int i = 0; i < len; ++i)
            if (b[i] != s[i])
                return false;
        return true;
    }
};

struct MiddleWord {             /* 4 to 8 bytes: two 4-byte words */
    int len;
    uint32_t head, tail;
    MiddleWord(const char *s, int n) : len(n)
    {
        memcpy(&head, s, 4);
        memcpy(&tail, s + n - 4, 4);
    }
    bool SameAs(const char *b) const
    {
        uint32_t x, y;
        memcpy(&x, b, 4);
        memcpy(&y, b + len - 4, 4);
        return x == head && y == tail;
    }
};

struct LongWord {               /* more than 8 bytes: 8-byte words */
    const char *s;
    int len;
    uint64_t head;
    LongWord(const char *str, int n) : s(str), len(n) { memcpy(&head, str, 8); }
    bool SameAs(const char *b) const
    {
        uint64_t x, y;
        memcpy(&x, b, 8);
        if (x != head)
            return false;
        for (int i = 8; i < len - 8; i += 8) {
            memcpy(&x, b + i, 8);
            memcpy(&y, s + i, 8);
            if (x != y)
                return false;
        }
        memcpy(&x, b + len - 8, 8);
        memcpy(&y, s + len - 8, 8);
        return x == y;
    }
};

/*
 * What an integer can tell without its string. Tcl keeps an object's value
 * and its string in agreement, and the string of an integer converted from
 * its value is canonical decimal, so when the word searched for is such a
 * string, an object holding a different integer cannot have that string.
 * Keys and many field values are integers, and their strings are separate
 * blocks of memory that the search then need not read. Only ever used to
 * rule a candidate out; TYPE is a type no object has when there is nothing
 * to tell.
 */
struct IntHint {
    const Tcl_ObjType *type;
    long value;
};

/* The integer type, when it holds its value in internalRep.longValue as
 * checked on an integer made for the purpose; else the type no object has. */
const Tcl_ObjType *HintIntType()
{
    static const Tcl_ObjType *const type = []() -> const Tcl_ObjType * {
        const Tcl_ObjType *t = Tcl_GetObjType("int");
        Tcl_Obj *probe = Tcl_NewLongObj(-123456789L);
        Tcl_IncrRefCount(probe);
        long v = 0;
        bool same = t != nullptr && probe->typePtr == t &&
                    probe->internalRep.longValue == -123456789L &&
                    Tcl_GetLongFromObj(nullptr, probe, &v) == TCL_OK && v == -123456789L;
        Tcl_DecrRefCount(probe);
        return same ? t : &kNeverType;
    }();
    return type;
}

/* The hint for the LEN bytes at S: canonical decimal in the range of a
 * long ("0", or an optional minus and digits not starting with 0). */
IntHint MakeIntHint(const char *s, int len)
{
    IntHint none{&kNeverType, 0};
    const bool negative = len > 0 && s[0] == '-';
    const char *d = s + negative, *end = s + len;
    if (d == end || end - d > 19 || (d[0] == '0' && (end - d > 1 || negative)))
        return none;
    unsigned long long mag = 0;
    for (const char *p = d; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return none;
        mag = mag * 10 + (unsigned)(*p - '0');
    }
    /* Nineteen digits cannot overflow 64 bits; the range is that of long. */
    if (negative ? mag > (unsigned long long)LONG_MAX + 1 : mag > (unsigned long long)LONG_MAX)
        return none;
    long value = negative ? (long)(0 - mag) : (long)mag;
    return {HintIntType(), value};
}

/* True when OBJ's string is WORD, with HINT for WORD. */
template <typename Word>
inline bool ObjIs(Tcl_Obj *obj, const Word &word, const IntHint &hint)
{
    if (obj->typePtr == hint.type && obj->internalRep.longValue != hint.value)
        return false;
    const char *b = Bytes(obj);
    return obj->length == word.len && word.SameAs(b);
}

/* Calls F with the form of the LEN bytes at S that fits their length. */
template <typename F>
inline auto WithWord(const char *s, int len, F f)
{
    if (len < 4)
        return f(ShortWord{s, len});
    if (len <= 8)
        return f(MiddleWord(s, len));
    return f(LongWord(s, len));
}

/* The matching mode: three bits, set by the options left to right. */
enum : int {
    kModeInteger = 1,
    kModeNocase = 2,
    kModeGlob = 4
};

constexpr const char kUsage[] = "COMMAND ?OPTIONS? RECORDARRAY ?ARGS?";
constexpr int kMaxSliceFields = 64;

enum Subcommand { kGet, kField, kExists, kKeys, kFilter, kSlice };

int Error(Tcl_Interp *interp, const char *message)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    return TCL_ERROR;
}

/* Applies the options in OBJV to the mode word. Returns TCL_ERROR with the
 * message for an unknown option or a combination that has no meaning. */
int ParseMode(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int *mode)
{
    int m = 0;
    for (int i = 0; i < objc; ++i) {
        const char *w = Tcl_GetString(objv[i]);
        if (strcmp(w, "-integer") == 0)
            m = kModeInteger;
        else if (strcmp(w, "-string") == 0)
            m = 0;
        else if (strcmp(w, "-nocase") == 0)
            m |= kModeNocase;
        else if (strcmp(w, "-glob") == 0)
            m |= kModeGlob;
        else
            return Error(interp, "Invalid option. Must be -string, -nocase, -glob, -integer.");
    }
    if ((m & kModeInteger) && m != kModeInteger)
        return Error(interp, "Invalid combination of options specified.");
    *mode = m;
    return TCL_OK;
}

/* String equality ignoring case, character by character, so that case
 * variants of different encoded lengths still compare equal. */
bool EqualNoCase(const char *a, int alen, const char *b, int blen)
{
    const char *aend = a + alen, *bend = b + blen;
    while (a < aend && b < bend) {
        Tcl_UniChar ca = 0, cb = 0;
        a += Tcl_UtfToUniChar(a, &ca);
        b += Tcl_UtfToUniChar(b, &cb);
        if (ca != cb && Tcl_UniCharToLower(ca) != Tcl_UniCharToLower(cb))
            return false;
    }
    return a == aend && b == bend;
}

/* A command-line word prepared for comparison in a mode. */
struct Operand {
    int mode;
    const char *str;   /* string modes; the pattern in glob modes */
    int len;
    int num;           /* integer mode */
};

/* Prepares WORD for MODE. Returns TCL_ERROR with Tcl's conversion error
 * when integer mode is given a word that is not an integer. */
int PrepareOperand(Tcl_Interp *interp, int mode, Tcl_Obj *word, Operand *op)
{
    op->mode = mode;
    op->num = 0;
    op->str = Tcl_GetStringFromObj(word, &op->len);
    if (mode == kModeInteger)
        return Tcl_GetIntFromObj(interp, word, &op->num);
    return TCL_OK;
}

/* True when VALUE (the first operand) matches OP. Integer mode skips values
 * that are not integers. */
bool Matches(Tcl_Obj *value, const Operand &op)
{
    if (op.mode == kModeInteger) {
        int n;
        return Tcl_GetIntFromObj(nullptr, value, &n) == TCL_OK && n == op.num;
    }
    int len;
    const char *s = Tcl_GetStringFromObj(value, &len);
    if (op.mode & kModeGlob)
        return Tcl_StringCaseMatch(s, op.str, (op.mode & kModeNocase) != 0) != 0;
    if (op.mode & kModeNocase)
        return EqualNoCase(s, len, op.str, op.len);
    return SameString(s, len, op.str, op.len);
}

/* Index in RECS of the first key that is WORD, or -1. */
template <typename Word>
MORVEL_NOINLINE int FindKey(int nrec, Tcl_Obj *const recs[], const Word word, const IntHint hint)
{
    for (int i = 0; i < nrec; i += 2)
        if (ObjIs(recs[i], word, hint))
            return i;
    return -1;
}

/* Index in RECS (a key position) of the first row whose key matches OP, or
 * -1. */
int FindRow(int nrec, Tcl_Obj *const recs[], const Operand &op)
{
    if (op.mode == 0) {
        const IntHint hint = MakeIntHint(op.str, op.len);
        return WithWord(op.str, op.len,
                        [=](const auto &word) { return FindKey(nrec, recs, word, hint); });
    }
    for (int i = 0; i < nrec; i += 2)
        if (Matches(recs[i], op))
            return i;
    return -1;
}

/* Position of FIELD in the list FIELDS (first occurrence). Returns TCL_ERROR
 * with Tcl's list error, or with the message when FIELD is not there. */
int FindField(Tcl_Interp *interp, Tcl_Obj *fields, Tcl_Obj *field, int *pos)
{
    int n;
    Tcl_Obj **names;
    if (Tcl_ListObjGetElements(interp, fields, &n, &names) != TCL_OK)
        return TCL_ERROR;
    int flen;
    const char *f = Tcl_GetStringFromObj(field, &flen);
    for (int i = 0; i < n; ++i) {
        int len;
        const char *s = Tcl_GetStringFromObj(names[i], &len);
        if (SameString(s, len, f, flen)) {
            *pos = i;
            return TCL_OK;
        }
    }
    return Error(interp, "Specified field name not found.");
}

/* The record array being queried. */
struct RecordArray {
    Tcl_Obj *fields;
    Tcl_Obj *records;
    int nrec;               /* elements of RECORDS: twice the rows */
    Tcl_Obj **recs;
};

/* Splits RA. Returns TCL_OK with *EMPTY set for the empty record array, or
 * TCL_ERROR with Tcl's list error or the format message. */
int SplitRecordArray(Tcl_Interp *interp, Tcl_Obj *ra_obj, RecordArray *ra, bool *empty)
{
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, ra_obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    *empty = n == 0;
    if (n == 0)
        return TCL_OK;
    if (n != 2 || Tcl_ListObjGetElements(nullptr, elems[1], &ra->nrec, &ra->recs) != TCL_OK ||
        (ra->nrec & 1))
        return Error(interp, "Invalid format of record array.");
    ra->fields = elems[0];
    ra->records = elems[1];
    return TCL_OK;
}

/* get with KEY: the name/value list of the first matching row, or empty. */
int GetRow(Tcl_Interp *interp, const RecordArray &ra, const Operand &op)
{
    int row = FindRow(ra.nrec, ra.recs, op);
    if (row < 0)
        return TCL_OK;
    Tcl_Obj *result = MorvelInterleave(interp, ra.fields, ra.recs[row + 1]);
    if (result == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

/*
 * MapRows --
 *	Sets the result to KEY NEWROW pairs for every row, where NEWROW is what
 *	MAKE(N, VALUES) builds from the row's values (NULL: failed with an error
 *	in INTERP). Returns TCL_ERROR, with nothing built left behind, when a
 *	row is not a list or MAKE fails.
 */
template <typename MakeRow>
int MapRows(Tcl_Interp *interp, const RecordArray &ra, MakeRow make)
{
    const Tcl_ObjType *list = InPlaceListType();
    ObjArray out;
    if (!out.Reserve(interp, (size_t)ra.nrec))
        return TCL_ERROR;
    for (int i = 0; i < ra.nrec; i += 2) {
        Elements e = RowElements(interp, list, ra.recs[i + 1]);
        Tcl_Obj *row = e.code == TCL_OK ? make(e.n, e.values) : nullptr;
        if (row == nullptr) {
            out.Discard();
            return TCL_ERROR;
        }
        out.Push(ra.recs[i]);
        out.Push(row);
    }
    Tcl_SetObjResult(interp, out.NewList());
    return TCL_OK;
}

/* get without KEY: KEY ROW pairs for every row. */
int GetAll(Tcl_Interp *interp, const RecordArray &ra)
{
    int nf;
    Tcl_Obj **names;
    if (Tcl_ListObjGetElements(interp, ra.fields, &nf, &names) != TCL_OK)
        return TCL_ERROR;
    ObjRef filler(Tcl_NewObj());
    return MapRows(interp, ra, [&](int nv, Tcl_Obj **values) {
        return MorvelInterleaveElements(interp, nf, names, nv, values, filler.get());
    });
}

/* The value at POS of the row list VALUES, or NULL when the row is shorter.
 * Returns TCL_ERROR with Tcl's list error when VALUES is not a list. */
int ValueAt(Tcl_Interp *interp, const Tcl_ObjType *list, Tcl_Obj *values, int pos, Tcl_Obj **out)
{
    Elements e = RowElements(interp, list, values);
    if (e.code != TCL_OK)
        return TCL_ERROR;
    *out = pos < e.n ? e.values[pos] : nullptr;
    return TCL_OK;
}

/* field without KEY: KEY VALUE pairs for every row. */
int FieldAll(Tcl_Interp *interp, const RecordArray &ra, int pos)
{
    const Tcl_ObjType *list = InPlaceListType();
    ObjRef filler(Tcl_NewObj());
    ObjArray out;
    if (!out.Reserve(interp, (size_t)ra.nrec))
        return TCL_ERROR;
    for (int i = 0; i < ra.nrec; i += 2) {
        Tcl_Obj *v;
        if (ValueAt(interp, list, ra.recs[i + 1], pos, &v) != TCL_OK)
            return TCL_ERROR;
        out.Push(ra.recs[i]);
        out.Push(v ? v : filler.get());
    }
    Tcl_SetObjResult(interp, out.NewList());
    return TCL_OK;
}

/*
 * FilterRows --
 *	filter with MATCH(VALUE) the comparison. Each row's elements are read
 *	just before its value is compared: an integer conversion of the value
 *	can free the list representation of a row that is the same object.
 */
template <typename Match>
MORVEL_NOINLINE int FilterRows(Tcl_Interp *interp, const RecordArray &ra, int pos, Match match)
{
    const Tcl_ObjType *list = InPlaceListType();
    Tcl_Obj *const *recs = ra.recs;
    const int nrec = ra.nrec;
    /* The result grows as rows match: most filters keep few rows, and a
     * buffer sized for all of them would be a large allocation per call. */
    ObjArray kept;
    for (int i = 0; i < nrec; i += 2) {
        Elements e = RowElements(interp, list, recs[i + 1]);
        if (e.code != TCL_OK)
            return TCL_ERROR;
        if (pos < e.n && match(e.values[pos])) {
            if (!kept.PushGrow(interp, recs[i], (size_t)nrec) ||
                !kept.PushGrow(interp, recs[i + 1], (size_t)nrec))
                return TCL_ERROR;
        }
    }
    Tcl_Obj *pair[2] = {ra.fields, kept.NewList()};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, pair));
    return TCL_OK;
}

/* filter: the rows whose value at POS matches OP, their value lists
 * shared with the argument. */
int Filter(Tcl_Interp *interp, const RecordArray &ra, int pos, const Operand &op)
{
    if (op.mode != 0)
        return FilterRows(interp, ra, pos, [&](Tcl_Obj *v) { return Matches(v, op); });
    const IntHint hint = MakeIntHint(op.str, op.len);
    return WithWord(op.str, op.len, [&](const auto &word) {
        return FilterRows(interp, ra, pos,
                          [word, hint](Tcl_Obj *v) { return ObjIs(v, word, hint); });
    });
}

/* slice: the record array projected onto FIELDLIST's fields, renamed. */
int Slice(Tcl_Interp *interp, const RecordArray &ra, Tcl_Obj *fieldlist)
{
    int nent;
    Tcl_Obj **entries;
    if (Tcl_ListObjGetElements(interp, fieldlist, &nent, &entries) != TCL_OK)
        return TCL_ERROR;
    if (nent > kMaxSliceFields)
        return Error(interp, "Internal limit on number of fields in recordarray slice exceeded.");

    /* Only list conversions happen from here on: every element array
     * fetched stays valid. */
    int positions[kMaxSliceFields];
    Tcl_Obj *outnames[kMaxSliceFields];
    Tcl_Obj *sources[kMaxSliceFields];
    for (int k = 0; k < nent; ++k) {
        int n;
        Tcl_Obj **parts;
        if (Tcl_ListObjGetElements(interp, entries[k], &n, &parts) != TCL_OK)
            return TCL_ERROR;
        if (n != 1 && n != 2)
            return Error(interp,
                         "There must be just 1 or 2 elements in a slice field renaming entry.");
        sources[k] = parts[0];
        outnames[k] = parts[n - 1];
    }
    int nf;
    Tcl_Obj **names;
    if (Tcl_ListObjGetElements(interp, ra.fields, &nf, &names) != TCL_OK)
        return TCL_ERROR;
    for (int k = 0; k < nent; ++k) {
        int slen;
        const char *s = Tcl_GetStringFromObj(sources[k], &slen);
        positions[k] = -1;
        for (int f = 0; f < nf; ++f) {
            int len;
            const char *name = Tcl_GetStringFromObj(names[f], &len);
            if (SameString(name, len, s, slen)) {
                positions[k] = f;
                break;
            }
        }
        if (positions[k] < 0)
            return Error(interp, "Slice field not found in recordarray.");
    }

    ObjRef filler(Tcl_NewObj());
    if (MapRows(interp, ra, [&](int nv, Tcl_Obj **values) {
            Tcl_Obj *row[kMaxSliceFields];
            for (int k = 0; k < nent; ++k)
                row[k] = positions[k] < nv ? values[positions[k]] : filler.get();
            return Tcl_NewListObj(nent, row);
        }) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *pair[2] = {Tcl_NewListObj(nent, outnames), Tcl_GetObjResult(interp)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, pair));
    return TCL_OK;
}

/* Finds the subcommand NAME (exact). Returns TCL_ERROR when there is none. */
int Lookup(const char *name, Subcommand *sub)
{
    static const struct {
        const char *name;
        Subcommand sub;
    } table[] = {{"get", kGet},       {"field", kField},   {"exists", kExists},
                 {"keys", kKeys},     {"filter", kFilter}, {"slice", kSlice}};
    for (const auto &e : table) {
        if (strcmp(name, e.name) == 0) {
            *sub = e.sub;
            return TCL_OK;
        }
    }
    return TCL_ERROR;
}

} // namespace

/*
 * morvel::recordarray COMMAND ?OPTIONS? RECORDARRAY ?ARGS? --
 *	Runs one query on the record array; see the subcommand routines above
 *	for what each returns. Errors carry no errorCode beyond Tcl's own.
 */
int MorvelRecordArrayObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    const int nwords = objc - 1;
    if (nwords < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, kUsage);
        return TCL_ERROR;
    }
    Subcommand sub;
    if (Lookup(Tcl_GetString(objv[1]), &sub) != TCL_OK)
        return Error(interp, "Invalid command. Must be one of 'exists', 'field' or 'get'.");

    /* Word positions of each form; options run from objv[2] to the word
     * before the record array. */
    Tcl_Obj *ra_obj, *key = nullptr, *field = nullptr, *value = nullptr;
    int nopts = 0;
    bool count_ok;
    switch (sub) {
    case kGet:
        count_ok = true;
        if (nwords == 2) {
            ra_obj = objv[2];
        } else {
            ra_obj = objv[objc - 2];
            key = objv[objc - 1];
            nopts = objc - 4;
        }
        break;
    case kField:
        count_ok = nwords >= 3 && nwords <= 5;
        if (nwords == 5) {
            nopts = 1;
            ra_obj = objv[3];
        } else {
            ra_obj = objv[2];
        }
        if (nwords >= 4)
            key = objv[objc - 2];
        field = objv[objc - 1];
        break;
    case kExists:
        count_ok = nwords >= 3;
        ra_obj = objv[objc - 2];
        key = objv[objc - 1];
        nopts = objc - 4;
        break;
    case kKeys:
        count_ok = true;
        ra_obj = objv[2];
        break;
    case kFilter:
        count_ok = nwords >= 4;
        ra_obj = objv[objc - 3];
        field = objv[objc - 2];
        value = objv[objc - 1];
        nopts = objc - 5;
        break;
    default:
        count_ok = nwords == 3;
        ra_obj = objv[2];
        field = objv[3];
        break;
    }
    if (!count_ok) {
        Tcl_WrongNumArgs(interp, 1, objv, kUsage);
        return TCL_ERROR;
    }

    RecordArray ra;
    bool empty;
    if (SplitRecordArray(interp, ra_obj, &ra, &empty) != TCL_OK)
        return TCL_ERROR;
    if (empty) {
        if (sub == kExists)
            Tcl_SetObjResult(interp, Tcl_NewBooleanObj(0));
        return TCL_OK;
    }
    int mode;
    if (ParseMode(interp, nopts, objv + 2, &mode) != TCL_OK)
        return TCL_ERROR;

    Operand op;
    int pos = 0;
    switch (sub) {
    case kGet:
        if (key == nullptr)
            return GetAll(interp, ra);
        if (PrepareOperand(interp, mode, key, &op) != TCL_OK)
            return TCL_ERROR;
        return GetRow(interp, ra, op);
    case kField: {
        if (FindField(interp, ra.fields, field, &pos) != TCL_OK)
            return TCL_ERROR;
        if (key == nullptr)
            return FieldAll(interp, ra, pos);
        if (PrepareOperand(interp, mode, key, &op) != TCL_OK)
            return TCL_ERROR;
        int row = FindRow(ra.nrec, ra.recs, op);
        Tcl_Obj *v = nullptr;
        if (row >= 0 && ValueAt(interp, InPlaceListType(), ra.recs[row + 1], pos, &v) != TCL_OK)
            return TCL_ERROR;
        if (v)
            Tcl_SetObjResult(interp, v);
        return TCL_OK;
    }
    case kExists:
        if (PrepareOperand(interp, mode, key, &op) != TCL_OK)
            return TCL_ERROR;
        Tcl_SetObjResult(interp, Tcl_NewBooleanObj(FindRow(ra.nrec, ra.recs, op) >= 0));
        return TCL_OK;
    case kKeys: {
        ObjArray keys;
        if (!keys.Reserve(interp, (size_t)ra.nrec / 2))
            return TCL_ERROR;
        for (int i = 0; i < ra.nrec; i += 2)
            keys.Push(ra.recs[i]);
        Tcl_SetObjResult(interp, keys.NewList());
        return TCL_OK;
    }
    case kFilter:
        if (FindField(interp, ra.fields, field, &pos) != TCL_OK ||
            PrepareOperand(interp, mode, value, &op) != TCL_OK)
            return TCL_ERROR;
        return Filter(interp, ra, pos, op);
    default:
        return Slice(interp, ra, field);
    }
}
