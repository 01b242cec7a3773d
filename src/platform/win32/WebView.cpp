// The station view: the system's web browser control, in-place active in a
// host window of ours, with its client site (BrowserSite.h) and the sink of
// its events (BrowserEvents.h) around it.

#include <algorithm>
#include <deque>
#include <string>

#include "BrowserEvents.h"
#include "BrowserSite.h"
#include "PageChannel.h"
#include "SessionVolume.h"

#include <mshtml.h>
#include <urlmon.h>

namespace win32 {

std::string SystemErrorText(HRESULT Code)
{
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
    return SystemErrorText(Code);
}

namespace {

// Before the control exists: without a value for the program's own file
// under FEATURE_BROWSER_EMULATION the control shows every page in IE7 mode
// (no <audio>, no media source); 11001 is the newest mode, IE11's edge
// mode, whatever the page declares. It is the current user's setting, as
// the host writes it for itself. Navigation's click sound is off for the
// process: the station's page navigates, the user did nothing.
void PrepareControl()
{
    const std::wstring name = Widen(backend::ModuleName());
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        const DWORD mode = 11001;
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
        RegCloseKey(key);
    }
    CoInternetSetFeatureEnabled(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS, TRUE);
}

// The engine of the control is the installed Internet Explorer's: its major
// version, from the value its setup leaves (svcVersion from IE10 on, whose
// Version reads 9.10 or 9.11); 0 when neither is there.
int EngineVersion()
{
    for (const wchar_t* name : {L"svcVersion", L"Version"}) {
        wchar_t text[64] = L"";
        DWORD size = sizeof text;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer", name, RRF_RT_REG_SZ, nullptr,
                         text, &size) == ERROR_SUCCESS)
            if (const int major = _wtoi(text); major > 0)
                return major;
    }
    return 0;
}

// HTML5 audio came with IE9.
constexpr int kFirstEngineWithAudio = 9;

// Whether the system has Media Foundation, through which the engine plays
// <audio>: Windows N and KN editions lack it until their Media Feature Pack
// is installed. Only the system folder's copy counts.
bool HasMediaFoundation()
{
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return true;  // cannot tell: let the engine try
    const HMODULE platform = LoadLibraryW((std::wstring(folder, n) + L"\\mfplat.dll").c_str());
    if (platform)
        FreeLibrary(platform);
    return platform != nullptr;
}

// A click in the view counts for the download it starts this long after.
constexpr DWORD kClickLifetimeMs = 10000;

// The message that shows a page of the program's once the control is ready.
constexpr UINT kShowPage = WM_APP + 1;
// The message that hands the page's reports on, once its call has returned.
constexpr UINT kPageMessages = WM_APP + 2;

// A page that reports faster than the program takes its reports loses the
// excess rather than the program's memory.
constexpr size_t kMaxPendingMessages = 1000;

// Frames inside frames are followed this deep.
constexpr int kMaxFrameDepth = 8;

// Runs the page script once per document: it calls Source with a channel
// that reports through window.external. The mark on the window (which a new
// document replaces) keeps a second run in the same document from starting
// it twice.
std::wstring PageScriptRun(const std::string& Source)
{
    return Widen("(function () {\n"
                 "  var w = window;\n"
                 "  if (w.__rurivePageScript) return;\n"
                 "  w.__rurivePageScript = true;\n"
                 "  var host = w.external;\n"
                 "  (" + Source + "\n"
                 "  )(function (text) { try { host.RuriveReport(String(text)); } catch (e) {} });\n"
                 "})();");
}

