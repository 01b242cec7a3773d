#include "WebBrowser.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "Application.h"
#include "Backend.h"
#include "Classes.h"
#include "PageScript.h"

namespace {
std::string Utf8(const std::u16string& Text)
{
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t c = Text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}  // namespace

bool BrowserCommandKey(const backend::Keystroke& Key)
{
    using K = backend::Keystroke;
    // Right Alt on many keyboards comes as Ctrl+Alt: that is typing, no command.
    const bool ctrl = Key.Ctrl && !Key.Alt, alt = Key.Alt && !Key.Ctrl;
    switch (Key.What) {
    case K::Letter:
        return ctrl && Key.Character && std::string_view("NOLPFR").find(Key.Character) != std::string_view::npos;
    case K::F5:
    case K::BrowserBack:
    case K::BrowserForward:
    case K::BrowserRefresh:
        return true;
    case K::Left:
    case K::Right:
        return alt;
    case K::Backspace:
        // Deletes in a text field; goes back anywhere else.
        return !Key.InTextField;
    case K::Tab:
    case K::Other:
        break;
    }
    return false;
}

backend::PageBox TWebBrowser::PageDialog(const backend::PageDialog& Dialog)
{
    using D = backend::PageDialog;
    backend::PageBox box;
    box.Title = Application->Title;
    box.Symbol = Dialog.What == D::Alert ? backend::PageBox::Warning : backend::PageBox::Question;
    box.CanCancel = Dialog.What != D::Alert;
    box.Entry = Dialog.What == D::Prompt;
    return box;
}

TWebBrowser::TWebBrowser(TComponent* AOwner)
    : TControl(AOwner, backend::CreateWebViewPeer()), reloadTimer_(backend::CreateTimerPeer())
{
    WebViewPeer().OnProcessGone = [this] { ProcessGone(); };
    // The engine's own error text lands at the page's top-left, which the
    // crop may hide: show the error where the user can see it, with a
    // button that loads the address once more.
    WebViewPeer().OnLoadError = [this](const backend::LoadError& Error) {
        std::string page = LoadErrorPage(Error, Utf8(address_), VisibleArea());
        // The station is wanted and not there: try again on the schedule,
        // unless the engine can never play it.
        if (Error.What != backend::LoadError::EngineTooOld)
            sound_->LoadFailed();
        return page;
    };
    WebViewPeer().OnNewWindow = &NewWindow;
    WebViewPeer().OnDownload = &Download;
    WebViewPeer().OnPageDialog = &PageDialog;
    WebViewPeer().OnPrint = &Print;
    WebViewPeer().OnKey = [](const backend::Keystroke& Key) { return !BrowserCommandKey(Key); };
    WebViewPeer().OnCloseRequest = &CloseRequest;

    TSoundRecovery::Actions actions;
    actions.Reload = [this] { Reload(); };
    actions.RunScript = [this](const std::string& Code) { WebViewPeer().RunScript(Code); };
    actions.SetPaused = [this](bool Paused) { WebViewPeer().SetPaused(Paused); };
    actions.VisibleArea = [this] { return VisibleArea(); };
    actions.Now = [this] { return now_(); };
    sound_ = std::make_unique<TSoundRecovery>(std::move(actions), backend::CreateTimerPeer());
    WebViewPeer().SetPageScript(sound_->PageScript());
    // While a reload after the engine's loss waits, the page that remains
    // says nothing worth hearing: its sound is gone with the engine, and the
    // reload brings it back.
    WebViewPeer().OnPageMessage = [this](const std::string& Message) {
        if (reloadPending_)
            return;
        const bool wasPaused = sound_->Paused();
        sound_->PageMessage(Message);
        PlayedAgain(wasPaused);
    };
    WebViewPeer().OnAudible = [this](bool Audible) { sound_->Audible(Audible); };
    WebViewPeer().OnMediaCommand = [this](backend::WebViewPeer::MediaCommand What) {
        const bool wasPaused = sound_->Paused();
        sound_->Command(What);
        PlayedAgain(wasPaused);
    };
    systemWatch_ = backend::CreateSystemWatchPeer();
    systemWatch_->OnNetworkUp = [this] { sound_->SystemChanged(); };
    systemWatch_->OnResumed = [this] { sound_->SystemChanged(); };

    // The sleep timer's pause is the media controls' Pause.
    TListeningLimits::Actions limits;
    limits.SetVolumeLimit = [this](double Limit) { WebViewPeer().SetVolumeLimit(Limit); };
    limits.Pause = [this] {
        const bool wasPaused = sound_->Paused();
        sound_->Command(backend::WebViewPeer::MediaCommand::Pause);
        PlayedAgain(wasPaused);
    };
    limits.Now = [this] { return limitsNow_(); };
    limits.ClockRate = [this] { return limitsRate_; };
    const backend::StoredSettings stored = backend::ReadSettings();
    // Settings that are there but cannot be read are never written over.
    if (stored.What != backend::StoredSettings::Unreadable)
        limits.Save = [](const std::string& Text) { backend::WriteSettings(Text); };
    if (const char* scale = std::getenv(kClockScaleVariable); scale && std::atoi(scale) > 1) {
        // The tests' fast clock for the sleep timer.
        const Clock::time_point start = Clock::now();
        const int factor = std::atoi(scale);
        limitsNow_ = [start, factor] { return start + (Clock::now() - start) * factor; };
        limitsRate_ = factor;
    }
    limits_ = std::make_shared<TListeningLimits>(
        std::move(limits), backend::CreateTimerPeer(),
        stored.What == backend::StoredSettings::Read ? std::optional<std::string>(stored.Text) : std::nullopt);
}

void TWebBrowser::PlayedAgain(bool WasPaused)
{
    if (WasPaused && !sound_->Paused())
        limits_->Resumed();
}

TWebBrowser::~TWebBrowser()
{
    // The peer outlives this part of the object.
    backend::WebViewPeer& peer = WebViewPeer();
    peer.OnProcessGone = nullptr;
    peer.OnLoadError = nullptr;
    peer.OnNewWindow = nullptr;
    peer.OnDownload = nullptr;
    peer.OnPageDialog = nullptr;
    peer.OnPrint = nullptr;
    peer.OnKey = nullptr;
    peer.OnCloseRequest = nullptr;
    peer.OnPageMessage = nullptr;
    peer.OnAudible = nullptr;
    peer.OnMediaCommand = nullptr;
    systemWatch_.reset();
    limits_.reset();
    sound_.reset();
    reloadTimer_->Stop();
}

backend::WebViewPeer& TWebBrowser::WebViewPeer() const
{
    return dynamic_cast<backend::WebViewPeer&>(Peer());
}

void TWebBrowser::Navigate(const std::u16string& URL)
{
    WebViewPeer().Navigate(URL);
    address_ = URL;
    sound_->Navigated();
}

void TWebBrowser::ProcessGone()
{
    // A second loss while a reload waits is the same loss.
    if (address_.empty() || gaveUp_ || reloadPending_)
        return;
    const Clock::time_point now = now_();
    while (!reloads_.empty() && now - reloads_.front() >= kReloadWindow)
        reloads_.pop_front();
    if (static_cast<int>(reloads_.size()) >= kMaxReloads) {
        // The page takes the engine down every time: stop here rather than
        // loop, and leave the view as it is.
        gaveUp_ = true;
        reloadTimer_->Stop();
        return;
    }
    reloads_.push_back(now);
    reloadPending_ = true;
    reloadTimer_->Start(static_cast<unsigned>(kReloadDelay.count()), [this] { Reload(); });
}

void TWebBrowser::Reload()
{
    reloadTimer_->Stop();
    reloadPending_ = false;
    sound_->Navigated();
    try {
        // The same address the view accepted before, loaded the same way.
        WebViewPeer().Navigate(address_);
    } catch (const EWebBrowserError&) {
        // It was accepted once; if the view refuses it now, there is
        // nothing better to show than what it shows.
    }
}

TVisibleArea TWebBrowser::VisibleArea() const
{
    // Each parent clips to its client area; offset is where the view's
    // origin lies in the current parent's client coordinates.
    int left = 0, top = 0, right = Width(), bottom = Height();
    int offsetX = Left(), offsetY = Top();
    for (const TWinControl* p = Parent(); p; p = p->Parent()) {
        left = std::max(left, -offsetX);
        top = std::max(top, -offsetY);
        right = std::min(right, p->Width() - offsetX);
        bottom = std::min(bottom, p->Height() - offsetY);
        if (!p->Parent())
            break;  // a window's position is on the screen, not in a parent
        offsetX += p->Left();
        offsetY += p->Top();
    }
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}
