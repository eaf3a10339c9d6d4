// The sandbox and scope-sim, checked from outside with sandbox-probe running
// inside: what the programs find there, how runs end, and every way a peer
// reaches them (serial lines, keys, sensors, files, the board log).
#include "sim.h"
#include "sim_harness.h" /* its deadlines */

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "scope_sim_run.h"
#include "vesk_clock.h"

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace {

// Makes a fresh directory under TMPDIR, or /tmp when TMPDIR is unset or empty. mkdtemp rewrites
// the trailing XXXXXX in place, which is why the string's own buffer is passed. On failure it
// returns "", which every caller checks with ASSERT_FALSE(dir.empty()).
std::string temp_dir()
{
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-sandbox-test-XXXXXX";
    return mkdtemp(&dir[0]) ? dir : "";
}

// nftw callback. Returning remove's nonzero result stops the walk at the first entry that cannot
// be removed.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// FTW_DEPTH visits a directory's entries before the directory itself, so each directory is already
// empty when remove reaches it. FTW_PHYS removes a symbolic link itself instead of following it.
// 16 caps the descriptors nftw holds open.
void remove_tree(const std::string &dir) { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// lstat rather than stat, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Parses the probe's key=value lines. Each line splits at its first '=', so "a=b=c" yields key "a"
// and value "b=c". Lines without '=' are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> facts_of(const std::string &text)
{
    std::map<std::string, std::string> facts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

/* A program's standard output, read as it comes. */
struct Output {
    // -1 until start() or a test assigns the read end of a pipe. The destructor closes it only
    // when it is set.
    int fd = -1;
    std::string text;

    /* Reads what is there, waiting up to ms for more. false at the end. */
    bool pump(int ms)
    {
        struct pollfd p = {fd, POLLIN, 0};
        // A timeout or a poll error counts as "not over yet", so callers keep looping on their own
        // deadline.
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) text.append(buf, (size_t)n);
        // Returns false on end of file (read gives 0) or a read error; either one ends wait_for's
        // loop.
        return n > 0;
    }

    /* Takes what is there now; daemons a probe started may hold the pipe
     * open after the probe has ended. */
    void drain()
    {
        struct pollfd p = {fd, POLLIN, 0};
        // Stops at the first poll that finds nothing ready, not at end of file, so a pipe still
        // held open by a daemon cannot block the caller.
        while (poll(&p, 1, 0) > 0 && pump(0))
            ;
    }

    // Searches everything read so far, so text that arrived before the call also counts. Returns
    // false once the deadline passes or the pipe ends without the text.
    bool wait_for(const std::string &what, int ms)
    {
        long long deadline = (long long)vesk_mono_ms() + ms;
        while (text.find(what) == std::string::npos && (long long)vesk_mono_ms() < deadline)
            if (!pump(50)) break;
        return text.find(what) != std::string::npos;
    }

    ~Output()
    {
        if (fd >= 0) close(fd);
    }
};

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // A failed ASSERT in SetUp skips the test body, so no test runs on a machine without
        // sandbox support.
        ASSERT_TRUE(sim_available(&why)) << "no sandbox on this machine: " << why;
    }

    void TearDown() override
    {
        // Tests that destroy a sandbox themselves reset sb to nullptr, so it is not destroyed a
        // second time here.
        sim_destroy(sb);
        for (sim_sandbox *other : others) sim_destroy(other);
    }

    // The first sandbox made becomes sb, which the one-argument run and shell use; later ones go
    // to others. EXPECT rather than ASSERT lets a failed creation return null, and callers then
    // ASSERT on the pointer. If the first creation fails, sb stays null and the next success
    // becomes sb.
    sim_sandbox *make(const sim_options &o = sim_options())
    {
        std::string error;
        sim_sandbox *made = nullptr;
        int rc = sim_create(o, &made, &error);
        EXPECT_EQ(rc, 0) << error;
        if (!sb)
            sb = made;
        else if (made)
            others.push_back(made);
        return made;
    }

    /* Starts the probe with its output on a pipe; its pid. */
    int start(sim_sandbox *in, const std::vector<std::string> &args, Output *out)
    {
        int pipefd[2];
        // Both ends are close-on-exec; only the write end is handed to sim_spawn explicitly, as
        // the probe's standard output.
        EXPECT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
        sim_spawn_args a;
        a.argv = {"sandbox-probe"};
        a.argv.insert(a.argv.end(), args.begin(), args.end());
        a.stdout_fd = pipefd[1];
        int pid = sim_spawn(in, a);
        // The parent's copy of the write end is closed at once. Without this the read end would
        // never see end of file, even after every writer inside had exited.
        close(pipefd[1]);
        out->fd = pipefd[0];
        // Failure comes back as a negative errno, hence strerror(-pid). Pid 1 inside is the agent,
        // so a probe's pid must be above 1.
        EXPECT_GT(pid, 1) << strerror(-pid);
        return pid;
    }

    /* Runs the probe to its end; its outcome, its output in *text. */
    sim_outcome run(sim_sandbox *in, const std::vector<std::string> &args, std::string *text = nullptr)
    {
        Output out;
        int pid = start(in, args, &out);
        sim_outcome outcome;
        // 20 s overall limit for the probe; the wait below reports -ETIMEDOUT while the probe
        // still runs.
        long long deadline = (long long)vesk_mono_ms() + 20000;
        int rc;
        /* Read while waiting: a full pipe must not hold the probe up. */
        while ((rc = sim_wait(in, pid, 20, &outcome)) == -ETIMEDOUT && (long long)vesk_mono_ms() < deadline)
            out.pump(0);
        EXPECT_EQ(rc, 0) << "the probe did not end: " << strerror(-rc);
        // drain, not a read to end of file: daemons the probe started may still hold its output
        // pipe.
        out.drain();
        if (text) *text = out.text;
        return outcome;
    }

    // Same run, in the first sandbox.
    sim_outcome run(const std::vector<std::string> &args, std::string *text = nullptr) { return run(sb, args, text); }

    /* The probe's shell: the exit status of the command. */
    int shell(const std::string &command, std::string *text = nullptr)
    {
        sim_outcome o = run({"sh", command}, text);
        EXPECT_EQ(o.end, SIM_EXITED) << sim_outcome_text(o);
        return o.code;
    }

    // Null until make() succeeds; the helpers without a sandbox argument use it.
    sim_sandbox *sb = nullptr;
    // Every further sandbox made, all destroyed in TearDown.
    std::vector<sim_sandbox *> others;
};

