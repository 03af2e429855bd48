/*
 * probesrv.cpp --
 *
 *	The test automation server: an in-process COM server whose Probe
 *	object (ProgID "MorvelTest.Probe") implements IProbe of probe.idl.
 *	Its IDispatch part is the standard one over the type library in this
 *	module's resources, except for the vararg member, which Wine's
 *	DispInvoke does not pack, and so is handled by hand.
 *
 *	Every object of the module (probes and enumerators) counts itself in
 *	live_objects, which the LiveObjects property reports: the tests use it
 *	to see that the client released what it was given.
 */
#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <new>
#include <cstdio>
#include <cwchar>
#include "probe.h"

// GetRec looks the record up in the type library by this GUID, so it has to equal the one the
// library gives ProbeRec; otherwise the lookup fails and GetRec returns that error.
static const GUID guid_ProbeRec = {0x6d1c3a20, 0x52b1, 0x4f0e,
                                   {0x9a, 0x41, 0x7e, 0x2b, 0x00, 0xc0, 0xa0, 0x02}};

// Set by DllMain at process attach. ProbeTypeInfo and DllRegisterServer turn it into the path of
// this DLL, whose resources hold the type library.
static HMODULE module;
static volatile LONG live_objects;   /* atomic; any thread */
static volatile LONG server_locks;   /* atomic; any thread */
static ITypeLib *type_lib;           /* loaded once in the first creating thread */

#include "probe_events.h"

// Returns the type description of one GUID from the module's own type library, loading the library
// on first use. On success the caller owns the reference in *ti. A failed load leaves type_lib
// null, so the next call tries again.
static HRESULT ProbeTypeInfo(REFGUID guid, ITypeInfo **ti)
{
    if (type_lib == nullptr) {
        WCHAR path[MAX_PATH];
        GetModuleFileNameW(module, path, MAX_PATH);
        ITypeLib *tl = nullptr;
        // REGKIND_NONE loads the library without touching the registry; registering it is left to
        // DllRegisterServer.
        HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &tl);
        if (FAILED(hr))
            return hr;
        // Two threads may both find type_lib null and load it. The exchange stores only the first
        // pointer; the loser gets a non-null result, drops its own copy and goes on with the
        // stored one. The stored reference is kept for the life of the module.
        if (InterlockedCompareExchangePointer((void **)&type_lib, tl, nullptr) != nullptr)
            tl->Release();
    }
    return type_lib->GetTypeInfoOfGuid(guid, ti);
}

/* ---- The enumerator of the collection ----------------------------------- */

static const int item_count = 3;

// Makes the text of one element, for example "item2" for 2, as a BSTR the caller must free. The
// buffer fits any int: "item-2147483648" is 15 characters plus the terminator. Next and get_Item
// share it, so enumeration and indexing give the same texts.
static BSTR ItemText(int i)
{
    WCHAR buf[16];
    swprintf(buf, 16, L"item%d", i);
    return SysAllocString(buf);
}