// Mutes (or sounds again) every <audio> and <video> of a document, also
// ones the page starts later while the view is paused. Only elements it
// muted itself are sounded again: the page's own mute stays.
std::wstring MuteRun(bool Muted)
{
    return Widen(std::string("(function (muted) {\n"
                             "  var w = window, d = document;\n"
                             "  w.__ruriveMuted = muted;\n"
                             "  function apply(e) {\n"
                             "    if (w.__ruriveMuted) { if (!e.muted) { e.muted = true; e.__ruriveMutedIt = true; } }\n"
                             "    else if (e.__ruriveMutedIt) { e.muted = false; e.__ruriveMutedIt = false; }\n"
                             "  }\n"
                             "  if (!w.__ruriveMuteHook && d.addEventListener) {\n"
                             "    w.__ruriveMuteHook = true;\n"
                             "    var hook = function (event) {\n"
                             "      var e = event.target;\n"
                             "      if (w.__ruriveMuted && e && (e.tagName == 'AUDIO' || e.tagName == 'VIDEO')) apply(e);\n"
                             "    };\n"
                             "    d.addEventListener('play', hook, true);\n"
                             "    d.addEventListener('playing', hook, true);\n"
                             "  }\n"
                             "  var kinds = ['audio', 'video'];\n"
                             "  for (var k = 0; k < kinds.length; ++k) {\n"
                             "    var all = d.getElementsByTagName(kinds[k]);\n"
                             "    for (var i = 0; i < all.length; ++i) apply(all[i]);\n"
                             "  }\n"
                             "})(") +
                 (Muted ? "true" : "false") + ");");
}

// Object's property Name, read by name as a script reads it (the control's
// objects are dual: each of their properties has a name).
ComPtr<IDispatch> Property(IDispatch* Object, const wchar_t* Name)
{
    ComPtr<IDispatch> value;
    LPOLESTR name = const_cast<LPOLESTR>(Name);
    DISPID id = DISPID_UNKNOWN;
    if (!Object || FAILED(Object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)))
        return value;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    if (SUCCEEDED(Object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                 nullptr)) &&
        V_VT(&result) == VT_DISPATCH && V_DISPATCH(&result))
        value = ComPtr<IDispatch>::Adopt(std::exchange(V_DISPATCH(&result), nullptr));
    VariantClear(&result);
    return value;
}

// Calls Object's method Name with text arguments (in their written order);
// true when the call was made, whether or not the script in it failed.
bool CallMethod(IDispatch* Object, const wchar_t* Name, std::vector<BSTR> Arguments)
{
    LPOLESTR name = const_cast<LPOLESTR>(Name);
    DISPID id = DISPID_UNKNOWN;
    if (!Object || FAILED(Object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)))
        return false;
    std::vector<VARIANT> args(Arguments.size());
    for (size_t i = 0; i < Arguments.size(); ++i) {
        V_VT(&args[args.size() - 1 - i]) = VT_BSTR;
        V_BSTR(&args[args.size() - 1 - i]) = Arguments[i];
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO error{};
    const HRESULT hr =
        Object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &error, nullptr);
    VariantClear(&result);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrHelpFile);
    return SUCCEEDED(hr) || hr == DISP_E_EXCEPTION;
}

// Runs Code in the window of Document (an HTML document); its result and
// errors are dropped. In IE11's own mode the window's execScript refuses
// (it went with VBScript), so the code goes to the eval of the document's
// script engine; older modes still take execScript.
void RunIn(IDispatch* Document, const std::wstring& Code)
{
    if (!Document)
        return;
    BSTR code = SysAllocStringLen(Code.data(), static_cast<UINT>(Code.size()));
    BSTR language = SysAllocString(L"JScript");
    if (code && language && !CallMethod(Property(Document, L"Script").Get(), L"eval", {code}))
        CallMethod(Property(Document, L"parentWindow").Get(), L"execScript", {code, language});
    SysFreeString(language);
    SysFreeString(code);
}

// The document a frame's browser shows now.
ComPtr<IDispatch> DocumentOf(IDispatch* Frame)
{
    return Property(Frame, L"Document");
}

