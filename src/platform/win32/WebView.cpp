// The station view: the system's web browser control, in-place active in a
// host window of ours, with a minimal site of our own around it.

#include <algorithm>

#include "Win32.h"

#include <exdisp.h>

namespace win32 {

namespace {

// The control's site: its client site, in-place site and frame in one
// object, with a counted lifetime of its own. It keeps the control's
// in-place active object, which receives keystrokes first.
class BrowserSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    explicit BrowserSite(HWND Host) : host_(Host) {}

    IOleInPlaceActiveObject* ActiveObject() const { return active_.Get(); }
    void Forget()
    {
        active_.Reset();
        host_ = nullptr;
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        if (!Out)
            return E_POINTER;
        if (Iid == IID_IUnknown || Iid == IID_IOleClientSite)
            *Out = static_cast<IOleClientSite*>(this);
        else if (Iid == IID_IOleWindow || Iid == IID_IOleInPlaceSite)
            *Out = static_cast<IOleInPlaceSite*>(this);
        else if (Iid == IID_IOleInPlaceUIWindow || Iid == IID_IOleInPlaceFrame)
            *Out = static_cast<IOleInPlaceFrame*>(this);
        else {
            *Out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** Out) override
    {
        *Out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** Out) override
    {
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for the in-place site and the frame alike
    STDMETHODIMP GetWindow(HWND* Out) override
    {
        *Out = host_;
        return host_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** Frame, IOleInPlaceUIWindow** Document, LPRECT Position,
                                  LPRECT Clip, LPOLEINPLACEFRAMEINFO Info) override
    {
        *Frame = this;
        AddRef();
        *Document = nullptr;
        GetClientRect(host_, Position);
        *Clip = *Position;
        Info->fMDIApp = FALSE;
        Info->hwndFrame = GetAncestor(host_, GA_ROOT);
        Info->haccel = nullptr;
        Info->cAccelEntries = 0;
        return S_OK;
    }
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
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* Object, LPCOLESTR) override
    {
        if (Object)
            Object->AddRef();
        active_ = ComPtr<IOleInPlaceActiveObject>::Adopt(Object);
        return S_OK;
    }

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
    HWND host_;
    ComPtr<IOleInPlaceActiveObject> active_;
};

// The text of a failure code: the object's own description, or the system's.
std::string ErrorText(HRESULT Code)
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Receive()) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description) {
            std::wstring text(description, SysStringLen(description));
            SysFreeString(description);
            if (!text.empty())
                return Narrow(text);
        }
    }
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                   nullptr);
    std::wstring text(buffer ? buffer : L"", n);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) {
        char hex[32];
        wsprintfA(hex, "Error 0x%08lX", static_cast<unsigned long>(Code));
        return hex;
    }
    return Narrow(text);
}

class WebView;
std::vector<WebView*>& Views()
{
    static std::vector<WebView*> views;
    return views;
}

// A VARIANT with nothing in it, cleared when it goes.
struct EmptyVariant {
    VARIANT V;
    EmptyVariant() { VariantInit(&V); }
    ~EmptyVariant() { VariantClear(&V); }
};

class WebView final : public backend::WebViewPeer, public ChildWindowPeer, public Window {
public:
    WebView()
    {
        host_.reset(CreateObjectWindow(*this, WindowClass(L"RuriveBrowserHost"),
                                       WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, ParkingWindow()));
        if (!host_)
            throw EOutOfResources("Cannot create the browser's window");
        site_ = ComPtr<BrowserSite>::Adopt(new BrowserSite(host_.get()));
        HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                      object_.ReceiveVoid());
        if (FAILED(hr))
            throw EWebBrowserError(ErrorText(hr));
        hr = object_->SetClientSite(static_cast<IOleClientSite*>(site_.Get()));
        if (SUCCEEDED(hr)) {
            RECT r;
            GetClientRect(host_.get(), &r);
            hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_.Get()), 0,
                                 host_.get(), &r);
        }
        if (SUCCEEDED(hr))
            hr = object_->QueryInterface(IID_IOleInPlaceObject, inPlace_.ReceiveVoid());
        if (SUCCEEDED(hr))
            hr = object_->QueryInterface(IID_IWebBrowser2, browser_.ReceiveVoid());
        if (FAILED(hr)) {
            const std::string text = ErrorText(hr);
            Release();
            throw EWebBrowserError(text);
        }
        Views().push_back(this);
    }

    ~WebView() override
    {
        auto& views = Views();
        views.erase(std::remove(views.begin(), views.end(), this), views.end());
        Release();
    }

    HWND Hwnd() const override { return host_.get(); }

    void Navigate(const std::u16string& URL) override
    {
        BSTR url = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(URL.data()), static_cast<UINT>(URL.size()));
        if (!url)
            throw EWebBrowserError(ErrorText(E_OUTOFMEMORY));
        // No flags, the control's own frame, no post data, no extra headers.
        EmptyVariant flags, target, postData, headers;
        const HRESULT hr = browser_->Navigate(url, &flags.V, &target.V, &postData.V, &headers.V);
        SysFreeString(url);
        if (FAILED(hr))
            throw EWebBrowserError(ErrorText(hr));
    }

    void Focus() override
    {
        // The control's own window, when it has one, takes the focus.
        RECT r;
        GetClientRect(host_.get(), &r);
        if (object_)
            object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(site_.Get()), 0,
                            host_.get(), &r);
        const HWND inner = GetWindow(host_.get(), GW_CHILD);
        if (!Holds(GetFocus()))
            SetFocus(inner ? inner : host_.get());
    }

    bool OfferKey(MSG& M)
    {
        IOleInPlaceActiveObject* active = site_ ? site_->ActiveObject() : nullptr;
        if (!active || !Holds(M.hwnd))
            return false;
        // Keep a reference while the control handles the key.
        active->AddRef();
        const bool taken = active->TranslateAccelerator(&M) == S_OK;
        active->Release();
        return taken;
    }

    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override
    {
        if (Msg == WM_ERASEBKGND)
            return 1;  // the control covers it
        return DefWindowProcW(Wnd, Msg, W, L);
    }

protected:
    void Moved() override
    {
        if (!inPlace_)
            return;
        RECT r{0, 0, Placement().Width, Placement().Height};
        inPlace_->SetObjectRects(&r, &r);
    }

private:
    // Deactivates the control, closes it and lets go of it, in that order.
    void Release()
    {
        if (inPlace_)
            inPlace_->InPlaceDeactivate();
        if (object_) {
            object_->Close(OLECLOSE_NOSAVE);
            object_->SetClientSite(nullptr);
        }
        browser_.Reset();
        inPlace_.Reset();
        object_.Reset();
        if (site_)
            site_->Forget();
        site_.Reset();
    }

    UniqueWindow host_;
    ComPtr<BrowserSite> site_;
    ComPtr<IOleObject> object_;
    ComPtr<IOleInPlaceObject> inPlace_;
    ComPtr<IWebBrowser2> browser_;
};

}  // namespace

bool OfferKeyToBrowser(MSG& Msg)
{
    for (WebView* v : Views())
        if (v->OfferKey(Msg))
            return true;
    return false;
}

}  // namespace win32

std::unique_ptr<backend::WebViewPeer> backend::CreateWebViewPeer()
{
    return std::make_unique<win32::WebView>();
}
