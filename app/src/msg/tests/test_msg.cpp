// Frame check, queue client, senders and the send-failure limiter, against
// the simulated peers on queues of a private IPC namespace.
#include "vesk_msg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/msg.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "sim_peer.h"
#include "vesk_log.h"

namespace {

using ::testing::HasSubstr;

/* ---- frame check ---- */

std::vector<uint8_t> key_frame() { return sim_frame(7, 0, 0, 0x80, {35}); }

// Each row edits a sound key frame and expects Protocol_parse to return 0 or -1. A failing row
// logs exactly one ipc.parse error, which names the first check that fails. The order is header,
// then checksum, then the two trailer bytes; rows with two faults show that the earlier check
// wins. A wrong length byte or a short size is refused without any log line.
TEST(ProtocolParse, ChecksInOrderAndNamesTheFirstFault)
{
    struct row {
        const char *what;
        // Pairs of byte index and new value, written over the built frame before parsing.
        std::vector<std::pair<size_t, uint8_t>> edits; /* byte, new value */
        // Added to the size passed in; -1 hides the last trailer byte from the parser.
        int size_delta;
        int result;
        const char *logged; /* null: nothing logged */
    };
    // With one payload byte, the key frame has byte 0 as header, byte 1 as length, byte 7 as
    // checksum and bytes 8 and 9 as trailers; that is why these indices are edited.
    const row rows[] = {
        {"sound", {}, 0, 0, nullptr},
        {"bad header", {{0, 0xAB}}, 0, -1, "CMD_HEADER_0 ERROR"},
        {"bad header and checksum", {{0, 0xAB}, {7, 0}}, 0, -1, "CMD_HEADER_0 ERROR"},
        {"bad checksum", {{7, 0}}, 0, -1, "CMD_END_CHECK ERROR"},
        {"bad checksum and trailer", {{7, 0}, {8, 0}}, 0, -1, "CMD_END_CHECK ERROR"},
        {"bad first trailer", {{8, 0xEA}}, 0, -1, "CMD_END_SEC ERROR"},
        {"bad last trailer", {{9, 0xAB}}, 0, -1, "CMD_END_FIR ERROR"},
        {"length byte off by one", {{1, 8}}, 0, -1, nullptr},
        {"size one short", {}, -1, -1, nullptr},
    };
    // Each row starts from a clean log and a fresh frame, so no edit or line leaks into the next
    // row.
    for (const row &r : rows) {
        log_capture_clear();
        auto f = key_frame();
        for (auto e : r.edits) f[e.first] = e.second;
        // The row name is streamed into the failure message, so a failing row can be told apart.
        EXPECT_EQ(Protocol_parse(f.data(), (int)f.size() + r.size_delta), r.result) << r.what;
        auto lines = log_capture_lines();
        if (r.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << r.what;
        } else {
            ASSERT_EQ(lines.size(), 1u) << r.what;
            EXPECT_EQ(lines[0].tag, "ipc.parse");
            EXPECT_EQ(lines[0].level, VESK_LOG_ERROR);
            EXPECT_EQ(lines[0].text, r.logged);
        }
    }
}

// The size bounds are checked directly. A 9-byte frame with an empty payload is the smallest that
// parses. A 249-byte payload makes the length byte 6 + 249 = 255, its largest value, and the frame
// 258 bytes.
TEST(ProtocolParse, SizeLimits)
{
    EXPECT_EQ(Protocol_parse(sim_frame(0x1C, 8, 0xFF, 0x80).data(), 9), 0);
    EXPECT_EQ(Protocol_parse(sim_frame(0, 0, 0, 0, std::vector<uint8_t>(249)).data(), 258), 0);
    std::vector<uint8_t> big(513, 0);
    // 513 bytes is one over the 512-byte frame limit, so it is refused before the content is read.
    EXPECT_EQ(Protocol_parse(big.data(), 513), -1);
    // A null buffer and a negative size are each refused with -1.
    EXPECT_EQ(Protocol_parse(nullptr, 10), -1);
    EXPECT_EQ(Protocol_parse(key_frame().data(), -1), -1);
}

/* ---- send-failure limiter ---- */

class LimiterTest : public ::testing::Test {
protected:
    // Log lines are cleared so each test counts only its own.
    void SetUp() override { log_capture_clear(); }
    /* Each test uses its own clock far from the others' so windows left
     * open by an earlier test have long expired. */
    uint64_t base()
    {
        // The counter is static, so each call, from any test, moves the clock a further million
        // milliseconds on.
        static uint64_t next = 1000000;
        next += 1000000;
        return next;
    }
    std::vector<std::string> lines(const char *tag)
    {
        std::vector<std::string> out;
        for (auto &l : log_capture_lines())
            if (l.tag == tag) out.push_back(l.text);
        return out;
    }
    // Notes a success with no frame at the given time. This ends any window the direction has
    // open, so a later test finds none.
    void close_window(vesk_msg_direction d, uint64_t at) { vesk_msg_note_send_at(d, 33, nullptr, 0, 0, 0, at); }
};

// The first failure logs at once with suppressed=0. Later failures inside the next 1000 ms are
// only counted. The first failure after the window ends logs a full line carrying the previous
// count and opens a new window.
TEST_F(LimiterTest, FirstFailureThenOneSummaryPerSecond)
{
    const uint64_t t0 = base();
    uint8_t f[10] = {0xAA, 7, 7};
    /* A burst of 3000 failures over 2.5 s, one per 0.83 ms. */
    for (int i = 0; i < 3000; i++)
        vesk_msg_note_send_at(VESK_MSG_TO_GUI, 33, f, 10, 1, EAGAIN, t0 + (uint64_t)i * 5 / 6);
    vesk_msg_note_send_at(VESK_MSG_TO_GUI, 33, f, 10, 0, 0, t0 + 3600);
    auto got = lines("ipc.app_to_gui");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "send failed type=33 len=10 errno=11 suppressed=0");
    EXPECT_EQ(got[1], "send failed type=33 len=10 errno=11 suppressed=1199");
    EXPECT_EQ(got[2], "send failed type=33 len=10 errno=11 suppressed=1199");
    EXPECT_EQ(got[3], "send failed suppressed=599 window_ms=1000 last type=33 len=10 errno=11");
    // Each direction keeps its own window, so the media tag has nothing.
    EXPECT_TRUE(lines("ipc.app_to_media").empty());
}

// The summary reports the type, length and errno of the last suppressed failure, not of the first.
TEST_F(LimiterTest, SummaryCarriesTheLastSuppressedFailure)
{
    const uint64_t t0 = base();
    uint8_t f[105] = {0xAA};
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 32, f, 9, 1, EAGAIN, t0);
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 32, f, 11, 1, EIDRM, t0 + 10);
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 33, f, 105, 1, EINVAL, t0 + 999);
    // Only 500 ms after the window opened, a success is too early to close it, so only the opening
    // line exists.
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 32, f, 9, 0, 0, t0 + 500); /* young window: nothing */
    EXPECT_EQ(lines("ipc.app_to_media").size(), 1u);
    // At exactly 1000 ms the window is old enough. The two failures after the first are
    // summarised, with the 105-byte EINVAL failure as the last one.
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 32, f, 9, 0, 0, t0 + 1000);
    auto got = lines("ipc.app_to_media");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "send failed suppressed=2 window_ms=1000 last type=33 len=105 errno=22");
    /* The window is closed: a later success says nothing, a failure opens anew. */
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 32, f, 9, 0, 0, t0 + 3000);
    // With no window open, a failure logs straight away with suppressed=0.
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 32, f, 9, 1, EAGAIN, t0 + 3001);
    got = lines("ipc.app_to_media");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], "send failed type=32 len=9 errno=11 suppressed=0");
    // The window is closed so that later tests on the media direction start fresh.
    close_window(VESK_MSG_TO_MEDIA, t0 + 10000);
}