// Calls Each with Document and the documents of all its frames. A frame's
// document is reached through the frame's own browser, which works across
// origins where the window's document property is refused.
template <class F>
void ForEachDocument(IDispatch* Document, const F& Each, int Depth = 0)
{
    if (!Document || Depth > kMaxFrameDepth)
        return;
    Each(Document);
    ComPtr<IHTMLDocument2> html;
    ComPtr<IHTMLFramesCollection2> frames;
    long count = 0;
    if (FAILED(Document->QueryInterface(IID_IHTMLDocument2, html.ReceiveVoid())) || !html ||
        FAILED(html->get_frames(frames.Receive())) || !frames || FAILED(frames->get_length(&count)))
        return;
    for (long i = 0; i < count; ++i) {
        VARIANT index, item;
        V_VT(&index) = VT_I4;
        V_I4(&index) = i;
        VariantInit(&item);
        if (SUCCEEDED(frames->item(&index, &item)) && V_VT(&item) == VT_DISPATCH && V_DISPATCH(&item)) {
            ComPtr<IServiceProvider> services;
            ComPtr<IWebBrowser2> browser;
            if (SUCCEEDED(V_DISPATCH(&item)->QueryInterface(IID_IServiceProvider, services.ReceiveVoid())) &&
                services &&
                SUCCEEDED(services->QueryService(IID_IWebBrowserApp, IID_IWebBrowser2, browser.ReceiveVoid())) &&
                browser)
                ForEachDocument(DocumentOf(browser.Get()).Get(), Each, Depth + 1);
        }
        VariantClear(&item);
    }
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

// An <input> of these types takes no text.
bool TakesText(const std::wstring& InputType)
{
    for (const wchar_t* type : {L"button", L"checkbox", L"radio", L"submit", L"reset", L"image", L"file", L"hidden",
                                L"range", L"color"})
        if (lstrcmpiW(InputType.c_str(), type) == 0)
            return false;
    return true;
}

std::wstring Take(BSTR Text)
{
    std::wstring s(Text ? Text : L"", Text ? SysStringLen(Text) : 0);
    SysFreeString(Text);
    return s;
}

class WebView final : public backend::WebViewPeer, public ChildWindowPeer, public Window, public BrowserHost {
public:
    WebView()
    {
        host_.reset(CreateObjectWindow(*this, WindowClass(L"RuriveBrowserHost"),
                                       WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, ParkingWindow()));
        if (!host_)
            throw EOutOfResources("Cannot create the browser's window");
        PrepareControl();
        site_ = ComPtr<BrowserSite>::Adopt(new BrowserSite(*this));
        events_ = ComPtr<BrowserEvents>::Adopt(new BrowserEvents(*this));
        channel_ = ComPtr<PageChannel>::Adopt(new PageChannel(*this));
        HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                      object_.ReceiveVoid());
        if (FAILED(hr)) {
            Release();
            throw EWebBrowserError(ErrorText(hr));
        }
        // In-place activation waits for the view's place in a window (SetParent):
        // the control takes the top-level window it is activated in as its
        // frame, the owner of its dialogs.
        hr = object_->SetClientSite(ClientSite());
        if (SUCCEEDED(hr))
            hr = object_->QueryInterface(IID_IWebBrowser2, browser_.ReceiveVoid());
        if (SUCCEEDED(hr))
            hr = Connect();
        if (FAILED(hr)) {
            const std::string text = ErrorText(hr);
            Release();
            throw EWebBrowserError(text);
        }
        // A file dropped on the view would take it away from the station.
        browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
        Views().push_back(this);
    }

    ~WebView() override
    {
        auto& views = Views();
        views.erase(std::remove(views.begin(), views.end(), this), views.end());
        Release();
    }

    HWND Hwnd() const override { return host_.get(); }

    void SetParent(backend::ContainerPeer* Parent) override
    {
        ChildWindowPeer::SetParent(Parent);
        if (Parent)
            Activate();
    }

    // The window the control takes as its frame has been activated or
    // deactivated.
    void FrameActivated(HWND Frame, bool Active)
    {
        IOleInPlaceActiveObject* active = site_ ? site_->ActiveObject() : nullptr;
        if (!active || GetAncestor(host_.get(), GA_ROOT) != Frame)
            return;
        active->AddRef();
        active->OnFrameWindowActivate(Active);
        active->Release();
    }

    void Navigate(const std::u16string& URL) override
    {
        if (const int version = EngineVersion(); version && version < kFirstEngineWithAudio && OnLoadError) {
            // The station cannot play here: say so rather than stay silent.
            backend::LoadError tooOld;
            tooOld.What = backend::LoadError::EngineTooOld;
            tooOld.Message = "Internet Explorer " + std::to_string(version);
            ShowPage(OnLoadError(tooOld));
            return;
        }
        if (OnLoadError && !HasMediaFoundation()) {
            backend::LoadError silent;
            silent.What = backend::LoadError::NoMediaPlayback;
            silent.Message = "Media Foundation";
            ShowPage(OnLoadError(silent));
            return;
        }
        Activate();
        Load(std::wstring(URL.begin(), URL.end()));
    }

    void SetPageScript(const std::string& Source) override { pageScript_ = PageScriptRun(Source); }

    void RunScript(const std::string& Code) override { RunIn(Document().Get(), Widen(Code)); }

    void SetPaused(bool Paused) override
    {
        paused_ = Paused;
        const std::wstring mute = MuteRun(Paused);
        ForEachDocument(Document().Get(), [&](IDispatch* D) { RunIn(D, mute); });
    }

    // A media key or the media command of a remote, as the window it was
    // meant for received it.
    bool MediaCommand(short Command)
    {
        if (!OnMediaCommand)
            return false;
        switch (Command) {
        case APPCOMMAND_MEDIA_PLAY_PAUSE: OnMediaCommand(MediaCommand::PlayPause); return true;
        case APPCOMMAND_MEDIA_PLAY: OnMediaCommand(MediaCommand::Play); return true;
        case APPCOMMAND_MEDIA_PAUSE: OnMediaCommand(MediaCommand::Pause); return true;
        case APPCOMMAND_MEDIA_STOP: OnMediaCommand(MediaCommand::Stop); return true;
        default: return false;
        }
    }

    // The session's volume holds for every stream the control opens in this
    // process, whatever the page sets its players to.
    void SetVolumeLimit(double Limit) override
    {
        if (!volume_)
            volume_ = std::make_unique<SessionVolume>();
        volume_->Set(static_cast<float>(Limit));
    }

    void Focus() override
    {
        Activate();
        // The control's own window, when it has one, takes the focus.
        RECT r;
        GetClientRect(host_.get(), &r);
        if (object_)
            object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, ClientSite(), 0, host_.get(), &r);
        const HWND inner = GetWindow(host_.get(), GW_CHILD);
        if (!Holds(GetFocus()))
            SetFocus(inner ? inner : host_.get());
    }

    bool OfferKey(MSG& M)
    {
        IOleInPlaceActiveObject* active = site_ ? site_->ActiveObject() : nullptr;
        if (!active || !Holds(M.hwnd))
            return false;
        if (M.message == WM_KEYDOWN && (M.wParam == VK_RETURN || M.wParam == VK_SPACE))
            NoteClick();
        // Keep a reference while the control handles the key.
        active->AddRef();
        const bool taken = active->TranslateAccelerator(&M) == S_OK;
        active->Release();
        return taken;
    }

    void NoteClick(const MSG& M)
    {
        if (Holds(M.hwnd))
            NoteClick();
    }

    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override
    {
        if (Msg == WM_ERASEBKGND)
            return 1;  // the control covers it
        if (Msg == kPageMessages) {
            std::deque<std::string> messages;
            messages.swap(messages_);
            for (const std::string& m : messages)
                if (OnPageMessage)
                    OnPageMessage(m);
            return 0;
        }
        if (Msg == kShowPage) {
            // An empty document first; the page is written into it once
            // the control has it (DocumentComplete).
            if (!pending_.empty())
                Load(L"about:blank");
            return 0;
        }
        return DefWindowProcW(Wnd, Msg, W, L);
    }

    // ---- BrowserHost ----

    backend::WebViewPeer& Peer() override { return *this; }
    HWND HostWindow() const override { return host_.get(); }

    bool FocusInTextField() override
    {
        ComPtr<IHTMLDocument2> document = Document();
        return document && TextFieldHasFocus(document.Get());
    }

    bool TakeClick() override
    {
        const bool recent = clicked_ && GetTickCount() - clickTick_ < kClickLifetimeMs;
        clicked_ = false;
        return recent;
    }

    bool IsTopFrame(IDispatch* Frame) const override
    {
        ComPtr<IUnknown> frame, top;
        return Frame && browser_ && SUCCEEDED(Frame->QueryInterface(IID_IUnknown, frame.ReceiveVoid())) &&
               SUCCEEDED(browser_->QueryInterface(IID_IUnknown, top.ReceiveVoid())) && frame.Get() == top.Get();
    }

    void ShowPage(const std::string& Html) override
    {
        Activate();
        shown_ = Html;
        pending_ = Widen(Html);
        // Not from inside the control's event: once it has returned.
        PostMessageW(host_.get(), kShowPage, 0, 0);
    }

    void DocumentComplete(IDispatch* Frame) override
    {
        WritePending(Frame);
        // Into every frame's document once it has loaded, the program's own
        // pages included (once written).
        ComPtr<IDispatch> document = DocumentOf(Frame);
        if (!pageScript_.empty())
            RunIn(document.Get(), pageScript_);
        if (paused_)
            RunIn(document.Get(), MuteRun(true));
    }

    void PageMessage(std::string Text) override
    {
        if (messages_.size() >= kMaxPendingMessages)
            return;
        messages_.push_back(std::move(Text));
        if (messages_.size() == 1)
            PostMessageW(host_.get(), kPageMessages, 0, 0);
    }

    // The page of the program's waiting to be shown, written into the empty
    // document the control has just loaded for it.
    void WritePending(IDispatch* Frame)
    {
        if (pending_.empty() || !IsTopFrame(Frame))
            return;
        ComPtr<IHTMLDocument2> document = Document();
        SAFEARRAY* text = document ? SafeArrayCreateVector(VT_VARIANT, 0, 1) : nullptr;
        if (!text)
            return;
        VARIANT* item = nullptr;
        SafeArrayAccessData(text, reinterpret_cast<void**>(&item));
        V_VT(item) = VT_BSTR;
        V_BSTR(item) = SysAllocStringLen(pending_.data(), static_cast<UINT>(pending_.size()));
        SafeArrayUnaccessData(text);
        document->write(text);
        document->close();
        SafeArrayDestroy(text);  // and the text in it
        pending_.clear();
    }

    IOleClientSite* ClientSite() const override { return static_cast<IOleClientSite*>(site_.Get()); }
    IDispatch* EventSink() const override { return events_.Get(); }
    IDispatch* External() const override { return channel_.Get(); }
    IWebBrowser2* Control() const override { return browser_.Get(); }
    const std::string& PageShown() const override { return shown_; }
    HWND FrameGiven() const override { return site_ ? site_->FrameGiven() : nullptr; }

