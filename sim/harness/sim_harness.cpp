/*
 * Starts and watches programs in a sandbox from outside it, through files the peers and programs
 * write there. create() must come first, since every other call uses the sandbox handle sb, and it
 * clears the earlier run's peer record files. Each peer appends received frames to a role's .rx
 * file; frames() rereads it whole, while take() and take_all() keep a per-role list of record
 * indexes already handed out. Snapshots are asked of sightui by SIGUSR1 and read back from
 * numbered files. Every wait polls through sim_wait_for with the pause_ hook, and a failure
 * returns false with its reason left in why by fail().
 */
#include "sim_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "sim_keys.h"
#include "sim_lrf_link.h"

// Every field is set, so only a frame whose bytes 2 to 5 equal these four values matches.
const sim_head sim_boot_done = {0x00, 0x00, 0x2B, 0x80};

bool sim_head::operator()(const sim_bytes &f) const
{
    // The header fields sit at bytes 2 to 5; the size check keeps those indexes in range and
    // rejects frames under 9 bytes. A field of -1 skips its test, so a default sim_head matches
    // any frame of 9 bytes or more, and {-1, -1, 0x2B, -1} matches one whose byte 4 is 0x2B.
    return f.size() >= 9 && (obj < 0 || f[2] == obj) && (sub < 0 || f[3] == sub) && (item < 0 || f[4] == item) &&
           (flag < 0 || f[5] == flag);
}

long long sim_log_ms(const std::string &line)
{
    size_t at = line.find("mono_ms=");
    // The number starts after the 8 characters of "mono_ms=", and atoll stops at the first
    // non-digit, so "mono_ms=1234 lvl=2" gives 1234.
    return at == std::string::npos ? -1 : atoll(line.c_str() + at + 8);
}

bool sim_wait_for(int timeout_ms, const std::function<bool()> &done, const sim_pause_fn &pause)
{
    // Polls every 10 ms. The deadline is tested only after done() fails, so a condition already
    // true returns true even with a timeout of 0.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (pause) {
            // When pause gives up, done() is tested once more so a condition met during the pause
            // still counts.
            if (!pause(10)) return done();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

/* ---- the harness ---- */

static const char *const sim_roles[] = {"media", "http", "ble", "gui"};

static int sim_role_index(const std::string &role)
{
    // The index orders taken_ the same way as sim_roles; -1 marks a role no peer plays.
    for (int i = 0; i < 4; i++)
        if (role == sim_roles[i]) return i;
    return -1;
}

bool sim_harness::fail(const std::string &what)
{
    // Always false, so callers can write "return fail(...)" or "ok || fail(...)".
    why = what;
    return false;
}

bool sim_harness::wait(int timeout_ms, const std::function<bool()> &done) const
{
    return sim_wait_for(timeout_ms, done, pause_);
}

sim_harness::~sim_harness()
{
    while (!at_end_.empty()) {
        // The callback is copied before pop_back so it outlives its slot; newest runs first, and
        // the sandbox goes only after all have run.
        std::function<void()> detach = at_end_.back();
        at_end_.pop_back();
        detach();
    }
    if (sb != nullptr) sim_destroy(sb);
}

void sim_harness::at_end(const std::function<void()> &detach) { at_end_.push_back(detach); }

bool sim_harness::create(const sim_options &options)
{
    std::string error;
    if (!sim_available(&error))
        return fail("no sandbox on this machine: " + error +
                    " (bubblewrap must be installed and unprivileged user namespaces allowed)");
    int rc = sim_create(options, &sb, &error);
    if (rc != 0) return fail("no sandbox: " + error);
    // One list of taken flags per role, indexed by sim_role_index; each starts empty and grows as
    // records appear.
    taken_.assign(4, {});
    /* The peers keep their record files here, read from outside. A kept
     * folder still holds an earlier run's: they go, so that this run's
     * received and expect see only its own frames and a peer counts as
     * ready only once this run's is. */
    if (sim_write_file(sb, SIM_PEER_DIR "/.made", "") != 0) return fail("no folder " SIM_PEER_DIR);
    for (const char *role : sim_roles)
        for (const char *kind : {".rx", ".ready"}) {
            const std::string earlier = sim_path(sb, SIM_PEER_DIR "/" + std::string(role) + kind);
            // ENOENT means no earlier file, which is fine; any other error leaves a stale record
            // and stops create.
            if (unlink(earlier.c_str()) != 0 && errno != ENOENT)
                return fail("an earlier run's " + earlier + " stays: " + strerror(errno));
        }
    return true;
}

int sim_harness::spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, bool quiet,
                       const std::string &cwd)
{
    sim_spawn_args args;
    args.argv = argv;
    args.env = env;
    args.cwd = cwd;
    // -1 on both sends the program's output to /dev/null rather than ours.
    if (quiet) args.stdout_fd = args.stderr_fd = -1;
#ifdef VESK_TSAN
    /* A report of the thread sanitizer must reach the test's output, where
     * scripts/test looks for it, even from a program whose status the test
     * never asks for. */
    args.stderr_fd = 2;
#endif
    int pid = sim_spawn(sb, args);
    if (pid < 0) {
        // sim_spawn returns a negated errno on failure, hence strerror(-pid).
        fail(argv[0] + " did not start: " + strerror(-pid));
        return -1;
    }
    return pid;
}