// --- what a program finds inside ---

TEST_F(Sandbox, LooksLikeTheBoardInside)
{
    sim_options o;
    // 8 MiB, which the facts below expect back as media_bytes.
    o.media_bytes = 8 << 20;
    ASSERT_TRUE(make(o));
    std::string text;
    sim_outcome end = run({"facts"}, &text);
    ASSERT_EQ(end.end, SIM_EXITED);
    ASSERT_EQ(end.code, 0) << text;
    std::map<std::string, std::string> f = facts_of(text);
    const std::map<std::string, std::string> want = {
        {"uid", "0"},
        {"capeff", "0000000000400000"}, /* CAP_SYS_BOOT alone */
        {"parent", "vesk-sim-agent"},
        {"netdevs", "lo"},
        {"usr_writable", "0"},
        {"media_mount", "1"},
        {"media_bytes", std::to_string(8 << 20)},
        {"media_board_type", "0x4d44"},
        {"dev:/dev/ttyS2", "chr"},
        {"dev:/dev/ttyS4", "chr"},
        {"dev:/dev/ttyS5", "chr"},
        {"dev:/dev/input/event0", "fifo"},
        {"dev:/dev/iio:device1", "fifo"},
        {"dev:/dev/iio:device2", "fifo"},
        {"dev:/dev/hardware", "reg"},
        {"dev:/dev/uart_switch", "reg"},
        {"dev:/dev/rtc0", "reg"},
        {"dev:/dev/mem", "reg"},
        {"mem_size", std::to_string(SIM_USB_REG_BASE + 4096)},
        {"battery", "13913"},
        {"zoom", "12000"},
        {"eeprom_size", "4096"},
        {"gpio113", "reg"},
        {"gpio_export", "reg"},
        {"ar_boardinfo", "reg"},
    };
    // A fact the probe did not print reads as "" through operator[], so a missing fact fails just
    // like a wrong value.
    for (const auto &w : want) EXPECT_EQ(f[w.first], w.second) << w.first;
    for (const char *dir :
         {"/factory", "/factory2", "/usrdata", "/usrdata/media", "/tmp", "/etc/wifi", "/var", "/sim", "/sys"})
        EXPECT_EQ(f[std::string("writable:") + dir], "1") << dir;
    // Each tool must resolve to its copy in SIM_TOOLS_DIR, so commands run inside reach these
    // tools and no others of the same name.
    for (const char *tool : {"insmod", "hostapd", "udhcpd", "mkfs.vfat", "mount", "umount", "umtprd", "ifconfig"})
        EXPECT_EQ(f[std::string("tool:") + tool], std::string(SIM_TOOLS_DIR "/") + tool);
    EXPECT_LT(atoi(f["pid"].c_str()), 100) << "a PID namespace of its own";
}

// --- how a run ends ---

struct EndCase {
    // Probe arguments after "sandbox-probe".
    std::vector<std::string> args;
    // How the program's run must end.
    sim_end end;
    // Exit status for SIM_EXITED, or the signal number for SIM_SIGNALED.
    int code;
};

// Lets gtest print a case as its probe arguments.
std::ostream &operator<<(std::ostream &out, const EndCase &c)
{
    for (const std::string &a : c.args) out << a << " ";
    return out;
}

class SandboxEnd : public Sandbox, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SandboxEnd, OutcomeOfTheProgramAndTheSandbox)
{
    ASSERT_TRUE(make());
    sim_outcome o = run(GetParam().args);
    EXPECT_EQ(o.end, GetParam().end) << sim_outcome_text(o);
    EXPECT_EQ(o.code, GetParam().code);
    sim_outcome whole;
    // Only a reboot or a power-off ends the whole sandbox. For any other end, sim_wait_end must
    // still time out after 200 ms, which shows the board is still up.
    bool board_down = GetParam().end == SIM_REBOOT || GetParam().end == SIM_POWER_OFF;
    EXPECT_EQ(sim_wait_end(sb, board_down ? 5000 : 200, &whole), board_down ? 0 : -ETIMEDOUT);
    if (board_down) {
        EXPECT_EQ(whole.end, GetParam().end);
        sim_spawn_args again;
        again.argv = {"sandbox-probe", "exit", "0"};
        // A negative result means the spawn was refused.
        EXPECT_LT(sim_spawn(sb, again), 0) << "nothing starts on a board that went down";
    }
}

// Signalled runs report the signal number as their code: raise 9 gives SIM_SIGNALED with 9.
INSTANTIATE_TEST_SUITE_P(Ends, SandboxEnd,
                         ::testing::Values(EndCase{{"exit", "0"}, SIM_EXITED, 0}, EndCase{{"exit", "3"}, SIM_EXITED, 3},
                                           EndCase{{"reboot"}, SIM_REBOOT, 0}, EndCase{{"poweroff"}, SIM_POWER_OFF, 0},
                                           EndCase{{"raise", "9"}, SIM_SIGNALED, 9},
                                           EndCase{{"raise", "1"}, SIM_SIGNALED, 1}));

TEST_F(Sandbox, SignalReachesTheProgram)
{
    ASSERT_TRUE(make());
    Output out;
    int pid = start(sb, {"wait-term"}, &out);
    // The signal is sent only after "ready". The expected exit 0 and the "got SIGTERM" line show
    // the probe took the signal itself instead of being killed by it.
    ASSERT_TRUE(out.wait_for("ready\n", SIM_REPLY_MS));
    sim_outcome o;
    // A 100 ms wait on a live program times out and leaves the outcome at SIM_RUNNING.
    EXPECT_EQ(sim_wait(sb, pid, 100, &o), -ETIMEDOUT);
    EXPECT_EQ(o.end, SIM_RUNNING);
    ASSERT_EQ(sim_kill(sb, pid, SIGTERM), 0);
    ASSERT_EQ(sim_wait(sb, pid, 5000, &o), 0);
    EXPECT_EQ(o.end, SIM_EXITED);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(out.wait_for("got SIGTERM\n", SIM_REPLY_MS));
    // Pid 1 inside is the agent; sim_kill refuses it with -EINVAL.
    EXPECT_EQ(sim_kill(sb, 1, SIGTERM), -EINVAL) << "the agent is not a target";
}

