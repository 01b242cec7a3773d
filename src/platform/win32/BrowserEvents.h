// The sink of the browser control's events (DWebBrowserEvents2), connected
// to the control through IConnectionPointContainer. It reports what a page
// asks for (a new window, a download, to close its window) and a failed
// load to the BrowserHost and sets each event's Cancel as the answer says.
#pragma once

#include "BrowserHost.h"

namespace win32 {

class BrowserEvents final : public IDispatch {
public:
    // One reference, the caller's.
    explicit BrowserEvents(BrowserHost& Host) : host_(&Host) {}
    // From now on every event goes unanswered.
    void ForgetHost() { host_ = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch: events come by their number, never by name.
    STDMETHODIMP GetTypeInfoCount(UINT* Count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** Out) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID Event, REFIID, LCID, WORD, DISPPARAMS* Params, VARIANT*, EXCEPINFO*,
                        UINT*) override;

private:
    ~BrowserEvents() = default;
    HRESULT Handle(BrowserHost& Host, DISPID Event, DISPPARAMS* Params);

    LONG refs_ = 1;
    BrowserHost* host_;
};

// The contract's name for a failed load with Status, the code NavigateError
// reports: an HTTP status, or a failure of the system's internet layer.
backend::LoadError LoadErrorOf(long Status);

}  // namespace win32
