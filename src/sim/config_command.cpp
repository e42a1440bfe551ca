// config_command.cpp -- vortrak-sim config: show the settings, check a file.
//
// "show" starts from the defaults, reads "@config" (or --file FILE), then
// applies KEY=VALUE arguments as the command line would, and prints every
// setting in file order with the place its value came from.  "check" reads
// one configuration or setup file and lists each line skipped and why.
#include "sim/config_command.h"
#include "sim/help.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bike/setup.h"
#include "data/paths.h"
#include "data/stream.h"
#include "ui/config.h"
#include "ui/settings.h"

static const char* const config_usage =
    "usage: vortrak-sim config show [--file FILE] [KEY=VALUE ...]\n"
    "       vortrak-sim config check FILE\n"
    "show: every setting as the game starts with it, and where it came from\n"
    "      (default, file, command line); FILE replaces \"@config\", KEY=VALUE\n"
    "      lines apply after it as command-line settings\n"
    "check: reads a configuration or bike setup file and lists every line it\n"
    "      skipped and why; status 1 when a line was skipped\n";

static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim config: %s%s\n", what, detail ? detail : "");
    return 1;
}

// Reads a data name or path into the settings; false when it can't be opened.
static bool read_file(const char* name, game_settings* s, bike_setup* b, config_skip_fn on_skip, void* context,
                      int* skipped)
{
    file_stream* in = stream_open(name, "r");
    if (!in)
        return false;
    *skipped = config_read_stream(in, name, s, b, config_from_file, on_skip, context);
    stream_close(in);
    return true;
}

// Prints the written form of the settings, each line after its source
// ("default", "file", "command line") in a column of 12.
static int show(const game_settings& s, const bike_setup& b, FILE* out, FILE* err)
{
    char dir[] = "/tmp/vkconfigXXXXXX";
    if (!mkdtemp(dir))
        return fail(err, "can't make a scratch folder", nullptr);
    std::string path = std::string(dir) + "/config";
    bool ok = config_write_to(path.c_str(), s, b);
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    unlink(path.c_str());
    rmdir(dir);
    if (!ok)
        return fail(err, "can't write the settings", nullptr);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        std::string key = line.substr(0, line.find('='));
        fprintf(out, "%-12s %s\n", config_source_name(config_source_of(key.c_str())), line.c_str());
        start = end + 1;
    }
    return 0;
}

static void print_skip(void* context, int line_number, const char* line, const char* why)
{
    fprintf(static_cast<FILE*>(context), "line %d: '%s': %s\n", line_number, line, why);
}

int sim_config_main(int argc, char** argv, FILE* out, FILE* err)
{
    if (sim_wants_help(argc, argv)) {
        fputs(config_usage, out);
        return 0;
    }
    if (argc < 1 || !strcmp(argv[0], "--help")) {
        fputs(config_usage, argc < 1 ? err : out);
        return argc < 1 ? 1 : 0;
    }
    game_settings s;
    bike_setup b;
    config_defaults(&s, &b);
    if (!strcmp(argv[0], "check")) {
        if (argc == 2 && !strcmp(argv[1], "--help")) {
            fputs(config_usage, out);
            return 0;
        }
        if (argc != 2)
            return fail(err, "check needs one FILE", nullptr);
        int skipped = 0;
        if (!read_file(argv[1], &s, &b, print_skip, out, &skipped))
            return fail(err, "can't read ", argv[1]);
        fprintf(out, "%d line%s skipped\n", skipped, skipped == 1 ? "" : "s");
        return skipped ? 1 : 0;
    }
    if (strcmp(argv[0], "show") != 0)
        return fail(err, "unknown action ", argv[0]);
    const char* file = "@config";
    int i = 1;
    for (; i < argc; i++) {
        if (!strcmp(argv[i], "--help")) {
            fputs(config_usage, out);
            return 0;
        }
        if (!strcmp(argv[i], "--file")) {
            if (i + 1 >= argc)
                return fail(err, "--file needs a FILE", nullptr);
            file = argv[++i];
        } else if (!strncmp(argv[i], "--file=", 7)) {
            file = argv[i] + 7;
        } else if (!strchr(argv[i], '=')) {
            return fail(err, "unknown option ", argv[i]);
        }
    }
    int skipped = 0;
    if (!strcmp(file, "@config"))
        config_read(&s, &b);   // as the game reads it; a missing file leaves the defaults
    else if (!read_file(file, &s, &b, nullptr, nullptr, &skipped))
        return fail(err, "can't read ", file);
    for (i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--file")) {
            i++;
            continue;
        }
        if (!strchr(argv[i], '=') || !strncmp(argv[i], "--file=", 7))
            continue;
        char why[128];
        config_line_result r = config_apply_line(&s, &b, argv[i], why, sizeof why, config_from_command_line);
        if (r == config_line_skipped)
            return fail(err, "refused: ", (std::string(argv[i]) + " (" + why + ")").c_str());
        if (r == config_line_ignored)
            return fail(err, "unknown setting: ", argv[i]);
    }
    return show(s, b, out, err);
}