TEST_F(Sandbox, StopEndsEveryProgram)
{
    ASSERT_TRUE(make());
    Output a, b;
    int first = start(sb, {"wait-term"}, &a);
    int second = start(sb, {"wait-term"}, &b);
    // Only the first probe is awaited. sim_stop must end the second as well, whether or not it has
    // reached "ready".
    ASSERT_TRUE(a.wait_for("ready", SIM_REPLY_MS));
    sim_outcome o;
    // Stopping reports SIM_ENDED for the sandbox, and each program's own wait then reports the
    // same end.
    sim_stop(sb, &o);
    EXPECT_EQ(o.end, SIM_ENDED);
    for (int pid : {first, second}) {
        ASSERT_EQ(sim_wait(sb, pid, 2000, &o), 0);
        EXPECT_EQ(o.end, SIM_ENDED);
    }
}

TEST_F(Sandbox, InheritableDescriptorsStayOutside)
{
    int p[2];
    // Made without O_CLOEXEC and before the sandbox, so any process of the sandbox could have
    // inherited it.
    ASSERT_EQ(pipe(p), 0); /* inheritable, as a careless caller leaves it */
    ASSERT_TRUE(make());
    EXPECT_EQ(run({"sh", "sleep 0.1"}).code, 0);
    close(p[1]);
    struct pollfd w = {p[0], POLLIN, 0};
    // With the host's write end closed, the read end becomes readable (end of file) only if no
    // other copy of the write end exists. A copy held inside the sandbox would make this poll time
    // out after 2 s.
    ASSERT_EQ(poll(&w, 1, 2000), 1) << "no process of the sandbox holds the write end";
    char c;
    EXPECT_EQ(read(p[0], &c, 1), 0);
    close(p[0]);
}

// --- one set of namespaces per sandbox ---

TEST_F(Sandbox, ProgramsShareQueuesAndSandboxesDoNot)
{
    sim_sandbox *a = make();
    sim_sandbox *b = make();
    ASSERT_TRUE(a && b);
    Output got;
    // The receiver starts first and waits on key 12345; the sender then runs to its end in the
    // same sandbox.
    int receiver = start(a, {"queue", "recv", "12345"}, &got);
    EXPECT_EQ(run(a, {"queue", "send", "12345", "from-a"}).code, 0);
    sim_outcome o;
    ASSERT_EQ(sim_wait(a, receiver, 5000, &o), 0);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(got.wait_for("from-a\n", SIM_REPLY_MS));
    // The same key, looked up in the second sandbox, must find nothing.
    EXPECT_EQ(run(b, {"queue", "absent", "12345"}).code, 0) << "the other sandbox sees no queue 12345";
}

TEST_F(Sandbox, ManySandboxesRunSideBySide)
{
    // All four sandboxes use one key, 54321.
    const int count = 4;
    std::vector<sim_sandbox *> all;
    for (int i = 0; i < count; i++) all.push_back(make());
    for (int i = 0; i < count; i++) {
        ASSERT_TRUE(all[i]);
        // Every send happens before any receive. If the queues were shared, a receive would pick
        // up another sandbox's text, and the exact-match check below would fail.
        EXPECT_EQ(run(all[i], {"queue", "send", "54321", "box" + std::to_string(i)}).code, 0);
    }
    for (int i = 0; i < count; i++) {
        std::string text;
        EXPECT_EQ(run(all[i], {"queue", "recv", "54321"}, &text).code, 0);
        EXPECT_EQ(text, "box" + std::to_string(i) + "\n");
    }
}

// --- serial lines ---

class SandboxSerial : public Sandbox, public ::testing::WithParamInterface<const char *> {};

TEST_P(SandboxSerial, BytesPassUnchangedBothWays)
{
    ASSERT_TRUE(make());
    int master = sim_pty(sb, GetParam());
    ASSERT_GE(master, 0);
    /* Bytes a cooked line would change or act on. */
    const std::string frame("\xEE\x16\x02\x03\x05\x08\r\n\x11\x13\x03\x04\x7f\x00", 14);
    Output out;
    // The byte count tells tty-echo how many bytes to echo back before it exits.
    int pid = start(sb, {"tty-echo", GetParam(), std::to_string(frame.size())}, &out);
    // Writing before "open" could reach the line before the probe has it open.
    ASSERT_TRUE(out.wait_for("open\n", SIM_REPLY_MS));
    ASSERT_EQ(write(master, frame.data(), frame.size()), (ssize_t)frame.size());
    std::string back;
    long long deadline = (long long)vesk_mono_ms() + 5000;
    // Reads in 100 ms polls until every byte is back or 5 s pass; a short read just loops.
    while (back.size() < frame.size() && (long long)vesk_mono_ms() < deadline) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[64];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) back.append(buf, (size_t)n);
        }
    }
    EXPECT_EQ(back, frame);
    sim_outcome o;
    ASSERT_EQ(sim_wait(sb, pid, 5000, &o), 0);
    EXPECT_EQ(o.code, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, SandboxSerial, ::testing::Values("/dev/ttyS2", "/dev/ttyS4", "/dev/ttyS5"));

TEST_F(Sandbox, OnlyTheThreeLinesHavePtys)
{
    ASSERT_TRUE(make());
    // Only ttyS2, ttyS4 and ttyS5 have a pty; any other path gets -1.
    EXPECT_EQ(sim_pty(sb, "/dev/ttyS6"), -1);
    // A null path is refused the same way, with -1.
    EXPECT_EQ(sim_pty(sb, nullptr), -1);
}

// --- keys and sensors ---

TEST_F(Sandbox, KeysWrittenBeforeTheReaderOpensArrive)
{
    ASSERT_TRUE(make());
    // Written before any probe opens the key device; the run below must still read them.
    ASSERT_EQ(sim_key_event(sb, 8, 1), 0);
    ASSERT_EQ(sim_key_event(sb, 8, 0), 0);
    std::string text;
    sim_outcome o = run({"keys", "4"}, &text);
    ASSERT_EQ(o.code, 0) << text;
    // Each key event arrives followed by a "0 0 0" sync event, so two events give the four lines
    // the probe was asked to read, after its keybits line.
    EXPECT_EQ(text, "keybits=96\n1 8 1\n0 0 0\n1 8 0\n0 0 0\n");
    std::vector<std::string> rep = sim_board_log(sb, "ioctl");
    // The probe's two ioctls on the key device: the first carries delay 500 and period 200, and
    // the second's result matches the keybits line.
    ASSERT_EQ(rep.size(), 2u);
    EXPECT_EQ(sim_log_field(rep[0], "node"), SIM_KEY_DEVICE);
    EXPECT_EQ(sim_log_field(rep[0], "delay"), "500");
    EXPECT_EQ(sim_log_field(rep[0], "period"), "200");
    EXPECT_EQ(sim_log_field(rep[1], "rc"), "96");
}