protected:
    void Moved() override
    {
        if (!inPlace_)
            return;
        RECT r{0, 0, Placement().Width, Placement().Height};
        inPlace_->SetObjectRects(&r, &r);
    }

private:
    // Activates the control in place in the host window, once; throws
    // EWebBrowserError when it refuses.
    void Activate()
    {
        if (inPlace_ || !object_)
            return;
        RECT r;
        GetClientRect(host_.get(), &r);
        HRESULT hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, ClientSite(), 0, host_.get(), &r);
        if (SUCCEEDED(hr))
            hr = object_->QueryInterface(IID_IOleInPlaceObject, inPlace_.ReceiveVoid());
        if (FAILED(hr))
            throw EWebBrowserError(ErrorText(hr));
        Moved();
    }

    // Tells the control to load URL; throws EWebBrowserError when it refuses.
    void Load(const std::wstring& URL)
    {
        BSTR url = SysAllocStringLen(URL.data(), static_cast<UINT>(URL.size()));
        if (!url)
            throw EWebBrowserError(ErrorText(E_OUTOFMEMORY));
        // No flags, the control's own frame, no post data, no extra headers.
        EmptyVariant flags, target, postData, headers;
        const HRESULT hr = browser_->Navigate(url, &flags.V, &target.V, &postData.V, &headers.V);
        SysFreeString(url);
        if (FAILED(hr))
            throw EWebBrowserError(ErrorText(hr));
    }

    // The control's events come to the sink.
    HRESULT Connect()
    {
        ComPtr<IConnectionPointContainer> points;
        HRESULT hr = browser_->QueryInterface(IID_IConnectionPointContainer, points.ReceiveVoid());
        if (SUCCEEDED(hr))
            hr = points->FindConnectionPoint(DIID_DWebBrowserEvents2, eventsPoint_.Receive());
        if (SUCCEEDED(hr))
            hr = eventsPoint_->Advise(events_.Get(), &cookie_);
        if (FAILED(hr))
            eventsPoint_.Reset();
        return hr;
    }

    ComPtr<IHTMLDocument2> Document() const
    {
        ComPtr<IDispatch> document;
        ComPtr<IHTMLDocument2> html;
        if (browser_ && SUCCEEDED(browser_->get_Document(document.Receive())) && document)
            document->QueryInterface(IID_IHTMLDocument2, html.ReceiveVoid());
        return html;
    }

    void NoteClick()
    {
        clicked_ = true;
        clickTick_ = GetTickCount();
    }

    // Disconnects the sink, deactivates the control, closes it and lets go
    // of it, in that order.
    void Release()
    {
        if (eventsPoint_)
            eventsPoint_->Unadvise(cookie_);
        eventsPoint_.Reset();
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
            site_->ForgetHost();
        site_.Reset();
        if (events_)
            events_->ForgetHost();
        events_.Reset();
        if (channel_)
            channel_->ForgetHost();
        channel_.Reset();
    }

    // First, so that it goes last: OLE outlives the control.
    std::shared_ptr<const void> apartment_ = HoldApartment();
    UniqueWindow host_;
    ComPtr<BrowserSite> site_;
    ComPtr<BrowserEvents> events_;
    ComPtr<PageChannel> channel_;  // window.external
    ComPtr<IOleObject> object_;
    ComPtr<IOleInPlaceObject> inPlace_;
    ComPtr<IWebBrowser2> browser_;
    ComPtr<IConnectionPoint> eventsPoint_;
    DWORD cookie_ = 0;
    std::string shown_;     // the page of the program's the view was last told to show
    std::wstring pending_;  // that page, until it has been written into the control
    bool clicked_ = false;
    DWORD clickTick_ = 0;
    std::wstring pageScript_;             // run in every document, empty for none
    bool paused_ = false;
    std::deque<std::string> messages_;  // the page's reports not handed on yet
    std::unique_ptr<SessionVolume> volume_;  // once a limit is set
};

}  // namespace

