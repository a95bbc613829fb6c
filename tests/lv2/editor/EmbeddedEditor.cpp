/*
 * Opens a plug-in's X11 UI in a window on the host's own X connection, through lilv and suil, then
 * drives it frame by frame. The constructor does the whole set-up: it makes the window, picks a
 * UI, builds the features and instantiates. If a step fails it leaves a message in problem, and
 * isOpen() returns false. After that, runOneFrame() moves audio and gives the UI its idle call,
 * while childWindows() and grab() read the result back from the X server. Running frames and
 * setting the scale reach through ui, so they need isOpen() to be true and close() not yet called.
 */
#include "EmbeddedEditor.h"

#include "support/PrivateXServer.h"
#include "support/XWindowCount.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace torvex::lv2test
{

namespace
{
// A host's UI thread runs about 60 frames a second; each frame takes one block of audio through.
constexpr int frameMs = 16;
// Also the length of every channel buffer made in the constructor, so runOneFrame() can pass it to
// run() as it is.
constexpr int frameBlockSize = 256;
} // namespace

HostDisplay::HostDisplay()
    : display (XOpenDisplay (nullptr))
{
}

HostDisplay::~HostDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

int HostDisplay::topLevelWindows() const
{
    return testing::topLevelWindowCount (display);
}

// Holds all that the running UI may point into: featureList points into features, which points to
// options and resize. It lives on the heap, so those addresses stay put, and the vectors must not
// grow once their addresses are taken.
struct EmbeddedEditor::Suil
{
    // The instance goes before the host it was created with. The members outlive this body, so the
    // feature data is still there while the UI cleans up.
    ~Suil()
    {
        if (instance != nullptr)
            suil_instance_free (instance);

        if (host != nullptr)
            suil_host_free (host);
    }

    SuilHost* host = nullptr;
    SuilInstance* instance = nullptr;
    // Borrowed from the UI and not freed here; null until the constructor has asked for it.
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Resize resize {};
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
};

EmbeddedEditor::EmbeddedEditor (HostDisplay& display, World& world, Instance& instance, float hostScale)
    : host (display)
    , plugin (instance)
    , scaleFactor (hostScale)
    , audioIn (static_cast<size_t> (instance.numAudioInputs()), std::vector<float> (frameBlockSize))
    , audioOut (static_cast<size_t> (instance.numAudioOutputs()), std::vector<float> (frameBlockSize))
    , ui (std::make_unique<Suil>())
{
    // Returning here leaves window at 0, which tells the destructor that there is nothing to
    // destroy.
    if (! host.isOpen() || ! plugin.isValid())
    {
        problem = "no X display or no plug-in instance";
        return;
    }

    // A colour the editor never draws, so any of the host's window left uncovered shows.
    auto* x = host.get();
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, 64, 64, 0, 0, 0xff00ff);
    XMapWindow (x, window);
    // Xlib buffers requests, so this makes sure that the server knows the window before the UI is
    // given its id as a parent.
    XSync (x, False);

    // The X11 UI among the plug-in's UIs, as suil can embed it in an X11 window.
    auto* lilv = world.get();
    auto* x11Type = lilv_new_uri (lilv, LV2_UI__X11UI);
    const LilvUI* x11Ui = nullptr;
    const LilvNode* uiType = nullptr;
    auto* uis = lilv_plugin_get_uis (plugin.plugin());

    LILV_FOREACH (uis, i, uis)
    {
        const auto* candidate = lilv_uis_get (uis, i);

        // The first supported UI wins. The null test comes first so that later candidates are not
        // asked, which could overwrite the uiType that belongs to the chosen one.
        if (x11Ui == nullptr && lilv_ui_is_supported (candidate, suil_ui_supported, x11Type, &uiType) != 0)
            x11Ui = candidate;
    }

    if (x11Ui == nullptr)
    {
        problem = "the plug-in has no UI that suil embeds in an X11 window";
        lilv_uis_free (uis);
        lilv_node_free (x11Type);
        return;
    }

    auto* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (x11Ui)), nullptr);
    auto* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (x11Ui)), nullptr);

    auto& urids = plugin.urids();
    // The UI may call this while it is still being instantiated, so window and requestedSize have
    // to be set by then. The flush sends the resize at once instead of leaving it in Xlib's
    // buffer, and 0 reports success.
    ui->resize = { this,
                   [] (LV2UI_Feature_Handle handle, int width, int height)
                   {
                       auto& self = *static_cast<EmbeddedEditor*> (handle);
                       self.requestedSize[0] = width;
                       self.requestedSize[1] = height;
                       XResizeWindow (self.host.get(),
                                      self.window,
                                      static_cast<unsigned int> (width),
                                      static_cast<unsigned int> (height));
                       XFlush (self.host.get());
                       return 0;
                   } };
    // The option holds the address of scaleFactor, not a copy, so setHostScale() can change the
    // member and send the same array again. The zeroed entry ends the list.
    ui->options = {
        { LV2_OPTIONS_INSTANCE,
          0,
          urids.map (LV2_UI__scaleFactor),
          sizeof (float),
          urids.map (LV2_ATOM__Float),
          &scaleFactor },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The parent's data is the window id itself cast to a pointer, not the address of one. The
    // idle interface carries no data: its presence says that the host will make the calls.
    ui->features = {
        { LV2_URID__map, urids.mapFeature() },
        { LV2_URID__unmap, urids.unmapFeature() },
        { LV2_UI__parent, reinterpret_cast<void*> (window) },
        { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plugin.get()) },
        { LV2_UI__resize, &ui->resize },
        { LV2_UI__idleInterface, nullptr },
        { LV2_OPTIONS__options, ui->options.data() },
    };

    // The loop must take references, since the address of a copy would dangle after each pass.
    for (const auto& feature : ui->features)
        ui->featureList.push_back (&feature);

    ui->featureList.push_back (nullptr);

    // The UI changes parameters through the instance itself (instance-access), not through ports.
    ui->host =
        suil_host_new ([] (SuilController, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, nullptr, nullptr);
    ui->instance = suil_instance_new (ui->host,
                                      this,
                                      LV2_UI__X11UI,
                                      lilv_node_as_uri (lilv_plugin_get_uri (plugin.plugin())),
                                      lilv_node_as_uri (lilv_ui_get_uri (x11Ui)),
                                      lilv_node_as_uri (uiType),
                                      bundlePath,
                                      binaryPath,
                                      ui->featureList.data());

    lilv_free (bundlePath);
    lilv_free (binaryPath);
    // x11Ui and uiType are borrowed from this collection, so it is freed only after suil has read
    // their URIs.
    lilv_uis_free (uis);
    lilv_node_free (x11Type);

    if (ui->instance == nullptr)
    {
        problem = "suil could not instantiate the UI";
        return;
    }

    ui->idle =
        static_cast<const LV2UI_Idle_Interface*> (suil_instance_extension_data (ui->instance, LV2_UI__idleInterface));

    // The instance exists in this case, yet isOpen() is false, because runOneFrame() could not
    // drive the UI.
    if (ui->idle == nullptr)
        problem = "the UI offers no idle interface";
}

