// The program as the user meets it: the quit box in a window under a virtual X server, and on
// the terminal without a display.
#include "app/quit_box.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: its macros would otherwise collide with names in the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30);

std::string programPath()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + "glimmerstavolt";
}

bool onPath(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The current environment without the given variables, plus the given assignments.
std::vector<std::string> environmentWith(const std::vector<std::string>& drop, const std::vector<std::string>& add)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = true;
        for (const std::string& name : drop)
            keep = keep && std::strncmp(*entry, (name + "=").c_str(), name.size() + 1) != 0;
        if (keep)
            result.emplace_back(*entry);
    }
    result.insert(result.end(), add.begin(), add.end());
    return result;
}

struct Child {
    pid_t pid = -1;
    int input = -1;  // the child's stdin, when piped
    int output = -1; // the child's stdout, when piped
};

// Starts argv with the environment; stdin and stdout become pipes when asked, and the write
// end of extraPipe (if not -1) becomes the child's descriptor 3.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool pipeInput,
            bool pipeOutput, int extraPipe = -1)
{
    Child child;
    int inputPipe[2] = {-1, -1}, outputPipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeInput) {
        EXPECT_EQ(pipe2(inputPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (pipeOutput) {
        EXPECT_EQ(pipe2(outputPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    }
    if (extraPipe >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraPipe, 3);
    std::vector<char*> args, env;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), env.data()), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    if (pipeInput) {
        close(inputPipe[0]);
        child.input = inputPipe[1];
    }
    if (pipeOutput) {
        close(outputPipe[1]);
        child.output = outputPipe[0];
    }
    return child;
}

// Does act, then waits a while for the child to end, and acts again while it runs on, within the
// same patience as waitForExit. A slow machine (a sanitizer build, a busy CI) may still be
// setting up the window when the first key or click arrives; acting again is harmless once it
// has been dismissed. Returns the wait status, or -1 (after killing it) if it did not end.
template <typename Act>
int repeatUntilExit(pid_t pid, Act act)
{
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        act();
        const auto settle = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < settle) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The child's wait status once it has ended, or -1 (after killing it) if it did not end in time.
int waitForExit(pid_t pid)
{
    return repeatUntilExit(pid, [] {});
}

bool stillRunning(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// For a failure message: what became of a program whose window did not show up.
std::string fateOf(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0)
        return "the program is still running";
    if (WIFEXITED(status))
        return "the program exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "the program was ended by signal " + std::to_string(WTERMSIG(status));
    return "the program is gone";
}

// Reads from descriptor until the text has arrived or the patience runs out.
std::string readUntil(int descriptor, const std::string& wanted)
{
    std::string got;
    const auto deadline = Clock::now() + patience;
    pollfd watched{descriptor, POLLIN, 0};
    while (got.find(wanted) == std::string::npos && Clock::now() < deadline) {
        if (poll(&watched, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(descriptor, chunk, sizeof chunk);
        if (n <= 0)
            break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

std::string commandOutput(const std::string& command)
{
    std::string result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.append(chunk, n);
    pclose(pipe);
    return result;
}

const std::string terminalBox = std::string(quitBoxCaption) + "\n" + quitBoxText + "\n" + quitBoxTerminalPrompt + "\n";

bool exitedNormally(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(programPath().c_str(), X_OK), 0) << programPath() << " has not been built";
    }
};

TEST_F(ProgramTest, TerminalBoxEndsOnEnterAndOnEndOfInput)
{
    for (bool sendEnter : {true, false}) {
        Child child = spawn({programPath()}, environmentWith({"DISPLAY"}, {"GLIMMER_ALSA_DEVICE=null"}), true, true);
        if (sendEnter) {
            ASSERT_EQ(write(child.input, "\n", 1), 1);
        }
        close(child.input);
        const std::string shown = readUntil(child.output, std::string(quitBoxTerminalPrompt) + "\n");
        close(child.output);
        EXPECT_EQ(shown, terminalBox);
        EXPECT_TRUE(exitedNormally(waitForExit(child.pid))) << "enter " << sendEnter;
    }
}

TEST_F(ProgramTest, EchoIntoTheProgramShowsTheBoxAndExits)
{
    const std::string shown = commandOutput("echo | env -u DISPLAY GLIMMER_ALSA_DEVICE=null '" + programPath() + "'");
    EXPECT_EQ(shown, terminalBox);
}

TEST_F(ProgramTest, CtrlCDismissesTheTerminalBox)
{
    Child child = spawn({programPath()}, environmentWith({"DISPLAY"}, {"GLIMMER_ALSA_DEVICE=null"}), true, true);
    EXPECT_EQ(readUntil(child.output, std::string(quitBoxTerminalPrompt) + "\n"), terminalBox);
    kill(child.pid, SIGINT);
    // Dismissed rather than killed: the flow goes on to the fade request and a normal exit.
    EXPECT_TRUE(exitedNormally(waitForExit(child.pid)));
    close(child.input);
    close(child.output);
}

TEST_F(ProgramTest, RunsSilentlyWithoutASoundDevice)
{
    const std::string shown =
        commandOutput("echo | env -u DISPLAY GLIMMER_ALSA_DEVICE=glimmer_no_such_device '" + programPath() + "' 2>&1");
    EXPECT_EQ(shown, terminalBox);
}

// A repeated key or close request may find the window already gone; that is no error here.
int windowMayBeGone(Display*, XErrorEvent*) { return 0; }

// A virtual X server for the window tests, on a display number it picks itself.
class QuitWindowTest : public ProgramTest {
protected:
    static inline pid_t server = -1;
    static inline std::string display;

    static void SetUpTestSuite()
    {
        if (!onPath("Xvfb") || !onPath("xdotool"))
            return;
        int numberPipe[2];
        if (pipe2(numberPipe, O_CLOEXEC) != 0)
            return;
        Child child = spawn({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "800x600x24"},
                            environmentWith({}, {}), false, false, numberPipe[1]);
        close(numberPipe[1]);
        const std::string number = readUntil(numberPipe[0], "\n");
        close(numberPipe[0]);
        if (number.empty() || number.back() != '\n') {
            kill(child.pid, SIGTERM);
            waitpid(child.pid, nullptr, 0);
            return;
        }
        server = child.pid;
        display = ":" + number.substr(0, number.size() - 1);
    }

    static void TearDownTestSuite()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        server = -1;
    }

    void SetUp() override
    {
        ProgramTest::SetUp();
        if (!onPath("Xvfb") || !onPath("xdotool")) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        // On a shared machine the server may have been ended from outside between tests: a
        // test then starts a new one rather than failing for want of a display.
        int status = 0;
        if (server > 0 && waitpid(server, &status, WNOHANG) == server) {
            server = -1;
            SetUpTestSuite();
        }
        ASSERT_GT(server, 0) << "the virtual X server did not start";
    }

    std::string xdotool(const std::string& arguments)
    {
        return commandOutput("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
    }

    Child startProgram()
    {
        return spawn({programPath()}, environmentWith({"DISPLAY"}, {"DISPLAY=" + display, "GLIMMER_ALSA_DEVICE=null"}),
                     false, false);
    }

    // The window's id, found by its caption once it is on the screen. The caption is set
    // before the window asks for its input and is mapped, so a window found by name alone may
    // not yet see a click or a key.
    std::string findWindow()
    {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            std::string id = xdotool("search --onlyvisible --name '^ vum \\+ rq \\(z9\\) $'");
            if (!id.empty())
                return id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // A key press and release sent to the window itself, as xdotool's "key --window" does for a
    // window without the focus. xdotool types into a focused window through the server's test
    // extension instead, and when the window goes away on the press, xdotool fails before the
    // release: the key then stays down and auto-repeats into every later window.
    void sendKey(const std::string& window, const char* keyName)
    {
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        XSetErrorHandler(windowMayBeGone);
        XEvent event{};
        event.xkey.display = x;
        event.xkey.window = std::stoul(window);
        event.xkey.root = DefaultRootWindow(x);
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(x, XStringToKeysym(keyName));
        for (int type : {KeyPress, KeyRelease}) {
            event.xkey.type = type;
            XSendEvent(x, event.xkey.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
        XCloseDisplay(x);
    }

    // The way a window manager asks a window to close.
    void requestClose(const std::string& window)
    {
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        XSetErrorHandler(windowMayBeGone);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = std::stoul(window);
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
        XCloseDisplay(x);
    }
};

// A click is a press and a release; the release counts, so a click on the window's edge and
// one on OK dismiss the box alike.
TEST_F(QuitWindowTest, AClickAnywhereInTheWindowEndsTheProgram)
{
    struct Place {
        const char* name;
        double x, y; // fractions of the window's width and height
    };
    for (const Place& place : {Place{"top left corner", 0.0, 0.0}, Place{"middle of the text", 0.5, 0.3},
                               Place{"OK button", 0.5, 0.8}, Place{"bottom right corner", 1.0, 1.0}}) {
        Child child = startProgram();
        const std::string window = findWindow();
        ASSERT_FALSE(window.empty()) << "no window captioned \"" << quitBoxCaption << "\": " << fateOf(child.pid);
        EXPECT_EQ(xdotool("getwindowname " + window), std::string(quitBoxCaption) + "\n");
        int width = 0, height = 0;
        const std::string geometry = xdotool("getwindowgeometry --shell " + window);
        ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d\nHEIGHT=%d", &width, &height), 2)
            << geometry;
        const int x = static_cast<int>(place.x * (width - 1));
        const int y = static_cast<int>(place.y * (height - 1));
        EXPECT_TRUE(exitedNormally(repeatUntilExit(child.pid, [&] {
            xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        }))) << place.name;
    }
}

TEST_F(QuitWindowTest, KeysAndClosingTheWindowEndTheProgram)
{
    for (const char* way : {"Return", "Escape", "space", "close request", "windowclose"}) {
        Child child = startProgram();
        const std::string window = findWindow();
        ASSERT_FALSE(window.empty()) << way << ": " << fateOf(child.pid);
        EXPECT_TRUE(exitedNormally(repeatUntilExit(child.pid, [&] {
            if (std::strcmp(way, "close request") == 0)
                requestClose(window);
            else if (std::strcmp(way, "windowclose") == 0)
                xdotool("windowclose " + window);
            else
                sendKey(window, way);
        }))) << way;
    }
}

TEST_F(QuitWindowTest, OtherKeysAndButtonsLeaveTheBoxUp)
{
    Child child = startProgram();
    const std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << fateOf(child.pid);
    sendKey(window, "a");
    xdotool("mousemove --window " + window + " 5 5 click 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The window is still there to take a key that does dismiss it.
    EXPECT_FALSE(findWindow().empty());
    EXPECT_TRUE(stillRunning(child.pid));
    EXPECT_TRUE(exitedNormally(repeatUntilExit(child.pid, [&] { sendKey(window, "Escape"); })));
}

// Ctrl-C in the terminal the program was started from dismisses the window as it does the
// terminal box: the program goes on to the fade request and a normal exit.
TEST_F(QuitWindowTest, CtrlCDismissesTheWindow)
{
    Child child = startProgram();
    ASSERT_FALSE(findWindow().empty()) << fateOf(child.pid);
    EXPECT_TRUE(exitedNormally(repeatUntilExit(child.pid, [&] { kill(child.pid, SIGINT); })));
}

TEST_F(QuitWindowTest, TheWindowCarriesItsClassForTheWindowManager)
{
    Child child = startProgram();
    const std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << fateOf(child.pid);
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(x, std::stoul(window), &hint), 0);
    EXPECT_STREQ(hint.res_name, quitBoxInstanceName);
    EXPECT_STREQ(hint.res_class, quitBoxClassName);
    XFree(hint.res_name);
    XFree(hint.res_class);
    XCloseDisplay(x);
    EXPECT_TRUE(exitedNormally(repeatUntilExit(child.pid, [&] { sendKey(window, "Return"); })));
}

} // namespace
