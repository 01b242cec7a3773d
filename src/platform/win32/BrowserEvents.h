// The sink of the browser control's events (DWebBrowserEvents2), connected
// to the control through IConnectionPointContainer. It reports what a page
// asks for (a new window, a download, to close its window) and a failed
// load to the BrowserHost and sets each event's Cancel as the answer says.
#pragma once

#include "BrowserHost.h"

namespace win32 {

class BrowserEvents final : public HostDispatch {
public:
    // One reference, the caller's; once the view forgets it (ForgetHost),
    // every event goes unanswered.
    explicit BrowserEvents(BrowserHost& Host) : HostDispatch(Host, DIID_DWebBrowserEvents2) {}

    // IDispatch: events come by their number, never by name.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID Event, REFIID, LCID, WORD, DISPPARAMS* Params, VARIANT*, EXCEPINFO*,
                        UINT*) override;

private:
    ~BrowserEvents() override = default;
    HRESULT Handle(BrowserHost& Host, DISPID Event, DISPPARAMS* Params);
};

// The contract's name for a failed load with Status, the code NavigateError
// reports: an HTTP status, or a failure of the system's internet layer.
backend::LoadError LoadErrorOf(long Status);

}  // namespace win32
