#include "app/quit_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int textMargin = 20;
constexpr int minimumWidth = 240;

struct BoxLayout {
    int width, height;
    int textX, textY;
    int buttonX, buttonY;
};

struct QuitWindow {
    Display* display;
    Window window;
    GC gc;
    XFontStruct* font;
    BoxLayout layout;
    bool buttonPressed; // held down over OK: drawn sunken
};

// A dismissed box must not depend on the X server's opinion of focus requests and the like.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

BoxLayout layoutFor(XFontStruct* font, const char* text)
{
    const int length = static_cast<int>(std::strlen(text));
    const int textWidth = font != nullptr ? XTextWidth(font, text, length) : 6 * length;
    const int ascent = font != nullptr ? font->ascent : 11;
    const int descent = font != nullptr ? font->descent : 2;
    BoxLayout layout;
    layout.width = textWidth + 2 * textMargin > minimumWidth ? textWidth + 2 * textMargin : minimumWidth;
    layout.textX = (layout.width - textWidth) / 2;
    layout.textY = textMargin + ascent;
    layout.buttonX = (layout.width - quitBoxButtonWidth) / 2;
    layout.buttonY = layout.textY + descent + textMargin;
    layout.height = layout.buttonY + quitBoxButtonHeight + quitBoxButtonMargin;
    return layout;
}

bool insideButton(const BoxLayout& layout, int x, int y)
{
    return x >= layout.buttonX && x < layout.buttonX + quitBoxButtonWidth && y >= layout.buttonY
        && y < layout.buttonY + quitBoxButtonHeight;
}

void draw(QuitWindow& box, const char* text)
{
    Display* display = box.display;
    const int screen = DefaultScreen(display);
    const unsigned long black = BlackPixel(display, screen);
    const unsigned long white = WhitePixel(display, screen);
    const BoxLayout& l = box.layout;
    XSetForeground(display, box.gc, white);
    XFillRectangle(display, box.window, box.gc, 0, 0, static_cast<unsigned>(l.width), static_cast<unsigned>(l.height));
    XSetForeground(display, box.gc, black);
    XDrawString(display, box.window, box.gc, l.textX, l.textY, text, static_cast<int>(std::strlen(text)));

    const char* label = "OK";
    if (box.buttonPressed)
        XFillRectangle(display, box.window, box.gc, l.buttonX, l.buttonY, quitBoxButtonWidth, quitBoxButtonHeight);
    else
        XDrawRectangle(display, box.window, box.gc, l.buttonX, l.buttonY, quitBoxButtonWidth - 1, quitBoxButtonHeight - 1);
    const int labelWidth = box.font != nullptr ? XTextWidth(box.font, label, 2) : 12;
    const int ascent = box.font != nullptr ? box.font->ascent : 11;
    XSetForeground(display, box.gc, box.buttonPressed ? white : black);
    XDrawString(display, box.window, box.gc, l.buttonX + (quitBoxButtonWidth - labelWidth) / 2,
                l.buttonY + (quitBoxButtonHeight + ascent) / 2 - 1, label, 2);
    XFlush(display);
}

void setAtomProperty(Display* display, Window window, const char* property, const char* value)
{
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

Window createWindow(Display* display, const BoxLayout& layout, const char* caption)
{
    const int screen = DefaultScreen(display);
    const int x = (DisplayWidth(display, screen) - layout.width) / 2;
    const int y = (DisplayHeight(display, screen) - layout.height) / 2;
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(layout.width),
                                        static_cast<unsigned>(layout.height), 1, BlackPixel(display, screen),
                                        WhitePixel(display, screen));
    XStoreName(display, window, caption);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption), static_cast<int>(std::strlen(caption)));
    // A dialog of fixed size that stays above the desktop, as a message box does.
    setAtomProperty(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    setAtomProperty(display, window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        hints->min_width = hints->max_width = layout.width;
        hints->min_height = hints->max_height = layout.height;
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    return window;
}

// Runs the window until it is dismissed; false when there is no display to show it on.
bool showWindow(const char* text, const char* caption)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSetErrorHandler(ignoreXErrors);
    QuitWindow box{};
    box.display = display;
    box.font = XLoadQueryFont(display, "fixed");
    box.layout = layoutFor(box.font, text);
    box.window = createWindow(display, box.layout, caption);
    box.gc = XCreateGC(display, box.window, 0, nullptr);
    if (box.font != nullptr)
        XSetFont(display, box.gc, box.font->fid);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XMapRaised(display, box.window);

    bool dismissed = false;
    while (!dismissed) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            XSetInputFocus(display, box.window, RevertToParent, CurrentTime);
            break;
        case Expose:
            if (event.xexpose.count == 0)
                draw(box, text);
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1 && insideButton(box.layout, event.xbutton.x, event.xbutton.y)) {
                box.buttonPressed = true;
                draw(box, text);
            }
            break;
        case ButtonRelease:
            // Like a push button: the click counts when released over OK.
            if (event.xbutton.button == Button1 && box.buttonPressed) {
                dismissed = insideButton(box.layout, event.xbutton.x, event.xbutton.y);
                box.buttonPressed = false;
                draw(box, text);
            }
            break;
        case KeyPress: {
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            dismissed = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
            break;
        }
        case ClientMessage:
            dismissed = event.xclient.message_type == protocols
                && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
            break;
        case DestroyNotify:
            dismissed = true;
            break;
        default:
            break;
        }
    }
    XFreeGC(display, box.gc);
    if (box.font != nullptr)
        XFreeFont(display, box.font);
    XDestroyWindow(display, box.window);
    XCloseDisplay(display);
    return true;
}

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
}

// Without a display: the box on the terminal, OK being Enter, the end of input or Ctrl-C.
void showOnTerminal(const char* text, const char* caption)
{
    // Ctrl-C dismisses the box instead of killing the process, so the fade is still requested.
    // SIGINT stays blocked except inside ppoll, so an interrupt that comes between the flag
    // test and the wait still ends the wait.
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigset_t waiting = previous;
    sigdelset(&waiting, SIGINT);

    std::printf("%s\n%s\n[ OK ] (Enter)\n", caption, text);
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (interrupted == 0) {
        input.revents = 0;
        if (ppoll(&input, 1, nullptr, &waiting) < 0) {
            if (errno == EINTR)
                continue; // the flag says whether it was Ctrl-C
            break;
        }
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1 || c == '\n')
            break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

void showQuitBox(const char* text, const char* caption)
{
    if (!showWindow(text, caption))
        showOnTerminal(text, caption);
}
