// The PC tool's link as the tool sees it: frames cut out of a noisy line,
// every read answered byte for byte, writes that reach the settings, the
// EEPROM record, the GUI, the media process and the factory reset, and
// the identity and clock rules. Frames here are written from the line's
// layout, not with the module's codec.
#include "upper.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus_capture.h"
#include "iniparser_handler.h"
#include "log_keep_terminal.h"
#include "persist_fixture.h"
#include "qel_dev_status.h"
#include "qel_power.h"
#include "sim_ns.h"
#include "sim_peer.h"
#include "version.h"
#include "vesk_msg.h"
#include "vesk_wallclock.h"
#include "vesk_persist.h"

namespace {

typedef std::vector<uint8_t> Bytes;

uint8_t sum(const Bytes &b, size_t n)
{
    unsigned s = 0;
    for (size_t i = 0; i < n; i++) s += b[i];
    return (uint8_t)s;
}

Bytes framed(uint8_t head, uint8_t cls, uint8_t obj, uint8_t item, uint8_t dir, const Bytes &data)
{
    Bytes f = {head, (uint8_t)(data.size() + 6), cls, obj, item, dir};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(sum(f, f.size()));
    f.push_back(0xEB);
    f.push_back(0xAA);
    return f;
}
Bytes tool(uint8_t cls, uint8_t obj, uint8_t item, uint8_t dir, const Bytes &data = {})
{
    return framed(0xCC, cls, obj, item, dir, data);
}
Bytes answer(uint8_t cls, uint8_t obj, uint8_t item, const Bytes &data)
{
    return framed(0x55, cls, obj, item, 0x81, data);
}
Bytes gui(uint8_t obj, uint8_t sub, uint8_t item, uint8_t flag, const Bytes &data)
{
    return framed(0xAA, obj, sub, item, flag, data);
}
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes le16(int v) { return {(uint8_t)(v & 0xFF), (uint8_t)((v >> 8) & 0xFF)}; }
Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* ---- the codec alone --------------------------------------------------- */

std::vector<Bytes> cut(const Bytes &line, size_t piece, int *dropped)
{
    vesk_upper_rx rx;
    vesk_upper_rx_init(&rx);
    std::vector<Bytes> frames;
    *dropped = 0;
    for (size_t at = 0; at < line.size();) {
        size_t n = std::min(piece, line.size() - at);
        at += vesk_upper_rx_put(&rx, line.data() + at, n, 0);
        uint8_t out[255];
        int got;
        while ((got = vesk_upper_rx_step(&rx, out)) != 0) {
            if (got < 0)
                (*dropped)++;
            else
                frames.push_back(Bytes(out, out + got));
        }
        EXPECT_LE(vesk_upper_rx_used(&rx), 255u);
    }
    return frames;
}

/* A frame-shaped run with this length byte and its trailer in place. */
Bytes shaped(uint8_t len)
{
    Bytes b(len + 3u, 0x00);
    b[0] = 0xCC;
    b[1] = len;
    b[len + 1u] = 0xEB;
    b[len + 2u] = 0xAA;
    return b;
}

TEST(UpperCodec, FramesAreCutOutOfTheLineAByteAtATime)
{
    const Bytes probe = tool(0, 0x1A, 0, 1, {0});
    Bytes bad_sum = probe;
    bad_sum[bad_sum.size() - 3] ^= 1;
    Bytes bad_tail = probe;
    bad_tail.back() = 0xAB;
    const struct {
        const char *name;
        Bytes line;
        std::vector<Bytes> frames;
        int dropped;
    } rows[] = {
        {"a frame alone", probe, {probe}, 0},
        {"garbage first", cat({0x00, 0x11, 0xCC, 0xCC, 0x55, 0xEB, 0xAA}, probe), {probe}, 7},
        {"length 0x55 is never taken", cat(shaped(0x55), probe), {probe}, 0x55 + 3},
        {"length 0xCC is never taken", cat(shaped(0xCC), probe), {probe}, 0xCC + 3},
        {"too short a length", cat({0xCC, 0x05, 0, 0, 0, 0xEB, 0xAA}, probe), {probe}, 7},
        {"a bad trailer", cat(bad_tail, probe), {probe}, (int)probe.size()},
        {"the checksum is left to the handler", bad_sum, {bad_sum}, 0},
        {"two frames back to back", cat(probe, tool(0x0F, 0, 0, 1)), {probe, tool(0x0F, 0, 0, 1)}, 0},
        {"the longest frame", shaped(252), {shaped(252)}, 0},
    };
    for (const auto &r : rows) {
        for (size_t piece : {(size_t)1, (size_t)7, (size_t)256}) {
            int dropped = 0;
            EXPECT_EQ(cut(r.line, piece, &dropped), r.frames) << r.name << ", pieces of " << piece;
            EXPECT_EQ(dropped, r.dropped) << r.name << ", pieces of " << piece;
        }
    }
    EXPECT_TRUE(vesk_upper_frame_sound(probe.data(), (int)probe.size()));
    EXPECT_FALSE(vesk_upper_frame_sound(bad_sum.data(), (int)bad_sum.size()));
}

/* Bursts of bytes as the line delivers them, each at its time in ms; an
 * empty burst is a quiet poll. The frames taken out, in order. */
struct Burst {
    uint64_t at_ms;
    Bytes bytes;
};
std::vector<Bytes> cut_timed(const std::vector<Burst> &line)
{
    vesk_upper_rx rx;
    vesk_upper_rx_init(&rx);
    std::vector<Bytes> frames;
    for (const Burst &b : line) {
        for (size_t at = 0; at < b.bytes.size() || at == 0;) {
            at += vesk_upper_rx_put(&rx, b.bytes.data() + at, b.bytes.size() - at, b.at_ms);
            uint8_t out[255];
            int got;
            while ((got = vesk_upper_rx_step(&rx, out)) != 0)
                if (got > 0) frames.push_back(Bytes(out, out + got));
            if (b.bytes.empty()) break;
        }
    }
    return frames;
}

TEST(UpperCodec, APartialFrameIsDroppedAfterASilenceOnTheLine)
{
    const Bytes probe = tool(0, 0x1A, 0, 1, {0});
    const Bytes head(probe.begin(), probe.begin() + 5), rest(probe.begin() + 5, probe.end());
    const Bytes longest = shaped(252), longest_head(longest.begin(), longest.begin() + 200);
    const struct {
        const char *name;
        std::vector<Burst> line;
        std::vector<Bytes> frames;
    } rows[] = {
        {"a stray start byte and a length, then the request", {{0, {0xCC, 0x20}}, {100, probe}}, {probe}},
        {"a lone stray start byte, then the request", {{0, {0xCC}}, {100, probe}}, {probe}},
        {"a garbage tail ending in a start byte", {{0, {0x12, 0x34, 0xEB, 0xCC}}, {60, probe}}, {probe}},
        {"a torn request, then the request again", {{0, head}, {50, probe}}, {probe}},
        {"a torn longest frame, then the request", {{0, longest_head}, {70, probe}}, {probe}},
        {"a request behind a stray start byte is taken when the line goes quiet",
         {{0, cat({0xCC, 0x30}, probe)}, {100, {}}},
         {probe}},
        {"a request whose halves come 49 ms apart is whole", {{0, head}, {49, rest}}, {probe}},
        {"a request whose halves come 50 ms apart is torn", {{0, head}, {50, rest}, {300, probe}}, {probe}},
        {"a quiet poll within the bound keeps a partial frame", {{0, head}, {30, {}}, {45, rest}}, {probe}},
        {"a quiet poll past the bound tears it", {{0, head}, {60, {}}, {70, rest}, {200, probe}}, {probe}},
        {"a request behind a stray start byte is taken when more comes",
         {{0, cat({0xCC, 0x30}, probe)}, {80, probe}},
         {probe, probe}},
    };
    for (const auto &r : rows) EXPECT_EQ(cut_timed(r.line), r.frames) << r.name;
}

TEST(UpperCodec, TheRingHoldsAtMost255Bytes)
{
    vesk_upper_rx rx;
    vesk_upper_rx_init(&rx);
    Bytes junk(300, 0x11);
    EXPECT_EQ(vesk_upper_rx_put(&rx, junk.data(), junk.size(), 0), 255u);
    EXPECT_EQ(vesk_upper_rx_room(&rx), 0u);
    uint8_t out[255];
    EXPECT_EQ(vesk_upper_rx_step(&rx, out), -1);
    EXPECT_EQ(vesk_upper_rx_used(&rx), 254u);
}

TEST(UpperCodec, IdentityTexts)
{
    const struct {
        std::string in;
        int len; /* -1: refused by the text rules */
        bool sn, pn;
    } rows[] = {
        {"SCOPE-0042_a", 12, true, true},
        {"  SN9 \n", 4, false, true},
        {"\nSN9\n", 3, true, true},
        {"AB CD", 5, false, true},
        {"VK-520 LRF/01 (B)+", 18, false, true},
        {"", 0, false, true},
        {"   ", 0, false, true},
        {"SN\r1", -1, false, false},
        {"SN\n1", -1, false, false},
        {std::string("S\0N", 3), -1, false, false},
        {"SN#1", 4, false, false},
        {"PN;2", 4, false, false},
        {"\"Q\"", 3, false, false},
        {"it's", 4, false, false},
        {"tab\tin", 6, false, false},
        {"DEL\x7F", 4, false, false},
        {"caf\xC3\xA9", 5, false, false},
        {std::string(127, 'A'), 127, true, true},
        {std::string(128, 'A'), -1, false, false},
    };
    for (const auto &r : rows) {
        char out[128];
        const Bytes in = text(r.in);
        int n = vesk_upper_take_text(out, in.data(), (int)in.size());
        EXPECT_EQ(n, r.len) << "'" << r.in << "'";
        if (n >= 0) {
            EXPECT_EQ(vesk_upper_sn_valid(out) == 1, r.sn) << "serial number '" << r.in << "'";
            EXPECT_EQ(vesk_upper_pn_valid(out) == 1, r.pn) << "part number '" << r.in << "'";
        }
    }
}

TEST(UpperCodec, KeyTable)
{
    const struct {
        int from, to;
    } rows[] = {{0, 0},     {1, 1},     {2, -1},    {3, 3},     {5, -1},    {6, 6},
                {0x27, 23}, {0x28, 24}, {0x29, 32}, {0x2A, 33}, {0x2B, -1}, {0x2C, 20},
                {0x33, 35}, {0x34, 36}, {0x35, 18}, {0x36, 21}, {0x37, 19}, {0xFF, -1}};
    for (const auto &r : rows) EXPECT_EQ(vesk_upper_key_map((uint8_t)r.from), r.to) << r.from;
}

/* ---- the link on a pseudo-terminal ------------------------------------- */

/* Written by the link's thread, read by the test once the reply is back:
 * the reply on the serial line orders nothing between the threads. */
/* The PC link's thread writes the record while a test reads it: through
 * the record's own lock, as every other thread does. */
std::string dev_text(const char *field)
{
    char text[sizeof qel_dev_status.sn];
    vesk_dev_text_get(field, text, sizeof text);
    return text;
}

vesk_device_info device_info(void)
{
    vesk_device_info info;
    vesk_device_info_copy(&info);
    return info;
}

std::atomic<int> g_hook_calls;
std::mutex g_hook_lock;
std::string g_hook_sn_value;
int sn_hook(void)
{
    std::lock_guard<std::mutex> g(g_hook_lock);
    g_hook_sn_value = qel_dev_status.sn;
    g_hook_calls++;
    return 0;
}
std::string hook_sn()
{
    std::lock_guard<std::mutex> g(g_hook_lock);
    return g_hook_sn_value;
}

/* Queues and mounts of the process's own, with a fresh /tmp: made once,
 * whichever suite starts first. */
void private_queues_and_tmp()
{
    static bool made;
    if (made) return;
    made = true;
    ASSERT_EQ(sim_private_ns(CLONE_NEWIPC | CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777"), 0);
}

class UpperLink : public ::testing::Test {
protected:
    /* A new serial number rewrites the build-identity file
     * "/tmp/apps.version". */
    static void SetUpTestSuite() { private_queues_and_tmp(); }
    PersistDir dir;
    vesk_persist_profiles profiles = {};
    BusCapture main_bus;
    sim_peer *gui_peer = nullptr, *media = nullptr;
    int master = -1, slave = -1;
    std::string pty;

    /* Boots persistence again on the part prepare() leaves. The link's
     * thread is stopped meanwhile: the boot loads the record it writes. */
    void reboot_persistence(const std::function<void()> &prepare)
    {
        Qel_UpperComputerExit();
        vesk_persist_stop(2000);
        prepare();
        vesk_persist_paths p = dir.paths();
        vesk_persist_hooks hooks = {};
        ASSERT_EQ(vesk_persist_start(&p, &hooks, &qel_dev_status, &profiles), 0);
        ASSERT_EQ(Qel_UpperComputerInit(pty.c_str(), main_bus.bus(), nullptr), 0);
    }

    void SetUp() override
    {
        dir.create();
        vesk_persist_paths p = dir.paths();
        vesk_persist_hooks hooks = {};
        ASSERT_EQ(vesk_persist_start(&p, &hooks, &qel_dev_status, &profiles), 0);
        ASSERT_EQ(Qel_MsgEvent_Init(nullptr), 0);
        gui_peer = sim_peer_start(SIM_PEER_GUI, nullptr);
        media = sim_peer_start(SIM_PEER_MEDIA, nullptr);
        ASSERT_TRUE(gui_peer && media);
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        pty = name;
        g_hook_calls = 0;
        {
            std::lock_guard<std::mutex> g(g_hook_lock);
            g_hook_sn_value.clear();
        }
        vesk_upper_set_sn_hook(sn_hook);
        ASSERT_EQ(Qel_UpperComputerInit(name, main_bus.bus(), nullptr), 0);
        EXPECT_EQ(upperUartInitFinished.load(), 1);
    }
    void TearDown() override
    {
        Qel_UpperComputerExit();
        vesk_upper_set_sn_hook(nullptr);
        for (sim_peer *peer : {gui_peer, media}) sim_peer_stop(peer);
        Qel_MsgEvent_Deinit();
        vesk_persist_stop(2000);
        dir.remove();
        for (int fd : {master, slave})
            if (fd >= 0) close(fd);
    }

    void send(const Bytes &b) { ASSERT_EQ(write(master, b.data(), b.size()), (ssize_t)b.size()); }

    bool read_exact(uint8_t *out, size_t n)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (size_t got = 0; got < n;) {
            int left =
                (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            struct pollfd p = {master, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return false;
            ssize_t r = read(master, out + got, n - got);
            if (r <= 0) return false;
            got += (size_t)r;
        }
        return true;
    }
    /* The next reply on the line (empty when none came). */
    Bytes next_reply()
    {
        uint8_t head[2];
        if (!read_exact(head, 2)) return {};
        Bytes b(head, head + 2);
        b.resize(head[1] + 3u);
        if (!read_exact(b.data() + 2, b.size() - 2)) return {};
        return b;
    }
    Bytes ask(const Bytes &request)
    {
        send(request);
        return next_reply();
    }
    /* Everything sent before has been handled once the probe's answer is in. */
    void settle() { EXPECT_EQ(ask(tool(0, 0x1A, 0, 1, {0})), answer(0, 0x1A, 0, {5})); }
    std::vector<Bytes> gui_frames()
    {
        std::vector<Bytes> out;
        for (const auto &r : sim_peer_received(gui_peer)) out.push_back(r.frame);
        return out;
    }
    bool eeprom_holds(const std::string &line)
    {
        for (int i = 0; i < 500; i++) {
            if (read_text(dir.eeprom).find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(UpperLink, EveryReadIsAnsweredByteForByte)
{
    Qel_DevStatus &s = qel_dev_status;
    vesk_dev_set(s.s16RangeCurrentScale, 1234);
    vesk_dev_set(s.s16RangeMinScale, 900);
    vesk_dev_set(s.s16RangeMaxScale, 11000);
    vesk_dev_set(s.s16ShotThreshold, 150);
    vesk_dev_set(s.voltage_now, 7890);
    vesk_dev_set(s.s16RangeOffsetX, 600);
    vesk_dev_set(s.s16RangeOffsetY, -3);
    vesk_dev_set(s.f_zero_azimuth, 1.5f);
    vesk_dev_set(s.f_zero_pitch, -0.5f);
    vesk_dev_set(s.f_zero_slant, 0.3f);
    const struct {
        const char *name;
        Bytes request, reply;
    } rows[] = {
        {"identity probe", tool(0, 0x1A, 0, 1, {0}), answer(0, 0x1A, 0, {5})},
        {"serial number", tool(0, 0x1A, 1, 1), answer(0, 0x1A, 1, text("SN-42"))},
        {"part number", tool(0, 0x1A, 2, 1), answer(0, 0x1A, 2, text("PN-7"))},
        {"current scale", tool(0, 0x22, 0, 1), answer(0, 0x22, 0, le16(1234))},
        {"min scale", tool(0, 0x22, 1, 1), answer(0, 0x22, 1, le16(900))},
        {"max scale", tool(0, 0x22, 2, 1), answer(0, 0x22, 2, le16(11000))},
        {"shot threshold", tool(0, 0x23, 0, 1), answer(0, 0x23, 0xFF, le16(150))},
        {"battery voltage", tool(0x0F, 0, 0, 1), answer(0x0F, 0, 0xFF, le16(7890))},
        {"zero azimuth", tool(6, 1, 1, 1), answer(6, 1, 1, {0, 15, 0})},
        {"zero pitch", tool(6, 1, 2, 1), answer(6, 1, 2, {1, 5, 0})},
        {"zero slant, rounded", tool(6, 1, 3, 1), answer(6, 1, 3, {0, 3, 0})},
        {"range offset X", tool(0x16, 9, 1, 1), answer(0x16, 9, 1, le16(600))},
        {"range offset Y", tool(0x16, 9, 2, 1), answer(0x16, 9, 2, le16(-3))},
    };
    for (const auto &r : rows) EXPECT_EQ(ask(r.request), r.reply) << r.name;
    EXPECT_EQ(ask(tool(0, 0x1A, 0, 1, {0})), (Bytes{0x55, 0x07, 0x00, 0x1A, 0x00, 0x81, 0x05, 0xFC, 0xEB, 0xAA}));
}

TEST_F(UpperLink, NoiseAndBadFramesAreAnsweredWithNothing)
{
    Bytes bad = tool(0x0F, 0, 0, 1);
    bad[bad.size() - 3] ^= 0x40;
    send({0x00, 0x11, 0xCC, 0xCC, 0x55});
    send(bad);
    send(shaped(0x55));
    send(tool(0x42, 0, 0, 1)); /* no such class */
    send(tool(0, 0x22, 1, 0)); /* a write without its value */
    settle();                  /* the first reply on the line is the probe's */
    EXPECT_EQ(vesk_dev_get(qel_dev_status.s16RangeMinScale), 1100);
}

TEST_F(UpperLink, ARequestAfterATornFrameIsAnswered)
{
    /* What a flood of hostile bytes leaves behind: a start byte and a
     * plausible length, then nothing; the tool asks again after a pause. */
    for (const Bytes &torn : {Bytes{0xCC, 0x20}, Bytes{0x12, 0xEB, 0xCC}, Bytes{0xCC, 0x07, 0x00, 0x1A}}) {
        send(torn);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_EQ(ask(tool(0, 0x1A, 0, 1, {0})), answer(0, 0x1A, 0, {5})) << "after " << torn.size() << " bytes";
    }
}

/* The tool sends nothing more until it is answered: a request caught
 * behind a stray start byte and a length is answered once the line has
 * been quiet a while, the receiver giving the start byte up on its own. */
TEST_F(UpperLink, ARequestBehindAStrayStartIsAnsweredWhenTheLineGoesQuiet)
{
    const Bytes probe = tool(0, 0x1A, 0, 1, {0});
    for (const Bytes &stray : {Bytes{0xCC, 0x30}, Bytes{0x12, 0xEB, 0xCC, 0x20}})
        EXPECT_EQ(ask(cat(stray, probe)), answer(0, 0x1A, 0, {5})) << "behind " << stray.size() << " stray bytes";
}

TEST_F(UpperLink, SerialNumberRules)
{
    const struct {
        Bytes data;
        const char *stored; /* null: refused, the old one stays */
    } rows[] = {
        {text("AB CD"), nullptr},     {text(""), nullptr},        {text("SN#7"), nullptr},
        {text("SN\r7"), nullptr},     {Bytes(128, 'A'), nullptr}, {text(" VK-520_0042\n"), "VK-520_0042"},
        {text("Scope-2"), "Scope-2"},
    };
    std::string now = "SN-42";
    int calls = 0;
    for (const auto &r : rows) {
        if (r.stored != nullptr) {
            send(tool(0, 0x1A, 1, 0, r.data));
            settle();
        } else {
            /* A refusal is answered with the number the unit keeps. */
            EXPECT_EQ(ask(tool(0, 0x1A, 1, 0, r.data)), answer(0, 0x1A, 1, text(now)));
        }
        if (r.stored != nullptr) {
            now = r.stored;
            calls++;
            EXPECT_EQ(hook_sn(), now) << "the access point's name is staged from the new number";
            EXPECT_TRUE(eeprom_holds("sn=" + now + "\n")) << read_text(dir.eeprom);
        }
        EXPECT_EQ(dev_text(qel_dev_status.sn), now);
        EXPECT_EQ(std::string(device_info().sn), now) << "the phone's device information follows";
        EXPECT_EQ(g_hook_calls.load(), calls);
        EXPECT_EQ(ask(tool(0, 0x1A, 1, 1)), answer(0, 0x1A, 1, text(now)));
    }
}

/* An erased EEPROM takes the unit's first serial number; one that cannot
 * be read keeps its bytes, and the tool then reads back the number the
 * unit really has, not the one it was refused. */
TEST_F(UpperLink, ABlankEepromTakesANumberAndAnUnreadableOneIsNeverClaimed)
{
    const struct {
        const char *what;
        bool readable;
    } rows[] = {{"erased", true}, {"unreadable", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        g_hook_calls = 0;
        reboot_persistence([&] {
            unlink(dir.eeprom.c_str());
            rmdir(dir.eeprom.c_str());
            if (row.readable)
                write_text(dir.eeprom, std::string(4096, '\xFF'));
            else
                ASSERT_EQ(mkdir(dir.eeprom.c_str(), 0755), 0); /* opens, but no read succeeds */
        });
        ASSERT_EQ(dev_text(qel_dev_status.sn), "");

        const std::string now = row.readable ? "VK-2026-0001" : "";
        if (row.readable) {
            send(tool(0, 0x1A, 1, 0, text(now)));
            settle();
        } else {
            EXPECT_EQ(ask(tool(0, 0x1A, 1, 0, text("VK-2026-0001"))), answer(0, 0x1A, 1, text(now)))
                << "the tool is told the number the unit keeps";
        }
        EXPECT_EQ(ask(tool(0, 0x1A, 1, 1)), answer(0, 0x1A, 1, text(now)));
        EXPECT_EQ(std::string(device_info().sn).substr(0, now.size()), now);
        if (row.readable) {
            EXPECT_TRUE(eeprom_holds("sn=VK-2026-0001\n")) << read_text(dir.eeprom);
        } else {
            EXPECT_EQ(g_hook_calls, 0) << "no access point is named after a number that was not kept";
        }
    }
    /* The fixture's end removes a file, not a folder. */
    rmdir(dir.eeprom.c_str());
}

TEST_F(UpperLink, PartNumberTakesAnyTextItsRecordCanHold)
{
    const struct {
        Bytes data;
        const char *stored; /* null: refused, the old one stays */
    } rows[] = {
        {text("VK 1"), "VK 1"},   {text("PN;7"), nullptr},
        {text("PN#7"), nullptr},  {text("\"PN\""), nullptr},
        {text("PN\r7"), nullptr}, {text(" VK-520 LRF/01 (B)\n"), "VK-520 LRF/01 (B)"},
        {text(""), ""},           {text("Rev.C, 2026"), "Rev.C, 2026"},
    };
    std::string now = "PN-7";
    for (const auto &r : rows) {
        if (r.stored != nullptr) {
            send(tool(0, 0x1A, 2, 0, r.data));
            settle();
        } else {
            EXPECT_EQ(ask(tool(0, 0x1A, 2, 0, r.data)), answer(0, 0x1A, 2, text(now)));
        }
        if (r.stored != nullptr) {
            now = r.stored;
            EXPECT_TRUE(eeprom_holds("pn=" + now + "\n")) << read_text(dir.eeprom);
        }
        EXPECT_EQ(dev_text(qel_dev_status.pn), now);
        EXPECT_EQ(std::string(device_info().pn), now);
        EXPECT_EQ(ask(tool(0, 0x1A, 2, 1)), answer(0, 0x1A, 2, text(now)));
    }
    EXPECT_EQ(g_hook_calls.load(), 0) << "a part number never renames the access point";
}

TEST_F(UpperLink, TheBuildIdentityFileFollowsANewNumber)
{
    fpga_version_info_init("PN", "pn", "PN-7");
    fpga_version_info_init("SN", "sn", "SN-42");
    send(tool(0, 0x1A, 1, 0, text("VK-2026-0099")));
    settle();
    const std::string file = read_text("/tmp/apps.version");
    EXPECT_NE(file.find("SN:\t <sn>"), std::string::npos) << file;
    EXPECT_NE(file.find("[VK-2026-0099]"), std::string::npos) << file;
    EXPECT_EQ(file.find("[SN-42]"), std::string::npos) << "the old number is gone: " << file;
    EXPECT_NE(file.find("[PN-7]"), std::string::npos) << file;
}

TEST_F(UpperLink, ZeroAnglesWrittenAndReadBack)
{
    send(tool(6, 1, 3, 0, {1, 25, 0}));
    EXPECT_EQ(ask(tool(6, 1, 3, 1)), answer(6, 1, 3, {1, 25, 0}));
    EXPECT_EQ(vesk_dev_get(qel_dev_status.f_zero_slant), -2.5f);
    EXPECT_TRUE(eeprom_holds("f_zero_slant=-2.500000\n")) << read_text(dir.eeprom);
    send(tool(6, 1, 1, 0, {0, 0x39, 0x05})); /* 133.7 degrees */
    EXPECT_EQ(ask(tool(6, 1, 1, 1)), answer(6, 1, 1, {0, 0x39, 0x05}));
    EXPECT_FLOAT_EQ(vesk_dev_get(qel_dev_status.f_zero_azimuth), 133.7f);
    send(tool(6, 1, 2, 0, {1, 0, 0})); /* minus zero reads back as zero */
    EXPECT_EQ(ask(tool(6, 1, 2, 1)), answer(6, 1, 2, {0, 0, 0}));
}

TEST_F(UpperLink, ScalesAndOffsetsAreSetInMemory)
{
    send(tool(0, 0x22, 1, 0, le16(1200)));
    send(tool(0, 0x22, 2, 0, le16(11800)));
    EXPECT_EQ(ask(tool(0, 0x22, 1, 1)), answer(0, 0x22, 1, le16(1200)));
    EXPECT_EQ(ask(tool(0, 0x22, 2, 1)), answer(0, 0x22, 2, le16(11800)));

    vesk_dev_set(qel_dev_status.s16RangeOffsetX, 600);
    vesk_dev_set(qel_dev_status.s16RangeOffsetY, 610);
    send(tool(0x16, 9, 1, 0, le16(528)));
    send(tool(0x16, 9, 3, 0, {3})); /* X + 1 */
    send(tool(0x16, 9, 3, 0, {0})); /* Y - 1 */
    send(tool(0x16, 9, 2, 0, le16(700)));
    send(tool(0x16, 9, 3, 0, {9})); /* no such step: nothing moves, Y is told as it is */
    settle();
    ASSERT_TRUE(sim_peer_wait(gui_peer, 5, 5000));
    EXPECT_EQ(gui_frames(), (std::vector<Bytes>{gui(0x16, 9, 1, 0x80, le16(528)), gui(0x16, 9, 1, 0x80, le16(529)),
                                                gui(0x16, 9, 2, 0x80, le16(609)), gui(0x16, 9, 2, 0x80, le16(700)),
                                                gui(0x16, 9, 2, 0x80, le16(700))}));
    EXPECT_EQ(vesk_dev_get(qel_dev_status.s16RangeOffsetX), 529);
    EXPECT_EQ(vesk_dev_get(qel_dev_status.s16RangeOffsetY), 700);
}

/* Every write of a calibration value against its limits, written here from
 * the screens: the aim-mark page keeps the range mark within 127..1151 on
 * either axis, the zoom ring's converter reads 1000..12000, an inclinometer
 * zero lies within a quarter turn (pitch) or half a turn (roll, heading).
 * A value inside is stored and read back; one outside is answered at once
 * with the value kept, and the next read and the EEPROM say the same. */
TEST_F(UpperLink, EveryWriteIsHeldToItsLimits)
{
    struct Row {
        const char *what;
        uint8_t cls, obj, item;
        Bytes value;      /* as the tool writes it */
        bool taken;       /* else refused */
        const char *line; /* the EEPROM line after a taken write of a saved field */
    };
    auto angle = [](int tenths) {
        return Bytes{(uint8_t)(tenths < 0), (uint8_t)(abs(tenths) & 0xFF), (uint8_t)(abs(tenths) >> 8)};
    };
    const Row rows[] = {
        {"pitch at the upper limit", 6, 1, 2, angle(900), true, "f_zero_pitch=90.000000\n"},
        {"pitch at the lower limit", 6, 1, 2, angle(-900), true, "f_zero_pitch=-90.000000\n"},
        {"pitch just past", 6, 1, 2, angle(901), false, nullptr},
        {"pitch far past", 6, 1, 2, angle(60000), false, nullptr},
        {"pitch the wire's largest", 6, 1, 2, angle(-65535), false, nullptr},
        {"azimuth at the limit", 6, 1, 1, angle(-1800), true, "f_zero_azimuth=-180.000000\n"},
        {"azimuth just past", 6, 1, 1, angle(1801), false, nullptr},
        {"azimuth far past", 6, 1, 1, angle(60000), false, nullptr},
        {"slant at the limit", 6, 1, 3, angle(1800), true, "f_zero_slant=180.000000\n"},
        {"slant just past", 6, 1, 3, angle(-1801), false, nullptr},
        {"offset X at the lower limit", 0x16, 9, 1, le16(127), true, nullptr},
        {"offset X just past", 0x16, 9, 1, le16(126), false, nullptr},
        {"offset X far past", 0x16, 9, 1, le16(32767), false, nullptr},
        {"offset Y at the upper limit", 0x16, 9, 2, le16(1151), true, nullptr},
        {"offset Y just past", 0x16, 9, 2, le16(1152), false, nullptr},
        {"offset Y negative", 0x16, 9, 2, le16(-1), false, nullptr},
        {"min scale at the limit", 0, 0x22, 1, le16(1000), true, nullptr},
        {"min scale just past", 0, 0x22, 1, le16(999), false, nullptr},
        {"max scale at the limit", 0, 0x22, 2, le16(12000), true, nullptr},
        {"max scale just past", 0, 0x22, 2, le16(12001), false, nullptr},
        {"max scale far past", 0, 0x22, 2, le16(-32768), false, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes read = tool(r.cls, r.obj, r.item, 1);
        const Bytes before = ask(read);
        ASSERT_FALSE(before.empty());
        const Bytes write = tool(r.cls, r.obj, r.item, 0, r.value);
        if (r.taken) {
            send(write);
            settle();
            Bytes want = answer(r.cls, r.obj, r.item, r.value);
            if (r.cls == 6 && r.value[1] == 0 && r.value[2] == 0) want = answer(r.cls, r.obj, r.item, {0, 0, 0});
            EXPECT_EQ(ask(read), want);
            if (r.line != nullptr) {
                EXPECT_TRUE(eeprom_holds(r.line)) << read_text(dir.eeprom);
            }
        } else {
            EXPECT_EQ(ask(write), before) << "the refusal is answered with the value kept";
            EXPECT_EQ(ask(read), before);
        }
    }
    /* Nothing refused reached the record the unit saves. */
    send(tool(0, 0x1E, 0, 0));
    settle();
    EXPECT_TRUE(eeprom_holds("s16rangeoffsetx=127\n")) << read_text(dir.eeprom);
    EXPECT_TRUE(eeprom_holds("s16rangeoffsety=1151\n")) << read_text(dir.eeprom);
    EXPECT_TRUE(eeprom_holds("s16rangemaxscale=12000\n")) << read_text(dir.eeprom);
    EXPECT_TRUE(eeprom_holds("f_zero_pitch=-90.000000\n")) << read_text(dir.eeprom);

    /* A step past the mark's edge leaves it there and tells the tool so. */
    vesk_dev_set(qel_dev_status.s16RangeOffsetX, 1151);
    EXPECT_EQ(ask(tool(0x16, 9, 3, 0, {3})), answer(0x16, 9, 1, le16(1151)));
    EXPECT_EQ(vesk_dev_get(qel_dev_status.s16RangeOffsetX), 1151);
}

/* The marks and the zoom-ring counts are written to memory and kept by the
 * tool's save. When the part takes the save, a read gives the new value and
 * the EEPROM holds it; when the part is protected (its bytes could not be
 * read at boot), the save is refused and a read gives the value the part
 * still holds, the one the next boot loads. */
TEST_F(UpperLink, ARefusedSaveLeavesTheValuesThePartHolds)
{
    struct Field {
        uint8_t cls, obj, item;
        const char *line; /* the EEPROM line once saved */
    };
    const Field fields[] = {
        {0x16, 9, 1, "s16rangeoffsetx=700\n"},
        {0x16, 9, 2, "s16rangeoffsety=700\n"},
        {0, 0x22, 1, "s16rangeminscale=1200\n"},
    };
    const Bytes values[] = {le16(700), le16(700), le16(1200)};
    /* Text, then erased bytes, then text again: no record the loader
     * could tell from a damaged calibration. */
    std::string unreadable(4096, 'x');
    for (size_t i = 0; i < unreadable.size(); i += 7) unreadable[i] = '\xFF';
    const struct {
        const char *what;
        std::string part;
        bool kept;
    } parts[] = {{"erased", std::string(4096, '\xFF'), true}, {"protected", unreadable, false}};
    for (const auto &part : parts) {
        SCOPED_TRACE(part.what);
        reboot_persistence([&] { write_text(dir.eeprom, part.part); });
        Bytes before[3];
        for (size_t i = 0; i < 3; i++) {
            const Field &f = fields[i];
            before[i] = ask(tool(f.cls, f.obj, f.item, 1));
            send(tool(f.cls, f.obj, f.item, 0, values[i]));
            settle();
            EXPECT_EQ(ask(tool(f.cls, f.obj, f.item, 1)), answer(f.cls, f.obj, f.item, values[i]))
                << "a write is held in memory until the save";
        }
        ASSERT_TRUE(sim_peer_wait(gui_peer, 2, 5000)) << "the two marks' writes reached the GUI";
        sim_peer_clear(gui_peer);
        send(tool(0, 0x1E, 0, 0));
        settle();
        /* The GUI draws the marks where the unit keeps them. */
        if (part.kept) {
            EXPECT_EQ(gui_frames(), std::vector<Bytes>{});
        } else {
            ASSERT_TRUE(sim_peer_wait(gui_peer, 2, 5000));
            EXPECT_EQ(gui_frames(),
                      (std::vector<Bytes>{gui(0x16, 9, 1, 0x80, Bytes(before[0].begin() + 6, before[0].begin() + 8)),
                                          gui(0x16, 9, 2, 0x80, Bytes(before[1].begin() + 6, before[1].begin() + 8))}));
        }
        for (size_t i = 0; i < 3; i++) {
            const Field &f = fields[i];
            SCOPED_TRACE(f.line);
            const Bytes now = ask(tool(f.cls, f.obj, f.item, 1));
            if (part.kept) {
                EXPECT_EQ(now, answer(f.cls, f.obj, f.item, values[i]));
                EXPECT_TRUE(eeprom_holds(f.line)) << read_text(dir.eeprom);
            } else {
                EXPECT_EQ(now, before[i]) << "the value the part holds, not the refused one";
            }
        }
        if (!part.kept) {
            EXPECT_EQ(read_text(dir.eeprom), part.part) << "the protected part is left as it was";
        }
    }
}

/* The link with the log running, for the lines its refusals leave. */
class UpperLinkLogged : public UpperLink {
protected:
    static vesk_log_to_folder log;
    static void SetUpTestSuite()
    {
        UpperLink::SetUpTestSuite();
        ASSERT_EQ(log.start(), 0);
    }
    static void TearDownTestSuite() { log.stop(); }
};
vesk_log_to_folder UpperLinkLogged::log;

/* Every write the link refuses, on a part that takes records and on one
 * protected at boot (its record stands under [calib], not [info]): the
 * tool is answered with what the unit keeps (or, for a frame it cannot
 * act on, nothing), one ERROR line names the field and the value, and the
 * part's bytes stay as they were. */
TEST_F(UpperLinkLogged, EveryRefusalIsAnsweredAndLoggedAndLeavesThePart)
{
    std::string calib = "[calib]\npn=VK-520-LRF-01\nsn=SN2026\ns16rangeoffsetx=700\nf_zero_pitch=5.0\n";
    calib.resize(4096, '\xFF');
    const std::string protected_part = "not written: the EEPROM could not be read at boot and is protected";
    auto angle = [](int tenths) {
        return Bytes{(uint8_t)(tenths < 0), (uint8_t)(abs(tenths) & 0xFF), (uint8_t)(abs(tenths) >> 8)};
    };
    const struct {
        const char *what;
        bool on_protected;
        Bytes before; /* sent first when given, taken as it comes */
        Bytes request;
        Bytes answer; /* empty: none */
        std::string line;
    } rows[] = {
        {"a serial number with a blank", false, Bytes(), tool(0, 0x1A, 1, 0, text("bad sn!")),
         answer(0, 0x1A, 1, text("SN-42")), "sn \"bad sn!\" refused: it takes 1 to 127 of A-Z a-z 0-9 _ -"},
        {"no serial number", false, Bytes(), tool(0, 0x1A, 1, 0), answer(0, 0x1A, 1, text("SN-42")), "sn \"\" refused"},
        {"a serial number too long", false, Bytes(), tool(0, 0x1A, 1, 0, Bytes(128, 'A')),
         answer(0, 0x1A, 1, text("SN-42")), "sn \"" + std::string(40, 'A') + "\" refused"},
        {"a part number its line cannot carry", false, Bytes(), tool(0, 0x1A, 2, 0, text("PN;1")),
         answer(0, 0x1A, 2, text("PN-7")),
         "pn \"PN;1\" refused: it takes at most 127 printable characters without ; # \" '"},
        {"a zero pitch past a quarter turn", false, Bytes(), tool(6, 1, 2, 0, angle(950)), answer(6, 1, 2, {1, 5, 0}),
         "f_zero_pitch 95 refused: outside -90..90"},
        {"a mark off the page", false, Bytes(), tool(0x16, 9, 1, 0, le16(1152)), answer(0x16, 9, 1, le16(600)),
         "s16rangeoffsetx 1152 refused: outside 127..1151"},
        {"a key not in the table", false, Bytes(), tool(7, 0, 0, 0, {2}), Bytes(),
         "key 2 refused: not in the key table"},
        {"a write without its value", false, Bytes(), tool(0, 0x22, 1, 0), Bytes(),
         "command 00/22 item 1 refused: needs 2 data bytes, got 0"},
        {"a serial number", true, Bytes(), tool(0, 0x1A, 1, 0, text("VK-1")), answer(0, 0x1A, 1, text("")),
         "sn \"VK-1\" " + protected_part},
        {"a part number", true, Bytes(), tool(0, 0x1A, 2, 0, text("PN-1")), answer(0, 0x1A, 2, text("")),
         "pn \"PN-1\" " + protected_part},
        {"a zero pitch", true, Bytes(), tool(6, 1, 2, 0, angle(10)), answer(6, 1, 2, {0, 0, 0}),
         "f_zero_pitch 1 " + protected_part},
        {"a mark's save", true, tool(0x16, 9, 1, 0, le16(500)), tool(0, 0x1E, 0, 0), Bytes(),
         "s16rangeoffsetx 500 not saved: the EEPROM could not be read at boot and is protected; 639 stays in use, "
         "as loaded at boot"},
    };
    vesk_dev_set(qel_dev_status.s16RangeOffsetX, 600);
    bool on_protected = false;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.on_protected && !on_protected) {
            reboot_persistence([&] { write_text(dir.eeprom, calib); });
            on_protected = true;
        }
        const std::string part = read_text(dir.eeprom);
        const size_t lines = log.count(r.line);
        if (!r.before.empty()) send(r.before);
        if (r.answer.empty()) {
            send(r.request);
            settle();
        } else {
            EXPECT_EQ(ask(r.request), r.answer);
        }
        EXPECT_EQ(log.wait_logged(r.line, lines + 1), lines + 1) << log.logged();
        EXPECT_EQ(vesk_persist_flush(2000), 0);
        EXPECT_EQ(read_text(dir.eeprom), part) << "the part is left as it was";
    }
    EXPECT_EQ(ask(tool(0x16, 9, 1, 1)), answer(0x16, 9, 1, le16(639))) << "the tool reads the mark in use";
}

TEST_F(UpperLink, KeysReachTheGuiAsKeyFrames)
{
    send(tool(7, 0, 0, 0, {2})); /* not in the table */
    send(tool(7, 0, 0, 0, {3}));
    send(tool(7, 0, 0, 0, {0x27, 0x55, 0x66})); /* extra bytes do not move the checksum */
    send(tool(7, 0, 0, 0));                     /* no key at all */
    settle();
    ASSERT_TRUE(sim_peer_wait(gui_peer, 2, 5000));
    EXPECT_EQ(gui_frames(), (std::vector<Bytes>{gui(7, 0, 0, 0, {3}), gui(7, 0, 0, 0, {23})}));
}

TEST_F(UpperLink, FactoryResetAndMediaFrames)
{
    send(tool(0, 0x0B, 0, 0));
    send(tool(0, 0x08, 0, 0, {5}));
    settle();
    std::vector<BusEvent> events = main_bus.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 4);
    const Bytes reset = gui(0, 0, 0x0B, 0, {2});
    EXPECT_EQ(events[0].bytes, std::vector<int>(reset.begin(), reset.end()));
    ASSERT_TRUE(sim_peer_wait(media, 1, 5000));
    EXPECT_EQ(sim_peer_received(media)[0].frame, gui(0, 0, 0x08, 0, {5}));
}

TEST_F(UpperLink, TheClockIsLeftAloneWhileRecording)
{
    vesk_dev_set(qel_dev_status.shot_video_status, 1);
    const Bytes date = tool(0, 0x1B, 0, 0, cat(le16(2024), {2, 29, 23, 59, 59}));
    /* The handler returns before any clock is touched; the clock path
     * itself is played end to end in the sandbox. */
    testing::internal::CaptureStdout();
    send(date);
    settle();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("upper set time: hour="), std::string::npos) << out;
    EXPECT_NE(out.find("ignored while recording"), std::string::npos) << out;
    vesk_dev_set(qel_dev_status.shot_video_status, 0);
}

/* The date write's door, with the logger running and the board log the
 * clock calls leave: a real date and time sets both clocks and is answered
 * with nothing; any other is refused with an error line naming the value
 * and answered with the time the clocks keep. */
class UpperDate : public UpperLink {
protected:
    static vesk_log_to_folder log;
    static void SetUpTestSuite()
    {
        UpperLink::SetUpTestSuite();
        if (HasFatalFailure()) return;
        setenv("VESK_BOARD_LOG", kLog, 1);
        ASSERT_EQ(log.start(), 0);
    }
    static void TearDownTestSuite()
    {
        log.stop();
        unsetenv("VESK_BOARD_LOG");
    }
    static constexpr const char *kLog = "/tmp/board.log";
    static bool logged(const std::string &needle)
    {
        for (int i = 0; i < 300; i++) {
            if (log.logged().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};
vesk_log_to_folder UpperDate::log;

TEST_F(UpperDate, OnlyARealDateAndTimeSetsTheClocks)
{
    const struct {
        int y, mo, d, h, mi, s;
        bool set;
    } rows[] = {
        {2024, 2, 29, 23, 59, 59, true}, {2000, 2, 29, 0, 0, 0, true},     {2023, 2, 29, 0, 0, 0, false},
        {2100, 2, 29, 0, 0, 0, false},   {2026, 2, 30, 0, 0, 0, false},    {2026, 2, 28, 25, 61, 61, false},
        {2026, 4, 31, 0, 0, 0, false},   {2026, 13, 1, 0, 0, 0, false},    {2026, 0, 1, 0, 0, 0, false},
        {2026, 1, 0, 0, 0, 0, false},    {2026, 1, 1, 24, 0, 0, false},    {2026, 1, 1, 0, 60, 0, false},
        {2026, 1, 1, 0, 0, 60, false},   {1969, 12, 31, 23, 59, 59, false}, {2099, 12, 31, 23, 59, 59, true},
        {65535, 255, 255, 255, 255, 255, false},
    };
    for (const auto &r : rows) {
        char shown[64];
        snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d:%02d", r.y, r.mo, r.d, r.h, r.mi, r.s);
        SCOPED_TRACE(shown);
        unlink(kLog);
        const time_t before = time(nullptr);
        send(tool(0, 0x1B, 0, 0, cat(le16(r.y), {(uint8_t)r.mo, (uint8_t)r.d, (uint8_t)r.h, (uint8_t)r.mi, (uint8_t)r.s})));
        if (r.set) {
            settle(); /* the probe's answer is the next reply: the date had none */
            struct tm want = vesk_wallclock_fields(r.h, r.mi, r.s, r.y, r.mo, r.d);
            EXPECT_NE(read_text(kLog).find("call=settimeofday sec=" + std::to_string((long long)timegm(&want)) + " "),
                      std::string::npos);
            continue;
        }
        const Bytes reply = next_reply();
        const time_t after = time(nullptr);
        ASSERT_EQ(reply.size(), 16u) << "the date write's seven bytes";
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), Bytes({0x55, 0x0D, 0, 0x1B, 0, 0x81}));
        struct tm kept = {};
        kept.tm_year = reply[6] + 256 * reply[7] - 1900;
        kept.tm_mon = reply[8] - 1;
        kept.tm_mday = reply[9];
        kept.tm_hour = reply[10];
        kept.tm_min = reply[11];
        kept.tm_sec = reply[12];
        const time_t answered = timegm(&kept);
        EXPECT_TRUE(answered >= before && answered <= after) << "the time the clocks keep";
        EXPECT_TRUE(logged("date " + std::string(shown) + " from the PC link refused")) << log.logged();
        settle();
        EXPECT_EQ(read_text(kLog).find("call=settimeofday"), std::string::npos);
        EXPECT_EQ(read_text(kLog).find("node=/dev/rtc0"), std::string::npos);
    }
    /* A frame short of the seven bytes is dropped by the dispatcher. */
    unlink(kLog);
    send(tool(0, 0x1B, 0, 0, cat(le16(2024), {2, 29, 23, 59})));
    settle();
    EXPECT_EQ(read_text(kLog).find("call="), std::string::npos);
}

/* The clock path down to the board: a /dev of the suite's own, holding a
 * real-time clock or not, and the board log the clock calls leave. */
class UpperClockSet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        private_queues_and_tmp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, "mode=755"), 0);
        setenv("VESK_BOARD_LOG", kLog, 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("VESK_BOARD_LOG");
        umount("/dev");
        umount("/tmp");
    }
    static constexpr const char *kLog = "/tmp/board.log";
};

TEST_F(UpperClockSet, BothClocksAreSetAndARefusingRtcLeavesTheSystemClockSet)
{
    const struct {
        const char *name;
        bool rtc_present, recording;
        bool rtc_written, system_set;
    } rows[] = {
        {"both clocks", true, false, true, true},
        {"no real-time clock", false, false, false, true},
        {"while recording", true, true, false, false},
    };
    const Bytes date = tool(0, 0x1B, 0, 0, cat(le16(2024), {2, 29, 13, 5, 9}));
    for (const auto &r : rows) {
        unlink(kLog);
        unlink("/dev/rtc0");
        if (r.rtc_present) write_text("/dev/rtc0", "");
        vesk_dev_set(qel_dev_status.video_status, r.recording);
        Upper_Handler(date.data(), (int)date.size(), nullptr);
        vesk_dev_set(qel_dev_status.video_status, 0);
        const std::string log = read_text(kLog);
        EXPECT_EQ(log.find("node=/dev/rtc0") != std::string::npos && log.find("year=124 ") != std::string::npos &&
                      log.find("mon=1 ") != std::string::npos && log.find("mday=29 ") != std::string::npos,
                  r.rtc_written)
            << r.name << ": " << log;
        EXPECT_EQ(log.find("call=settimeofday") != std::string::npos && log.find("usec=0 rc=0") != std::string::npos,
                  r.system_set)
            << r.name << ": " << log;
    }
}

} // namespace