TEST_F(Sandbox, RawInputEventsPassAsWritten)
{
    ASSERT_TRUE(make());
    // Written as given, so exactly one event is read; unlike sim_key_event, no sync event follows.
    ASSERT_EQ(sim_input_event(sb, EV_MSC, MSC_SCAN, -7), 0);
    std::string text;
    ASSERT_EQ(run({"keys", "1"}, &text).code, 0);
    // EV_MSC and MSC_SCAN are both 4 in linux/input.h, and the negative value passes through
    // unchanged.
    EXPECT_EQ(text, "keybits=96\n4 4 -7\n");
}

TEST_F(Sandbox, IioSamplesArrive)
{
    ASSERT_TRUE(make());
    ASSERT_EQ(sim_iio_sample(sb, 1, 1, -2, -16384), 0);
    ASSERT_EQ(sim_iio_sample(sb, 2, 300, 32767, -32768), 0);
    // Only iio devices 1 and 2 exist; device 3 is refused with -EINVAL.
    EXPECT_EQ(sim_iio_sample(sb, 3, 0, 0, 0), -EINVAL);
    std::string accel, magn;
    EXPECT_EQ(run({"iio", "1", "1"}, &accel).code, 0);
    EXPECT_EQ(run({"iio", "2", "1"}, &magn).code, 0);
    // Each device is read by its own probe run; both ends of the 16-bit range (32767 and -32768)
    // pass through unchanged.
    EXPECT_EQ(accel, "1 -2 -16384\n");
    EXPECT_EQ(magn, "300 32767 -32768\n");
}

TEST_F(Sandbox, UsbRegistersInDevMem)
{
    ASSERT_TRUE(make());
    uint32_t supply = 0x000C0000;
    uint32_t line = 0x00123400;
    // Raw host-order words written at offsets 0 and 2056 from SIM_USB_REG_BASE in the /dev/mem
    // file. The probe prints them back as word0 and word2056 in lower-case hex.
    ASSERT_EQ(sim_pwrite(sb, "/dev/mem", SIM_USB_REG_BASE, &supply, sizeof supply), 0);
    ASSERT_EQ(sim_pwrite(sb, "/dev/mem", SIM_USB_REG_BASE + 2056, &line, sizeof line), 0);
    std::string text;
    ASSERT_EQ(run({"usb"}, &text).code, 0);
    EXPECT_EQ(text, "word0=0x000c0000 word2056=0x00123400\n");
}

/* A program that opens and reads a file while the outside rewrites it
 * never finds it gone or empty. A file elsewhere is replaced whole, so it
 * is never seen half written; a /sys file is written in place, as the
 * kernel's attribute takes a write, so a read that races the write may
 * catch bytes of both texts (a kernel attribute would render its value
 * whole; a plain file cannot). */
TEST_F(Sandbox, ARewrittenFileIsNeverSeenGoneOrEmpty)
{
    ASSERT_TRUE(make());
    const struct {
        const char *path;
        bool whole;
    } rows[] = {{"/factory/config.ini", true}, {SIM_BATTERY_RAW, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        // Each file starts with a known text before the reader opens it.
        ASSERT_EQ(sim_write_file(sb, r.path, "13913\n"), 0);
        Output out;
        int pid = start(sb, {"read-loop", r.path, "4000"}, &out);
        sim_outcome o;
        int writes = 0;
        // A zero timeout returns -ETIMEDOUT while the probe runs, so the file is rewritten as fast
        // as the loop turns. The first write is "9000\n", then the texts alternate.
        while (sim_wait(sb, pid, 0, &o) == -ETIMEDOUT) {
            ASSERT_EQ(sim_write_file(sb, r.path, writes++ % 2 ? "13913\n" : "9000\n"), 0);
            // The pipe is emptied as the loop goes, so the probe never blocks on a full pipe.
            out.pump(0);
        }
        out.drain();
        // More than ten rewrites shows the reads really raced the writes.
        EXPECT_GT(writes, 10);
        std::istringstream in(out.text);
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(line.find("seen [] "), std::string::npos) << line;
            EXPECT_EQ(line.find("seen [<error>] "), std::string::npos) << line;
            // Only a file replaced whole must show exactly one of the two texts. The /sys row may
            // mix bytes of both, as the comment above allows.
            if (r.whole) {
                EXPECT_TRUE(line.rfind("seen [13913] ", 0) == 0 || line.rfind("seen [9000] ", 0) == 0) << line;
            }
        }
    }
}

/* A /sys file stands for a kernel attribute, which a write changes and
 * never replaces: a program that holds it open (sightd keeps its ADC
 * channels open) reads the new text from offset 0, longer or shorter than
 * the old, whichever call writes it. */
TEST_F(Sandbox, SysfsFilesTakeWritesInPlace)
{
    ASSERT_TRUE(make());
    const struct {
        const char *name;
        int (*write)(sim_sandbox *, const std::string &, const std::string &);
    } writers[] = {{"sim_write_file", sim_write_file}, {"sim_write_attribute", sim_write_attribute}};
    const struct {
        const char *path;
        std::string text;
    } rows[] = {
        {SIM_BATTERY_RAW, "garbage\n"}, /* longer than the 13913 it replaces */
        {SIM_BATTERY_RAW, "9000\n"},    /* shorter */
        {SIM_ZOOM_RAW, "6420\n"},
        {"/sys/class/gpio/gpio113/value", "1\n"},
        {"/sys/bus/iio/devices/trigger1/sampling_frequency", "100\n"},
        {SIM_EEPROM, std::string(SIM_EEPROM_BYTES, '\x5A')},
    };
    for (const auto &w : writers)
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(w.name) + " " + r.path);
            const std::string host = sim_path(sb, r.path);
            int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << strerror(errno);
            struct stat before, after;
            ASSERT_EQ(fstat(fd, &before), 0);
            // Prefixing the writer's name makes each text differ from the previous one on the same
            // path. In the battery rows, "garbage" is longer than what it replaces and "9000"
            // shorter.
            const std::string text = std::string(w.name) + " " + r.text; /* not the last writer's */
            ASSERT_EQ(w.write(sb, r.path, text), 0);
            // 16 bytes more than the new text, so leftover bytes of a longer old text would show
            // up in the comparison.
            std::string held(text.size() + 16, '\0');
            // Read through the descriptor opened before the write, from offset 0.
            ssize_t n = pread(fd, &held[0], held.size(), 0);
            close(fd);
            // A failed read counts as empty.
            EXPECT_EQ(std::string(held, 0, n < 0 ? 0 : (size_t)n), text) << "what the open file reads";
            ASSERT_EQ(stat(host.c_str(), &after), 0);
            // An unchanged inode shows the file was written in place, not replaced.
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    /* A file the board has not made yet is made whole. */
    ASSERT_EQ(sim_write_file(sb, "/sys/class/net/wlan0/address", "02:00:5e:10:00:01\n"), 0);
    std::string made;
    // Written whole; the read must return exactly the text.
    ASSERT_EQ(sim_read_file(sb, "/sys/class/net/wlan0/address", &made), 0);
    EXPECT_EQ(made, "02:00:5e:10:00:01\n");
}