bool sim_harness::run(const std::vector<std::string> &argv, int timeout_ms, std::string *output)
{
    int out[2] = {-1, -1};
    /* Only our end reads without waiting: the program's end blocks, or a
     * writer faster than the drain (cat of a large file) fails with EAGAIN. */
    if (output != nullptr && (pipe2(out, O_CLOEXEC) != 0 || fcntl(out[0], F_SETFL, O_NONBLOCK) != 0))
        return fail(std::string("pipe: ") + strerror(errno));
    sim_spawn_args args;
    args.argv = argv;
    if (output != nullptr) args.stdout_fd = out[1];
    int pid = sim_spawn(sb, args);
    // Once the child holds its own copy, ours is closed so the child's exit closes the pipe.
    if (out[1] >= 0) close(out[1]);
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        while (out[0] >= 0 && (n = ::read(out[0], buf, sizeof buf)) > 0) output->append(buf, (size_t)n);
    };
    sim_outcome end;
    // Draining in each poll keeps a full pipe from stalling the program; a start failure skips the
    // wait.
    bool done = pid > 0 && wait(timeout_ms, [&] {
                    drain();
                    return ended(pid, &end);
                });
    // Picks up what was written between the last poll and the program's exit.
    drain();
    if (out[0] >= 0) close(out[0]);
    if (pid < 0) return fail(argv[0] + " did not start: " + strerror(-pid));
    if (!done) {
        // Killed so the program does not outlive a call that already failed.
        sim_kill(sb, pid, SIGKILL);
        return fail(argv[0] + " still runs after " + std::to_string(timeout_ms) + " ms");
    }
    // Only a normal exit with code 0 passes; a signal or another code is reported by
    // sim_outcome_text.
    if (end.end != SIM_EXITED || end.code != 0) return fail(argv[0] + " ended: " + sim_outcome_text(end));
    return true;
}

bool sim_harness::ended(int pid, sim_outcome *out) const
{
    sim_outcome o;
    // A timeout of 0 makes this a check that does not block; 0 from sim_wait means the program has
    // ended.
    bool done = sim_wait(sb, pid, 0, &o) == 0;
    if (out != nullptr) *out = o;
    return done;
}

bool sim_harness::peer_started(const std::string &role) const
{
    return std::find(peers_.begin(), peers_.end(), role) != peers_.end();
}

