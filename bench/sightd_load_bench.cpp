// A GUI frame through sightd while a flood runs: both programs up to the
// home page with debug mode on, the HTTP daemon and the BLE service played
// by sim-peer, and this program itself inside the sandbox in the media
// process's place. From there it floods both queues with well-formed
// frames, about 9,500 a second in all: half to sightd from all four peers,
// half on the peers' queue to the GUI, as sightd's reports (see flood_mix).
// Every 100 ms it sends one more picture-in-picture frame as the GUI, a
// probe with its own number, and times it until the frame sightd forwards
// to the media process comes back to its own receive loop. Both ends are
// this program's monotonic clock inside the sandbox, so nothing of the
// harness is in the figure.
//
// The figures are the p50 and p99 over the whole flood and those of its
// worst 30 s window, with the probes lost (not forwarded within 5 s) and
// the flood frames a full queue refused. SIGHTD_LOAD_SECONDS sets the
// flood's length (60 s by default), SIGHTD_LOAD_RATE its frames a second
// (9500), SIGHTD_LOAD_ANSWERED the percentage of the frames to sightd that
// it forwards or answers (1, in steps of 0.1). Run it pinned, e.g.
//   taskset -c 0-3 build/release/bin/sightd_load_bench
#include <benchmark/benchmark.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "home_road.h"
#include "sim_peer.h"
#include "vesk_msgq.h"

