// The probe of the dummy backend: it reads what the peers recorded, and
// plays the user's part (hit-testing clicks, walking the tab order) the way
// a toolkit does with what it was told.
#include <algorithm>

#include "Probe.h"
#include "platform/dummy/Dummy.h"

namespace contract {
namespace {

using dummy::ContainerPeer;

bool Clicked(const ContainerPeer& Container, int X, int Y)
{
    // Topmost first; a child is hit only inside its parent's client area.
    for (auto it = Container.Children.rbegin(); it != Container.Children.rend(); ++it) {
        auto* child = dynamic_cast<dummy::ControlPeer*>(*it);
        const backend::Bounds& b = child->Bounds;
        if (X < b.Left || X >= b.Left + b.Width || Y < b.Top || Y >= b.Top + b.Height)
            continue;
        if (auto* button = dynamic_cast<dummy::ButtonPeer*>(child)) {
            button->Click();
            return true;
        }
        if (auto* inner = dynamic_cast<ContainerPeer*>(child))
            return Clicked(*inner, X - b.Left, Y - b.Top);
        return true;
    }
    return false;
}

// The controls that take focus, in tab order, containers' children in
// their container's place.
void FocusChain(const backend::ControlPeer* Peer, std::vector<const backend::ControlPeer*>& Chain)
{
    if (auto* container = dynamic_cast<const ContainerPeer*>(Peer)) {
        for (const backend::ControlPeer* child : container->FocusOrder)
            FocusChain(child, Chain);
        return;
    }
    Chain.push_back(Peer);
}

class DummyProbe final : public Probe {
public:
    void RunFor(std::chrono::milliseconds Duration) override
    {
        dummy::AdvanceTime(static_cast<unsigned>(Duration.count()));
    }

    // Showing a form gives the focus to the first control of its tab order.
    void ShowAndSettle(backend::FormPeer& Form) override
    {
        Form.Show();
        focus_ = 0;
    }

    backend::Bounds Placed(const backend::ControlPeer& Child) override
    {
        return dynamic_cast<const dummy::ControlPeer&>(Child).Bounds;
    }

    backend::Bounds Window(const backend::FormPeer& Form) override
    {
        return dynamic_cast<const dummy::FormPeer&>(Form).Bounds;
    }

    backend::Bounds Outer(const backend::FormPeer& Form) override
    {
        const backend::Bounds& b = dynamic_cast<const dummy::FormPeer&>(Form).Bounds;
        const TSize size = Form.OuterSize();
        return {b.Left, b.Top, size.Width, size.Height};
    }

    void ClickAt(const backend::FormPeer& Form, int X, int Y) override
    {
        Clicked(dynamic_cast<const dummy::FormPeer&>(Form), X, Y);
    }

    std::vector<const backend::ControlPeer*> Tab(const backend::FormPeer& Form,
                                                 const std::vector<const backend::ControlPeer*>& Known, int Count,
                                                 bool Forward) override
    {
        std::vector<const backend::ControlPeer*> chain;
        FocusChain(&Form, chain);
        std::vector<const backend::ControlPeer*> seen;
        if (chain.empty())
            return std::vector<const backend::ControlPeer*>(Count, nullptr);
        const int n = static_cast<int>(chain.size());
        for (int i = 0; i < Count; ++i) {
            focus_ = focus_ < 0 ? (Forward ? 0 : n - 1) : ((focus_ + (Forward ? 1 : -1)) % n + n) % n;
            const backend::ControlPeer* p = chain[focus_];
            seen.push_back(std::find(Known.begin(), Known.end(), p) != Known.end() ? p : nullptr);
        }
        return seen;
    }

    void PressKey(const backend::FormPeer&, const backend::ControlPeer& Peer, bool) override
    {
        const_cast<dummy::ButtonPeer&>(dynamic_cast<const dummy::ButtonPeer&>(Peer)).Click();
    }

    std::string Caption(const backend::ControlPeer& Peer) override
    {
        if (auto* form = dynamic_cast<const dummy::FormPeer*>(&Peer))
            return form->Caption;
        return dynamic_cast<const dummy::ButtonPeer&>(Peer).Caption;
    }

    std::optional<std::uint32_t> Pixel(const backend::ControlPeer&, int, int) override { return std::nullopt; }

