#include "EditorCapture.h"
#include "PluginLoader.h"

#include <csignal>

#if JUCE_WINDOWS
    #include <windows.h>
#else
    #include <X11/Xlib.h>
    #include <X11/Xutil.h>
#endif

#include <atomic>

#include "MessageLoop.h"

namespace torvex::host
{

namespace
{

// A playing DAW's usual stream: 48 kHz in 512-sample blocks.
constexpr double feedRateHz = 48000.0;
constexpr int feedBlockSize = 512;

// Feeds quiet noise through the instance in real-time-sized blocks, as a playing DAW would,
// so the editor has something to show on its meters.
class AudioFeeder : public juce::Thread
{
public:
    AudioFeeder (juce::AudioPluginInstance& p, double rate, int block)
        : juce::Thread ("torvex-host audio")
        , plugin (p)
        , sampleRate (rate)
        , blockSize (block)
    {
    }

    ~AudioFeeder() override { stopThread (2000); }

    void run() override
    {
        const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (42);
        const auto blockMs = 1000.0 * blockSize / sampleRate;
        auto next = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

            plugin.processBlock (buffer, midi);
            next += blockMs;
            const auto waitMs = next - juce::Time::getMillisecondCounterHiRes();

            if (waitMs > 0.0)
                wait (static_cast<int> (waitMs));
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    double sampleRate;
    int blockSize;
};

class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow (juce::Component& content)
        : juce::DocumentWindow ("Torvex host", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }

    ~HostWindow() override { clearContentComponent(); }

    void closeButtonPressed() override {}
};

#if JUCE_WINDOWS

// Copies the window's client area through GDI. The plug-in draws into its own child window,
// which the window's device context includes.
juce::Result grabWindow (void* windowHandle, int width, int height, juce::Image& image)
{
    auto* window = static_cast<HWND> (windowHandle);
    HDC windowContext = GetDC (window);

    if (windowContext == nullptr)
        return juce::Result::fail ("cannot get the window's device context");

    HDC memoryContext = CreateCompatibleDC (windowContext);
    HBITMAP bitmapHandle = CreateCompatibleBitmap (windowContext, width, height);
    auto* previous = SelectObject (memoryContext, bitmapHandle);
    const bool copied = BitBlt (memoryContext, 0, 0, width, height, windowContext, 0, 0, SRCCOPY | CAPTUREBLT) != 0;
    SelectObject (memoryContext, previous);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<juce::uint8> pixels (static_cast<size_t> (width) * static_cast<size_t> (height) * 4);
    const bool read =
        copied &&
        GetDIBits (memoryContext, bitmapHandle, 0, static_cast<UINT> (height), pixels.data(), &info, DIB_RGB_COLORS) ==
            height;

    DeleteObject (bitmapHandle);
    DeleteDC (memoryContext);
    ReleaseDC (window, windowContext);

    if (! read)
        return juce::Result::fail ("cannot read the window's pixels");

    image = juce::Image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto* bgra =
                pixels.data() + (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 4;
            bitmap.setPixelColour (x, y, juce::Colour (bgra[2], bgra[1], bgra[0]));
        }
    }

    return juce::Result::ok();
}

#else

std::atomic<int> lastXError { 0 };

int recordXError (Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

int shiftOf (unsigned long mask)
{
    int shift = 0;

    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

// Reads the window's pixels from the X server. The plug-in draws into its own X window
// embedded in ours, so only the server holds the composed picture; a component snapshot on
// the host side would show the empty embedding component.
juce::Result grabWindow (unsigned long windowId, int width, int height, juce::Image& image)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return juce::Result::fail ("cannot open the X display to read the window");

    lastXError = 0;
    XImage* pixels = XGetImage (display,
                                static_cast<Window> (windowId),
                                0,
                                0,
                                static_cast<unsigned int> (width),
                                static_cast<unsigned int> (height),
                                AllPlanes,
                                ZPixmap);
    XSync (display, False);

    if (pixels == nullptr)
    {
        XCloseDisplay (display);
        return juce::Result::fail ("cannot read the window's pixels (X error " + juce::String (lastXError.load()) +
                                   ")");
    }

    image = juce::Image (juce::Image::RGB, width, height, false);
    const auto redShift = shiftOf (pixels->red_mask);
    const auto greenShift = shiftOf (pixels->green_mask);
    const auto blueShift = shiftOf (pixels->blue_mask);

    {
        juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = XGetPixel (pixels, x, y);
                const auto red = static_cast<juce::uint8> ((pixel & pixels->red_mask) >> redShift);
                const auto green = static_cast<juce::uint8> ((pixel & pixels->green_mask) >> greenShift);
                const auto blue = static_cast<juce::uint8> ((pixel & pixels->blue_mask) >> blueShift);
                bitmap.setPixelColour (x, y, juce::Colour (red, green, blue));
            }
        }
    }

