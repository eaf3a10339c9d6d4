// The whole rangefinder service (receive thread, worker, outbox) against
// the simulated module on a pseudo-terminal, with a GUI stand-in on the
// main bus. Power is the one seam put in: the module's power sequence needs
// the sandbox's board; here "power on" is the simulator's script.
#include "laser.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lrf_test_hex.h"

#include "ballistic_request.h"
#include "lrf_sim.h"
#include "qel_dev_status.h"
#include "vesk_lrf_worker.h"

#include "lrf_host_doubles.h"
#include "sim_ns.h"

namespace {

/* The power-off path writes GPIO files: keep them off the host's sysfs.
 * Entered before main, while the process has one thread. */
bool g_private_sys;
__attribute__((constructor)) void private_sys()
{
    g_private_sys = sim_private_ns(CLONE_NEWNS) == 0 && mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0 &&
                    mount("tmpfs", "/sys/class", "tmpfs", 0, "mode=0755") == 0;
}

uint64_t now_ns()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}

struct Gui {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> payloads;
    std::vector<uint64_t> at;

    /* Waits for a payload starting with prefix after index from; its index or -1. */
    int wait_for(const std::string &prefix, size_t from, int ms)
    {
        std::unique_lock<std::mutex> g(lock);
        int found = -1;
        cv.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (size_t i = from; i < payloads.size(); i++)
                if (payloads[i].compare(0, prefix.size(), prefix) == 0) return (found = (int)i) >= 0;
            return false;
        });
        return found;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return payloads.size();
    }
};

/* The worker writes the device status after it sent the GUI its frame:
 * a test waits for the value, up to ms, and gets what it last read. */
template <typename Read, typename T> T settled_by(Read read, T want, int ms = 3000)
{
    for (int waited = 0; read() != want && waited < ms; waited += 2) usleep(2000);
    return read();
}
/* A field of the device status, read as its other readers do: the
 * worker stores it from its own thread. */
template <typename T> T settled(const T &field, T want, int ms = 3000)
{
    return settled_by([&] { return vesk_dev_get(field); }, want, ms);
}
/* The hand-over to the ballistic thread, read under its own lock. */
int handed_distance() { return vesk_ballistics_pending_get().distance_now; }
int handed_refresh() { return vesk_ballistics_pending_get().refresh; }
int handed_from_lrf() { return vesk_ballistics_pending_get().from_lrf; }

int g_power_fail;
int fake_power(int on) { return on && g_power_fail ? -EIO : 0; }

/* The bore's inclination as the compass would give it, degrees. */
std::atomic<float> g_bore{0.0f};
float bore_now(void) { return g_bore; }

void on_main(event_handle *, void *cb_data, int evtype, const void *data, int size)
{
    if (evtype != 1) return;
    Gui *gui = (Gui *)cb_data;
    std::lock_guard<std::mutex> g(gui->lock);
    gui->payloads.push_back(hexs((const uint8_t *)data, (size_t)size));
    gui->at.push_back(now_ns());
    gui->cv.notify_all();
}

class Laser : public ::testing::Test {
protected:
    lrf_sim *sim = nullptr;
    event_handle *main_bus = nullptr, *app_bus = nullptr;
    Gui gui;

    void SetUp() override
    {
        ASSERT_TRUE(g_private_sys) << "no private mount namespace for /sys/class";
        g_power_fail = 0;
        lrf_double_edit_refused = 0;
        lrf_double_set_calls.clear();
        memset(&qel_dev_status, 0, sizeof qel_dev_status);
        qel_dev_status.vesk_lrf_target = 1;
        qel_ballistics.ballistics[0].ballistics_sw = 1;
        vesk_ballistics_request_drop();
        sim = lrf_sim_start(NULL);
        ASSERT_NE(sim, nullptr);
        ASSERT_EQ(event_create(&main_bus, 30, NULL), 0);
        ASSERT_EQ(event_create(&app_bus, 30, NULL), 0);
        ASSERT_EQ(event_receive_register(main_bus, on_main, &gui), 0);
        static const vesk_lrf_worker_ops ops = {fake_power};
        vesk_lrf_set_ops(&ops);
        g_bore = 0.0f;
        vesk_ballistics_inclinometer_set(bore_now);
        ASSERT_EQ(Qel_LaserInit(lrf_sim_slave_path(sim), main_bus, app_bus), 0);
    }
    void TearDown() override
    {
        Qel_laserExit();
        event_destroy(&app_bus);
        event_destroy(&main_bus);
        lrf_sim_stop(sim);
        vesk_lrf_set_ops(NULL);
        vesk_ballistics_inclinometer_set(NULL);
    }
    /* A distance request as the GUI sends it: AA 07 04 00 FF 00 op CHK EB AA. */
    void gui_op(uint8_t op)
    {
        uint8_t f[10] = {0xAA, 0x07, 0x04, 0x00, 0xFF, 0x00, op, 0, 0xEB, 0xAA};
        for (int i = 0; i < 7; i++) f[7] = (uint8_t)(f[7] + f[i]);
        event_broadcast_send(app_bus, 4, f, sizeof f, 100);
    }
    /* A settings or target-choice request: AA 0A 04 sub FF 00 b6 b7 b8 b9 0 CHK EB AA. */
    void gui_frame(uint8_t sub, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9 = 0)
    {
        uint8_t f[13] = {0xAA, 0x0A, 0x04, sub, 0xFF, 0x00, b6, b7, b8, b9, 0, 0xEB, 0xAA};
        for (int i = 0; i < 10; i++) f[10] = (uint8_t)(f[10] + f[i]);
        event_broadcast_send(app_bus, 4, f, sizeof f, 100);
    }
    void gui_setting(uint8_t key, uint8_t b7, uint8_t b8) { gui_frame(8, key, b7, b8); }
    /* The shooter's choice among the targets: index, metres, tenths. */
    void gui_accept(uint8_t index, uint32_t dm)
    {
        gui_frame(9, index, (uint8_t)(dm / 10 >> 8), (uint8_t)(dm / 10), (uint8_t)(dm % 10));
    }
};

