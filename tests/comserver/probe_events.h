/*
 * probe_events.h --
 *
 *	The event side of the test server's probe: its connection points (the
 *	DProbeEvents source and an IPropertyNotifySink point that never fires,
 *	so that a container has two to enumerate), their enumerators, and the
 *	firing of events into the advised sinks. Included by probesrv.cpp,
 *	which defines live_objects.
 *
 *	Firing works on a snapshot of the sinks, each held for the call, so a
 *	handler that unadvises or releases the probe cannot pull a sink out
 *	from under the loop.
 */
#pragma once

#include <ocidl.h>
#include <new>
#include <vector>

/* Snapshot enumerator of connections; holds a reference on each sink. */
class ConnEnum final : public IEnumConnections {
public:
    ConnEnum(const std::vector<CONNECTDATA> &items, ULONG pos) : refs_(1), items_(items), pos_(pos)
    {
        for (auto &cd : items_)
            cd.pUnk->AddRef();
        InterlockedIncrement(&live_objects);
    }
    ~ConnEnum()
    {
        for (auto &cd : items_)
            cd.pUnk->Release();
        InterlockedDecrement(&live_objects);
    }
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IEnumConnections) {
            *out = static_cast<IEnumConnections *>(this);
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
    STDMETHODIMP Next(ULONG count, CONNECTDATA *out, ULONG *fetched) override
    {
        ULONG got = 0;
        while (got < count && pos_ < items_.size()) {
            out[got] = items_[pos_++];
            out[got].pUnk->AddRef();
            ++got;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        ULONG left = (ULONG)items_.size() - pos_;
        pos_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumConnections **out) override
    {
        *out = new (std::nothrow) ConnEnum(items_, pos_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    LONG refs_;
    std::vector<CONNECTDATA> items_;
    ULONG pos_;
};

/* A connection point embedded in its container, whose count it shares. */
class ProbeConnectionPoint final : public IConnectionPoint {
public:
    ProbeConnectionPoint() : owner_(nullptr), iid_(GUID_NULL), next_cookie_(1) {}
    ~ProbeConnectionPoint()
    {
        for (auto &cd : sinks_)
            cd.pUnk->Release();
    }
    void Init(IConnectionPointContainer *owner, REFIID iid)
    {
        owner_ = owner;
        iid_ = iid;
    }
    /* The advised sinks, each with a reference for the caller. */
    std::vector<IDispatch *> Snapshot()
    {
        std::vector<IDispatch *> out;
        for (auto &cd : sinks_) {
            IDispatch *d = nullptr;
            if (SUCCEEDED(cd.pUnk->QueryInterface(IID_IDispatch, (void **)&d)))
                out.push_back(d);
        }
        return out;
    }
    LONG Count() const { return (LONG)sinks_.size(); }

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
            *out = static_cast<IConnectionPoint *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }

    STDMETHODIMP GetConnectionInterface(IID *iid) override
    {
        *iid = iid_;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer **out) override
    {
        owner_->AddRef();
        *out = owner_;
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown *sink, DWORD *cookie) override
    {
        *cookie = 0;
        if (sink == nullptr)
            return E_POINTER;
        IUnknown *held = nullptr;
        if (FAILED(sink->QueryInterface(iid_, (void **)&held)) &&
            (iid_ == IID_IPropertyNotifySink ||
             FAILED(sink->QueryInterface(IID_IDispatch, (void **)&held))))
            return CONNECT_E_CANNOTCONNECT;
        CONNECTDATA cd = {held, next_cookie_++};
        sinks_.push_back(cd);
        *cookie = cd.dwCookie;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        for (size_t i = 0; i < sinks_.size(); ++i)
            if (sinks_[i].dwCookie == cookie) {
                IUnknown *sink = sinks_[i].pUnk;
                sinks_.erase(sinks_.begin() + (long)i);
                sink->Release();
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections **out) override
    {
        *out = new (std::nothrow) ConnEnum(sinks_, 0);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    IConnectionPointContainer *owner_;
    IID iid_;
    DWORD next_cookie_;
    std::vector<CONNECTDATA> sinks_;
};

/* Snapshot enumerator of a container's connection points; holds the
 * container. */
class PointEnum final : public IEnumConnectionPoints {
public:
    PointEnum(IConnectionPointContainer *owner, IConnectionPoint *const *points, ULONG n, ULONG pos)
        : refs_(1), owner_(owner), points_(points), n_(n), pos_(pos)
    {
        owner_->AddRef();
        InterlockedIncrement(&live_objects);
    }
    ~PointEnum()
    {
        owner_->Release();
        InterlockedDecrement(&live_objects);
    }
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) {
            *out = static_cast<IEnumConnectionPoints *>(this);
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
    STDMETHODIMP Next(ULONG count, IConnectionPoint **out, ULONG *fetched) override
    {
        ULONG got = 0;
        while (got < count && pos_ < n_) {
            out[got] = points_[pos_++];
            out[got]->AddRef();
            ++got;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        ULONG left = n_ - pos_;
        pos_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumConnectionPoints **out) override
    {
        *out = new (std::nothrow) PointEnum(owner_, points_, n_, pos_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    LONG refs_;
    IConnectionPointContainer *owner_;
    IConnectionPoint *const *points_;
    ULONG n_;
    ULONG pos_;
};

/* Calls DISPID on every sink of CP with ARGS (in declared order, COUNT of
 * them). Returns the HRESULT of the last failing sink (S_OK when none
 * failed) and stores the scode and description of its EXCEPINFO in
 * *LAST_EXCEP. */
static HRESULT FireEvent(ProbeConnectionPoint &cp, DISPID dispid, VARIANT *args, UINT count,
                         BSTR *last_excep)
{
    std::vector<VARIANT> rev(count);
    for (UINT i = 0; i < count; ++i)
        rev[i] = args[count - 1 - i];
    DISPPARAMS dp = {count ? rev.data() : nullptr, nullptr, count, 0};
    HRESULT last = S_OK;
    for (IDispatch *sink : cp.Snapshot()) {
        EXCEPINFO ei = {};
        HRESULT hr = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp,
                                  nullptr, &ei, nullptr);
        if (hr != S_OK) {
            last = hr;
            WCHAR buf[600];
            swprintf(buf, 600, L"%ld %ls", (long)ei.scode,
                     ei.bstrDescription ? ei.bstrDescription : L"");
            SysFreeString(*last_excep);
            *last_excep = SysAllocString(buf);
        }
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrHelpFile);
        sink->Release();
    }
    return last;
}
