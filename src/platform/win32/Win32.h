// What the Win32 backend's files share: text conversion, owners of system
// handles and COM references, the program's hidden windows, the drawing of
// decoded images and the routing of keystrokes. Only the backend includes it.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "../Backend.h"

// The platform identifier GetVersionExA reports (2: the NT family), read
// before main; 0 when the call fails.
extern int Win32Platform;

namespace win32 {

std::wstring Widen(std::string_view Utf8);
std::string Narrow(std::wstring_view Utf16);

// Hands the exception being handled to the program's error report (call
// only inside a catch block); never throws.
void ReportException() noexcept;

// Runs Body and returns what it returns; an exception from it goes to the
// error report and Fallback is returned instead. Every window procedure and
// COM method runs its work through this: no exception may leave them, since
// the i686 build's unwinding (DWARF-2) cannot cross the system's frames
// between DispatchMessage or the control and our code.
template <class R, class Body>
R Guarded(R Fallback, Body&& B) noexcept
{
    try {
        return B();
    } catch (...) {
        ReportException();
        return Fallback;
    }
}

// The main thread's apartment with OLE: entered by the first holder, left
// when the last lets go. The application holds it from Initialize on until
// static destruction, each web view for as long as it lives, so that OLE
// outlives every control whatever the order of destruction.
std::shared_ptr<const void> HoldApartment();

// Owners of handles: each frees its handle the one way the system wants.
struct WindowCloser {
    void operator()(HWND H) const { DestroyWindow(H); }
};
struct GdiCloser {
    void operator()(HGDIOBJ H) const { DeleteObject(H); }
};
struct DcCloser {
    void operator()(HDC H) const { DeleteDC(H); }
};
struct IconCloser {
    void operator()(HICON H) const { DestroyIcon(H); }
};
struct MenuCloser {
    void operator()(HMENU H) const { DestroyMenu(H); }
};
template <class H, class Closer>
using Unique = std::unique_ptr<std::remove_pointer_t<H>, Closer>;
using UniqueWindow = Unique<HWND, WindowCloser>;
using UniqueBitmap = Unique<HBITMAP, GdiCloser>;
using UniqueFont = Unique<HFONT, GdiCloser>;
using UniqueBrush = Unique<HBRUSH, GdiCloser>;
using UniqueDC = Unique<HDC, DcCloser>;
using UniqueIcon = Unique<HICON, IconCloser>;
using UniqueMenu = Unique<HMENU, MenuCloser>;

// One counted reference to a COM object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& Other) : p_(Other.p_)
    {
        if (p_)
            p_->AddRef();
    }
    ComPtr(ComPtr&& Other) noexcept : p_(std::exchange(Other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr Other) noexcept
    {
        std::swap(p_, Other.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over a reference the caller already holds.
    static ComPtr Adopt(T* P)
    {
        ComPtr c;
        c.p_ = P;
        return c;
    }
    void Reset()
    {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // For an out-parameter that hands over a reference.
    T** Receive()
    {
        Reset();
        return &p_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

HINSTANCE Instance();
// The hidden application window: owner of the error boxes and parent of
// the shell's launch.
HWND ApplicationWindow();
// The hidden window that holds child windows not yet placed in a parent.
HWND ParkingWindow();
// The application's icons (big and small), null until it has one.
HICON ApplicationIcon(bool Small);

// Windows whose procedure is a method: the object comes with WM_NCCREATE.
class Window {
public:
    virtual ~Window() = default;
    virtual LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) = 0;
};
// Registers (once) a window class that dispatches to Window objects.
const wchar_t* WindowClass(const wchar_t* Name, UINT Style = 0);
HWND CreateObjectWindow(Window& Owner, const wchar_t* Class, DWORD Style, DWORD ExStyle, HWND Parent,
                        const wchar_t* Title = L"");
Window* WindowObject(HWND Wnd);

// A control of the backend: the window it lives in and how it takes focus.
class Control {
public:
    virtual ~Control() = default;
    virtual HWND Hwnd() const = 0;
    virtual void Focus() { SetFocus(Hwnd()); }
    // A container's children in tab order; null for a control that takes
    // the focus itself.
    virtual const std::vector<backend::ControlPeer*>* FocusOrder() const { return nullptr; }
    // Whether Wnd is this control's window or inside it.
    bool Holds(HWND Wnd) const { return Wnd && (Wnd == Hwnd() || IsChild(Hwnd(), Wnd)); }
};
Control* ControlOf(const backend::ControlPeer* Peer);

// A control in a child window: placed in its parent's client area, parked
// in the hidden parking window while it has no parent.
class ChildWindowPeer : public virtual backend::ControlPeer, public Control {
public:
    void SetBounds(const backend::Bounds& B) override;
    void SetParent(backend::ContainerPeer* Parent) override;
    void* Handle() const override { return Hwnd(); }

protected:
    // After the window has moved or been resized.
    virtual void Moved() {}
    const backend::Bounds& Placement() const { return bounds_; }

private:
    backend::Bounds bounds_;
};

// What a form provides to the controls inside it.
class FormWindow {
public:
    virtual ~FormWindow() = default;
    virtual HBRUSH Background() const = 0;
    virtual HFONT Font() const = 0;
    // Moves the keyboard focus to the next control in the tab order, or the
    // previous one; false when the window has no control that takes it.
    virtual bool MoveFocus(bool Backward) = 0;
};
// The form that holds Wnd, or null.
FormWindow* FormOf(HWND Wnd);
// The background of Wnd's form; the system's button face outside one.
HBRUSH BackgroundOf(HWND Wnd);

// A push button's window procedure forwards its owner-drawn paint and click
// notifications, which the system sends to the parent, back to the button.
bool ForwardButtonMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result);

// A WM_APPCOMMAND (Command, its lParam) that reached the top-level Window:
// a media command goes to the views inside it. True when one took it.
bool OfferMediaCommand(HWND Window, LPARAM Command);

// Keystrokes for an embedded browser: offered first to the in-place active
// object of the view that holds the focus. True when it took the key.
bool OfferKeyToBrowser(MSG& Msg);
// A click of the user's: the view it lands in notes it, for the download
// it may start.
void NoteClickInBrowser(const MSG& Msg);
// The top-level window Frame was activated or deactivated: the browser
// controls in it hear so, as from their frame.
void FrameActivatedForBrowsers(HWND Frame, bool Active);

// The text of a failure code a call just returned: the object's own
// description, or the system's.
std::string ErrorText(HRESULT Code);
// The system's text for a failure code, or its number where it has none.
std::string SystemErrorText(HRESULT Code);

// A font of Face at Height (negative: character height in pixels) that can
// show Chinese: Face when it has the characters, otherwise the first of a
// few fonts known to have them.
UniqueFont CreateUiFont(const std::string& Face, int Height, bool Bold = false, bool Italic = false,
                        bool Underline = false, bool StrikeOut = false);

COLORREF ColorOf(const TSkinColor& C);

// Draws Source of Picture stretched into Dest, blending its alpha.
void DrawImage(HDC Dc, const backend::Image& Picture, const TRect& Source, const TRect& Dest);
void DrawBlits(HDC Dc, const TSkinImages& Images, const std::vector<TSkinBlit>& Blits);

// A device context and bitmap of Width x Height to draw into before one
// copy to the screen.
class Buffer {
public:
    Buffer(HDC Screen, int Width, int Height);
    ~Buffer();
    HDC Dc() const { return dc_.get(); }

private:
    UniqueDC dc_;
    UniqueBitmap bitmap_;
    HGDIOBJ old_;
};

}  // namespace win32

// A decoded picture: a 32-bit top-down DIB section with premultiplied alpha.
struct backend::Image {
    win32::UniqueBitmap Bitmap;
    int Width = 0, Height = 0;
};

namespace win32 {

// A form's skinned frame: draws it in the window's non-client area, which it
// makes exactly the frame's size, and turns pointer events and Alt keys over
// it into the frame's actions.
class SkinnedFrame {
public:
    explicit SkinnedFrame(std::shared_ptr<TSkinFrame> Frame);
    const TSkinFrame& Frame() const { return *frame_; }
    HBRUSH Background() const { return background_.get(); }
    // Handles Msg for the form's window Wnd; true when it did, with Result.
    bool Handle(HWND Wnd, UINT Msg, WPARAM W, LPARAM L, LRESULT& Result);
    void Paint(HWND Wnd);

private:
    POINT ToFrame(HWND Wnd, POINT Screen) const;
    void Act(HWND Wnd, TSkinAction Action, POINT Screen, bool FromMenu);
    void ShowMenu(HWND Wnd, POINT Screen);

    std::shared_ptr<TSkinFrame> frame_;
    UniqueBrush background_;
    UniqueFont font_;
    bool active_ = true, tracking_ = false, pressing_ = false;
};

// An empty picture of Width x Height and its pixels (BGRA, premultiplied).
std::shared_ptr<backend::Image> NewImage(int Width, int Height, std::uint32_t*& Pixels);
}  // namespace win32
