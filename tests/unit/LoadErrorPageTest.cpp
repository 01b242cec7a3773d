// The page shown in the station view when a load fails.
#include <gtest/gtest.h>

#include "Unit1.h"
#include "platform/Application.h"
#include "platform/LoadErrorPage.h"
#include "platform/dummy/Dummy.h"

namespace {

using backend::LoadError;

struct Case {
    LoadError Error;
    const char* Line;
};

TEST(LoadErrorPage, SaysWhatFailedInChineseAndOffersTheAddressOnce)
{
    const Case cases[] = {
        {{LoadError::HttpStatus, 500, "Internal Server Error"}, "电台服务器出了故障（HTTP 500）"},
        {{LoadError::HttpStatus, 503, ""}, "电台服务器出了故障（HTTP 503）"},
        {{LoadError::HttpStatus, 404, ""}, "电台页面找不到了（HTTP 404）"},
        {{LoadError::HttpStatus, 403, ""}, "电台服务器拒绝了请求（HTTP 403）"},
        {{LoadError::CannotConnect, 0, "Connection refused"}, "连接不上电台服务器，请检查网络是否畅通。"},
        {{LoadError::ConnectionLost, 0, "Connection terminated unexpectedly"}, "与电台服务器的连接中断了。"},
        {{LoadError::TimedOut, 0, "Timed out"}, "电台服务器长时间没有回应。"},
        {{LoadError::Insecure, 0, ""}, "与电台服务器的安全连接没能建立（证书或加密协议有问题）。"},
        {{LoadError::Other, 0, "Odd <b>failure</b> & more"}, "电台页面没能打开：Odd &lt;b&gt;failure&lt;/b&gt; &amp; more"},
    };
    for (const Case& c : cases) {
        const std::string page = LoadErrorPage(c.Error, "http://app.rurive.com/dodor/fm/?a=1&b=\"2\"", {140, 48, 519, 463});
        SCOPED_TRACE(c.Line);
        EXPECT_NE(page.find("<h1>暂时无法连接电台</h1>"), std::string::npos);
        EXPECT_NE(page.find(std::string("<p>") + c.Line + "</p>"), std::string::npos) << page;
        EXPECT_NE(page.find("<a href=\"http://app.rurive.com/dodor/fm/?a=1&amp;b=&quot;2&quot;\">重试</a>"),
                  std::string::npos);
        EXPECT_NE(page.find("left: 140px; top: 48px; width: 519px; height: 463px;"), std::string::npos);
        EXPECT_EQ(page.find("<script"), std::string::npos) << "the page needs no script";
    }
}

// Where the system's engine cannot play a station at all, the page says so
// and offers no retry, which could not help.
TEST(LoadErrorPage, AnEngineTooOldIsNamedAndNotRetried)
{
    const std::string page = LoadErrorPage({LoadError::EngineTooOld, 0, "Internet Explorer 8"},
                                           "http://app.rurive.com/dodor/fm/", {140, 48, 519, 463});
    EXPECT_NE(page.find("<title>浏览器组件太旧</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<h1>浏览器组件太旧</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p>系统的浏览器组件（Internet Explorer 8）太旧，无法播放电台。"), std::string::npos);
    EXPECT_EQ(page.find("重试"), std::string::npos);
    EXPECT_EQ(page.find("<a "), std::string::npos);
    EXPECT_NE(page.find("left: 140px; top: 48px; width: 519px; height: 463px;"), std::string::npos);
}

// Where the system lacks the media platform the engine plays through
// (Windows N and KN without their Media Feature Pack), the page names what
// is missing and what to install, and offers no retry either.
TEST(LoadErrorPage, AMissingMediaPlatformIsNamedWithWhatToInstallAndNotRetried)
{
    const std::string page = LoadErrorPage({LoadError::NoMediaPlayback, 0, "Media Foundation"},
                                           "http://app.rurive.com/dodor/fm/", {140, 48, 519, 463});
    EXPECT_NE(page.find("<title>缺少媒体组件</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<h1>缺少媒体组件</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p>这个版本的 Windows 没有播放声音所需的媒体组件（Media Foundation），无法播放电台。"
                        "请从微软网站安装适合本系统的“媒体功能包”（Media Feature Pack）后再打开本程序。</p>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("重试"), std::string::npos);
    EXPECT_EQ(page.find("<a "), std::string::npos);
}

TEST(LoadErrorPage, TheStationViewsVisibleAreaIsTheCrop)
{
    dummy::Reset();
    Application->Title = "Rurive儿歌音乐盒";
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    const TVisibleArea a = Form1->WebBrowser1->VisibleArea();
    EXPECT_EQ((std::tuple{a.Left, a.Top, a.Width, a.Height}), (std::tuple{140, 48, 519, 463}));

    // The view's error page fills that area and loads the station again.
    auto& view = dynamic_cast<dummy::WebViewPeer&>(Form1->WebBrowser1->Peer());
    ASSERT_TRUE(view.OnLoadError);
    const std::string page = view.OnLoadError({LoadError::CannotConnect, 0, "refused"});
    EXPECT_NE(page.find("left: 140px; top: 48px; width: 519px; height: 463px;"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"http://app.rurive.com/dodor/fm/\">"), std::string::npos);
    Application->Run();
}

}  // namespace
