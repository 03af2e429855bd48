/*
 * getargs.h --
 *
 *	MorvelGetArgs: converts a command's argument words into native values
 *	in one call, driven by a list of items, each a one-character format code
 *	with its destinations. The items are built by the typed constructors of
 *	namespace MorvelArg, so a destination of the wrong type does not compile:
 *
 *	    HWND hwnd; int flags; const WCHAR *title;
 *	    using namespace MorvelArg;
 *	    if (MorvelGetArgs(interp, objc, objv, Opaque(&hwnd, "HWND"),
 *	                      WStr(&title), Optional(), Int(&flags), End()) != TCL_OK)
 *	        return TCL_ERROR;
 *
 *	The list ends with End() (code 0: no word may remain) or Stop() (code 1:
 *	remaining words are ignored); the variadic form checks at compile time
 *	that exactly the last item is one of them. Every item after Optional()
 *	is optional; an absent optional word stores the default of its code.
 *
 *	Nothing is allocated: strings and byte arrays point into the argument
 *	objects and live as long as they do (for command words, the command).
 *	Destinations stored before a failure keep their values.
 */
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <tcl.h>
#include <cstddef>
#include <tuple>
#include <type_traits>

/* A converter: stores the value of OBJ (NULL when an optional word is
 * absent) in DEST. Returns TCL_OK, or TCL_ERROR with a message left. */
typedef int (*MorvelArgConverterFn)(Tcl_Interp *interp, Tcl_Obj *obj, void *dest);

/* Any function pointer, for the typed converter thunks below. */
typedef void (*MorvelArgAnyFn)();

/* One item of the list. Build items with the MorvelArg constructors; the
 * fields are public so that tables of items can be written by hand. */
struct MorvelArgItem {
    int code;                       /* the format code character, or 0 / 1 */
    void *dest;                     /* first destination, may be NULL */
    void *dest2;                    /* length or count destination, may be NULL */
    const char *type_name;          /* 'p': expected type, NULL for any */
    int capacity;                   /* 'r', 'R': entries of the array at DEST */
    /* 'p': stores the converted pointer into DEST as its declared type. */
    void (*store_ptr)(void *dest, void *value);
    /* 'v', 'V': calls CONVERTER on DEST through the typed thunk. */
    int (*thunk)(MorvelArgAnyFn converter, Tcl_Interp *interp, Tcl_Obj *obj, void *dest);
    MorvelArgAnyFn converter;
};

/* End() and Stop(): the two ways a list may end. */
struct MorvelArgTerminator {
    int code;                       /* 0 end, 1 stop */
    operator MorvelArgItem() const { return MorvelArgItem{code}; }
};

/* Converts OBJV[0..OBJC-1] by the NITEMS items. Returns TCL_OK or
 * TCL_ERROR with the message (and errorCode) of the failure. A list that
 * runs out without a terminator behaves as if it ended with End(). */
int MorvelGetArgsList(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                      const MorvelArgItem *items, size_t nitems);

namespace morvel_getargs_detail {
template <typename T> inline constexpr bool is_int32 =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) == 4;
template <typename T> inline constexpr bool is_int16 =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) == 2;
template <typename T> inline constexpr bool is_int64 =
    std::is_integral_v<T> && sizeof(T) == 8;
template <typename T, typename C> inline constexpr bool is_ptr_to =
    std::is_same_v<T, C *> || std::is_same_v<T, const C *>;

template <typename T>
void StorePtr(void *dest, void *value) { *static_cast<T **>(dest) = static_cast<T *>(value); }

template <typename T>
int ConvertThunk(MorvelArgAnyFn fn, Tcl_Interp *interp, Tcl_Obj *obj, void *dest)
{
    auto conv = reinterpret_cast<int (*)(Tcl_Interp *, Tcl_Obj *, T *)>(fn);
    return conv(interp, obj, static_cast<T *>(dest));
}

template <typename... A> struct CheckList {
    static constexpr size_t n = sizeof...(A);
    static constexpr size_t terminators = (0 + ... + (std::is_same_v<A, MorvelArgTerminator> ? 1 : 0));
    static constexpr bool items_only =
        (true && ... && (std::is_same_v<A, MorvelArgItem> || std::is_same_v<A, MorvelArgTerminator>));
};
} // namespace morvel_getargs_detail

