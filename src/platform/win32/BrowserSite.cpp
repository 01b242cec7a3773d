// The browser control's client site and the host's UI interfaces on it.
#include "BrowserSite.h"

namespace win32 {

namespace {

// The command group in which the control asks its host about script errors
// and print requests (mshtmhst.h; not in every import library).
constexpr GUID kDocHostCommandHandler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};

// The commands by which the page asks to print, preview or set up pages.
bool IsPrintCommand(DWORD Command)
{
    switch (Command) {
    case OLECMDID_PRINT:
    case OLECMDID_PRINTPREVIEW:
    case OLECMDID_PAGESETUP:
    case OLECMDID_SHOWPAGESETUP:
    case OLECMDID_SHOWPRINT:
    case OLECMDID_PRINT2:
    case OLECMDID_PRINTPREVIEW2:
        return true;
    default:
        return false;
    }
}

}  // namespace

backend::Keystroke KeystrokeOf(const MSG& Msg, bool InTextField)
{
    using K = backend::Keystroke;
    K k;
    switch (Msg.wParam) {
    case VK_TAB: k.What = K::Tab; break;
    case VK_BACK: k.What = K::Backspace; break;
    case VK_LEFT: k.What = K::Left; break;
    case VK_RIGHT: k.What = K::Right; break;
    case VK_F5: k.What = K::F5; break;
    case VK_BROWSER_BACK: k.What = K::BrowserBack; break;
    case VK_BROWSER_FORWARD: k.What = K::BrowserForward; break;
    case VK_BROWSER_REFRESH: k.What = K::BrowserRefresh; break;
    default:
        if (Msg.wParam >= 'A' && Msg.wParam <= 'Z') {
            k.What = K::Letter;
            k.Character = static_cast<char>(Msg.wParam);
        }
    }
    k.Ctrl = GetKeyState(VK_CONTROL) < 0;
    // A key with Alt held comes as a system key, bit 29 set.
    k.Alt = GetKeyState(VK_MENU) < 0 || (Msg.message == WM_SYSKEYDOWN && (Msg.lParam & (1 << 29)));
    k.Shift = GetKeyState(VK_SHIFT) < 0;
    k.InTextField = InTextField;
    return k;
}

// ---- BrowserSite ----