TEST_F(Laser, SingleMeasurementReachesTheGuiAndTheSolver)
{
    ASSERT_EQ(lrf_sim_command(sim, "range 123.4"), 0);
    gui_op(1);
    int i = gui.wait_for("0402FF", 0, 3000);
    ASSERT_GE(i, 0);
    EXPECT_EQ(gui.payloads[i], "0402FF0000010001007B040000000000000000");
    EXPECT_EQ(gui.payloads[0], "0408FF0100"
                               "00000000"
                               "000A4E20"
                               "00")
        << "configured first";
    EXPECT_EQ(settled_by(handed_distance, 1234), 1234);
    EXPECT_EQ(handed_refresh(), 1) << "the request comes with its distance";
    EXPECT_EQ(handed_from_lrf(), 1);
    EXPECT_EQ(vesk_ballistics_readout_get().range_dm, 1234);
    EXPECT_EQ(settled(qel_dev_status.s8LaserEnable, (decltype(qel_dev_status.s8LaserEnable))1), 1);
    lrf_sim_stats st;
    lrf_sim_get_stats(sim, &st);
    EXPECT_EQ(st.gate_min, 10);
    EXPECT_EQ(st.gate_max, 20000);
}

/* Every distance of a measurement reaches the solver with the bore's angle
 * when the module measured, however it gets there: at once, chosen among
 * several targets or the list left (first target), with the set ended by
 * the module or by the wait for more, accepted at the stop of a scan. The
 * bore is 30 degrees up while the module measures and levelled as soon as
 * the GUI hears of the result, before any choice or stop. */
enum LaterHow { AT_ONCE, CHOSEN, STOPPED };
struct LaterRoad {
    const char *what;
    uint8_t target; /* 1 first, 3 several */
    const char *range;
    bool trail;         /* the module's last reply says more follow */
    uint8_t op;         /* 1 single, 3 scan */
    const char *result; /* the start of the result payload the GUI hears */
    LaterHow how;
    uint8_t index; /* the target chosen */
    uint32_t dm;   /* the distance handed over */
};
const LaterRoad kLaterRoads[] = {
    {"one target", 1, "range 600.0", false, 1, "0402FF0000", AT_ONCE, 0, 6000},
    {"the second of two chosen", 3, "range 120.0 600.0", false, 1, "0402FF0000030002", CHOSEN, 1, 6000},
    {"the list left, the first taken", 3, "range 150.0 650.0", false, 1, "0402FF0000030002", CHOSEN, 0, 1500},
    {"one of several offered alone", 3, "range 610.0", false, 1, "0402FF0000030001", CHOSEN, 0, 6100},
    {"the set ended by the wait for more", 3, "range 120.0 620.0", true, 1, "0402FF0000030002", CHOSEN, 1, 6200},
    {"a scan's reading accepted at its stop", 1, "range 630.0", false, 3, "0402FF000101", STOPPED, 0, 6300},
    {"a scan's last set chosen after its stop", 3, "range 140.0 640.0", false, 3, "0402FF000103", STOPPED, 1, 6400},
};
void PrintTo(const LaterRoad &r, std::ostream *os) { *os << r.what; }
class LaserLater : public Laser, public ::testing::WithParamInterface<LaterRoad> {};