// Walks the fixed collection of item_count texts. It keeps only a position, not a reference to the
// probe that made it, so it can outlive that probe; it still counts in live_objects and thereby
// keeps the module loaded.
class ItemEnum final : public IEnumVARIANT {
public:
    // The object starts with one reference, which belongs to whoever called new; get__NewEnum and
    // Clone hand it straight to their caller.
    explicit ItemEnum(ULONG pos) : refs_(1), pos_(pos) { InterlockedIncrement(&live_objects); }
    ~ItemEnum() { InterlockedDecrement(&live_objects); }

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
            *out = static_cast<IEnumVARIANT *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return n;
    }
    // Hands out up to COUNT elements from pos_ on, each a new BSTR that the caller clears. From
    // position 1, Next(5) stores "item1" and "item2", sets *fetched to 2 and returns S_FALSE;
    // slots past the fetched ones are not written.
    STDMETHODIMP Next(ULONG count, VARIANT *out, ULONG *fetched) override
    {
        ULONG got = 0;
        while (got < count && pos_ < (ULONG)item_count) {
            VariantInit(&out[got]);
            V_VT(&out[got]) = VT_BSTR;
            V_BSTR(&out[got]) = ItemText((int)pos_++);
            ++got;
        }
        // FETCHED is optional here, whatever COUNT is.
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // pos_ never passes item_count, so this unsigned subtraction cannot wrap. At position 2,
        // Skip(2) finds one element left, moves to 3 and returns S_FALSE.
        ULONG left = (ULONG)item_count - pos_;
        pos_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    // The copy begins at the current position, not at the start, and the two advance independently
    // from then on.
    STDMETHODIMP Clone(IEnumVARIANT **out) override
    {
        *out = new (std::nothrow) ItemEnum(pos_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    LONG refs_;
    ULONG pos_;
};

/* ---- The probe ---------------------------------------------------------- */

static HRESULT STDAPICALLTYPE FillExcepInfo(EXCEPINFO *ei)
{
    // The caller of Invoke runs this through pfnDeferredFillIn after it gets DISP_E_EXCEPTION.
    // Both strings become the caller's to free, and clearing the pointer marks the structure as
    // filled, so that it isn't run again.
    ei->bstrSource = SysAllocString(L"MorvelTest.Probe");
    ei->bstrDescription = SysAllocString(L"Deferred description");
    ei->pfnDeferredFillIn = nullptr;
    return S_OK;
}

// The scriptable test object. A new one is usable only after Init has succeeded, since the
// IDispatch methods work through ti_; CreateInstance, OutObj and FireObj all call it before
// handing the probe out. Plain fields such as value_ and obj_ have no lock and rely on the
// Apartment threading model that DllRegisterServer records.
class Probe final : public IProbe, public ISupportErrorInfo, public IConnectionPointContainer,
                    public IProvideClassInfo2 {
public:
    Probe() : refs_(1), value_(0), obj_(nullptr), ti_(nullptr), last_excep_(nullptr)
    {
        InterlockedIncrement(&live_objects);
        // Both connection points are members and get the probe as their owner. points_ holds plain
        // pointers to them for lookup and enumeration, with no references of its own.
        events_.Init(this, DIID_DProbeEvents);
        notify_.Init(this, IID_IPropertyNotifySink);
        points_[0] = &events_;
        points_[1] = &notify_;
    }
    ~Probe()
    {
        // SysFreeString accepts null, but obj_ and ti_ need their checks: obj_ may never have been
        // set, and ti_ stays null when Init fails.
        SysFreeString(last_excep_);
        if (obj_)
            obj_->Release();
        if (ti_)
            ti_->Release();
        InterlockedDecrement(&live_objects);
    }
    HRESULT Init() { return ProbeTypeInfo(IID_IProbe, &ti_); }

    /* IUnknown */
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        // Each of the four bases brings its own IUnknown, so the casts choose which one is meant.
        // IUnknown is always answered with the IProbe part, because COM compares that pointer to
        // tell whether two interfaces belong to the same object.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IProbe)
            *out = static_cast<IProbe *>(this);
        else if (iid == IID_ISupportErrorInfo)
            *out = static_cast<ISupportErrorInfo *>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer *>(this);
        else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
            *out = static_cast<IProvideClassInfo2 *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return n;
    }

    /* ISupportErrorInfo */
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override
    {
        // S_OK tells clients that the error object set by a failing IProbe method, as in Fail,
        // belongs to that call and may be read.
        return iid == IID_IProbe ? S_OK : S_FALSE;
    }

    /* IConnectionPointContainer */
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints **out) override
    {
        *out = new (std::nothrow) PointEnum(this, points_, 2, 0);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Finds the connection point whose interface is IID: DIID_DProbeEvents gives events_,
    // IID_IPropertyNotifySink gives notify_. The caller receives a reference to release.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint **out) override
    {
        for (IConnectionPoint *cp : points_) {
            IID cpiid;
            cp->GetConnectionInterface(&cpiid);
            if (cpiid == iid) {
                cp->AddRef();
                *out = cp;
                return S_OK;
            }
        }
        *out = nullptr;
        return CONNECT_E_NOCONNECTION;
    }

    /* IProvideClassInfo2 */
    STDMETHODIMP GetClassInfo(ITypeInfo **ti) override { return ProbeTypeInfo(CLSID_Probe, ti); }
    STDMETHODIMP GetGUID(DWORD kind, GUID *guid) override
    {
        // The default source interface is the one kind of GUID served; it lets a client connect to
        // the events without searching the class's type information.
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
            *guid = GUID_NULL;
            return E_INVALIDARG;
        }
        *guid = DIID_DProbeEvents;
        return S_OK;
    }

    /* IDispatch */
    STDMETHODIMP GetTypeInfoCount(UINT *n) override
    {
        *n = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo **ti) override
    {
        if (index != 0)
            return DISP_E_BADINDEX;
        // The cached ti_ stays with the probe, so the caller needs a reference of its own.
        ti_->AddRef();
        *ti = ti_;
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *names, UINT n, LCID, DISPID *ids) override
    {
        return DispGetIDsOfNames(ti_, names, n, ids);
    }
    // Serves three DISPIDs by hand and passes the rest to DispInvoke, which calls the vtable
    // method through the type information. The flags are tested with & because callers may combine
    // DISPATCH_METHOD with DISPATCH_PROPERTYGET. In rgvarg the arguments stand in reverse order,
    // so rgvarg[0] is the last one written in the script.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *dp, VARIANT *result,
                        EXCEPINFO *ei, UINT *argerr) override
    {
        if (id == 6 && (flags & DISPATCH_METHOD)) {
            /* Vararg: the loose arguments are the SAFEARRAY. */
            if (dp->cNamedArgs)
                return DISP_E_NONAMEDARGS;
            // The result is simply the number of arguments passed, of any type: three give 3, none
            // gives 0. RESULT is null when the caller wants no value.
            if (result) {
                VariantInit(result);
                V_VT(result) = VT_I4;
                V_I4(result) = (LONG)dp->cArgs;
            }
            return S_OK;
        }
        if (id == 22 && (flags & DISPATCH_METHOD)) {
            /* An exception with only its SCODE, or one whose texts come
             * from the deferred fill-in. */
            if (dp->cArgs != 2 || V_VT(&dp->rgvarg[0]) != VT_I4 || V_VT(&dp->rgvarg[1]) != VT_I4)
                return DISP_E_TYPEMISMATCH;
            if (ei) {
                // The zeroed structure has null strings and no fill-in, so the caller sees nothing
                // but the SCODE unless the next lines add more.
                memset(ei, 0, sizeof *ei);
                // Because of the reverse order, rgvarg[1] is the first argument, the SCODE, and
                // rgvarg[0] the second, a flag that asks for the deferred texts.
                ei->scode = V_I4(&dp->rgvarg[1]);
                if (V_I4(&dp->rgvarg[0]))
                    ei->pfnDeferredFillIn = FillExcepInfo;
            }
            // Returned even when the caller passed no EXCEPINFO; the details are then lost, but
            // the failure is not.
            return DISP_E_EXCEPTION;
        }
        if (id == 17 && (flags & DISPATCH_METHOD)) {
            /* Reports the offending argument's position, which Wine's
             * DispInvoke leaves unset. */
            if (dp->cArgs != 2)
                return DISP_E_BADPARAMCOUNT;
            // Accepts nothing but VT_I4 and converts nothing. The index reported is the one in
            // rgvarg: for the arguments ("x", 1) the text is in rgvarg[1], so *argerr becomes 1.
            // With two wrong arguments the last one is reported, since the scan begins there.
            for (UINT i = 0; i < dp->cArgs; ++i)
                if (V_VT(&dp->rgvarg[i]) != VT_I4) {
                    if (argerr)
                        *argerr = i;
                    return DISP_E_TYPEMISMATCH;
                }
            return S_OK;
        }
        return DispInvoke(static_cast<IProbe *>(this), ti_, id, flags, dp, result, ei, argerr);
    }

    /* IProbe */
    STDMETHODIMP Echo(VARIANT v, VARIANT *r) override
    {
        // VariantCopy clears its destination first, so R has to be a valid empty VARIANT before
        // the call.
        VariantInit(r);
        return VariantCopy(r, &v);
    }
    STDMETHODIMP get_Value(LONG *v) override
    {
        *v = value_;
        return S_OK;
    }
    STDMETHODIMP put_Value(LONG v) override
    {
        value_ = v;
        return S_OK;
    }
    STDMETHODIMP get_Obj(IDispatch **v) override
    {
        *v = obj_;
        if (obj_)
            obj_->AddRef();
        return S_OK;
    }
    STDMETHODIMP putref_Obj(IDispatch *v) override
    {
        // The new object is referenced before the old one is released. If both are the same and
        // obj_ holds the last reference, the opposite order would destroy the object just being
        // stored. A null V empties the property.
        if (v)
            v->AddRef();
        if (obj_)
            obj_->Release();
        obj_ = v;
        return S_OK;
    }
    // Packs the three arguments into one number so that a test can see what each became. Opt(1, 2,
    // 3) gives 10203; with the third left out, cv stays -1 and the result is 10199.
    STDMETHODIMP Opt(LONG a, LONG b, VARIANT c, LONG *r) override
    {
        LONG cv = -1;
        // Automation marks an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND.
        // Anything else must convert to VT_I4, so the text "7" counts as 7.
        if (!(V_VT(&c) == VT_ERROR && V_ERROR(&c) == DISP_E_PARAMNOTFOUND)) {
            VARIANT t;
            VariantInit(&t);
            if (FAILED(VariantChangeType(&t, &c, 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            cv = V_I4(&t);
        }
        *r = a * 10000 + b * 100 + cv;
        return S_OK;
    }
    STDMETHODIMP ByRef(LONG *a, BSTR *s) override
    {
        *a = *a * 2;
        // The length comes from the BSTR's prefix, not from a search for the terminator, so
        // embedded nulls survive. A null BSTR counts as empty and becomes "!".
        UINT len = *s ? SysStringLen(*s) : 0;
        // Allocates uninitialized room for the old text and one more character; SysAllocStringLen
        // adds the terminator itself. The old string is freed only after it has been copied, and
        // the caller owns the new one.
        BSTR next = SysAllocStringLen(nullptr, len + 1);
        if (next == nullptr)
            return E_OUTOFMEMORY;
        if (len)
            memcpy(next, *s, len * sizeof(WCHAR));
        next[len] = L'!';
        SysFreeString(*s);
        *s = next;
        return S_OK;
    }
    STDMETHODIMP Va(SAFEARRAY *args, LONG *count) override
    {
        // These starting bounds make the count 0 for a null array. An array with bounds 0 to 2
        // gives 2 - 0 + 1 = 3, and an empty one has an upper bound one below the lower, which
        // again gives 0.
        LONG lo = 0, hi = -1;
        if (args && SUCCEEDED(SafeArrayGetLBound(args, 1, &lo)))
            SafeArrayGetUBound(args, 1, &hi);
        *count = hi - lo + 1;
        return S_OK;
    }
    // Builds a record VARIANT through the type library's IRecordInfo. R stays VT_EMPTY until
    // everything has succeeded, so a failure leaves the caller nothing to free.
    STDMETHODIMP GetRec(VARIANT *r) override
    {
        VariantInit(r);
        ITypeInfo *ti = nullptr;
        HRESULT hr = ProbeTypeInfo(guid_ProbeRec, &ti);
        if (FAILED(hr))
            return hr;
        IRecordInfo *ri = nullptr;
        hr = GetRecordInfoFromTypeInfo(ti, &ri);
        ti->Release();
        if (FAILED(hr))
            return hr;
        // The record has to come from RecordCreate, because clearing the VARIANT destroys it
        // through the same IRecordInfo, including the BSTR in b.
        ProbeRec *rec = (ProbeRec *)ri->RecordCreate();
        if (rec == nullptr) {
            ri->Release();
            return E_OUTOFMEMORY;
        }
        rec->a = 42;
        rec->b = SysAllocString(L"rec");
        rec->c = 2.5;
        V_VT(r) = VT_RECORD;
        V_RECORD(r) = rec;
        V_RECORDINFO(r) = ri;   /* the reference passes to the VARIANT */
        return S_OK;
    }
    // Returns CODE itself as the HRESULT, after leaving a matching error object for the thread. If
    // that object cannot be made, the code is still returned, only without a description. Fail(5)
    // would therefore count as success, since only negative values are failures.
    STDMETHODIMP Fail(LONG code) override
    {
        ICreateErrorInfo *cei = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&cei))) {
            WCHAR desc[64];
            swprintf(desc, 64, L"Probe failure %ld", (long)code);
            cei->SetGUID(IID_IProbe);
            cei->SetSource((LPOLESTR)L"MorvelTest.Probe");
            cei->SetDescription(desc);
            IErrorInfo *info = nullptr;
            if (SUCCEEDED(cei->QueryInterface(IID_IErrorInfo, (void **)&info))) {
                // SetErrorInfo takes its own reference, so the local one is released right after.
                SetErrorInfo(0, info);
                info->Release();
            }
            cei->Release();
        }
        return (HRESULT)code;
    }
    STDMETHODIMP MakeArray(LONG kind, VARIANT *r) override;
    STDMETHODIMP Kind(ProbeEnum e, BSTR *r) override
    {
        const WCHAR *name = e == peOne ? L"peOne" : e == peTwo ? L"peTwo"
                          : e == peBig ? L"peBig" : L"?";
        *r = SysAllocString(name);
        return S_OK;
    }
    STDMETHODIMP OutObj(IDispatch **obj) override
    {
        /* Replaces whatever came in; a caller-owned input is released. */
        if (*obj)
            (*obj)->Release();
        Probe *p = new (std::nothrow) Probe();
        if (p == nullptr || FAILED(p->Init())) {
            // Deleting directly is right here, as nobody else has seen the new probe, and delete
            // accepts null. On success the constructor's single reference passes to the caller.
            delete p;
            *obj = nullptr;
            return E_OUTOFMEMORY;
        }
        *obj = static_cast<IProbe *>(p);
        return S_OK;
    }
    STDMETHODIMP OutValues(double *d, BSTR *s, VARIANT *v) override
    {
        *d = 6.25;
        // The string and the VARIANT are in/out, so what the caller passed is freed before it is
        // overwritten; both must therefore be valid or empty on entry.
        SysFreeString(*s);
        *s = SysAllocString(L"out");
        VariantClear(v);
        V_VT(v) = VT_I8;
        // 4886718345 in decimal, too large for 32 bits, so a client that truncates VT_I8 gives a
        // visibly different number.
        V_I8(v) = 0x123456789LL;
        return S_OK;
    }
    STDMETHODIMP get_LiveObjects(LONG *n) override
    {
        *n = live_objects;
        return S_OK;
    }
    STDMETHODIMP get_Count(LONG *n) override
    {
        *n = item_count;
        return S_OK;
    }
    STDMETHODIMP get_Item(LONG index, VARIANT *v) override
    {
        // Indexes run from 0 to 2, matching the order of ItemEnum. An index out of range returns
        // before V is touched.
        if (index < 0 || index >= item_count)
            return DISP_E_BADINDEX;
        VariantInit(v);
        V_VT(v) = VT_BSTR;
        V_BSTR(v) = ItemText((int)index);
        return S_OK;
    }
    STDMETHODIMP get__NewEnum(IUnknown **e) override
    {
        *e = new (std::nothrow) ItemEnum(0);
        return *e ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP SwapRef(VARIANT *v) override
    {
        /* Integers double; the text "object" becomes a new probe and
         * "array" an array of this probe; anything else becomes the text
         * "swapped". */
        VARIANT *target = V_VT(v) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(v) : v;
        if (V_VT(target) == VT_I4) {
            V_I4(target) *= 2;
            return S_OK;
        }
        if (V_VT(target) == VT_BSTR && V_BSTR(target) && wcscmp(V_BSTR(target), L"object") == 0) {
            // Must start as null, because OutObj releases whatever object it finds there. The
            // target is cleared only after the new probe exists, so a failure leaves the old text
            // in place.
            IDispatch *obj = nullptr;
            HRESULT hr = OutObj(&obj);
            if (FAILED(hr))
                return hr;
            VariantClear(target);
            V_VT(target) = VT_DISPATCH;
            V_DISPATCH(target) = obj;
            return S_OK;
        }
        if (V_VT(target) == VT_BSTR && V_BSTR(target) && wcscmp(V_BSTR(target), L"array") == 0) {
            // MakeArray begins with VariantInit, which frees nothing, so the old string has to be
            // cleared first.
            VariantClear(target);
            return MakeArray(9, target);
        }
        VariantClear(target);
        V_VT(target) = VT_BSTR;
        V_BSTR(target) = SysAllocString(L"swapped");
        return S_OK;
    }
    STDMETHODIMP Alias(ProbeAlias x, ProbeAlias *r) override
    {
        *r = x + 1;
        return S_OK;
    }
    STDMETHODIMP Strict(LONG, LONG) override { return S_OK; }
    // Sends event 1 with both arguments and stores the outcome of the sinks in *hr; the method
    // itself returns S_OK. The VARIANTs only borrow the string S, so they are not cleared
    // afterwards.
    STDMETHODIMP Fire(BSTR s, LONG n, LONG *hr) override
    {
        VARIANT args[2];
        V_VT(&args[0]) = VT_BSTR;
        V_BSTR(&args[0]) = s;
        V_VT(&args[1]) = VT_I4;
        V_I4(&args[1]) = n;
        AddRef();   /* a handler may release the script's last reference */
        *hr = (LONG)FireEvent(events_, 1, args, 2, &last_excep_);
        Release();
        return S_OK;
    }
    STDMETHODIMP get_LastExcep(BSTR *r) override
    {
        *r = SysAllocString(last_excep_ ? last_excep_ : L"");
        return S_OK;
    }
    STDMETHODIMP FireObj(LONG *hr) override;
    STDMETHODIMP get_Sinks(LONG *n) override
    {
        *n = events_.Count();
        return S_OK;
    }
    STDMETHODIMP Raise(LONG, LONG) override { return E_NOTIMPL; }

private:
    LONG refs_;
    LONG value_;
    IDispatch *obj_;
    ITypeInfo *ti_;
    BSTR last_excep_;
    ProbeConnectionPoint events_;
    ProbeConnectionPoint notify_;
    IConnectionPoint *points_[2];
};

