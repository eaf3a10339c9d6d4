// The board module as its peers see it: the zoom ring's table, dead band
// and limits, the USB state from the controller's registers, the factory
// reset's access-point names and hooks, and the basic commands.
#include "qel_other.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <set>
#include <string>
#include <vector>

#include "bus_capture.h"
#include "qel_dev_status.h"
#include "qel_power.h"
#include "sim_peer.h"
#include "vesk_frame.h"
#include "vesk_lifecycle.h"
#include "vesk_msg.h"

namespace {

typedef std::vector<int> Ints;
typedef std::vector<uint8_t> Bytes;

// With limits 1000..4500, each row pins a reversed reading to magnification x 100: at or above
// 4500 it stays 800, at or below 1000 it stays 100, and 1010 gives 101 and 1800 gives 180, one
// hundredth per count near the low end.
TEST(ZoomRing, TableOfTheRing)
{
    vesk_zoom_map map;
    ASSERT_EQ(vesk_zoom_limits(1000, 4500, &map), 0);
    const struct {
        int rev, zoom;
    } rows[] = {
        {4600, 800}, {4500, 800}, {4499, 799}, {4300, 700}, {4100, 600}, {3800, 500}, {3400, 400}, {2800, 300},
        {2000, 200}, {1800, 180}, {1500, 150}, {1010, 101}, {1000, 100}, {999, 100},  {0, 100},
    };
    for (const auto &r : rows) EXPECT_EQ(vesk_zoom_of(&map, r.rev), r.zoom) << "rev " << r.rev;
}

// The rows show swapped ends put back in order, ends outside 1000..12000 clamped, a span of 349
// counts refused while 350 is accepted, and equal, zero or too-high ends refused.
TEST(ZoomRing, LimitsAreOrderedClampedOrRefused)
{
    const struct {
        int min, max, ok, want_min, want_max;
    } rows[] = {
        {1000, 4500, 1, 1000, 4500},
        {4500, 1000, 1, 1000, 4500},
        {200, 20000, 1, 1000, 12000},
        {1000, 1349, 0, 0, 0},
        {1000, 1350, 1, 1000, 1350},
        {5000, 5000, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {13000, 14000, 0, 0, 0},
    };
    for (const auto &r : rows) {
        // The map starts zeroed; a refused call's output is not checked, as the continue below
        // skips it.
        vesk_zoom_map map = {0, 0};
        EXPECT_EQ(vesk_zoom_limits(r.min, r.max, &map) == 0, (bool)r.ok) << r.min << ".." << r.max;
        if (!r.ok) continue;
        EXPECT_EQ(map.min, r.want_min);
        EXPECT_EQ(map.max, r.want_max);
    }
}

/* A date set on the clock reads back as the same fields in any zone: both
 * programs read it with gmtime, so the seconds handed to the board must be
 * those of the fields taken as UTC. */
TEST(Clock, ADateSetReadsBackUnchangedInAnyZone)
{
    char dir[] = "/tmp/clock-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/board.log";
    // Pointing VESK_BOARD_LOG at a fresh file makes the board layer log its calls there, so the
    // seconds handed to settimeofday can be read back without touching the host clock.
    setenv("VESK_BOARD_LOG", log.c_str(), 1);
    const char *old_tz = getenv("TZ");
    // TZ is copied into a string because the pointer getenv returns may not stay valid after the
    // setenv calls below.
    const std::string kept = old_tz ? old_tz : "";
    const struct {
        int year, month, day, hour, minute, second;
    } dates[] = {{2024, 2, 29, 23, 59, 59}, {2023, 1, 1, 0, 0, 0}, {2099, 12, 31, 12, 30, 5}, {2026, 7, 1, 2, 30, 0}};
    // A fixed offset on either side and a rule with daylight saving: any local-time conversion in
    // the set path would shift the read-back fields in at least one of them.
    for (const char *zone : {"UTC", "UTC-9", "UTC+5", "EST5EDT,M3.2.0,M11.1.0"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const auto &d : dates) {
            SCOPED_TRACE(testing::Message() << zone << " " << d.year << "-" << d.month << "-" << d.day << " " << d.hour
                                            << ":" << d.minute << ":" << d.second);
            // The log is removed before each set so the search finds only this call's line.
            unlink(log.c_str());
            ASSERT_EQ(sys_set_time(d.hour, d.minute, d.second, d.year, d.month, d.day), 0);
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            const size_t at = text.str().find("call=settimeofday sec=");
            ASSERT_NE(at, std::string::npos) << text.str();
            // atoll reads the digits that follow the key, stopping at the first non-digit.
            const time_t sec = (time_t)atoll(text.str().c_str() + at + strlen("call=settimeofday sec="));
            struct tm back;
            ASSERT_NE(gmtime_r(&sec, &back), nullptr);
            EXPECT_EQ(back.tm_year + 1900, d.year);
            EXPECT_EQ(back.tm_mon + 1, d.month);
            EXPECT_EQ(back.tm_mday, d.day);
            EXPECT_EQ(back.tm_hour, d.hour);
            EXPECT_EQ(back.tm_min, d.minute);
            EXPECT_EQ(back.tm_sec, d.second);
        }
    }
    // The zone is put back as it was, or unset if it had none, so later tests see the original TZ.
    if (old_tz) {
        setenv("TZ", kept.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    unsetenv("VESK_BOARD_LOG");
    unlink(log.c_str());
    rmdir(dir);
}

class Board : public ::testing::Test {
protected:
    // The simulated peers need their private IPC, set up once for the whole suite.
    static void SetUpTestSuite() { ASSERT_EQ(sim_peer_private_ipc(), 0); }
    BusCapture capture;
    sim_peer *media = nullptr, *http = nullptr, *ble = nullptr, *gui = nullptr;

    void SetUp() override
    {
        // Each test starts from a zeroed status, so ui_ready, zoom and USB state begin at 0.
        memset(&qel_dev_status, 0, sizeof qel_dev_status);
        ASSERT_EQ(Qel_MsgEvent_Init(nullptr), 0);
        media = sim_peer_start(SIM_PEER_MEDIA, nullptr);
        http = sim_peer_start(SIM_PEER_HTTP, nullptr);
        ble = sim_peer_start(SIM_PEER_BLE, nullptr);
        gui = sim_peer_start(SIM_PEER_GUI, nullptr);
        ASSERT_TRUE(media && http && ble && gui);
        // The zoom and USB code report on the capture bus, where take_payloads collects what they
        // send.
        vesk_zoom_reset(capture.bus());
        vesk_usb_reset(capture.bus());
        // With limits 1000 and 4500 a raw reading maps to rev = 5500 - raw, which the zoom tests
        // rely on.
        qel_dev_status.s16RangeMinScale = 1000;
        qel_dev_status.s16RangeMaxScale = 4500;
    }
    void TearDown() override
    {
        vesk_zoom_reset(nullptr);
        vesk_usb_reset(nullptr);
        for (sim_peer *p : {media, http, ble, gui}) sim_peer_stop(p);
        Qel_MsgEvent_Deinit();
    }
    /* Frames a peer got, after a marker sent the same way shows all are in. */
    std::vector<Bytes> frames(sim_peer *peer, size_t at_least)
    {
        // Waits up to 5000 ms for at_least frames, then 20 ms more so a surplus frame also shows;
        // the peer is cleared so the next call starts empty.
        EXPECT_TRUE(sim_peer_wait(peer, at_least, 5000));
        usleep(20 * 1000); /* a frame more than expected would be in by now */
        std::vector<Bytes> out;
        for (auto &r : sim_peer_received(peer)) out.push_back(r.frame);
        sim_peer_clear(peer);
        return out;
    }
};

TEST_F(Board, ZoomGoesToTheMediaFirstAndToTheGuiOnceReady)
{
    /* raw = min + max - rev: 1000 + 4500 - rev */
    get_zoom_by_voltage(5500 - 4300); /* x7 */
    // The first reading goes to the media process even before the GUI is ready: 700 as 0xBC, 0x02,
    // low byte first.
    EXPECT_EQ(frames(media, 1), (std::vector<Bytes>{sim_frame(1, 1, 0xF0, 0, {0xBC, 0x02})}));
    get_zoom_by_voltage(5500 - 2000);
    EXPECT_TRUE(capture.take_payloads().empty()) << "nothing to the GUI before it is ready";

    qel_dev_status.ui_ready = 1;
    get_zoom_by_voltage(5500 - 2000); /* x2 */
    // Once ready, the GUI gets 200 as low and high byte, 200 and 0, and the media process gets the
    // same value.
    EXPECT_EQ(capture.take_payloads(), (std::vector<Ints>{{245, 1, 16, 200, 0}}));
    EXPECT_EQ(qel_dev_status.zoom_current, 200);
    EXPECT_EQ(qel_dev_status.zoom_send_state, 1);
    auto m = frames(media, 1);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), sim_frame(1, 1, 0x10, 0, {200, 0}));

    /* Within 100 counts of the last reported reading: nothing at all. */
    for (int d : {-100, -50, 40, 100}) get_zoom_by_voltage(5500 - 2000 + d);
    EXPECT_TRUE(capture.take_payloads().empty());
    // Raw 2999 is 501 counts below the last, so rev = 5500 - 2999 = 2501 maps to 262, sent as
    // 0x06, 0x01.
    get_zoom_by_voltage(5500 - 2000 - 101 - 400); /* rev 2501: x2.62 */
    EXPECT_EQ(capture.take_payloads(), (std::vector<Ints>{{245, 1, 16, 0x06, 0x01}}));
}

TEST_F(Board, NarrowLimitsAreRefusedAndTheLastGoodMappingKept)
{
    qel_dev_status.ui_ready = 1;
    qel_dev_status.zoom_send_media = 1;
    get_zoom_by_voltage(5500 - 4300);
    EXPECT_EQ(capture.take_payloads(), (std::vector<Ints>{{245, 1, 16, 0xBC, 0x02}}));
    /* The PC link stores a span of 300 counts: s would be 0. */
    qel_dev_status.s16RangeMinScale = 2000;
    qel_dev_status.s16RangeMaxScale = 2300;
    get_zoom_by_voltage(5500 - 1500); /* with 1000..4500 still: x1.5 */
    EXPECT_EQ(capture.take_payloads(), (std::vector<Ints>{{245, 1, 16, 150, 0}}));
    qel_dev_status.s16RangeMinScale = 1000;
    // With 1000..8000 accepted, raw 1000 gives rev 9000 - 1000 = 8000, the top end, so 800 goes
    // out as 0x20, 0x03.
    qel_dev_status.s16RangeMaxScale = 8000; /* sound again: s = 20 */
    get_zoom_by_voltage(9000 - 8000);
    EXPECT_EQ(capture.take_payloads(), (std::vector<Ints>{{245, 1, 16, 0x20, 0x03}}));
}

/* Controller registers: the status word at 0, the charger line at 2056. */
struct Regs {
    // Aligned so the status word can be read as a four-byte value; set writes in the host's byte
    // order.
    alignas(4) uint8_t bytes[VESK_USB_REG_BYTES] = {};
    void set(size_t off, uint32_t v) { memcpy(bytes + off, &v, 4); }
};

Regs *g_regs;
int g_line;
// Each pause moves the charger-line value, bits 8 and up, to a new count, so successive samples
// differ; line_still leaves it as it is.
void line_moves(int) { g_regs->set(2056, (uint32_t)(++g_line) << 8); }
void line_still(int) {}

// All-zero registers give 0; bit 0x40000 with a still line gives 1; bit 0x80000 with a moving line
// gives 2; 0x3FFFF, with neither bit set, gives 0 even while the line moves.
TEST_F(Board, UsbStateFromTheRegisters)
{
    Regs regs;
    g_regs = &regs;
    EXPECT_EQ(vesk_usb_state(regs.bytes, line_still), 0);
    regs.set(0, 0x40000);
    regs.set(2056, 0x1234500);
    EXPECT_EQ(vesk_usb_state(regs.bytes, line_still), 1);
    regs.set(0, 0x80000 | 0x3);
    EXPECT_EQ(vesk_usb_state(regs.bytes, line_moves), 2);
    regs.set(0, 0x3FFFF);
    EXPECT_EQ(vesk_usb_state(regs.bytes, line_moves), 0);
}

TEST_F(Board, UsbChangesReachTheGuiAndThePhone)
{
    // Before the GUI is ready the state is recorded but not sent.
    vesk_usb_step(1);
    EXPECT_TRUE(capture.take_payloads().empty()) << "nothing before the GUI is ready";
    EXPECT_EQ(qel_dev_status.usb_state_current, 1);
    qel_dev_status.ui_ready = 1;
    qel_dev_status.voltage_now = 640;
    vesk_usb_step(1);
    vesk_usb_step(1);
    vesk_usb_step(2); /* still a supply */
    /* Unplugged with the battery channel unreadable (no ADC here): no
     * battery goes out, not even 0 V; the next good reading will at once.
     * A readable channel is reported first (the devices integration test). */
    vesk_usb_step(0);
    // Of the four steps once ready, the two 1s and the final 0 each give a payload; the step of 2
    // gives none.
    auto got = capture.take_payloads();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Ints{15, 1, 0, 1}));
    EXPECT_EQ(got[1], (Ints{15, 1, 0, 1}));
    EXPECT_EQ(got[2], (Ints{15, 0, 0, 1}));
    EXPECT_EQ(qel_dev_status.usb_send_state, 1);
    EXPECT_EQ(qel_dev_status.battery_refresh, 1);
    EXPECT_EQ(qel_dev_status.voltage_now, 640) << "the last good value stays";
    // The phone side gets the same three changes as single-byte frames.
    auto h = frames(http, 3);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], sim_frame(244, 0, 11, 0, {1}));
    EXPECT_EQ(h[1], sim_frame(244, 0, 11, 0, {1}));
    EXPECT_EQ(h[2], sim_frame(244, 0, 11, 0, {0}));
}

