#include "render/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/log/Log.h"
#include "render/SceneRenderer.h"
#include "render/WaylandActivation.h"
#include "render/X11Desktop.h"

namespace kavlo {

namespace {

// The SDL event types of PostBringForward and PostWakeUp, registered by the first Open (0 until
// then).
std::atomic<uint32_t> bringForwardEvent{0};
std::atomic<uint32_t> wakeUpEvent{0};
// A wake-up is in SDL's queue and not read yet: more would wake the loop no sooner.
std::atomic<bool> wakeUpQueued{false};
std::atomic<bool> windowOpen{false};
// The activation token of the last PostBringForward, for the Raise that answers it.
std::mutex activationMutex;
std::string pendingActivation;

// The environment's value, removed from it: the launcher's token is this process's alone and
// must not reach the programs it starts (a browser would take the startup notification as its
// own).
std::string TakeVariable(const char* name) {
    const char* value = std::getenv(name);
    std::string text = value ? value : "";
    unsetenv(name);
    return text;
}

// The X11 display and window under SDL's window, when it is one.
bool X11Handles(SDL_Window* window, void*& display, unsigned long& handle) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    handle = info.info.x11.window;
    return true;
}

// The Wayland display and surface under SDL's window, when it is one.
bool WaylandHandles(SDL_Window* window, void*& display, void*& surface) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
    display = info.info.wl.display;
    surface = info.info.wl.surface;
    return true;
}

bool OnX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

bool Set(const char* variable) {
    // A variable set to an empty string counts as not set.
    const char* value = std::getenv(variable);
    return value && *value;
}

std::optional<Key> KeyOf(const SDL_Keysym& k) {
    if (k.mod & KMOD_CTRL) {
        switch (k.sym) {
            case SDLK_PLUS:
            case SDLK_EQUALS:  // plus without Shift
            case SDLK_KP_PLUS:
                return Key::ZoomIn;
            case SDLK_MINUS:
            case SDLK_KP_MINUS:
                return Key::ZoomOut;
            case SDLK_0:
            case SDLK_KP_0:
                return Key::ZoomReset;
            case SDLK_f:
                return Key::Find;
            case SDLK_d:
                return Key::Bookmark;
            default:
                break;
        }
    }
    switch (k.sym) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Escape;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_PAGEUP:
            return Key::PageUp;
        case SDLK_PAGEDOWN:
            return Key::PageDown;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_TAB:
            return (k.mod & KMOD_SHIFT) ? Key::BackTab : Key::Tab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_F1:
        case SDLK_QUESTION:
            return Key::Help;
        case SDLK_SLASH:  // with Shift, "?" on most layouts; alone, the search
            if (k.mod & KMOD_SHIFT) return Key::Help;
            return Key::Find;
        default:
            return std::nullopt;
    }
}

}  // namespace

struct Window::Impl {
    SDL_Window* window = nullptr;
    // The window's own pixels (SDL keeps them between presents), and the drawing they hold.
    SDL_Surface* surface = nullptr;
    int surfaceWidth = 0, surfaceHeight = 0;  // a new surface may take the old one's address
    CanvasViewport shown;
    uint64_t shownDrawing = 0;  // 0: none
    Vector2 canvas{390, 844};
    bool videoStarted = false;
    float deviceScale = 1;  // X11: device pixels per window unit

