// The Windows backend's part in keeping the station sounding, inside Wine:
// the page script's channel (window.external) and its run in each
// document, the pause, the media keys, and the system's news of the
// network and of waking up, each raised as the control or the system
// raises it.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeDom.h"
#include "StationView.h"
#include "platform/PageScript.h"
#include "platform/win32/SystemWatch.h"

#include <activscp.h>
#include <dispex.h>
#include <exdispid.h>

namespace {

using namespace control;
using namespace std::chrono_literals;

// How many references the object holds now.
ULONG References(IUnknown* Object)
{
    Object->AddRef();
    return Object->Release();
}

// The station view as the program has it, in a form.
class View : public StationView {
protected:
    void SetUp() override
    {
        StationView::SetUp();
        MakeView();
    }
};

// ---- The page script's channel: window.external ----

// The page's window.external, as the control asks the site for it.
win32::ComPtr<IDispatch> External(const backend::WebViewPeer& View)
{
    auto ui = SiteInterface<IDocHostUIHandler>(View, IID_IDocHostUIHandler);
    win32::ComPtr<IDispatch> external;
    if (ui->GetExternal(external.Receive()) != S_OK || !external)
        throw std::runtime_error("the site hands out no window.external");
    return external;
}

// Calls Name on Object with Args as a script does: the name's number
// first, then the call by number.
HRESULT CallAsScript(IDispatch* Object, const wchar_t* Name, std::vector<VARIANT> Args,
                     WORD Flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET)
{
    LPOLESTR name = const_cast<LPOLESTR>(Name);
    DISPID id = 0;
    const HRESULT found = Object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (found != S_OK)
        return found;
    std::vector<VARIANT> reversed(Args.rbegin(), Args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = Object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, Flags, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    return hr;
}

class PageChannel : public View {
protected:
    void SetUp() override
    {
        View::SetUp();
        Peer().OnPageMessage = [this](const std::string& M) { messages.push_back(M); };
    }
    std::vector<std::string> messages;
};

TEST_F(PageChannel, EachGetExternalHandsOutOneReferenceToTheSameObject)
{
    auto ui = SiteInterface<IDocHostUIHandler>(Peer(), IID_IDocHostUIHandler);
    IDispatch* first = nullptr;
    ASSERT_EQ(ui->GetExternal(&first), S_OK);
    ASSERT_NE(first, nullptr);
    const ULONG held = References(first);
    IDispatch* second = nullptr;
    ASSERT_EQ(ui->GetExternal(&second), S_OK);
    EXPECT_EQ(second, first) << "one channel per view";
    EXPECT_EQ(References(first), held + 1) << "one reference per call";
    second->Release();
    EXPECT_EQ(References(first), held);
    win32::ComPtr<IUnknown> unknown;
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()), S_OK);
    EXPECT_EQ(References(first), held + 1);
    unknown.Reset();
    win32::ComPtr<IUnknown> none;
    EXPECT_EQ(first->QueryInterface(__uuidof(IDispatchEx), none.ReceiveVoid()), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(References(first), held) << "every reference handed out came back";
    first->Release();
}

// The report reaches the view once the script's call has returned, as
// sent: the program's handler may navigate, which it must not do from
// inside the engine's script.
TEST_F(PageChannel, ReportsReachTheViewAsSentOnceTheScriptsCallHasReturned)
{
    auto external = External(Peer());
    const struct {
        const wchar_t* Sent;  // a string, or
        long Number;          // this number when null
        const char* Expected;
    } cases[] = {
        {L"{\"type\":\"playing\",\"played\":true}", 0, "{\"type\":\"playing\",\"played\":true}"},
        {L"\u58f0\u97f3", 0, "\xe5\xa3\xb0\xe9\x9f\xb3"},  // 声音, in UTF-8
        {L"", 0, ""},
        {nullptr, 42, "42"},  // a page may pass anything: it arrives as text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        messages.clear();
        Text text(c.Sent ? c.Sent : L"");
        EXPECT_EQ(CallAsScript(external.Get(), L"RuriveReport", {c.Sent ? text.V : Integer(c.Number)}), S_OK);
        EXPECT_TRUE(messages.empty()) << "handed on inside the script's call";
        EXPECT_TRUE(PumpUntil([&] { return !messages.empty(); }, 5s));
        EXPECT_EQ(messages, std::vector<std::string>{c.Expected});
    }
    // Several calls before the loop runs arrive in their order.
    messages.clear();
    for (const wchar_t* m : {L"a", L"b", L"c"}) {
        Text t(m);
        CallAsScript(external.Get(), L"RuriveReport", {t.V});
    }
    EXPECT_TRUE(PumpUntil([&] { return messages.size() >= 3; }, 5s));
    EXPECT_EQ(messages, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PageChannel, ANameOrCallOtherThanTheReportIsRefused)
{
    auto external = External(Peer());
    Text text(L"x");
    const struct {
        const char* What;
        const wchar_t* Name;
        std::vector<VARIANT> Args;
        WORD Flags;
        HRESULT Expected;
    } cases[] = {
        {"another name", L"AddFavorite", {text.V}, DISPATCH_METHOD, DISP_E_UNKNOWNNAME},
        {"the name in other case", L"ruriveReport", {text.V}, DISPATCH_METHOD, DISP_E_UNKNOWNNAME},
        {"read as a property", L"RuriveReport", {}, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND},
        {"no argument", L"RuriveReport", {}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"two arguments", L"RuriveReport", {text.V, text.V}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CallAsScript(external.Get(), c.Name, c.Args, c.Flags), c.Expected);
    }
    LPOLESTR name = const_cast<LPOLESTR>(L"AddFavorite");
    DISPID id = 0;
    EXPECT_EQ(external->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    backend::ProcessPending();
    EXPECT_TRUE(messages.empty());
}

// A document may keep window.external after the view has gone: its calls
// then go nowhere, and its reference is still its own to release.
TEST_F(PageChannel, AChannelKeptByTheEngineOutlivesTheView)
{
    auto external = External(Peer());
    view.reset();
    Text text(L"{\"type\":\"ready\"}");
    EXPECT_EQ(CallAsScript(external.Get(), L"RuriveReport", {text.V}), S_OK);
    backend::ProcessPending();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(References(external.Get()), 1u) << "the test's reference is the last";
}

// ---- Media keys ----

// What the system sends the focused window for a key or a remote's
// button: WM_APPCOMMAND with the command in the high word of lParam, which
// DefWindowProc passes to the parent until the top-level window.
LRESULT SendAppCommand(HWND Focus, short Command)
{
    return SendMessageW(Focus, WM_APPCOMMAND, reinterpret_cast<WPARAM>(Focus),
                        MAKELPARAM(0, static_cast<WORD>(Command) | FAPPCOMMAND_KEY));
}

TEST_F(View, MediaKeysSentToTheFocusedWindowReachTheViewOfItsWindow)
{
    auto button = backend::CreateButtonPeer();
    button->SetParent(form.get());
    button->SetBounds({0, 0, 60, 20});
    std::vector<backend::WebViewPeer::MediaCommand> seen;
    Peer().OnMediaCommand = [&](backend::WebViewPeer::MediaCommand C) { seen.push_back(C); };
    using MC = backend::WebViewPeer::MediaCommand;
    const struct {
        short Command;
        std::optional<MC> Expected;
    } cases[] = {{APPCOMMAND_MEDIA_PLAY_PAUSE, MC::PlayPause},
                 {APPCOMMAND_MEDIA_PLAY, MC::Play},
                 {APPCOMMAND_MEDIA_PAUSE, MC::Pause},
                 {APPCOMMAND_MEDIA_STOP, MC::Stop},
                 {APPCOMMAND_VOLUME_UP, std::nullopt},
                 {APPCOMMAND_MEDIA_NEXTTRACK, std::nullopt}};
    // The focus in the view, on a button of the window, or on the window.
    for (HWND focus : {HwndOf(Peer()), HwndOf(*button), HwndOf(*form)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "command " << c.Command << " to window " << focus);
            seen.clear();
            const LRESULT taken = SendAppCommand(focus, c.Command);
            if (c.Expected) {
                EXPECT_EQ(seen, std::vector<MC>{*c.Expected});
                // What the window answers (a child's DefWindowProc keeps
                // its parent's answer to itself).
                if (focus == HwndOf(*form)) {
                    EXPECT_EQ(taken, TRUE);
                }
            } else {
                EXPECT_TRUE(seen.empty());
            }
        }
    }
    // A media key pressed on the keyboard, the window in front.
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == HwndOf(*form); }, 5s));
    SetFocus(HwndOf(*button));
    seen.clear();
    INPUT key[2]{};
    key[0].type = key[1].type = INPUT_KEYBOARD;
    key[0].ki.wVk = key[1].ki.wVk = VK_MEDIA_PLAY_PAUSE;
    key[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, key, sizeof(INPUT));
    EXPECT_TRUE(PumpUntil([&] { return !seen.empty(); }, 5s));
    EXPECT_EQ(seen, std::vector<MC>{MC::PlayPause});
    // A view parked outside the window is not that window's.
    view->Peer().SetParent(nullptr);
    seen.clear();
    SendAppCommand(HwndOf(*form), APPCOMMAND_MEDIA_PLAY_PAUSE);
    EXPECT_TRUE(seen.empty());
}

