#pragma once
// A configurator window as a user has it: the real application on a database, which a test drives
// through the window system (the mouse, by xdotool) and asks through stdin. Beside the commands of
// every peer (PeerCommands.h) it answers:
//   place <x>|<y>|<width>|<height>     the main window there on the screen, shown
//   where tree|<table>|<path>          the screen point "ok <x> <y>" of the object's row in the tree,
//                                      selected
//   where row|<table>|<path>           ... in the tree, not selected (a click selects it)
//   where list|<table>|<path>          ... in the list, which then shows the object's level
//   where button|<text>                the point of the open box's or dialog's button with the text
//   active                             "ok" once the main window has the keys
//   shownext                           the next box or dialog shown on the screen, left for the test
//                                      to answer with the mouse (the others are answered at once)
// and says unasked: "dragging" once a drag from this window runs; "over <name> <effect>" once
// this window has answered a drag hovering its row name (the answer is on its way to the dragging
// window); "dropped <effect>" once a drop here has ended; "modal" once the box or dialog that
// shownext let through is on the screen; "cut <name>" once the document marks an object cut.

namespace quarnel::test {

// Runs the peer: argv[2] names the database.
int RunWindowPeer(int argc, char** argv);

}  // namespace quarnel::test
