// The Windows backend's host of the system's web browser control, inside
// Wine: what the program sets up before the control exists, and how the
// client site and the event sink answer the calls the control makes (made
// here in its place, since no page renders).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

#include "FakeDom.h"
#include "StationView.h"
#include "platform/Application.h"
#include "platform/LoadErrorPage.h"
#include "platform/Resources.h"
#include "platform/SkinLayout.h"
#include "platform/SkinPackage.h"
#include "platform/win32/Win32.h"
#include "platform/WebBrowser.h"

#include <exdispid.h>
#include <urlmon.h>

namespace {

using namespace control;
using namespace std::chrono_literals;

const wchar_t kEmulation[] = L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const wchar_t kInternetExplorer[] = L"Software\\Microsoft\\Internet Explorer";

// This program's own file name.
std::wstring ExeName()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, n);
    return name.substr(name.find_last_of(L"\\/") + 1);
}

std::optional<DWORD> DwordValue(HKEY Root, const wchar_t* Key, const std::wstring& Name)
{
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(Root, Key, Name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// A message box of the thread's as it shows: its text, how many buttons it
// has, its icon, and which button the watcher pressed.
struct BoxShown {
    bool Seen = false;
    std::string Text;
    int Buttons = 0;
    HICON Icon = nullptr;
};

// Watches for the thread's next message box while Show runs, and presses
// its button Press (or closes it when it has none of that number).
class BoxWatcher {
public:
    static BoxShown Watch(int Press, const std::function<void()>& Show)
    {
        shown_ = {};
        press_ = Press;
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, Tick);
        Show();
        KillTimer(nullptr, timer);
        return shown_;
    }

private:
    static BOOL CALLBACK FindBox(HWND Wnd, LPARAM Out)
    {
        wchar_t cls[32];
        if (IsWindowVisible(Wnd) && GetClassNameW(Wnd, cls, 32) && std::wstring_view(cls) == L"#32770") {
            *reinterpret_cast<HWND*>(Out) = Wnd;
            return FALSE;
        }
        return TRUE;
    }
    static BOOL CALLBACK Child(HWND Wnd, LPARAM)
    {
        wchar_t cls[32];
        if (!GetClassNameW(Wnd, cls, 32))
            return TRUE;
        if (lstrcmpiW(cls, L"Button") == 0 && IsWindowVisible(Wnd))
            ++shown_.Buttons;
        else if (lstrcmpiW(cls, L"Static") == 0 && (GetWindowLongW(Wnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            shown_.Icon = reinterpret_cast<HICON>(SendMessageW(Wnd, STM_GETICON, 0, 0));
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        HWND box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
        if (!box || shown_.Seen)
            return;
        shown_.Seen = true;
        if (HWND text = GetDlgItem(box, 0xFFFF)) {
            wchar_t buffer[512] = L"";
            GetWindowTextW(text, buffer, 512);
            shown_.Text = win32::Narrow(buffer);
        }
        EnumChildWindows(box, Child, 0);
        if (HWND button = GetDlgItem(box, press_))
            PostMessageW(button, BM_CLICK, 0, 0);
        else
            PostMessageW(box, WM_CLOSE, 0, 0);
    }

    static inline BoxShown shown_;
    static inline int press_ = IDOK;
};

using BrowserHost = StationView;

// ---- Before the control exists ----

// Stands in for the control's class: reads the emulation value at the
// moment the control is made, then makes the real one.
class RecordingFactory final : public IClassFactory {
public:
    explicit RecordingFactory(IClassFactory* Real) : real_(Real) {}
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        if (Iid == IID_IUnknown || Iid == IID_IClassFactory) {
            *Out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* Outer, REFIID Iid, void** Out) override
    {
        ++Made;
        ValueWhenMade = DwordValue(HKEY_CURRENT_USER, kEmulation, ExeName());
        return real_->CreateInstance(Outer, Iid, Out);
    }
    STDMETHODIMP LockServer(BOOL Lock) override { return real_->LockServer(Lock); }

    int Made = 0;
    std::optional<DWORD> ValueWhenMade;

private:
    IClassFactory* real_;
};

TEST_F(BrowserHost, NewestDocumentModeIsSetForTheProgramsOwnNameBeforeTheControlExists)
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kEmulation, ExeName().c_str());
    win32::ComPtr<IClassFactory> real;
    ASSERT_HRESULT_SUCCEEDED(
        CoGetClassObject(CLSID_WebBrowser, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, real.ReceiveVoid()));
    RecordingFactory recording(real.Get());
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(
        CoRegisterClassObject(CLSID_WebBrowser, &recording, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    MakeView();
    CoRevokeClassObject(cookie);
    ASSERT_EQ(recording.Made, 1) << "the view did not make its control through the system's class";
    EXPECT_EQ(recording.ValueWhenMade, std::optional<DWORD>(11001));
    EXPECT_EQ(DwordValue(HKEY_CURRENT_USER, kEmulation, ExeName()), std::optional<DWORD>(11001));
}

TEST_F(BrowserHost, NavigationSoundsAreOffForTheWholeProcess)
{
    MakeView();
    EXPECT_EQ(CoInternetIsFeatureEnabled(FEATURE_DISABLE_NAVIGATION_SOUNDS, SET_FEATURE_ON_PROCESS), S_OK);
}

// OLE, not COM alone: the control's clipboard and drag and drop need it,
// and fail in a thread that only entered COM.
TEST_F(BrowserHost, OleIsEnteredAsTheControlsClipboardAndDragAndDropNeed)
{
    MakeView();
    win32::ComPtr<IDataObject> clipboard;
    EXPECT_EQ(OleGetClipboard(clipboard.Receive()), S_OK);
    EXPECT_NE(clipboard.Get(), nullptr);
    EXPECT_EQ(OleFlushClipboard(), S_OK);
}

// Where the engine is older than IE9 (no HTML5 audio), the view says so in
// the crop instead of loading a station that cannot play.
TEST_F(BrowserHost, AnEngineOlderThanIE9ShowsWhyTheStationCannotPlay)
{
    const struct {
        const wchar_t* Version;
        const wchar_t* ServiceVersion;
        bool TooOld;
    } cases[] = {{L"8.0.6001.18702", nullptr, true},
                 {L"7.0.5730.13", nullptr, true},
                 {L"9.0.8112.16421", nullptr, false},
                 {L"9.11.9600.19596", L"11.0.9600.19596", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Version " << win32::Narrow(c.Version));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInternetExplorer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const auto set = [&](const wchar_t* Name, const wchar_t* Value) {
            if (Value)
                RegSetValueExW(key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value),
                               static_cast<DWORD>((lstrlenW(Value) + 1) * sizeof(wchar_t)));
            else
                RegDeleteValueW(key, Name);
        };
        set(L"Version", c.Version);
        set(L"svcVersion", c.ServiceVersion);
        MakeView();
        view->Navigate(u"about:blank");
        const std::string page = Host().PageShown();
        view.reset();
        set(L"Version", nullptr);
        set(L"svcVersion", nullptr);
        RegCloseKey(key);
        if (c.TooOld) {
            const std::string version = win32::Narrow(c.Version).substr(0, 1);
            EXPECT_EQ(page, LoadErrorPage({backend::LoadError::EngineTooOld, 0, "Internet Explorer " + version},
                                          "", {0, 0, 300, 200}));
            EXPECT_NE(page.find("系统的浏览器组件（Internet Explorer " + version + "）太旧，无法播放电台"),
                      std::string::npos);
        } else {
            EXPECT_EQ(page, "") << "the engine is new enough";
        }
    }
}

// ---- The client site ----

// How many references the object holds now.
ULONG References(IUnknown* Object)
{
    Object->AddRef();
    return Object->Release();
}

TEST_F(BrowserHost, SiteIsOneObjectWithTheHostsInterfacesEachCounted)
{
    MakeView();
    IOleClientSite* site = Host().ClientSite();
    win32::ComPtr<IUnknown> identity;
    ASSERT_HRESULT_SUCCEEDED(site->QueryInterface(IID_IUnknown, identity.ReceiveVoid()));
    const ULONG before = References(site);
    const std::pair<const IID*, const char*> interfaces[] = {
        {&IID_IDocHostUIHandler, "IDocHostUIHandler"}, {&__uuidof(IDocHostShowUI), "IDocHostShowUI"},
        {&IID_IOleCommandTarget, "IOleCommandTarget"}, {&IID_IOleInPlaceSite, "IOleInPlaceSite"},
        {&IID_IOleInPlaceFrame, "IOleInPlaceFrame"},   {&IID_IOleClientSite, "IOleClientSite"}};
    for (auto [iid, name] : interfaces) {
        SCOPED_TRACE(name);
        win32::ComPtr<IUnknown> part;
        ASSERT_EQ(site->QueryInterface(*iid, part.ReceiveVoid()), S_OK);
        EXPECT_EQ(References(site), before + 1) << "one reference for the interface handed out";
        win32::ComPtr<IUnknown> back;
        ASSERT_EQ(part->QueryInterface(IID_IUnknown, back.ReceiveVoid()), S_OK);
        EXPECT_EQ(back.Get(), identity.Get()) << "one object, one identity";
        win32::ComPtr<IUnknown> again;
        EXPECT_EQ(part->QueryInterface(*iid, again.ReceiveVoid()), S_OK);
    }
    EXPECT_EQ(References(site), before) << "every reference handed out came back";
    win32::ComPtr<IUnknown> none;
    EXPECT_EQ(site->QueryInterface(IID_IDispatch, none.ReceiveVoid()), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
}

TEST_F(BrowserHost, HostInfoAsksForNoBorderNoScrollBarsAndTheContextMenuShowsNothing)
{
    MakeView();
    auto ui = SiteInterface<IDocHostUIHandler>(Peer(), IID_IDocHostUIHandler);
    DOCHOSTUIINFO info{sizeof info, 0, 0, nullptr, nullptr};
    ASSERT_EQ(ui->GetHostInfo(&info), S_OK);
    for (auto [flag, name] : {std::pair{DWORD(DOCHOSTUIFLAG_NO3DBORDER), "no 3-D border"},
                              {DWORD(DOCHOSTUIFLAG_NO3DOUTERBORDER), "no outer 3-D border"},
                              {DWORD(DOCHOSTUIFLAG_SCROLL_NO), "no scroll bars"}})
        EXPECT_TRUE(info.dwFlags & flag) << name;
    const auto before = ThreadWindows();
    POINT at{20, 20};
    EXPECT_EQ(ui->ShowContextMenu(CONTEXT_MENU_DEFAULT, &at, nullptr, nullptr), S_OK) << "S_OK: the host's menu";
    EXPECT_EQ(ThreadWindows(), before) << "a window appeared";
}

TEST_F(BrowserHost, ScriptErrorsAreAnsweredSoThatNoBoxShowsAndScriptsGoOn)
{
    MakeView();
    auto commands = SiteInterface<IOleCommandTarget>(Peer(), IID_IOleCommandTarget);
    const auto before = ThreadWindows();
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(commands->Exec(&kDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, OLECMDEXECOPT_DODEFAULT, nullptr, &out),
              S_OK);
    EXPECT_EQ(V_VT(&out), VT_BOOL);
    EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE) << "the page's scripts go on";
    EXPECT_EQ(ThreadWindows(), before) << "a window appeared";
    // What the site does not handle, the engine does as ever.
    EXPECT_EQ(commands->Exec(&kDocHostCommandHandler, OLECMDID_SHOWFIND, 0, nullptr, nullptr), OLECMDERR_E_NOTSUPPORTED);
    EXPECT_EQ(commands->Exec(&IID_IUnknown, OLECMDID_PRINT, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
    OLECMD asked[] = {{OLECMDID_SHOWSCRIPTERROR, 0}, {OLECMDID_SHOWPRINT, 0}, {OLECMDID_SHOWFIND, 0}};
    ASSERT_EQ(commands->QueryStatus(&kDocHostCommandHandler, 3, asked, nullptr), S_OK);
    EXPECT_EQ(asked[0].cmdf, DWORD(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
    EXPECT_EQ(asked[1].cmdf, DWORD(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
    EXPECT_EQ(asked[2].cmdf, 0u);
}

// ---- The event sink ----

TEST_F(BrowserHost, FileDownloadBeforeADocumentTheControlShowsIsNeverCancelled)
{
    MakeView();
    VARIANT_BOOL cancel = VARIANT_FALSE;
    FireEvent(Peer(), DISPID_FILEDOWNLOAD, {Boolean(true), ByRef(&cancel)});
    EXPECT_EQ(cancel, VARIANT_FALSE);
}

// The control's status codes, as the GTK backend names the same failures.
TEST_F(BrowserHost, NavigateErrorOfThePageShowsTheErrorPageForItsCode)
{
    MakeView();
    view->Navigate(u"about:blank");
    const struct {
        long Code;
        backend::LoadError Expected;
    } cases[] = {
        {500, {backend::LoadError::HttpStatus, 500, ""}},
        {404, {backend::LoadError::HttpStatus, 404, ""}},
        {INET_E_CANNOT_CONNECT, {backend::LoadError::CannotConnect, 0, ""}},
        {INET_E_RESOURCE_NOT_FOUND, {backend::LoadError::CannotConnect, 0, ""}},
        {INET_E_NO_SESSION, {backend::LoadError::CannotConnect, 0, ""}},
        {INET_E_CONNECTION_TIMEOUT, {backend::LoadError::TimedOut, 0, ""}},
        {INET_E_DOWNLOAD_FAILURE, {backend::LoadError::ConnectionLost, 0, ""}},
        {INET_E_DATA_NOT_AVAILABLE, {backend::LoadError::ConnectionLost, 0, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << std::hex << c.Code);
        Text url(L"http://app.rurive.com/dodor/fm/"), frame(L"");
        VARIANT status = Integer(c.Code);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        FireEvent(Peer(), DISPID_NAVIGATEERROR,
                  {Dispatch(Host().Control()), ByRef(&url.V), ByRef(&frame.V), ByRef(&status), ByRef(&cancel)});
        EXPECT_EQ(cancel, VARIANT_TRUE) << "the engine's own error page would show";
        EXPECT_EQ(Host().PageShown(), LoadErrorPage(c.Expected, "about:blank", view->VisibleArea()));
    }
    // A code of no kind the program names: its text, from the system.
    Text url(L"http://app.rurive.com/dodor/fm/"), frame(L"");
    VARIANT status = Integer(E_ACCESSDENIED);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    FireEvent(Peer(), DISPID_NAVIGATEERROR,
              {Dispatch(Host().Control()), ByRef(&url.V), ByRef(&frame.V), ByRef(&status), ByRef(&cancel)});
    EXPECT_NE(Host().PageShown().find("电台页面没能打开："), std::string::npos);
}

TEST_F(BrowserHost, NavigateErrorInAFrameOfThePageIsLeftToTheEngine)
{
    MakeView();
    // Another object than the control: a frame of its page.
    IDispatch* frameWindow = Host().EventSink();
    Text url(L"http://ads.example/frame"), frame(L"ad");
    VARIANT status = Integer(404);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    FireEvent(Peer(), DISPID_NAVIGATEERROR,
              {Dispatch(frameWindow), ByRef(&url.V), ByRef(&frame.V), ByRef(&status), ByRef(&cancel)});
    EXPECT_EQ(cancel, VARIANT_FALSE);
    EXPECT_EQ(Host().PageShown(), "");
}

// The sink is connected: a load the control itself fails reaches it.
TEST_F(BrowserHost, TheControlsOwnFailedLoadShowsTheErrorPage)
{
    MakeView();
    view->Navigate(u"http://127.0.0.1:9/dodor/fm/");
    EXPECT_TRUE(PumpUntil([&] { return !Host().PageShown().empty(); }))
        << "the control reported no failure to the sink";
    EXPECT_NE(Host().PageShown().find("<title>暂时无法连接电台</title>"), std::string::npos) << Host().PageShown();
}

// ---- What the engine asks of its host ----

// The engine's own questions (not a page's alert or confirm): the buttons
// and icon it asks for, and the button pressed as the answer.
TEST_F(BrowserHost, EnginesOwnQuestionShowsItsButtonsAndIconAndAnswersThePressedButton)
{
    MakeView();
    auto ui = SiteInterface<IDocHostShowUI>(Peer(), __uuidof(IDocHostShowUI));
    const struct {
        const char* Name;
        DWORD Type;
        int Press, Buttons;
        LPCWSTR Icon;  // the system's: IDI_QUESTION, IDI_EXCLAMATION, IDI_HAND, IDI_ASTERISK
    } cases[] = {{"Yes/No, question", MB_YESNO | MB_ICONQUESTION, IDYES, 2, MAKEINTRESOURCEW(32514)},
                 {"Yes/No, answered no", MB_YESNO | MB_ICONQUESTION, IDNO, 2, MAKEINTRESOURCEW(32514)},
                 {"Yes/No/Cancel, warning", MB_YESNOCANCEL | MB_ICONWARNING, IDNO, 3, MAKEINTRESOURCEW(32515)},
                 {"Retry/Cancel, error", MB_RETRYCANCEL | MB_ICONERROR, IDRETRY, 2, MAKEINTRESOURCEW(32513)},
                 {"Abort/Retry/Ignore, information", MB_ABORTRETRYIGNORE | MB_ICONINFORMATION, IDIGNORE, 3,
                  MAKEINTRESOURCEW(32516)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::wstring text = L"Do you want to go on?", caption = L"Windows Internet Explorer";
        LRESULT answer = 0;
        HRESULT hr = E_FAIL;
        const BoxShown box = BoxWatcher::Watch(c.Press, [&] {
            hr = ui->ShowMessage(HwndOf(Peer()), text.data(), caption.data(), c.Type, nullptr, 0, &answer);
        });
        ASSERT_TRUE(box.Seen) << "no box";
        EXPECT_EQ(hr, S_OK) << "S_OK: the host showed it";
        EXPECT_EQ(box.Text, "Do you want to go on?");
        EXPECT_EQ(box.Buttons, c.Buttons);
        EXPECT_EQ(box.Icon, LoadIconW(nullptr, c.Icon));
        EXPECT_EQ(answer, c.Press) << "the answer is the button pressed";
    }
}

// The control is in place in the window it is shown in: the frame window it
// is given (for the dialogs it owns) is the main window, not the hidden
// window a view waits in before it has a parent.
TEST_F(BrowserHost, TheControlsFrameIsTheMainWindowOnceTheViewIsPlaced)
{
    MakeView();
    EXPECT_EQ(Host().FrameGiven(), HwndOf(*form)) << "the hidden parking window is no frame";
}

// The control's active object hears when the main window is activated and
// deactivated, as from a frame of its own.
class ActiveObjectRecord final : public IOleInPlaceActiveObject {
public:
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        if (Iid == IID_IUnknown || Iid == IID_IOleWindow || Iid == IID_IOleInPlaceActiveObject) {
            *Out = static_cast<IOleInPlaceActiveObject*>(this);
            AddRef();
            return S_OK;
        }
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
    STDMETHODIMP GetWindow(HWND* Out) override
    {
        *Out = nullptr;
        return E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
    STDMETHODIMP OnFrameWindowActivate(BOOL Active) override
    {
        FrameActivations.push_back(Active != FALSE);
        return S_OK;
    }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

    std::vector<bool> FrameActivations;
    ULONG References() const { return refs_; }

private:
    ULONG refs_ = 1;
};

TEST_F(BrowserHost, TheActiveObjectHearsTheMainWindowsActivationAndDeactivation)
{
    MakeView();
    ActiveObjectRecord active;
    auto frame = SiteInterface<IOleInPlaceUIWindow>(Peer(), IID_IOleInPlaceUIWindow);
    ASSERT_EQ(frame->SetActiveObject(&active, nullptr), S_OK);
    const HWND main = HwndOf(*form);
    for (const WORD state : {WA_INACTIVE, WA_ACTIVE, WA_INACTIVE, WA_CLICKACTIVE})
        SendMessageW(main, WM_ACTIVATE, MAKEWPARAM(state, 0), 0);
    // Activating the window may make the system activate it once more.
    std::vector<bool> changes;
    for (const bool a : active.FrameActivations)
        if (changes.empty() || changes.back() != a)
            changes.push_back(a);
    EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true})) << testing::PrintToString(active.FrameActivations);
    frame->SetActiveObject(nullptr, nullptr);
    view.reset();
    EXPECT_EQ(active.References(), 1u) << "the site let go of the active object";
}

// A status of a failed load, from the control's event: it is no call's
// failure, so the thread's error object (a page script's, long past) has
// nothing to say about it; the page names the failure itself.
TEST_F(BrowserHost, NavigateErrorIsWordedByItsStatusNotByAStaleErrorObject)
{
    MakeView();
    view->Navigate(u"about:blank");
    win32::ComPtr<ICreateErrorInfo> create;
    ASSERT_HRESULT_SUCCEEDED(CreateErrorInfo(create.Receive()));
    create->SetDescription(const_cast<LPOLESTR>(L"Object doesn't support this property"));
    win32::ComPtr<IErrorInfo> stale;
    ASSERT_HRESULT_SUCCEEDED(create->QueryInterface(IID_IErrorInfo, stale.ReceiveVoid()));
    ASSERT_HRESULT_SUCCEEDED(SetErrorInfo(0, stale.Get()));
    Text url(L"https://app.rurive.com/dodor/fm/"), frame(L"");
    VARIANT status = Integer(INET_E_SECURITY_PROBLEM);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    FireEvent(Peer(), DISPID_NAVIGATEERROR,
              {Dispatch(Host().Control()), ByRef(&url.V), ByRef(&frame.V), ByRef(&status), ByRef(&cancel)});
    EXPECT_EQ(cancel, VARIANT_TRUE);
    const std::string page = Host().PageShown();
    EXPECT_EQ(page.find("support this property"), std::string::npos) << page;
    EXPECT_EQ(page.find("0x800C000E"), std::string::npos) << "a number is no reason: " << page;
    EXPECT_NE(page.find("安全连接"), std::string::npos) << "the secure connection is not named: " << page;
}

// An error that an event handler or a callback raises inside a window
// procedure or a COM method stops there (it cannot unwind through the
// system's frames) and reaches the program's error report.
TEST_F(BrowserHost, AnErrorInAComMethodGoesToTheErrorReport)
{
    MakeView();
    Peer().OnNewWindow = []() -> bool { throw std::runtime_error("the page's new window failed"); };
    VARIANT_BOOL cancel = VARIANT_FALSE;
    IDispatch* window = nullptr;
    const BoxShown box =
        BoxWatcher::Watch(IDOK, [&] { FireEvent(Peer(), DISPID_NEWWINDOW2, {ByRef(&window), ByRef(&cancel)}); });
    EXPECT_TRUE(box.Seen) << "no error box";
    EXPECT_EQ(box.Text, "the page's new window failed.");
    EXPECT_EQ(cancel, VARIANT_TRUE) << "a request whose answer failed does not go ahead";
}

TEST_F(BrowserHost, AnErrorInAWindowProcedureGoesToTheErrorReport)
{
    auto timer = backend::CreateTimerPeer();
    bool ticked = false;
    timer->Start(10, [&] {
        if (!ticked) {
            ticked = true;
            throw std::runtime_error("the tick failed");
        }
    });
    const BoxShown box = BoxWatcher::Watch(IDOK, [&] { PumpUntil([&] { return ticked; }, 10s); });
    timer->Stop();
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(box.Seen) << "no error box";
    EXPECT_EQ(box.Text, "the tick failed.");
}

// Whether a key goes to the page as typing is judged by the element that
// has the focus: where that is a frame, by the element inside the frame's
// document that has it (a Backspace typed in a frame's text field is the
// field's, not "go back"). Without a renderer here, the document tree is a
// fake one with the engine's interfaces.
TEST(TextFieldFocus, IsJudgedByTheFocusedElementInsideFrames)
{
    struct Case {
        const char* Name;
        std::function<IHTMLDocument2*()> Make;
        bool InTextField;
    };
    const auto page = [](IHTMLElement* Active) { return FakeDocument(Active); };
    const auto frame = [](IHTMLDocument2* Content) { return FakeFrame(L"IFRAME", Content); };
    const Case cases[] = {
        {"text field", [&] { return page(FakeElement(L"INPUT", L"text")); }, true},
        {"check box", [&] { return page(FakeElement(L"INPUT", L"checkbox")); }, false},
        {"text area", [&] { return page(FakeElement(L"TEXTAREA", nullptr)); }, true},
        {"button", [&] { return page(FakeElement(L"BUTTON", nullptr)); }, false},
        {"nothing focused", [&] { return page(nullptr); }, false},
        {"text field in a frame", [&] { return page(frame(page(FakeElement(L"INPUT", L"search")))); }, true},
        {"text area in a frame of a frame",
         [&] { return page(FakeFrame(L"FRAME", page(frame(page(FakeElement(L"TEXTAREA", nullptr)))))); }, true},
        {"button in a frame", [&] { return page(frame(page(FakeElement(L"INPUT", L"submit")))); }, false},
        {"frame with nothing focused", [&] { return page(frame(page(nullptr))); }, false},
        {"frame of another site", [&] { return page(frame(nullptr)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(win32::TextFieldHasFocus(c.Make()), c.InTextField);
        FakeDomReset();
    }
}

// A visual style asks a window to paint its themed caption and frame with
// two undocumented messages (WM_NCUAHDRAWCAPTION, WM_NCUAHDRAWFRAME); the
// skinned frame takes them, so that the system's default handling never
// paints over the skin. (Wine's does nothing with them: the frame's own
// handling is what can be shown here.)
TEST_F(BrowserHost, SkinnedFrameTakesTheThemesCaptionAndFramePaintMessages)
{
    const TEmbeddedFile* stored = nullptr;
    for (const TEmbeddedFile& f : EmbeddedFiles())
        if (std::string_view(f.Name) == "skin.rskn")
            stored = &f;
    ASSERT_NE(stored, nullptr);
    const TSkinPackage package = UnpackSkin({stored->Data, stored->Size});
    auto frame = std::make_shared<TSkinFrame>(package.Look, std::make_shared<const TSkinImages>(package),
                                              TSize{300, 200}, true, true, false, true);
    win32::SkinnedFrame skinned(frame);
    const HWND main = HwndOf(*form);
    for (const UINT message : {0xAEu, 0xAFu}) {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << message);
        LRESULT result = 1;
        EXPECT_TRUE(skinned.Handle(main, message, 0, 0, result)) << "left to the system's default handling";
        EXPECT_EQ(result, 0);
    }
}

// Windows N and KN come without Media Foundation, and the engine then plays
// no <audio>: the view says so and what to install, in the crop, instead of
// a silent station. The Wine test that runs this one with Media Foundation
// turned off sets NO_MEDIA_FOUNDATION.
TEST_F(BrowserHost, WithoutMediaFoundationTheViewSaysWhatToInstall)
{
    const bool without = std::getenv("NO_MEDIA_FOUNDATION") != nullptr;
    MakeView();
    view->Navigate(u"about:blank");
    const std::string page = Host().PageShown();
    if (!without) {
        EXPECT_EQ(page, "") << "Media Foundation is there";
        return;
    }
    EXPECT_NE(page.find("Media Foundation"), std::string::npos) << page;
    EXPECT_NE(page.find("媒体功能包"), std::string::npos) << "what to install: " << page;
    EXPECT_EQ(page.find("重试"), std::string::npos) << "trying again cannot help: " << page;
}

}  // namespace
