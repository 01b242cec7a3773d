#include "SkinLayout.h"

#include <algorithm>

#include "Backend.h"

namespace {

int Index(TSkinImageId Id)
{
    return static_cast<int>(Id);
}

std::string SizeText(TSize S)
{
    return std::to_string(S.Width) + " x " + std::to_string(S.Height);
}

}  // namespace

TSkinImages::TSkinImages(const TSkinPackage& Package)
{
    const TSkinLook& l = Package.Look;
    const std::pair<TSkinImageId, const std::string*> names[] = {
        {TSkinImageId::Title, &l.TitleImage},         {TSkinImageId::Close, &l.CloseImage},
        {TSkinImageId::Maximize, &l.MaximizeImage},   {TSkinImageId::Restore, &l.RestoreImage},
        {TSkinImageId::Minimize, &l.MinimizeImage},   {TSkinImageId::FrameLeft, &l.FrameLeftImage},
        {TSkinImageId::FrameRight, &l.FrameRightImage}, {TSkinImageId::FrameBottom, &l.FrameBottomImage},
        {TSkinImageId::Button, &l.ButtonImage}};
    for (const auto& [id, name] : names) {
        images_[Index(id)] = backend::DecodeImage(Package.File(*name));
        sizes_[Index(id)] = backend::ImageSize(*images_[Index(id)]);
    }

    // The size each image must have; 0 where any size serves.
    auto expect = [&](TSkinImageId Id, int Width, int Height) {
        const TSize s = sizes_[Index(Id)];
        if (s.Width <= 0 || s.Height <= 0 || (Width && s.Width != Width) || (Height && s.Height != Height))
            throw ESkinError("The skin's image " + *names[Index(Id)].second + " is " + SizeText(s) + ", not " +
                             SizeText({Width, Height}));
    };
    expect(TSkinImageId::Title, 0, 2 * l.TitleHeight);
    for (TSkinImageId id : {TSkinImageId::Close, TSkinImageId::Maximize, TSkinImageId::Restore, TSkinImageId::Minimize})
        expect(id, 3 * l.CaptionWidth, l.CaptionHeight);
    expect(TSkinImageId::FrameLeft, 2 * l.FrameLeft, 1);
    expect(TSkinImageId::FrameRight, 2 * l.FrameRight, 1);
    expect(TSkinImageId::FrameBottom, 1, 2 * l.FrameBottom);
    const TSize button = sizes_[Index(TSkinImageId::Button)];
    if (button.Height % l.ButtonStates != 0)
        throw ESkinError("The skin's image " + l.ButtonImage + " does not hold " + std::to_string(l.ButtonStates) +
                         " states of one height");
    if (l.ButtonLeft + l.ButtonRight >= button.Width || l.ButtonTop + l.ButtonBottom >= button.Height / l.ButtonStates)
        throw ESkinError("The skin's button borders are larger than its faces");
}

std::vector<TSkinBlit> NineSlice(TSkinImageId Image, const TRect& Source, int Left, int Top, int Right, int Bottom,
                                 const TRect& Dest)
{
    const int sx[] = {Source.Left, Source.Left + Left, Source.Left + Source.Width - Right};
    const int sw[] = {Left, Source.Width - Left - Right, Right};
    const int sy[] = {Source.Top, Source.Top + Top, Source.Top + Source.Height - Bottom};
    const int sh[] = {Top, Source.Height - Top - Bottom, Bottom};
    const int dx[] = {Dest.Left, Dest.Left + Left, Dest.Left + Dest.Width - Right};
    const int dw[] = {Left, Dest.Width - Left - Right, Right};
    const int dy[] = {Dest.Top, Dest.Top + Top, Dest.Top + Dest.Height - Bottom};
    const int dh[] = {Top, Dest.Height - Top - Bottom, Bottom};
    std::vector<TSkinBlit> blits;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (sw[col] > 0 && sh[row] > 0 && dw[col] > 0 && dh[row] > 0)
                blits.push_back({Image, {sx[col], sy[row], sw[col], sh[row]}, {dx[col], dy[row], dw[col], dh[row]}});
    return blits;
}