// ---- The page script in a document ----
//
// Wine's engine makes no documents without its renderer, which Debian does
// not ship; its script engine runs all the same. A stand-in frame and
// document lead the view to that engine, as the control's objects lead it
// to the page's: the frame's Document, the document's Script, whose eval
// runs what the view hands it. The stand-in DOM is a few lines of script.

// An object of read-only properties, reached by name.
class Properties final : public IDispatch {
public:
    explicit Properties(std::vector<std::pair<std::wstring, IDispatch*>> Values) : values_(std::move(Values))
    {
        for (auto& v : values_)
            v.second->AddRef();
    }
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        if (Iid == IID_IUnknown || Iid == IID_IDispatch) {
            *Out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --refs_;
        if (n == 0) {
            for (auto& v : values_)
                v.second->Release();
            delete this;
        }
        return n;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* Count) override
    {
        *Count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* Names, UINT, LCID, DISPID* Id) override
    {
        for (size_t i = 0; i < values_.size(); ++i)
            if (values_[i].first == Names[0]) {
                *Id = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        *Id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID Id, REFIID, LCID, WORD Flags, DISPPARAMS*, VARIANT* Result, EXCEPINFO*,
                        UINT*) override
    {
        if (Id < 1 || static_cast<size_t>(Id) > values_.size() || !(Flags & DISPATCH_PROPERTYGET) || !Result)
            return DISP_E_MEMBERNOTFOUND;
        V_VT(Result) = VT_DISPATCH;
        V_DISPATCH(Result) = values_[Id - 1].second;
        V_DISPATCH(Result)->AddRef();
        return S_OK;
    }

private:
    ~Properties() = default;
    ULONG refs_ = 1;
    std::vector<std::pair<std::wstring, IDispatch*>> values_;
};

// The system's JScript engine, with the page's window.external (which the
// control gets from the site's GetExternal) as its global "external".
class ScriptEngine final : public IActiveScriptSite {
public:
    explicit ScriptEngine(IDispatch* External) : external_(External)
    {
        // {f414c260-6ac0-11cf-b6d1-00aa00bbbb58}
        const CLSID jscript = {0xf414c260, 0x6ac0, 0x11cf, {0xb6, 0xd1, 0x00, 0xaa, 0x00, 0xbb, 0xbb, 0x58}};
        if (FAILED(CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IActiveScript), engine_.ReceiveVoid())) ||
            FAILED(engine_->QueryInterface(__uuidof(IActiveScriptParse), parse_.ReceiveVoid())) ||
            FAILED(engine_->SetScriptSite(this)) || FAILED(parse_->InitNew()) ||
            FAILED(engine_->AddNamedItem(L"external", SCRIPTITEM_ISVISIBLE)) ||
            FAILED(engine_->SetScriptState(SCRIPTSTATE_CONNECTED)) ||
            FAILED(engine_->GetScriptDispatch(nullptr, global_.Receive())))
            throw std::runtime_error("no JScript engine");
    }
    ~ScriptEngine()
    {
        global_.Reset();
        engine_->Close();
    }
    IDispatch* Global() const { return global_.Get(); }
    // Runs Code; the text of the error it raised, if any.
    std::string Run(const std::wstring& Code)
    {
        error_.clear();
        EXCEPINFO info{};
        const HRESULT hr = parse_->ParseScriptText(Code.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                                   SCRIPTTEXT_ISVISIBLE, nullptr, &info);
        if (FAILED(hr) && error_.empty())
            error_ = "failed: " + std::to_string(hr);
        return error_;
    }

    // The value of Expression, as text; "(error)" when it raised one.
    std::wstring Eval(const std::wstring& Expression)
    {
        error_.clear();
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        std::wstring text = L"(error)";
        if (SUCCEEDED(parse_->ParseScriptText(Expression.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                              SCRIPTTEXT_ISEXPRESSION, &result, &info)) &&
            error_.empty() && SUCCEEDED(VariantChangeType(&result, &result, 0, VT_BSTR)))
            text.assign(V_BSTR(&result), SysStringLen(V_BSTR(&result)));
        VariantClear(&result);
        return text;
    }

    // IActiveScriptSite, on the test's stack.
    STDMETHODIMP QueryInterface(REFIID Iid, void** Out) override
    {
        if (Iid == IID_IUnknown || Iid == __uuidof(IActiveScriptSite)) {
            *Out = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetLCID(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetItemInfo(LPCOLESTR Name, DWORD Mask, IUnknown** Item, ITypeInfo** Type) override
    {
        if (Type)
            *Type = nullptr;
        if (lstrcmpW(Name, L"external") != 0 || !(Mask & SCRIPTINFO_IUNKNOWN))
            return TYPE_E_ELEMENTNOTFOUND;
        *Item = external_;
        external_->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    STDMETHODIMP OnScriptError(IActiveScriptError* Error) override
    {
        EXCEPINFO info{};
        Error->GetExceptionInfo(&info);
        error_ = info.bstrDescription ? win32::Narrow(info.bstrDescription) : "script error";
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        return S_OK;
    }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }

private:
    IDispatch* external_;
    win32::ComPtr<IActiveScript> engine_;
    win32::ComPtr<IActiveScriptParse> parse_;
    win32::ComPtr<IDispatch> global_;
    std::string error_;
};

// The stand-in page: a window whose external is the host's, and a document
// that records its capturing listeners; fire() raises an event at an
// element as the engine does.
const wchar_t kStandInPage[] = LR"JS(
var window = { external: external };
var listeners = {};
var document = {
  addEventListener: function (type, listener, capture) {
    if (capture) (listeners[type] = listeners[type] || []).push(listener);
  },
  getElementsByTagName: function () { return []; }
};
function setInterval() { return 1; }
function clearInterval() {}
function fire(type, element) {
  var all = listeners[type] || [];
  for (var i = 0; i < all.length; i++) all[i]({ type: type, target: element, isTrusted: true });
}
)JS";

class PageScript : public PageChannel {
protected:
    void SetUp() override
    {
        PageChannel::SetUp();
        engine = std::make_unique<ScriptEngine>(External(Peer()).Get());
        ASSERT_EQ(engine->Run(kStandInPage), "");
        auto document = win32::ComPtr<IDispatch>::Adopt(new Properties({{L"Script", engine->Global()}}));
        frame = win32::ComPtr<IDispatch>::Adopt(new Properties({{L"Document", document.Get()}}));
    }
    void TearDown() override
    {
        frame.Reset();
        engine.reset();
        PageChannel::TearDown();
    }
    // The control's word that the frame's document has loaded.
    void DocumentComplete()
    {
        Text url(L"http://app.rurive.com/dodor/fm/");
        FireEvent(Peer(), DISPID_DOCUMENTCOMPLETE, {Dispatch(frame.Get()), ByRef(&url.V)});
    }
    // The messages that have come, once Count have.
    std::vector<std::string> Messages(size_t Count)
    {
        PumpUntil([&] { return messages.size() >= Count; }, 5s);
        backend::ProcessPending();
        return messages;
    }
    std::unique_ptr<ScriptEngine> engine;
    win32::ComPtr<IDispatch> frame;
};

// The view sets the program's page script itself.
TEST_F(PageScript, RunsOncePerDocumentAndReportsThroughWindowExternal)
{
    DocumentComplete();
    DocumentComplete();  // the same document again: a frame's and the page's
    ASSERT_EQ(Messages(1), std::vector<std::string>{"{\"type\":\"ready\"}"});
    ASSERT_EQ(engine->Run(L"var audio = { tagName: 'AUDIO', paused: false, currentTime: 3 };"
                          L"fire('playing', audio); fire('pause', audio);"),
              "");
    const auto seen = Messages(3);
    ASSERT_EQ(seen.size(), 3u) << "the script was started twice, or not at all";
    const auto playing = pagescript::Parse(seen[1]);
    ASSERT_TRUE(playing) << seen[1];
    EXPECT_EQ(playing->What, pagescript::Message::Playing);
    const auto pause = pagescript::Parse(seen[2]);
    ASSERT_TRUE(pause) << seen[2];
    EXPECT_EQ(pause->What, pagescript::Message::Pause);
    EXPECT_FALSE(pause->User) << "no click or key came before";
}

// A document that loads while the view is paused is muted with it, and so
// is media its page starts later; the page's own mute is its own.
TEST_F(PageScript, ADocumentLoadedWhilePausedHasItsMediaMuted)
{
    Peer().SetPaused(true);
    ASSERT_EQ(engine->Run(L"var late = { tagName: 'AUDIO', muted: false };"
                          L"var own = { tagName: 'VIDEO', muted: true };"
                          L"var other = { tagName: 'IMG', muted: false };"),
              "");
    DocumentComplete();
    ASSERT_EQ(Messages(1), std::vector<std::string>{"{\"type\":\"ready\"}"}) << "the view's page script";
    messages.clear();
    ASSERT_EQ(engine->Run(L"fire('play', late); fire('play', own); fire('playing', other);"
                          L"external.RuriveReport([late.muted, own.muted, !!own.__ruriveMutedIt, other.muted].join());"),
              "");
    // After the page script's own reports of the two plays.
    const auto seen = Messages(3);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "true,true,false,false");
}

