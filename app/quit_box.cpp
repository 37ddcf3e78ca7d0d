#include "app/quit_box.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cmath>
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Sizes at 96 dots per inch; everything scales with the screen's real density.
constexpr double referenceDpi = 96.0;
constexpr double fontPoints = 11.0;
constexpr int textMargin = 20;
constexpr int minimumWidth = 240;

struct BoxLayout {
    int width, height;
    int textX, textY;
    int buttonX, buttonY, buttonWidth, buttonHeight;
};

struct QuitWindow {
    Display* display;
    Window window;
    GC gc;
    XftFont* font; // null only on a machine without any font: the box then shows no text
    XftDraw* drawing;
    XftColor black, white;
    double scale; // the screen's dots per inch over 96
    BoxLayout layout;
    bool pressed; // the mouse button is held down in the window: OK is drawn sunken
};

// A dismissed box must not depend on the X server's opinion of focus requests and the like.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// --- Ctrl-C ------------------------------------------------------------------------------------
// Ctrl-C dismisses the box instead of killing the process, in the window as on the terminal, so
// the fade is still requested. SIGINT stays blocked except inside ppoll, so an interrupt that
// comes between the flag test and the wait still ends the wait.

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

struct InterruptGuard {
    sigset_t previous; // the mask to restore
    sigset_t waiting;  // the mask inside ppoll: SIGINT let through
};

void catchInterrupt(InterruptGuard& guard)
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &guard.previous);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    guard.waiting = guard.previous;
    sigdelset(&guard.waiting, SIGINT);
}

void releaseInterrupt(const InterruptGuard& guard) { pthread_sigmask(SIG_SETMASK, &guard.previous, nullptr); }

