// The script the station view runs in every frame of every document, and
// the messages it sends: what the frame's <audio> and <video> elements do.
//
// The script (Script()) is ES5 that runs alike in WebKit and in the
// Windows control's IE11 mode. It is a function expression; the backend
// calls it with one argument, a function of one string that hands the
// string to the program (WebViewPeer::SetPageScript). Each message is one
// JSON object of at most a few dozen bytes:
//
//   {"type":"ready"}                      the script started in a frame
//   {"type":"play","played":B}            an element's media event, one of
//   {"type":"play","played":B,"user":true}  (a play the user made in the
//                                         page while the program held it)
//   {"type":"playing","played":B}         play, playing, waiting, stalled,
//   {"type":"waiting","played":B}         error, ended, emptied; B: whether
//   {"type":"stalled","played":B}         that element's time has advanced
//   {"type":"error","played":B}           while it played (an error on a
//   {"type":"ended","played":B}           <source> counts as its element's)
//   {"type":"emptied","played":B}
//   {"type":"pause","played":B,"user":U}  U: a click, touch or key of the
//                                         user's in the frame came just
//                                         before (within 1.5 s)
//   {"type":"progress","advancing":A,"paused":P}
//                                         every 2 s while the frame has a
//                                         media element: A, whether any
//                                         element's current time moved since
//                                         the last report; P, whether every
//                                         element is paused (none, and no
//                                         timer, while the program holds the
//                                         frame's media and they are all
//                                         paused, until one of them plays)
//   {"type":"stuck"}                      Play found an element whose source
//                                         the page made (Media Source
//                                         Extensions, a stream object): it
//                                         cannot start again from the live
//                                         point by itself
//
// Commands (CommandScript) go the other way: the program posts one to the
// top frame's window, and each frame's script takes a command only from its
// parent frame (the top frame from itself), carries it out on its own
// elements and posts it on to each of its frames, of whatever origin. A
// command starts with a prefix holding a token of the view's own, so that a
// page cannot make one up; the script hears it first and keeps it from the
// page's own listeners where it starts before the page (WebKit). Where it
// starts after (the IE11 document, once loaded), a page listening for
// messages can learn the token, and then command its own frame and those
// below it: at most pausing or playing their players. Pause: every
// element pauses, and one that plays
// an address lets go of it (its source is taken away and the element loaded
// empty), so that the engine stops reading and decoding; an element the
// page starts again is paused again, unless the user's click or key in the
// frame came just before. Play: every element so held, and every paused
// one, starts its source again from the start (the live point of a
// stream) and plays.
//
// B, U, A and P are JSON true or false. The script keeps nothing in the
// page's globals and builds its messages without the page's JSON object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "LoadErrorPage.h"

namespace pagescript {

// The script, taking commands that start with Token (letters and digits).
std::string Script(const std::string& Token);

enum class Command { Pause, Play };
// Script for the top frame that gives the command to every frame.
std::string CommandScript(const std::string& Token, Command What);

// One message, as the program understands it.
struct Message {
    enum Kind { Ready, Play, Playing, Pause, Waiting, Stalled, Error, Ended, Emptied, Progress, Stuck };
    Kind What = Ready;
    bool Played = false;     // the element had played (media events)
    bool User = false;       // pause, play: the user's
    bool Advancing = false;  // progress
    bool Paused = false;     // progress
};

// The message Text says, or nullopt for anything else: the page can send
// on the same channel, so whatever does not parse as one of the messages
// above (or is longer than they ever are) is no message.
std::optional<Message> Parse(std::string_view Text);

// Script for the top frame that shows Text in one line across the top of
// Area (the part of the view the user sees), over whatever the page shows,
// or removes the line when Text is empty. ES5; safe to run again.
std::string StatusLineScript(const std::string& Text, const TVisibleArea& Area);

}  // namespace pagescript
