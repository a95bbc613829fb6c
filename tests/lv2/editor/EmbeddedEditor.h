#pragma once

#include "Lv2TestHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

// The LV2 module's editor as Linux LV2 hosts (Ardour, Carla, Qtractor) embed an X11 UI: found
// through lilv, instantiated through suil into a window of the host's, with the plug-in instance
// at hand (instance-access), sizes asked for through ui:resize, the host's scale as ui:scaleFactor,
// and the UI given time only when the host calls its idle interface. No JUCE here: the plug-in's
// own copy of JUCE is the only one that draws. The process sets an X error handler first, as every
// host does (HostTestMain), since Xlib's own ends the process on the plug-in's harmless errors.
namespace torvex::lv2test
{

// The host's own connection to the X server on DISPLAY.
class HostDisplay
{
public:
    HostDisplay();
    ~HostDisplay();
    HostDisplay (const HostDisplay&) = delete;
    HostDisplay& operator= (const HostDisplay&) = delete;

    bool isOpen() const { return display != nullptr; }
    _XDisplay* get() const { return display; }

    // Every window at the top of the screen, whoever made it.
    int topLevelWindows() const;

private:
    _XDisplay* display = nullptr;
};

// The window's pixels as the X server shows them, 0xRRGGBB each, row by row.
struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at (int x, int y) const
    {
        return pixels[static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)];
    }
};

// One editor open in a top-level window of the host's.
class EmbeddedEditor
{
public:
    // hostScale goes to the UI as the ui:scaleFactor option.
    EmbeddedEditor (HostDisplay& display, World& world, Instance& instance, float hostScale = 1.0f);

    // Closes the UI if still open, then the host's window; the plug-in instance stays.
    ~EmbeddedEditor();
    EmbeddedEditor (const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator= (const EmbeddedEditor&) = delete;

    bool isOpen() const;
    const std::string& error() const { return problem; }

    // Frees the UI through suil (suil_instance_free) and leaves the host's window up.
    void close();

    // What the UI asked for through ui:resize, 0 x 0 until it asks.
    int requestedWidth() const { return requestedSize[0]; }
    int requestedHeight() const { return requestedSize[1]; }

    // The windows inside the host's: the UI's own, with its size and whether it is shown.
    struct ChildWindow
    {
        bool mapped = false;
        int width = 0;
        int height = 0;
    };
    std::vector<ChildWindow> childWindows() const;

    // Runs as a host's UI thread does, about 60 times a second: each frame one audio block through
    // the plug-in, then the UI's idle call, until the condition holds (asked after every frame) or
    // the time is up. Returns whether the condition held.
    bool idleUntil (const std::function<bool()>& condition, int timeoutMs);
    void idleFor (int milliseconds);

    // A new ui:scaleFactor through the UI's options interface, as a host tells an open UI that its
    // window moved to a screen of another scale. False when the UI offers no options interface.
    bool setHostScale (float newScale);

    // Sent to the plug-in with the next frame's block as a patch:Set, as a host's automation is.
    void setParameter (const std::string& uri, float value);

    // The host's window as the X server shows it, the UI's window in it included.
    Screenshot grab (int x, int y, int width, int height) const;

private:
    struct Suil;

    void runOneFrame();

    HostDisplay& host;
    Instance& plugin;
    std::string problem;
    float scaleFactor;
    unsigned long window = 0;
    int requestedSize[2] = { 0, 0 };
    std::vector<PatchSet> pendingEvents;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::unique_ptr<Suil> ui;
};

} // namespace torvex::lv2test