    ~Impl() {
        if (window) windowOpen = false;
        if (window) SDL_DestroyWindow(window);
        if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A key pressed while a text field has the keyboard.
    static bool TranslateEdit(const SDL_Keysym& k, WindowEvent& out) {
        // A false result makes the caller skip the event, though `out` may already be partly
        // written. Plain characters are left out here because they arrive as SDL_TEXTINPUT;
        // handling them twice would type them twice.
        const bool ctrl = (k.mod & KMOD_CTRL) != 0;
        out.shift = (k.mod & KMOD_SHIFT) != 0;
        if (ctrl && k.sym == SDLK_v) {
            // SDL allocates the clipboard text, so it is copied into the event and released with
            // SDL_free. An empty clipboard produces no event.
            char* clip = SDL_GetClipboardText();
            out.type = WindowEvent::Type::TextInput;
            out.text = clip ? clip : "";
            SDL_free(clip);
            return !out.text.empty();
        }
        out.type = WindowEvent::Type::TextEdit;
        switch (k.sym) {
            case SDLK_BACKSPACE:
                out.edit = TextEditKey::Backspace;
                return true;
            case SDLK_DELETE:
                out.edit = TextEditKey::Delete;
                return true;
            case SDLK_LEFT:
                out.edit = TextEditKey::Left;
                return true;
            case SDLK_RIGHT:
                out.edit = TextEditKey::Right;
                return true;
            case SDLK_HOME:
                out.edit = TextEditKey::Home;
                return true;
            case SDLK_END:
                out.edit = TextEditKey::End;
                return true;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                out.edit = TextEditKey::Enter;
                return true;
            case SDLK_a:
                // Without Ctrl this is the letter itself, which comes as typed text.
                if (!ctrl) return false;
                out.edit = TextEditKey::SelectAll;
                return true;
            default:
                return false;
        }
    }

    // SDL's event as ours; false for the ones the app does not need.
    bool Translate(const SDL_Event& e, WindowEvent& out) const {
        if (e.type != 0 && e.type == bringForwardEvent) {
            out.type = WindowEvent::Type::BringForward;
            return true;
        }
        if (e.type != 0 && e.type == wakeUpEvent) {
            wakeUpQueued = false;
            out.type = WindowEvent::Type::WakeUp;
            return true;
        }
        switch (e.type) {
            case SDL_QUIT:
                out.type = WindowEvent::Type::Quit;
                return true;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_q && (e.key.keysym.mod & KMOD_CTRL)) {
                    out.type = WindowEvent::Type::Quit;
                    return true;
                }
                if (SDL_IsTextInputActive()) return TranslateEdit(e.key.keysym, out);
                return false;
            case SDL_TEXTINPUT:
                out.type = WindowEvent::Type::TextInput;
                out.text = e.text.text;
                return true;
            case SDL_TEXTEDITING:
                out.type = WindowEvent::Type::TextComposing;
                out.text = e.edit.text;
                return true;
            case SDL_KEYUP:
                // Keys typed into a text field do not also turn pages; Escape still goes back,
                // Tab still moves the focus on and F1 still shows the keys.
                if (SDL_IsTextInputActive() && e.key.keysym.sym != SDLK_ESCAPE &&
                    e.key.keysym.sym != SDLK_TAB && e.key.keysym.sym != SDLK_F1)
                    return false;
                if (auto key = KeyOf(e.key.keysym)) {
                    out.type = WindowEvent::Type::KeyReleased;
                    out.key = *key;
                    return true;
                }
                return false;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT) return false;
                out.type = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Type::PointerDown
                                                         : WindowEvent::Type::PointerUp;
                out.position = {static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
                return true;
            case SDL_MOUSEMOTION:
                // Only drags matter: a mouse passing over the idle window must not wake it.
                if (!(e.motion.state & SDL_BUTTON_LMASK)) return false;
                out.type = WindowEvent::Type::PointerMove;
                out.position = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
                return true;
            case SDL_MOUSEWHEEL: {
                float steps = e.wheel.preciseY;
                // A horizontal wheel (positive: to the right), or the wheel turned with Shift,
                // moves sideways; towards the start is positive, as for the vertical wheel.
                float sideways = -e.wheel.preciseX;
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                    steps = -steps;
                    sideways = -sideways;
                }
                if (sideways == 0 && (SDL_GetModState() & KMOD_SHIFT)) std::swap(steps, sideways);
                out.sideways = sideways != 0 && steps == 0;
                if (out.sideways) steps = sideways;
                if (steps == 0) return false;
                if (!out.sideways && (SDL_GetModState() & KMOD_CTRL)) {
                    // Ctrl with the wheel zooms, as Ctrl with plus and minus do.
                    out.type = WindowEvent::Type::KeyReleased;
                    out.key = steps > 0 ? Key::ZoomIn : Key::ZoomOut;
                    return true;
                }
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                out.type = WindowEvent::Type::Wheel;
                out.steps = steps;
                out.position = {static_cast<float>(x), static_cast<float>(y)};
                return true;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        out.type = WindowEvent::Type::Minimized;
                        return true;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        out.type = WindowEvent::Type::Restored;
                        return true;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        out.type = WindowEvent::Type::Resized;
                        return true;
                    case SDL_WINDOWEVENT_EXPOSED:
                        out.type = WindowEvent::Type::Exposed;
                        return true;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        out.type = WindowEvent::Type::PointerLost;
                        return true;
                    default:
                        return false;
                }
            default:
                return false;
        }
    }
};

