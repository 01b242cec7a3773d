#include "PageScript.h"

#include <nlohmann/json.hpp>

namespace pagescript {

// Media events do not bubble, but they pass the document on their way down:
// listening there in the capture phase hears every element of the frame,
// including elements added later, without touching the page's own code.
namespace {

// The script, with the command prefix between its two halves.
const char* const kScriptHead = R"JS(function (send) {
  var doc = document, win = window;
  if (!doc || !doc.addEventListener) return;
  var PREFIX = )JS";
const char* const kScriptBody = R"JS(;
  var PLAYED = '_rurivePlayed', SEEN = '_ruriveSeen', HELD = '_ruriveHeld', AGAIN = '_ruriveAgain';
  var USER_WINDOW = 1500;
  var lastInput = -1e12, timer = null, held = false;
  function now() { return new Date().getTime(); }
  function flag(b) { return b ? 'true' : 'false'; }
  function post(text) { try { send(text); } catch (e) {} }
  function isMedia(t) { return !!t && (t.tagName === 'AUDIO' || t.tagName === 'VIDEO'); }
  function userNow() { return now() - lastInput < USER_WINDOW; }
  function elements() {
    var list = [], names = ['audio', 'video'], i, j, found;
    for (i = 0; i < names.length; i++) {
      found = doc.getElementsByTagName(names[i]);
      for (j = 0; j < found.length; j++) list.push(found[j]);
    }
    return list;
  }
  // The program's pause: the element stops, and one whose source is an
  // address lets it go, so that nothing more is read or decoded. A source
  // the page makes itself (Media Source Extensions, a stream object) cannot
  // be started again from here: it is only paused.
  function hold(el) {
    if (el[HELD]) return;
    var src = el.getAttribute('src'), current = String(el.currentSrc || src || '');
    var again = !!src && !el.srcObject && !/^(blob|mediasource|mediastream):/i.test(current);
    el[HELD] = { src: src, again: again };
    try { el.pause(); } catch (e) {}
    if (again) { el.removeAttribute('src'); try { el.load(); } catch (e) {} }
  }
  // Play after the program's pause, or after a pause of the page's own:
  // the element starts its source again, at the live point of a stream.
  // True unless it cannot (a source the page made).
  function restart(el) {
    var h = el[HELD], r;
    var made = h ? !h.again : !!el.srcObject || /^(blob|mediasource|mediastream):/i.test(String(el.currentSrc || ''));
    el[HELD] = null;
    el[SEEN] = undefined;
    try {
      if (!made) {
        // What loading again empties is no loss.
        el[AGAIN] = true;
        if (h) el.setAttribute('src', h.src);
        el.load();
      }
      r = el.play();
      if (r && r['catch']) r['catch'](function () {});
    } catch (e) {}
    return !made;
  }
  function command(what) {
    var list = elements(), stuck = false, i;
    held = what === 'pause';
    for (i = 0; i < list.length; i++) {
      if (held) hold(list[i]);
      else if (list[i][HELD] || list[i].paused) stuck = !restart(list[i]) || stuck;
    }
    if (stuck) post('{"type":"stuck"}');
  }
  // A command comes from the frame above (the program's own, in the top
  // frame) with the prefix the page cannot know; it goes on to every frame
  // below, whatever its origin, where this script takes it up in turn.
  function message(e) {
    var d = e.data;
    if (typeof d !== 'string' || d.indexOf(PREFIX) !== 0 || e.source !== win.parent) return;
    if (e.stopImmediatePropagation) e.stopImmediatePropagation();
    var what = d.substring(PREFIX.length), i;
    if (what !== 'pause' && what !== 'play') return;
    command(what);
    for (i = 0; i < win.frames.length; i++) {
      try { win.frames[i].postMessage(d, '*'); } catch (err) {}
    }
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
    // Held by the program and all paused: nothing to watch, and no wake of
    // the page's, until an element plays again (its event starts the watch).
    if (held && paused) { clearInterval(timer); timer = null; return; }
    post('{"type":"progress","advancing":' + flag(moved) + ',"paused":' + flag(paused) + '}');
  }
  function watch() { if (timer === null) timer = setInterval(tick, 2000); }
  function input(e) { if (e.isTrusted !== false) lastInput = now(); }
  function media(e) {
    var t = e.target, type = e.type, text;
    if (t && t.tagName === 'SOURCE' && type === 'error') t = t.parentNode;
    if (!isMedia(t)) return;
    watch();
    if (t[AGAIN]) {
      if (type === 'loadstart') t[AGAIN] = false;
      else if (type === 'emptied' || type === 'pause' || type === 'error') return;
    }
    if (t[HELD] || (held && type === 'play')) {
      // Held by the program: what the pause itself causes is not news. The
      // user's play in the page takes the element up again; anything else
      // that plays it (the page, autoplay) is paused again, and a source
      // the page sets meanwhile let go of too.
      if (type === 'loadstart' && t[HELD] && t.getAttribute('src') !== null) {
        t[HELD] = null;
        hold(t);
      }
      if (type !== 'play') return;
      if (!userNow()) {
        // Played as it is, or with a source the page set anew.
        if (t[HELD] && t.getAttribute('src') === null) {
          try { t.pause(); } catch (err) {}
        } else {
          t[HELD] = null;
          hold(t);
        }
        return;
      }
      if (t[HELD]) setTimeout(function () { if (t[HELD]) restart(t); }, 0);
      post('{"type":"play","played":' + flag(t[PLAYED]) + ',"user":true}');
      return;
    }
    if (type === 'timeupdate') {
      if (!t.paused && t[SEEN] !== undefined && t.currentTime !== t[SEEN]) t[PLAYED] = true;
      return;
    }
    if (type === 'loadstart') return;
    text = '{"type":"' + type + '","played":' + flag(t[PLAYED]);
    if (type === 'pause') text += ',"user":' + flag(userNow());
    post(text + '}');
  }
  var inputs = ['mousedown', 'pointerdown', 'touchstart', 'keydown'], i;
  for (i = 0; i < inputs.length; i++) doc.addEventListener(inputs[i], input, true);
  var types = ['loadstart', 'play', 'playing', 'pause', 'waiting', 'stalled', 'error', 'ended', 'emptied',
               'timeupdate'];
  for (i = 0; i < types.length; i++) doc.addEventListener(types[i], media, true);
  if (win.addEventListener) win.addEventListener('message', message, true);
  post('{"type":"ready"}');
})JS";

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