// Media keys reach the view's pause and play: the window's WM_APPCOMMAND,
// as the system sends it, pauses the station and plays it again.
TEST_F(PageScript, MediaKeysPauseAndPlayTheStation)
{
    const struct {
        short Command;
        bool Paused;
    } steps[] = {{APPCOMMAND_MEDIA_PAUSE, true},      {APPCOMMAND_MEDIA_PLAY, false},
                 {APPCOMMAND_MEDIA_PLAY_PAUSE, true}, {APPCOMMAND_MEDIA_PLAY_PAUSE, false},
                 {APPCOMMAND_MEDIA_STOP, true},       {APPCOMMAND_MEDIA_PLAY, false}};
    for (const auto& step : steps) {
        SendAppCommand(HwndOf(*form), step.Command);
        EXPECT_EQ(view->Sound().Paused(), step.Paused) << "after command " << step.Command;
    }
}

// The stand-in page's player, which logs what is done to it (done), and
// the messages its window hears from its parent frame (itself: the top).
const wchar_t kPlayerPage[] = LR"JS(
var heard = [];
window.parent = window;
window.frames = [];
window.addEventListener = function (type, listener) { if (type === 'message') heard.push(listener); };
function post(data, source) {
  for (var i = 0; i < heard.length; i++) heard[i]({ data: data, source: source });
}
window.postMessage = function (data) { post(data, window); };
var audio = { tagName: 'AUDIO', paused: false, currentTime: 3, currentSrc: 'http://app.rurive.com/dodor/fm/stream.mp3',
  attributes: { src: '/dodor/fm/stream.mp3' }, done: [],
  getAttribute: function (n) { return this.attributes.hasOwnProperty(n) ? this.attributes[n] : null; },
  setAttribute: function (n, v) { this.attributes[n] = v; this.done.push('set ' + n + ' ' + v); },
  removeAttribute: function (n) { delete this.attributes[n]; this.done.push('remove ' + n); },
  pause: function () { this.paused = true; this.done.push('pause'); },
  load: function () { this.done.push('load'); },
  play: function () { this.paused = false; this.done.push('play'); } };
