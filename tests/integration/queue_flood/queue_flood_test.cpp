// sightd's receive queue under hostile traffic from every peer at once:
// sound frames of every object, broken frames, records whose length field
// lies, settings with extreme values. Afterwards each kind of request must
// still be answered as on a quiet queue, also when the media process has
// stopped reading the records sightd keeps sending it.
#include "scope_e2e.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <random>

namespace {

const char *const kRoles[] = {"gui", "media", "http", "ble"};
/* The media process's record type, for its frames when it does not run. */
const char kAsMedia[] = "type=17 ";

/* Object-0 items that end the run on purpose (reset, format, shut-down,
 * reboot): a flood of them is a power-state test, not this one. */
bool ends_the_run(uint8_t obj, uint8_t item)
{
    return obj == 0 && (item == 11 || item == 12 || item == 13 || item == 32);
}

struct flood_mix {
    std::mt19937 rng{20261212u};
    bool media_runs = true;

    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
    uint8_t byte() { return (uint8_t)pick(256); }

    scope_frame sound()
    {
        static const uint8_t objects[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 244};
        for (;;) {
            const uint8_t obj = objects[pick(sizeof objects)];
            const uint8_t item = byte();
            if (ends_the_run(obj, item)) continue;
            std::vector<uint8_t> payload(1 + pick(4));
            for (uint8_t &b : payload) b = byte();
            return sim_frame(obj, (uint8_t)pick(32), item, pick(2) ? 0x80 : 0x00, payload);
        }
    }

    scope_frame broken()
    {
        scope_frame f = sound();
        switch (pick(5)) {
        case 0:
            f[f.size() - 3] ^= 0x5A;
            break; /* checksum */
        case 1:
            f[0] = 0x55;
            break; /* head */
        case 2:
            f.back() = 0x00;
            break; /* trailer */
        case 3:
            f.resize(3 + pick((unsigned)f.size() - 3));
            break; /* cut short */
        default:
            f[1] = (uint8_t)(f[1] + 1 + pick(200));
            break; /* length byte */
        }
        return f;
    }

    /* A setting the GUI may send, with a value at the edge of its type. */
    scope_frame extreme_setting()
    {
        static const float floats[] = {NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-45f, 0.0f, -1.0f, 2.2e9f};
        static const uint8_t bytes[] = {0x00, 0xFF, 0x7F, 0x80, 0xFE};
        switch (pick(6)) {
        case 0: /* ballistics: any row, any float */
            return scope_request_float(27, (uint8_t)pick(11), (uint8_t)pick(10), floats[pick(9)]);
        case 1: /* ballistics: the byte rows, group and switches */
            return scope_request(27, (uint8_t)pick(10), (uint8_t)pick(10), bytes[pick(5)]);
        case 2: { /* reticle positions and offsets */
            static const uint8_t subs[] = {3, 8, 9, 13, 14, 6, 7, 11};
            const uint8_t w[4] = {0xFF, 0xFF, 0x00, 0x80};
            return scope_request4(22, subs[pick(8)], pick(2) ? 0xFF : (uint8_t)(1 + pick(2)), w);
        }
        case 3: /* basic settings */
            for (;;) {
                const uint8_t item = (uint8_t)pick(48);
                if (!ends_the_run(0, item)) return scope_request(0, 0, item, bytes[pick(5)]);
            }
        case 4: /* infrared, visible camera, shot */
            return scope_request((uint8_t)(1 + pick(2)), (uint8_t)pick(8), (uint8_t)pick(20), bytes[pick(5)]);
        default:
            return scope_request(28, (uint8_t)pick(8), (uint8_t)pick(4), bytes[pick(5)]);
        }
    }

    /* One tx line for some peer, in the proportions seen in the field. */
    std::pair<const char *, std::string> line()
    {
        const unsigned roll = pick(100);
        const char *role = kRoles[pick(4)];
        std::string prefix;
        if (!media_runs && std::string(role) == "media") {
            role = "gui";
            prefix = kAsMedia;
        }
        if (roll < 35) return {role, prefix + sim_hex(sound())};
        if (roll < 55) return {role, prefix + sim_hex(broken())};
        if (roll < 70) {
            static const unsigned long lies[] = {0, 8, 9, 512, 513, 2147483648ul};
            return {role, prefix + "length=" + std::to_string(lies[pick(6)]) + " " + sim_hex(sound())};
        }
        return {"gui", sim_hex(extreme_setting())};
    }
};

/* The peers' tx FIFOs held open for the whole flood. */
struct flood_writer {
    std::map<std::string, int> fds;

    ~flood_writer()
    {
        for (auto &f : fds) close(f.second);
    }