// The window holds no suppressed failures, so the late success logs no summary.
TEST_F(LimiterTest, SuccessAfterAQuietWindowLogsNothing)
{
    const uint64_t t0 = base();
    uint8_t f[9] = {0xAA};
    vesk_msg_note_send_at(VESK_MSG_TO_GUI, 33, f, 9, 1, EAGAIN, t0);
    vesk_msg_note_send_at(VESK_MSG_TO_GUI, 33, f, 9, 0, 0, t0 + 1500);
    EXPECT_EQ(lines("ipc.app_to_gui").size(), 1u);
}

// The periodic compass report (object 6, sub 0, 13 bytes) is never logged on failure, however many
// fail.
TEST_F(LimiterTest, CompassFailuresAreNeverLogged)
{
    const uint64_t t0 = base();
    auto compass = sim_frame(6, 0, 1, 0x80, {1, 2, 3, 4});
    // 13 bytes are the 9 framing bytes plus the 4-byte payload.
    ASSERT_EQ(compass.size(), 13u);
    ASSERT_TRUE(vesk_msg_is_compass(compass.data(), 13));
    for (int i = 0; i < 50; i++)
        vesk_msg_note_send_at(VESK_MSG_TO_GUI, 33, compass.data(), 13, 1, EAGAIN, t0 + i * 100);
    EXPECT_TRUE(lines("ipc.app_to_gui").empty());
    /* Other compass-like frames are not the periodic report. */
    auto sub1 = sim_frame(6, 1, 1, 0x80, {1, 2, 3, 4});
    // A different sub, or any other length, is not treated as the compass report.
    EXPECT_FALSE(vesk_msg_is_compass(sub1.data(), 13));
    EXPECT_FALSE(vesk_msg_is_compass(compass.data(), 12));
}

// Eight threads each record 1000 failures at the same instant. Exactly one of them opens the
// window, and the other 7999 are counted in its summary, so no failure is lost or double-logged
// under contention.
TEST_F(LimiterTest, RacingFailuresOpenOneWindow)
{
    const uint64_t t0 = base();
    uint8_t f[9] = {0xAA};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; i++) vesk_msg_note_send_at(VESK_MSG_TO_GUI, 33, f, 9, 1, EAGAIN, t0 + 1);
        });
    for (auto &t : threads) t.join();
    vesk_msg_note_send_at(VESK_MSG_TO_GUI, 33, f, 9, 0, 0, t0 + 1001);
    auto got = lines("ipc.app_to_gui");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "send failed type=33 len=9 errno=11 suppressed=0");
    EXPECT_EQ(got[1], "send failed suppressed=7999 window_ms=1000 last type=33 len=9 errno=11");
}

/* ---- queue client, senders ---- */

struct bus_event {
    // Bus event type as delivered.
    int type;
    // A copy of the posted bytes, kept after the callback returns.
    std::vector<uint8_t> data;
};

// Guards both recorded event lists, which the bus callbacks fill while the test thread reads them.
std::mutex g_lock;
std::vector<bus_event> g_events;

// Records every main-bus event as its type and a copy of its bytes.
void on_main_bus(event_handle *, void *, int evtype, const void *data, int size)
{
    std::lock_guard<std::mutex> g(g_lock);
    const uint8_t *p = (const uint8_t *)data;
    g_events.push_back({evtype, std::vector<uint8_t>(p, p + size)});
}

class QueueTest : public ::testing::Test {
protected:
    // Runs once per suite. It gives the queues a private IPC namespace, so these tests never touch
    // queues outside it.
    static void SetUpTestSuite() { ASSERT_EQ(sim_peer_private_ipc(), 0); }
    void SetUp() override
    {
        log_capture_clear();
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_events.clear();
        }
        // A fresh main bus with the recorder registered; Qel_MsgEvent_Init must store it as
        // g_handle.
        ASSERT_EQ(event_create(&bus, 30, nullptr), 0);
        ASSERT_EQ(event_receive_register(bus, on_main_bus, nullptr), 0);
        ASSERT_EQ(Qel_MsgEvent_Init(bus), 0);
        ASSERT_EQ(g_handle, bus);
    }
    void TearDown() override
    {
        // Deinit must clear g_handle before the bus is destroyed.
        Qel_MsgEvent_Deinit();
        EXPECT_EQ(g_handle, nullptr);
        event_destroy(&bus);
    }
    std::vector<bus_event> events()
    {
        std::lock_guard<std::mutex> g(g_lock);
        return g_events;
    }
    bool wait_events(size_t n)
    {
        // Polls up to 2000 times at 1 ms, about 2 s, for the count to be reached.
        for (int i = 0; i < 2000 && events().size() < n; i++) usleep(1000);
        return events().size() >= n;
    }
    event_handle *bus = nullptr;
};

// An incoming record reaches the main bus only when its type has a mapping (1 and 17 to event 4,
// 49 to 8, 65 to 16) and its length is within 9 to 512. Records of types 32, 33, 48, 64 and 255
// are never posted.
TEST_F(QueueTest, RecordsReachTheMainBusByTypeAndLength)
{
    struct row {
        unsigned type;
        size_t length;
        int event; /* 0: never reaches the bus */
    };
    const row rows[] = {
        {1, 8, 0},    {1, 9, 4},   {1, 512, 4}, {1, 513, 0}, {17, 10, 4}, {49, 10, 8},
        {65, 10, 16}, {48, 10, 0}, {64, 10, 0}, {33, 10, 0}, {32, 10, 0}, {255, 10, 0},
    };
    /* Each row is followed by a marker record so a dropped row is seen as
     * the marker arriving without it. */
    const auto marker = sim_frame(8, 0, 0, 0, {0x5A});
    size_t expected = 0;
    for (const row &r : rows) {
        // The payload is capped at 512 bytes while the stated length may be 513, so the listener
        // sees a length beyond the frame limit.
        std::vector<uint8_t> bytes(r.length > 512 ? 512 : r.length, 0x11);
        ASSERT_EQ(sim_peer_send_record(r.type, bytes, (uint32_t)r.length), 0);
        ASSERT_EQ(sim_peer_send_record(1, marker, (uint32_t)marker.size()), 0);
        // A row that reaches the bus adds its own event as well as the marker's.
        expected += r.event ? 2 : 1;
        ASSERT_TRUE(wait_events(expected)) << "type " << r.type << " length " << r.length;
        // An extra 5 ms lets a stray or duplicate event show up in the size check below.
        usleep(5000);
        auto ev = events();
        ASSERT_EQ(ev.size(), expected) << "type " << r.type << " length " << r.length;
        if (r.event) {
            EXPECT_EQ(ev[expected - 2].type, r.event);
            EXPECT_EQ(ev[expected - 2].data, bytes);
        }
        EXPECT_EQ(ev.back().data, marker);
    }
    /* GUI and media frames are traced as received. */
    EXPECT_EQ(log_capture_count("ipc.gui_to_app", nullptr), 12u + 2u); /* markers, 9 and 512 */
    // The single type-17 record of 10 bytes is traced as coming from the media process.
    EXPECT_EQ(log_capture_count("ipc.media_to_app", " result=10"), 1u);
}

