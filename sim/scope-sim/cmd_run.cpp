// scope-sim's commands for the run itself: pauses, signals, the end, files
// and further programs in the sandbox.
#include "scope_sim.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// Joins argv[from] onward with single spaces. The result is empty when from is at or past argc.
static std::string scope_join(int argc, char **argv, int from)
{
    std::string text;
    for (int i = from; i < argc; i++) text += std::string(i > from ? " " : "") + argv[i];
    return text;
}

// A decimal from 1 to NSIG-1 is taken as it stands. Otherwise a leading "SIG" is dropped and the
// rest is matched against sigabbrev_np, so "15", "TERM" and "SIGTERM" all give SIGTERM. "0" and
// unknown names give -1.
static int scope_signal_number(const char *name)
{
    char *end;
    long n = strtol(name, &end, 10);
    if (*end == '\0' && n > 0 && n < NSIG) return (int)n;
    if (strncmp(name, "SIG", 3) == 0) name += 3;
    for (int sig = 1; sig < NSIG; sig++) {
        const char *abbrev = sigabbrev_np(sig);
        if (abbrev && strcmp(abbrev, name) == 0) return sig;
    }
    return -1;
}

static int cmd_sleep(scope_run *run, int, char **argv)
{
    int ms = scope_seconds_ms(argv[1]);
    if (ms < 0) {
        scope_error("sleep: '%s' is no number of seconds", argv[1]);
        return SCOPE_FAIL;
    }
    scope_pause(run, ms);
    return SCOPE_OK;
}

// Without SECONDS, ms is -1, the value stop also hands to scope_pause. A true result from
// scope_pause ends the script with SCOPE_STOP.
static int cmd_wait(scope_run *run, int argc, char **argv)
{
    int ms = argc > 1 ? scope_seconds_ms(argv[1]) : -1;
    if (argc > 1 && ms < 0) {
        scope_error("wait: '%s' is no number of seconds", argv[1]);
        return SCOPE_FAIL;
    }
    if (scope_pause(run, ms)) return SCOPE_STOP;
    scope_error("wait: %s still runs after %s s", run->program, argv[1]);
    return SCOPE_FAIL;
}

/* sightd's boot push ends before its late modules (ballistics, update
 * watcher, PC link, Wi-Fi, Bluetooth) take frames; a frame for one of them
 * sent before is lost, as it would be on the scope. */
static int cmd_ready(scope_run *run, int argc, char **argv)
{
    int ms = argc > 1 ? scope_seconds_ms(argv[1]) : SIM_REPLY_MS;
    if (ms < 0) {
        scope_error("ready: '%s' is no number of seconds", argv[1]);
        return SCOPE_FAIL;
    }
    // Counts only modules beyond run->modules_before. The predicate is retried until it holds or
    // ms runs out.
    if (run->h->wait(ms, [run] { return run->h->modules_up() > run->modules_before; })) {
        scope_say("%s: every module is up", run->program);
        return SCOPE_OK;
    }
    scope_error("ready: %s has not started all its modules", run->program);
    return SCOPE_FAIL;
}

static int cmd_signal(scope_run *run, int, char **argv)
{
    int sig = scope_signal_number(argv[1]);
    if (sig < 0) {
        scope_error("signal: no signal is called '%s'", argv[1]);
        return SCOPE_FAIL;
    }
    // A failing kill is an error only while the program has not ended. A signal sent after the
    // program exited still returns SCOPE_OK.
    int rc = sim_kill(run->h->sb, run->pid, sig);
    if (rc < 0 && !run->ended) {
        scope_error("signal: %s: %s", argv[1], strerror(-rc));
        return SCOPE_FAIL;
    }
    return SCOPE_OK;
}

static int cmd_stop(scope_run *run, int, char **)
{
    // The stopped flag is set before every program in the sandbox is stopped. The command then
    // pauses with -1 and returns SCOPE_STOP, so no further script line runs.
    run->stopped = true;
    sim_stop(run->h->sb, nullptr);
    scope_pause(run, -1);
    return SCOPE_STOP;
}

static int cmd_echo(scope_run *, int argc, char **argv)
{
    printf("%s\n", scope_join(argc, argv, 1).c_str());
    fflush(stdout);
    return SCOPE_OK;
}

static int cmd_write(scope_run *run, int argc, char **argv)
{
    // The joined text from argv[2] gets a newline, so "write /sys/x 1" stores "1\n".
    if (!run->h->write(argv[1], scope_join(argc, argv, 2) + "\n")) {
        scope_error("write: %s", run->h->why.c_str());
        return SCOPE_FAIL;
    }
    return SCOPE_OK;
}

static int cmd_spawn(scope_run *run, int argc, char **argv)
{
    // argv[1] and everything after it become the new program's argument list. A negative pid means
    // failure, and why holds the reason.
    int pid = run->h->spawn(std::vector<std::string>(argv + 1, argv + argc));
    if (pid < 0) {
        scope_error("spawn: %s", run->h->why.c_str());
        return SCOPE_FAIL;
    }
    scope_say("started %s (pid %d)", argv[1], pid);
    return SCOPE_OK;
}

static int cmd_help(scope_run *, int, char **)
{
    // Flushing keeps the list ahead of any later output of the run.
    scope_list(stdout);
    fflush(stdout);
    return SCOPE_OK;
}

static const scope_command run_commands[] = {
    {"sleep", "SECONDS", "pause the script (decimals allowed)", 1, 1, cmd_sleep},
    {"wait", "[SECONDS]", "wait for the program to end; an error if it still runs after SECONDS", 0, 1, cmd_wait},
    {"ready", "[SECONDS]", "wait until every module of sightd is up and takes frames (the serial-line switch is set)",
     0, 1, cmd_ready},
    {"signal", "NAME|NUMBER", "send a signal (TERM, INT, HUP, USR1, 15 ...) to the program", 1, 1, cmd_signal},
    {"stop", "", "end the run now: every program in the sandbox is killed", 0, 0, cmd_stop},
    {"echo", "TEXT...", "print the text on standard output", 0, -1, cmd_echo},
    {"write", "PATH TEXT...",
     "put the text and a newline in a sandbox file (a /sys file takes it in place, as the kernel's does)", 1, -1,
     cmd_write},
    {"spawn", "PROGRAM ARGS...", "start another program in the sandbox (e.g. a queue peer)", 1, -1, cmd_spawn},
    {"help", "", "list the commands", 0, 0, cmd_help},
};

SCOPE_COMMANDS(run_commands);
