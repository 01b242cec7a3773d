// The sink of the browser control's events.
#include "BrowserEvents.h"

#include <exdispid.h>
#include <urlmon.h>

#include <string>

namespace win32 {

namespace {

// Argument Index (in the event's own order, from 0) of an event that has
// Count of them; DISPPARAMS holds them last first. Null when the event
// does not come as documented.
VARIANT* Argument(DISPPARAMS* Params, UINT Count, UINT Index)
{
    if (!Params || Params->cArgs != Count || Index >= Count)
        return nullptr;
    return &Params->rgvarg[Count - 1 - Index];
}

// The Cancel argument an event hands over by reference.
VARIANT_BOOL* CancelOf(VARIANT* V)
{
    return V && V_VT(V) == (VT_BYREF | VT_BOOL) ? V_BOOLREF(V) : nullptr;
}

// The value of an argument handed over as a reference to a VARIANT.
const VARIANT* ValueOf(const VARIANT* V)
{
    return V && V_VT(V) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(V) : V;
}

bool IsTrue(const VARIANT* V)
{
    return V && V_VT(V) == VT_BOOL && V_BOOL(V) != VARIANT_FALSE;
}

// A status code, signed or not (an HRESULT comes either way).
long CodeOf(const VARIANT* V)
{
    switch (V ? V_VT(V) : VARTYPE(VT_EMPTY)) {
    case VT_I4: return V_I4(V);
    case VT_INT: return V_INT(V);
    case VT_UI4: return static_cast<long>(V_UI4(V));
    case VT_UINT: return static_cast<long>(V_UINT(V));
    default: return 0;
    }
}

// Sets Cancel by the answer Ask gives; where asking fails, the request is
// cancelled before the error goes on.
template <class Question>
void Answer(VARIANT_BOOL* Cancel, Question Ask)
{
    *Cancel = VARIANT_TRUE;
    *Cancel = Ask() ? VARIANT_FALSE : VARIANT_TRUE;
}

}  // namespace

backend::LoadError LoadErrorOf(long Status)
{
    backend::LoadError error;
    if (Status >= 400 && Status < 600) {
        error.What = backend::LoadError::HttpStatus;
        error.Status = static_cast<int>(Status);
        error.Message = "HTTP " + std::to_string(Status);
        return error;
    }
    // The internet layer's failures by their kind. The status comes with an
    // event, not from a call, so the thread's error object (a page script's,
    // perhaps) says nothing about it; and the system's message table has no
    // text for these codes (theirs live in urlmon): the page's own words
    // name them.
    static const struct {
        HRESULT Code;
        backend::LoadError::Kind What;
    } kinds[] = {
        {INET_E_NO_SESSION, backend::LoadError::CannotConnect},
        {INET_E_CANNOT_CONNECT, backend::LoadError::CannotConnect},
        {INET_E_RESOURCE_NOT_FOUND, backend::LoadError::CannotConnect},  // the server or the proxy not found
        {INET_E_CONNECTION_TIMEOUT, backend::LoadError::TimedOut},
        {INET_E_DOWNLOAD_FAILURE, backend::LoadError::ConnectionLost},
        {INET_E_DATA_NOT_AVAILABLE, backend::LoadError::ConnectionLost},
        {INET_E_SECURITY_PROBLEM, backend::LoadError::Insecure},
        {INET_E_INVALID_CERTIFICATE, backend::LoadError::Insecure},
    };
    for (const auto& k : kinds)
        if (k.Code == static_cast<HRESULT>(Status))
            error.What = k.What;
    if (error.What == backend::LoadError::Other)
        error.Message = SystemErrorText(static_cast<HRESULT>(Status));
    return error;
}

STDMETHODIMP BrowserEvents::Invoke(DISPID Event, REFIID, LCID, WORD, DISPPARAMS* Params, VARIANT*, EXCEPINFO*,
                                   UINT*)
{
    BrowserHost* host = host_;
    if (!host)
        return S_OK;
    // A request whose answer failed does not go ahead: Cancel is set first.
    return Guarded(S_OK, [&] { return Handle(*host, Event, Params); });
}

HRESULT BrowserEvents::Handle(BrowserHost& Host, DISPID Event, DISPPARAMS* Params)
{
    BrowserHost* host = &Host;
    backend::WebViewPeer& peer = host->Peer();
    switch (Event) {
    case DISPID_NEWWINDOW2:    // (ppDisp, Cancel)
    case DISPID_NEWWINDOW3: {  // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
        VARIANT_BOOL* cancel = CancelOf(Argument(Params, Event == DISPID_NEWWINDOW2 ? 2 : 5, 1));
        if (cancel && peer.OnNewWindow)
            Answer(cancel, peer.OnNewWindow);
        break;
    }
    case DISPID_FILEDOWNLOAD: {  // (ActiveDocument, Cancel)
        // It comes before every document the control shows as well: only a
        // file that is no document to show is a download.
        VARIANT_BOOL* cancel = CancelOf(Argument(Params, 2, 1));
        if (cancel && !IsTrue(Argument(Params, 2, 0)) && peer.OnDownload)
            Answer(cancel, [&] { return peer.OnDownload(host->TakeClick()); });
        break;
    }
    case DISPID_WINDOWCLOSING: {  // (IsChildWindow, Cancel)
        VARIANT_BOOL* cancel = CancelOf(Argument(Params, 2, 1));
        if (cancel && peer.OnCloseRequest)
            Answer(cancel, peer.OnCloseRequest);
        break;
    }
    case DISPID_NAVIGATEERROR: {  // (pDisp, URL, TargetFrameName, StatusCode, Cancel)
        // The page itself, not one of its frames: no engine's error page,
        // the program's in its place.
        const VARIANT* frame = Argument(Params, 5, 0);
        const VARIANT* url = ValueOf(Argument(Params, 5, 1));
        const VARIANT* status = ValueOf(Argument(Params, 5, 3));
        VARIANT_BOOL* cancel = CancelOf(Argument(Params, 5, 4));
        if (!cancel || !frame || V_VT(frame) != VT_DISPATCH || !host->IsTopFrame(V_DISPATCH(frame)) ||
            !peer.OnLoadError)
            break;
        *cancel = VARIANT_TRUE;
        // The empty document the program writes its own pages into: where
        // even that fails, there is nothing better to show.
        if (url && V_VT(url) == VT_BSTR && V_BSTR(url) && lstrcmpiW(V_BSTR(url), L"about:blank") == 0)
            break;
        host->ShowPage(peer.OnLoadError(LoadErrorOf(CodeOf(status))));
        break;
    }
    case DISPID_DOCUMENTCOMPLETE: {  // (pDisp, URL)
        const VARIANT* frame = Argument(Params, 2, 0);
        if (frame && V_VT(frame) == VT_DISPATCH)
            host->DocumentComplete(V_DISPATCH(frame));
        break;
    }
    default:
        break;
    }
    return S_OK;
}

}  // namespace win32
