// The quit box: the program's only user interface. A small window with one OK button when an X
// display is available; otherwise the same caption and text on the terminal.
#pragma once

constexpr const char* quitBoxText = "GLIMMERSTAVOLT - click to quit";
constexpr const char* quitBoxCaption = " vum + rq (z9) ";
// On the terminal nothing can be clicked: the line under the text says what to press instead.
constexpr const char* quitBoxTerminalPrompt = "[ OK ] press Enter (or Ctrl-C) to quit";
// The window's WM_CLASS: instance and class name.
constexpr const char* quitBoxInstanceName = "glimmerstavolt";
constexpr const char* quitBoxClassName = "Glimmerstavolt";

// The OK button sits centred at the bottom of the window: this far above the bottom edge, and
// this wide and tall (pixels at 96 dots per inch; the window scales them to the screen).
constexpr int quitBoxButtonMargin = 12;
constexpr int quitBoxButtonWidth = 80;
constexpr int quitBoxButtonHeight = 26;

// Blocks until dismissed: in the window by a click anywhere in it, Enter, Escape, Space,
// closing the window or Ctrl-C; on the terminal by Enter, the end of input or Ctrl-C.
void showQuitBox(const char* text, const char* caption);