namespace {

#define LOAD_PROBE_MS 100   /* one probe every 100 ms */
#define LOAD_WINDOW_S 30    /* the windows the worst figures come from */
#define LOAD_LOST_MS 5000   /* a probe not forwarded by then is lost */
#define LOAD_SETTLE_MS 3000 /* at rest on the home page before the flood */
#define LOAD_GO "/tmp/load.go"
#define LOAD_READY "/tmp/load.ready"
#define LOAD_OUT "/tmp/load.out"

/* Record types of the GUI, the media process, the HTTP daemon and the BLE
 * service towards sightd, and sightd's towards the GUI. */
const uint8_t kFromGui = 1, kFromMedia = 17, kFromHttp = 49, kFromBle = 65, kToGui = 33;

double now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* 0, or the errno of the send (EAGAIN: the queue is full). */
int send_frame(int queue, uint8_t type, const std::vector<uint8_t> &frame, long mtype = MSG_TYPE_FOR_SERVER)
{
    Qel_MsgEvent r;
    memset(&r, 0, sizeof r);
    r.msg_type = mtype;
    r.msg_text.type = type;
    r.msg_text.command = type == kFromGui ? MSGQ_COMMAND_BY_UI : MSGQ_COMMAND_BY_APP;
    r.msg_text.length = (uint32_t)frame.size();
    memcpy(r.msg_text.context, frame.data(), frame.size());
    return msgsnd(queue, &r, MSGQ_TEXT_SIZE, IPC_NOWAIT) == 0 ? 0 : errno;
}

/* The probe: a picture-in-picture command with the probe's number after
 * the mode, longer than any flood frame of its kind. */
std::vector<uint8_t> probe_frame(uint32_t n)
{
    return sim_gui_request(21, 0, 0xFF, {1, 0, (uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n});
}

/* The probe's number in a record the media process took, or -1. */
long probe_number(const Qel_MsgText &r)
{
    const std::vector<uint8_t> f(r.context, r.context + std::min<uint32_t>(r.length, sizeof r.context));
    if (f.size() != 15 || f[2] != 21 || f[3] != 0 || f[4] != 0xFF) return -1;
    return (long)((uint32_t)f[8] << 24 | (uint32_t)f[9] << 16 | (uint32_t)f[10] << 8 | f[11]);
}

int env_int(const char *name, int fallback)
{
    const char *v = getenv(name);
    return v != nullptr && atoi(v) > 0 ? atoi(v) : fallback;
}

struct flood_frame {
    bool to_gui; /* on the peers' queue for the GUI, as sightd sends */
    uint8_t type;
    std::vector<uint8_t> frame;
};

/* The flood's frames, drawn with a fixed seed: every other one to sightd,
 * the rest to the GUI. To sightd mostly frames that pass its reader, its
 * debug log and its router and reach no module (objects nobody takes),
 * and `answered` percent (one in a hundred by default) that it forwards
 * or answers: a sending thread of sightd leaves 10 ms between its frames,
 * so a flood of answered frames measures that pace (and the BLE link
 * state, answered at each frame, does just that). About 2 % keeps the
 * router's sending thread at that limit, as a stuck peer would, and shows
 * whether a little more work on that thread turns into a backlog. To the
 * GUI compass reports, which its log sums up, and reports of objects it
 * takes no action on, which it logs one by one, so that its log lines
 * reach sightd's log writer too. */
std::vector<flood_frame> flood_mix(size_t n, double answered)
{
    std::mt19937 rng(20261213u);
    auto pick = [&](unsigned k) { return std::uniform_int_distribution<unsigned>(0, k - 1)(rng); };
    static const uint8_t unrouted[] = {9, 10, 14, 17, 19, 20};
    std::vector<flood_frame> out;
    for (size_t i = 0; i < n; i++) {
        if (i % 2 == 1) {
            if (pick(2))
                out.push_back(
                    {true, kToGui,
                     sim_frame(6, 0, (uint8_t)pick(3), 0x80, {(uint8_t)pick(256), (uint8_t)pick(256), 0, 0})});
            else
                out.push_back({true, kToGui,
                               sim_frame(unrouted[pick(sizeof unrouted)], (uint8_t)pick(32), (uint8_t)pick(256), 0x80,
                                         {(uint8_t)pick(256), (uint8_t)pick(256)})});
            continue;
        }
        /* In units of the answered share: half of it forwarded to the
         * media process, a fifth answered, the rest passed on to the GUI. */
        const double roll = pick(1000) / (answered * 10);
        if (roll < 0.5) /* picture-in-picture mode, forwarded to the media process */
            out.push_back({false, kFromGui, sim_gui_request(21, 0, 0xFF, {(uint8_t)pick(2), 0})});
        else if (roll < 0.7) /* the debug state, answered to the GUI */
            out.push_back({false, kFromGui, sim_gui_request(0, 0, 0x29, {0xFF})});
        else if (roll < 1) /* a reticle report, passed on to the GUI */
            out.push_back({false, kFromMedia, sim_media_reticle_report(3, 0xFF, {0x10, 0x00, 0x20, 0x00})});
        else {
            static const uint8_t from[] = {kFromGui, kFromMedia, kFromHttp, kFromBle};
            std::vector<uint8_t> payload(1 + pick(4));
            for (uint8_t &b : payload) b = (uint8_t)pick(256);
            out.push_back(
                {false, from[pick(4)],
                 sim_frame(unrouted[pick(sizeof unrouted)], (uint8_t)pick(32), (uint8_t)pick(256), 0, payload)});
        }
    }
    return out;
}

bool exists(const char *path) { return access(path, F_OK) == 0; }

/* Inside the sandbox: the media process's queue reader, the flood and the
 * probes; the probes' times go to LOAD_OUT, a line each:
 * "<sent ms since the flood began> <latency ms, -1 when lost>", then a
 * line "flood <sent> <refused by sightd's queue> <refused for the GUI>
 * <seconds>". */
int inside(int seconds, double rate, double answered)
{
    const int to_peers = msgget(MSGQ_KEY_TO_PEERS, IPC_CREAT | MSGQ_PERMS);
    const int to_app = msgget(MSGQ_KEY_TO_APP, IPC_CREAT | MSGQ_PERMS);
    if (to_peers < 0 || to_app < 0) return 1;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::map<uint32_t, double> sent_at;           /* probe number: when sent */
    std::vector<std::pair<double, double>> times; /* sent since start, latency */
    double start = 0;
    std::thread reader([&] {
        while (!stop) {
            Qel_MsgEvent r;
            ssize_t n = msgrcv(to_peers, &r, MSGQ_TEXT_SIZE, MSG_TYPE_FOR_MEDIA, MSG_NOERROR);
            const double t = now_ms();
            if (n < 0) {
                if (errno == EIDRM || errno == EINVAL) usleep(1000);
                continue;
            }
            const long k = probe_number(r.msg_text);
            if (k < 0) continue;
            std::lock_guard<std::mutex> g(lock);
            auto it = sent_at.find((uint32_t)k);
            if (it == sent_at.end()) continue;
            times.push_back({it->second - start, t - it->second});
            sent_at.erase(it);
        }
    });
    FILE *ready = fopen(LOAD_READY, "w");
    if (ready != nullptr) fclose(ready);
    while (!exists(LOAD_GO)) usleep(10000);

    const std::vector<flood_frame> mix = flood_mix(20000, answered);
    start = now_ms();
    const double end = start + seconds * 1000.0;
    double next_probe = start;
    uint32_t probe = 0;
    bool probe_waiting = false; /* the probe found the queue full: again next tick */
    unsigned long long sent = 0, refused = 0, refused_gui = 0;
    size_t k = 0;
    double owed = 0;
    struct timespec tick;
    clock_gettime(CLOCK_MONOTONIC, &tick);
    while (now_ms() < end) {
        /* One tick a millisecond: its share of the flood, then the probe
         * when due. A full queue refuses a flood frame (counted); the probe
         * tries again each tick, its time counted from its first try. */
        owed += rate / 1000.0;
        for (; owed >= 1; owed -= 1, k++) {
            const flood_frame &f = mix[k % mix.size()];
            if ((f.to_gui ? send_frame(to_peers, f.type, f.frame, MSG_TYPE_FOR_QTMENU)
                          : send_frame(to_app, f.type, f.frame)) == 0)
                sent++;
            else
                (f.to_gui ? refused_gui : refused)++;
        }
        const double t = now_ms();
        if (!probe_waiting && t >= next_probe) {
            std::lock_guard<std::mutex> g(lock);
            sent_at[++probe] = t;
            next_probe += LOAD_PROBE_MS;
            probe_waiting = true;
        }
        if (probe_waiting && send_frame(to_app, kFromGui, probe_frame(probe)) == 0) probe_waiting = false;
        tick.tv_nsec += 1000000;
        if (tick.tv_nsec >= 1000000000) {
            tick.tv_nsec -= 1000000000;
            tick.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
    }
    const double flood_s = (now_ms() - start) / 1000.0;
    /* The last probes get their time to come. */
    for (int waited = 0; waited < LOAD_LOST_MS; waited += 50) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (sent_at.empty()) break;
        }
        usleep(50000);
    }
    stop = true;
    /* The reader may sit in msgrcv: one record of its own ends it. */
    Qel_MsgEvent r;
    memset(&r, 0, sizeof r);
    r.msg_type = MSG_TYPE_FOR_MEDIA;
    msgsnd(to_peers, &r, MSGQ_TEXT_SIZE, IPC_NOWAIT);
    reader.join();
    FILE *out = fopen(LOAD_OUT ".part", "w");
    if (out == nullptr) return 1;
    {
        std::lock_guard<std::mutex> g(lock);
        for (const auto &t : times) fprintf(out, "%.3f %.3f\n", t.first, t.second);
        for (const auto &s : sent_at) fprintf(out, "%.3f -1\n", s.second - start);
    }
    fprintf(out, "flood %llu %llu %llu %.3f\n", sent, refused, refused_gui, flood_s);
    fclose(out);
    return rename(LOAD_OUT ".part", LOAD_OUT) == 0 ? 0 : 1;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(v.size() * q))];
}

