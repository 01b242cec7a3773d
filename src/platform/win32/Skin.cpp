// The skinned frame of a form: the non-client area is exactly the skin's
// frame, drawn from its images; pointer events over it go to the frame's
// layout, which says what they do.

#include "Win32.h"

#include <windowsx.h>

namespace win32 {

namespace {

// Keeps the desktop compositor from drawing its own frame over ours
// (Windows Vista and later; older systems have no compositor).
void DisableSystemFrame(HWND Wnd)
{
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static const HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (!dwm)
        return;
    const auto set = reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    const int disabled = 1;  // DWMNCRP_DISABLED
    if (set)
        set(Wnd, 2 /* DWMWA_NCRENDERING_POLICY */, &disabled, sizeof disabled);
}

// The undocumented messages by which a visual style (Windows Vista to 7's
// themes) asks the window to paint the themed caption and frame.
constexpr UINT kNcUahDrawCaption = 0xAE;
constexpr UINT kNcUahDrawFrame = 0xAF;

// "还原(_R)" becomes "还原(&R)", the accelerator after a tab.
std::wstring MenuText(const TSystemMenuItem& Item)
{
    std::wstring text = Widen(Item.Label);
    for (wchar_t& c : text)
        if (c == L'_')
            c = L'&';
    if (!Item.Accelerator.empty())
        text += L"\t" + Widen(Item.Accelerator);
    return text;
}

}  // namespace

SkinnedFrame::SkinnedFrame(std::shared_ptr<TSkinFrame> Frame)
    : frame_(std::move(Frame)), background_(CreateSolidBrush(ColorOf(frame_->Look().BtnFace)))
{
    const TSkinFramePaint p = frame_->Paint(true);
    font_ = CreateUiFont(p.FontName, -p.FontHeight, p.Bold);
}

POINT SkinnedFrame::ToFrame(HWND Wnd, POINT Screen) const
{
    RECT r;
    GetWindowRect(Wnd, &r);
    return {Screen.x - r.left, Screen.y - r.top};
}

void SkinnedFrame::Paint(HWND Wnd)
{
    RECT r;
    GetWindowRect(Wnd, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const HDC window = GetWindowDC(Wnd);
    if (!window)
        return;
    {
        Buffer buffer(window, width, height);
        const HDC dc = buffer.Dc();
        const TSkinFramePaint p = frame_->Paint(active_);
        DrawBlits(dc, frame_->Images(), p.Blits);
        if (HICON icon = ApplicationIcon(true))
            DrawIconEx(dc, p.Icon.Left, p.Icon.Top, icon, p.Icon.Width, p.Icon.Height, 0, nullptr, DI_NORMAL);
        const int length = GetWindowTextLengthW(Wnd);
        std::wstring caption(length + 1, L'\0');
        caption.resize(GetWindowTextW(Wnd, caption.data(), length + 1));
        const HGDIOBJ oldFont = SelectObject(dc, font_.get());
        SetBkMode(dc, TRANSPARENT);
        const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
        RECT text{p.Caption.Left, p.Caption.Top, p.Caption.Left + p.Caption.Width, p.Caption.Top + p.Caption.Height};
        if (p.Shadow) {
            RECT shadow = text;
            OffsetRect(&shadow, 1, 1);
            SetTextColor(dc, ColorOf(*p.Shadow));
            DrawTextW(dc, caption.c_str(), -1, &shadow, format);
        }
        SetTextColor(dc, ColorOf(p.Text));
        DrawTextW(dc, caption.c_str(), -1, &text, format);
        SelectObject(dc, oldFont);
        // The client area is the controls' own.
        const TRect c = frame_->Client();
        ExcludeClipRect(window, c.Left, c.Top, c.Left + c.Width, c.Top + c.Height);
        BitBlt(window, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    }
    ReleaseDC(Wnd, window);
}

namespace {

// Appends Items to Menu, submenus and all; each item that can be chosen
// gets the command identifier of its place in Chosen, counted from 1.
void FillMenu(HMENU Menu, const std::vector<TSystemMenuItem>& Items, std::vector<const TSystemMenuItem*>& Chosen)
{
    for (const TSystemMenuItem& item : Items) {
        if (item.Label.empty()) {
            AppendMenuW(Menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT state = (item.Enabled ? 0 : MF_GRAYED) | (item.Checked ? MF_CHECKED : 0);
        if (!item.Submenu.empty()) {
            HMENU sub = CreatePopupMenu();
            if (!sub)
                continue;
            FillMenu(sub, item.Submenu, Chosen);
            // The menu owns the submenu from here on.
            AppendMenuW(Menu, MF_POPUP | state, reinterpret_cast<UINT_PTR>(sub), MenuText(item).c_str());
            continue;
        }
        Chosen.push_back(&item);
        AppendMenuW(Menu, MF_STRING | state, Chosen.size(), MenuText(item).c_str());
        if (item.Radio) {
            // A choice among others: marked with a dot, not a tick.
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_STRING | MFT_RADIOCHECK;
            SetMenuItemInfoW(Menu, static_cast<UINT>(Chosen.size()), FALSE, &info);
        }
    }
}

}  // namespace

void SkinnedFrame::ShowMenu(HWND Wnd, POINT Screen)
{
    const std::vector<TSystemMenuItem> items = frame_->SystemMenu();
    UniqueMenu menu(CreatePopupMenu());
    if (!menu)
        return;
    std::vector<const TSystemMenuItem*> chosen;
    FillMenu(menu.get(), items, chosen);
    const int id = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON,
                                  Screen.x, Screen.y, 0, Wnd, nullptr);
    if (id <= 0 || static_cast<size_t>(id) > chosen.size() || !chosen[id - 1]->Enabled)
        return;
    const TSystemMenuItem& item = *chosen[id - 1];
    if (item.Choose)
        item.Choose();
    else
        Act(Wnd, item.Action, Screen, true);
}

void SkinnedFrame::Act(HWND Wnd, TSkinAction Action, POINT Screen, bool FromMenu)
{
    switch (Action) {
    case TSkinAction::None:
        break;
    case TSkinAction::Redraw:
        Paint(Wnd);
        break;
    case TSkinAction::BeginMove:
        // A drag of the title bar, or the keyboard move of the system menu.
        if (FromMenu)
            PostMessageW(Wnd, WM_SYSCOMMAND, SC_MOVE, 0);
        else
            DefWindowProcW(Wnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(Screen.x, Screen.y));
        break;
    case TSkinAction::PopupMenu:
        ShowMenu(Wnd, Screen);
        break;
    case TSkinAction::Close:
        PostMessageW(Wnd, WM_CLOSE, 0, 0);
        break;
    case TSkinAction::Minimize:
        ShowWindow(Wnd, SW_MINIMIZE);
        break;
    }
}

bool SkinnedFrame::Handle(HWND Wnd, UINT Msg, WPARAM W, LPARAM L, LRESULT& Result)
{
    const POINT screen{GET_X_LPARAM(L), GET_Y_LPARAM(L)};
    switch (Msg) {
    case WM_CREATE:
        return false;
    case WM_NCCALCSIZE: {
        // The client area is what the frame leaves inside the window.
        auto* r = reinterpret_cast<RECT*>(L);
        const TSize outer = frame_->Outer();
        const TRect c = frame_->Client();
        r->left += c.Left;
        r->top += c.Top;
        r->right -= outer.Width - c.Left - c.Width;
        r->bottom -= outer.Height - c.Top - c.Height;
        Result = 0;
        return true;
    }
    case WM_NCPAINT:
        DisableSystemFrame(Wnd);
        Paint(Wnd);
        Result = 0;
        return true;
    case kNcUahDrawCaption:
    case kNcUahDrawFrame:
        // A visual style would paint its own caption or frame over the skin.
        Result = 0;
        return true;
    case WM_NCACTIVATE:
        active_ = W != FALSE;
        Paint(Wnd);
        Result = TRUE;
        return true;
    case WM_SETTEXT:
    case WM_SETICON: {
        // The system would draw its own caption: let it change the text or
        // icon while the window counts as hidden, then draw ours.
        const LONG style = GetWindowLongW(Wnd, GWL_STYLE);
        SetWindowLongW(Wnd, GWL_STYLE, style & ~WS_VISIBLE);
        Result = DefWindowProcW(Wnd, Msg, W, L);
        SetWindowLongW(Wnd, GWL_STYLE, style);
        if (style & WS_VISIBLE)
            Paint(Wnd);
        return true;
    }
    case WM_NCHITTEST: {
        const POINT p = ToFrame(Wnd, screen);
        if (frame_->Client().Contains(p.x, p.y))
            Result = HTCLIENT;
        else if (frame_->TitleBar().Contains(p.x, p.y))
            Result = HTCAPTION;
        else
            Result = HTBORDER;
        return true;
    }
    case WM_NCMOUSEMOVE: {
        if (!tracking_) {
            TRACKMOUSEEVENT t{sizeof t, TME_LEAVE | TME_NONCLIENT, Wnd, 0};
            tracking_ = TrackMouseEvent(&t);
        }
        const POINT p = ToFrame(Wnd, screen);
        Act(Wnd, frame_->PointerMove(p.x, p.y), screen, false);
        Result = 0;
        return true;
    }
    case WM_NCMOUSELEAVE:
        tracking_ = false;
        if (!pressing_)
            Act(Wnd, frame_->PointerLeave(), {}, false);
        Result = 0;
        return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN: {
        const POINT p = ToFrame(Wnd, screen);
        const TSkinAction a =
            frame_->PointerDown(p.x, p.y, Msg == WM_NCRBUTTONDOWN ? 3 : 1, Msg == WM_NCLBUTTONDBLCLK);
        if (a == TSkinAction::Redraw && Msg == WM_NCLBUTTONDOWN) {
            // A caption button is pressed: follow the pointer until release.
            pressing_ = true;
            SetCapture(Wnd);
        }
        Act(Wnd, a, screen, false);
        Result = 0;
        return true;
    }
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_CONTEXTMENU:
        if (Msg == WM_CONTEXTMENU && SendMessageW(Wnd, WM_NCHITTEST, 0, L) == HTCLIENT)
            return false;
        Result = 0;
        return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        if (!pressing_)
            return false;
        POINT s{GET_X_LPARAM(L), GET_Y_LPARAM(L)};
        ClientToScreen(Wnd, &s);
        const POINT p = ToFrame(Wnd, s);
        if (Msg == WM_MOUSEMOVE) {
            Act(Wnd, frame_->PointerMove(p.x, p.y), s, false);
        } else {
            pressing_ = false;
            ReleaseCapture();
            Act(Wnd, frame_->PointerUp(p.x, p.y, 1), s, false);
        }
        Result = 0;
        return true;
    }
    case WM_CAPTURECHANGED:
        if (pressing_) {
            pressing_ = false;
            frame_->PointerUp(-1, -1, 1);
            Paint(Wnd);
        }
        return false;
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR: {
        // Alt+F4 closes; Alt+Space (its character, after the key) opens the menu.
        const bool f4 = Msg == WM_SYSKEYDOWN && W == VK_F4;
        const bool space = Msg == WM_SYSCHAR && W == L' ';
        if (!f4 && !space)
            return Msg == WM_SYSKEYDOWN && W == VK_SPACE ? (Result = 0, true) : false;
        RECT r;
        GetWindowRect(Wnd, &r);
        Act(Wnd, frame_->AltKey(f4, space), {r.left, r.top + frame_->TitleBar().Height}, true);
        Result = 0;
        return true;
    }
    case WM_SYSCOMMAND:
        // The system's own menu and close by key come through the frame.
        if ((W & 0xFFF0) == SC_KEYMENU && L == L' ') {
            RECT r;
            GetWindowRect(Wnd, &r);
            Act(Wnd, frame_->AltKey(false, true), {r.left, r.top + frame_->TitleBar().Height}, true);
            Result = 0;
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace win32