// The callback is called directly with lengths 0, 8, 513 and 0xFFFFFFFF, and with a null message.
// None of these reaches the bus; only the later 9-byte record does.
TEST_F(QueueTest, CallbackChecksTheLengthItself)
{
    Qel_MsgText text;
    memset(&text, 0, sizeof(text));
    text.type = MSGQ_COMMAND_UI_TO_APP;
    const uint32_t lengths[] = {0, 8, 513, 0xFFFFFFFFu};
    for (uint32_t length : lengths) {
        text.length = length;
        msgEventCallback(&text, nullptr);
    }
    msgEventCallback(nullptr, nullptr);
    text.length = 9;
    msgEventCallback(&text, nullptr);
    ASSERT_TRUE(wait_events(1));
    // A further 10 ms lets any late event from the refused calls arrive before the count.
    usleep(10000);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].data.size(), 9u);
}

TEST_F(QueueTest, AWrongSizedRecordDoesNotStopTheListener)
{
    // A record whose sizes disagree goes first. The listener must keep running and deliver the
    // sound frame that follows as the first event.
    ASSERT_EQ(sim_peer_send_sized(1, std::vector<uint8_t>(600, 0xAA), 700, 600), 0);
    auto f = key_frame();
    ASSERT_EQ(sim_peer_send_record(1, f, (uint32_t)f.size()), 0);
    ASSERT_TRUE(wait_events(1));
    EXPECT_EQ(events()[0].data, f);
}

// Each sender stamps its own record type (GUI 33, media 32, HTTP 48, BLE 64) with command 0, and
// the frame arrives unchanged.
TEST_F(QueueTest, SendersUseTheirMessageTypeAndTrace)
{
    sim_peer *peers[4];
    // Roles 0 to 3 are the four peers, so each sender has a reader.
    for (int r = 0; r < 4; r++) ASSERT_NE(peers[r] = sim_peer_start((sim_peer_role)r, nullptr), nullptr);
    auto f = key_frame();
    EXPECT_EQ(Msgtext_App_To_Ui(33, (uint32_t)f.size(), f.data()), 1);
    EXPECT_EQ(Msgtext_App_To_Media(32, (uint32_t)f.size(), f.data()), 1);
    EXPECT_EQ(Msgtext_App_To_Http(48, (uint32_t)f.size(), f.data()), 1);
    EXPECT_EQ(Msgtext_App_To_BLE(64, (uint32_t)f.size(), f.data()), 1);
    const struct {
        sim_peer_role role;
        unsigned type;
    } rows[] = {{SIM_PEER_GUI, 33}, {SIM_PEER_MEDIA, 32}, {SIM_PEER_HTTP, 48}, {SIM_PEER_BLE, 64}};
    for (auto r : rows) {
        ASSERT_TRUE(sim_peer_wait(peers[r.role], 1, 2000)) << sim_peer_role_name(r.role);
        auto got = sim_peer_received(peers[r.role]);
        EXPECT_EQ(got[0].type, r.type);
        EXPECT_EQ(got[0].command, 0u);
        EXPECT_EQ(got[0].frame, f);
    }
    // Only the GUI sender traces a success. The media sender logs through the limiter, which says
    // nothing on success.
    EXPECT_EQ(log_capture_count("ipc.app_to_gui", " result=0"), 1u);
    EXPECT_EQ(log_capture_count("ipc.app_to_media", nullptr), 0u);
    for (auto p : peers) sim_peer_stop(p);
}

// All four senders refuse 513 bytes before queueing anything, and the media and BLE senders print
// a failure line. 512 bytes is still accepted and arrives whole.
TEST_F(QueueTest, SendersRefuseMoreThan512Bytes)
{
    sim_peer *gui = sim_peer_start(SIM_PEER_GUI, nullptr);
    std::vector<uint8_t> big(600, 0xAA);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Msgtext_App_To_Ui(33, 513, big.data()), -1);
    EXPECT_EQ(Msgtext_App_To_Media(32, 513, big.data()), -1);
    EXPECT_EQ(Msgtext_App_To_Http(48, 513, big.data()), -1);
    EXPECT_EQ(Msgtext_App_To_BLE(64, 513, big.data()), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("APP to Media Send failed"));
    EXPECT_THAT(out, HasSubstr("APP to BLE Send failed"));
    EXPECT_EQ(Msgtext_App_To_Ui(33, 512, big.data()), 1);
    ASSERT_TRUE(sim_peer_wait(gui, 1, 2000));
    EXPECT_EQ(sim_peer_received(gui)[0].length, 512u);
    sim_peer_stop(gui);
}

// The queue is filled with GUI records that no one reads. GUI records are never taken to make
// room, and the absent HTTP daemon has nothing waiting, so every HTTP send is refused. Items 2 and
// 3 print only the command and length, while other items print their bytes.
TEST_F(QueueTest, FailedHttpPasswordFramesAreNotPrinted)
{
    /* Fill the queue so that nothing more can be sent. */
    uint8_t filler[9] = {0xAA, 6};
    // Raw sends without room-making are repeated until the queue refuses one.
    while (Qel_SendMsgEvent(MSG_TYPE_FOR_QTMENU, 33, 0, filler, 9) == 0) {}
    struct {
        uint8_t item;
        bool redacted;
    } rows[] = {{2, true}, {3, true}, {1, false}, {4, false}};
    for (auto r : rows) {
        // Nine framing bytes plus six payload bytes give the length of 15 checked below.
        auto f = sim_frame(244, 0, r.item, 0, {'s', 'e', 'c', 'r', 'e', 't'});
        testing::internal::CaptureStdout();
        EXPECT_EQ(Msgtext_App_To_Http(48, (uint32_t)f.size(), f.data()), -1);
        std::string out = testing::internal::GetCapturedStdout();
        if (r.redacted) {
            EXPECT_EQ(out, "APP to Http Send failed cmd=0x0" + std::to_string(r.item) +
                               " len=15 (password payload redacted)\n");
        } else {
            // The printed bytes begin with the header, the length byte 6 + 6 = 0x0c and object 244
            // = 0xf4.
            EXPECT_THAT(out, HasSubstr("APP to Http Send failed[+aa+] [+0c+] [+f4+] "));
            EXPECT_THAT(out, HasSubstr("[+73+] "));
        }
    }
}

