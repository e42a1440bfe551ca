// race_services.cpp -- the installed service tables (see race_services.h).
#include "race/race_services.h"

#include "platform/log.h"

// The five tables are held by value, so the table a caller passes may go away after installing; as
// zero-initialised statics, every member is null until a table is installed.
static robot_ops installed_robots;
static demo_ops installed_demos;
static voice_ops installed_voices;
static series_ops installed_series;
static message_ops installed_messages;

// A null pointer installs a value-initialised table with every member null, which drops all hooks
// installed before.
void robot_ops_install(const robot_ops* ops) { installed_robots = ops ? *ops : robot_ops{}; }
void demo_ops_install(const demo_ops* ops) { installed_demos = ops ? *ops : demo_ops{}; }
void voice_ops_install(const voice_ops* ops) { installed_voices = ops ? *ops : voice_ops{}; }
void series_ops_install(const series_ops* ops) { installed_series = ops ? *ops : series_ops{}; }
void message_ops_install(const message_ops* ops) { installed_messages = ops ? *ops : message_ops{}; }

// The reference is to the stored copy, so a later install changes what an earlier-obtained
// reference sees.
const robot_ops& robots_now() { return installed_robots; }
const demo_ops& demos_now() { return installed_demos; }
const voice_ops& voices_now() { return installed_voices; }
const series_ops& series_now() { return installed_series; }
const message_ops& messages_now() { return installed_messages; }

void race_message(const char* text)
{
    // Without console_print the text is logged through "%s", so a percent sign in it is printed as
    // it stands.
    if (installed_messages.console_print)
        installed_messages.console_print(text);
    else
        log_printf("%s", text);
}
