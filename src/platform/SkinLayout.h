// The skin's layout: where each piece of the skinned frame and of a
// skinned button face is drawn, from which part of which image, and what a
// pointer event on the frame means. Toolkit-free: a backend draws the
// pieces it is given and reports pointer events.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SkinPackage.h"

namespace backend {
struct Image;
}

struct TSize {
    int Width = 0, Height = 0;
    bool operator==(const TSize&) const = default;
};

struct TRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Contains(int X, int Y) const { return X >= Left && X < Left + Width && Y >= Top && Y < Top + Height; }
    bool operator==(const TRect&) const = default;
};

// The skin's images, by what they show.
enum class TSkinImageId { Title, Close, Maximize, Restore, Minimize, FrameLeft, FrameRight, FrameBottom, Button };
inline constexpr int kSkinImageCount = 9;

// The decoded images of a skin, their sizes checked against its settings:
// the title bar and the frame edges hold an active and an inactive state
// (title and bottom edge one above the other, the side edges side by side),
// each caption button three states side by side (normal, hot, pressed), the
// button face ButtonStates states one above the other.
class TSkinImages {
public:
    // Decodes every image the package names; throws ESkinError when one
    // cannot be decoded or does not have the size the settings call for.
    explicit TSkinImages(const TSkinPackage& Package);

    const backend::Image& Get(TSkinImageId Id) const { return *images_[static_cast<int>(Id)]; }
    TSize Size(TSkinImageId Id) const { return sizes_[static_cast<int>(Id)]; }

private:
    std::array<std::shared_ptr<const backend::Image>, kSkinImageCount> images_;
    std::array<TSize, kSkinImageCount> sizes_;
};

// Part Source of image Image, stretched into Dest.
struct TSkinBlit {
    TSkinImageId Image;
    TRect Source;
    TRect Dest;
    bool operator==(const TSkinBlit&) const = default;
};

// Corners as they are, edges stretched along, the middle both ways: the
// nine pieces that draw Source (with borders Left, Top, Right, Bottom) into
// Dest. Pieces of no size are left out.
std::vector<TSkinBlit> NineSlice(TSkinImageId Image, const TRect& Source, int Left, int Top, int Right, int Bottom,
                                 const TRect& Dest);

enum class TCaptionButton { Close, Maximize, Minimize };

// What the backend does after a pointer event on the frame.
enum class TSkinAction {
    None,
    Redraw,     // the caption buttons' look changed
    BeginMove,  // start moving the window with the pointer, as a title-bar drag does
    PopupMenu,  // open the system menu at the pointer
    Close,      // close the window
    Minimize,   // minimise the window
};

struct TSystemMenuItem {
    TSystemMenuItem() = default;
    TSystemMenuItem(std::string Label, std::string Accelerator, bool Enabled, TSkinAction Action)
        : Label(std::move(Label)), Accelerator(std::move(Accelerator)), Enabled(Enabled), Action(Action)
    {
    }
    std::string Label;        // with "_" before the mnemonic; empty for a separator
    std::string Accelerator;  // shown right-aligned, e.g. "Alt+F4"
    bool Enabled = false;
    TSkinAction Action = TSkinAction::None;
    // The program's own entries: a submenu, or an item that calls Choose
    // (in place of Action) when the user picks it. A Radio item is shown
    // as one of a group of choices, marked when Checked.
    std::vector<TSystemMenuItem> Submenu;
    std::function<void()> Choose;
    bool Radio = false;
    bool Checked = false;
};

// How the frame looks in one state: the image pieces in drawing order, then
// the program icon and the window's caption on top of them.
struct TSkinFramePaint {
    std::vector<TSkinBlit> Blits;
    TRect Icon;     // the program icon, scaled into it
    TRect Caption;  // the caption, left-aligned and centred vertically in it
    std::string FontName;
    int FontHeight = 0;  // pixels
    bool Bold = true;
    TSkinColor Text;
    std::optional<TSkinColor> Shadow;  // drawn 1 pixel right and down, under the text
};

// The skinned frame of one window: title bar, left, right and bottom edges
// around its client area, the caption buttons its border icons call for, and
// its system menu. Coordinates are in the window's outer area, (0, 0) its
// top-left corner.
class TSkinFrame {
public:
    TSkinFrame(const TSkinLook& Look, std::shared_ptr<const TSkinImages> Images, TSize Client, bool HasClose,
               bool HasMinimize, bool HasMaximize, bool HasSystemMenu);

    const TSkinLook& Look() const { return look_; }
    const TSkinImages& Images() const { return *images_; }
    TSize Outer() const;
    TRect Client() const;
    TRect TitleBar() const;
    TRect LeftEdge() const;
    TRect RightEdge() const;
    TRect BottomEdge() const;

    bool HasButton(TCaptionButton B) const;
    TRect ButtonRect(TCaptionButton B) const;
    std::optional<TCaptionButton> ButtonAt(int X, int Y) const;
    bool HasSystemMenu() const { return hasMenu_; }
    // The system menu's entries, top to bottom: the window's own, then,
    // below a separator, the program's (SetProgramMenu) as they are now.
    std::vector<TSystemMenuItem> SystemMenu() const;
    // Where the program's own entries come from; asked each time the menu
    // opens, so that they show the state of that moment.
    void SetProgramMenu(std::function<std::vector<TSystemMenuItem>()> Items) { programMenu_ = std::move(Items); }

    TSkinFramePaint Paint(bool Active) const;

    // Pointer events over the frame (not the client area). Button: 1 left,
    // 3 right. A left press on a caption button makes it pressed; releasing
    // it over the same button acts; a left press elsewhere on the title bar
    // moves the window; a right press opens the system menu.
    TSkinAction PointerDown(int X, int Y, int Button, bool Double = false);
    TSkinAction PointerUp(int X, int Y, int Button);
    TSkinAction PointerMove(int X, int Y);
    TSkinAction PointerLeave();
    // What a key with Alt held does: F4 closes, Space opens the system menu.
    TSkinAction AltKey(bool F4, bool Space) const;

private:
    TSkinLook look_;
    std::shared_ptr<const TSkinImages> images_;
    TSize client_;
    bool close_, minimize_, maximize_, hasMenu_;
    std::optional<TCaptionButton> hot_, pressed_;
    std::function<std::vector<TSystemMenuItem>()> programMenu_;
};

// A push button's look under the skin.
enum class TButtonState { Normal, Hot, Pressed, Focused, Disabled };

class TSkinButtonFace {
public:
    TSkinButtonFace(const TSkinLook& Look, std::shared_ptr<const TSkinImages> Images);
    const TSkinLook& Look() const { return look_; }
    const TSkinImages& Images() const { return *images_; }
    // The face for State, nine-sliced into a button of Size.
    std::vector<TSkinBlit> Paint(TButtonState State, TSize Size) const;

private:
    TSkinLook look_;
    std::shared_ptr<const TSkinImages> images_;
};