// The prefix of the commands a view's page scripts take.
std::string Prefix(const std::string& Token)
{
    return "rurive:" + Token + ":";
}

}  // namespace

std::string Script(const std::string& Token)
{
    return kScriptHead + Literal(Prefix(Token)) + kScriptBody;
}

std::string CommandScript(const std::string& Token, Command What)
{
    return "window.postMessage(" + Literal(Prefix(Token) + (What == Command::Pause ? "pause" : "play")) + ", '*');";
}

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
        {"ended", Message::Ended},     {"emptied", Message::Emptied}, {"progress", Message::Progress},
        {"stuck", Message::Stuck}};
    const std::string& name = type->get_ref<const std::string&>();
    for (auto [n, kind] : kinds) {
        if (name != n)
            continue;
        Message m;
        m.What = kind;
        switch (kind) {
        case Message::Ready:
        case Message::Stuck:
            return m;
        case Message::Progress:
            if (!flag("advancing", m.Advancing) || !flag("paused", m.Paused))
                return std::nullopt;
            return m;
        case Message::Pause:
            if (!flag("user", m.User))
                return std::nullopt;
            [[fallthrough]];
        case Message::Play:
            // A play says whose it was only when the user's.
            if (kind == Message::Play && j.contains("user") && !flag("user", m.User))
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
