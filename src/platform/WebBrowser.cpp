#include "WebBrowser.h"

#include "Backend.h"
#include "Classes.h"

TWebBrowser::TWebBrowser(TComponent* AOwner)
    : TControl(AOwner, backend::CreateWebViewPeer()), reloadTimer_(backend::CreateTimerPeer())
{
    WebViewPeer().OnProcessGone = [this] { ProcessGone(); };
}

TWebBrowser::~TWebBrowser()
{
    // The peer outlives this part of the object.
    WebViewPeer().OnProcessGone = nullptr;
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
    try {
        // The same address the view accepted before, loaded the same way.
        WebViewPeer().Navigate(address_);
    } catch (const EWebBrowserError&) {
        // It was accepted once; if the view refuses it now, there is
        // nothing better to show than what it shows.
    }
}