TEST(FactoryReset, AccessPointNames)
{
    // The prefix takes 7 characters and the long suffix 16, so the full form holds up to 9, the
    // short suffix up to 21, the prefix alone up to 25, and the bare number up to 32; longer,
    // empty or other characters give the generic name.
    const struct {
        const char *sn, *ssid;
    } rows[] = {
        {"AB-12_x9", "VeskNV_AB-12_x9_NuraxPRO520_LRF"},
        {"123456789", "VeskNV_123456789_NuraxPRO520_LRF"},
        {"VK-2026-009", "VeskNV_VK-2026-009_LRF"},
        {"1234567890", "VeskNV_1234567890_LRF"},
        {"VK-2026-0099", "VeskNV_VK-2026-0099_LRF"},
        {"ABCDEFGHIJKLMNOPQRSTU", "VeskNV_ABCDEFGHIJKLMNOPQRSTU_LRF"}, /* 21: 32 with the short words */
        {"ABCDEFGHIJKLMNOPQRSTUV", "VeskNV_ABCDEFGHIJKLMNOPQRSTUV"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "VeskNV_ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "VeskNV_SN_NuraxPRO520_LRF"}, /* 33: no name holds it */
        {"AB 12", "VeskNV_SN_NuraxPRO520_LRF"},
        {"", "VeskNV_SN_NuraxPRO520_LRF"},
        {"A/B", "VeskNV_SN_NuraxPRO520_LRF"},
        {"Ab\xC3\xA9", "VeskNV_SN_NuraxPRO520_LRF"},
    };
    for (const auto &r : rows) {
        // The buffer is wider than 32, so the length check below tests the chosen form, not
        // truncation by snprintf.
        char ssid[64];
        vesk_other_reset_ssid(r.sn, ssid, sizeof ssid);
        EXPECT_STREQ(ssid, r.ssid) << r.sn;
        EXPECT_LE(strlen(ssid), (size_t)VESK_SSID_MAX);
    }
    char ssid[64];
    vesk_other_reset_ssid(nullptr, ssid, sizeof ssid);
    EXPECT_STREQ(ssid, "VeskNV_SN_NuraxPRO520_LRF");
    /* Serial numbers that differ give names that differ, at every length
     * a name can carry. */
    std::set<std::string> names;
    // Sixty-four serial numbers, lengths 1 to 32 ending in A or B, must each appear whole in a
    // name no other one shares.
    for (size_t len = 1; len <= VESK_SSID_MAX; len++)
        for (char last : {'A', 'B'}) {
            std::string sn = std::string(len - 1, '7') + last;
            vesk_other_reset_ssid(sn.c_str(), ssid, sizeof ssid);
            EXPECT_NE(std::string(ssid).find(sn), std::string::npos) << sn;
            EXPECT_TRUE(names.insert(ssid).second) << sn << " shares " << ssid;
        }
}

TEST(FactoryReset, AnAbandonedResetRestoresTheImage)
{
    memset(&qel_dev_status, 0, sizeof qel_dev_status);
    // Element 5 (77) lies outside the factory image and must stay untouched through reset and
    // cancel alike.
    const int before[7] = {9, 8, 3, 1, 1, 77, 2};
    memcpy(qel_dev_status.irParam, before, sizeof before);
    qel_dev_status.s8HotTrack = 1;
    vesk_other_reset_prepublish(nullptr);
    const int factory[7] = {5, 4, 1, 0, 0, 77, 1};
    EXPECT_EQ(0, memcmp(qel_dev_status.irParam, factory, sizeof factory));
    EXPECT_EQ(qel_dev_status.s8HotTrack, 0);
    EXPECT_EQ(qel_dev_status.is_factory, 1);
    // Reason 5, a reset: the prior image and hot-track value come back and the flag clears.
    vesk_other_cancel_factory_state(5);
    EXPECT_EQ(0, memcmp(qel_dev_status.irParam, before, sizeof before));
    EXPECT_EQ(qel_dev_status.s8HotTrack, 1);
    EXPECT_EQ(qel_dev_status.is_factory, 0);

    vesk_other_format_prepublish(nullptr);
    EXPECT_EQ(qel_dev_status.is_factory, 1);
    qel_dev_status.irParam[0] = 3;
    vesk_other_cancel_factory_state(6); /* a format: only the flag */
    EXPECT_EQ(qel_dev_status.is_factory, 0);
    EXPECT_EQ(qel_dev_status.irParam[0], 3);
    vesk_other_format_prepublish(nullptr);
    vesk_other_cancel_factory_state(1); /* not a reset or format: nothing */
    EXPECT_EQ(qel_dev_status.is_factory, 1);
}

void command(uint8_t item, uint8_t value)
{
    const Bytes frame = sim_frame(0, 0, item, 0, {value});
    notifier_other(nullptr, nullptr, SUB_NOTIFIER_IMAGE, frame.data(), (int)frame.size());
}

TEST_F(Board, CommandsToTheMediaAndTheWindMeter)
{
    command(26, 1);
    command(27, 0);
    // Items 26 and 27 are forwarded to the media process as the whole frame.
    EXPECT_EQ(frames(media, 2), (std::vector<Bytes>{sim_frame(0, 0, 26, 0, {1}), sim_frame(0, 0, 27, 0, {0})}));
    qel_dev_status.wind_speed_now = 7;
    command(34, 1);
    auto b = frames(ble, 1);
    ASSERT_EQ(b.size(), 1u);
    /* Ten bytes with the length byte 8 and the sum of the first seven. */
    EXPECT_EQ(b[0], (Bytes{0xAA, 0x08, 0x1D, 0x00, 0xFF, 0x00, 0x01, 0xCF, 0xEB, 0xAA}));
    EXPECT_EQ(qel_dev_status.s8WindBalSwitch, 1);
    EXPECT_EQ(qel_dev_status.wind_speed_now, 0);
    /* Too short for a value, another event type, an unknown item: nothing. */
    const Bytes bare = sim_frame(0, 0, 26, 0);
    notifier_other(nullptr, nullptr, SUB_NOTIFIER_IMAGE, bare.data(), (int)bare.size());
    const Bytes f = sim_frame(0, 0, 26, 0, {1});
    notifier_other(nullptr, nullptr, SUB_NOTIFIER_IR, f.data(), (int)f.size());
    command(99, 1);
    // Waits 50 ms so a wrongly forwarded frame would have arrived before the count is checked.
    usleep(50 * 1000);
    EXPECT_EQ(sim_peer_count(media), 0u);
}

TEST_F(Board, FactoryResetAndFormatGoThroughTheLifecycle)
{
    // The lifecycle coordinator must run for requests to be admitted and their hooks called.
    ASSERT_EQ(vesk_lifecycle_start(), 0);
    qel_dev_status.irParam[0] = 9;
    command(11, 1); /* the reset hook runs once the request is admitted */
    EXPECT_EQ(qel_dev_status.irParam[0], 5);
    EXPECT_EQ(qel_dev_status.is_factory, 1);
    vesk_other_cancel_factory_state(5);
    EXPECT_EQ(qel_dev_status.irParam[0], 9);
    /* The coordinator takes one request at a time; the format hook runs
     * once it is free again. */
    for (int i = 0; i < 500 && qel_dev_status.is_factory == 0; i++) {
        command(12, 1);
        usleep(10 * 1000);
    }
    EXPECT_EQ(qel_dev_status.is_factory, 1);
    vesk_lifecycle_stop();
}

TEST_F(Board, SelfInspection)
{
    event_handle *app = nullptr;
    // A separate app bus lets Qel_SelfInit register; the frames below are still passed to
    // notifier_self directly.
    ASSERT_EQ(event_create(&app, 30, nullptr), 0);
    ASSERT_EQ(Qel_SelfInit(capture.bus(), app), 0);
    const Bytes storage = sim_frame(11, 0, 0, 0, {0});
    const Bytes repeat = sim_frame(11, 0, 0, 0, {3, 0x42});
    const Bytes other = sim_frame(11, 0, 0, 0, {9});
    for (const Bytes &f : {storage, repeat, other}) notifier_self(nullptr, nullptr, 11, f.data(), (int)f.size());
    // The storage result depends on the host: 1 when /usrdata/media exists, 2 otherwise; value 9
    // reports nothing.
    const int media = access("/usrdata/media", F_OK) == 0 ? 1 : 2;
    EXPECT_EQ(capture.take_payloads(), (std::vector<Ints>{{11, 5, 0, 1, 7, media}, {11, 5, 0, 1, 3, 0x42}}));
    event_destroy(&app);
}

} // namespace