// --- files in and out ---

TEST_F(Sandbox, FilesArePutInPlaceBeforeAnythingRuns)
{
    sim_options o;
    o.files = {{"/factory/config.ini", "[a]\nb=1\n", 0644},
               {"/etc/wifi/hostapd_wpa2.conf", "ssid=x\n", 0600},
               {"/usrdata/media/UART_SWITCH_ARM.cfg", "", 0644},
               {SIM_BATTERY_RAW, "9000\n", 0644}};
    // Each file must already be in place when the first program runs.
    ASSERT_TRUE(make(o));
    std::string text;
    EXPECT_EQ(shell("cat /factory/config.ini /etc/wifi/hostapd_wpa2.conf " SIM_BATTERY_RAW
                    " && test -e /usrdata/media/UART_SWITCH_ARM.cfg && stat -c %a /etc/wifi/hostapd_wpa2.conf",
                    &text),
              0);
    // The cat output in order, then 600 from stat, showing the 0600 mode was kept. The empty file
    // is checked only for presence.
    EXPECT_EQ(text, "[a]\nb=1\nssid=x\n9000\n600\nstatus=0\n");

    sim_options bad;
    bad.files = {{"/usr/bin/oops", "x", 0644}};
    std::string error;
    sim_sandbox *none = nullptr;
    // Called directly rather than through make(), whose EXPECT on rc would fail. A file under
    // read-only /usr refuses the whole sandbox with -EROFS.
    EXPECT_EQ(sim_create(bad, &none, &error), -EROFS);
    EXPECT_EQ(none, nullptr);
    // The error names the refused path.
    EXPECT_NE(error.find("/usr/bin/oops"), std::string::npos) << error;
}

TEST_F(Sandbox, HostPathsReachFilesWhileAndAfterTheRun)
{
    ASSERT_TRUE(make());
    EXPECT_EQ(shell("echo media > /usrdata/media/a && echo fac > /factory/b && echo sys > /sys/c"), 0);
    std::string text;
    ASSERT_EQ(sim_read_file(sb, "/usrdata/media/a", &text), 0);
    EXPECT_EQ(text, "media\n");
    // A path in the sandbox's own trees maps into sim_dir.
    EXPECT_EQ(sim_path(sb, "/factory/b"), sim_dir(sb) + "/factory/b");
    // A path outside them maps to itself.
    EXPECT_EQ(sim_path(sb, "/usr/bin/sh"), "/usr/bin/sh");
    // The probe's path inside maps to the host's copy of the binary.
    EXPECT_EQ(sim_path(sb, "/opt/vesk/bin/sandbox-probe"), sim_host_bin(sb, "sandbox-probe"));
    EXPECT_EQ(run({"reboot"}).end, SIM_REBOOT);
    /* The board is down; its Media partition can still be read. */
    ASSERT_EQ(sim_read_file(sb, "/usrdata/media/a", &text), 0);
    EXPECT_EQ(text, "media\n");
    // A /sys file written inside is still there after the reboot too.
    ASSERT_EQ(sim_read_file(sb, "/sys/c", &text), 0);
    EXPECT_EQ(text, "sys\n");
}

TEST_F(Sandbox, MediaHasTheChosenSize)
{
    sim_options o;
    o.media_bytes = 4 << 20;
    ASSERT_TRUE(make(o));
    // 5,000,000 bytes exceeds the 4,194,304 of a 4 MiB partition, so the write must fail.
    EXPECT_NE(shell("head -c 5000000 /dev/zero > /usrdata/media/big"), 0) << "the Media partition is full";
    // 3,000,000 bytes in /tmp fits, because /tmp does not count against the Media partition.
    EXPECT_EQ(shell("head -c 3000000 /dev/zero > /tmp/big"), 0) << "/tmp is not on it";
}

TEST_F(Sandbox, FreshFolderIsRemovedUnlessKept)
{
    sim_sandbox *gone = make();
    ASSERT_TRUE(gone);
    std::string dir = sim_dir(gone);
    // The board log is in the folder while the sandbox lives.
    EXPECT_TRUE(exists(dir + "/sim/board.log"));
    sim_destroy(gone);
    sb = nullptr;
    // A folder made by sim_create, without keep, is gone after sim_destroy.
    EXPECT_FALSE(exists(dir));

    sim_options o;
    o.keep = true;
    sim_sandbox *kept = make(o);
    ASSERT_TRUE(kept);
    dir = sim_dir(kept);
    EXPECT_EQ(run(kept, {"sh", "echo v > /usrdata/media/Video.txt"}).code, 0);
    sim_destroy(kept);
    sb = nullptr;
    // With keep, files written on Media are still there after destroy; the test removes the folder
    // itself.
    EXPECT_TRUE(exists(dir + "/usrdata/media/Video.txt")) << "the Media files are copied out";
    EXPECT_TRUE(exists(dir + "/sys/bus/nvmem/devices/5-00500/nvmem"));
    remove_tree(dir);
}