// With the queue full of unread GUI records, a media send fails and the limiter logs exactly one
// error line.
TEST_F(QueueTest, AFailedMediaSendIsLoggedAsAnError)
{
    uint8_t filler[9] = {0xAA, 6};
    while (Qel_SendMsgEvent(MSG_TYPE_FOR_QTMENU, 33, 0, filler, 9) == 0) {}
    /* A window the limiter tests left open (at their own clock) is closed. */
    vesk_msg_note_send_at(VESK_MSG_TO_MEDIA, 32, nullptr, 0, 0, 0, UINT64_MAX / 2);
    log_capture_clear();
    auto f = sim_frame(23, 0, 0, 0, {1});
    EXPECT_EQ(Msgtext_App_To_Media(32, (uint32_t)f.size(), f.data()), -1);
    size_t errors = 0;
    for (const auto &l : log_capture_lines())
        errors += l.tag == "ipc.app_to_media" && l.level == VESK_LOG_ERROR && l.text.find("send failed") == 0;
    EXPECT_EQ(errors, 1u);
}

// The media process does not read. A GUI frame finding the queue full takes out the media
// process's oldest record, and so does the quiet sender's frame for the GUI. Both arrive.
TEST_F(QueueTest, AGuiFrameGoesBeforeTheBacklogOfAMediaProcessThatStoppedReading)
{
    sim_peer *gui = sim_peer_start(SIM_PEER_GUI, nullptr);
    auto media = sim_frame(23, 0, 0, 0, {1});
    // Media frames are sent until the queue refuses one.
    while (Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()) == 1) {}
    auto ui = key_frame();
    EXPECT_EQ(Msgtext_App_To_Ui(33, (uint32_t)ui.size(), ui.data()), 1);
    EXPECT_EQ(vesk_msg_send_quiet(0, ui.data(), (uint32_t)ui.size()), 0);
    EXPECT_TRUE(sim_peer_wait(gui, 2, 2000));
    /* Unlike an absent phone daemon, a media process that stops reading
     * is a fault: an error line. */
    size_t errors = 0;
    for (const auto &l : log_capture_lines())
        errors += l.tag == "ipc" && l.level == VESK_LOG_ERROR && l.text.find("media process is not reading") == 0;
    // Two drops in the same run give only one line.
    EXPECT_EQ(errors, 1u);
    /* The media process's own frames never push out others: refilled, the
     * queue refuses the next one. */
    while (Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()) == 1) {}
    // A full queue held by the media process refuses its next frame rather than drop its own
    // oldest.
    EXPECT_EQ(Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()), -1);
    sim_peer_stop(gui);
}

// Only the GUI reads. Once the queue is more than half full, each phone record first takes out
// that peer's own oldest when that peer would hold more than half of the 31 records. Each absent
// peer is therefore kept near 15 records, and the GUI's frames always fit.
TEST_F(QueueTest, AbsentHttpAndBleDoNotStarveTheGui)
{
    /* Only the GUI reads; the HTTP daemon and the BLE service are absent. */
    sim_peer *gui = sim_peer_start(SIM_PEER_GUI, nullptr);
    auto report = sim_frame(244, 0, 12, 0, {0x20, 0x03});
    auto ui = key_frame();
    // 60 rounds send each absent peer about twice the queue's 31 records.
    const int rounds = 60; /* twice what the queue holds, per peer */
    for (int i = 0; i < rounds; i++) {
        EXPECT_EQ(Msgtext_App_To_Http(48, (uint32_t)report.size(), report.data()), 1) << i;
        EXPECT_EQ(Msgtext_App_To_BLE(64, (uint32_t)report.size(), report.data()), 1) << i;
        ASSERT_EQ(Msgtext_App_To_Ui(33, (uint32_t)ui.size(), ui.data()), 1) << i;
    }
    EXPECT_TRUE(sim_peer_wait(gui, rounds, 2000));
    // Many drops per peer, but one line each, because the run never ends.
    EXPECT_EQ(log_capture_count("ipc", "HTTP daemon is not reading"), 1u);
    EXPECT_EQ(log_capture_count("ipc", "BLE service is not reading"), 1u);
    /* A late HTTP daemon finds the most recent reports waiting. */
    sim_peer *http = sim_peer_start(SIM_PEER_HTTP, nullptr);
    // The late daemon reads what is waiting for it.
    EXPECT_TRUE(sim_peer_wait(http, 5, 2000));
    usleep(20000);
    // At most 16, close to half the queue: only its most recent reports survived.
    EXPECT_LE(sim_peer_count(http), 16u);
    /* Once it reads, what it lost is said in the shooter's log: every
     * report was either received or counted. */
    ASSERT_EQ(Msgtext_App_To_Http(48, (uint32_t)report.size(), report.data()), 1);
    EXPECT_TRUE(sim_peer_wait(http, sim_peer_count(http) + 1, 2000));
    unsigned long long dropped = 0;
    for (const auto &l : log_capture_lines()) {
        if (l.tag != "ipc" || l.text.find("HTTP daemon reads again") == std::string::npos) continue;
        EXPECT_EQ(l.level, VESK_LOG_ERROR);
        ASSERT_EQ(sscanf(l.text.c_str(), "HTTP daemon reads again: %llu", &dropped), 1) << l.text;
    }
    EXPECT_GT(dropped, 0u);
    // Received plus dropped equals all 61 reports sent, so none vanished uncounted.
    EXPECT_EQ(sim_peer_count(http) + dropped, (size_t)rounds + 1);
    for (const auto &l : log_capture_lines()) {
        if (l.text.find("is not reading") != std::string::npos) {
            EXPECT_EQ(l.level, VESK_LOG_ERROR) << l.text;
        }
    }
    sim_peer_stop(http);
    sim_peer_stop(gui);
}

/* Which peer's oldest record makes room. A queue of the usual 16 KiB holds
 * 31 records; a reader has at most the few records sent since it last ran
 * waiting, a peer that has stopped has a quarter of the queue or more. */