/* The probe fired is released right after the event: a sink that keeps
 * it must have taken its own reference. */
STDMETHODIMP Probe::FireObj(LONG *hr)
{
    Probe *p = new (std::nothrow) Probe();
    if (p == nullptr || FAILED(p->Init())) {
        delete p;
        return E_OUTOFMEMORY;
    }
    VARIANT arg;
    V_VT(&arg) = VT_DISPATCH;
    // No reference is added for the argument: the one from the constructor keeps the new probe
    // alive until the Release after the event.
    V_DISPATCH(&arg) = static_cast<IProbe *>(p);
    AddRef();
    *hr = (LONG)FireEvent(events_, 2, &arg, 1, &last_excep_);
    Release();
    p->Release();
    return S_OK;
}

/* The arrays of MakeArray, by KIND:
 *   0  2-D VT_I4, dimension 1 from 0 with 3 elements, dimension 2 from 1
 *      with 2; element (i, j) = i * 10 + j
 *   1  VT_R8 from 5: 1.5 -2.25 1e300      2  VT_BSTR: "a" "" "z\0z"
 *   3  VT_I4 with no elements             4  VT_VARIANT: I4 1, BSTR "x",
 *                                            VT_ARRAY|VT_I2 {7 8}
 *   5  VT_UI1: 0 255                      6  VT_BOOL: true false
 *   7  VT_I8: minimum, maximum            8  VT_CY: 125000 -1
 *   9  VT_DISPATCH: the probe twice       10 VT_VARIANT: the probe */
