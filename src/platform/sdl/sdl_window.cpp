// sdl_window.cpp -- the window, its GL context, display modes, frames and
// the error box on SDL2.
//
// Owns the one SDL window and its OpenGL context (a compatibility context:
// the renderer draws with the fixed-function pipeline), the display-mode
// list, mode switches and the frame bracket.  Window messages are handled
// on the thread that opened the window whenever the game asks for input
// events: SDL pumps events on that thread, so the "threaded" option is
// read, logged and declined.  The clock is the system's monotonic clock
// (window.h); SDL's own signal handlers are switched off so that SIGINT and
// SIGTERM end the program as usual instead of posing as the close button.
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>

#include "base/xmalloc.h"
#include "platform/log.h"
#include "platform/sdl/sdl_internal.h"

// Used when the low byte of the open flags is zero, so a caller that gives no colour depth gets
// 16-bit colour.
constexpr int default_colour_bits = 16;
constexpr int unknown_desktop_width = 640;
constexpr int unknown_desktop_height = 480;
constexpr int gl_major = 2;   // the oldest version asked for; any compatibility
constexpr int gl_minor = 1;   // context at or above it will do

// The single window record, reused by every open after a close; its open field says whether it
// currently holds a live window.
static sdl_window the_window;
// Built lazily on the first call to sdl_video_modes and kept for the life of the process, with one
// slot more than video_mode_max.
static video_mode modes[video_mode_max + 1];
static bool modes_built = false;

sdl_window* sdl_open_window() { return the_window.open ? &the_window : nullptr; }

// Turns a handle back into the record, but only when it is this file's record and the window is
// open; a stale or foreign handle yields null, so every operation on it quietly does nothing.
static sdl_window* own(kobu_window* kw)
{
    sdl_window* w = reinterpret_cast<sdl_window*>(kw);
    return w == &the_window && w->open ? w : nullptr;
}

// SDL's video subsystem, started once and kept for the life of the process
// (the mode list and the window both need it).
static bool video_ready()
{
    // SDL reads these hints when the subsystem starts, so they are set once, before the first
    // SDL_InitSubSystem.
    static bool hints_set = false;
    if (!hints_set) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifdef SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");   // the close button is an event
#endif
        hints_set = true;
    }
    // Repeat calls cost nothing once video is up; nothing here shuts the subsystem down again.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log_printf("SDL video: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// Reports display 0's desktop size, or 640 x 480 when video cannot start or SDL reports a
// non-positive size. Callers read the sizes and ignore the returned flag.
static bool desktop_size(int* width, int* height)
{
    SDL_DisplayMode m;
    if (video_ready() && SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0) {
        *width = m.w;
        *height = m.h;
        return true;
    }
    *width = unknown_desktop_width;
    *height = unknown_desktop_height;
    return false;
}

static display_mode as_display_mode(const SDL_DisplayMode& m)
{
    // SDL_BITSPERPIXEL takes the bit count from the packed pixel-format code; the field order is
    // width, height, bits, refresh rate.
    return {m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
}

static const video_mode* sdl_video_modes()
{
    if (modes_built)
        return modes;
    // Marked as built before any work, so a failed video start is not retried: the list then stays
    // with only its zeroed first entry.
    modes_built = true;
    modes[0] = {0, 0, 0};
    if (!video_ready())
        return modes;
    SDL_DisplayMode m;
    display_mode desktop{};
    bool have_desktop = SDL_GetDesktopDisplayMode(0, &m) == 0;
    if (have_desktop)
        desktop = as_display_mode(m);
    // A negative count means SDL failed. Clamping to video_mode_max keeps the loop inside the
    // reported array, and modes SDL will not describe are skipped, so n can be smaller than count.
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0)
        count = 0;
    if (count > video_mode_max)
        count = video_mode_max;
    display_mode reported[video_mode_max];
    int n = 0;
    for (int i = 0; i < count; i++)
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            reported[n++] = as_display_mode(m);
    // The desktop mode is passed as null when SDL could not report it.
    video_mode_list_build(have_desktop ? &desktop : nullptr, reported, n, modes,
                          video_mode_max + 1);
    return modes;
}