TEST_F(Sandbox, KeptFolderBootsAgainWithItsFiles)
{
    // A folder the test owns, handed over through o.dir and reused for a second boot.
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    sim_options o;
    o.dir = dir;
    ASSERT_TRUE(make(o));
    EXPECT_EQ(shell("echo one > /usrdata/media/boot.txt && echo t > /tmp/t && echo f > /factory/f"), 0);
    EXPECT_EQ(run({"reboot"}).end, SIM_REBOOT);
    sim_destroy(sb);
    sb = nullptr;

    ASSERT_TRUE(make(o));
    std::string text;
    // The ';' makes the status depend on the test of /tmp alone; the cat output is checked through
    // the text.
    EXPECT_EQ(shell("cat /usrdata/media/boot.txt /factory/f; test ! -e /tmp/t", &text), 0);
    EXPECT_EQ(text, "one\nf\nstatus=0\n") << "Media and /factory stay, /tmp starts empty";
    // One "boot" line per boot: the log in a reused folder keeps the first boot's line.
    EXPECT_EQ(sim_board_log(sb, "boot").size(), 2u);
    sim_destroy(sb);
    sb = nullptr;
    remove_tree(dir);
}

// --- the board log and the stand-in tools ---

TEST_F(Sandbox, BoardCallsAreLoggedWithThePidInside)
{
    ASSERT_TRUE(make());
    Output out;
    int pid = start(sb, {"board"}, &out);
    sim_outcome o;
    ASSERT_EQ(sim_wait(sb, pid, 5000, &o), 0);
    EXPECT_EQ(o.code, 0);
    std::vector<std::string> all = sim_board_log(sb);
    // A boot line, then the probe's three board calls, in the order made.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(sim_log_field(all[0], "call"), "boot");
    const struct {
        const char *call, *node, *key, *value;
    } want[] = {{"ioctl", "/dev/hardware", "nr", "10"},
                {"ioctl", "/dev/uart_switch", "value", "2"},
                {"settimeofday", "", "sec", "1700000000"}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(sim_log_field(all[i + 1], "call"), want[i].call);
        EXPECT_EQ(sim_log_field(all[i + 1], "node"), want[i].node);
        EXPECT_EQ(sim_log_field(all[i + 1], want[i].key), want[i].value);
        // The pid logged is the one sim_spawn returned, which is the probe's pid inside the
        // sandbox.
        EXPECT_EQ(sim_log_field(all[i + 1], "pid"), std::to_string(pid));
        EXPECT_EQ(sim_log_field(all[i + 1], "rc"), "0");
    }
}

struct ToolCase {
    const char *command;
    int status;
    std::vector<std::string> logged; /* name, then the arguments */
};

std::ostream &operator<<(std::ostream &out, const ToolCase &c) { return out << c.command; }