bool sim_harness::start_peer(const std::string &role)
{
    if (sim_role_index(role) < 0) return fail("no peer '" + role + "' (media http ble gui)");
    if (peer_started(role)) return true;
    int pid = spawn({"sim-peer", "--role", role, "--dir", SIM_PEER_DIR});
    if (pid < 0) return false;
    // The wait also ends when the peer exits, and .ready is tested again after it, so a peer that
    // dies without writing it fails at once rather than at the deadline.
    if (!wait(SIM_REPLY_MS, [&] { return exists(SIM_PEER_DIR "/" + role + ".ready") || ended(pid); }) ||
        !exists(SIM_PEER_DIR "/" + role + ".ready"))
        return fail("the " + role + " peer did not start");
    peers_.push_back(role);
    return true;
}

bool sim_harness::start_sightd(const std::vector<std::string> &env, const std::vector<std::string> &argv)
{
    // Quiet unless console is set.
    sightd = spawn(argv, env, !console);
    return sightd > 0;
}

bool sim_harness::boot_sightd()
{
    if (!peer_started("gui") && !start_peer("gui")) return false;
    // Boot-done frames already received, e.g. from an earlier sightd in this sandbox, are counted
    // first: with before = 1 the wait needs 2.
    size_t before = frames("gui", sim_boot_done).size();
    if (!start_sightd()) return false;
    if (wait_frames("gui", sim_boot_done, before + 1, SIM_BOOT_MS).size() <= before) {
        sim_outcome out;
        // Tells a sightd that ended apart from one still running without finishing its boot push.
        return fail(ended(sightd, &out) ? "sightd ended during its boot: " + sim_outcome_text(out)
                                        : "sightd's boot push did not end");
    }
    return true;
}

size_t sim_harness::modules_up() const
{
    size_t n = 0;
    for (const std::string &line : board_log("ioctl"))
        if (sim_log_field(line, "node") == "/dev/uart_switch") n++;
    return n;
}

bool sim_harness::boot_all_modules()
{
    // Counted before the boot so switches set by an earlier sightd do not satisfy the wait below.
    const size_t before = modules_up();
    if (!boot_sightd()) return false;
    return wait(SIM_REPLY_MS, [&] { return modules_up() > before; }) ||
           fail("sightd's modules never all started: no serial-line switch after the boot push");
}

sim_outcome sim_harness::stop_sightd(int timeout_ms)
{
    sim_outcome out;
    sim_kill(sb, sightd, SIGTERM);
    sim_wait(sb, sightd, timeout_ms, &out);
    // A sightd still running after the timeout keeps its pid, so a later call can stop it again;
    // only SIGTERM is sent.
    if (out.end != SIM_RUNNING) sightd = -1;
    return out;
}

static size_t sim_count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one past each hit, so overlapping occurrences count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

/* sightui appends its build line once the toolkit is up, after it
 * installed the snapshot signal: before that SIGUSR1 would end it. */
#define SIM_UI_LINE "UI:\t <qel_menu>"

