// Picture buttons: owner-drawn system buttons with a glyph left of the
// caption, the face from the skin when there is one.
#include <cstring>

#include "Win32.h"

namespace win32 {

namespace {

const wchar_t kButtonProp[] = L"RuriveButton";

// A BMP file decoded to a picture whose pixels of the bottom-left pixel's
// colour are transparent.
std::shared_ptr<backend::Image> DecodeGlyph(std::span<const unsigned char> File)
{
    if (File.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || File[0] != 'B' || File[1] != 'M')
        throw EReadError("Bitmap image is not valid");
    BITMAPFILEHEADER fh;
    std::memcpy(&fh, File.data(), sizeof fh);
    BITMAPINFOHEADER ih;
    std::memcpy(&ih, File.data() + sizeof fh, sizeof ih);
    const long height = ih.biHeight < 0 ? -long(ih.biHeight) : long(ih.biHeight);
    if (ih.biSize < sizeof ih || ih.biWidth <= 0 || ih.biWidth > 4096 || height == 0 || height > 4096 ||
        fh.bfOffBits >= File.size())
        throw EReadError("Bitmap image is not valid");
    const size_t stride = ((size_t(ih.biWidth) * ih.biBitCount + 31) / 32) * 4;
    if (File.size() - fh.bfOffBits < stride * size_t(height))
        throw EReadError("Bitmap image is not valid");
    std::uint32_t* pixels = nullptr;
    auto image = NewImage(ih.biWidth, height, pixels);
    if (!image)
        throw EReadError("Bitmap image is not valid");
    // The system converts every BMP format into our 32-bit picture.
    UniqueDC dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ old = SelectObject(dc.get(), image->Bitmap.get());
    const int rows = SetDIBitsToDevice(dc.get(), 0, 0, ih.biWidth, height, 0, 0, 0, height,
                                       File.data() + fh.bfOffBits,
                                       reinterpret_cast<const BITMAPINFO*>(File.data() + sizeof fh), DIB_RGB_COLORS);
    SelectObject(dc.get(), old);
    GdiFlush();
    if (rows <= 0)
        throw EReadError("Bitmap image is not valid");
    const size_t count = size_t(ih.biWidth) * height;
    const std::uint32_t key = pixels[count - ih.biWidth] & 0xFFFFFF;  // bottom-left, rows top-down
    for (size_t i = 0; i < count; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF) == key ? 0 : (pixels[i] | 0xFF000000u);
    return image;
}

class Button final : public backend::ButtonPeer, public ChildWindowPeer {
public:
    Button()
        : window_(CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0,
                                  0, ParkingWindow(), nullptr, Instance(), nullptr))
    {
        if (!window_)
            throw EOutOfResources("Cannot create a button");
        SetPropW(Hwnd(), kButtonProp, this);
        systemProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(Hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Button::Subclass)));
    }

    ~Button() override
    {
        SetWindowLongPtrW(Hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc_));
        RemovePropW(Hwnd(), kButtonProp);
    }

    HWND Hwnd() const override { return window_.get(); }

    void SetCaption(const std::string& Text) override { SetWindowTextW(Hwnd(), Widen(Text).c_str()); }

    void SetGlyph(std::span<const unsigned char> Bitmap) override
    {
        glyph_ = DecodeGlyph(Bitmap);
        InvalidateRect(Hwnd(), nullptr, TRUE);
    }

    void ApplySkin(std::shared_ptr<const TSkinButtonFace> Face) override
    {
        face_ = std::move(Face);
        font_ = CreateUiFont(face_->Look().FontName, -face_->Look().FontHeight);
        InvalidateRect(Hwnd(), nullptr, TRUE);
    }

    static Button* From(HWND Wnd) { return static_cast<Button*>(GetPropW(Wnd, kButtonProp)); }

    void Click()
    {
        if (OnClick)
            OnClick();
    }

    void Draw(const DRAWITEMSTRUCT& Item)
    {
        const int width = Item.rcItem.right - Item.rcItem.left, height = Item.rcItem.bottom - Item.rcItem.top;
        Buffer buffer(Item.hDC, width, height);
        const HDC dc = buffer.Dc();
        const bool disabled = Item.itemState & ODS_DISABLED, pressed = Item.itemState & ODS_SELECTED,
                   focused = Item.itemState & ODS_FOCUS;
        RECT all{0, 0, width, height};
        if (face_) {
            const TButtonState state = disabled ? TButtonState::Disabled
                                       : pressed ? TButtonState::Pressed
                                       : hot_    ? TButtonState::Hot
                                       : focused ? TButtonState::Focused
                                                 : TButtonState::Normal;
            FillRect(dc, &all, BackgroundOf(Hwnd()));
            DrawBlits(dc, face_->Images(), face_->Paint(state, {width, height}));
        } else {
            DrawFrameControl(dc, &all, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        }
        // The glyph and the caption, centred together, 4 pixels apart.
        const int length = GetWindowTextLengthW(Hwnd());
        std::wstring caption(length + 1, L'\0');
        caption.resize(GetWindowTextW(Hwnd(), caption.data(), length + 1));
        const HFONT font = font_ ? font_.get() : FormFont();
        const HGDIOBJ oldFont = SelectObject(dc, font);
        SIZE text{0, 0};
        if (!caption.empty())
            GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
        const int glyphWidth = glyph_ ? glyph_->Width : 0, glyphHeight = glyph_ ? glyph_->Height : 0;
        const int spacing = glyph_ && !caption.empty() ? 4 : 0;
        const int shift = pressed && !face_ ? 1 : 0;
        int x = (width - (glyphWidth + spacing + text.cx)) / 2 + shift;
        if (glyph_) {
            DrawImage(dc, *glyph_, {0, 0, glyphWidth, glyphHeight},
                      {x, (height - glyphHeight) / 2 + shift, glyphWidth, glyphHeight});
            x += glyphWidth + spacing;
        }
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, disabled ? (face_ ? ColorOf(face_->Look().GrayText) : GetSysColor(COLOR_GRAYTEXT))
                                  : GetSysColor(COLOR_BTNTEXT));
        TextOutW(dc, x, (height - text.cy) / 2 + shift, caption.c_str(), static_cast<int>(caption.size()));
        SelectObject(dc, oldFont);
        if (focused && !face_) {
            RECT mark{3, 3, width - 3, height - 3};
            DrawFocusRect(dc, &mark);
        }
        BitBlt(Item.hDC, Item.rcItem.left, Item.rcItem.top, width, height, dc, 0, 0, SRCCOPY);
    }

