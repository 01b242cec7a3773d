// Hosting the system's web browser control: the view that the control's
// client site (BrowserSite.h) and event sink (BrowserEvents.h) report to.
// Only the backend and its tests include it.
#pragma once

#include "ComObject.h"
#include "Win32.h"

#include <exdisp.h>
#include <mshtml.h>
#include <mshtmhst.h>

#include <string>

namespace win32 {

// The view that hosts the control, as its site and event sink see it, and
// as a test sees what it hands the control.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    // The contract's callbacks, through which every request is answered.
    virtual backend::WebViewPeer& Peer() = 0;
    // The window the control lives in.
    virtual HWND HostWindow() const = 0;
    // Whether the page's keyboard focus is in a field that takes text.
    virtual bool FocusInTextField() = 0;
    // Whether a click (or Enter) of the user's in the view is waiting for
    // the download it started; taking it uses it up.
    virtual bool TakeClick() = 0;
    // Whether Frame is the control's own page, not one of its frames.
    virtual bool IsTopFrame(IDispatch* Frame) const = 0;
    // Shows Html in place of the page.
    virtual void ShowPage(const std::string& Html) = 0;
    // The control has finished loading a document into Frame.
    virtual void DocumentComplete(IDispatch* Frame) = 0;
    // What a page's script sent through window.external; the view hands it
    // on once the script's call has returned.
    virtual void PageMessage(std::string Text) = 0;

    // What the control is given, and what it was last told to show.
    virtual IOleClientSite* ClientSite() const = 0;
    virtual IDispatch* EventSink() const = 0;
    // What the client site hands out as the page's window.external.
    virtual IDispatch* External() const = 0;
    virtual IWebBrowser2* Control() const = 0;
    virtual const std::string& PageShown() const = 0;
    // The frame window the control was last given (GetWindowContext).
    virtual HWND FrameGiven() const = 0;
};

// An object of the view's that the control or a page calls by IDispatch
// and may hold after the view has gone: it reports to the host until the
// view forgets it. It answers to IUnknown, IDispatch and Also, and has no
// type information.
class HostDispatch : public CountedObject<IDispatch> {
public:
    // From now on nothing reaches the host.
    void ForgetHost() { host_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override { return Provide(Iid, {IID_IDispatch, also_}, Out); }
    STDMETHODIMP GetTypeInfoCount(UINT* Count) override
    {
        if (!Count)
            return E_POINTER;
        *Count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** Out) override
    {
        if (Out)
            *Out = nullptr;
        return E_NOTIMPL;
    }

protected:
    // One reference, the caller's.
    HostDispatch(BrowserHost& Host, REFIID Also) : host_(&Host), also_(Also) {}

    BrowserHost* host_;

private:
    IID also_;
};

// Whether the keyboard focus of Document, or of the frame inside it that
// holds the focus, is in a field that takes text. A frame whose document
// cannot be reached (another site's) counts as one, so that its keys stay
// the page's.
bool TextFieldHasFocus(IHTMLDocument2* Document);

// The host whose window is Wnd (the web view peer's handle), or null.
BrowserHost* BrowserHostOf(HWND Wnd);

}  // namespace win32