bool sim_harness::start_sightui(const std::vector<std::string> &args, const std::string &backend,
                                const std::vector<std::string> &env)
{
    // A sightui that already ended may be replaced.
    if (sightui > 0 && !ended(sightui)) return fail("sightui already runs");
    /* A folder per start: each sightui numbers its snapshots from 1. */
    snapshot_dir_ = SIM_SNAPSHOT_DIR "/" + std::to_string(++gui_starts_);
    if (sim_write_file(sb, snapshot_dir_ + "/.made", "") != 0) return fail("no folder " + snapshot_dir_);
    // The new sightui numbers from 1, so nothing in its folder is taken yet.
    shots_ = 0;
    std::vector<std::string> argv = {"sightui"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> all_env = {"VESK_GUI_SNAPSHOT_DIR=" + snapshot_dir_, "VESK_GUI_BACKEND=" + backend,
                                        "VESK_VIDEO_PLANE=" SIM_VIDEO_PLANE};
    all_env.insert(all_env.end(), env.begin(), env.end());
    // Build lines from earlier starts are counted so only a new one signals this start: with 2
    // already, the wait needs 3.
    size_t lines = sim_count(read("/tmp/apps.version"), SIM_UI_LINE);
    /* sightui reads its resources from ./res, beside the program. */
    sightui = spawn(argv, all_env, !console, SIM_INSIDE_BIN);
    if (sightui < 0) return false;
    bool up = wait(10000 * SIM_SLOW,
                   [&] { return ended(sightui) || sim_count(read("/tmp/apps.version"), SIM_UI_LINE) > lines; });
    sim_outcome out;
    // Tested before up so a crash is reported as such rather than as a missing line.
    if (ended(sightui, &out)) return fail("sightui ended at its start: " + sim_outcome_text(out));
    if (!up) return fail("sightui wrote no build line: its toolkit did not start");
    return true;
}

/* ---- frames ---- */

std::vector<sim_peer_record> sim_harness::received(const std::string &role) const
{
    // The whole record file is reread on each call; record order is file order.
    return sim_peer_read_log(sim_path(sb, SIM_PEER_DIR "/" + role + ".rx"));
}

std::vector<sim_bytes> sim_harness::frames(const std::string &role, const sim_match &head) const
{
    std::vector<sim_bytes> out;
    for (const sim_peer_record &r : received(role))
        if (head(r.frame)) out.push_back(r.frame);
    return out;
}

std::vector<sim_bytes> sim_harness::wait_frames(const std::string &role, const sim_match &head, size_t n,
                                                int timeout_ms) const
{
    std::vector<sim_bytes> got;
    // got keeps the last read even on timeout, so the caller sees what did arrive.
    wait(timeout_ms, [&] {
        got = frames(role, head);
        return got.size() >= n;
    });
    return got;
}

bool sim_harness::take(const std::string &role, const sim_match &head, int timeout_ms, sim_bytes *frame)
{
    int index = sim_role_index(role);
    if (index < 0) return fail("no peer '" + role + "' (media http ble gui)");
    std::vector<bool> &taken = taken_[index];
    bool got = wait(timeout_ms, [&] {
        std::vector<sim_peer_record> records = received(role);
        // Indexes are positions in the record file; resize adds a false flag for each new record.
        taken.resize(records.size(), false);
        for (size_t i = 0; i < records.size(); i++) {
            // The first untaken match in file order is taken; earlier records that do not match
            // stay untaken for later calls.
            if (taken[i] || !head(records[i].frame)) continue;
            taken[i] = true;
            *frame = records[i].frame;
            return true;
        }
        return false;
    });
    return got ? true : fail("no such frame reached the " + role + " peer");
}

std::vector<sim_bytes> sim_harness::take_all(const std::string &role, const sim_match &head)
{
    std::vector<sim_bytes> out;
    int index = sim_role_index(role);
    if (index < 0) return out;
    std::vector<sim_peer_record> records = received(role);
    std::vector<bool> &taken = taken_[index];
    taken.resize(records.size(), false);
    for (size_t i = 0; i < records.size(); i++) {
        if (taken[i]) continue;
        // Unlike take(), every untaken record is marked, matching or not.
        taken[i] = true;
        if (head(records[i].frame)) out.push_back(records[i].frame);
    }
    return out;
}

bool sim_harness::send(const std::string &role, const sim_bytes &frame)
{
    // Only peers started through this harness can send.
    if (!peer_started(role)) return fail("start the " + role + " peer first");
    // A failure comes back as a negated errno.
    int rc = sim_peer_write_tx(sim_path(sb, SIM_PEER_DIR "/" + role + ".tx"), frame);
    return rc == 0 ? true : fail(role + " could not send: " + strerror(-rc));
}

/* ---- snapshots ---- */

/* The name of sightui's snapshot number seq, without its extension. */
static std::string sim_snapshot_base(const std::string &dir, int seq)
{
    char name[32];
    // Four digits, zero-padded: seq 7 gives "/qel_menu-0007".
    snprintf(name, sizeof name, "/qel_menu-%04d", seq);
    return dir + name;
}

bool sim_harness::snapshot(std::string *tree, std::string *png)
{
    if (sightui <= 0 || ended(sightui)) return fail("sightui does not run");
    std::string image, dump;
    int asked = 0, seq = 0, signal_rc = 0;
    auto next_ask = std::chrono::steady_clock::now();
    /* sightui numbers what it writes; the newest one past the last taken
     * answers. A request it never served is asked again rather than waited
     * for to the deadline: two requests in flight give one snapshot or two,
     * and either is taken after the call. The tree is written first, the
     * picture after it. */
    wait(SIM_REPLY_MS, [&] {
        if (ended(sightui)) return true;
        // Scans from the newest number that can exist down to the first past shots_: with shots_ =
        // 3 and two asks, it tries 5, then 4.
        for (int s = shots_ + asked; s > shots_; s--) {
            std::string base = sim_snapshot_base(snapshot_dir_, s);
            // Both files must be readable.
            if (sim_read_file(sb, base + ".png", &image) == 0 && sim_read_file(sb, base + ".txt", &dump) == 0) {
                seq = s;
                return true;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= next_ask) {
            // A failed signal ends the wait; its code is reported below.
            if ((signal_rc = sim_kill(sb, sightui, SIGUSR1)) != 0) return true;
            asked++;
            // next_ask starts at now, so the first request goes out at once and later ones only
            // after SIM_SNAPSHOT_ASK_AGAIN_MS.
            next_ask = now + std::chrono::milliseconds(SIM_SNAPSHOT_ASK_AGAIN_MS);
        }
        return false;
    });
    // seq 0 means no snapshot was found; the causes are told apart in order: sightui ended, the
    // signal failed, time ran out.
    if (seq == 0) {
        sim_outcome out;
        if (ended(sightui, &out)) return fail("sightui ended before its snapshot: " + sim_outcome_text(out));
        if (signal_rc != 0) return fail(std::string("sightui: ") + strerror(-signal_rc));
        return fail("sightui wrote no snapshot in " + std::to_string(SIM_REPLY_MS) + " ms, asked " +
                    std::to_string(asked) + " times");
    }
    // Later calls look only past this number, so an older unread snapshot is never taken.
    shots_ = seq;
    last_png_ = sim_snapshot_base(snapshot_dir_, seq) + ".png";
    if (tree != nullptr) *tree = dump;
    if (png != nullptr) *png = image;
    return true;
}

std::string sim_harness::top_window()
{
    std::string tree;
    // On failure why holds snapshot's reason.
    return snapshot(&tree) ? sim_tree_top(tree) : "";
}

bool sim_harness::wait_tree(const std::function<bool(const std::string &)> &pred, int timeout_ms, std::string *tree,
                            std::string *png)
{
    std::string dump, image;
    bool ok = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // A failed snapshot ends the loop with why from snapshot; the PNG is read only when asked
        // for.
        if (!snapshot(&dump, png != nullptr ? &image : nullptr)) break;
        if ((ok = pred(dump))) break;
        // The deadline is tested after a snapshot, so a timeout of 0 still takes one.
        if (std::chrono::steady_clock::now() >= end) {
            fail("the GUI did not reach the state within " + std::to_string(timeout_ms) + " ms");
            break;
        }
        /* Each snapshot costs the GUI thread a full render. */
        if (pause_ ? !pause_(100) : (std::this_thread::sleep_for(std::chrono::milliseconds(100)), false)) break;
    }
    // The last tree and picture are passed out even on failure.
    if (tree != nullptr) *tree = dump;
    if (png != nullptr) *png = image;
    return ok;
}

bool sim_harness::wait_top(const std::string &name, int timeout_ms)
{
    std::string tree;
    if (wait_tree([&](const std::string &t) { return sim_tree_top(t) == name; }, timeout_ms, &tree)) return true;
    // Left alone when no tree came, so snapshot's own reason stays.
    if (!tree.empty()) why = "the top window is " + sim_tree_top(tree) + ", not " + name;
    return false;
}

/* ---- keys ---- */

bool sim_harness::key(const std::string &name, const std::string &kind, int hold_ms)
{
    // sim_keys_press fills why itself.
    return sim_keys_press(sb, name, kind, hold_ms, &why);
}

bool sim_harness::key_codes(const std::vector<std::string> &codes)
{
    int hold = 0;
    // "+MS" entries are summed into the timeout: {"+500", "12", "+250"} gives 750 + SIM_REPLY_MS.
    for (const std::string &c : codes)
        if (c[0] == '+') hold += atoi(c.c_str() + 1);
    std::vector<std::string> argv = {"sightui-keys"};
    argv.insert(argv.end(), codes.begin(), codes.end());
    return run(argv, hold + SIM_REPLY_MS);
}

/* ---- logs and files ---- */

std::vector<std::string> sim_harness::log_lines(const std::string &stream, const std::string &match) const
{
    std::vector<std::string> out;
    /* A stream is written to two files in turn. */
    for (const char *n : {"1", "0"}) {
        std::string text;
        // A missing file is skipped.
        if (sim_read_file(sb, SIM_LOG_DIR "/" + stream + n + ".log", &text) != 0) continue;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.find(match) != std::string::npos) out.push_back(line);
    }
    // Stable, so lines with equal or no time keep their file order; those with none (-1) come
    // first.
    std::stable_sort(out.begin(), out.end(),
                     [](const std::string &a, const std::string &b) { return sim_log_ms(a) < sim_log_ms(b); });
    return out;
}