private:
    HFONT FormFont() const
    {
        FormWindow* form = FormOf(Hwnd());
        return form ? form->Font() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }

    static LRESULT CALLBACK Subclass(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
    {
        return Guarded(LRESULT(0), [&] { return From(Wnd)->Handle(Wnd, Msg, W, L); });
    }

    LRESULT Handle(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
    {
        switch (Msg) {
        case WM_MOUSEMOVE:
            if (!hot_) {
                TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, Wnd, 0};
                TrackMouseEvent(&t);
                hot_ = true;
                InvalidateRect(Wnd, nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            hot_ = false;
            InvalidateRect(Wnd, nullptr, FALSE);
            break;
        case WM_LBUTTONDBLCLK:
            // A second click soon after the first is a click of its own.
            Msg = WM_LBUTTONDOWN;
            break;
        case WM_KEYDOWN:
            if (W == VK_RETURN) {
                Click();
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            return 1;
        }
        return CallWindowProcW(systemProc_, Wnd, Msg, W, L);
    }

    UniqueWindow window_;
    WNDPROC systemProc_ = nullptr;
    std::shared_ptr<backend::Image> glyph_;
    std::shared_ptr<const TSkinButtonFace> face_;
    UniqueFont font_;
    bool hot_ = false;
};

}  // namespace

bool ForwardButtonMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result)
{
    if (Msg == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(L);
        if (item->CtlType != ODT_BUTTON)
            return false;
        if (Button* b = Button::From(item->hwndItem)) {
            b->Draw(*item);
            Result = TRUE;
            return true;
        }
    } else if (Msg == WM_COMMAND && HIWORD(W) == BN_CLICKED && L) {
        if (Button* b = Button::From(reinterpret_cast<HWND>(L))) {
            b->Click();
            Result = 0;
            return true;
        }
    }
    return false;
}

}  // namespace win32

std::unique_ptr<backend::ButtonPeer> backend::CreateButtonPeer()
{
    return std::make_unique<win32::Button>();
}