TEST(QueueRoom, TakenOnlyFromThePeerThatHasStoppedReading)
{
    // 16384 / 520 gives 31 records. The named values are the mtypes used for the rows, and NONE
    // means no peer is chosen.
    enum { CAPACITY = 16384 / 520, MEDIA = 3, GUI = 4, HTTP = 6, BLE = 7, NONE = -1 };
    struct row {
        const char *what;
        // Each pair gives the records waiting and the queue position of that peer's oldest.
        unsigned media[2], http[2], ble[2]; /* records waiting, place of the oldest */
        long for_mtype;
        int full;
        int taken; /* mtype whose oldest goes, NONE */
    };
    // Worked cases: below a full queue, a peer is taken only for its own record and only when
    // (waiting + 1) * 2 > 31, so 15 is taken and 14 is not. With a full queue, a peer counts as
    // stopped at 2 or more waiting and waiting * 4 >= 31, so 8 is taken and 7 is not.
    const row rows[] = {
        {"a stopped media process's backlog makes room for the phone's answer",
         {30, 0},
         {1, 30},
         {0, 0},
         HTTP,
         1,
         MEDIA},
        {"and for the GUI's frame", {30, 0}, {0, 0}, {1, 30}, GUI, 1, MEDIA},
        {"a reading HTTP daemon keeps its record while the media process holds half",
         {16, 0},
         {1, 16},
         {0, 0},
         HTTP,
         0,
         NONE},
        {"and while its own few records wait", {16, 0}, {4, 16}, {0, 0}, HTTP, 0, NONE},
        {"nothing of the media process's goes before the queue is full", {20, 0}, {0, 0}, {0, 0}, HTTP, 0, NONE},
        {"an absent HTTP daemon at half the queue gives its own oldest", {0, 0}, {15, 0}, {0, 0}, HTTP, 0, HTTP},
        {"below half it keeps them", {0, 0}, {14, 0}, {0, 0}, HTTP, 0, NONE},
        {"an absent BLE service at half the queue, for its own record", {0, 0}, {0, 0}, {15, 0}, BLE, 0, BLE},
        {"but not for another peer's record before the queue is full", {0, 0}, {1, 15}, {15, 0}, HTTP, 0, NONE},
        {"the media process's records wait for it rather than go for its own", {31, 0}, {0, 0}, {0, 0}, MEDIA, 1, NONE},
        {"a frame for the media process goes before a stopped phone peer's backlog",
         {10, 0},
         {15, 10},
         {0, 0},
         MEDIA,
         1,
         HTTP},
        {"the peer that fills the queue most gives", {12, 0}, {15, 12}, {0, 0}, GUI, 1, HTTP},
        {"of two alike, the one whose records waited longest", {0, 0}, {10, 5}, {10, 2}, GUI, 1, BLE},
        {"a GUI that stopped reading takes nothing from peers that read", {1, 3}, {1, 10}, {1, 20}, GUI, 1, NONE},
        {"a peer with fewer than a quarter of the queue waiting reads", {7, 0}, {0, 0}, {0, 0}, GUI, 1, NONE},
        {"a quarter of the queue waiting: it has stopped", {8, 0}, {0, 0}, {0, 0}, GUI, 1, MEDIA},
    };
    for (const row &r : rows) {
        const vesk_msg_backlog peers[] = {
            {MEDIA, r.media[0], r.media[1]}, {HTTP, r.http[0], r.http[1]}, {BLE, r.ble[0], r.ble[1]}};
        // The returned index into peers is mapped to its mtype so the expected peer can be named.
        const int i = vesk_msg_room_from(peers, 3, CAPACITY, r.for_mtype, r.full);
        EXPECT_EQ(i < 0 ? (long)NONE : peers[i].mtype, (long)r.taken) << r.what;
    }
    // A null list finds no peer, so the result is -1.
    EXPECT_EQ(vesk_msg_room_from(nullptr, 0, CAPACITY, GUI, 1), -1);
}

/* The media process has stopped reading and sightd keeps sending it
 * frames; the GUI and the HTTP daemon read. Room for their frames comes out
 * of the media process's backlog only: every answer reaches the phone. */
TEST_F(QueueTest, ADrainingHttpDaemonLosesNothingWhileTheMediaProcessHasStopped)
{
    // Both the GUI and the HTTP daemon read while the media process does not.
    sim_peer *gui = sim_peer_start(SIM_PEER_GUI, nullptr);
    sim_peer *http = sim_peer_start(SIM_PEER_HTTP, nullptr);
    const auto media = sim_frame(23, 0, 0, 0, {1});
    const auto ui = key_frame();
    // The media process's records fill the queue, and none of them is read.
    while (Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()) == 1) {}
    log_capture_clear();
    const int rounds = 40;
    for (int i = 0; i < rounds; i++) {
        (void)Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()); /* fills what was read */
        // Each answer carries its round number, so order and loss can be checked from its first
        // payload byte.
        const auto answer = sim_frame(244, 0, (uint8_t)(i & 1 ? 1 : 3), 0, {(uint8_t)i});
        ASSERT_EQ(Msgtext_App_To_Http(48, (uint32_t)answer.size(), answer.data()), 1) << i;
        ASSERT_EQ(Msgtext_App_To_Ui(33, (uint32_t)ui.size(), ui.data()), 1) << i;
    }
    ASSERT_TRUE(sim_peer_wait(http, rounds, 2000));
    ASSERT_TRUE(sim_peer_wait(gui, rounds, 2000));
    const auto got = sim_peer_received(http);
    // Byte 6 is the first payload byte, after the six header bytes.
    for (int i = 0; i < rounds; i++) EXPECT_EQ(got[i].frame[6], (uint8_t)i) << "in order, none lost";
    // A reading HTTP daemon is never judged stopped, so none of its records went.
    EXPECT_EQ(log_capture_count("ipc", "HTTP daemon is not reading"), 0u);
    // Every drop came from the media process, in a single run.
    EXPECT_EQ(log_capture_count("ipc", "media process is not reading"), 1u);
    sim_peer_stop(http);
    sim_peer_stop(gui);
}

/* Each record dropped is counted; a run of drops is said once when it
 * begins and once, with the count, when the peer has drained its backlog.
 * A second stall is a second run. */
TEST_F(QueueTest, DropsAreCountedAndSaidOncePerRun)
{
    // The GUI reads throughout, taking the frames that push out media records.
    sim_peer *gui = sim_peer_start(SIM_PEER_GUI, nullptr);
    const auto media = sim_frame(23, 0, 0, 0, {1});
    const auto ui = key_frame();
    size_t gui_sent = 0;
    // The drop count is kept for the whole process, across tests. Its starting point is read from
    // the first run's line.
    unsigned long long dropped = 0; /* the count goes on over the program's run: from the first line */
    bool counted = false;
    // Two runs, of 3 and then 7 drops, show that each run is said separately.
    const int drops_per_run[] = {3, 7};
    for (int drops : drops_per_run) {
        SCOPED_TRACE(drops);
        /* The queue is empty: a run an earlier stall left is over. */
        ASSERT_EQ(Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()), 1);
        size_t waiting = 1; /* the media process's records in the queue */
        // Clearing after that send keeps any end-of-run line it caused out of the lines checked
        // below.
        log_capture_clear();
        /* The media process has stopped: each GUI frame into the full queue
         * takes out one of its records. */
        for (int i = 0; i < drops; i++) {
            while (Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()) == 1) waiting++;
            ASSERT_EQ(Msgtext_App_To_Ui(33, (uint32_t)ui.size(), ui.data()), 1);
            ASSERT_TRUE(sim_peer_wait(gui, ++gui_sent, 2000));
            // The GUI frame took out one of the waiting media records.
            waiting--;
        }
        std::vector<std::string> said;
        for (const auto &l : log_capture_lines())
            if (l.tag == "ipc" && l.text.find("media process") == 0) {
                EXPECT_EQ(l.level, VESK_LOG_ERROR) << l.text;
                said.push_back(l.text);
            }
        // Exactly one line per run, at its first drop.
        ASSERT_EQ(said.size(), 1u);
        if (!counted) {
            // The first line's count already includes this run's first drop, hence the decrement.
            ASSERT_EQ(sscanf(said[0].c_str(),
                             "media process is not reading its records: dropping its oldest to keep "
                             "room (%llu",
                             &dropped),
                      1);
            dropped--;
            counted = true;
        }
        // Each run's line carries the total as of its own first drop.
        EXPECT_EQ(said[0], "media process is not reading its records: dropping its oldest to keep room (" +
                               std::to_string(dropped + 1) + " dropped so far)");
        dropped += (unsigned long long)drops;
        /* It reads again: every record it was sent was read or counted, and
         * the next frame for it says what was lost. */
        sim_peer *reader = sim_peer_start(SIM_PEER_MEDIA, nullptr);
        // The new reader receives exactly the records left waiting, so every record was either
        // read or counted.
        ASSERT_TRUE(sim_peer_wait(reader, waiting, 2000));
        usleep(20000);
        EXPECT_EQ(sim_peer_count(reader), waiting);
        log_capture_clear();
        // This send finds no media record waiting. It ends the run and logs the running total.
        ASSERT_EQ(Msgtext_App_To_Media(32, (uint32_t)media.size(), media.data()), 1);
        ASSERT_TRUE(sim_peer_wait(reader, waiting + 1, 2000));
        sim_peer_stop(reader);
        const std::string summary =
            "media process reads again: " + std::to_string(dropped) + " of its records dropped so far";
        EXPECT_EQ(log_capture_count("ipc", summary.c_str()), 1u);
        // Only one end-of-run line, even though the run ended by this send.
        EXPECT_EQ(log_capture_count("ipc", "reads again"), 1u);
    }
    sim_peer_stop(gui);
}

