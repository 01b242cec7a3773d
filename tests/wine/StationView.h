// The Windows backend's tests of the station view: a form as the program
// makes it, and the view (TWebBrowser) placed in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "../contract/ControlCalls.h"
#include "platform/Application.h"
#include "platform/WebBrowser.h"

namespace control {

class StationView : public testing::Test {
protected:
    void SetUp() override
    {
        Application->Title = "Rurive儿歌音乐盒";
        backend::Initialize();
        form = backend::CreateFormPeer();
        form->SetBounds({120, 90, 300, 200});
    }
    // The view as the program has it, in the form.
    void MakeView()
    {
        view = std::make_unique<TWebBrowser>(nullptr);
        view->Peer().SetParent(form.get());
        view->SetBounds(0, 0, 300, 200);
    }
    backend::WebViewPeer& Peer() { return dynamic_cast<backend::WebViewPeer&>(view->Peer()); }
    win32::BrowserHost& Host() { return HostOf(Peer()); }

    std::unique_ptr<backend::FormPeer> form;
    std::unique_ptr<TWebBrowser> view;
};

}  // namespace control
