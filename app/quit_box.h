// The quit box: the program's only user interface. A small window with one OK button when an X
// display is available; otherwise the same caption and text on the terminal.
#pragma once

constexpr const char* quitBoxText = "GLIMMERSTAVOLT - click to quit";
constexpr const char* quitBoxCaption = " vum + rq (z9) ";

// The OK button sits centred at the bottom of the window: this far above the bottom edge, and
// this tall (pixels).
constexpr int quitBoxButtonMargin = 12;
constexpr int quitBoxButtonWidth = 80;
constexpr int quitBoxButtonHeight = 26;

// Blocks until dismissed: in the window by a click on OK, Enter, Escape or closing the
// window; on the terminal by Enter, the end of input or Ctrl-C.
void showQuitBox(const char* text, const char* caption);