// A reading HTTP daemon sent 40 reports, more than the queue holds, receives all of them. Few of
// its records ever wait, so none is taken.
TEST_F(QueueTest, ADrainingHttpDaemonLosesNothing)
{
    sim_peer *http = sim_peer_start(SIM_PEER_HTTP, nullptr);
    auto report = sim_frame(244, 0, 12, 0, {1});
    for (int i = 0; i < 40; i++) ASSERT_EQ(Msgtext_App_To_Http(48, (uint32_t)report.size(), report.data()), 1);
    EXPECT_TRUE(sim_peer_wait(http, 40, 2000));
    sim_peer_stop(http);
}

// The quiet sender takes target 0 for the GUI (type 33) and 1 for the media process (type 32). Any
// other target, an empty or over-512-byte frame, or a null frame returns -EINVAL. Each success is
// traced once with result=10.
TEST_F(QueueTest, QuietSender)
{
    const struct {
        int target;
        size_t length;
        bool null_frame;
    } refused[] = {{0, 0, false}, {0, 513, false}, {2, 10, false}, {-1, 10, false}, {1, 10, true}};
    std::vector<uint8_t> buf(600, 0xAA);
    for (auto r : refused)
        EXPECT_EQ(vesk_msg_send_quiet(r.target, r.null_frame ? nullptr : buf.data(), (uint32_t)r.length), -EINVAL)
            << r.target << " " << r.length;
    sim_peer *gui = sim_peer_start(SIM_PEER_GUI, nullptr);
    sim_peer *media = sim_peer_start(SIM_PEER_MEDIA, nullptr);
    auto f = sim_frame(0, 0, 0x29, 0x80, {1});
    EXPECT_EQ(vesk_msg_send_quiet(0, f.data(), (uint32_t)f.size()), 0);
    EXPECT_EQ(vesk_msg_send_quiet(1, f.data(), (uint32_t)f.size()), 0);
    ASSERT_TRUE(sim_peer_wait(gui, 1, 2000));
    ASSERT_TRUE(sim_peer_wait(media, 1, 2000));
    EXPECT_EQ(sim_peer_received(gui)[0].type, 33u);
    EXPECT_EQ(sim_peer_received(media)[0].type, 32u);
    EXPECT_EQ(sim_peer_received(gui)[0].frame, f);
    EXPECT_EQ(log_capture_count("ipc.app_to_gui", " result=10"), 1u);
    EXPECT_EQ(log_capture_count("ipc.app_to_media", " result=10"), 1u);
    sim_peer_stop(gui);
    sim_peer_stop(media);
}

} // namespace

/* ---- media builders, reticle senders and the boot push ---- */

#include "msg_media.h"
#include "qel_dev_status.h"

/* Modules outside this one, as the boot push meets them. */
static std::mutex g_profiles;
// The boot push calls these lock functions around its profile copy, so they are supplied here with
// a plain mutex.
void vesk_profiles_lock(void) { g_profiles.lock(); }
void vesk_profiles_unlock(void) { g_profiles.unlock(); }
// The frame the debug hook sends; it must be the last frame of the boot push.
static const std::vector<uint8_t> kDebugReply = sim_frame(0, 0, 0x29, 0x80, {0});

namespace {

typedef std::vector<uint8_t> bytes;

// Events from the app bus, kept apart from the main-bus list.
std::vector<bus_event> g_app_events;
// Records each app-bus post under the shared lock.
void on_app_bus(event_handle *, void *, int evtype, const void *data, int size)
{
    std::lock_guard<std::mutex> g(g_lock);
    const uint8_t *p = (const uint8_t *)data;
    g_app_events.push_back({evtype, bytes(p, p + size)});
}

// The value the boot-state hook returns. Setting it to 0 cuts the push short after the status
// frame.
int g_boot_state = 1;
// Counts of calls into the self-check, shutter and dynamic-bc hooks.
int g_self_checks = 0, g_shutter_closes = 0, g_dynamic_bc = 0;
// Sent by the boot-state hook through the quiet sender, so it must be the first frame the GUI
// receives.
const bytes kBootOutcome = sim_frame(13, 9, 5, 0x80); /* stands for the lifecycle's report */

class BootTest : public QueueTest {
protected:
    // Each test starts with default device settings, every readiness hook reporting ready at once,
    // and the video link marked. The boot push and the settings push therefore run without
    // waiting.
    void SetUp() override
    {
        QueueTest::SetUp();
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_app_events.clear();
        }
        ASSERT_EQ(event_create(&app_bus, 30, nullptr), 0);
        ASSERT_EQ(event_receive_register(app_bus, on_app_bus, nullptr), 0);
        media = sim_peer_start(SIM_PEER_MEDIA, nullptr);
        gui = sim_peer_start(SIM_PEER_GUI, nullptr);
        vesk_dev_status_defaults(&qel_dev_status);
        g_boot_state = 1;
        g_self_checks = g_shutter_closes = g_dynamic_bc = 0;
        vesk_msg_hooks hooks = {};
        hooks.vesk_core_uart_ready = [] { return 1; };
        hooks.vesk_core_version_ready = [] { return 1; };
        hooks.vesk_core_self_check = [] { g_self_checks++; };
        hooks.vesk_core_shutter_close = [] { g_shutter_closes++; };
        hooks.vesk_boot_state_publish = [] {
            vesk_msg_send_quiet(0, kBootOutcome.data(), (uint32_t)kBootOutcome.size());
            return g_boot_state;
        };
        hooks.vesk_dynamic_bc_publish = [] { g_dynamic_bc++; };
        hooks.vesk_debug_publish = [] { vesk_msg_send_quiet(0, kDebugReply.data(), (uint32_t)kDebugReply.size()); };
        vesk_msg_set_hooks(&hooks);
        // The mark makes init_MsgTextSet poll the version hook, which answers ready on the first
        // poll.
        voUartInitFinished = 1;
    }
    void TearDown() override
    {
        // The hooks and the mark are cleared so that the other suites see neither.
        vesk_msg_set_hooks(nullptr);
        voUartInitFinished = 0;
        sim_peer_stop(media);
        sim_peer_stop(gui);
        event_destroy(&app_bus);
        QueueTest::TearDown();
    }
    std::vector<bytes> frames(sim_peer *p, size_t n)
    {
        // Waits up to 3 s, then 30 ms more so that any extra frame shows in the result.
        EXPECT_TRUE(sim_peer_wait(p, n, 3000));
        usleep(30000);
        std::vector<bytes> out;
        for (auto &r : sim_peer_received(p)) out.push_back(r.frame);
        return out;
    }
    event_handle *app_bus = nullptr;
    sim_peer *media = nullptr, *gui = nullptr;
};