document.getElementsByTagName = function (name) { return name === 'audio' ? [audio] : []; };
)JS";

// The page script takes the view's commands in the system's script engine,
// as the IE11-mode document runs it: posted to the frame's window by its
// parent (the top frame by itself) with the view's token. Pause: the
// player pauses and lets go of its stream; play: it plays its address
// again from the start. A command the page makes up does nothing.
TEST_F(PageScript, CommandsPauseAndRestartThePlayerAndForgedOnesDoNothing)
{
    ASSERT_EQ(engine->Run(kPlayerPage), "");
    DocumentComplete();
    ASSERT_EQ(Messages(1), std::vector<std::string>{"{\"type\":\"ready\"}"});
    const std::string script = view->Sound().PageScript();
    const size_t at = script.find("'rurive:");
    ASSERT_NE(at, std::string::npos);
    const std::wstring prefix = win32::Widen(script.substr(at + 1, script.find('\'', at + 1) - at - 1));
    const auto done = [&] {
        engine->Run(L"external.RuriveReport(audio.done.join());");
        const auto seen = Messages(messages.size() + 1);
        return seen.empty() ? std::string() : seen.back();
    };
    // Made up by the page: another token, from a frame that is not the
    // parent, or no command at all.
    ASSERT_EQ(engine->Run(L"post('rurive:0000:pause', window); post('" + prefix + L"pause', {});"
                          L"post('" + prefix + L"stop', window); post(7, window);"),
              "");
    EXPECT_EQ(done(), "");
    // The view's own.
    ASSERT_EQ(engine->Run(L"window.postMessage('" + prefix + L"pause', '*'); audio.done.push('|');"), "");
    ASSERT_EQ(engine->Run(L"window.postMessage('" + prefix + L"play', '*');"), "");
    EXPECT_EQ(done(), "pause,remove src,load,|,set src /dodor/fm/stream.mp3,load,play");
}

