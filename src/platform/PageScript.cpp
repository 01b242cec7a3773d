#include "PageScript.h"

#include <nlohmann/json.hpp>

namespace pagescript {

// Media events do not bubble, but they pass the document on their way down:
// listening there in the capture phase hears every element of the frame,
// including elements added later, without touching the page's own code.
const char* const kPageScript = R"JS(function (send) {
  var doc = document;
  if (!doc || !doc.addEventListener) return;
  var PLAYED = '_rurivePlayed', SEEN = '_ruriveSeen', USER_WINDOW = 1500;
  var lastInput = -1e12, timer = null;
  function now() { return new Date().getTime(); }
  function flag(b) { return b ? 'true' : 'false'; }
  function post(text) { try { send(text); } catch (e) {} }
  function isMedia(t) { return !!t && (t.tagName === 'AUDIO' || t.tagName === 'VIDEO'); }
  function elements() {
    var list = [], names = ['audio', 'video'], i, j, found;
    for (i = 0; i < names.length; i++) {
      found = doc.getElementsByTagName(names[i]);
      for (j = 0; j < found.length; j++) list.push(found[j]);
    }
    return list;
  }
  function tick() {
    var list = elements(), moved = false, paused = true, i, el, t;
    if (!list.length) { clearInterval(timer); timer = null; return; }
    for (i = 0; i < list.length; i++) {
      el = list[i];
      t = el.currentTime;
      if (!el.paused) {
        paused = false;
        if (el[SEEN] !== undefined && t !== el[SEEN]) { moved = true; el[PLAYED] = true; }
      }
      el[SEEN] = t;
    }
    post('{"type":"progress","advancing":' + flag(moved) + ',"paused":' + flag(paused) + '}');
  }
  function watch() { if (timer === null) timer = setInterval(tick, 2000); }
  function input(e) { if (e.isTrusted !== false) lastInput = now(); }
  function media(e) {
    var t = e.target, type = e.type, text;
    if (t && t.tagName === 'SOURCE' && type === 'error') t = t.parentNode;
    if (!isMedia(t)) return;
    watch();
    if (type === 'timeupdate') {
      if (!t.paused && t[SEEN] !== undefined && t.currentTime !== t[SEEN]) t[PLAYED] = true;
      return;
    }
    if (type === 'loadstart') return;
    text = '{"type":"' + type + '","played":' + flag(t[PLAYED]);
    if (type === 'pause') text += ',"user":' + flag(now() - lastInput < USER_WINDOW);
    post(text + '}');
  }
  var inputs = ['mousedown', 'pointerdown', 'touchstart', 'keydown'], i;
  for (i = 0; i < inputs.length; i++) doc.addEventListener(inputs[i], input, true);
  var types = ['loadstart', 'play', 'playing', 'pause', 'waiting', 'stalled', 'error', 'ended', 'emptied',
               'timeupdate'];
  for (i = 0; i < types.length; i++) doc.addEventListener(types[i], media, true);
  post('{"type":"ready"}');
})JS";

const char* const kResumeScript = R"JS((function () {
  function resume(w) {
    var names = ['audio', 'video'], i, j, found, r;
    try {
      for (i = 0; i < names.length; i++) {
        found = w.document.getElementsByTagName(names[i]);
        for (j = 0; j < found.length; j++)
          if (found[j].paused) {
            r = found[j].play();
            if (r && r['catch']) r['catch'](function () {});
          }
      }
      for (i = 0; i < w.frames.length; i++) resume(w.frames[i]);
    } catch (e) {}
  }
  resume(window);
})();)JS";

namespace {

// A JS string literal holding Text (UTF-8 passes through; quotes,
// backslashes, line ends and '<' are escaped).
std::string Literal(const std::string& Text)
{
    std::string out = "'";
    for (char c : Text) {
        switch (c) {
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '<': out += "\\x3c"; break;
        default: out += c;
        }
    }
    return out + "'";
}

}  // namespace

std::string StatusLineScript(const std::string& Text, const TVisibleArea& Area)
{
    const auto px = [](int V) { return "'" + std::to_string(V) + "px'"; };
    return "(function () {\n"
           "  var doc = document, id = 'rurive-status', line = doc.getElementById(id), text = " + Literal(Text) + ";\n"
           "  if (!text) { if (line) line.parentNode.removeChild(line); return; }\n"
           "  if (!line) {\n"
           "    line = doc.createElement('div');\n"
           "    line.id = id;\n"
           "    var s = line.style;\n"
           "    s.position = 'fixed'; s.zIndex = '2147483647'; s.left = " + px(Area.Left) + "; s.top = " +
           px(Area.Top) + "; s.width = " + px(Area.Width) + ";\n"
           "    s.margin = '0'; s.padding = '6px 0'; s.background = '#5d4037'; s.color = '#ffffff';\n"
           "    s.font = '15px sans-serif'; s.textAlign = 'center'; s.lineHeight = '20px';\n"
           "    (doc.body || doc.documentElement).appendChild(line);\n"
           "  }\n"
           "  line.textContent = text;\n"
           "})();";
}

std::optional<Message> Parse(std::string_view Text)
{
    // The longest message is well under this; anything longer is the page's.
    if (Text.size() > 128 || Text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const nlohmann::json j = nlohmann::json::parse(Text, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    const auto type = j.find("type");
    if (type == j.end() || !type->is_string())
        return std::nullopt;
    const auto flag = [&](const char* Name, bool& Out) {
        const auto it = j.find(Name);
        if (it == j.end() || !it->is_boolean())
            return false;
        Out = it->get<bool>();
        return true;
    };
    static const std::pair<const char*, Message::Kind> kinds[] = {
        {"ready", Message::Ready},     {"play", Message::Play},       {"playing", Message::Playing}, {"pause", Message::Pause},
        {"waiting", Message::Waiting}, {"stalled", Message::Stalled}, {"error", Message::Error},
        {"ended", Message::Ended},     {"emptied", Message::Emptied}, {"progress", Message::Progress}};
    const std::string& name = type->get_ref<const std::string&>();
    for (auto [n, kind] : kinds) {
        if (name != n)
            continue;
        Message m;
        m.What = kind;
        switch (kind) {
        case Message::Ready:
            return m;
        case Message::Progress:
            if (!flag("advancing", m.Advancing) || !flag("paused", m.Paused))
                return std::nullopt;
            return m;
        case Message::Pause:
            if (!flag("user", m.User))
                return std::nullopt;
            [[fallthrough]];
        default:
            if (!flag("played", m.Played))
                return std::nullopt;
            return m;
        }
    }
    return std::nullopt;
}

}  // namespace pagescript