    XDestroyImage (pixels);
    XCloseDisplay (display);
    return juce::Result::ok();
}

#endif

// Runs the message loop for a while as a DAW's UI thread does: asleep until an event or a message
// arrives. dispatchMessagesFor polls every millisecond instead, which would add a thousand
// wake-ups a second to what the CPU benchmark counts, with the editor open and closed alike.
void runMessageLoopFor (int milliseconds)
{
#if JUCE_WINDOWS
    dispatchMessagesFor (milliseconds);
#else
    struct WakeUp : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    } wakeUpAtTheEnd; // so that the last wait ends on time even when nothing else happens

    const auto endMs = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    wakeUpAtTheEnd.startTimer (milliseconds);

    while (juce::Time::getMillisecondCounterHiRes() < endMs)
        juce::dispatchNextMessageOnSystemQueue (false);
#endif
}

} // namespace

void initialiseHostProcess()
{
#if ! JUCE_WINDOWS
    // A loaded module carries its own copy of JUCE, whose message queue is a socket pair; a post
    // that races its shutdown writes to a closed peer. Like a DAW, the host takes that as a failed
    // write (EPIPE) rather than letting SIGPIPE end the process.
    std::signal (SIGPIPE, SIG_IGN);
    XInitThreads();
    XSetErrorHandler (recordXError);
#endif
}

juce::Result
captureEditor (juce::AudioPluginInstance& instance, int runMilliseconds, EditorCapture& capture, float contentScale)
{
#if ! JUCE_WINDOWS
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return juce::Result::fail ("no X display (DISPLAY is not set); run under xvfb-run -a");
#endif

    capture.hadEditor = instance.hasEditor();

    if (! capture.hadEditor)
        return juce::Result::fail ("the plug-in reports no editor");

    instance.setNonRealtime (false);
    prepareInstance (instance, feedRateHz, feedBlockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditor());

    if (editor == nullptr)
    {
        instance.releaseResources();
        return juce::Result::fail ("the plug-in created no editor view");
    }

    // JUCE's host side passes this on to the view through IPlugViewContentScaleSupport.
    if (! juce::approximatelyEqual (contentScale, 1.0f))
        editor->setScaleFactor (contentScale);

    juce::Result result = juce::Result::ok();

    {
        HostWindow window (*editor);
        AudioFeeder feeder (instance, feedRateHz, feedBlockSize);
        feeder.startThread();

        runMessageLoopFor (runMilliseconds);

        capture.width = editor->getWidth();
        capture.height = editor->getHeight();

        if (auto* peer = window.getPeer())
        {
            const auto scale = peer->getPlatformScaleFactor();
#if JUCE_WINDOWS
            result = grabWindow (peer->getNativeHandle(),
#else
            result = grabWindow (reinterpret_cast<unsigned long> (peer->getNativeHandle()),
#endif
                                 juce::roundToInt (capture.width * scale),
                                 juce::roundToInt (capture.height * scale),
                                 capture.image);
        }
        else
        {
            result = juce::Result::fail ("the window has no native peer");
        }

        feeder.stopThread (2000);
    }

    editor.reset();
    // Let the plug-in's view finish detaching before the instance goes.
    dispatchMessagesFor (50);
    instance.releaseResources();
    return result;
}

juce::Result
runWithEditorClosed (juce::AudioPluginInstance& instance, int runMilliseconds, bool emptyWindow, float contentScale)
{
    instance.setNonRealtime (false);
    prepareInstance (instance, feedRateHz, feedBlockSize);

    {
        // The size the editor would show at; once shown, nothing in it repaints.
        juce::Component nothing;
        nothing.setSize (juce::roundToInt (560.0f * contentScale), juce::roundToInt (655.0f * contentScale));
        std::unique_ptr<HostWindow> window (emptyWindow ? new HostWindow (nothing) : nullptr);

        AudioFeeder feeder (instance, feedRateHz, feedBlockSize);
        feeder.startThread();
        runMessageLoopFor (runMilliseconds);
        feeder.stopThread (2000);
    }

    instance.releaseResources();
    return juce::Result::ok();
}

} // namespace torvex::host