STDMETHODIMP BrowserSite::QueryInterface(REFIID Iid, void** Out)
{
    if (!Out)
        return E_POINTER;
    if (Iid == IID_IUnknown || Iid == IID_IOleClientSite)
        *Out = static_cast<IOleClientSite*>(this);
    else if (Iid == IID_IOleWindow || Iid == IID_IOleInPlaceSite)
        *Out = static_cast<IOleInPlaceSite*>(this);
    else if (Iid == IID_IOleInPlaceUIWindow || Iid == IID_IOleInPlaceFrame)
        *Out = static_cast<IOleInPlaceFrame*>(this);
    else if (Iid == IID_IDocHostUIHandler)
        *Out = static_cast<IDocHostUIHandler*>(&ui_);
    else if (Iid == __uuidof(IDocHostShowUI))
        *Out = static_cast<IDocHostShowUI*>(&ui_);
    else if (Iid == IID_IOleCommandTarget)
        *Out = static_cast<IOleCommandTarget*>(&commands_);
    else {
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::Release()
{
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** Out)
{
    if (Out)
        *Out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP BrowserSite::GetContainer(IOleContainer** Out)
{
    if (Out)
        *Out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP BrowserSite::GetWindow(HWND* Out)
{
    if (!Out)
        return E_POINTER;
    *Out = host_ ? host_->HostWindow() : nullptr;
    return *Out ? S_OK : E_FAIL;
}

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** Frame, IOleInPlaceUIWindow** Document,
                                           LPRECT Position, LPRECT Clip, LPOLEINPLACEFRAMEINFO Info)
{
    *Frame = nullptr;
    *Document = nullptr;
    if (!host_)
        return E_FAIL;
    *Frame = this;
    AddRef();
    const HWND host = host_->HostWindow();
    GetClientRect(host, Position);
    *Clip = *Position;
    Info->fMDIApp = FALSE;
    Info->hwndFrame = GetAncestor(host, GA_ROOT);
    Info->haccel = nullptr;
    Info->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject* Object, LPCOLESTR)
{
    if (Object)
        Object->AddRef();
    active_ = ComPtr<IOleInPlaceActiveObject>::Adopt(Object);
    return S_OK;
}

// ---- DocHostUI ----

// The engine's menu (back, refresh, view source, print) shows nowhere.
STDMETHODIMP DocHostUI::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*)
{
    return S_OK;
}

// No border and no scroll bars: the page's own pixels fill the view, so the
// crop shows exactly the page's rectangle it is meant to.
STDMETHODIMP DocHostUI::GetHostInfo(DOCHOSTUIINFO* Info)
{
    if (!Info)
        return E_POINTER;
    Info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NO3DOUTERBORDER | DOCHOSTUIFLAG_SCROLL_NO;
    Info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

// The engine shows its menus and toolbars as it does in any host: it has
// none in a control.
STDMETHODIMP DocHostUI::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                               IOleInPlaceUIWindow*)
{
    return S_FALSE;
}

// S_OK keeps a key from the page and the engine's own commands alike.
STDMETHODIMP DocHostUI::TranslateAccelerator(LPMSG Msg, const GUID*, DWORD)
{
    BrowserHost* host = site_.Host();
    if (!Msg || !host || !host->Peer().OnKey || (Msg->message != WM_KEYDOWN && Msg->message != WM_SYSKEYDOWN))
        return S_FALSE;
    return host->Peer().OnKey(KeystrokeOf(*Msg, host->FocusInTextField())) ? S_FALSE : S_OK;
}

// The control's settings are the machine's, under no key of ours.
STDMETHODIMP DocHostUI::GetOptionKeyPath(LPOLESTR* Key, DWORD)
{
    if (Key)
        *Key = nullptr;
    return S_FALSE;
}

STDMETHODIMP DocHostUI::GetDropTarget(IDropTarget*, IDropTarget** Out)
{
    if (Out)
        *Out = nullptr;
    return E_NOTIMPL;
}

// The channel of the program's page script, with a reference for the
// caller.
STDMETHODIMP DocHostUI::GetExternal(IDispatch** Out)
{
    if (!Out)
        return E_POINTER;
    BrowserHost* host = site_.Host();
    *Out = host ? host->External() : nullptr;
    if (!*Out)
        return S_FALSE;
    (*Out)->AddRef();
    return S_OK;
}

STDMETHODIMP DocHostUI::TranslateUrl(DWORD, LPWSTR, LPWSTR* Out)
{
    if (Out)
        *Out = nullptr;
    return S_FALSE;
}

STDMETHODIMP DocHostUI::FilterDataObject(IDataObject*, IDataObject** Out)
{
    if (Out)
        *Out = nullptr;
    return S_FALSE;
}

// The page's alert() and confirm(), in the program's own box over the main
// window, captioned and marked as the answer says; the button pressed goes
// back to the page.
STDMETHODIMP DocHostUI::ShowMessage(HWND, LPOLESTR Text, LPOLESTR, DWORD Type, LPOLESTR, DWORD, LRESULT* Result)
{
    BrowserHost* host = site_.Host();
    if (!host || !host->Peer().OnPageDialog)
        return S_FALSE;  // the engine's own box
    backend::PageDialog request;
    request.What = (Type & MB_TYPEMASK) == MB_OK ? backend::PageDialog::Alert : backend::PageDialog::Confirm;
    request.Text = Narrow(Text ? Text : L"");
    const backend::PageBox answer = host->Peer().OnPageDialog(request);
    const UINT style = (answer.CanCancel ? MB_OKCANCEL : MB_OK) |
                       (answer.Symbol == backend::PageBox::Warning ? MB_ICONWARNING : MB_ICONQUESTION);
    const int pressed = MessageBoxW(GetAncestor(host->HostWindow(), GA_ROOT), Widen(request.Text).c_str(),
                                    Widen(answer.Title).c_str(), style);
    if (Result)
        *Result = pressed;
    return S_OK;
}

// ---- DocHostCommands ----

STDMETHODIMP DocHostCommands::QueryStatus(const GUID* Group, ULONG Count, OLECMD Commands[], OLECMDTEXT*)
{
    if (!Group || *Group != kDocHostCommandHandler)
        return OLECMDERR_E_UNKNOWNGROUP;
    for (ULONG i = 0; i < Count; ++i)
        Commands[i].cmdf = Commands[i].cmdID == OLECMDID_SHOWSCRIPTERROR || IsPrintCommand(Commands[i].cmdID)
                               ? OLECMDF_SUPPORTED | OLECMDF_ENABLED
                               : 0;
    return S_OK;
}

STDMETHODIMP DocHostCommands::Exec(const GUID* Group, DWORD Command, DWORD, VARIANT*, VARIANT* Out)
{
    if (!Group || *Group != kDocHostCommandHandler)
        return OLECMDERR_E_UNKNOWNGROUP;
    if (Command == OLECMDID_SHOWSCRIPTERROR) {
        // Answered here, so that no "error on this page" box shows; the
        // page's scripts go on running.
        if (Out) {
            VariantClear(Out);
            V_VT(Out) = VT_BOOL;
            V_BOOL(Out) = VARIANT_TRUE;
        }
        return S_OK;
    }
    BrowserHost* host = site_.Host();
    // S_OK: handled, nothing shown; otherwise the engine shows its dialog.
    if (IsPrintCommand(Command) && host && host->Peer().OnPrint && !host->Peer().OnPrint())
        return S_OK;
    return OLECMDERR_E_NOTSUPPORTED;
}

}  // namespace win32