// Waits until descriptor is readable or Ctrl-C comes; false on Ctrl-C or a broken descriptor.
bool waitForInput(int descriptor, const InterruptGuard& guard)
{
    pollfd input{descriptor, POLLIN, 0};
    while (interrupted == 0) {
        input.revents = 0;
        if (ppoll(&input, 1, nullptr, &guard.waiting) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
    return false;
}

// --- The window --------------------------------------------------------------------------------

// The screen's density: the Xft.dpi resource a desktop sets for its fonts, else the size the
// server reports for the screen.
double screenDpi(Display* display)
{
    const char* resource = XGetDefault(display, "Xft", "dpi");
    if (resource != nullptr) {
        const double dpi = std::atof(resource);
        if (dpi >= 48.0 && dpi <= 600.0)
            return dpi;
    }
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayHeightMM(display, screen);
    if (millimetres > 0) {
        const double dpi = DisplayHeight(display, screen) * 25.4 / millimetres;
        if (dpi >= 48.0 && dpi <= 600.0)
            return dpi;
    }
    return referenceDpi;
}

int scaled(const QuitWindow& box, int pixels) { return static_cast<int>(std::lround(pixels * box.scale)); }

int textWidth(const QuitWindow& box, const char* text)
{
    if (box.font == nullptr)
        return 0;
    XGlyphInfo extents;
    XftTextExtentsUtf8(box.display, box.font, reinterpret_cast<const FcChar8*>(text),
                       static_cast<int>(std::strlen(text)), &extents);
    return extents.xOff;
}

BoxLayout layoutFor(const QuitWindow& box, const char* text)
{
    const int ascent = box.font != nullptr ? box.font->ascent : scaled(box, 11);
    const int descent = box.font != nullptr ? box.font->descent : scaled(box, 3);
    const int margin = scaled(box, textMargin);
    const int width = textWidth(box, text);
    BoxLayout layout;
    layout.width = width + 2 * margin > scaled(box, minimumWidth) ? width + 2 * margin : scaled(box, minimumWidth);
    layout.textX = (layout.width - width) / 2;
    layout.textY = margin + ascent;
    layout.buttonWidth = scaled(box, quitBoxButtonWidth);
    layout.buttonHeight = scaled(box, quitBoxButtonHeight);
    layout.buttonX = (layout.width - layout.buttonWidth) / 2;
    layout.buttonY = layout.textY + descent + margin;
    layout.height = layout.buttonY + layout.buttonHeight + scaled(box, quitBoxButtonMargin);
    return layout;
}

void drawText(QuitWindow& box, const XftColor& colour, int x, int y, const char* text)
{
    if (box.font != nullptr)
        XftDrawStringUtf8(box.drawing, &colour, box.font, x, y, reinterpret_cast<const FcChar8*>(text),
                          static_cast<int>(std::strlen(text)));
}

void draw(QuitWindow& box, const char* text)
{
    const BoxLayout& l = box.layout;
    XftDrawRect(box.drawing, &box.white, 0, 0, static_cast<unsigned>(l.width), static_cast<unsigned>(l.height));
    drawText(box, box.black, l.textX, l.textY, text);

    const char* label = "OK";
    const unsigned buttonWidth = static_cast<unsigned>(l.buttonWidth);
    const unsigned buttonHeight = static_cast<unsigned>(l.buttonHeight);
    if (box.pressed) {
        XftDrawRect(box.drawing, &box.black, l.buttonX, l.buttonY, buttonWidth, buttonHeight);
    } else {
        XSetForeground(box.display, box.gc, box.black.pixel);
        XSetLineAttributes(box.display, box.gc, static_cast<unsigned>(scaled(box, 1)), LineSolid, CapButt, JoinMiter);
        XDrawRectangle(box.display, box.window, box.gc, l.buttonX, l.buttonY, buttonWidth - 1, buttonHeight - 1);
    }
    const int ascent = box.font != nullptr ? box.font->ascent : 0;
    const int descent = box.font != nullptr ? box.font->descent : 0;
    drawText(box, box.pressed ? box.white : box.black, l.buttonX + (l.buttonWidth - textWidth(box, label)) / 2,
             l.buttonY + (l.buttonHeight + ascent - descent) / 2, label);
    XFlush(box.display);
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
    // The name window managers and task bars group the window by.
    XClassHint* classHint = XAllocClassHint();
    if (classHint != nullptr) {
        classHint->res_name = const_cast<char*>(quitBoxInstanceName);
        classHint->res_class = const_cast<char*>(quitBoxClassName);
        XSetClassHint(display, window, classHint);
        XFree(classHint);
    }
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

bool insideWindow(const BoxLayout& layout, int x, int y)
{
    return x >= 0 && x < layout.width && y >= 0 && y < layout.height;
}

// Handles one event; true when it dismisses the box.
bool handle(QuitWindow& box, const XEvent& event, const char* text, Atom protocols, Atom deleteWindow)
{
    switch (event.type) {
    case MapNotify:
        XSetInputFocus(box.display, box.window, RevertToParent, CurrentTime);
        return false;
    case Expose:
        if (event.xexpose.count == 0)
            draw(box, text);
        return false;
    case ButtonPress:
        if (event.xbutton.button == Button1) {
            box.pressed = true;
            draw(box, text);
        }
        return false;
    case ButtonRelease:
        // The text says "click to quit": a click anywhere in the window counts, and like a push
        // button it counts when released, so dragging out of the window takes it back.
        if (event.xbutton.button == Button1 && box.pressed) {
            box.pressed = false;
            draw(box, text);
            return insideWindow(box.layout, event.xbutton.x, event.xbutton.y);
        }
        return false;
    case KeyPress: {
        XKeyEvent key = event.xkey;
        const KeySym symbol = XLookupKeysym(&key, 0);
        return symbol == XK_Return || symbol == XK_KP_Enter || symbol == XK_Escape || symbol == XK_space;
    }
    case ClientMessage:
        return event.xclient.message_type == protocols && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
    case DestroyNotify:
        return true;
    default:
        return false;
    }
}

void openFont(QuitWindow& box)
{
    Display* display = box.display;
    const int screen = DefaultScreen(display);
    const double dpi = screenDpi(display);
    box.scale = dpi / referenceDpi;
    // The size is given in points together with the density, so fontconfig picks the pixel
    // size, and anti-aliasing is asked for even where the desktop leaves it unset.
    box.font = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, "sans-serif", XFT_SIZE, XftTypeDouble,
                           fontPoints, XFT_DPI, XftTypeDouble, dpi, XFT_ANTIALIAS, XftTypeBool, True, nullptr);
}

// Runs the window until it is dismissed; false when there is no display to show it on.
bool showWindow(const char* text, const char* caption, const InterruptGuard& guard)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSetErrorHandler(ignoreXErrors);
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const Colormap colormap = DefaultColormap(display, screen);

    QuitWindow box{};
    box.display = display;
    openFont(box);
    box.layout = layoutFor(box, text);
    box.window = createWindow(display, box.layout, caption);
    box.gc = XCreateGC(display, box.window, 0, nullptr);
    box.drawing = XftDrawCreate(display, box.window, visual, colormap);
    XRenderColor black{0, 0, 0, 0xffff}, white{0xffff, 0xffff, 0xffff, 0xffff};
    XftColorAllocValue(display, visual, colormap, &black, &box.black);
    XftColorAllocValue(display, visual, colormap, &white, &box.white);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XMapRaised(display, box.window);
    XFlush(display);

    bool dismissed = false;
    while (!dismissed) {
        if (XPending(display) == 0) {
            if (!waitForInput(ConnectionNumber(display), guard))
                break; // Ctrl-C, or the server went away
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        dismissed = handle(box, event, text, protocols, deleteWindow);
    }
    XftColorFree(display, visual, colormap, &box.black);
    XftColorFree(display, visual, colormap, &box.white);
    XftDrawDestroy(box.drawing);
    if (box.font != nullptr)
        XftFontClose(display, box.font);
    XFreeGC(display, box.gc);
    XDestroyWindow(display, box.window);
    XCloseDisplay(display);
    // The font library keeps its configuration for the life of the process unless told to let
    // it go; nothing draws text after the box.
    FcFini();
    return true;
}

// Without a display: the box on the terminal, OK being Enter, the end of input or Ctrl-C.
void showOnTerminal(const char* text, const char* caption, const InterruptGuard& guard)
{
    std::printf("%s\n%s\n%s\n", caption, text, quitBoxTerminalPrompt);
    std::fflush(stdout);
    while (waitForInput(STDIN_FILENO, guard)) {
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1 || c == '\n')
            break;
    }
}

} // namespace

void showQuitBox(const char* text, const char* caption)
{
    InterruptGuard guard;
    catchInterrupt(guard);
    // The main thread traps invalid operations, division by zero and overflow; the font
    // libraries' own float arithmetic runs without those traps, and the program's settings
    // come back afterwards.
    std::fenv_t programEnvironment;
    std::feholdexcept(&programEnvironment);
    const bool shown = showWindow(text, caption, guard);
    std::fesetenv(&programEnvironment);
    if (!shown)
        showOnTerminal(text, caption, guard);
    releaseInterrupt(guard);
}
