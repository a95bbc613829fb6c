#pragma once

// An Xvfb of a test's own (Linux), so that no other client's windows cover a screenshot or count as
// left behind. Display :0 and the numbers just above it are where stray clients on a machine
// connect, so the search starts high, at a place of the run's own. Xvfb reports the number it took
// on a pipe once it accepts clients (-displayfd), or exits when the number is taken, so parallel
// runs never race for one. DISPLAY names the server for the object's lifetime. No JUCE: the scan
// host and the LV2 editor tests, which load the plug-in's own copy of JUCE, use it too; no Xlib
// either, whose macros (None, Bool, KeyPress) clash with JUCE's and GoogleTest's names.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace torvex::testing
{

class PrivateXServer
{
public:
    // Searches a hundred display numbers from searchFrom plus an offset of this process's own.
    PrivateXServer (int searchFrom, int width, int height)
    {
        const auto first = searchFrom + static_cast<int> (getpid() % 100);
        const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";

        for (int candidate = first; candidate < first + 100 && display.empty(); ++candidate)
        {
            if (access (("/tmp/.X" + std::to_string (candidate) + "-lock").c_str(), F_OK) == 0)
                continue;

            const auto number = tryServer (candidate, screen);

            if (! number.empty())
            {
                display = ":" + number;
                setenv ("DISPLAY", display.c_str(), 1);
            }
        }
    }

    ~PrivateXServer()
    {
        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
        }
    }

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    bool running() const { return ! display.empty(); }
    const std::string& name() const { return display; }

private:
    // The display number Xvfb reports once it accepts clients, or empty if it could not start there.
    std::string tryServer (int candidate, const std::string& screen)
    {
        int reported[2];

        if (pipe (reported) != 0)
            return {};

        // Made before the fork: the child of a process with threads only sets up and runs Xvfb.
        const auto number = ":" + std::to_string (candidate);
        const auto fd = std::to_string (reported[1]);
        server = fork();

        if (server == 0)
        {
            // The server must not outlive the test, nor write into its output.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const auto quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, STDOUT_FILENO);
            dup2 (quiet, STDERR_FILENO);
            close (reported[0]);
            execlp ("Xvfb",
                    "Xvfb",
                    number.c_str(),
                    "-displayfd",
                    fd.c_str(),
                    "-screen",
                    "0",
                    screen.c_str(),
                    "-nolisten",
                    "tcp",
                    static_cast<char*> (nullptr));
            _exit (127);
        }

        close (reported[1]);
        std::string taken;
        char c = 0;

        // The pipe closes without a number when the display is taken or Xvfb is missing.
        while (server > 0 && read (reported[0], &c, 1) == 1 && c != '\n')
            taken += c;

        close (reported[0]);

        if (taken.empty() && server > 0)
        {
            waitpid (server, nullptr, 0);
            server = -1;
        }

        return taken;
    }

    pid_t server = -1;
    std::string display;
};

} // namespace torvex::testing