    BoxSeen WatchBox(const std::function<void()>& Show) override
    {
        const std::size_t before = dummy::Journal().size();
        Show();
        BoxSeen seen;
        for (std::size_t i = before; i < dummy::Journal().size(); ++i) {
            const std::string& entry = dummy::Journal()[i];
            for (auto [prefix, icon] : {std::pair{"ErrorBox ", BoxSeen::ErrorIcon}, {"MessageBox ", BoxSeen::InformationIcon}}) {
                const std::string p = prefix;
                if (entry.rfind(p, 0) != 0)
                    continue;
                const std::size_t colon = entry.find(": ", p.size());
                seen.Icon = icon;
                seen.Title = entry.substr(p.size(), colon - p.size());
                seen.Text = entry.substr(colon + 2);
                seen.Buttons = 1;
                seen.Modal = true;
            }
        }
        return seen;
    }

    // The page's requests, as the dummy engine reports them.

    std::optional<bool> PageRequestGoesAhead(backend::FormPeer&, backend::WebViewPeer& View,
                                             PageRequest Request) override
    {
        dummy::WebViewPeer& view = Dummy(View);
        switch (Request) {
        case PageRequest::NewWindow: return view.NewWindow();
        case PageRequest::Print: return view.Print();
        case PageRequest::CloseWindow: return view.CloseRequest();
        }
        return std::nullopt;
    }

    bool DownloadGoesOn(backend::FormPeer&, backend::WebViewPeer& View, bool Clicked) override
    {
        return Dummy(View).Download(Clicked);
    }

    BoxSeen PageDialogBox(backend::FormPeer&, backend::WebViewPeer& View, backend::PageDialog::Kind Kind,
                          const std::string& Text) override
    {
        backend::PageDialog dialog;
        dialog.What = Kind;
        dialog.Text = Text;
        const backend::PageBox box = Dummy(View).Dialog(dialog);
        BoxSeen seen;
        seen.Icon = box.Symbol == backend::PageBox::Warning ? BoxSeen::WarningIcon : BoxSeen::QuestionIcon;
        seen.Title = box.Title;
        seen.Text = Text;
        seen.Buttons = box.CanCancel ? 2 : 1;
        return seen;
    }

    std::optional<bool> KeyReachesPage(backend::FormPeer&, backend::WebViewPeer& View,
                                       const backend::Keystroke& Key) override
    {
        return Dummy(View).Key(Key);
    }

    std::u16string FailingAddress(const backend::LoadError& Error) override
    {
        failure_ = Error;
        return u"http://app.rurive.com/dodor/fm/";
    }

    std::string PageShownForFailure(backend::FormPeer&, backend::WebViewPeer& View) override
    {
        Dummy(View).FailLoad(failure_);
        return Dummy(View).Shown;
    }

    // The dummy backend runs no page; what it is told and what it reports
    // are its peers' fields and calls.

    std::optional<bool> Silenced(backend::WebViewPeer& View) override { return Dummy(View).Paused; }
    std::optional<double> VolumeLimit(backend::WebViewPeer& View) override
    {
        const auto& limits = Dummy(View).VolumeLimits;
        return limits.empty() ? 1.0 : limits.back();
    }

    bool SendMediaCommand(backend::FormPeer&, backend::WebViewPeer& View,
                          backend::WebViewPeer::MediaCommand What) override
    {
        Dummy(View).Command(What);
        return true;
    }

    bool AnnounceNetworkUp(backend::SystemWatchPeer& Watch, const std::function<bool()>&) override
    {
        dynamic_cast<dummy::SystemWatchPeer&>(Watch).NetworkUp();
        return true;
    }

    bool AnnouncePower(backend::SystemWatchPeer& Watch, bool Sleeping, const std::function<bool()>&) override
    {
        // The dummy system says only that the machine woke.
        if (!Sleeping)
            dynamic_cast<dummy::SystemWatchPeer&>(Watch).Resumed();
        return true;
    }

private:
    static dummy::WebViewPeer& Dummy(backend::WebViewPeer& View) { return dynamic_cast<dummy::WebViewPeer&>(View); }

    int focus_ = -1;
    backend::LoadError failure_;
};

}  // namespace

std::unique_ptr<Probe> MakeProbe()
{
    return std::make_unique<DummyProbe>();
}

}  // namespace contract
