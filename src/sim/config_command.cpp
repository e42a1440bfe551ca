// config_command.cpp -- vortrak-sim config: show the settings, check a file.
//
// "show" starts where the game's start does (the defaults, then the
// graphics preset a first start applies), reads "@config" (or --file FILE),
// then applies KEY=VALUE arguments as the command line would, and prints
// every setting in file order with the place its value came from; a number
// is shown as the menus hold it, a whole one without decimals ("laps=5").
// "check" reads one configuration or setup file and lists each line the
// game would not take: refused values (skipped) and lines it passes over
// without a word (ignored: no "=", an unknown key, an empty line).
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
    "check: reads a configuration or bike setup file and lists every line the\n"
    "      game would skip (a value refused) or ignore (no \"=\", an unknown\n"
    "      key, an empty line), and why; status 1 when there was one\n";

static int fail(FILE* err, const char* what, const char* detail)
{
    fprintf(err, "vortrak-sim config: %s%s\n", what, detail ? detail : "");
    return 1;
}

// A line as it can be printed: control bytes as "\xNN".
static std::string shown(const char* line)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p; p++) {
        if (*p < 32 || *p == 127) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

struct check_report {
    FILE* out;
    int ignored;
};

static void print_skip(void* context, int line_number, const char* line, const char* why)
{
    check_report* r = static_cast<check_report*>(context);
    fprintf(r->out, "line %d: '%s': %s\n", line_number, shown(line).c_str(), why);
}

static void print_ignore(void* context, int line_number, const char* line, const char* why)
{
    check_report* r = static_cast<check_report*>(context);
    r->ignored++;
    fprintf(r->out, "line %d: '%s': ignored: %s\n", line_number, shown(line).c_str(), why);
}

// Reads a data name or path into the settings; false when it can't be opened.
static bool read_file(const char* name, game_settings* s, bike_setup* b, check_report* report, int* skipped)
{
    file_stream* in = stream_open(name, "r");
    if (!in)
        return false;
    *skipped = config_read_stream(in, name, s, b, config_from_file, report ? print_skip : nullptr, report,
                                  report ? print_ignore : nullptr);
    stream_close(in);
    return true;
}

// A number setting's key: its value is written "%f", shown shortest.
static bool number_key(const std::string& key)
{
    if (find_setup_number_item(key.c_str()))
        return true;
    for (int i = 0; i < config_setting_count; i++)
        if (config_settings[i].kind == config_number && key == config_settings[i].key)
            return true;
    return false;
}

// "7.000000" -> "7", "0.330000" -> "0.33", "-2.000000" -> "-2".
static std::string shortest(const std::string& value)
{
    if (value.find('.') == std::string::npos)
        return value;
    std::string v = value;
    while (!v.empty() && v.back() == '0')
        v.pop_back();
    if (!v.empty() && v.back() == '.')
        v.pop_back();
    return v == "-0" ? "0" : v;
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
        if (line.size() > key.size() && number_key(key))
            line = key + "=" + shortest(line.substr(key.size() + 1));
        fprintf(out, "%-12s %s\n", config_source_name(config_source_of(key.c_str())), line.c_str());
        start = end + 1;
    }
    return 0;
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
        check_report report = {out, 0};
        if (!read_file(argv[1], &s, &b, &report, &skipped))
            return fail(err, "can't read ", argv[1]);
        fprintf(out, "%d line%s skipped, %d ignored\n", skipped, skipped == 1 ? "" : "s", report.ignored);
        return skipped || report.ignored ? 1 : 0;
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
    // As the game starts: the preset of a first start under the file.
    settings_apply_default_preset(&s);
    int skipped = 0;
    if (!strcmp(file, "@config"))
        config_read(&s, &b);   // as the game reads it; a missing file leaves the defaults
    else if (!read_file(file, &s, &b, nullptr, &skipped))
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
            return fail(err, "unknown setting: ", (std::string(argv[i]) + " (" + why + ")").c_str());
    }
    return show(s, b, out, err);
}
