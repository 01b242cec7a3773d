// Timers: a system timer on a message-only window of the timer's own.
#include "Win32.h"

namespace {

class TimerWindow final : public backend::TimerPeer, public win32::Window {
public:
    TimerWindow()
        : window_(win32::CreateObjectWindow(*this, win32::WindowClass(L"RuriveTimer"), 0, 0, HWND_MESSAGE))
    {
        if (!window_)
            throw EOutOfResources("Not enough timers available");
    }
    ~TimerWindow() override { Stop(); }

    bool Start(unsigned Milliseconds, std::function<void()> Tick) override
    {
        Stop();
        tick_ = std::move(Tick);
        running_ = SetTimer(window_.get(), kId, Milliseconds, nullptr) != 0;
        return running_;
    }

    void Stop() override
    {
        if (running_)
            KillTimer(window_.get(), kId);
        running_ = false;
    }

    LRESULT WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override
    {
        if (Msg == WM_TIMER && W == kId) {
            // Called through a copy: Tick may start the timer afresh, which
            // replaces tick_ while it runs.
            if (running_ && tick_) {
                const std::function<void()> tick = tick_;
                tick();
            }
            return 0;
        }
        return DefWindowProcW(Wnd, Msg, W, L);
    }

private:
    static constexpr UINT_PTR kId = 1;
    win32::UniqueWindow window_;
    std::function<void()> tick_;
    bool running_ = false;
};

}  // namespace

std::unique_ptr<backend::TimerPeer> backend::CreateTimerPeer()
{
    return std::make_unique<TimerWindow>();
}
