// The Windows backend's host of the system's web browser control, inside
// Wine: what the program sets up before the control exists, and how the
// client site and the event sink answer the calls the control makes (made
// here in its place, since no page renders).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <optional>

#include "../contract/ControlCalls.h"
#include "platform/Application.h"
#include "platform/LoadErrorPage.h"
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

// Runs the message loop until Done, for at most Limit.
template <class Condition>
bool PumpUntil(Condition Done, std::chrono::milliseconds Limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (!Done() && std::chrono::steady_clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        backend::ProcessPending();
    }
    return Done();
}

class BrowserHost : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Title = "Rurive儿歌音乐盒";
        backend::Initialize();
        form = backend::CreateFormPeer();
        form->SetBounds({120, 90, 300, 200});
    }
    // The view as the program has it, in the form.
    void MakeView()
    {
        view = std::make_unique<TWebBrowser>(nullptr);
        view->Peer().SetParent(form.get());
        view->SetBounds(0, 0, 300, 200);
    }
    backend::WebViewPeer& Peer() { return dynamic_cast<backend::WebViewPeer&>(view->Peer()); }
    win32::BrowserHost& Host() { return HostOf(Peer()); }

    std::unique_ptr<backend::FormPeer> form;
    std::unique_ptr<TWebBrowser> view;
};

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

}  // namespace
