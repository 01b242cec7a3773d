// The browser control's client site: one COM object, made of three parts
// that share its identity and its one reference count.
//
//   BrowserSite      IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame: where
//                    the control lives and is activated in place
//   DocHostUI        IDocHostUIHandler, IDocHostShowUI: the host's look and
//                    keys, and the page's message boxes
//   DocHostCommands  IOleCommandTarget: script errors and print requests
//
// Every request a part receives goes to the BrowserHost, which answers it
// through the contract's callbacks; once ForgetHost() has been called the
// site answers as if it had no host.
#pragma once

#include "BrowserHost.h"

namespace win32 {

class BrowserSite;

// A part of the site: the interfaces it implements share the site's
// IUnknown, so that the site's one count holds every reference handed out.
template <class... Interfaces>
class SitePart : public Interfaces... {
public:
    explicit SitePart(BrowserSite& Site) : site_(Site) {}
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

protected:
    BrowserSite& site_;
};

class DocHostUI final : public SitePart<IDocHostUIHandler, IDocHostShowUI> {
public:
    using SitePart::SitePart;

    // IDocHostUIHandler
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* Info) override;
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override;
    STDMETHODIMP HideUI() override { return S_OK; }
    STDMETHODIMP UpdateUI() override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG Msg, const GUID*, DWORD) override;
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* Key, DWORD) override;
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** Out) override;
    STDMETHODIMP GetExternal(IDispatch** Out) override;
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* Out) override;
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** Out) override;

    // IDocHostShowUI
    STDMETHODIMP ShowMessage(HWND, LPOLESTR Text, LPOLESTR Caption, DWORD Type, LPOLESTR, DWORD,
                             LRESULT* Result) override;
    STDMETHODIMP ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_OK; }
};

class DocHostCommands final : public SitePart<IOleCommandTarget> {
public:
    using SitePart::SitePart;

    // IOleCommandTarget
    STDMETHODIMP QueryStatus(const GUID* Group, ULONG Count, OLECMD Commands[], OLECMDTEXT*) override;
    STDMETHODIMP Exec(const GUID* Group, DWORD Command, DWORD, VARIANT*, VARIANT* Out) override;
};

class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    // One reference, the caller's.
    explicit BrowserSite(BrowserHost& Host) : host_(&Host) {}

    BrowserHost* Host() const { return host_; }
    void ForgetHost()
    {
        active_.Reset();
        host_ = nullptr;
    }
    // The control's in-place active object, which receives keystrokes first.
    IOleInPlaceActiveObject* ActiveObject() const { return active_.Get(); }
    // The frame window the control was last given.
    HWND FrameGiven() const { return frameGiven_; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override;

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** Out) override;
    STDMETHODIMP GetContainer(IOleContainer** Out) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for the in-place site and the frame alike
    STDMETHODIMP GetWindow(HWND* Out) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** Frame, IOleInPlaceUIWindow** Document, LPRECT Position,
                                  LPRECT Clip, LPOLEINPLACEFRAMEINFO Info) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override
    {
        active_.Reset();
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    // The host keeps the control's rectangle: it fills the host window.
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* Object, LPCOLESTR) override;

    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    ~BrowserSite() = default;

    LONG refs_ = 1;
    BrowserHost* host_;
    ComPtr<IOleInPlaceActiveObject> active_;
    HWND frameGiven_ = nullptr;
    DocHostUI ui_{*this};
    DocHostCommands commands_{*this};
};

template <class... Interfaces>
STDMETHODIMP SitePart<Interfaces...>::QueryInterface(REFIID Iid, void** Out)
{
    return site_.QueryInterface(Iid, Out);
}

template <class... Interfaces>
STDMETHODIMP_(ULONG) SitePart<Interfaces...>::AddRef()
{
    return site_.AddRef();
}

template <class... Interfaces>
STDMETHODIMP_(ULONG) SitePart<Interfaces...>::Release()
{
    return site_.Release();
}

// The key Msg carries, as the contract names it.
backend::Keystroke KeystrokeOf(const MSG& Msg, bool InTextField);

}  // namespace win32