// ---- The sleep timer's pause ----
//
// The view's commands reach the page through the control's document, which
// Wine cannot show without a renderer: here the control hands out a stand-in
// document whose script runs in the system's script engine.

// A page in a document of its own: the stand-in page and its player, in a
// script engine of their own, with the view's window.external.
struct StandInPage {
    explicit StandInPage(IDispatch* External) : Engine(External)
    {
        if (!Engine.Run(kStandInPage).empty() || !Engine.Run(kPlayerPage).empty())
            throw std::runtime_error("the stand-in page did not run");
        Document = FakeScriptedDocument(Engine.Global());
        Frame = win32::ComPtr<IDispatch>::Adopt(new Properties({{L"Document", Document}}));
    }
    // What was done to the page's player, and whether it is muted.
    std::wstring Player() { return Engine.Eval(L"audio.done.join() + (audio.muted ? ' (muted)' : '')"); }

    ScriptEngine Engine;
    IHTMLDocument2* Document;
    win32::ComPtr<IDispatch> Frame;
};

// The view on the program's fast clock for tests, which it reads as it is
// made, with the station's address loaded.
class SleepTimer : public View {
protected:
    void SetUp() override
    {
        _putenv_s(TWebBrowser::kClockScaleVariable, "600");
        View::SetUp();
        _putenv_s(TWebBrowser::kClockScaleVariable, "");
        view->Navigate(u"about:blank");
    }
    void TearDown() override
    {
        FakeControlDocument(Host().Control(), nullptr);
        view.reset();
        pages.clear();
        FakeDomReset();
        View::TearDown();
    }
    // A new document with the stand-in page: the control shows it and says
    // it has loaded it.
    StandInPage& Load()
    {
        pages.push_back(std::make_unique<StandInPage>(External(Peer()).Get()));
        StandInPage& page = *pages.back();
        FakeControlDocument(Host().Control(), page.Document);
        Text url(L"http://app.rurive.com/dodor/fm/");
        FireEvent(Peer(), DISPID_DOCUMENTCOMPLETE, {Dispatch(page.Frame.Get()), ByRef(&url.V)});
        return page;
    }
    std::vector<std::unique_ptr<StandInPage>> pages;
};

