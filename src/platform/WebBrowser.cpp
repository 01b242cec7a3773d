#include "WebBrowser.h"

#include <algorithm>

#include "Backend.h"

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

TWebBrowser::TWebBrowser(TComponent* AOwner) : TControl(AOwner, backend::CreateWebViewPeer())
{
    // The engine's own error text lands at the page's top-left, which the
    // crop may hide: show the error where the user can see it, with a
    // button that loads the address once more.
    WebViewPeer().OnLoadError = [this](const backend::LoadError& Error) {
        return LoadErrorPage(Error, address_, VisibleArea());
    };
}

backend::WebViewPeer& TWebBrowser::WebViewPeer() const
{
    return dynamic_cast<backend::WebViewPeer&>(Peer());
}

void TWebBrowser::Navigate(const std::u16string& URL)
{
    WebViewPeer().Navigate(URL);
    address_ = Utf8(URL);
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