// ---------------------------------------------------------------------------
// Opening and closing

static void gl_colour_sizes(int bits, int* r, int* g, int* b)
{
    // Maps a colour depth to red, green and blue sizes: above 16 gives 8/8/8, exactly 15 gives
    // 5/5/5, 8 or less gives 3/3/2, and anything else (9 to 14, or 16) gives 5/6/5.
    if (bits > 16) {
        *r = *g = *b = 8;
    } else if (bits == 15) {
        *r = *g = *b = 5;
    } else if (bits <= 8) {
        *r = 3, *g = 3, *b = 2;
    } else {
        *r = 5, *g = 6, *b = 5;
    }
}

static void set_gl_attributes(int colour_bits, int alpha, int depth, int stencil, int accum)
{
    int r, g, b;
    // A 32-bit request is treated as 24 colour bits; alpha comes from its own argument.
    gl_colour_sizes(colour_bits == 32 ? 24 : colour_bits, &r, &g, &b);
    // Clears attributes left over from an earlier open before setting this one's.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha > 0 ? alpha : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth > 0 ? depth : 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil > 0 ? stencil : 0);
    // The accumulation total is split evenly over four channels with integer division: 32 gives 8
    // each, 30 gives 7, and zero or a negative value gives none.
    int accum_channel = accum > 0 ? accum / 4 : 0;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum_channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum_channel);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, gl_major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gl_minor);
}

// Sets the window full screen at the mode chosen for w x h; the display
// mode changes only when that size is not the desktop's.
static bool enter_fullscreen(sdl_window* w, int width, int height)
{
    // When the chosen size matches the desktop, the window goes to desktop full screen and the
    // display mode stays untouched. Any other size first sets the window's display mode and then
    // switches to exclusive full screen.
    int desk_w, desk_h, full_w, full_h;
    desktop_size(&desk_w, &desk_h);
    fullscreen_size(sdl_video_modes(), width, height, desk_w, desk_h, &full_w, &full_h);
    int result;
    if (full_w == desk_w && full_h == desk_h) {
        result = SDL_SetWindowFullscreen(w->native, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_DisplayMode mode{};
        mode.w = full_w;
        mode.h = full_h;
        result = SDL_SetWindowDisplayMode(w->native, &mode);
        if (result == 0)
            result = SDL_SetWindowFullscreen(w->native, SDL_WINDOW_FULLSCREEN);
    }
    // On failure neither the screen size nor the full-screen bit changes, and the window stays as
    // it was.
    if (result != 0) {
        log_printf("Can't go full screen at %dx%d: %s\n", full_w, full_h, SDL_GetError());
        return false;
    }
    // Records the size actually chosen, which can differ from the width and height asked for.
    w->screen_width = full_w;
    w->screen_height = full_h;
    w->flags |= window_fullscreen_on;
    return true;
}

static void log_options(bool threaded)
{
    log_printf("Options:\n");
    log_printf("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
    if (threaded)
        log_printf("No message processing thread on this platform: "
                   "window messages are handled on the game thread\n");
}

// Undoes a partly done open.
static void release_window(sdl_window* w)
{
    // Copes with any partly built state: each part is released only if it exists. The context is
    // released before the window it was made for. Clearing open lets the record be opened again.
    if (w->gl) {
        SDL_GL_MakeCurrent(w->native, nullptr);
        SDL_GL_DeleteContext(w->gl);
    }
    if (w->native)
        SDL_DestroyWindow(w->native);
    free(w->title);
    w->gl = nullptr;
    w->native = nullptr;
    w->title = nullptr;
    w->open = false;
}

static bool create_context(sdl_window* w)
{
    log_printf("Setting pixel format %d\n", static_cast<int>(SDL_GetWindowPixelFormat(w->native)));
    log_printf("Creating OpenGL context\n");
    w->gl = SDL_GL_CreateContext(w->native);
    if (!w->gl) {
        log_printf("Couldn't create OpenGL context\n");
        log_printf("SDL: %s\n", SDL_GetError());
        return false;
    }
    int profile = 0;
    // Reads back the profile of the context actually made, because SDL can grant one other than
    // the one requested.
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    if (profile == SDL_GL_CONTEXT_PROFILE_CORE) {
        log_printf("Couldn't create OpenGL context\n");
        log_printf("Only a core-profile context was offered; drawing needs compatibility\n");
        return false;
    }
    // The context becomes current on the calling thread, the owner recorded at open.
    if (SDL_GL_MakeCurrent(w->native, w->gl) != 0) {
        log_printf("Couldn't create OpenGL context\n");
        log_printf("SDL: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

static kobu_window* sdl_window_open_gl(const char* title, int width, int height, int flags,
                                       int alpha_bits, int depth_bits, int stencil_bits,
                                       int accum_bits)
{
    // The mode list is built first so that a full-screen open can look up its size.
    sdl_video_modes();
    log_options(option_flag("threaded", false));
    sdl_window* w = &the_window;
    if (w->open) {
        log_printf("Can't create window!\n");
        log_printf("The window is already open\n");
        return nullptr;
    }
    if (!video_ready()) {
        log_printf("Can't register window class\n");
        return nullptr;
    }

    w->native = nullptr;
    w->gl = nullptr;
    w->frame = {};
    // Example: a low byte of 24 asks for 24-bit colour; a low byte of 0 falls back to 16.
    w->colour_bits = flags & 0xff ? flags & 0xff : default_colour_bits;
    w->screen_width = w->screen_height = 0;
    w->title = xstrdup(title);
    w->owner_thread = std::this_thread::get_id();
    event_queue_clear(&w->events);
    w->suspended = 0;
    w->close_requested = 0;
    // The static record is reused, so every field left from a previous window is reset here before
    // anything else can read it.
    w->flags = window_may_fullscreen;
    w->in_frame = false;
    w->switch_pending = false;
    memset(w->keys_down, 0, sizeof w->keys_down);
    memset(w->buttons_down, 0, sizeof w->buttons_down);
    w->last_stamp = 0;
    w->mouse = w->cursor = nullptr;

    bool fullscreen = flags & window_flag_fullscreen;
    // If either dimension is zero or negative, both are replaced by the desktop size.
    if (width <= 0 || height <= 0)
        desktop_size(&width, &height);
    w->want_width = width;
    w->want_height = height;

    log_printf("Creating window\n");
    log_printf("Choosing pixel format\n");
    set_gl_attributes(w->colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits);
    // The window starts hidden so that it can go full screen before it is first shown. High-DPI
    // lets the drawable exceed the window size, which is why frames measure the drawable.
    Uint32 window_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    // A window opened full screen is created fixed-size; go_windowed makes it resizable later.
    if (!fullscreen)
        window_flags |= SDL_WINDOW_RESIZABLE;
    w->native = SDL_CreateWindow(w->title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                 height, window_flags);
    if (!w->native) {
        // SDL chooses the pixel format while it creates the window; its
        // error text tells the two failures apart.
        const char* why = SDL_GetError();
        // SDL returns a single error text for both kinds of failure, so the message is searched
        // for words that point to the pixel format.
        bool format = strstr(why, "visual") || strstr(why, "config") || strstr(why, "pixel format");
        log_printf(format ? "No suitable pixel formats found\n" : "Can't create window!\n");
        log_printf("SDL: %s\n", why);
        release_window(w);
        return nullptr;
    }
    w->open = true;
    // The result is ignored: if full screen fails, the window opens windowed at the requested
    // size, and not resizable.
    if (fullscreen)
        enter_fullscreen(w, width, height);
    SDL_ShowWindow(w->native);
    SDL_RaiseWindow(w->native);
    log_printf("Foregrounded and locked\n");

    // Input is opened before the context exists, so a context failure must close input again
    // before releasing the window.
    sdl_input_open(w);
    input_register_window_aliases();

    if (!create_context(w)) {
        sdl_input_close(w);
        release_window(w);
        return nullptr;
    }
    return as_kobu(w);
}

static void sdl_window_close(kobu_window* kw)
{
    sdl_window* w = own(kw);
    if (!w)
        return;
    // Set first, so anything that reads close_requested sees the shutdown before the parts are
    // torn down.
    w->close_requested = 1;
    // A frame still in progress has frame_lock held; releasing it here keeps the lock from being
    // left held when the window is gone.
    if (w->in_frame) {
        w->in_frame = false;
        w->frame_lock.unlock();
    }
    log_printf("Deleting OpenGL context\n");
    SDL_GL_MakeCurrent(w->native, nullptr);
    SDL_GL_DeleteContext(w->gl);
    w->gl = nullptr;
    sdl_input_close(w);
    log_printf("Destroying window\n");
    if (w->flags & window_fullscreen_on)
        SDL_SetWindowFullscreen(w->native, 0);   // gives the desktop its mode back
    SDL_DestroyWindow(w->native);
    w->native = nullptr;
    free(w->title);
    w->title = nullptr;
    w->open = false;
    log_printf("Window shutdown complete\n");
}

// ---------------------------------------------------------------------------
// Mode switches and window events

static void sdl_window_switch_mode(kobu_window* kw, int width, int height, bool fullscreen)
{
    // Only records the request, under event_lock, so it can be called from another thread. A newer
    // request overwrites one that has not been applied yet. The owner thread carries it out in
    // sdl_apply_switch.
    sdl_window* w = own(kw);
    if (!w)
        return;
    std::lock_guard<std::mutex> hold(w->event_lock);
    w->switch_pending = true;
    w->switch_width = width;
    w->switch_height = height;
    w->switch_fullscreen = fullscreen;
}

static void go_windowed(sdl_window* w, int width, int height)
{
    // Makes no change unless the may-full-screen bit is set; every open sets it.
    if (!(w->flags & window_may_fullscreen))
        return;
    if (width <= 0 || height <= 0)
        desktop_size(&width, &height);
    // If SDL cannot leave full screen, the window stays full screen and the flags and sizes are
    // left unchanged.
    if (SDL_SetWindowFullscreen(w->native, 0) != 0) {
        log_printf("Can't leave full screen: %s\n", SDL_GetError());
        return;
    }
    w->flags &= ~window_fullscreen_on;
    w->screen_width = w->screen_height = 0;
    // Needed because a window opened full screen was created without the resizable flag.
    SDL_SetWindowResizable(w->native, SDL_TRUE);
    SDL_SetWindowSize(w->native, width, height);
    w->want_width = width;
    w->want_height = height;
}

// Carries out a waiting switch; frames are refused while it runs.  Never
// inside a frame: the switch waits for the frame to end.
void sdl_apply_switch(sdl_window* w)
{
    // Inside a frame the request is left pending and no lock is taken; a later call after
    // frame_end applies it.
    if (w->in_frame)
        return;
    int width, height;
    bool fullscreen;
    {
        // The request is copied out and event_lock is released before frame_lock is taken, so the
        // two locks are never held together.
        std::lock_guard<std::mutex> hold(w->event_lock);
        if (!w->switch_pending)
            return;
        w->switch_pending = false;
        width = w->switch_width;
        height = w->switch_height;
        fullscreen = w->switch_fullscreen;
    }
    // frame_lock is held for the whole switch, and suspended is cleared again before the guard
    // drops the lock.
    std::lock_guard<std::mutex> frame(w->frame_lock);
    w->suspended = 1;
    if (fullscreen) {
        // The requested size is kept only when full screen succeeds; enter_fullscreen records the
        // mode size itself.
        if (enter_fullscreen(w, width, height)) {
            w->want_width = width;
            w->want_height = height;
        }
    } else {
        go_windowed(w, width, height);
    }
    w->suspended = 0;
}

void sdl_window_event(sdl_window* w, const SDL_WindowEvent& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        log_printf("WM_SIZE message %dx%d\n", e.data1, e.data2);
        // In full screen the reported size is the mode's, so the windowed size to aim for is kept.
        if (!(w->flags & window_fullscreen_on)) {
            w->want_width = e.data1;
            w->want_height = e.data2;
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // On regaining focus, a full-screen window is raised again so that it stays on top.
        if (w->flags & window_fullscreen_on)
            SDL_RaiseWindow(w->native);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Frames

static const frame_desc* sdl_frame_begin(kobu_window* kw)
{
    // Refuses nested frames and windows without a context. Events are pumped and any pending
    // switch is applied before frame_lock is taken, while in_frame is still false so the switch
    // can run.
    sdl_window* w = own(kw);
    if (!w || !w->gl || w->in_frame)
        return nullptr;
    sdl_pump(w);
    sdl_apply_switch(w);
    Uint32 state = SDL_GetWindowFlags(w->native);
    // A hidden or minimised window gets no frame, and the lock is never taken.
    if (state & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return nullptr;
    w->frame_lock.lock();
    if (w->suspended) {
        w->frame_lock.unlock();
        return nullptr;
    }
    int width = 0, height = 0;
    // The drawable is measured in pixels. On a display scaled by two, an 800 x 600 window gives
    // 1600 x 1200.
    SDL_GL_GetDrawableSize(w->native, &width, &height);
    // The origin is zero, the size is the drawable size, and the trailing pair is zeroed.
    w->frame = {0, 0, width, height, {0, 0}};
    w->in_frame = true;
    return &w->frame;
}

static bool sdl_frame_end(kobu_window* kw)
{
    sdl_window* w = own(kw);
    if (!w || !w->in_frame)
        return false;
    frame_end_hook_run(w->frame.width, w->frame.height);   // the picture is still in the back buffer
    SDL_GL_SwapWindow(w->native);
    w->in_frame = false;
    // The lock taken in frame_begin is released only after the buffers are swapped.
    w->frame_lock.unlock();
    return true;
}

static frame_state sdl_frame_state(frame_desc* out)
{
    // Needs no handle: it looks at whichever window is open, and copies the frame only while one
    // is being drawn; out may be null.
    sdl_window* w = sdl_open_window();
    if (!w || !w->gl)
        return frame_no_window;
    if (!w->in_frame)
        return frame_between;
    if (out)
        *out = w->frame;
    return frame_drawing;
}

// ---------------------------------------------------------------------------
// The error box and installation

bool sdl_message_box(const char* title, const char* text)
{
    // Has no parent window, so the box can be shown even when no window is open.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

// The entries must follow the order of window_ops' fields. The clock and sleep are the system's
// shared ones; GL entry points come from SDL_GL_GetProcAddress once a context is current.
const window_ops sdl_window_ops = {
    "sdl",
    sdl_video_modes,
    sdl_window_open_gl,
    sdl_window_close,
    sdl_window_switch_mode,
    sdl_frame_begin,
    sdl_frame_end,
    system_clock_now,
    system_sleep_until_elapsed,
    sdl_event_next,
    sdl_event_next_until,
    SDL_GL_GetProcAddress,
    sdl_frame_state,
};

// Installs the window back end, the wave output and SDL's error box, in that order.
void sdl_platform_install()
{
    platform_install(&sdl_window_ops);
    sound_install_output(&sdl_waveout_ops);
    fatal_box_install(sdl_message_box);
}