// When the timer runs out the station pauses as the media controls' Pause
// pauses it: the page's player is paused and lets go of its stream, and the
// view mutes it. A page loaded again afterwards (a reload after lost sound)
// is paused in its turn, and the silence holds.
TEST_F(SleepTimer, WhenItRunsOutThePageIsPausedAndAReloadDoesNotUndoIt)
{
    StandInPage& first = Load();
    view->Limits()->Sleep(15);  // a second and a half on the fast clock
    EXPECT_EQ(first.Player(), L"") << "before the timer ran out";
    ASSERT_TRUE(PumpUntil([&] { return view->Sound().Paused(); }, 30s)) << "the timer never ran out";
    const std::wstring paused = L"pause,remove src,load (muted)";
    EXPECT_TRUE(PumpUntil([&] { return first.Player() == paused; }, 5s)) << win32::Narrow(first.Player());

    // The station's page loaded again, as the view does after lost sound.
    view->Navigate(u"about:blank");
    StandInPage& second = Load();
    EXPECT_TRUE(PumpUntil([&] { return second.Player() == paused; }, 5s)) << win32::Narrow(second.Player());
    EXPECT_TRUE(view->Sound().Paused());
    EXPECT_EQ(view->Limits()->Limit(), 0.0) << "the fade's silence until the user plays";
    EXPECT_EQ(view->Limits()->SleepMinutes(), 0);
}