std::string Window::CheckDisplay() {
    // SDL_VIDEODRIVER counts as well, since it can name a driver that needs neither display
    // server.
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("SDL_VIDEODRIVER"))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::string("the window system cannot be reached: ") + SDL_GetError();
    // SDL counts the starts of a subsystem, so this undoes just the probe's own start and leaves a
    // running window's video alone.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return "";
}

Window::Window() : impl_(std::make_unique<Impl>()) {}

Window::~Window() = default;

void Window::Open(const Options& options) {
    Impl& d = *impl_;
    d.canvas = options.canvasSize;
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SDL reads the names when its video starts (the Wayland app id for every window it makes).
    if (!options.x11Class.empty()) setenv("SDL_VIDEO_X11_WMCLASS", options.x11Class.c_str(), 1);
    if (!options.appId.empty()) setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.appId.c_str(), 1);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    unsetenv("SDL_VIDEO_X11_WMCLASS");
    unsetenv("SDL_VIDEO_WAYLAND_WMCLASS");
    if (!started)
        throw std::runtime_error(std::string("Cannot start the window system: ") + SDL_GetError());
    d.videoStarted = true;
    // X11 windows are sized in device pixels: the desktop's density says how many make a unit.
    d.deviceScale = OnX11() ? X11Desktop::Scale() : 1;
    const float s = d.deviceScale;

    // Phone-shaped: the canvas's proportions, as tall as the screen comfortably allows.
    SDL_Rect usable{0, 0, 1280, 960};
    SDL_GetDisplayUsableBounds(0, &usable);
    const float aspect = d.canvas.x / d.canvas.y;
    int h = static_cast<int>(std::min(d.canvas.y * s, usable.h * 0.9f));
    int w = static_cast<int>(h * aspect);
    if (options.size) {
        w = std::min(static_cast<int>(options.size->width * s),
                     std::max(usable.w, static_cast<int>(WindowSizeStore::kMin * s)));
        h = std::min(static_cast<int>(options.size->height * s),
                     std::max(usable.h, static_cast<int>(WindowSizeStore::kMin * s)));
    }
    d.window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                         h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!d.window)
        throw std::runtime_error(std::string("Cannot open the window: ") + SDL_GetError());
    // Which window system took it: SDL falls back to drivers that show nothing.
    Log::Info("The window opened on SDL's {0} video driver", SDL_GetCurrentVideoDriver());
    if (!options.icon.empty() && options.iconSize > 0) {
        std::vector<uint32_t> pixels = options.icon;
        if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
                pixels.data(), options.iconSize, options.iconSize, 32, options.iconSize * 4,
                SDL_PIXELFORMAT_ARGB8888)) {
            SDL_SetWindowIcon(d.window, icon);
            SDL_FreeSurface(icon);
        }
    }
    // The drawing is copied into the window's own pixels, and only the rectangles it changed are
    // sent to the window system: no renderer, whose every present composites the whole window
    // (on X11, SDL would make one for the window's pixels too unless told not to; Wayland has no
    // other way than through one).
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(d.window))
        throw std::runtime_error(std::string("Cannot draw into the window: ") + SDL_GetError());
    // The launcher's startup notification (X11), on the window drawn into; SDL itself takes
    // XDG_ACTIVATION_TOKEN on Wayland.
    const std::string startupId = TakeVariable("DESKTOP_STARTUP_ID");
    unsetenv("XDG_ACTIVATION_TOKEN");
    void* display = nullptr;
    unsigned long handle = 0;
    if (X11Handles(d.window, display, handle)) {
        X11Desktop::MarkStartup(display, handle, startupId);
        X11Desktop::EndStartup(display, startupId);
    }
    if (bringForwardEvent == 0) {
        const Uint32 type = SDL_RegisterEvents(2);
        if (type != static_cast<Uint32>(-1)) {
            wakeUpEvent = type + 1;
            bringForwardEvent = type;
        }
    }
    wakeUpQueued = false;
    windowOpen = true;
    SDL_SetWindowMinimumSize(d.window, static_cast<int>(d.canvas.x / 2 * s),
                             static_cast<int>(d.canvas.y / 2 * s));
}