EmbeddedEditor::~EmbeddedEditor()
{
    // The UI goes first: destroying the host's window would also destroy the UI's window inside it
    // while the UI still used it.
    close();

    if (window != 0)
    {
        XDestroyWindow (host.get(), window);
        XSync (host.get(), False);
    }
}

bool EmbeddedEditor::isOpen() const
{
    return ui != nullptr && ui->instance != nullptr && ui->idle != nullptr;
}

void EmbeddedEditor::close()
{
    // Only the UI goes; childWindows() and grab() use just the connection and the window, so they
    // still work afterwards.
    ui.reset();
}

std::vector<EmbeddedEditor::ChildWindow> EmbeddedEditor::childWindows() const
{
    std::vector<ChildWindow> result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync (host.get(), False);

    if (XQueryTree (host.get(), window, &root, &parent, &children, &count) == 0)
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (host.get(), children[i], &attributes);
        // IsViewable needs the host's window to be mapped as well as the child.
        result.push_back ({ attributes.map_state == IsViewable, attributes.width, attributes.height });
    }

    if (children != nullptr)
        XFree (children);

    return result;
}

bool EmbeddedEditor::setHostScale (float newScale)
{
    const auto* options =
        static_cast<const LV2_Options_Interface*> (suil_instance_extension_data (ui->instance, LV2_OPTIONS__interface));

    if (options == nullptr || options->set == nullptr)
        return false;

    // Changed only once the interface is known to exist, so a false return leaves the old scale in
    // place.
    scaleFactor = newScale;
    options->set (suil_instance_get_handle (ui->instance), ui->options.data());
    return true;
}

void EmbeddedEditor::setParameter (const std::string& uri, float value)
{
    // Changes queue in call order, and all those made before the next frame go into the same
    // block.
    pendingEvents.push_back ({ 0, uri, value });
}

void EmbeddedEditor::runOneFrame()
{
    std::vector<const float*> inputs;
    std::vector<float*> outputs;

    for (auto& channel : audioIn)
        inputs.push_back (channel.data());

    for (auto& channel : audioOut)
        outputs.push_back (channel.data());

    // Audio runs before idle, so a queued change has reached the plug-in when the UI gets its
    // turn. Clearing the queue afterwards sends each change once.
    plugin.run (inputs.data(), outputs.data(), frameBlockSize, pendingEvents);
    pendingEvents.clear();

    ui->idle->idle (suil_instance_get_handle (ui->instance));

    // The host's own window gets no input here; its connection is drained all the same.
    while (XPending (host.get()) > 0)
    {
        XEvent event;
        XNextEvent (host.get(), &event);
    }
}

// At least one frame runs even with a timeout of 0, and the condition is asked before the
// deadline, so a success in the last frame counts. The sleep comes on top of the frame's own work:
// 300 ms gives at most 20 frames, at 0, 16 and so on up to 304 ms.
bool EmbeddedEditor::idleUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        runOneFrame();

        if (condition())
            return true;

        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (frameMs));
    }
}

void EmbeddedEditor::idleFor (int milliseconds)
{
    idleUntil ([] { return false; }, milliseconds);
}

Screenshot EmbeddedEditor::grab (int x, int y, int width, int height) const
{
    Screenshot shot;
    XSync (host.get(), False);
    auto* image = XGetImage (host.get(),
                             window,
                             x,
                             y,
                             static_cast<unsigned int> (width),
                             static_cast<unsigned int> (height),
                             AllPlanes,
                             ZPixmap);

    // A rectangle reaching outside the window fails and gives a 0 x 0 shot. The window starts at
    // 64 x 64, so grabbing the pixel at (559, 654) fails until the UI has asked for its full size;
    // callers check width before at().
    if (image == nullptr)
        return shot;

    // The test server's screen is 24-bit TrueColor: red, green and blue in the masks' bytes.
    shot.width = width;
    shot.height = height;
    shot.pixels.reserve (static_cast<size_t> (width) * static_cast<size_t> (height));

    // Rows are the outer loop because Screenshot::at() looks up y * width + x: in a shot 560 wide,
    // (2, 1) is entry 562.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            shot.pixels.push_back (static_cast<std::uint32_t> (XGetPixel (image, column, row) & 0xffffffu));

    XDestroyImage (image);
    return shot;
}

} // namespace torvex::lv2test