TSkinFrame::TSkinFrame(const TSkinLook& Look, std::shared_ptr<const TSkinImages> Images, TSize Client, bool HasClose,
                       bool HasMinimize, bool HasMaximize, bool HasSystemMenu)
    : look_(Look), images_(std::move(Images)), client_(Client), close_(HasClose), minimize_(HasMinimize),
      maximize_(HasMaximize), hasMenu_(HasSystemMenu)
{
}

TSize TSkinFrame::Outer() const
{
    return {look_.FrameLeft + client_.Width + look_.FrameRight, look_.TitleHeight + client_.Height + look_.FrameBottom};
}

TRect TSkinFrame::Client() const
{
    return {look_.FrameLeft, look_.TitleHeight, client_.Width, client_.Height};
}

TRect TSkinFrame::TitleBar() const
{
    return {0, 0, Outer().Width, look_.TitleHeight};
}

TRect TSkinFrame::LeftEdge() const
{
    return {0, look_.TitleHeight, look_.FrameLeft, client_.Height};
}

TRect TSkinFrame::RightEdge() const
{
    return {look_.FrameLeft + client_.Width, look_.TitleHeight, look_.FrameRight, client_.Height};
}

TRect TSkinFrame::BottomEdge() const
{
    return {0, look_.TitleHeight + client_.Height, Outer().Width, look_.FrameBottom};
}

bool TSkinFrame::HasButton(TCaptionButton B) const
{
    switch (B) {
    case TCaptionButton::Close:
        return close_;
    case TCaptionButton::Minimize:
        return minimize_;
    case TCaptionButton::Maximize:
        return maximize_;
    }
    return false;
}

TRect TSkinFrame::ButtonRect(TCaptionButton B) const
{
    // Offsets are right-aligned: from the window's right edge to the button's left.
    const int offset = B == TCaptionButton::Close      ? look_.CloseOffset
                       : B == TCaptionButton::Minimize ? look_.MinimizeOffset
                                                       : look_.MaximizeOffset;
    return {Outer().Width - offset, look_.CaptionTop, look_.CaptionWidth, look_.CaptionHeight};
}

std::optional<TCaptionButton> TSkinFrame::ButtonAt(int X, int Y) const
{
    for (TCaptionButton b : {TCaptionButton::Close, TCaptionButton::Maximize, TCaptionButton::Minimize})
        if (HasButton(b) && ButtonRect(b).Contains(X, Y))
            return b;
    return std::nullopt;
}

std::vector<TSystemMenuItem> TSkinFrame::SystemMenu() const
{
    // The usual entries; a window without a maximise box cannot be
    // restored, sized or maximised.
    std::vector<TSystemMenuItem> menu = {
        {"还原(_R)", "", false, TSkinAction::None},
        {"移动(_M)", "", true, TSkinAction::BeginMove},
        {"大小(_S)", "", false, TSkinAction::None},
        {"最小化(_N)", "", minimize_, TSkinAction::Minimize},
        {"最大化(_X)", "", false, TSkinAction::None},
        {"", "", false, TSkinAction::None},
        {"关闭(_C)", "Alt+F4", close_, TSkinAction::Close},
    };
    if (programMenu_) {
        std::vector<TSystemMenuItem> own = programMenu_();
        if (!own.empty()) {
            menu.push_back({"", "", false, TSkinAction::None});
            for (TSystemMenuItem& item : own)
                menu.push_back(std::move(item));
        }
    }
    return menu;
}

