// pad_test.cpp -- game controllers through SDL, with SDL's virtual joystick
// laid out as a standard pad: binding mode takes a moved axis with its range
// and a pressed key; a pad plugged in mid-run drives the throttle at once
// and releases it when pulled out; the mapping file is read only when it
// is a regular file of a sane size.
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "sdl_fixture.h"
#include "ui/bindings.h"
#include "ui/config.h"

constexpr int pad_axes = SDL_CONTROLLER_AXIS_MAX;       // leftx .. triggerright
constexpr int pad_buttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;

struct pad_test : sdl_test {
    int device = -1;                  // the virtual pad's device index
    SDL_Joystick* stick = nullptr;    // the test's own handle, to move it
    game_settings s;
    control_bindings b = {};
    binding_mode mode = {{}, nullptr, nullptr, -1, 0, {}};
    float c[control_count];

    void SetUp() override
    {
        sdl_test::SetUp();
        // The offscreen window never has the focus, and SDL drops a pad's
        // input while no window of the program has it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        settings_set_defaults(&s);
    }
    void TearDown() override
    {
        binding_mode_cancel(&mode);
        bindings_release(&b);
        unplug();
        sdl_test::TearDown();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void plug()
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = pad_axes;
        d.nbuttons = pad_buttons;
        d.name = "Virtual Pad";
        device = SDL_JoystickAttachVirtualEx(&d);
        ASSERT_GE(device, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(device));
        stick = SDL_JoystickOpen(device);
        ASSERT_NE(stick, nullptr);
        // Triggers rest at the low end of the raw axis.
        move(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        move(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    void unplug()
    {
        if (stick)
            SDL_JoystickClose(stick);
        stick = nullptr;
        if (device >= 0)
            SDL_JoystickDetachVirtual(device);
        device = -1;
    }
    void move(int axis, int value)
    {
        SDL_JoystickSetVirtualAxis(stick, axis, static_cast<Sint16>(value));
        SDL_JoystickUpdate();
    }
    void press(int button, bool down)
    {
        SDL_JoystickSetVirtualButton(stick, button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    // One game step: events to the bindings (or to binding mode), then the
    // channels.
    void step()
    {
        for (input_event e; event_next(w, &e);) {
            if (binding_mode_active(&mode))
                binding_mode_event(&mode, e);
            else
                bindings_event(&b, e);
        }
        if (binding_mode_active(&mode))
            binding_mode_step(&mode);
        bindings_update(&b, c);
    }
};

TEST_F(pad_test, BindingModeTakesAMovedAxisWithItsRangeOrAPressedKey)
{
    plug();
    OPEN_OR_SKIP();
    ASSERT_NE(input_device_named(w, "Joystick1"), nullptr);
    bindings_resolve(&b, w, &s);

    binding_mode_begin(&mode, w, &s, &b, 1 /* "Front Brake" */, 0, 0);
    step();
    EXPECT_TRUE(binding_mode_active(&mode));   // nothing moved yet: the triggers rest
    move(SDL_CONTROLLER_AXIS_LEFTY, -25000);   // stick pushed up
    step();
    ASSERT_FALSE(binding_mode_active(&mode));
    const binding_value& fb = s.bindings[1];
    EXPECT_STREQ(fb.control, "Joystick1 axis 1");
    EXPECT_EQ(fb.axis, 1);
    EXPECT_EQ(fb.low, -0.0625f);
    EXPECT_EQ(fb.high, -0.9375f);
    move(SDL_CONTROLLER_AXIS_LEFTY, -32767);
    step();
    EXPECT_NEAR(c[control_front_brake], 1.0f, 1e-3);
    move(SDL_CONTROLLER_AXIS_LEFTY, 0);

    // A key press from the window binds "Clutch" to that key.
    binding_mode_begin(&mode, w, &s, &b, 5 /* "Clutch" */, 0, 0);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.state = SDL_PRESSED;
    k.key.keysym.scancode = SDL_SCANCODE_G;
    k.key.keysym.sym = SDLK_g;
    ASSERT_EQ(SDL_PushEvent(&k), 1);
    step();
    ASSERT_FALSE(binding_mode_active(&mode));
    EXPECT_EQ(s.bindings[5].axis, 0);
    EXPECT_EQ(control_by_name(w, s.bindings[5].control), control_by_name(w, "g"));
}

TEST_F(pad_test, APadPluggedInMidRunDrivesTheThrottleAndPullingItOutReleasesIt)
{
    OPEN_OR_SKIP();
    bindings_resolve(&b, w, &s);
    step();
    EXPECT_EQ(c[control_throttle], 0.0f);

    plug();
    step();   // the pad joins on its plug event
    ASSERT_NE(input_device_named(w, "Joystick1"), nullptr);
    EXPECT_EQ(c[control_throttle], 0.0f);   // trigger at rest
    move(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    press(SDL_CONTROLLER_BUTTON_A, true);    // downshift held
    step();
    EXPECT_NEAR(c[control_throttle], 1.0f, 1e-3);
    EXPECT_EQ(c[control_shift], -1.0f);

    unplug();
    step();
    EXPECT_EQ(input_device_named(w, "Joystick1"), nullptr);
    EXPECT_EQ(c[control_throttle], 0.0f);
    EXPECT_EQ(c[control_shift], 0.0f);   // its held button was let go

    plug();   // back in: the same name, the same bindings
    step();
    EXPECT_NE(input_device_named(w, "Joystick1"), nullptr);
    move(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    step();
    EXPECT_NEAR(c[control_throttle], 1.0f, 1e-3);
}

TEST_F(pad_test, AMappingFileIsReadAndABadOneOnlyLogged)
{
    std::string good = dir / "gamecontrollerdb.txt";
    write_file(good, "# a comment\n"
                     "03000000aaaa0000bbbb000000000000,Test Mapping Pad,a:b0,b:b1,leftx:a0,"
                     "platform:Linux,\n");
    input_set_mapping_file(good.c_str());
    OPEN_OR_SKIP();
    EXPECT_NE(SDL_GameControllerMappingForGUID(
                  SDL_JoystickGetGUIDFromString("03000000aaaa0000bbbb000000000000")),
              nullptr);
    window_close(w);
    w = nullptr;

    std::string bad = dir / "bad.txt";
    write_file(bad, "\x01\x02 not a mapping\n,,,\n");
    input_set_mapping_file(bad.c_str());
    OPEN_OR_SKIP();
    input_set_mapping_file(nullptr);
    EXPECT_TRUE(logged(log_text(), "End of DirectInput roll call"));
}

// The mapping file is read only when it is a regular file of at most
// 4 MiB: a FIFO in its place is passed over at once instead of holding the
// window's opening up, and a larger file is not read at all.
TEST_F(pad_test, AMappingFileThatIsNoRegularFileOrTooLargeIsPassedOver)
{
    const std::string line = "03000000cccc0000dddd000000000000,Big Pad,a:b0,platform:Linux,\n";
    std::string big = dir / "big.txt";
    std::string text;
    while (text.size() <= (4u << 20))
        text += "# padding to make the file larger than the game reads\n";
    write_file(big, text + line);
    std::string fifo = dir / "fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        const std::string* file;
        const char* why;
    } cases[] = {{&fifo, "not a regular file"}, {&big, "larger than 4 MiB"}};
    for (const auto& c : cases) {
        input_set_mapping_file(c.file->c_str());
        OPEN_OR_SKIP();
        window_close(w);
        w = nullptr;
    }
    std::string log = log_text();   // read once: reading ends the log
    for (const auto& c : cases)
        EXPECT_NE(log.find(std::string("not read: ") + c.why), std::string::npos) << *c.file << "\n" << log;
    input_set_mapping_file(nullptr);
    EXPECT_EQ(SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString("03000000cccc0000dddd000000000000")),
              nullptr);
}