TEST_P(LaserLater, TheDistanceIsSolvedWithTheAngleItWasMeasuredAt)
{
    const LaterRoad &r = GetParam();
    ASSERT_EQ(lrf_sim_command(sim, r.range), 0);
    ASSERT_EQ(lrf_sim_command(sim, r.trail ? "trail on" : "trail off"), 0);
    char mode[16];
    snprintf(mode, sizeof mode, "0408FF%02X", r.target);
    gui_setting(1, r.target, 0);
    ASSERT_GE(gui.wait_for(mode, 0, 3000), 0);
    g_bore = 30.0f;
    const size_t from = gui.count();
    gui_op(r.op);
    const int at = gui.wait_for(r.result, from, 3000);
    ASSERT_GE(at, 0);
    if (r.how == STOPPED) {
        /* A scan measures on: the module goes quiet, so that the last
         * reading stays the last. */
        ASSERT_EQ(lrf_sim_command(sim, "silent on"), 0);
        g_bore = 0.0f;
        gui_op(4);
        if (r.target == 3) {
            ASSERT_GE(gui.wait_for("0402FF0081", (size_t)at + 1, 3000), 0) << "the set offered again";
        }
    }
    g_bore = 0.0f;
    if (r.how != AT_ONCE && r.target == 3) gui_accept(r.index, r.dm);
    auto handed = [&] {
        const vesk_ballistics_readout o = vesk_ballistics_readout_get();
        return o.shown && o.range_dm == (int)r.dm;
    };
    ASSERT_TRUE(settled_by(handed, true)) << vesk_ballistics_readout_get().range_dm;
    const vesk_ballistics_readout o = vesk_ballistics_readout_get();
    EXPECT_TRUE(o.has_angle);
    EXPECT_EQ(o.angle, 30.0f) << "the bore when the module measured";
    EXPECT_EQ(handed_distance(), (int)r.dm);
}

INSTANTIATE_TEST_SUITE_P(Roads, LaserLater, ::testing::ValuesIn(kLaterRoads),
                         [](const ::testing::TestParamInfo<LaterRoad> &info) {
                             std::string name;
                             for (const char *c = info.param.what; *c; c++)
                                 if (isalnum((unsigned char)*c)) name += *c;
                             return name;
                         });

TEST_F(Laser, SwitchOffLeavesTheSolverAlone)
{
    qel_ballistics.ballistics[0].ballistics_sw = 0;
    ASSERT_EQ(lrf_sim_command(sim, "range 50.0"), 0);
    gui_op(1);
    ASSERT_GE(gui.wait_for("0402FF00", 0, 3000), 0);
    EXPECT_EQ(settled_by(handed_distance, 500), 500) << "the distance is stored all the same";
    EXPECT_EQ(handed_refresh(), 0);
    EXPECT_EQ(handed_from_lrf(), 0);
}

TEST_F(Laser, ContinuousStreamUntilStop)
{
    ASSERT_EQ(lrf_sim_command(sim, "period 30"), 0);
    ASSERT_EQ(lrf_sim_command(sim, "range 200.5"), 0);
    const int handed_before = handed_distance();
    gui_op(3);
    ASSERT_GE(gui.wait_for("0400FF0200", 0, 3000), 0) << "scanning state";
    int last = -1;
    for (int n = 0; n < 3; n++) {
        last = gui.wait_for("0402FF000101", (size_t)last + 1, 2000);
        ASSERT_GE(last, 0) << "reading " << n;
        EXPECT_EQ(gui.payloads[last], "0402FF000101000100C8050000000000000000");
    }
    EXPECT_EQ(settled(qel_dev_status.s8LaserRanging, (decltype(qel_dev_status.s8LaserRanging))2), 2);
    EXPECT_EQ(handed_distance(), handed_before) << "scan readings are not taken for the solver";
    gui_op(4);
    int idle = gui.wait_for("0400FF0000", (size_t)last, 2000);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(settled_by(handed_distance, 2005), 2005) << "stop and accept hands the last reading over";
    EXPECT_EQ(settled(qel_dev_status.s8LaserRanging, (decltype(qel_dev_status.s8LaserRanging))0), 0);
    usleep(150 * 1000);
    size_t settled = gui.count();
    usleep(150 * 1000);
    EXPECT_EQ(gui.count(), settled) << "no reading after the stop";
}

TEST_F(Laser, SilentModuleTimesOutWithinTheDeadline)
{
    /* Configure first, then let the module go quiet. */
    ASSERT_EQ(lrf_sim_command(sim, "range 10.0"), 0);
    gui_op(1);
    ASSERT_GE(gui.wait_for("0402FF00", 0, 3000), 0);
    ASSERT_EQ(lrf_sim_command(sim, "silent on"), 0);
    size_t from = gui.count();
    uint64_t t0 = now_ns();
    gui_op(1);
    int i = gui.wait_for("0402FF04", from, 3000);
    ASSERT_GE(i, 0);
    double ms = (double)(gui.at[i] - t0) / 1e6;
    EXPECT_GE(ms, 950.0);
    EXPECT_LE(ms, 1300.0) << "single-measurement deadline is one second";
}

