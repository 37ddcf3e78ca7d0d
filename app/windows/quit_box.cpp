// The quit box on Windows: the system's message box, with no owner window, one OK button and
// no icon. It blocks until dismissed by any means; which means is of no interest.
#include "app/quit_box.h"

#include <windows.h>

void showQuitBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }
