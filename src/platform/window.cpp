// window.cpp -- back-end selection, the dispatching free functions, the
// system clock and sleep, and the "none" back end.
//
// platform_install chooses the window_ops table every free function goes
// through; a null table (and the start state) selects "none": the system's
// monotonic clock and sleep, an empty mode list and a window that cannot be
// opened.  A back end may leave a slot null; the dispatcher then answers as
// "none" would.  The installed table is read from any thread (the log asks
// the clock from the window and audio threads).
//
// Also the back-end-neutral parts of display modes: building a mode list
// from what a display reports, choosing the full-screen size, and the
// "Video Mode" choice items.
#include "platform/window.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sched.h>

#include "base/intern.h"
#include "platform/input.h"
#include "platform/log.h"

// Used to fold seconds and microseconds into one int64_t count.
constexpr int64_t micro_per_second = 1000000;

// ---------------------------------------------------------------------------
// System clock and sleep

void system_clock_now(int* seconds, int* microseconds)
{
    // CLOCK_MONOTONIC ignores changes to the wall clock, so differences between readings measure
    // elapsed time. Either out pointer may be null to skip that part.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (seconds)
        *seconds = static_cast<int>(now.tv_sec);
    if (microseconds)
        *microseconds = static_cast<int>(now.tv_nsec / 1000);
}

static int64_t system_micros()
{
    int s = 0, u = 0;
    system_clock_now(&s, &u);
    // For example, 12 s and 250000 µs give 12250000.
    return static_cast<int64_t>(s) * micro_per_second + u;
}

static void sleep_milliseconds(int64_t ms)
{
    // For example, 1500 ms splits into 1 s and 500000000 ns.
    timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1000000)};
    timespec left{};
    // On a signal, nanosleep stores the unslept rest in left, which becomes the next request, so
    // interruptions do not lengthen or cut short the total; any other error ends the loop.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

// Sleeps a millisecond short of the wait, so the scheduler's lateness does
// not overshoot it, then yields until the full time has passed.
void system_sleep_until_elapsed(int seconds, int microseconds)
{
    // Taken first, so the wait counts from the call.
    int64_t start = system_micros();
    int64_t wait = static_cast<int64_t>(seconds) * micro_per_second + microseconds;
    if (wait <= 0)
        return;
    // For example, a wait of 16667 µs gives 16 ms, less 1 = 15 ms asleep, then about 1.7 ms of
    // yielding. A wait under 1000 µs only yields, and ms == 1 is not reduced.
    int64_t ms = wait / 1000;
    if (ms > 1)
        ms -= 1;
    if (ms > 0)
        sleep_milliseconds(ms);
    while (system_micros() - start < wait)
        sched_yield();
}

// ---------------------------------------------------------------------------
// The "none" back end

static const video_mode none_modes[1] = {{0, 0, 0}};

// The list holds only the end entry (width 0), so callers looping until width 0 see no modes.
static const video_mode* none_video_modes() { return none_modes; }

// Always returns null after logging, which is the failure result of window_open_gl.
static kobu_window* none_window_open_gl(const char*, int, int, int, int, int, int, int)
{
    log_printf("Can't create window!\n");
    log_printf("No window back end is built into this program\n");
    return nullptr;
}

static void none_window_close(kobu_window*) {}
static void none_window_switch_mode(kobu_window*, int, int, bool) {}
// The null and false results below mean no frame and no events, so callers' loops end at once.
static const frame_desc* none_frame_begin(kobu_window*) { return nullptr; }
static bool none_frame_end(kobu_window*) { return false; }
static bool none_event_next(kobu_window*, input_event*) { return false; }
static bool none_event_next_until(kobu_window*, int, int, input_event*) { return false; }

// The clock and sleep slots hold the system functions; the last two slots are left null.
static const window_ops none_window_ops = {
    "none",
    none_video_modes,
    none_window_open_gl,
    none_window_close,
    none_window_switch_mode,
    none_frame_begin,
    none_frame_end,
    system_clock_now,
    system_sleep_until_elapsed,
    none_event_next,
    none_event_next_until,
    nullptr,
    nullptr,
};

// ---------------------------------------------------------------------------
// Selection and dispatch

static std::atomic<const window_ops*> current_ops{&none_window_ops};

// A null table selects "none", so current_ops is never null and every dispatcher may dereference
// it; single slots may still be null.
void platform_install(const window_ops* ops) { current_ops.store(ops ? ops : &none_window_ops); }

const window_ops* platform_current() { return current_ops.load(); }

const video_mode* video_modes()
{
    const window_ops* ops = platform_current();
    // A missing slot and a null result both give the empty list, so video_modes never returns
    // null.
    const video_mode* modes = ops->video_modes ? ops->video_modes() : nullptr;
    return modes ? modes : none_modes;
}

kobu_window* window_open_gl(const char* title, int width, int height, int flags, int alpha_bits,
                            int depth_bits, int stencil_bits, int accum_bits)
{
    const window_ops* ops = platform_current();
    // A null title is passed on as the empty string.
    auto open = ops->window_open_gl ? ops->window_open_gl : none_window_open_gl;
    return open(title ? title : "", width, height, flags, alpha_bits, depth_bits, stencil_bits,
                accum_bits);
}

void window_close(kobu_window* w)
{
    const window_ops* ops = platform_current();
    // A null window or a missing slot makes this a no-op.
    if (w && ops->window_close)
        ops->window_close(w);
}

void window_switch_mode(kobu_window* w, int width, int height, bool fullscreen)
{
    const window_ops* ops = platform_current();
    if (w && ops->window_switch_mode)
        ops->window_switch_mode(w, width, height, fullscreen);
}

void* gl_proc_address(const char* name)
{
    const window_ops* ops = platform_current();
    // A null name or a missing slot gives null.
    return name && ops->gl_proc_address ? ops->gl_proc_address(name) : nullptr;
}

const frame_desc* frame_begin(kobu_window* w)
{
    const window_ops* ops = platform_current();
    return w && ops->frame_begin ? ops->frame_begin(w) : nullptr;
}

bool frame_end(kobu_window* w)
{
    const window_ops* ops = platform_current();
    return w && ops->frame_end ? ops->frame_end(w) : false;
}

// Falls back to the system clock when the back end leaves the slot null.
void clock_now(int* seconds, int* microseconds)
{
    const window_ops* ops = platform_current();
    (ops->clock_now ? ops->clock_now : system_clock_now)(seconds, microseconds);
}

double clock_seconds()
{
    int s = 0, u = 0;
    clock_now(&s, &u);
    // For example, 3 s and 500000 µs give 3.5.
    return s + u * 1e-6;
}

void sleep_until_elapsed(int seconds, int microseconds)
{
    // Falls back to the system sleep when the slot is null.
    const window_ops* ops = platform_current();
    (ops->sleep_until_elapsed ? ops->sleep_until_elapsed : system_sleep_until_elapsed)(
        seconds, microseconds);
}

frame_state window_frame_state(frame_desc* out)
{
    const window_ops* ops = platform_current();
    // Without a slot, the answer is frame_no_window.
    return ops->frame_state_now ? ops->frame_state_now(out) : frame_no_window;
}

// ---------------------------------------------------------------------------
// The frame-end hook

static frame_end_hook_fn frame_end_hook = nullptr;   // game thread only

// A null hook switches it off; frame_end_hook_run then does nothing.
void frame_end_hook_set(frame_end_hook_fn hook) { frame_end_hook = hook; }

void frame_end_hook_run(int width, int height)
{
    if (frame_end_hook)
        frame_end_hook(width, height);
}

void sleep_seconds(double seconds)
{
    // NaN, zero and negative values all fail the test and return at once.
    if (!(seconds > 0))   // also rejects NaN
        return;
    // Clamped so the conversion to int is defined.
    if (seconds >= INT_MAX)
        seconds = INT_MAX;
    double whole = std::floor(seconds);
    int s = static_cast<int>(whole);
    // Rounding can reach 1000000: for 2.9999996 s, whole is 2 and the fraction rounds to 1000000
    // µs, carried below into 3 s and 0 µs.
    int u = static_cast<int>(std::lround((seconds - whole) * 1e6));
    if (u >= 1000000) {
        u -= 1000000;
        // At INT_MAX the carry is dropped rather than overflowing s.
        if (s < INT_MAX)
            s++;
    }
    sleep_until_elapsed(s, u);
}

// ---------------------------------------------------------------------------
// Display modes

static bool depth_is_listed(int bits)
{
    // Only these depths enter the list; others are logged as ignored.
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Compares width, height and bits only, so reports that differ only in refresh rate collapse into
// one entry.
static bool mode_listed(const video_mode* out, int n, const display_mode& m)
{
    for (int i = 0; i < n; i++)
        if (out[i].width == m.width && out[i].height == m.height && out[i].bits == m.bits)
            return true;
    return false;
}

int video_mode_list_build(const display_mode* desktop, const display_mode* reported, int count,
                          video_mode* out, int capacity)
{
    if (!out || capacity <= 0)
        return 0;
    int n = 0;
    // One slot is kept for the end entry: with capacity 4, at most 3 modes are written and out[3]
    // ends the list.
    int room = capacity - 1;   // the end entry
    // The desktop mode goes first, so it is entry 0, whose depth video_mode_choices uses as its
    // reference.
    if (desktop) {
        const display_mode& d = *desktop;
        bool take = depth_is_listed(d.bits) && d.width > 0 && d.height > 0;
        log_printf(take ? "Registry mode is %dx%dx%d@%dhz\n" : "Registry mode is %dx%dx%d@%dhz (ignored)\n",
                   d.width, d.height, d.bits, d.refresh);
        if (take && n < room)
            out[n++] = {d.width, d.height, d.bits};
    }
    for (int i = 0; reported && i < count; i++) {
        const display_mode& m = reported[i];
        if (!depth_is_listed(m.bits) || m.width <= 0 || m.height <= 0) {
            log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, m.refresh);
            continue;
        }
        // Duplicates, and modes beyond the room, are skipped without a log line.
        if (mode_listed(out, n, m) || n >= room)
            continue;
        log_printf("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.refresh);
        out[n++] = {m.width, m.height, m.bits};
    }
    // n never exceeds room, so this write stays within capacity.
    out[n] = {0, 0, 0};
    return n;
}

// Picks the listed mode that holds w×h with the least added width plus height; ties keep the
// earlier one. For 800x600 among 640x480, 1024x768 and 1280x720, the excesses are too small, 392
// and 600, so 1024x768 wins. With no fit, or w or h ≤ 0, the desktop size is used.
void fullscreen_size(const video_mode* modes, int w, int h, int desktop_width,
                     int desktop_height, int* out_width, int* out_height)
{
    int best = -1;
    long long best_excess = 0;
    if (w > 0 && h > 0) {
        for (int i = 0; modes && modes[i].width; i++) {
            if (modes[i].width < w || modes[i].height < h)
                continue;
            long long excess = static_cast<long long>(modes[i].width) + modes[i].height - w - h;
            if (best < 0 || excess < best_excess) {
                best = i;
                best_excess = excess;
            }
        }
    }
    *out_width = best >= 0 ? modes[best].width : desktop_width;
    *out_height = best >= 0 ? modes[best].height : desktop_height;
}

int video_mode_choices(const video_mode_choice** items)
{
    // Static, so the returned pointer stays valid, but each call rebuilds the array in place;
    // there is room for the two fixed items plus video_mode_max modes.
    static video_mode_choice choices[video_mode_max + 2];
    int n = 0;
    // The two fixed items sit at indices 0 and 1 with size 0.
    choices[n++] = {intern_string("Default Fullscreen"), 0, 0};
    choices[n++] = {intern_string("Windowed"), 0, 0};
    const video_mode* modes = video_modes();
    for (int i = 0; modes[i].width && i < video_mode_max; i++) {
        // Only modes at entry 0's depth are offered; sizes listed only at other depths are left
        // out.
        if (modes[i].bits != modes[0].bits)
            continue;
        char label[32];
        // Gives labels such as "1024x768"; 32 bytes hold any two ints.
        snprintf(label, sizeof label, "%dx%d", modes[i].width, modes[i].height);
        // Interned, so the label outlives the local buffer.
        choices[n++] = {intern_string(label), modes[i].width, modes[i].height};
    }
    if (items)
        *items = choices;
    // Always at least 2, the fixed items.
    return n;
}