STDMETHODIMP Probe::MakeArray(LONG kind, VARIANT *r)
{
    // R is empty from here on and is filled only at the end, so every early return leaves it as
    // VT_EMPTY.
    VariantInit(r);
    SAFEARRAY *psa = nullptr;
    auto vector = [&](VARTYPE vt, LONG lbound, ULONG n) {
        psa = SafeArrayCreateVector(vt, lbound, n);
        return psa != nullptr;
    };
    switch (kind) {
    case 0: {
        // Each pair is the element count, then the lower bound. The indexes in idx follow the same
        // order of dimensions, so the last element, (2, 2), holds 22.
        SAFEARRAYBOUND b[2] = {{3, 0}, {2, 1}};
        psa = SafeArrayCreate(VT_I4, 2, b);
        if (psa == nullptr)
            return E_OUTOFMEMORY;
        for (LONG i = 0; i < 3; ++i)
            for (LONG j = 1; j <= 2; ++j) {
                LONG idx[2] = {i, j}, value = i * 10 + j;
                SafeArrayPutElement(psa, idx, &value);
            }
        break;
    }
    case 1: {
        if (!vector(VT_R8, 5, 3))
            return E_OUTOFMEMORY;
        double values[3] = {1.5, -2.25, 1e300};
        for (LONG i = 0; i < 3; ++i) {
            LONG idx = 5 + i;
            SafeArrayPutElement(psa, &idx, &values[i]);
        }
        break;
    }
    case 2: {
        if (!vector(VT_BSTR, 0, 3))
            return E_OUTOFMEMORY;
        // The second value is an empty but non-null BSTR. The third needs its length given, since
        // SysAllocString would stop at the embedded null and yield just "z".
        BSTR values[3] = {SysAllocString(L"a"), SysAllocString(L""),
                          SysAllocStringLen(L"z\0z", 3)};
        for (LONG i = 0; i < 3; ++i) {
            SafeArrayPutElement(psa, &i, values[i]);   /* copies the string */
            SysFreeString(values[i]);
        }
        break;
    }
    case 3:
        // An array that exists but is empty, as opposed to a null array pointer: its bounds are 0
        // and -1.
        if (!vector(VT_I4, 0, 0))
            return E_OUTOFMEMORY;
        break;
    case 4: {
        if (!vector(VT_VARIANT, 0, 3))
            return E_OUTOFMEMORY;
        VARIANT v[3];
        for (auto &x : v)
            VariantInit(&x);
        V_VT(&v[0]) = VT_I4;
        V_I4(&v[0]) = 1;
        V_VT(&v[1]) = VT_BSTR;
        V_BSTR(&v[1]) = SysAllocString(L"x");
        SAFEARRAY *inner = SafeArrayCreateVector(VT_I2, 0, 2);
        if (inner) {
            SHORT *d;
            SafeArrayAccessData(inner, (void **)&d);
            d[0] = 7;
            d[1] = 8;
            SafeArrayUnaccessData(inner);
            // If the inner array could not be created, v[2] keeps VT_EMPTY and the third element
            // is empty.
            V_VT(&v[2]) = VT_ARRAY | VT_I2;
            V_ARRAY(&v[2]) = inner;
        }
        for (LONG i = 0; i < 3; ++i) {
            SafeArrayPutElement(psa, &i, &v[i]);   /* copies */
            // SafeArrayPutElement has made a deep copy, so the local string and inner array are
            // freed here.
            VariantClear(&v[i]);
        }
        break;
    }
    case 5: case 6: case 7: case 8: {
        static const VARTYPE types[] = {VT_UI1, VT_BOOL, VT_I8, VT_CY};
        // The four kinds share this code; kind - 5 picks the element type, so the table has to
        // stay in the order of the case labels and the branches below.
        if (!vector(types[kind - 5], 0, 2))
            return E_OUTOFMEMORY;
        void *data;
        SafeArrayAccessData(psa, &data);
        if (kind == 5) {
            ((BYTE *)data)[0] = 0;
            ((BYTE *)data)[1] = 255;
        } else if (kind == 6) {
            ((VARIANT_BOOL *)data)[0] = VARIANT_TRUE;
            ((VARIANT_BOOL *)data)[1] = VARIANT_FALSE;
        } else if (kind == 7) {
            ((LONGLONG *)data)[0] = (LONGLONG)0x8000000000000000ULL;
            ((LONGLONG *)data)[1] = 0x7FFFFFFFFFFFFFFFLL;
        } else {
            ((CY *)data)[0].int64 = 125000;
            ((CY *)data)[1].int64 = -1;
        }
        SafeArrayUnaccessData(psa);
        break;
    }
    case 9: {
        /* The probe itself, twice; the array holds its own references. */
        if (!vector(VT_DISPATCH, 0, 2))
            return E_OUTOFMEMORY;
        IDispatch **d;
        SafeArrayAccessData(psa, (void **)&d);
        d[0] = d[1] = static_cast<IProbe *>(this);
        // The pointers are written straight into the array's memory, which adds no references.
        // Destroying the array releases each element, so one AddRef per slot is needed;
        // SafeArrayPutElement would have done it by itself.
        AddRef();
        AddRef();
        SafeArrayUnaccessData(psa);
        break;
    }
    case 10: {
        if (!vector(VT_VARIANT, 0, 1))
            return E_OUTOFMEMORY;
        VARIANT *v;
        SafeArrayAccessData(psa, (void **)&v);
        V_VT(&v[0]) = VT_DISPATCH;
        V_DISPATCH(&v[0]) = static_cast<IProbe *>(this);
        AddRef();
        SafeArrayUnaccessData(psa);
        break;
    }
    default:
        return E_INVALIDARG;
    }
    // The element type is read back from the array, so this ending serves every kind; kind 0, for
    // example, gives VT_ARRAY | VT_I4. The array then belongs to R.
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(psa, &vt);
    V_VT(r) = VT_ARRAY | vt;
    V_ARRAY(r) = psa;
    return S_OK;
}