TSkinFramePaint TSkinFrame::Paint(bool Active) const
{
    TSkinFramePaint p;
    const TRect title = TitleBar();
    const int th = look_.TitleHeight;
    const TSize titleImage = images_->Size(TSkinImageId::Title);
    p.Blits.push_back({TSkinImageId::Title, {0, Active ? 0 : th, titleImage.Width, th}, title});
    const int state = Active ? 0 : 1;
    p.Blits.push_back({TSkinImageId::FrameLeft, {state * look_.FrameLeft, 0, look_.FrameLeft, 1}, LeftEdge()});
    p.Blits.push_back({TSkinImageId::FrameRight, {state * look_.FrameRight, 0, look_.FrameRight, 1}, RightEdge()});
    p.Blits.push_back({TSkinImageId::FrameBottom, {0, state * look_.FrameBottom, 1, look_.FrameBottom}, BottomEdge()});
    for (TCaptionButton b : {TCaptionButton::Close, TCaptionButton::Maximize, TCaptionButton::Minimize}) {
        if (!HasButton(b))
            continue;
        const int s = pressed_ == b && hot_ == b ? 2 : hot_ == b ? 1 : 0;
        const TSkinImageId image = b == TCaptionButton::Close      ? TSkinImageId::Close
                                   : b == TCaptionButton::Minimize ? TSkinImageId::Minimize
                                                                   : TSkinImageId::Maximize;
        p.Blits.push_back({image, {s * look_.CaptionWidth, 0, look_.CaptionWidth, look_.CaptionHeight}, ButtonRect(b)});
    }
    const int icon = 16;
    p.Icon = {look_.TitleIconLeft, (th - icon) / 2, icon, icon};
    // The caption runs up to the leftmost caption button.
    int right = title.Width;
    for (TCaptionButton b : {TCaptionButton::Close, TCaptionButton::Maximize, TCaptionButton::Minimize})
        if (HasButton(b))
            right = std::min(right, ButtonRect(b).Left);
    p.Caption = {look_.TitleTextLeft, 0, std::max(0, right - look_.TitleTextLeft), th};
    p.FontName = look_.FontName;
    p.FontHeight = look_.FontHeight;
    p.Text = Active ? look_.ActiveTitleText : look_.InactiveTitleText;
    if (Active)
        p.Shadow = look_.TitleShadow;
    return p;
}

TSkinAction TSkinFrame::PointerDown(int X, int Y, int Button, bool Double)
{
    if (Double)
        return TSkinAction::None;  // a fixed window does not maximise
    if (Button == 3)
        return hasMenu_ ? TSkinAction::PopupMenu : TSkinAction::None;
    if (Button != 1)
        return TSkinAction::None;
    pressed_ = ButtonAt(X, Y);
    hot_ = pressed_;
    return pressed_ ? TSkinAction::Redraw : TSkinAction::BeginMove;
}

TSkinAction TSkinFrame::PointerUp(int X, int Y, int Button)
{
    if (Button != 1 || !pressed_)
        return TSkinAction::None;
    const TCaptionButton pressed = *pressed_;
    pressed_.reset();
    if (ButtonAt(X, Y) != pressed)
        return TSkinAction::Redraw;
    switch (pressed) {
    case TCaptionButton::Close:
        return TSkinAction::Close;
    case TCaptionButton::Minimize:
        return TSkinAction::Minimize;
    case TCaptionButton::Maximize:
        return TSkinAction::Redraw;
    }
    return TSkinAction::Redraw;
}

TSkinAction TSkinFrame::PointerMove(int X, int Y)
{
    const auto hot = ButtonAt(X, Y);
    if (hot == hot_)
        return TSkinAction::None;
    hot_ = hot;
    return TSkinAction::Redraw;
}

TSkinAction TSkinFrame::PointerLeave()
{
    if (!hot_)
        return TSkinAction::None;
    hot_.reset();
    return TSkinAction::Redraw;
}

TSkinAction TSkinFrame::AltKey(bool F4, bool Space) const
{
    if (F4 && close_)
        return TSkinAction::Close;
    if (Space && hasMenu_)
        return TSkinAction::PopupMenu;
    return TSkinAction::None;
}

TSkinButtonFace::TSkinButtonFace(const TSkinLook& Look, std::shared_ptr<const TSkinImages> Images)
    : look_(Look), images_(std::move(Images))
{
}

std::vector<TSkinBlit> TSkinButtonFace::Paint(TButtonState State, TSize Size) const
{
    const TSize strip = images_->Size(TSkinImageId::Button);
    const int rowHeight = strip.Height / look_.ButtonStates;
    const int row = std::min(static_cast<int>(State), look_.ButtonStates - 1);
    return NineSlice(TSkinImageId::Button, {0, row * rowHeight, strip.Width, rowHeight}, look_.ButtonLeft,
                     look_.ButtonTop, look_.ButtonRight, look_.ButtonBottom, {0, 0, Size.Width, Size.Height});
}