/* The variadic form: items, then End() or Stop(). */
template <typename... A>
inline int MorvelGetArgs(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], const A &...items)
{
    using C = morvel_getargs_detail::CheckList<A...>;
    static_assert(C::n > 0 && C::items_only, "MorvelGetArgs takes MorvelArg items");
    static_assert(C::terminators == 1 &&
                  std::is_same_v<std::tuple_element_t<C::n - 1, std::tuple<A...>>, MorvelArgTerminator>,
                  "MorvelGetArgs items end with exactly one End() or Stop()");
    const MorvelArgItem list[] = {static_cast<MorvelArgItem>(items)...};
    return MorvelGetArgsList(interp, objc, objv, list, C::n);
}

/*
 * The item constructors, one per format code. Default for an absent
 * optional word in brackets.
 */
namespace MorvelArg {
namespace d = morvel_getargs_detail;

/* 0: end; fails if words remain unconsumed. */
inline MorvelArgTerminator End() { return {0}; }
/* 1: stop; succeeds at once, remaining words ignored. */
inline MorvelArgTerminator Stop() { return {1}; }
/* '?': every following item is optional. Consumes no word. */
inline MorvelArgItem Optional() { return {'?'}; }
/* 'x': consumes one word without converting it. */
inline MorvelArgItem Skip() { return {'x'}; }

/* 'b': Tcl_GetBooleanFromObj, stored as 0 or 1. [0] */
template <typename T> requires d::is_int32<T>
inline MorvelArgItem Bool(T *dest) { return {'b', dest}; }
inline MorvelArgItem Bool(std::nullptr_t) { return {'b'}; }

/* 'B': Tcl_GetByteArrayFromObj; either destination may be NULL. [NULL, 0] */
template <typename P> requires d::is_ptr_to<P, unsigned char>
inline MorvelArgItem Bytes(P *dest, int *length) { return {'B', (void *)dest, length}; }
inline MorvelArgItem Bytes(std::nullptr_t, int *length) { return {'B', nullptr, length}; }

/* 'd': Tcl_GetDoubleFromObj. [0.0] */
inline MorvelArgItem Double(double *dest) { return {'d', dest}; }

/* 'i': Tcl_GetIntFromObj into any 32-bit integer. [0] */
template <typename T> requires d::is_int32<T>
inline MorvelArgItem Int(T *dest) { return {'i', dest}; }
inline MorvelArgItem Int(std::nullptr_t) { return {'i'}; }

/* 'I': Tcl_GetWideIntFromObj, the low 32 bits stored. [0] */
template <typename T> requires d::is_int32<T>
inline MorvelArgItem Wide32(T *dest) { return {'I', dest}; }
inline MorvelArgItem Wide32(std::nullptr_t) { return {'I'}; }

/* 'o': the word's object itself. [NULL] */
inline MorvelArgItem Obj(Tcl_Obj **dest) { return {'o', dest}; }

/* 'p': opaque pointer of type TYPE_NAME (NULL: any type). [NULL] */
template <typename T>
inline MorvelArgItem Opaque(T **dest, const char *type_name)
{
    return {'p', (void *)dest, nullptr, type_name, 0, &d::StorePtr<T>};
}
inline MorvelArgItem Opaque(std::nullptr_t, const char *type_name)
{
    return {'p', nullptr, nullptr, type_name};
}

/* 'P': Tcl_GetWideIntFromObj, all 64 bits, into a pointer-sized integer. [0] */
template <typename T> requires d::is_int64<T>
inline MorvelArgItem PtrInt(T *dest) { return {'P', dest}; }
inline MorvelArgItem PtrInt(std::nullptr_t) { return {'P'}; }

/* 's': Tcl_GetString. [""] */
template <typename P> requires d::is_ptr_to<P, char>
inline MorvelArgItem Str(P *dest) { return {'s', (void *)dest}; }
inline MorvelArgItem Str(std::nullptr_t) { return {'s'}; }
/* 'S': Tcl_GetStringFromObj, length in bytes. ["", 0] */
template <typename P> requires d::is_ptr_to<P, char>
inline MorvelArgItem StrLen(P *dest, int *length) { return {'S', (void *)dest, length}; }
inline MorvelArgItem StrLen(std::nullptr_t, int *length) { return {'S', nullptr, length}; }

/* 'u': Tcl_GetUnicode. [L""] */
template <typename P> requires d::is_ptr_to<P, WCHAR>
inline MorvelArgItem WStr(P *dest) { return {'u', (void *)dest}; }
inline MorvelArgItem WStr(std::nullptr_t) { return {'u'}; }
/* 'U': Tcl_GetUnicodeFromObj, length in characters. [L"", 0] */
template <typename P> requires d::is_ptr_to<P, WCHAR>
inline MorvelArgItem WStrLen(P *dest, int *length) { return {'U', (void *)dest, length}; }
inline MorvelArgItem WStrLen(std::nullptr_t, int *length) { return {'U', nullptr, length}; }
/* 'E': as 'u', NULL for an empty string. [NULL] */
template <typename P> requires d::is_ptr_to<P, WCHAR>
inline MorvelArgItem WStrEmptyNull(P *dest) { return {'E', (void *)dest}; }
inline MorvelArgItem WStrEmptyNull(std::nullptr_t) { return {'E'}; }
/* 'N': as 'u', NULL for exactly "__null__". [NULL] */
template <typename P> requires d::is_ptr_to<P, WCHAR>
inline MorvelArgItem WStrNullToken(P *dest) { return {'N', (void *)dest}; }
inline MorvelArgItem WStrNullToken(std::nullptr_t) { return {'N'}; }

/* 'w': Tcl_GetIntFromObj, at most 65535 taken as unsigned, into a 16-bit
 * integer. [0] */
template <typename T> requires d::is_int16<T>
inline MorvelArgItem Word16(T *dest) { return {'w', dest}; }
inline MorvelArgItem Word16(std::nullptr_t) { return {'w'}; }

/* 'v' (ARGVAR): CONVERTER(interp, obj, dest); the word is required even
 * after Optional(). 'V': the same, an absent word calling CONVERTER with a
 * NULL object for its default. A NULL DEST converts nothing. */
template <typename T>
inline MorvelArgItem ArgVar(std::type_identity_t<T> *dest, int (*converter)(Tcl_Interp *, Tcl_Obj *, T *))
{
    return {'v', (void *)dest, nullptr, nullptr, 0, nullptr, &d::ConvertThunk<T>,
            reinterpret_cast<MorvelArgAnyFn>(converter)};
}
template <typename T>
inline MorvelArgItem ArgVarOpt(std::type_identity_t<T> *dest, int (*converter)(Tcl_Interp *, Tcl_Obj *, T *))
{
    return {'V', (void *)dest, nullptr, nullptr, 0, nullptr, &d::ConvertThunk<T>,
            reinterpret_cast<MorvelArgAnyFn>(converter)};
}

/* 'r': a list whose elements' Tcl_GetString fill ARRAY, then a NULL entry;
 * n elements need a capacity of n + 1. *COUNT (COUNT may be NULL) gets n.
 * [array untouched, count 0] */
template <typename P> requires d::is_ptr_to<P, char>
inline MorvelArgItem StrList(P *array, int capacity, int *count)
{
    return {'r', (void *)array, count, nullptr, capacity};
}
template <typename P, size_t N> requires d::is_ptr_to<P, char>
inline MorvelArgItem StrList(P (&array)[N], int *count)
{
    return {'r', (void *)array, count, nullptr, (int)N};
}
/* 'R': as 'r' with Tcl_GetUnicode. */
template <typename P> requires d::is_ptr_to<P, WCHAR>
inline MorvelArgItem WStrList(P *array, int capacity, int *count)
{
    return {'R', (void *)array, count, nullptr, capacity};
}
template <typename P, size_t N> requires d::is_ptr_to<P, WCHAR>
inline MorvelArgItem WStrList(P (&array)[N], int *count)
{
    return {'R', (void *)array, count, nullptr, (int)N};
}

} // namespace MorvelArg