// ---- The system watch ----

class SystemWatch : public testing::Test {
protected:
    void SetUp() override
    {
        backend::Initialize();
        watch = backend::CreateSystemWatchPeer();
        watch->OnNetworkUp = [this] { ++networkUps; };
        watch->OnResumed = [this] { ++resumes; };
    }
    std::unique_ptr<backend::SystemWatchPeer> watch;
    int networkUps = 0, resumes = 0;
};

// As the system broadcasts it to every top-level window.
TEST_F(SystemWatch, OnlyTheWakeUpAutomaticBroadcastCountsAsResumed)
{
    const struct {
        WPARAM Event;
        int Resumes;
    } cases[] = {{PBT_APMSUSPEND, 0},
                 {PBT_APMRESUMEAUTOMATIC, 1},
                 {PBT_APMRESUMESUSPEND, 0},  // the same wake-up, a user seen
                 {PBT_APMPOWERSTATUSCHANGE, 0},
                 {PBT_POWERSETTINGCHANGE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.Event);
        resumes = 0;
        DWORD_PTR result = 0;
        ASSERT_NE(SendMessageTimeoutW(HWND_BROADCAST, WM_POWERBROADCAST, c.Event, 0, SMTO_ABORTIFHUNG, 10000, &result),
                  0);
        backend::ProcessPending();
        EXPECT_EQ(resumes, c.Resumes);
    }
    EXPECT_EQ(networkUps, 0);
}

