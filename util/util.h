/*
 * util.h --
 *
 *	The native script utilities: the option parser, record arrays, error
 *	trapping, keyed lists and list interleaving, plus the small list
 *	building helper they share.
 */
#pragma once

#include "core/morvel.h"
#include <cstddef>
#include <cstring>

/* The commands; client data is the interpreter context. */
int MorvelParseargsObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int MorvelTrapObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int MorvelKlGetObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int MorvelTwineObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int MorvelRecordArrayObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

/*
 * MorvelInterleave --
 *	Returns a new list (reference count 0) A0 B0 A1 B1 ... of 2 * max(m, n)
 *	elements, where a missing element of the shorter list is an empty
 *	string, one object shared by all such positions. Returns NULL with Tcl's
 *	list error in INTERP when A or B is not a list.
 */
Tcl_Obj *MorvelInterleave(Tcl_Interp *interp, Tcl_Obj *a, Tcl_Obj *b);

/*
 * MorvelInterleaveElements --
 *	The same on element arrays, with FILLER (which the caller owns) standing
 *	for every missing element. Returns NULL with an error in INTERP only when
 *	the result would be longer than a Tcl list can be.
 */
Tcl_Obj *MorvelInterleaveElements(Tcl_Interp *interp, int m, Tcl_Obj *const a[], int n,
                                  Tcl_Obj *const b[], Tcl_Obj *filler);

/*
 * A temporary array of object pointers from which a list is made in one
 * step. Small arrays live inline; larger ones come from the Tcl heap. The
 * array holds no references of its own.
 */
class ObjArray {
public:
    ObjArray() = default;
    ~ObjArray();
    ObjArray(const ObjArray &) = delete;
    ObjArray &operator=(const ObjArray &) = delete;

    /* Makes room for N elements in all. Returns false with an error in
     * INTERP when N is beyond a list's length or the memory is not there. */
    bool Reserve(Tcl_Interp *interp, size_t n);
    void Push(Tcl_Obj *obj) { data_[size_++] = obj; }
    /* Push for arrays whose final size is not known: grows by doubling, up
     * to LIMIT elements in all (the caller's bound on what it can push).
     * Returns false with an error in INTERP when memory is not there. */
    bool PushGrow(Tcl_Interp *interp, Tcl_Obj *obj, size_t limit)
    {
        if (size_ == capacity_ && !Reserve(interp, capacity_ * 2 < limit ? capacity_ * 2 : limit))
            return false;
        data_[size_++] = obj;
        return true;
    }
    size_t Size() const { return size_; }
    Tcl_Obj *const *Data() const { return data_; }
    /* A new list (reference count 0) of the elements pushed so far. */
    Tcl_Obj *NewList() const { return Tcl_NewListObj((int)size_, data_); }
    /* Frees the elements that nothing else references (new objects pushed
     * on a path that then failed) and empties the array. */
    void Discard();

private:
    static constexpr size_t kInline = 64;
    Tcl_Obj *inline_[kInline];
    Tcl_Obj **data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = kInline;
};

/* Holds one reference on an object for a scope. */
class ObjRef {
public:
    explicit ObjRef(Tcl_Obj *obj = nullptr) : obj_(obj) { if (obj_) Tcl_IncrRefCount(obj_); }
    ~ObjRef() { if (obj_) Tcl_DecrRefCount(obj_); }
    ObjRef(const ObjRef &) = delete;
    ObjRef &operator=(const ObjRef &) = delete;
    Tcl_Obj *get() const { return obj_; }
    /* Takes a reference on OBJ and drops the one held before. */
    void reset(Tcl_Obj *obj)
    {
        if (obj)
            Tcl_IncrRefCount(obj);
        if (obj_)
            Tcl_DecrRefCount(obj_);
        obj_ = obj;
    }
private:
    Tcl_Obj *obj_;
};

/* True when the two strings are the same bytes. */
inline bool SameString(const char *a, int alen, const char *b, int blen)
{
    return alen == blen && memcmp(a, b, (size_t)alen) == 0;
}

/* True when OBJ's string is the LEN bytes at S. Reads an existing string
 * representation in place and compares the first byte before the rest:
 * the inner loop of the record-array searches. */
inline bool ObjEqualsString(Tcl_Obj *obj, const char *s, int len)
{
    const char *b = obj->bytes;
    int blen = obj->length;
    if (b == nullptr)
        b = Tcl_GetStringFromObj(obj, &blen);
    return blen == len && (len == 0 || (b[0] == s[0] && memcmp(b, s, (size_t)len) == 0));
}
