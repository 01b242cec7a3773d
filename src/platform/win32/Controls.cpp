// The form and the panel, and what every child control's window shares.
#include <algorithm>

#include "Win32.h"

namespace win32 {

void ChildWindowPeer::SetBounds(const backend::Bounds& B)
{
    bounds_ = B;
    SetWindowPos(Hwnd(), nullptr, B.Left, B.Top, B.Width, B.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    Moved();
}

void ChildWindowPeer::SetParent(backend::ContainerPeer* Parent)
{
    if (!Parent) {
        ShowWindow(Hwnd(), SW_HIDE);
        ::SetParent(Hwnd(), ParkingWindow());
        return;
    }
    ::SetParent(Hwnd(), ControlOf(Parent)->Hwnd());
    // On top of every sibling already there: later children cover earlier ones.
    SetWindowPos(Hwnd(), HWND_TOP, bounds_.Left, bounds_.Top, bounds_.Width, bounds_.Height,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    Moved();
}

Control* ControlOf(const backend::ControlPeer* Peer)
{
    return dynamic_cast<Control*>(const_cast<backend::ControlPeer*>(Peer));
}

FormWindow* FormOf(HWND Wnd)
{
    if (!Wnd)
        return nullptr;
    return dynamic_cast<FormWindow*>(WindowObject(GetAncestor(Wnd, GA_ROOT)));
}

HBRUSH BackgroundOf(HWND Wnd)
{
    FormWindow* form = FormOf(Wnd);
    return form ? form->Background() : GetSysColorBrush(COLOR_BTNFACE);
}

namespace {

class Panel final : public backend::PanelPeer, public ChildWindowPeer, public Window {
public:
    Panel()
        : window_(CreateObjectWindow(*this, WindowClass(L"RurivePanel"), WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0,
                                     ParkingWindow()))
    {
        if (!window_)
            throw EOutOfResources("Cannot create a panel");
    }

    HWND Hwnd() const override { return window_.get(); }
    void SetFocusOrder(const std::vector<backend::ControlPeer*>& Children) override { order_ = Children; }
    const std::vector<backend::ControlPeer*>* FocusOrder() const override { return &order_; }

    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override
    {
        LRESULT result = 0;
        if (ForwardButtonMessage(Msg, W, L, result))
            return result;
        if (Msg == WM_ERASEBKGND) {
            // The form's colour, with a raised one-pixel bevel.
            RECT r;
            GetClientRect(Wnd, &r);
            const HDC dc = reinterpret_cast<HDC>(W);
            FillRect(dc, &r, BackgroundOf(Wnd));
            DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT);
            return 1;
        }
        return DefWindowProcW(Wnd, Msg, W, L);
    }

private:
    UniqueWindow window_;
    std::vector<backend::ControlPeer*> order_;
};

class Form final : public backend::FormPeer, public Control, public FormWindow, public Window {
public:
    Form()
    {
        window_.reset(CreateObjectWindow(*this, WindowClass(L"RuriveForm"), Style(), 0, nullptr));
        if (!window_)
            throw EOutOfResources("Cannot create a window");
        if (HICON big = ApplicationIcon(false))
            SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        if (HICON small = ApplicationIcon(true))
            SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }

    HWND Hwnd() const override { return window_.get(); }
    void* Handle() const override { return Hwnd(); }
    void SetParent(backend::ContainerPeer*) override {}
    const std::vector<backend::ControlPeer*>* FocusOrder() const override { return &order_; }
    void SetFocusOrder(const std::vector<backend::ControlPeer*>& Children) override { order_ = Children; }

    void SetBounds(const backend::Bounds& B) override
    {
        bounds_ = B;
        Place();
    }

    void SetCaption(const std::string& Text) override { SetWindowTextW(Hwnd(), Widen(Text).c_str()); }

    TSize OuterSize() const override
    {
        if (skin_)
            return skin_->Frame().Outer();
        RECT r{0, 0, bounds_.Width, bounds_.Height};
        AdjustWindowRectEx(&r, GetWindowLongW(Hwnd(), GWL_STYLE), FALSE, GetWindowLongW(Hwnd(), GWL_EXSTYLE));
        return {r.right - r.left, r.bottom - r.top};
    }

    void SetFixedBorder(bool Fixed) override
    {
        fixed_ = Fixed;
        Restyle();
    }

    void SetBorderIcons(unsigned Icons) override
    {
        icons_ = Icons;
        Restyle();
    }

    void SetFont(const backend::FontDesc& F) override
    {
        font_ = CreateUiFont(F.Name, F.Height, F.Bold, F.Italic, F.Underline, F.StrikeOut);
        RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }

    void Show() override
    {
        ShowWindow(Hwnd(), SW_SHOWDEFAULT);
        SetForegroundWindow(Hwnd());
        UpdateWindow(Hwnd());
        // The first control of the tab order takes the focus.
        if (const auto order = Focusable(); !order.empty())
            order.front()->Focus();
    }

    void Close() override
    {
        ShowWindow(Hwnd(), SW_HIDE);
        if (OnClosed)
            OnClosed();
    }

    void ApplySkin(std::shared_ptr<TSkinFrame> Frame) override
    {
        skin_ = std::make_unique<SkinnedFrame>(std::move(Frame));
        Place();
        RedrawWindow(Hwnd(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }

    HBRUSH Background() const override { return skin_ ? skin_->Background() : GetSysColorBrush(COLOR_BTNFACE); }
    HFONT Font() const override
    {
        return font_ ? font_.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }

    bool MoveFocus(bool Backward) override
    {
        const auto order = Focusable();
        if (order.empty())
            return false;
        const HWND focus = GetFocus();
        const auto n = static_cast<int>(order.size());
        int at = -1;
        for (int i = 0; i < n; ++i)
            if (order[i]->Holds(focus))
                at = i;
        const int next = at < 0 ? (Backward ? n - 1 : 0) : (at + (Backward ? n - 1 : 1)) % n;
        order[next]->Focus();
        return true;
    }

    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override
    {
        LRESULT result = 0;
        if (skin_ && skin_->Handle(Wnd, Msg, W, L, result))
            return result;
        if (ForwardButtonMessage(Msg, W, L, result))
            return result;
        switch (Msg) {
        case WM_CLOSE:
            Close();
            return 0;
        case WM_ACTIVATE:
            // The control that had the focus gets it back with the window.
            if (LOWORD(W) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus && IsChild(Wnd, focus))
                    lastFocus_ = focus;
            } else if (lastFocus_ && IsWindow(lastFocus_) && IsChild(Wnd, lastFocus_)) {
                SetFocus(lastFocus_);
                return 0;
            }
            break;
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(Wnd, &r);
            FillRect(reinterpret_cast<HDC>(W), &r, Background());
            return 1;
        }
        case WM_APPCOMMAND:
            // Sent to the focused window, passed up to this one unless a
            // window on the way took it.
            if (OfferMediaCommand(Wnd, L))
                return TRUE;
            break;
        case WM_GETMINMAXINFO: {
            // The system cuts a window down to a screen smaller than it; this
            // one keeps its size, its top-left corner on the screen.
            auto* limits = reinterpret_cast<MINMAXINFO*>(L);
            const TSize outer = OuterSize();
            limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, outer.Width);
            limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, outer.Height);
            return 0;
        }
        }
        return DefWindowProcW(Wnd, Msg, W, L);
    }

private:
    DWORD Style() const
    {
        DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
        if (!fixed_)
            style |= WS_THICKFRAME;
        if (icons_ & backend::kSystemMenu) {
            style |= WS_SYSMENU;
            if (icons_ & backend::kMinimize)
                style |= WS_MINIMIZEBOX;
            if (!fixed_ && (icons_ & backend::kMaximize))
                style |= WS_MAXIMIZEBOX;
        }
        return style;
    }

    void Restyle()
    {
        const DWORD visible = GetWindowLongW(Hwnd(), GWL_STYLE) & WS_VISIBLE;
        SetWindowLongW(Hwnd(), GWL_STYLE, Style() | visible);
        Place();
    }

    // The outer top-left corner at the bounds' position, the client area of
    // the bounds' size: the frame (the system's or the skin's) goes around it.
    void Place()
    {
        const TSize outer = OuterSize();
        SetWindowPos(Hwnd(), nullptr, bounds_.Left, bounds_.Top, outer.Width, outer.Height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }

    // The controls that take the focus, in tab order, containers opened.
    std::vector<Control*> Focusable() const
    {
        std::vector<Control*> out;
        Collect(order_, out);
        return out;
    }

    static void Collect(const std::vector<backend::ControlPeer*>& Order, std::vector<Control*>& Out)
    {
        for (backend::ControlPeer* peer : Order) {
            Control* c = ControlOf(peer);
            if (!c || !IsWindowVisible(c->Hwnd()) || !IsWindowEnabled(c->Hwnd()))
                continue;
            if (const auto* children = c->FocusOrder())
                Collect(*children, Out);
            else
                Out.push_back(c);
        }
    }

    UniqueWindow window_;
    backend::Bounds bounds_;
    bool fixed_ = false;
    unsigned icons_ = backend::kSystemMenu | backend::kMinimize | backend::kMaximize;
    UniqueFont font_;
    std::unique_ptr<SkinnedFrame> skin_;
    std::vector<backend::ControlPeer*> order_;
    HWND lastFocus_ = nullptr;
};

}  // namespace

}  // namespace win32

namespace {

BOOL CALLBACK AddWorkArea(HMONITOR Monitor, HDC, LPRECT, LPARAM Areas)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(Monitor, &info)) {
        const RECT& w = info.rcWork;
        reinterpret_cast<std::vector<backend::Bounds>*>(Areas)->push_back(
            {w.left, w.top, w.right - w.left, w.bottom - w.top});
    }
    return TRUE;
}

}  // namespace

// Every monitor's work area, as a program that is not DPI-aware sees it: in
// the system's scaled coordinates, the same as the form's bounds.
std::vector<backend::Bounds> backend::WorkAreas()
{
    std::vector<Bounds> areas;
    EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

std::unique_ptr<backend::FormPeer> backend::CreateFormPeer()
{
    return std::make_unique<win32::Form>();
}

std::unique_ptr<backend::PanelPeer> backend::CreatePanelPeer()
{
    return std::make_unique<win32::Panel>();
}