/* ---- Class factory and registration -------------------------------------- */

class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Probe *p = new (std::nothrow) Probe();
        if (p == nullptr)
            return E_OUTOFMEMORY;
        HRESULT hr = p->Init();
        // QueryInterface takes the client's reference and the Release below drops the
        // constructor's. If Init or the query failed, that Release destroys the probe, and *out is
        // null.
        if (SUCCEEDED(hr))
            hr = p->QueryInterface(iid, out);
        p->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&server_locks);
        else
            InterlockedDecrement(&server_locks);
        return S_OK;
    }
};

static Factory factory;

extern "C" BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        module = inst;
        // Nothing here is kept per thread, so the thread attach and detach calls are turned off.
        DisableThreadLibraryCalls(inst);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (clsid != CLSID_Probe) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // The module may go once no probe or enumerator is alive and no server lock is held.
    return live_objects == 0 && server_locks == 0 ? S_OK : S_FALSE;
}

// Must name the same class as CLSID_Probe, which DllGetClassObject compares with; a mismatch would
// register a class that the module refuses to create.
static const WCHAR clsid_text[] = L"{6D1C3A20-52B1-4F0E-9A41-7E2B00C0A006}";
static const WCHAR libid_text[] = L"{6D1C3A20-52B1-4F0E-9A41-7E2B00C0A001}";

