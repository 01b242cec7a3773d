// What the backend-contract suite needs to see of a backend beyond the
// contract itself: one probe per backend, looking at the native side.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace contract {

struct BoxSeen {
    enum Kind { NoIcon, ErrorIcon, InformationIcon } Icon = NoIcon;
    std::string Title, Text;
    int Buttons = 0;
    bool Modal = false;
};

class Probe {
public:
    virtual ~Probe() = default;
    // Runs the backend's event loop for about Duration (the dummy backend
    // fires its timers as that much time would).
    virtual void RunFor(std::chrono::milliseconds Duration) = 0;
    // Shows Form and waits until the native side has it on screen.
    virtual void ShowAndSettle(backend::FormPeer& Form) = 0;
    // A child's place and size in its parent's client area, as the native
    // side has it.
    virtual backend::Bounds Placed(const backend::ControlPeer& Child) = 0;
    // The form's outer top-left on the screen and its client area's size.
    virtual backend::Bounds Window(const backend::FormPeer& Form) = 0;
    // The whole window on the screen, its frame included.
    virtual backend::Bounds Outer(const backend::FormPeer& Form) = 0;
    // A click by the user at (X, Y) of Form's client area; returns once the
    // click has been handled.
    virtual void ClickAt(const backend::FormPeer& Form, int X, int Y) = 0;
    // Presses Tab (Shift+Tab when not Forward) Count times in Form and
    // returns, after each press, which of Known holds the focus (null when
    // none of them does).
    virtual std::vector<const backend::ControlPeer*> Tab(const backend::FormPeer& Form,
                                                         const std::vector<const backend::ControlPeer*>& Known,
                                                         int Count, bool Forward) = 0;
    // Presses a key (Space or Enter) while Peer has the focus.
    virtual void PressKey(const backend::FormPeer& Form, const backend::ControlPeer& Peer, bool Enter) = 0;
    // The caption the native side shows.
    virtual std::string Caption(const backend::ControlPeer& Peer) = 0;
    // The colour (0xRRGGBB) drawn at (X, Y) of a control; nullopt where the
    // backend draws nothing.
    virtual std::optional<std::uint32_t> Pixel(const backend::ControlPeer& Peer, int X, int Y) = 0;
    // Runs Show, which opens a modal box, and returns what the box showed;
    // the probe closes it with its OK button.
    virtual BoxSeen WatchBox(const std::function<void()>& Show) = 0;
};

std::unique_ptr<Probe> MakeProbe();

}  // namespace contract