class SandboxTool : public Sandbox, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(SandboxTool, LogsItsArgumentsAndAnswers)
{
    sim_options o;
    o.files = {{"/etc/wifi/hostapd_wpa2.conf", "ssid=x\n", 0644}};
    ASSERT_TRUE(make(o));
    EXPECT_EQ(shell(GetParam().command), GetParam().status);
    // Each command must run exactly one tool, logged once.
    std::vector<std::string> tools = sim_board_log(sb, "tool");
    ASSERT_EQ(tools.size(), 1u);
    std::vector<std::string> logged = {sim_log_field(tools[0], "name")};
    for (const std::string &a : sim_log_args(tools[0])) logged.push_back(a);
    // A quoted argument with a space, as in the insmod case, must arrive as a single argument.
    EXPECT_EQ(logged, GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, SandboxTool,
    ::testing::Values(
        ToolCase{"insmod /mod/bcmdhd.ko \"firmware_path=/etc/wifi/fw_bcm43438a1.bin "
                 "nvram_path=/etc/wifi/nvram_ap6212a.txt\"",
                 0,
                 {"insmod", "/mod/bcmdhd.ko",
                  "firmware_path=/etc/wifi/fw_bcm43438a1.bin nvram_path=/etc/wifi/nvram_ap6212a.txt"}},
        ToolCase{"ifconfig wlan0 192.168.11.123", 0, {"ifconfig", "wlan0", "192.168.11.123"}},
        ToolCase{"/usrdata/bin/ar_boardinfo -M pinmux -W 113 1", 0, {"ar_boardinfo", "-M", "pinmux", "-W", "113", "1"}},
        ToolCase{"/usrdata/bin/ar_boardinfo -M pinmux -W 114 0", 0, {"ar_boardinfo", "-M", "pinmux", "-W", "114", "0"}},
        ToolCase{"/usrdata/bin/ar_boardinfo -M pinmux -W 114 7", 2, {"ar_boardinfo", "-M", "pinmux", "-W", "114", "7"}},
        ToolCase{"mount /dev/mmcblk0p9 /usrdata/media/", 0, {"mount", "/dev/mmcblk0p9", "/usrdata/media/"}},
        ToolCase{"umount /usrdata/media/", 0, {"umount", "/usrdata/media/"}},
        ToolCase{"mkfs.vfat /dev/mmcblk0p9", 0, {"mkfs.vfat", "/dev/mmcblk0p9"}},
        ToolCase{"hostapd /etc/wifi/missing.conf", 1, {"hostapd", "/etc/wifi/missing.conf"}},
        ToolCase{"udhcpd -S /etc/wifi/missing.conf", 1, {"udhcpd", "-S", "/etc/wifi/missing.conf"}}));

TEST_F(Sandbox, DaemonsStayUpUntilKilled)
{
    sim_options o;
    o.files = {{"/etc/wifi/hostapd_wpa2.conf", "ssid=x\n", 0644}, {"/etc/wifi/udhcpd.conf", "start 1\n", 0644}};
    ASSERT_TRUE(make(o));
    /* The board's own shell lines for the access point and the MTP responder. */
    EXPECT_EQ(shell("hostapd /etc/wifi/hostapd_wpa2.conf & udhcpd -S /etc/wifi/udhcpd.conf & /usrdata/bin/umtprd &"
                    " sleep 0.3;"
                    " pidof hostapd >/dev/null && pidof udhcpd >/dev/null && pidof umtprd >/dev/null &&"
                    " [ $(ps -A | grep hostapd | grep -v grep | wc -l) = 1 ] &&"
                    " kill -9 $(pidof hostapd) && sleep 0.1 && ! pidof hostapd >/dev/null"),
              0);
}

TEST_F(Sandbox, DaemonsLogTheConfigurationTheyRead)
{
    sim_options o;
    // A comment line, a value with a space, a value holding '=' and a repeated key.
    o.files = {{"/etc/wifi/hostapd_wpa2.conf", "# made by hand\nssid=My Scope\nwpa_passphrase=a=b\nssid=again\n", 0644},
               {"/etc/wifi/udhcpd.conf", "start 192.168.11.100\n", 0644}};
    ASSERT_TRUE(make(o));
    EXPECT_EQ(shell("hostapd /etc/wifi/hostapd_wpa2.conf & udhcpd -S /etc/wifi/udhcpd.conf &"), 0);
    std::vector<std::string> lines;
    const long long deadline = (long long)vesk_mono_ms() + 10000;
    while ((lines = sim_board_log(sb, "config")).size() < 2 && (long long)vesk_mono_ms() < deadline) usleep(20000);
    ASSERT_EQ(lines.size(), 2u);
    std::map<std::string, std::string> by_tool;
    for (const std::string &line : lines) by_tool[sim_log_field(line, "name")] = line;
    const std::string &hostapd = by_tool["hostapd"];
    EXPECT_EQ(sim_log_field(hostapd, "file"), "/etc/wifi/hostapd_wpa2.conf");
    // The space in the value is logged escaped as \x20, the '=' inside a value stays, and both
    // ssid lines stay, in file order.
    EXPECT_NE(hostapd.find(" ssid=My\\x20Scope wpa_passphrase=a=b ssid=again"), std::string::npos) << hostapd;
    EXPECT_EQ(hostapd.find("made"), std::string::npos) << "comments are no setting";
    EXPECT_EQ(sim_log_field(by_tool["udhcpd"], "line"), "start 192.168.11.100");
    // Both daemons are killed so they do not keep running after the test.
    EXPECT_EQ(shell("kill -9 $(pidof hostapd) $(pidof udhcpd)"), 0);
}

TEST_F(Sandbox, MkfsEmptiesTheMediaPartition)
{
    sim_options o;
    o.files = {{"/usrdata/media/Video/a.mp4", "x", 0644}, {"/usrdata/media/.thumbnails/a.jpg", "y", 0644}};
    ASSERT_TRUE(make(o));
    std::string text;
    // ls -A also counts dot entries, so the hidden .thumbnails folder must be gone too.
    EXPECT_EQ(shell("mkfs.vfat /dev/mmcblk0p9 && ls -A /usrdata/media | wc -l", &text), 0);
    EXPECT_EQ(text, "0\nstatus=0\n");
    // A failed run reads as no facts, so media_mount is "" and the check fails. After formatting,
    // Media must still be mounted.
    EXPECT_EQ(facts_of(run({"facts"}, &text).code == 0 ? text : "")["media_mount"], "1");
}

TEST_F(Sandbox, InsmodOfTheWifiDriverBringsUpItsAddress)
{
    ASSERT_TRUE(make());
    std::string text;
    // Before the driver is loaded, the address file does not exist.
    EXPECT_NE(shell("cat /sys/class/net/wlan0/address 2>/dev/null"), 0);
    EXPECT_EQ(shell("insmod /mod/bcmdhd.ko x && cat /sys/class/net/wlan0/address", &text), 0);
    // Only the length is compared: one address of this form, a newline, and the status line.
    EXPECT_EQ(text.size(), strlen("02:00:5e:10:00:01\nstatus=0\n")) << text;
}

TEST_F(Sandbox, ToolCanBeMadeToFail)
{
    ASSERT_TRUE(make());
    // From now on umount answers 1.
    ASSERT_EQ(sim_tool_status(sb, "umount", 1), 0);
    EXPECT_EQ(shell("umount /usrdata/media/"), 1);
    ASSERT_EQ(sim_tool_status(sb, "hostapd", 3), 0);
    // A forced status also ends a daemon at once, so the shell gets 3 and does not hang.
    EXPECT_EQ(shell("hostapd /etc/wifi/hostapd_wpa2.conf"), 3) << "a failing daemon does not stay up";
    // -1 lifts the forced status, and umount answers 0 again.
    ASSERT_EQ(sim_tool_status(sb, "umount", -1), 0);
    EXPECT_EQ(shell("umount /usrdata/media/"), 0);
    // Two umount calls and one hostapd call, each logged whatever its status.
    EXPECT_EQ(sim_board_log(sb, "tool").size(), 3u) << "a failing tool still logs";
}

// --- scope-sim ---

class ScopeSim : public Sandbox {
protected:
    // Skips trailing newlines and returns the last non-empty line. For "a\nb\n\n": end is 2, start
    // is rfind('\n', 2) = 1, and substr(2, 1) gives "b".
    static std::string last_line(const std::string &text)
    {
        size_t end = text.find_last_not_of('\n');
        size_t start = text.rfind('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end - (start == std::string::npos ? 0 : start + 1) + 1);
    }
};

struct ScopeCase {
    const char *script;
    std::vector<std::string> probe;
    int status;
    // What scope-sim's last line must name as the end.
    const char *report; /* last line, after "scope-sim: sandbox-probe ended: " */
    // "" matches any output, because find of an empty string returns 0.
    const char *output; /* also printed, or "" */
};

/* The script on one line, its lines split by "; ", and the probe's
 * arguments (ctest shows it in the test's name, where a line end would cut
 * the name). */
std::ostream &operator<<(std::ostream &out, const ScopeCase &c)
{
    std::string line = c.script;
    // Each newline becomes "; ", except a final one, which is dropped: "a\nb\n" prints as "a; b".
    // The search resumes at the replacement, which holds no newline.
    for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at))
        line.replace(at, 1, at + 1 < line.size() ? "; " : "");
    out << (line.empty() ? "(no script)" : line) << " (probe";
    for (const std::string &a : c.probe) out << " " << a;
    return out << ")";
}