MIB_UNICASTIPADDRESS_ROW AddressRow(const char* Address)
{
    MIB_UNICASTIPADDRESS_ROW row{};
    const std::string text(Address);
    if (text.find(':') == std::string::npos) {
        row.Address.si_family = AF_INET;
        unsigned a, b, c, d;
        sscanf(Address, "%u.%u.%u.%u", &a, &b, &c, &d);
        auto& bytes = row.Address.Ipv4.sin_addr.S_un.S_un_b;
        bytes = {static_cast<UCHAR>(a), static_cast<UCHAR>(b), static_cast<UCHAR>(c), static_cast<UCHAR>(d)};
    } else {
        row.Address.si_family = AF_INET6;
        if (text == "::1")
            row.Address.Ipv6.sin6_addr.u.Byte[15] = 1;
        else
            row.Address.Ipv6.sin6_addr.u.Byte[0] = 0x20, row.Address.Ipv6.sin6_addr.u.Byte[15] = 5;
    }
    row.InterfaceIndex = 7;
    return row;
}

// The system's calls come on a thread of its own.
struct SystemCall {
    void* Context;
    MIB_UNICASTIPADDRESS_ROW Row;
    MIB_NOTIFICATION_TYPE Type;
    int Times;
};
DWORD WINAPI CallFromSystemThread(void* Call)
{
    auto* c = static_cast<SystemCall*>(Call);
    for (int i = 0; i < c->Times; ++i)
        win32::AddressChanged(c->Context, &c->Row, c->Type);
    return 0;
}
void CallAsTheSystem(backend::SystemWatchPeer& Watch, const char* Address, MIB_NOTIFICATION_TYPE Type, int Times = 1)
{
    SystemCall call{&Watch, AddressRow(Address), Type, Times};
    HANDLE thread = CreateThread(nullptr, 0, CallFromSystemThread, &call, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST_F(SystemWatch, AnAddressThatComesOrChangesIsANetworkUpOnTheMainThreadOnceForABurst)
{
    const struct {
        const char* Address;
        MIB_NOTIFICATION_TYPE Type;
        int Times;
        int Ups;
    } cases[] = {{"192.168.1.20", MibAddInstance, 1, 1},
                 {"10.0.0.5", MibParameterNotification, 1, 1},  // a lease renewed, a roam
                 {"2000::5", MibAddInstance, 1, 1},
                 {"192.168.1.20", MibDeleteInstance, 1, 0},
                 {"192.168.1.20", MibInitialNotification, 1, 0},
                 {"127.0.0.1", MibAddInstance, 1, 0},
                 {"::1", MibAddInstance, 1, 0},
                 {"192.168.1.21", MibAddInstance, 5, 1}};  // one burst, one call
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Address << " change " << c.Type << " x" << c.Times);
        networkUps = 0;
        CallAsTheSystem(*watch, c.Address, c.Type, c.Times);
        EXPECT_EQ(networkUps, 0) << "called on the system's thread";
        PumpUntil([&] { return networkUps > 0; }, c.Ups ? 5s : 200ms);
        EXPECT_EQ(networkUps, c.Ups);
    }
    EXPECT_EQ(resumes, 0);
}

}  // namespace
