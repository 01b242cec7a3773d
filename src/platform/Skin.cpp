#include "Skin.h"

#include "Application.h"
#include "Backend.h"
#include "Buttons.h"
#include "Forms.h"
#include "WebBrowser.h"

TSkinData::TSkinData(TComponent* AOwner) : TComponent(AOwner) {}

TSkinData::~TSkinData() = default;

void TSkinData::SetSkinStream(std::span<const unsigned char> Stored)
{
    try {
        package_ = UnpackSkin(Stored);
    } catch (const ESkinVersionError& e) {
        package_.reset();
        backend::ShowMessageBox(Application->Title, e.what());
    } catch (const ESkinError&) {
        package_.reset();
    }
}

void TSkinData::DefineProperties(TPropertyList& List)
{
    TComponent::DefineProperties(List);
    List.Bool("Active", [this](bool v) { active_ = v; });
    List.Enum("SkinFormtype", {"sfMainform", "sfOnlyThisForm", "sfDialog"},
              [this](int v) { formType_ = static_cast<TSkinFormType>(v); });
    List.Int("DisableTag", [this](int v) { disableTag_ = v; });
    List.Set("SkinControls",
             {"xcMainMenu", "xcPopupMenu", "xcToolbar", "xcControlbar", "xcCombo", "xcCheckBox", "xcRadioButton",
              "xcProgress", "xcScrollbar", "xcEdit", "xcButton", "xcBitBtn", "xcSpeedButton", "xcPanel",
              "xcGroupBox", "xcStatusBar", "xcTab", "xcSystemMenu", "xcFastReport"},
             [this](unsigned v) { skinControls_ = v; });
    // Menus are redrawn whenever they change; there is nothing to switch.
    List.Bool("MenuUpdate", [](bool) {});
    // A status text for designers, with no meaning while running.
    List.String("SkinStore", [](const std::string&) {});
    List.Data("SkinStream", [this](std::span<const unsigned char> v) { SetSkinStream(v); });
}

void TSkinData::Loaded()
{
    TComponent::Loaded();
    if (!package_)
        active_ = false;
    if (active_)
        Apply();
}

void TSkinData::Apply()
{
    auto* form = dynamic_cast<TForm*>(Owner());
    if (!form || form->Tag() == disableTag_) {
        active_ = false;
        return;
    }
    std::shared_ptr<const TSkinImages> images;
    try {
        images = std::make_shared<const TSkinImages>(*package_);
    } catch (const ESkinError&) {
        active_ = false;
        return;
    }
    const TSkinLook& look = package_->Look;
    const unsigned icons = form->BorderIcons();
    const bool fixed = form->BorderStyle() != bsSizeable && form->BorderStyle() != bsSizeToolWin;
    const bool systemMenu = icons & (1u << biSystemMenu);
    auto frame = std::make_shared<TSkinFrame>(
        look, images, TSize{form->ClientWidth(), form->ClientHeight()}, systemMenu,
        systemMenu && (icons & (1u << biMinimize)), systemMenu && !fixed && (icons & (1u << biMaximize)),
        systemMenu && (skinControls_ & (1u << xcSystemMenu)));
    // The station view's sleep timer and volume ceiling join the system menu.
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* view = dynamic_cast<TWebBrowser*>(form->Components(i))) {
            std::weak_ptr<TListeningLimits> limits = view->Limits();
            frame->SetProgramMenu([limits] {
                const auto l = limits.lock();
                return l ? l->MenuItems() : std::vector<TSystemMenuItem>{};
            });
            break;
        }
    dynamic_cast<backend::FormPeer&>(form->Peer()).ApplySkin(std::move(frame));
    if (!(skinControls_ & (1u << xcBitBtn)))
        return;
    auto face = std::make_shared<const TSkinButtonFace>(look, images);
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* button = dynamic_cast<TBitBtn*>(form->Components(i)); button && button->Tag() != disableTag_)
            dynamic_cast<backend::ButtonPeer&>(button->Peer()).ApplySkin(face);
}