class ScopeSimRun : public ScopeSim, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeSimRun, ReportsHowTheRunEnded)
{
    const ScopeCase &c = GetParam();
    std::vector<std::string> args = {"--program", "sandbox-probe", "-", "--"};
    args.insert(args.end(), c.probe.begin(), c.probe.end());
    scope_result r = scope_sim(args, c.script);
    // scope-sim's status follows how the run ended; the table below lists each case's value.
    EXPECT_EQ(r.status, c.status) << r.out;
    // Only the last line is compared, so earlier output such as echo text does not interfere.
    EXPECT_EQ(last_line(r.out), std::string("scope-sim: sandbox-probe ended: ") + c.report) << r.out;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScopeSimRun,
    ::testing::Values(
        ScopeCase{"wait 5\n", {"exit", "4"}, 4, "exit 4", ""}, ScopeCase{"wait 5\n", {"reboot"}, 200, "reboot", ""},
        ScopeCase{"wait 5", {"poweroff"}, 201, "power-off", ""},
        ScopeCase{"wait 5\n", {"raise", "9"}, 137, "signal 9", ""},
        ScopeCase{"sleep 0.3\nsignal TERM\nwait 5\n", {"wait-term"}, 0, "exit 0", "got SIGTERM\n"},
        ScopeCase{"sleep 0.3\nsignal 15 # by number\nwait 5\n", {"wait-term"}, 0, "exit 0", "got SIGTERM\n"},
        /* The end of the script ends the run as stop does. */
        ScopeCase{"help\n", {"wait-term"}, 0, "stopped", "  stop"}, ScopeCase{"", {"wait-term"}, 0, "stopped", ""},
        ScopeCase{"echo \"two  words\"\nstop\necho never\n", {"wait-term"}, 0, "stopped", "two  words\n"},
        ScopeCase{"wait 0.2\n", {"wait-term"}, 125, "stopped", ""},
        ScopeCase{"bogus\n", {"wait-term"}, 125, "stopped", ""},
        ScopeCase{"signal NOPE\n", {"wait-term"}, 125, "stopped", ""},
        ScopeCase{"sleep\n", {"wait-term"}, 125, "stopped", ""},
        ScopeCase{"echo \"open\n", {"wait-term"}, 125, "stopped", ""},
        ScopeCase{"write " SIM_BATTERY_RAW " 9000\nwait 5\n",
                  {"sh", "sleep 0.5; cat " SIM_BATTERY_RAW},
                  0,
                  "exit 0",
                  "9000\n"},
        ScopeCase{"spawn sandbox-probe exit 0\nsleep 0.2\nsignal TERM\nwait 5\n",
                  {"wait-term"},
                  0,
                  "exit 0",
                  "scope-sim: started sandbox-probe (pid "}));

TEST_F(ScopeSim, PassesSigtermOn)
{
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_t pid = scope_sim_spawn({"--program", "sandbox-probe", "--", "wait-term"}, in[0], out[1]);
    ASSERT_GT(pid, 0);
    // The child's ends of both pipes are closed here, so end of file on out[0] means scope-sim has
    // ended.
    close(in[0]);
    close(out[1]);
    Output o;
    o.fd = out[0];
    ASSERT_TRUE(o.wait_for("ready\n", SIM_REPLY_MS)) << o.text;
    // The signal goes to scope-sim itself; the probe's "got SIGTERM" shows it was passed on.
    kill(pid, SIGTERM);
    EXPECT_TRUE(o.wait_for("ended: exit 0\n", SIM_REPLY_MS)) << o.text;
    EXPECT_NE(o.text.find("got SIGTERM"), std::string::npos);
    // The script is closed only after the checks: the end of the script stops the run, and closing
    // it earlier could stop the probe before the signal reaches it.
    close(in[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ScopeSim, PutsHostFilesInPlaceOnAMediaOfTheChosenSize)
{
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    // A host file whose text the probe must find at the chosen path inside.
    FILE *f = fopen((dir + "/switch.cfg").c_str(), "w");
    ASSERT_TRUE(f);
    fputs("arm\n", f);
    fclose(f);
    // stat -f prints the total block count times the block size, so the shell prints the partition
    // size in bytes, which must be exactly 8 MiB.
    scope_result r =
        scope_sim({"--media-size", "8M", "--file", "/usrdata/media/UART_SWITCH_ARM.cfg=" + dir + "/switch.cfg",
                   "--program", "sandbox-probe", "--", "sh",
                   "cat /usrdata/media/UART_SWITCH_ARM.cfg && echo $(($(stat -f -c '%b*%S' /usrdata/media)))"},
                  "wait 5\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("arm\n" + std::to_string(8 << 20) + "\n"), std::string::npos) << r.out;
    // A --file source that does not exist is refused with 125.
    EXPECT_EQ(scope_sim({"--file", "/factory/x=" + dir + "/missing", "--program", "sandbox-probe"}, "").status, 125);
    remove_tree(dir);
}

/* Without a size the Media partition is a card's, so the GUI sees the free
 * space of a real card; a size that is none, or wraps round, is refused
 * before anything starts. */
TEST_F(ScopeSim, SizesTheMediaPartitionAsACardUnlessToldOtherwise)
{
    static const struct {
        std::vector<std::string> option;
        int status;
        uint64_t bytes;
    } cases[] = {
        {{}, 0, 32ull << 30},
        {{"--media-size", "1G"}, 0, 1ull << 30},
        {{"--media-size", "300M"}, 0, 300ull << 20},
        {{"--media-size", "0"}, 125, 0},
        {{"--media-size", "-1"}, 125, 0},
        {{"--media-size", "12X"}, 125, 0},
        {{"--media-size", "G"}, 125, 0},
        {{"--media-size", "17179869184G"}, 125, 0}, /* 2^64 bytes */
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.option;
        args.insert(args.end(),
                    {"--program", "sandbox-probe", "--", "sh", "echo media=$(($(stat -f -c '%b*%S' /usrdata/media)))"});
        /* A refused run reads no script: writing one would end the test with SIGPIPE. */
        scope_result r = scope_sim(args, c.status == 0 ? "wait 5\n" : "");
        // The option's value labels a failure, or "(none)" for the default.
        std::string shown = c.option.empty() ? "(none)" : c.option[1];
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.out;
        // A refused run prints no media size, so only its status is checked.
        if (c.status != 0) continue;
        EXPECT_NE(r.out.find("media=" + std::to_string(c.bytes) + "\n"), std::string::npos) << shown << "\n" << r.out;
    }
}

TEST_F(ScopeSim, KeepLeavesTheFolder)
{
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    // The board probe makes board calls, so the kept folder has a board log to find.
    scope_result r = scope_sim({"--keep", dir, "--program", "sandbox-probe", "--", "board"}, "wait 5\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // scope-sim names the kept folder in its output.
    EXPECT_NE(r.out.find("scope-sim: sandbox kept in " + dir), std::string::npos);
    EXPECT_TRUE(exists(dir + "/sim/board.log"));
    EXPECT_TRUE(exists(dir + "/usrdata/media"));
    // A kept folder stays until the test removes it.
    remove_tree(dir);
}

} // namespace
