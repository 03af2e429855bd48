/*
 * event_sink.cpp --
 *
 *	morvel::ComEventSink IID CMD: a small native COM object that an
 *	automation object's connection point can call. It answers for IUnknown,
 *	IDispatch and the event interface IID, and turns every Invoke into the
 *	evaluation of the command prefix CMD, followed by the DISPID, the
 *	locale, the flags and the list of the event's arguments as typed
 *	values, at global level in the interpreter that created it.
 *
 *	The sink is an apartment object of the creating thread: COM delivers
 *	Invoke there while the thread processes messages. Its reference count
 *	is a plain integer for that reason; a call arriving in another thread
 *	is refused rather than allowed to touch the interpreter.
 */
#include "com/variant.h"
#include "core/context.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/heap.h"
#include "core/registration.h"
#include <cstring>
#include <new>

namespace {

class ComEventSink final : public IDispatch {
public:
    ComEventSink(const GUID &iid, Tcl_Interp *interp, Tcl_Obj *prefix)
        : event_iid_(iid), refcount_(1), owner_interp_(interp), command_prefix_(prefix),
          owner_thread_(GetCurrentThreadId())
    {
        Tcl_Preserve(owner_interp_);
        Tcl_IncrRefCount(command_prefix_);
    }

    /* IUnknown */
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == event_iid_) {
            AddRef();
            *out = static_cast<IDispatch *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++refcount_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        long n = --refcount_;
        if (n == 0) {
            Tcl_Interp *interp = owner_interp_;
            Tcl_DecrRefCount(command_prefix_);
            this->~ComEventSink();
            MorvelHeapFree(this);
            Tcl_Release(interp);
        }
        return (ULONG)n;
    }

    /* IDispatch */
    STDMETHODIMP GetTypeInfoCount(UINT *n) override
    {
        if (n)
            *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags, DISPPARAMS *params,
                        VARIANT *result, EXCEPINFO *excep, UINT *) override;

private:
    ~ComEventSink() = default;

    GUID event_iid_;
    long refcount_;               /* creating thread only */
    Tcl_Interp *owner_interp_;    /* preserved while the sink exists */
    Tcl_Obj *command_prefix_;     /* one reference held */
    DWORD owner_thread_;
};

/* The typed value of an event argument. An interface passed by value is
 * the source's, which may release it as soon as the event returns: the
 * script gets a reference of its own to give back with IUnknown_Release. */
Tcl_Obj *EventArgToTcl(const VARIANT *arg)
{
    if ((V_VT(arg) == VT_DISPATCH || V_VT(arg) == VT_UNKNOWN) && V_UNKNOWN(arg))
        V_UNKNOWN(arg)->AddRef();
    return VariantToTcl(arg);
}

/* Fills EXCEP, when given, for a handler that did not complete normally;
 * returns the HRESULT the source sees. */
HRESULT HandlerFailure(EXCEPINFO *excep, int code, Tcl_Obj *message)
{
    if (excep) {
        memset(excep, 0, sizeof *excep);
        excep->scode = E_FAIL;
        excep->bstrSource = SysAllocString(L"morvel::ComEventSink");
        Tcl_Obj *text = message;
        if (code != TCL_ERROR)
            text = Tcl_ObjPrintf("event handler ended with completion code %d", code);
        Tcl_IncrRefCount(text);
        excep->bstrDescription = TclToBSTR(text);
        Tcl_DecrRefCount(text);
    }
    return DISP_E_EXCEPTION;
}

STDMETHODIMP ComEventSink::Invoke(DISPID dispid, REFIID, LCID lcid, WORD flags,
                                  DISPPARAMS *params, VARIANT *result, EXCEPINFO *excep, UINT *)
{
    if (GetCurrentThreadId() != owner_thread_)
        return RPC_E_WRONG_THREAD;
    Tcl_Interp *interp = owner_interp_;
    /* The interpreter's memory is preserved, but a deleted interpreter
     * must not evaluate anything. */
    if (Tcl_InterpDeleted(interp))
        return RPC_E_DISCONNECTED;

    int nprefix;
    Tcl_Obj **prefix;
    if (Tcl_ListObjGetElements(nullptr, command_prefix_, &nprefix, &prefix) != TCL_OK)
        return E_FAIL;

    Tcl_Obj *args = Tcl_NewListObj(0, nullptr);
    if (params)
        for (UINT i = params->cArgs; i-- > 0;)
            Tcl_ListObjAppendElement(nullptr, args, EventArgToTcl(&params->rgvarg[i]));

    int objc = nprefix + 4;
    Tcl_Obj *stack_words[16];
    Tcl_Obj **objv = objc <= 16 ? stack_words
                                : static_cast<Tcl_Obj **>(HeapAllocOrPanic(objc * sizeof(Tcl_Obj *)));
    for (int i = 0; i < nprefix; ++i)
        objv[i] = prefix[i];
    objv[nprefix] = Tcl_NewIntObj((int)dispid);
    objv[nprefix + 1] = Tcl_NewWideIntObj((Tcl_WideInt)lcid);
    objv[nprefix + 2] = Tcl_NewIntObj((int)flags);
    objv[nprefix + 3] = args;
    for (int i = 0; i < objc; ++i)
        Tcl_IncrRefCount(objv[i]);
    AddRef();
    Tcl_Preserve(interp);

    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    int code = Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
    HRESULT hr;
    if (code == TCL_OK) {
        if (result)
            VariantInit(result);
        hr = S_OK;
    } else {
        Tcl_Obj *message = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(message);
        hr = HandlerFailure(excep, code, message);
        Tcl_DecrRefCount(message);
        Tcl_BackgroundException(interp, code);
    }
    Tcl_RestoreInterpState(interp, saved);

    for (int i = 0; i < objc; ++i)
        Tcl_DecrRefCount(objv[i]);
    if (objv != stack_words)
        MorvelHeapFree(objv);
    Tcl_Release(interp);
    Release();
    return hr;
}

int ComEventSinkObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "IID CMD");
        return TCL_ERROR;
    }
    IID iid;
    HRESULT hr = IIDFromString((LPCOLESTR)Tcl_GetUnicode(objv[1]), &iid);
    if (FAILED(hr))
        return RaiseWindowsError(interp, (DWORD)hr);
    void *mem = HeapAllocOrPanic(sizeof(ComEventSink));
    ComEventSink *sink = new (mem) ComEventSink(iid, interp, objv[2]);
    Tcl_SetObjResult(interp, OpaqueToTcl(static_cast<IDispatch *>(sink), "IUnknown"));
    return TCL_OK;
}

} // namespace

/* Creates morvel::ComEventSink. */
static int CreateComEventSinkCommand(Tcl_Interp *interp, MorvelInterpContext *)
{
    Tcl_CreateObjCommand(interp, "morvel::ComEventSink", ComEventSinkObjCmd, nullptr, nullptr);
    return TCL_OK;
}
static MorvelNativeCommandRegistration event_sink_command(MORVEL_ORDER_COM_EVENT_SINK,
                                                          CreateComEventSinkCommand);