// The first six bytes: header, length, object, sub, item and flag.
bytes header_of(const bytes &f) { return bytes(f.begin(), f.begin() + 6); }

// The whole boot push reaches the GUI as 10 sound frames in order: boot state, the 105-byte
// status, the 229-byte cursor frame, six 257-byte profiles, then the debug reply.
TEST_F(BootTest, GuiSeesTheWholePushInOrder)
{
    qel_dev_status.ui_ready = qel_dev_status.usb_send_state = 1;
    qel_dev_status.zoom_send_state = qel_dev_status.battery_send_state = 1;
    qel_dev_status.s8VideoMode = 2;
    qel_dev_status.compassParam[0] = -2.9f;
    for (int i = 0; i < 6; i++) qel_ballistics.ballistics[i].gun.bullet.weight = 100.0 + i;
    qel_ir_cursor.u8CurrentGroup = 3;
    Qel_Ui_Param_Send(app_bus);

    auto got = frames(gui, 10);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], kBootOutcome);
    // The length byte is the frame size minus 3: 105 gives 0x66, 229 gives 0xE2 and 257 gives
    // 0xFE.
    EXPECT_EQ(header_of(got[1]), (bytes{0xAA, 0x66, 0x10, 0x00, 0x00, 0x80}));
    ASSERT_EQ(got[1].size(), 105u);
    EXPECT_EQ(got[1][6 + 1], 2);     /* s8VideoMode */
    // -2.9 becomes -2, sent little-endian as FE FF.
    EXPECT_EQ(got[1][6 + 48], 0xFE); /* -2.9 truncated toward zero, */
    EXPECT_EQ(got[1][6 + 49], 0xFF); /* as a 16-bit two's complement */
    // Seven bytes are compared, so the string's terminating zero must be present too.
    EXPECT_EQ(memcmp(&got[1][6 + 79], "v1.0.4", 7), 0);
    EXPECT_EQ(header_of(got[2]), (bytes{0xAA, 0xE2, 0x10, 0x01, 0x00, 0x80}));
    ASSERT_EQ(got[2].size(), 229u);
    EXPECT_EQ(got[2][6], 3);
    // The cursor payload is the first 220 bytes of the cursor struct, copied as they are.
    EXPECT_EQ(memcmp(&got[2][6], &qel_ir_cursor, 220), 0);
    for (uint8_t i = 0; i < 6; i++) {
        const bytes &f = got[3 + i];
        EXPECT_EQ(header_of(f), (bytes{0xAA, 0xFE, 0x10, 0x02, i, 0x80}));
        ASSERT_EQ(f.size(), 257u);
        // Each profile frame carries its index as the item and the first 248 bytes of that
        // profile.
        EXPECT_EQ(memcmp(&f[6], &qel_ballistics.ballistics[i], 248), 0) << (int)i;
    }
    EXPECT_EQ(got[9], kDebugReply);
    for (auto &f : got) EXPECT_TRUE(sim_frame_sound(f));
    EXPECT_EQ(g_dynamic_bc, 1);
    EXPECT_EQ(g_shutter_closes, 1);
    // The version was ready on the first poll, so the self-check hook never ran.
    EXPECT_EQ(g_self_checks, 0); /* the version was already in */
}

// A boot state of 0 sends only the status frame between the boot report and the debug reply.
TEST_F(BootTest, AFailedBootStateSendsOnlyTheStatus)
{
    g_boot_state = 0;
    Qel_Ui_Param_Send(app_bus);
    auto got = frames(gui, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], kBootOutcome);
    EXPECT_EQ(got[1].size(), 105u);
    EXPECT_EQ(got[2], kDebugReply);
}

/* Queues removed and made again (sightd's peers restarted) leave the quiet
 * sender's cached identifier stale: the frame in hand still arrives. */
TEST_F(BootTest, AQuietSendReachesAQueueMadeAgain)
{
    // The first send leaves the quiet sender with a cached queue identifier.
    ASSERT_EQ(vesk_msg_send_quiet(0, kDebugReply.data(), (uint32_t)kDebugReply.size()), 0);
    ASSERT_EQ(frames(gui, 1).size(), 1u);
    sim_peer_stop(gui);
    // IPC_RMID removes the queue; the restarted peer then makes a new one under the same key.
    ASSERT_EQ(msgctl(msgget(MSGQ_KEY_TO_PEERS, 0), IPC_RMID, nullptr), 0);
    gui = sim_peer_start(SIM_PEER_GUI, nullptr);
    ASSERT_NE(gui, nullptr);

    EXPECT_EQ(vesk_msg_send_quiet(0, kBootOutcome.data(), (uint32_t)kBootOutcome.size()), 0);
    const std::vector<bytes> got = frames(gui, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], kBootOutcome);
}

// The version hook answers ready on its fourth poll. The self-check runs once for each of the
// three polls before that.
TEST_F(BootTest, SelfCheckRunsUntilTheCoreVersionIsIn)
{
    static int polls;
    polls = 0;
    vesk_msg_hooks hooks = *vesk_msg_get_hooks();
    // polls 1 to 3 return 0, and the fourth returns 1.
    hooks.vesk_core_version_ready = [] { return ++polls > 3 ? 1 : 0; };
    vesk_msg_set_hooks(&hooks);
    // A boot state of 0 keeps the rest of the push short.
    g_boot_state = 0;
    Qel_Ui_Param_Send(app_bus);
    EXPECT_EQ(g_self_checks, 3);
}

/* The settings push waits for the core's version only once the video link's
 * mark has started the self-check that brings it; without the media process
 * nobody asked, and the push goes on at once. */