    bool open_all(const sim_harness &h, bool media_runs)
    {
        for (const char *role : kRoles) {
            if (!media_runs && std::string(role) == "media") continue;
            int fd = open(sim_path(h.sb, SIM_PEER_DIR "/" + std::string(role) + ".tx").c_str(),
                          O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return false;
            fds[role] = fd;
        }
        return true;
    }

    /* Whole lines only: a full FIFO is waited on, never cut. */
    bool write_line(const std::string &role, std::string text)
    {
        text += "\n";
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(fds[role], text.data() + done, text.size() - done);
            if (n > 0) {
                done += (size_t)n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            struct pollfd p = {fds[role], POLLOUT, 0};
            poll(&p, 1, 100);
        }
        return true;
    }
};

const sim_head debug_reply = {0x00, 0x00, 0x29, 0x80};

scope_frame debug_reply_for(uint8_t state)
{
    scope_frame f = {0xAA, 0x07, 0x00, 0x00, 0x29, 0x80, state, 0x00, 0xEB, 0xAA};
    f[7] = sim_frame_checksum(f.data(), f.size());
    return f;
}

struct FloodCase {
    const char *what;
    bool media_runs; /* false: no media process drains its records */
};

void PrintTo(const FloodCase &c, std::ostream *os) { *os << c.what; }

struct QueueFlood : ::testing::TestWithParam<FloodCase> {
    sim_harness run;

    void SetUp() override
    {
        if (GetParam().media_runs) {
            SCOPE_START(run, {"media", "gui", "http", "ble"});
        } else {
            SCOPE_START(run, {"gui", "http", "ble"});
        }
        ASSERT_TRUE(run.boot_all_modules()) << run.why;
    }

    SCOPE_STOP_AT_END(run)

    /* Sends as role and waits for one more frame matching head at to. */
    bool answered(const char *role, const scope_frame &frame, const char *to, const sim_match &head,
                  scope_frame *reply = nullptr)
    {
        const size_t before = run.frames(to, head).size();
        if (!run.send(role, frame)) return false;
        std::vector<scope_frame> got = run.wait_frames(to, head, before + 1, SIM_REPLY_MS);
        if (got.size() <= before) return false;
        if (reply != nullptr) *reply = got[before];
        return true;
    }
};

TEST_P(QueueFlood, EveryRequestIsAnsweredAfterAFloodOfGoodBadAndLyingRecords)
{
    /* A peer that went away fails the write; it must not end the test. */
    signal(SIGPIPE, SIG_IGN);
    flood_mix mix;
    mix.media_runs = GetParam().media_runs;
    flood_writer out;
    ASSERT_TRUE(out.open_all(run, mix.media_runs));
    /* About the field's rate (600 records a second) for a few seconds. */
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    size_t sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 30; i++, sent++) {
            auto l = mix.line();
            ASSERT_TRUE(out.write_line(l.first, l.second));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(sent, 1000u);
    ASSERT_FALSE(run.ended(run.sightd)) << "sightd ended during the flood";

    /* The flood's own replies die down before the requests are counted. */
    size_t seen = (size_t)-1;
    run.wait(SIM_REPLY_MS, [&] {
        const size_t now = run.frames("gui").size();
        const bool still = now == seen;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return still;
    });

    scope_frame reply;
    EXPECT_TRUE(answered("gui", scope_request(0x00, 0x00, 0x29, 0xFF), "gui", debug_reply)) << "debug query";
    EXPECT_TRUE(answered("gui", scope_request(0x00, 0x00, 0x29, 0x01), "gui", debug_reply, &reply)) << "debug on";
    EXPECT_EQ(reply, debug_reply_for(1));
    EXPECT_TRUE(answered("gui", scope_request(0x00, 0x00, 0x29, 0x00), "gui", debug_reply, &reply)) << "debug off";
    EXPECT_EQ(reply, debug_reply_for(0));
    /* READY: the debug state and the boot state come back. */
    EXPECT_TRUE(answered("gui", sim_gui_ready(), "gui", debug_reply)) << "ready";
    /* A reticle report of the media process reaches the GUI. */
    const scope_frame reticle = sim_media_reticle_report(3, 0xFF, {0x10, 0x00, 0x20, 0x00});
    const sim_match same = [&](const sim_bytes &f) { return f == reticle; };
    if (GetParam().media_runs) {
        EXPECT_TRUE(answered("media", reticle, "gui", same)) << "media report";
    } else {
        /* What the silent media process lost is said, not hidden. */
        EXPECT_FALSE(run.log_lines("errors", "media process is not reading").empty());
    }
    /* The phone side's device-information request gets its result. */
    EXPECT_TRUE(answered("http", sim_http_command(6, {}), "http", sim_head{0xF4, 0x00, 0x06, -1})) << "http";
}

INSTANTIATE_TEST_SUITE_P(Peers, QueueFlood,
                         ::testing::Values(FloodCase{"EveryPeerReads", true},
                                           FloodCase{"MediaProcessStoppedReading", false}),
                         [](const ::testing::TestParamInfo<FloodCase> &i) { return std::string(i.param.what); });

} // namespace