TEST_F(Laser, CorruptRepliesAndNoiseCostNothingButTheirBytes)
{
    ASSERT_EQ(lrf_sim_command(sim, "range 77.7"), 0);
    gui_op(1);
    ASSERT_GE(gui.wait_for("0402FF00", 0, 3000), 0);
    ASSERT_EQ(lrf_sim_command(sim, "noise 300"), 0);
    ASSERT_EQ(lrf_sim_command(sim, "badsum on"), 0);
    size_t from = gui.count();
    gui_op(1);
    ASSERT_GE(gui.wait_for("0402FF04", from, 3000), 0) << "a reply with a bad checksum is never taken";
    ASSERT_EQ(lrf_sim_command(sim, "badsum off"), 0);
    from = gui.count();
    gui_op(1);
    int i = gui.wait_for("0402FF00", from, 3000);
    ASSERT_GE(i, 0) << "the receive thread survived the noise";
    EXPECT_EQ(gui.payloads[i], "0402FF000001000100"
                               "4D07"
                               "0000000000000000");
}

TEST_F(Laser, FailedPowerOnIsReported)
{
    g_power_fail = 1;
    gui_op(1);
    ASSERT_GE(gui.wait_for("0400FF0308", 0, 2000), 0);
    EXPECT_GE(gui.wait_for("0408FF", 0, 2000), 0);
    EXPECT_EQ(vesk_dev_get(qel_dev_status.s8LaserEnable), 0);
}

TEST_F(Laser, SettingsArePersistedAndRefusalsAnswered)
{
    gui_setting(1, 2, 0);
    int i = gui.wait_for("0408FF02", 0, 3000);
    ASSERT_GE(i, 0) << "configured with the new target";
    EXPECT_EQ(vesk_dev_get(qel_dev_status.vesk_lrf_target), 2);
    ASSERT_EQ(lrf_double_set_calls.size(), 1u);
    EXPECT_EQ(lrf_double_set_calls[0], "vesk_lrf_target=2");
    lrf_sim_stats st;
    lrf_sim_get_stats(sim, &st);
    EXPECT_EQ(st.target_mode, 2);

    size_t from = gui.count();
    gui_setting(1, 4, 0);
    i = gui.wait_for("0408FF", from, 2000);
    ASSERT_GE(i, 0);
    EXPECT_EQ(gui.payloads[i].substr(0, 10), "0408FF0200") << "settings in force";
    EXPECT_EQ(lrf_double_set_calls.size(), 1u) << "nothing stored";

    lrf_double_edit_refused = 1;
    from = gui.count();
    gui_setting(3, 0x01, 0xF4);
    i = gui.wait_for("0408FF", from, 2000);
    ASSERT_GE(i, 0);
    EXPECT_EQ(gui.payloads[i].substr(0, 18), "0408FF020000000000");
    EXPECT_EQ(vesk_dev_get(qel_dev_status.vesk_lrf_min_m), 0);
}

void on_signal(int) {}

TEST_F(Laser, SignalsInterruptWaitsWithoutEndingThreads)
{
    /* No SA_RESTART: every poll, read and sleep in the service's threads
     * sees EINTR while the storm lasts. */
    /* The handler stays installed after the test: a signal still pending
     * on a thread that blocks it would otherwise kill the test program
     * once that thread unblocks. */
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, NULL), 0);
    std::atomic<bool> storm{true};
    struct StormGuard {
        std::atomic<bool> &storm;
        std::thread &sender;
        ~StormGuard()
        {
            storm = false;
            if (sender.joinable()) sender.join();
        }
    };
    std::thread sender([&] {
        /* Every thread of the process, so each of the service's is hit. */
        while (storm) {
            DIR *tasks = opendir("/proc/self/task");
            if (tasks == NULL) break;
            while (struct dirent *d = readdir(tasks)) {
                int tid = atoi(d->d_name);
                if (tid > 0) syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
            }
            closedir(tasks);
            usleep(500);
        }
    });
    StormGuard guard{storm, sender};
    ASSERT_EQ(lrf_sim_command(sim, "period 20"), 0);
    ASSERT_EQ(lrf_sim_command(sim, "range 42.0"), 0);
    gui_op(3);
    int last = gui.wait_for("0400FF0200", 0, 3000);
    ASSERT_GE(last, 0);
    for (int n = 0; n < 10 && last >= 0; n++) last = gui.wait_for("0402FF000101", (size_t)last + 1, 2000);
    EXPECT_GE(last, 0) << "readings kept arriving";
    gui_op(0);
    EXPECT_GE(gui.wait_for("0400FF0000", 0, 2000), 0) << "the stop was still heard";
}

} // namespace
