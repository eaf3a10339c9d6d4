// scope-sim's commands for sightui: start it, take its screen and widget
// tree.
#include "scope_sim.h"
#include "sim_thermal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

// An optional first word "window" shifts the screen size to argv[2]. Then exactly zero or two
// arguments must follow: "gui window 800 600" has argc 4 and first 2, which leaves 2 arguments;
// "gui 800" leaves 1 and is refused. The remaining words go to start_sightui as strings, with
// "sdl" for a window and "headless" otherwise.
static int cmd_gui(scope_run *run, int argc, char **argv)
{
    int first = 1;
    bool window = argc > 1 && strcmp(argv[1], "window") == 0;
    if (window) first = 2;
    if (argc - first != 0 && argc - first != 2) {
        scope_error("gui: give the screen as W H, or nothing for 1280 1024");
        return SCOPE_FAIL;
    }
    if (!run->h->start_sightui(std::vector<std::string>(argv + first, argv + argc), window ? "sdl" : "headless")) {
        scope_error("gui: %s", run->h->why.c_str());
        return SCOPE_FAIL;
    }
    scope_say("started sightui (pid %d)%s", run->h->sightui, window ? " in a window" : "");
    return SCOPE_OK;
}

// Returns true only when the open, the full write and the close all succeed. The file is closed
// even after a short write, and errno keeps the failing call's reason for the caller's message.
static bool scope_save(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr) ok = fclose(f) == 0 && ok;
    return ok;
}

static int cmd_screenshot(scope_run *run, int argc, char **argv)
{
    // A pid of zero or less means gui has not started sightui yet.
    if (run->h->sightui <= 0) {
        scope_error("screenshot: start sightui first (gui)");
        return SCOPE_FAIL;
    }
    std::string image, tree;
    if (!run->h->snapshot(&tree, &image)) {
        scope_error("screenshot: %s", run->h->why.c_str());
        return SCOPE_FAIL;
    }
    /* Without a FILE the first free screenshot-N.png of the current folder:
     * the sandbox's own copy goes with the run. */
    std::string file = argc > 1 ? argv[1] : "";
    // O_EXCL creates each name only if it does not exist yet, so the first free N is claimed by
    // this call; with screenshot-1.png and screenshot-2.png present the file becomes
    // screenshot-3.png. The claimed file stays empty until scope_save fills it. Any error other
    // than EEXIST ends the command.
    for (int n = 1; file.empty(); n++) {
        const std::string name = "screenshot-" + std::to_string(n) + ".png";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            file = name;
        } else if (errno != EEXIST) {
            scope_error("screenshot: %s: %s", name.c_str(), strerror(errno));
            return SCOPE_FAIL;
        }
    }
    /* With the thermal core played the screen is the GUI over its scene;
     * the GUI alone stays beside it. */
    std::string shown = image;
    // The GUI plane's path is the last PNG's path with its last four characters replaced, so a
    // name ending "shot.png" becomes "shot.plane.png".
    if (sim_thermal_core_if_attached(*run->h) != nullptr) {
        std::string plane = run->h->last_png();
        plane.replace(plane.size() - 4, 4, ".plane.png");
        /* A snapshot taken before the first scene was written has none. */
        const std::string gui_plane = run->h->read(plane);
        // On success shown holds the composite; with no plane, shown stays equal to image.
        if (!gui_plane.empty() && !sim_thermal_composite(*run->h, gui_plane, &shown)) {
            scope_error("screenshot: %s", run->h->why.c_str());
            return SCOPE_FAIL;
        }
    }
    // The calls stop at the first failure, so errno names that save. FILE.gui.png is written only
    // when the composite changed the image.
    if (!scope_save(file, shown) || !scope_save(file + ".txt", tree) ||
        (shown != image && !scope_save(file + ".gui.png", image))) {
        scope_error("screenshot: %s: %s", file.c_str(), strerror(errno));
        return SCOPE_FAIL;
    }
    scope_say("screenshot %s", file.c_str());
    return SCOPE_OK;
}

static int cmd_top(scope_run *run, int argc, char **argv)
{
    // SECONDS is argv[2] and only counts with a NAME; without one the wait is SIM_BOOT_MS.
    int ms = argc > 2 ? scope_seconds_ms(argv[2]) : SIM_BOOT_MS;
    if (ms < 0) {
        scope_error("top: '%s' is no number of seconds", argv[2]);
        return SCOPE_FAIL;
    }
    std::string top = argc > 1 ? argv[1] : run->h->top_window();
    // With NAME the command waits up to ms for that window to be on top. Without NAME it only
    // reads the current top window, and an empty name is the failure.
    if (argc > 1 ? !run->h->wait_top(top, ms) : top.empty()) {
        scope_error("top: %s", run->h->why.c_str());
        return SCOPE_FAIL;
    }
    scope_say("top window %s", top.c_str());
    return SCOPE_OK;
}

// The two numbers in each entry match the fewest and most arguments after the command name that
// its handler reads: gui takes 0 to 3 for window W H.
static const scope_command gui_commands[] = {
    {"gui", "[window] [W H]", "start sightui: headless (see screenshot) or in a window (needs --display)", 0, 3,
     cmd_gui},
    {"screenshot", "[FILE]",
     "sightui's screen as PNG, over the thermal scene when the core is played (the GUI alone in "
     "FILE.gui.png, its widget tree in FILE.txt); no FILE: screenshot-N.png in the current folder, the "
     "first N free",
     0, 1, cmd_screenshot},
    {"top", "[NAME [SECONDS]]",
     "print sightui's top window; with NAME wait until it is on top (an error after "
     "SECONDS, 40)",
     0, 2, cmd_top},
};

SCOPE_COMMANDS(gui_commands);