float Window::deviceScale() const { return impl_->deviceScale; }

void Window::SetTextInput(bool on) {
    if (on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

bool Window::Poll(WindowEvent& event) {
    SDL_Event e;
    // Events that Translate rejects are consumed here, so one call may take several off the queue.
    // `event` is meaningful only when the result is true, and then just in the fields its type
    // uses.
    while (SDL_PollEvent(&e))
        if (impl_->Translate(e, event)) return true;
    return false;
}

bool Window::Wait(WindowEvent& event, int timeoutMs) {
    SDL_Event e;
    if (!(timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs))) return false;
    if (impl_->Translate(e, event)) return true;
    // The event that ended the sleep was of no use, so what else is queued is tried without
    // sleeping again. False can therefore come before the timeout, and even with no limit set;
    // callers must not take it as time having passed.
    return Poll(event);
}

void Window::PostBringForward(const std::string& activation) {
    if (!windowOpen || bringForwardEvent == 0) return;
    {
        std::lock_guard lock(activationMutex);
        pendingActivation = activation;
    }
    SDL_Event e{};
    e.type = bringForwardEvent;
    SDL_PushEvent(&e);  // safe from any thread
}

void Window::PostWakeUp() {
    // The exchange comes last so that the flag is set only when an event is about to be pushed. Of
    // several threads posting at once, the one that finds it false sends the event.
    if (!windowOpen || wakeUpEvent == 0 || wakeUpQueued.exchange(true)) return;
    SDL_Event e{};
    e.type = wakeUpEvent;
    // A full queue or an event filter can refuse the event. The flag must then be cleared, or
    // later wake-ups would wait for one that is not coming.
    if (SDL_PushEvent(&e) != 1) wakeUpQueued = false;  // safe from any thread
}

void Window::PostQuit() {
    if (!windowOpen) return;
    SDL_Event e{};
    // The same event SDL sends for a closed window, so it needs no registered type and the loop
    // handles both alike.
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

bool Window::SetClipboardText(const std::string& text, std::string& why) {
    if (!windowOpen) {
        why = "no window is open";
        return false;
    }
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        why = SDL_GetError();
        return false;
    }
    // On X11 the claim on the selection waits in the client's output buffer until the next
    // event pump; pump now, so another program pasting at once finds the window as its owner.
    SDL_PumpEvents();
    return true;
}

void Window::Raise() {
    SDL_Window* window = impl_->window;
    if (!window) return;
    std::string activation;
    {
        std::lock_guard lock(activationMutex);
        activation.swap(pendingActivation);
    }
    void* display = nullptr;
    unsigned long handle = 0;
    const bool x11 = X11Handles(window, display, handle);
    if (x11) X11Desktop::MarkStartup(display, handle, activation);
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
    SDL_ShowWindow(window);
    // On Wayland the handed-over token alone asks for the focus: SDL's raise would ask with a
    // token of its own, which the compositor may take for a program the reader is not using.
    void* surface = nullptr;
    std::string why;
    if (!x11 && !activation.empty() && WaylandHandles(window, display, surface)) {
        if (!WaylandActivation::Activate(display, surface, activation, why)) {
            Log::Info("The window asks to come forward by itself: {0}", why);
            SDL_RaiseWindow(window);
        }
    } else {
        SDL_RaiseWindow(window);
    }
    if (x11) X11Desktop::EndStartup(display, activation);
}

WindowSizeStore::Size Window::Size() const {
    WindowSizeStore::Size size;
    SDL_GetWindowSize(impl_->window, &size.width, &size.height);
    size.width = static_cast<int>(std::lround(size.width / impl_->deviceScale));
    size.height = static_cast<int>(std::lround(size.height / impl_->deviceScale));
    return size;
}

CanvasViewport Window::Viewport() const {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    SDL_GetWindowSizeInPixels(impl_->window, &dw, &dh);
    if (dw <= 0 || dh <= 0) {
        dw = ww;
        dh = wh;
    }
    // A point at 1x: the desktop's density in device pixels, times the drawable pixels a window
    // unit has (more than one on a HiDPI Wayland screen).
    const float pixelsPerPoint =
        impl_->deviceScale * (ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f);
    return CanvasViewport::Fit(CanvasViewport::CanvasFor(impl_->canvas, dw, dh, pixelsPerPoint), ww,
                               wh, dw, dh);
}

void Window::Present(const SceneRenderer& renderer) {
    Impl& d = *impl_;
    // Made anew by SDL after a resize, with its pixels undefined.
    SDL_Surface* surface = SDL_GetWindowSurface(d.window);
    if (!surface)
        throw std::runtime_error(std::string("Cannot draw into the window: ") + SDL_GetError());
    const CanvasViewport v = Viewport();
    SDL_Surface* drawing = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(renderer.data()), renderer.width(), renderer.height(), 32,
        renderer.stride(), SDL_PIXELFORMAT_ARGB8888);
    if (!drawing)
        throw std::runtime_error(std::string("Cannot copy the drawing: ") + SDL_GetError());
    SDL_SetSurfaceBlendMode(drawing, SDL_BLENDMODE_NONE);  // the drawing is opaque
    const bool unscaled = v.width == renderer.width() && v.height == renderer.height();
    const bool sameSurface =
        surface == d.surface && surface->w == d.surfaceWidth && surface->h == d.surfaceHeight;
    const bool followsOn = sameSurface && v == d.shown && unscaled && d.shownDrawing != 0 &&
                           d.shownDrawing + 1 == renderer.drawings();
    std::vector<SDL_Rect> sent;
    if (followsOn) {
        // One drawing behind: only what that drawing changed.
        for (const PixelRect& r : renderer.damage()) {
            SDL_Rect from{r.x, r.y, r.width, r.height};
            SDL_Rect to{v.x + r.x, v.y + r.y, r.width, r.height};
            SDL_BlitSurface(drawing, &from, surface, &to);
            sent.push_back(to);
        }
    } else if (!sameSurface || v != d.shown || d.shownDrawing != renderer.drawings()) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));  // the bars
        SDL_Rect to{v.x, v.y, v.width, v.height};
        if (unscaled)
            SDL_BlitSurface(drawing, nullptr, surface, &to);
        else
            SDL_BlitScaled(drawing, nullptr, surface, &to);
    }
    SDL_FreeSurface(drawing);
    d.surface = surface;
    d.surfaceWidth = surface->w;
    d.surfaceHeight = surface->h;
    d.shown = v;
    d.shownDrawing = renderer.drawings();
    // Nothing new (the window was uncovered, say): the whole window again.
    if (sent.empty() || !followsOn)
        SDL_UpdateWindowSurface(d.window);
    else
        SDL_UpdateWindowSurfaceRects(d.window, sent.data(), static_cast<int>(sent.size()));
}

}  // namespace kavlo