TEST_F(BootTest, SettingsPushWaitsForAVersionOnlyOnceOneWasAskedFor)
{
    // Static, so the captureless hook lambda can count its calls.
    static int polls;
    // A marked link takes all 10 polls, because the version never comes. Without the mark, no poll
    // is made.
    const struct {
        const char *what;
        int video_marked;
        int polls;
    } rows[] = {
        {"video link marked, version never comes", 1, 10},
        {"no video mark", 0, 0},
    };
    for (const auto &row : rows) {
        polls = 0;
        vesk_msg_hooks hooks = *vesk_msg_get_hooks();
        // The comma operator counts the poll, then reports not ready.
        hooks.vesk_core_version_ready = [] { return ++polls, 0; };
        vesk_msg_set_hooks(&hooks);
        voUartInitFinished = row.video_marked;
        init_MsgTextSet(app_bus);
        EXPECT_EQ(polls, row.polls) << row.what;
        // The settings go out after the wait in both rows.
        EXPECT_EQ(g_shutter_closes, 1) << row.what << ": the settings still go out";
        g_shutter_closes = 0;
    }
}

// The media process receives ten frames in a fixed order, and the app bus receives the six core
// items.
TEST_F(BootTest, StoredSettingsGoToTheMediaProcessAndTheCore)
{
    Qel_DevStatus *s = &qel_dev_status;
    // Values such as 0x10A check that only the low byte, 10 + i, is sent.
    for (int i = 0; i < 7; i++) s->irParam[i] = 0x100 + 10 + i; /* only the low byte travels */
    s->reticleParam[0] = 4;
    s->s8BallisticReticleColor = 2;
    s->s8ScreenBrightness = 7;
    s->s8VideoOut = 1;
    s->s8MicSwitch = 1;
    s->s8ShotFrontTime = 2;
    s->s8ShotBackTime = 1;
    s->s16ShotThreshold = -2;
    s->s8WaterMarkClosed = 1;
    init_MsgTextSet(app_bus);
    // The reticle frame uses item 0xFF, and the shot threshold -2 arrives as FE FF.
    const std::vector<bytes> media_expected = {
        sim_frame(22, 0, 0xFF, 0, {4, 0}), sim_frame(27, 0, 3, 0, {2, 0}), sim_frame(0, 0, 7, 0, {7}),
        sim_frame(0, 0, 8, 0, {1}),        sim_frame(8, 0, 0, 0, {2}),     sim_frame(0, 0, 26, 0, {1}),
        sim_frame(28, 1, 0xFF, 0, {2}),    sim_frame(28, 2, 0xFF, 0, {1}), sim_frame(28, 3, 0xFF, 0, {0xFE, 0xFF}),
        sim_frame(244, 0, 0x13, 0, {1}),
    };
    auto got = frames(media, media_expected.size());
    EXPECT_EQ(got, media_expected);
    // Every settings frame goes to the media process as record type 32.
    for (auto &r : sim_peer_received(media)) EXPECT_EQ(r.type, 32u);
    /* The core's items, in order, as app-bus event 1. */
    const struct {
        uint8_t item, index;
    } core[] = {{9, 6}, {4, 3}, {1, 0}, {2, 1}, {3, 2}, {8, 4}};
    std::lock_guard<std::mutex> g(g_lock);
    // Six app-bus posts, each event 1 with object 1 and sub 1, in the table's order.
    ASSERT_EQ(g_app_events.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(g_app_events[i].type, 1);
        EXPECT_EQ(g_app_events[i].data, sim_frame(1, 1, core[i].item, 0, {(uint8_t)(10 + core[i].index), 0}));
    }
}

// updateReticlePointToMedia sends only when the position or offsets differ from the copy kept of
// the last send. After sending, it updates that copy.
TEST_F(BootTest, ReticlePointOnlyWhenItChanged)
{
    Qel_DevStatus *s = &qel_dev_status;
    s->s16ReticlePositionX = 0x0140;
    s->s16ReticlePositionY = 0x00F0;
    s->f32ReticleOffsetX = 0.5f;
    s->f32ReticleOffsetY = -0.25f;
    // X 0x0140 and Y 0x00F0 go little-endian, then 0.5f as 00 00 00 3F and -0.25f as 00 00 80 BE.
    const bytes point =
        sim_frame(22, 3, 0xFF, 0, {0x40, 0x01, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBE});
    updateReticlePointToMedia(app_bus);
    // The second call finds the copy unchanged and sends nothing.
    updateReticlePointToMedia(app_bus); /* unchanged: nothing */
    s->f32ReticleOffsetY = -0.5f;
    updateReticlePointToMedia(app_bus);
    auto got = frames(media, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], point);
    // Byte 17 is the last byte of the Y offset; -0.5f ends in 0xBF.
    EXPECT_EQ(got[1][17], 0xBF); /* -0.5 = 00 00 00 BF */
    // The copy now holds the new offset, so an equal value later sends nothing.
    EXPECT_EQ(s->f32ReticleOffsetYMedia, -0.5f);
}

// The quick push sends the point, the video mode (object 0, item 0) and the ballistic switch
// (object 27). Two calls give six frames.
TEST_F(BootTest, QuickPushSendsPointVideoModeAndBallisticSwitch)
{
    Qel_DevStatus *s = &qel_dev_status;
    s->s16ReticlePositionX = -3; /* negative positions as two's complement */
    s->s8VideoMode = 1;
    qel_ballistics.ballistics[0].ballistics_sw = 1;
    Qel_Media_Param_Send_Quick(app_bus);
    Qel_Media_Param_Send_Quick(app_bus); /* regardless of change */
    auto got = frames(media, 6);
    ASSERT_EQ(got.size(), 6u);
    // 0x12 = 21 - 3 gives the 21-byte point frame, object 0x16, sub 3, item 0xFF and flag 0.
    EXPECT_EQ(header_of(got[0]), (bytes{0xAA, 0x12, 0x16, 0x03, 0xFF, 0x00}));
    // -3 goes as FD FF.
    EXPECT_EQ(got[0][6], 0xFD);
    EXPECT_EQ(got[0][7], 0xFF);
    EXPECT_EQ(got[1], sim_frame(0, 0, 0, 0, {1}));
    EXPECT_EQ(got[2], sim_frame(27, 0, 0, 0, {1}));
    // The second push repeats the point although nothing changed.
    EXPECT_EQ(got[3], got[0]);
}

TEST_F(BootTest, ShotVideoReadyAndBusBuilders)
{
    ASSERT_EQ(sendShotVideoReadyToUI(), 1);
    auto got = frames(gui, 1);
    ASSERT_EQ(got.size(), 1u);
    // A frame with no payload, sent to the GUI as record type 33.
    EXPECT_EQ(got[0], (bytes{0xAA, 0x06, 0x1C, 0x08, 0xFF, 0x80, 0x53, 0xEB, 0xAA}));
    EXPECT_EQ(sim_peer_received(gui)[0].type, 33u);
    /* The image request as if from the GUI goes to the main bus. */
    ASSERT_EQ(usual_MsgTextSend(bus, 14, 3), 0);
    ASSERT_TRUE(wait_events(1));
    EXPECT_EQ(events()[0].type, 4);
    EXPECT_EQ(events()[0].data, sim_frame(0, 0, 14, 0, {3}));
    // pip_MsgTextSend ignores the bus and queues object 21 to the media process, returning 1.
    ASSERT_EQ(pip_MsgTextSend(app_bus, 1, 2, 3, 4), 1);
    auto m = frames(media, 1);
    EXPECT_EQ(m[0], sim_frame(21, 1, 2, 0, {3, 4}));
}

} // namespace