void BM_GuiFrameToMediaUnderFlood(benchmark::State &state)
{
    const int seconds = env_int("SIGHTD_LOAD_SECONDS", 60);
    const int rate = env_int("SIGHTD_LOAD_RATE", 9500);
    const char *answered = getenv("SIGHTD_LOAD_ANSWERED");
    const double share = answered != nullptr && atof(answered) > 0 ? std::min(atof(answered), 100.0) : 1.0;
    HomeRoad road;
    HomeRoadImage image;
    image.debug = true;
    sim_options options;
    options.media_bytes = 1ull << 30;
    options.files = home_road_image(image, &road.why);
    if (options.files.empty() || !road.create(options) || !road.start_peer("http") || !road.start_peer("ble")) {
        state.SkipWithError(("no sandbox: " + road.why).c_str());
        return;
    }
    /* This program in the media process's place, before sightd boots. */
    const int pid = road.spawn({"sightd_load_bench", "--inside", std::to_string(seconds), std::to_string(rate),
                                 std::to_string(share)});
    if (pid < 0 || !road.wait(SIM_REPLY_MS, [&] { return road.exists(LOAD_READY) || road.ended(pid); }) ||
        !road.exists(LOAD_READY) || road.lrf() == nullptr || !road.start_sightd() || !road.start_sightui() ||
        !road.wait_top("QZ_home_page_1")) {
        state.SkipWithError(("no road: " + road.why).c_str());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(LOAD_SETTLE_MS));
    std::vector<double> all;
    double worst_p50 = 0, worst_p99 = 0, max = 0;
    int lost = 0;
    double flood_rate = 0, refused_rate = 0, refused_gui_rate = 0;
    for (auto _ : state) {
        if (sim_write_file(road.sb, LOAD_GO, "") != 0 ||
            !road.wait((seconds + 30) * 1000, [&] { return road.exists(LOAD_OUT); })) {
            state.SkipWithError("the flood gave no figures");
            return;
        }
        std::istringstream lines(road.read(LOAD_OUT));
        std::string line;
        std::map<int, std::vector<double>> windows;
        while (std::getline(lines, line)) {
            unsigned long long sent = 0, refused = 0, refused_gui = 0;
            double flood_s = 0, at = 0, ms = 0;
            if (sscanf(line.c_str(), "flood %llu %llu %llu %lf", &sent, &refused, &refused_gui, &flood_s) == 4) {
                flood_rate = sent / flood_s;
                refused_rate = refused / flood_s;
                refused_gui_rate = refused_gui / flood_s;
            } else if (sscanf(line.c_str(), "%lf %lf", &at, &ms) == 2) {
                if (ms < 0 || ms > LOAD_LOST_MS) {
                    lost++;
                    continue;
                }
                all.push_back(ms);
                max = std::max(max, ms);
                windows[(int)(at / 1000 / LOAD_WINDOW_S)].push_back(ms);
            }
        }
        for (const auto &w : windows) {
            /* A last window of a few probes says little. */
            if (w.second.size() * LOAD_PROBE_MS < LOAD_WINDOW_S * 1000 / 2) continue;
            worst_p50 = std::max(worst_p50, percentile(w.second, 0.5));
            worst_p99 = std::max(worst_p99, percentile(w.second, 0.99));
        }
        state.SetIterationTime(seconds);
    }
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["max_ms"] = max;
    state.counters["worst_window_p50_ms"] = worst_p50;
    state.counters["worst_window_p99_ms"] = worst_p99;
    state.counters["probes"] = (double)all.size();
    state.counters["lost"] = lost;
    state.counters["answered_pct"] = share;
    state.counters["flood_per_s"] = flood_rate;
    state.counters["refused_per_s"] = refused_rate;
    state.counters["refused_gui_per_s"] = refused_gui_rate;
}

BENCHMARK(BM_GuiFrameToMediaUnderFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--inside") == 0) return inside(atoi(argv[2]), atof(argv[3]), atof(argv[4]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