// Writes one string value under HKEY_CLASSES_ROOT, creating the key and any missing parents. A
// null NAME sets the key's default value. The size is in bytes and includes the terminator: "ab"
// takes 6.
static bool SetKey(const WCHAR *key, const WCHAR *name, const WCHAR *value)
{
    HKEY h;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr))
        return false;
    LONG rc = RegSetValueExW(h, name, 0, REG_SZ, (const BYTE *)value,
                             (DWORD)((wcslen(value) + 1) * sizeof(WCHAR)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    WCHAR path[MAX_PATH], key[128];
    GetModuleFileNameW(module, path, MAX_PATH);
    swprintf(key, 128, L"CLSID\\%ls", clsid_text);
    bool ok = SetKey(key, nullptr, L"Probe object");
    swprintf(key, 128, L"CLSID\\%ls\\InprocServer32", clsid_text);
    // Each && stops further writes after the first failure, and ok carries that failure to the
    // check below.
    ok = ok && SetKey(key, nullptr, path) && SetKey(key, L"ThreadingModel", L"Apartment");
    swprintf(key, 128, L"CLSID\\%ls\\ProgID", clsid_text);
    ok = ok && SetKey(key, nullptr, L"MorvelTest.Probe.1");
    swprintf(key, 128, L"CLSID\\%ls\\VersionIndependentProgID", clsid_text);
    ok = ok && SetKey(key, nullptr, L"MorvelTest.Probe");
    swprintf(key, 128, L"CLSID\\%ls\\TypeLib", clsid_text);
    ok = ok && SetKey(key, nullptr, libid_text);
    ok = ok && SetKey(L"MorvelTest.Probe\\CLSID", nullptr, clsid_text) &&
         SetKey(L"MorvelTest.Probe\\CurVer", nullptr, L"MorvelTest.Probe.1") &&
         SetKey(L"MorvelTest.Probe.1\\CLSID", nullptr, clsid_text);
    if (!ok)
        return SELFREG_E_CLASS;
    ITypeLib *tl = nullptr;
    HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &tl);
    if (SUCCEEDED(hr)) {
        // Registers the type library from this same file, after the class keys, so the two kinds
        // of failure return different codes.
        hr = RegisterTypeLib(tl, path, nullptr);
        tl->Release();
    }
    return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    WCHAR key[128];
    swprintf(key, 128, L"CLSID\\%ls", clsid_text);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"MorvelTest.Probe");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"MorvelTest.Probe.1");
    // The version, 1.2, has to be that of the library DllRegisterServer registered. None of the
    // results is checked, so unregistering a server that is not registered also returns S_OK.
    UnRegisterTypeLib(LIBID_MorvelProbeLib, 1, 2, 0, SYS_WIN64);
    return S_OK;
}
