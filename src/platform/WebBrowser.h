// The embedded web view.
#pragma once

#include <string>

#include "Controls.h"
#include "LoadErrorPage.h"

namespace backend {
class WebViewPeer;
}

// A web view that plays sound on its own, opens no new windows, prints
// nothing, saves only what the user clicked and chose a place for, denies
// pages' requests for devices, location and notifications, and shows a page
// that cannot be loaded as an error with a button to try again.
class TWebBrowser : public TControl {
public:
    explicit TWebBrowser(TComponent* AOwner);

    // Starts loading URL and returns at once; throws EWebBrowserError when
    // the view refuses the address.
    void Navigate(const std::u16string& URL);

    // The part of the view its parents leave visible, in view coordinates.
    TVisibleArea VisibleArea() const;

private:
    backend::WebViewPeer& WebViewPeer() const;

    std::string address_;  // the last address given to Navigate, UTF-8
};
