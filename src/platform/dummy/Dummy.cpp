#include "Dummy.h"

#include <algorithm>

#include "../Classes.h"
#include "../SkinPackage.h"

namespace dummy {

std::string NavigateFailure;
bool TrimSupported = false;
backend::StoredSettings Settings;
bool WriteFails = false;
std::vector<backend::Bounds> WorkAreas = {{0, 0, 1920, 1080}};

namespace {

unsigned long long now = 0;  // simulated milliseconds
bool quitRequested = false;

std::vector<TimerPeer*>& Timers()
{
    static std::vector<TimerPeer*> timers;
    return timers;
}

}  // namespace

TimerPeer::TimerPeer()
{
    Timers().push_back(this);
}

TimerPeer::~TimerPeer()
{
    auto& t = Timers();
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

bool TimerPeer::Start(unsigned Milliseconds, std::function<void()> T)
{
    if (RefuseTimers)
        return false;
    Journal().push_back("TimerStart " + std::to_string(Milliseconds));
    Interval = Milliseconds;
    Tick = std::move(T);
    Running = true;
    Due = now + Milliseconds;
    ++Starts;
    return true;
}

void AdvanceTime(unsigned Milliseconds)
{
    const unsigned long long until = now + Milliseconds;
    for (;;) {
        TimerPeer* next = nullptr;
        for (TimerPeer* t : Timers())
            if (t->Running && t->Interval > 0 && t->Due <= until && (!next || t->Due < next->Due))
                next = t;
        if (!next)
            break;
        now = std::max(now, next->Due);
        next->Due = now + next->Interval;
        next->Fire();
    }
    now = std::max(now, until);
}

unsigned long long Now()
{
    return now;
}

std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

void Reset()
{
    Journal().clear();
    NavigateFailure.clear();
    TimerPeer::RefuseTimers = false;
    quitRequested = false;
    TrimSupported = false;
    Settings = {};
    WriteFails = false;
    WorkAreas = {{0, 0, 1920, 1080}};
}

void ControlPeer::SetParent(backend::ContainerPeer* P)
{
    if (auto* old = dynamic_cast<ContainerPeer*>(Parent))
        old->Children.erase(std::remove(old->Children.begin(), old->Children.end(), this), old->Children.end());
    Parent = P;
    if (auto* now = dynamic_cast<ContainerPeer*>(Parent))
        now->Children.push_back(this);
}

void ButtonPeer::SetGlyph(std::span<const unsigned char> B)
{
    // File header (14 bytes) and info header size; pixels inside the file.
    auto u32 = [&](std::size_t At) { return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | static_cast<unsigned>(B[At + 3]) << 24; };
    if (B.size() < 54 || B[0] != 'B' || B[1] != 'M' || u32(10) >= B.size() || u32(14) < 40)
        throw EReadError("Invalid glyph: not a bitmap");
    Glyph.assign(B.begin(), B.end());
}

void WebViewPeer::Navigate(const std::u16string& URL)
{
    Journal().push_back("Navigate");
    if (!NavigateFailure.empty())
        throw EWebBrowserError(NavigateFailure);
    Navigations.push_back(URL);
}

backend::PageBox WebViewPeer::Dialog(const backend::PageDialog& D)
{
    backend::PageBox box;
    if (OnPageDialog)
        box = OnPageDialog(D);
    Journal().push_back(std::string(box.Symbol == backend::PageBox::Warning ? "WarningBox " : "QuestionBox ") +
                        box.Title + ": " + D.Text);
    return box;
}

}  // namespace dummy

namespace backend {

bool MemoryTrimSupported()
{
    return dummy::TrimSupported;
}

void TrimWorkingSet()
{
    dummy::Journal().push_back("Trim");
}

void LaunchBrowser(const std::string& Address)
{
    dummy::Journal().push_back("Launch " + Address);
}

// Without a toolkit nothing is drawn: an image is only its size, read from
// the PNG header. A file without that header stands for one a toolkit could
// not decode.
struct Image {
    TSize Size;
};

std::shared_ptr<const Image> DecodeImage(std::span<const unsigned char> Png)
{
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (Png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), Png.begin()) ||
        !std::equal(Png.begin() + 12, Png.begin() + 16, "IHDR"))
        throw ESkinError("The skin's image is damaged");
    auto be32 = [&](std::size_t At) {
        return static_cast<int>(static_cast<unsigned>(Png[At]) << 24 | Png[At + 1] << 16 | Png[At + 2] << 8 |
                                Png[At + 3]);
    };
    return std::make_shared<Image>(Image{{be32(16), be32(20)}});
}

TSize ImageSize(const Image& Picture)
{
    return Picture.Size;
}

void ShowMessageBox(const std::string& Title, const std::string& Text)
{
    dummy::Journal().push_back("MessageBox " + Title + ": " + Text);
}

std::unique_ptr<FormPeer> CreateFormPeer()
{
    return std::make_unique<dummy::FormPeer>();
}

std::unique_ptr<PanelPeer> CreatePanelPeer()
{
    return std::make_unique<dummy::PanelPeer>();
}

std::unique_ptr<TimerPeer> CreateTimerPeer()
{
    return std::make_unique<dummy::TimerPeer>();
}

std::unique_ptr<ButtonPeer> CreateButtonPeer()
{
    return std::make_unique<dummy::ButtonPeer>();
}

std::unique_ptr<WebViewPeer> CreateWebViewPeer()
{
    return std::make_unique<dummy::WebViewPeer>();
}

std::unique_ptr<SystemWatchPeer> CreateSystemWatchPeer()
{
    return std::make_unique<dummy::SystemWatchPeer>();
}

void Initialize()
{
    dummy::Journal().push_back("Initialize");
}

// Runs the timers in simulated time until Quit(), for at most ten simulated
// seconds: a test's loop ends even when nothing quits it.
void RunLoop()
{
    dummy::Journal().push_back("RunLoop");
    for (int step = 0; step < 1000 && !dummy::quitRequested; ++step)
        dummy::AdvanceTime(10);
    dummy::quitRequested = false;
}

void Quit()
{
    dummy::Journal().push_back("Quit");
    dummy::quitRequested = true;
}

void ProcessPending()
{
    dummy::Journal().push_back("ProcessPending");
}

void ShowErrorBox(const std::string& Title, const std::string& Text)
{
    dummy::Journal().push_back("ErrorBox " + Title + ": " + Text);
}

void ShowFatalBox(const std::string& Title, const std::string& Text)
{
    dummy::Journal().push_back("FatalBox " + Title + ": " + Text);
}

StoredSettings ReadSettings()
{
    return dummy::Settings;
}

bool WriteSettings(const std::string& Text)
{
    if (dummy::WriteFails)
        return false;
    dummy::Settings = {StoredSettings::Read, Text};
    return true;
}

std::vector<Bounds> WorkAreas()
{
    return dummy::WorkAreas;
}

std::string ModuleName()
{
    return "dummy-module";
}

void SetApplicationTitle(const std::string& Title) {}

void SetApplicationIcon(std::span<const unsigned char> IconFile)
{
    dummy::Journal().push_back("Icon " + std::to_string(IconFile.size()));
}

}  // namespace backend