std::vector<std::string> sim_harness::board_log(const char *call) const { return sim_board_log(sb, call); }

std::string sim_harness::read(const std::string &inside) const
{
    std::string data;
    // On a failed read data stays empty.
    sim_read_file(sb, inside, &data);
    return data;
}

bool sim_harness::write(const std::string &inside, const std::string &data)
{
    const int rc = sim_write_file(sb, inside, data);
    return rc == 0 || fail(inside + ": " + strerror(-rc));
}

bool sim_harness::exists(const std::string &inside) const
{
    struct stat st;
    // sim_path maps the inside path to the outside one, which is stat'ed from here.
    return stat(sim_path(sb, inside).c_str(), &st) == 0;
}

/* ---- devices ---- */

lrf_sim *sim_harness::lrf()
{
    if (lrf_ == nullptr) {
        // Attached only once; on failure lrf_ stays null and the next call tries again.
        lrf_ = sim_lrf_attach(sb);
        if (lrf_ == nullptr) {
            fail("the rangefinder module did not start on /dev/ttyS5");
            return nullptr;
        }
        sim_lrf_link *link = lrf_;
        // The link is captured by value so the destructor detaches it before the sandbox goes.
        at_end([link] { sim_lrf_detach(link); });
    }
    return sim_lrf_module(lrf_);
}

bool sim_harness::lrf_command(const std::string &line)
{
    lrf_sim *m = lrf();
    if (m == nullptr) return false;
    // Any nonzero result of lrf_sim_command is reported as a line the module does not know.
    return lrf_sim_command(m, line.c_str()) == 0 ? true : fail("the module does not know '" + line + "'");
}

lrf_sim_stats sim_harness::lrf_stats()
{
    lrf_sim_stats s = {};
    // Stats stay zeroed when no module is attached; the second lrf() reuses the cached link.
    if (lrf() != nullptr) lrf_sim_get_stats(lrf(), &s);
    return s;
}
