#include "LoadErrorPage.h"

namespace {

std::string Escaped(const std::string& Text)
{
    std::string out;
    for (char c : Text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// One line saying what failed.
std::string WhatFailed(const backend::LoadError& Error)
{
    using backend::LoadError;
    switch (Error.What) {
    case LoadError::HttpStatus: {
        const std::string code = "（HTTP " + std::to_string(Error.Status) + "）";
        if (Error.Status == 404 || Error.Status == 410)
            return "电台页面找不到了" + code;
        if (Error.Status >= 500)
            return "电台服务器出了故障" + code;
        return "电台服务器拒绝了请求" + code;
    }
    case LoadError::CannotConnect:
        return "连接不上电台服务器，请检查网络是否畅通。";
    case LoadError::ConnectionLost:
        return "与电台服务器的连接中断了。";
    case LoadError::TimedOut:
        return "电台服务器长时间没有回应。";
    case LoadError::Insecure:
        return "与电台服务器的安全连接没能建立（证书或加密协议有问题）。";
    case LoadError::EngineTooOld:
        return "系统的浏览器组件（" + Error.Message + "）太旧，无法播放电台。请更新系统的浏览器组件后再打开本程序。";
    case LoadError::NoMediaPlayback:
        return "这个版本的 Windows 没有播放声音所需的媒体组件（" + Error.Message +
               "），无法播放电台。请从微软网站安装适合本系统的“媒体功能包”（Media Feature Pack）后再打开本程序。";
    case LoadError::Other:
        break;
    }
    return "电台页面没能打开：" + Error.Message;
}

}  // namespace

std::string LoadErrorPage(const backend::LoadError& Error, const std::string& RetryAddress, const TVisibleArea& Area)
{
    // Trying again helps with a failed load, never with what the system
    // lacks.
    const bool tooOld = Error.What == backend::LoadError::EngineTooOld;
    const bool noMedia = Error.What == backend::LoadError::NoMediaPlayback;
    const bool retry = !tooOld && !noMedia;
    const std::string headline = tooOld ? "浏览器组件太旧" : noMedia ? "缺少媒体组件" : "暂时无法连接电台";
    // The button sits in the upper middle of the area, clear of whatever the
    // window lays over the view's lower part.
    const int buttonWidth = 120, buttonHeight = 40;
    const int buttonLeft = (Area.Width - buttonWidth) / 2, buttonTop = Area.Height / 2;
    const auto px = [](int V) { return std::to_string(V) + "px"; };
    return "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + headline + "</title>\n"
           "<style>\n"
           "html, body { margin: 0; padding: 0; overflow: hidden; background: #fff3d6; }\n"
           "#area { position: absolute; left: " + px(Area.Left) + "; top: " + px(Area.Top) +
           "; width: " + px(Area.Width) + "; height: " + px(Area.Height) +
           "; background: #fff3d6; color: #5d4037; font-family: sans-serif; text-align: center; }\n"
           "h1 { margin: 0; padding-top: " + px(Area.Height / 4) + "; font-size: 26px; }\n"
           "p { margin: 16px 24px 0; font-size: 15px; }\n"
           "a { position: absolute; left: " + px(buttonLeft) + "; top: " + px(buttonTop) +
           "; width: " + px(buttonWidth) + "; height: " + px(buttonHeight) + "; line-height: " + px(buttonHeight) +
           "; background: #2e7d32; color: #fff; font-size: 18px; text-decoration: none; }\n"
           "</style></head>\n<body><div id=\"area\"><h1>" + headline + "</h1><p>" + Escaped(WhatFailed(Error)) +
           "</p>" + (retry ? "<a href=\"" + Escaped(RetryAddress) + "\">重试</a>" : "") + "</div></body></html>\n";
}