// A document's active element is the frame that holds the focus when it is
// in one of its frames: the walk goes on into that frame's document.
bool TextFieldHasFocus(IHTMLDocument2* Top)
{
    if (Top)
        Top->AddRef();
    ComPtr<IHTMLDocument2> document = ComPtr<IHTMLDocument2>::Adopt(Top);
    for (int depth = 0; document && depth < 16; ++depth) {
        ComPtr<IHTMLElement> element;
        if (FAILED(document->get_activeElement(element.Receive())) || !element)
            return false;
        ComPtr<IHTMLFrameBase2> frame;
        if (SUCCEEDED(element->QueryInterface(IID_IHTMLFrameBase2, frame.ReceiveVoid())) && frame) {
            ComPtr<IHTMLWindow2> window;
            ComPtr<IHTMLDocument2> inner;
            if (FAILED(frame->get_contentWindow(window.Receive())) || !window ||
                FAILED(window->get_document(inner.Receive())) || !inner)
                return true;
            document = inner;
            continue;
        }
        ComPtr<IHTMLElement3> editable;
        VARIANT_BOOL contentEditable = VARIANT_FALSE;
        if (SUCCEEDED(element->QueryInterface(__uuidof(IHTMLElement3), editable.ReceiveVoid())) && editable &&
            SUCCEEDED(editable->get_isContentEditable(&contentEditable)) && contentEditable)
            return true;
        BSTR tag = nullptr;
        element->get_tagName(&tag);
        const std::wstring name = Take(tag);
        if (lstrcmpiW(name.c_str(), L"TEXTAREA") == 0)
            return true;
        ComPtr<IHTMLInputElement> input;
        BSTR type = nullptr;
        return lstrcmpiW(name.c_str(), L"INPUT") == 0 &&
               SUCCEEDED(element->QueryInterface(IID_IHTMLInputElement, input.ReceiveVoid())) && input &&
               SUCCEEDED(input->get_type(&type)) && TakesText(Take(type));
    }
    return false;
}

BrowserHost* BrowserHostOf(HWND Wnd)
{
    return dynamic_cast<BrowserHost*>(WindowObject(Wnd));
}

bool OfferMediaCommand(HWND Window, LPARAM Command)
{
    bool taken = false;
    for (WebView* v : Views())
        if (IsChild(Window, v->Hwnd()))
            taken |= v->MediaCommand(GET_APPCOMMAND_LPARAM(Command));
    return taken;
}

bool OfferKeyToBrowser(MSG& Msg)
{
    for (WebView* v : Views())
        if (v->OfferKey(Msg))
            return true;
    return false;
}

void NoteClickInBrowser(const MSG& Msg)
{
    for (WebView* v : Views())
        v->NoteClick(Msg);
}

void FrameActivatedForBrowsers(HWND Frame, bool Active)
{
    for (WebView* v : Views())
        v->FrameActivated(Frame, Active);
}

}  // namespace win32

std::unique_ptr<backend::WebViewPeer> backend::CreateWebViewPeer()
{
    return std::make_unique<win32::WebView>();
}
