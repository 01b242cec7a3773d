// The script the station view runs in every frame of every document, and
// the messages it sends: what the frame's <audio> and <video> elements do.
//
// The script (kPageScript) is ES5 that runs alike in WebKit and in the
// Windows control's IE11 mode. It is a function expression; the backend
// calls it with one argument, a function of one string that hands the
// string to the program (WebViewPeer::SetPageScript). Each message is one
// JSON object of at most a few dozen bytes:
//
//   {"type":"ready"}                      the script started in a frame
//   {"type":"play","played":B}            an element's media event, one of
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
//                                         element is paused
//
// B, U, A and P are JSON true or false. The script keeps nothing in the
// page's globals and builds its messages without the page's JSON object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "LoadErrorPage.h"

namespace pagescript {

extern const char* const kPageScript;

// One message, as the program understands it.
struct Message {
    enum Kind { Ready, Play, Playing, Pause, Waiting, Stalled, Error, Ended, Emptied, Progress };
    Kind What = Ready;
    bool Played = false;     // the element had played (media events)
    bool User = false;       // pause: the user's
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

// Script for the top frame that plays every paused media element of the
// frame and of the frames it can reach.
extern const char* const kResumeScript;

}  // namespace pagescript
