// The routers as the GUI stand-in and the modules on the app bus see them.
#include "notifier.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

#include "ballistic_request.h"
#include "hold_check.h"
#include "qel_dev_status.h"
#include "sim_peer.h"
#include "vesk_msg.h"

namespace {

// Every frame and event payload in these tests is a plain byte vector, so one received frame can
// be compared whole against an expected frame with EXPECT_EQ.
typedef std::vector<uint8_t> bytes;

// The fixture gives each test a zeroed device status, an initialised message-event layer and a
// running GUI peer. It then turns whatever the GUI peer receives for one action into a list of
// frames.
class RouterTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite and must return 0, or no test of the suite runs.
    static void SetUpTestSuite() { ASSERT_EQ(sim_peer_private_ipc(), 0); }
    void SetUp() override
    {
        // The routers read flags from qel_dev_status, such as the compass switch and the factory
        // flag. Zeroing the whole record gives every test the same starting point, with each flag
        // off.
        memset(&qel_dev_status, 0, sizeof(qel_dev_status));
        // The message-event layer is set up before the GUI peer starts, and TearDown undoes the
        // two in reverse order.
        ASSERT_EQ(Qel_MsgEvent_Init(nullptr), 0);
        gui = sim_peer_start(SIM_PEER_GUI, nullptr);
        ASSERT_NE(gui, nullptr);
    }
    // The peer is stopped before the message-event layer is torn down, the reverse of SetUp's
    // order.
    void TearDown() override
    {
        sim_peer_stop(gui);
        Qel_MsgEvent_Deinit();
    }
    /* What the GUI receives for one module event: nothing, or one frame.
     * A marker frame sent after it shows that nothing else came first. */
    std::vector<bytes> gui_frames_for(const bytes &event, int evtype = MAIN_NOTIFIER_UI)
    {
        // The module event goes to notifier_ui exactly as a bus delivery would. Its type defaults
        // to MAIN_NOTIFIER_UI, so only OnlyEventBitOneIsRouted passes any other type.
        return gui_frames_of([&] { notifier_ui(nullptr, nullptr, evtype, event.data(), (int)event.size()); });
    }
    // The action runs first, then a marker frame is sent on the same path to the GUI. Frames reach
    // the peer in order, so everything before the marker came from the action.
    std::vector<bytes> gui_frames_of(const std::function<void()> &act)
    {
        // Frames left over from an earlier row are dropped here, so they cannot be counted against
        // this action.
        sim_peer_clear(gui);
        act();
        // Object 8 is one the GUI report router drops (see "unrouted state"). This marker is sent
        // straight through Msgtext_App_To_Ui, though, so it never passes through the router under
        // test.
        const bytes marker = sim_frame(8, 0xEE, 0xEE, 0x80);
        Msgtext_App_To_Ui(33, (uint32_t)marker.size(), marker.data());
        std::vector<bytes> out;
        // Polls up to 2000 times with a 1 ms sleep, about two seconds, before counting the marker
        // as lost.
        for (int i = 0; i < 2000; i++) {
            auto got = sim_peer_received(gui);
            // The batch is taken only once its last frame is the marker. A partial batch with the
            // marker still in flight keeps the loop going.
            if (!got.empty() && got.back().frame == marker) {
                // Every frame before the marker counts as the action's own and must have the
                // message type 33 that the marker itself uses.
                for (size_t k = 0; k + 1 < got.size(); k++) {
                    EXPECT_EQ(got[k].type, 33u);
                    out.push_back(got[k].frame);
                }
                return out;
            }
            usleep(1000);
        }
        // If the marker never arrives, the test fails, and the frames returned so far are empty.
        ADD_FAILURE() << "marker never arrived";
        return out;
    }
    // Owned by the fixture: created in SetUp and stopped in TearDown.
    sim_peer *gui = nullptr;
};

// One row of the report table: a module event, the single GUI frame it should give, and the
// compass switch that is set before it is sent.
struct report_row {
    const char *what;
    bytes event;
    bytes frame; /* empty: no frame */
    // The value written to s8CompassSwitch before the row's event. Only the compass rows depend on
    // it.
    int compass_switch;
};

// The table also shows how the router reshapes events. A one-byte image payload is widened to two
// bytes ({9} gives {9, 0}). A range event may carry no payload, while an image event without one
// is dropped. Compass needs the switch at 1, sub 0 and four payload bytes. Zoom ring events (245)
// come out as infrared object 1 frames, and only with two payload bytes.
TEST_F(RouterTest, ModuleReportsBecomeGuiFrames)
{
    // Counted rows: byte 1 is a count n equal to the number of bytes from itself to the end. For
    // example, gps {10, 5, 1, 2, 0x33, 0x44} gives sub 1, item 2 and the n - 3 = 2 bytes {0x33,
    // 0x44}. A count below 3, or one past the event's end, gives nothing. Object 15: byte 3
    // becomes the item, and the payload is bytes 1 and 2 followed by two zeros, or by bytes 4 and
    // 5 when the event has six bytes. So {15, 1, 2, 3, 4, 5} gives item 3 and payload {1, 2, 4,
    // 5}.
    const report_row rows[] = {
        {"image", {0, 1, 2, 9}, sim_frame(0, 1, 2, 0x80, {9, 0}), 0},
        {"infrared", {1, 3, 4, 5}, sim_frame(1, 3, 4, 0x80, {5}), 0},
        {"bad pixel", {24, 1, 2, 3}, sim_frame(24, 1, 2, 0x80, {3}), 0},
        {"lid", {25, 0, 1, 1}, sim_frame(25, 0, 1, 0x80, {1}), 0},
        {"range", {4, 1, 2, 0x10, 0x27, 0, 0}, sim_frame(4, 1, 2, 0x80, {0x10, 0x27, 0, 0}), 0},
        {"range without payload", {4, 1, 2}, sim_frame(4, 1, 2, 0x80), 0},
        {"compass", {6, 0, 7, 1, 2, 3, 4}, sim_frame(6, 0, 7, 0x80, {1, 2, 3, 4}), 1},
        {"compass, display off", {6, 0, 7, 1, 2, 3, 4}, {}, 0},
        {"compass, sub 1", {6, 1, 7, 1, 2, 3, 4}, {}, 1},
        {"compass, short event", {6, 0, 7, 1, 2}, {}, 1},
        {"gps, counted", {10, 5, 1, 2, 0x33, 0x44}, sim_frame(10, 1, 2, 0x80, {0x33, 0x44}), 0},
        {"self test, no payload", {11, 3, 5, 2}, sim_frame(11, 5, 2, 0x80), 0},
        {"update, counted", {26, 4, 1, 0, 99}, sim_frame(26, 1, 0, 0x80, {99}), 0},
        {"counted, n below 3", {26, 2, 1, 0}, {}, 0},
        {"counted, n past the event", {26, 9, 1, 0, 1}, {}, 0},
        {"battery", {15, 0x20, 0x03, 0}, sim_frame(15, 0, 0, 0x80, {0x20, 0x03, 0, 0}), 0},
        {"usb", {15, 1, 0, 1}, sim_frame(15, 0, 1, 0x80, {1, 0, 0, 0}), 0},
        {"six-byte voltage", {15, 1, 2, 3, 4, 5}, sim_frame(15, 0, 3, 0x80, {1, 2, 4, 5}), 0},
        {"zoom ring as infrared", {245, 1, 16, 0x90, 0x01}, sim_frame(1, 1, 16, 0x80, {0x90, 0x01}), 0},
        {"zoom ring, short", {245, 1, 16, 0x90}, {}, 0},
        {"image, short", {0, 1, 2}, {}, 0},
        {"unrouted object", {3, 1, 2, 3}, {}, 0},
        {"unrouted state", {8, 1, 2, 3}, {}, 0},
    };
    // Rows run in order inside one test. Each row sets the compass switch again, so no row depends
    // on the one before it.
    for (const report_row &r : rows) {
        qel_dev_status.s8CompassSwitch = (char)r.compass_switch;
        auto got = gui_frames_for(r.event);
        // An empty expected frame means the marker must be the first thing the GUI receives.
        if (r.frame.empty()) {
            EXPECT_TRUE(got.empty()) << r.what;
        } else {
            ASSERT_EQ(got.size(), 1u) << r.what;
            EXPECT_EQ(got[0], r.frame) << r.what;
        }
    }
}

// MAIN_NOTIFIER_APP alone gives nothing, and UI and APP together give one frame. -1 sets every bit
// yet is expected to give nothing, so a bit test alone does not decide the routing.
TEST_F(RouterTest, OnlyEventBitOneIsRouted)
{
    const bytes image = {0, 1, 2, 9};
    EXPECT_TRUE(gui_frames_for(image, MAIN_NOTIFIER_APP).empty());
    EXPECT_TRUE(gui_frames_for(image, -1).empty());
    EXPECT_EQ(gui_frames_for(image, MAIN_NOTIFIER_UI | MAIN_NOTIFIER_APP).size(), 1u);
}

// The frame is six bytes longer than its event. The event length is the only thing changed, so the
// second send fails on size alone.
TEST_F(RouterTest, NoFrameLongerThanItsLengthByte)
{
    /* A range event of 252 bytes makes a 258-byte frame; 253 would wrap. */
    bytes event(252, 0x11);
    // Object 4 is the range report, which takes a payload of any length (see the rows above). Here
    // the 249 bytes after the header all go into the frame.
    event[0] = 4;
    auto got = gui_frames_for(event);
    ASSERT_EQ(got.size(), 1u);
    // 252 event bytes plus six gives 258.
    EXPECT_EQ(got[0].size(), 258u);
    EXPECT_TRUE(sim_frame_sound(got[0]));
    // At 253 event bytes the frame would be 259 bytes, and the router sends nothing rather than a
    // frame whose length byte has wrapped.
    event.push_back(0x11);
    EXPECT_TRUE(gui_frames_for(event).empty());
}

/* The key report table: key code, then the GUI codes of short, long and
 * long-release presses. */
struct key_row {
    // The three GUI codes are sent for presses 2 (long), 3 (release) and 0, 1 or 7 (short), as the
    // presses table in KeyTable maps them.
    uint8_t key;
    uint8_t shortp, longp, release;
};
// Keys 9, 10 and 11 give the same code for every kind of press.
const key_row kKeys[] = {
    {2, 0, 1, 2},    {3, 3, 4, 5},    {8, 6, 7, 8},     {6, 12, 13, 14}, {7, 15, 16, 17},  {4, 23, 24, 25},
    {5, 32, 33, 34}, {1, 35, 36, 37}, {10, 18, 18, 18}, {9, 20, 20, 20}, {11, 21, 21, 21},
};

// A key reaches the GUI as object 7 with sub and item 0 and the single GUI code as its payload.
bytes key_frame(uint8_t code) { return sim_frame(7, 0, 0, 0x80, {code}); }

// Key events are {7, key, press, double}. A byte 3 of 1 marks a double press, which overrides the
// press byte.
TEST_F(RouterTest, KeyTable)
{
    for (const key_row &k : kKeys) {
        const struct {
            uint8_t press;
            uint8_t code;
        } presses[] = {{0, k.shortp}, {1, k.shortp}, {2, k.longp}, {3, k.release}, {7, k.shortp}};
        for (auto p : presses) {
            auto got = gui_frames_for({7, k.key, p.press, 0});
            ASSERT_EQ(got.size(), 1u) << "key " << (int)k.key << " press " << (int)p.press;
            EXPECT_EQ(got[0], key_frame(p.code)) << "key " << (int)k.key << " press " << (int)p.press;
        }
        /* A double press is the power key's own code, 255 for any other. */
        auto twice = gui_frames_for({7, k.key, 0, 1});
        // Power key 8 gives 19 for a double press, and every other listed key gives 255.
        ASSERT_EQ(twice.size(), 1u);
        EXPECT_EQ(twice[0], key_frame(k.key == 8 ? 19 : 255)) << "key " << (int)k.key;
    }
    // Key 12 is in no row of the table. Its lookup prints the exact line captured here and sends
    // no frame.
    testing::internal::CaptureStdout();
    auto unknown = gui_frames_for({7, 12, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "keyHandlerToUi: key code 12 not found.\n");
    EXPECT_TRUE(unknown.empty());
}

// In factory mode only the power key's long press (7) and its release (8), the long and release
// codes from kKeys' key 8 row, get through. A short press, a double press and every other key are
// dropped.
TEST_F(RouterTest, FactoryModePassesOnlyPowerHoldAndRelease)
{
    // The flag stays set until the next test's SetUp zeroes qel_dev_status.
    qel_dev_status.is_factory = 1;
    const struct {
        bytes event;
        int code; /* -1: dropped */
    } rows[] = {
        {{7, 8, 0, 0}, -1}, {{7, 8, 2, 0}, 7},  {{7, 8, 3, 0}, 8},   {{7, 8, 2, 1}, -1},
        {{7, 2, 2, 0}, -1}, {{7, 1, 0, 0}, -1}, {{7, 10, 2, 0}, -1},
    };
    for (auto &r : rows) {
        auto got = gui_frames_for(r.event);
        // A code of -1 means the event must give no frame at all.
        if (r.code < 0) {
            EXPECT_TRUE(got.empty()) << (int)r.event[1] << "/" << (int)r.event[2];
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], key_frame((uint8_t)r.code));
        }
    }
}

// virtualKeyHandlerToUi is called directly rather than through notifier_ui. Even a null pointer
// with size 0 must send nothing.
TEST_F(RouterTest, VirtualKeysSendNothing)
{
    /* No key source on this scope reports virtual keys: whatever the event,
     * the GUI gets no key frame from it. */
    const bytes events[] = {{7, 8, 0, 0}, {7, 2, 2, 0}, {7, 8, 0, 1}, {7, 99, 0, 0}, {7}};
    for (const bytes &e : events) {
        auto got = gui_frames_of([&] { virtualKeyHandlerToUi(e.data(), (int)e.size()); });
        EXPECT_TRUE(got.empty()) << sim_hex(e);
    }
    EXPECT_TRUE(gui_frames_of([] { virtualKeyHandlerToUi(nullptr, 0); }).empty());
}

/* ---- the link peers' routers ---- */

std::mutex g_lock;
// Shared by the link-router test and CommandTest, and written from the bus's delivery thread, so
// each access goes through g_lock.
std::vector<std::pair<int, bytes>> g_app;

// The receive callback for the app bus. It stores the event type and a copy of the payload, so the
// sender's buffer can be reused afterwards.
void on_app_bus(event_handle *, void *, int evtype, const void *data, int size)
{
    std::lock_guard<std::mutex> g(g_lock);
    const uint8_t *p = (const uint8_t *)data;
    g_app.push_back({evtype, bytes(p, p + size)});
}

// notifier_init creates both buses itself. Frames sent on the main bus must reach the app bus
// under the module event of their own link: HTTP frames under 244 and BLE frames under 29. A frame
// sent on the wrong link's event, or one that fails its check, is dropped.
TEST(LinkRouters, HttpAndBleFramesReachTheirModule)
{
    event_handle *main_bus = nullptr, *app_bus = nullptr;
    // Both handles come back from notifier_init. The test destroys them itself at the end.
    ASSERT_EQ(notifier_init(&main_bus, &app_bus), 0);
    // Registered before any send, so no routed event is missed.
    ASSERT_EQ(event_receive_register(app_bus, on_app_bus, nullptr), 0);
    auto phone = sim_http_command(8, {1});
    auto wind = sim_ble_wind(300);
    auto bad = phone;
    // Flipping one bit three bytes from the end leaves the frame's length right but makes it
    // unsound.
    bad[bad.size() - 3] ^= 1;
    const struct {
        int evtype;
        bytes frame;
        int app_event; /* 0: dropped */
    } rows[] = {
        {MAIN_NOTIFIER_HTTP, phone, 244}, {MAIN_NOTIFIER_HTTP, wind, 0}, {MAIN_NOTIFIER_HTTP, bad, 0},
        {MAIN_NOTIFIER_BLE, wind, 29},    {MAIN_NOTIFIER_BLE, phone, 0}, {MAIN_NOTIFIER_APP, phone, 0},
    };
    // The BLE state frame is expected to reach the app bus after every row, so each row adds one
    // marker event, plus one more when its frame is routed.
    const bytes marker = sim_ble_state(1);
    size_t expected = 0;
    for (auto &r : rows) {
        event_broadcast_send(main_bus, r.evtype, r.frame.data(), (int)r.frame.size(), 100);
        event_broadcast_send(main_bus, MAIN_NOTIFIER_BLE, marker.data(), (int)marker.size(), 100);
        // expected is a running total across rows, because g_app is never cleared in this test.
        expected += r.app_event ? 2 : 1;
        // Waits up to about two seconds for the total. The assertion below then catches a
        // shortfall and any extra event.
        for (int i = 0; i < 2000; i++) {
            std::lock_guard<std::mutex> g(g_lock);
            if (g_app.size() >= expected) break;
            usleep(1000);
        }
        std::lock_guard<std::mutex> g(g_lock);
        ASSERT_EQ(g_app.size(), expected);
        if (r.app_event) {
            // The routed event arrives before the marker, so it sits second from the end.
            EXPECT_EQ(g_app[expected - 2].first, r.app_event);
            EXPECT_EQ(g_app[expected - 2].second, r.frame);
        }
    }
    // Removes the routers from the main bus while the bus itself stays open, so the marker sent
    // next has nowhere to go.
    notifier_unregister(main_bus);
    /* With the routers gone nothing reaches the app bus. */
    event_broadcast_send(main_bus, MAIN_NOTIFIER_BLE, marker.data(), (int)marker.size(), 100);
    // A fixed 20 ms wait, since nothing can signal that an event did not arrive.
    usleep(20000);
    {
        std::lock_guard<std::mutex> g(g_lock);
        EXPECT_EQ(g_app.size(), expected);
    }
    // Both buses are destroyed here, so no other test sees these handles.
    event_destroy(&main_bus);
    event_destroy(&app_bus);
}

} // namespace

/* ---- the command router ---- */

#include <math.h>

#include <functional>
#include <string>

#include "iniparser_handler.h"
#include "msg_media.h"
#include "save_handlers.h"
#include "vesk_persist.h"

/* The persistence service and the settings setters as the router meets
 * them: each call is written down, edit sections can be refused. */
static std::mutex g_calls_lock;
// The stub functions below append one line per call. Tests compare the list in order, so the order
// of the router's calls is part of what is checked.
static std::vector<std::string> g_calls;
// Returned by vesk_persist_edit_begin. A nonzero value, such as -EBUSY, refuses the edit section.
static int g_edit_result = 0;
// The number of edit sections open right now. It only rises when an edit begins with g_edit_result
// 0.
static int g_edits_open = 0;
// Recursive, so the profile lock may be taken again by code that already holds it.
static std::recursive_mutex g_profiles;
// A copy of each snapshot the router stages, in order. Tests count these copies to tell a stored
// change from a refused one.
static std::vector<vesk_persist_profiles> g_staged;
static std::vector<int> g_rests; /* each call that begins (kept) or ends (-1) a rest */

// g_calls is read by the test thread in observe, so each append takes the same lock.
static void note(const std::string &call)
{
    std::lock_guard<std::mutex> g(g_calls_lock);
    g_calls.push_back(call);
}
// A call line is the name followed by sim_hex of the frame's bytes. The call() helper below builds
// the same string for the expected side.
static std::string frame_call(const char *name, const uint8_t *f, size_t n)
{
    return std::string(name) + " " + sim_hex(std::vector<uint8_t>(f, f + n));
}
// Counts the section as open only when it is granted. A refused begin must not be paired with
// vesk_persist_edit_end.
int vesk_persist_edit_begin(void)
{
    if (g_edit_result == 0) g_edits_open++;
    return g_edit_result;
}
void vesk_persist_edit_end(void) { g_edits_open--; }
void vesk_profiles_lock(void) { g_profiles.lock(); }
void vesk_profiles_unlock(void) { g_profiles.unlock(); }
void vesk_persist_rest_ballistics_switch(int kept) { g_rests.push_back(kept); }
// Checks that staging happens inside exactly one open edit section, then keeps a copy of the
// snapshot.
int vesk_persist_stage_profiles(const vesk_persist_profiles *snapshot)
{
    EXPECT_EQ(g_edits_open, 1) << "staged outside an edit section";
    g_staged.push_back(*snapshot);
    return 0;
}
// Recorded so tests can check that a save-all forces the write.
int vesk_persist_checkpoint(void)
{
    note("checkpoint");
    return 0;
}
/* What the settings handlers answer: -1 stands for a value out of range. */
static int g_save_result = 0;
// Like the other two SaveSet stubs, this one records the frame it was given and answers
// g_save_result. -1 makes the router treat the value as refused.
int usualSaveSet(const uint8_t *frame, size_t size)
{
    note(frame_call("usualSaveSet", frame, size));
    return g_save_result;
}
int shootSaveSet(const uint8_t *frame, size_t size)
{
    note(frame_call("shootSaveSet", frame, size));
    return g_save_result;
}
int reticleSaveSet(const uint8_t *frame, size_t size)
{
    note(frame_call("reticleSaveSet", frame, size));
    return g_save_result;
}
// The key, value and defaults flag are recorded in the order they were passed.
void Qel_DevStatusSet(const char *key, int value, int to_defaults)
{
    note(std::string("Qel_DevStatusSet ") + key + " " + std::to_string(value) + " " + std::to_string(to_defaults));
}
void tevi_ir_save(int value, int index, int to_defaults)
{
    note("tevi_ir_save " + std::to_string(value) + " " + std::to_string(index) + " " + std::to_string(to_defaults));
}
void Qel_EEPROMParam_Save(void) { note("Qel_EEPROMParam_Save"); }
/* The store's own range check refuses what the handlers refuse. */
int vesk_ini_value_ok(const char *, const char *, int) { return g_save_result == 0; }
/* The hold a profile gives is solved with debug output off and the
 * profile's own coefficient. */
int vesk_debug_enabled(void) { return 0; }
// With the dynamic coefficient off, a profile's hold rests on that profile's own coefficient.
int vesk_dynamic_bc_get(void) { return 0; }

namespace {

// What one action caused on each path: frames to the media, GUI and HTTP peers, events on the app
// bus, and the stub calls.
struct seen {
    std::vector<bytes> media, gui, http;
    std::vector<std::pair<int, bytes>> app;
    std::vector<std::string> calls;
};

// Extends RouterTest with media and HTTP peers, a private app bus, default device status and hooks
// that record their calls. It routes one GUI frame through notifier_app and collects what it
// causes on every path.
class CommandTest : public RouterTest {
protected:
    void SetUp() override
    {
        RouterTest::SetUp();
        // Started after the GUI peer, and stopped in TearDown before RouterTest tears down the GUI
        // peer.
        media = sim_peer_start(SIM_PEER_MEDIA, nullptr);
        http = sim_peer_start(SIM_PEER_HTTP, nullptr);
        // This app bus belongs to the fixture and is not one made by notifier_init. It is handed
        // to notifier_app on each route, and on_app_bus records what arrives on it.
        ASSERT_EQ(event_create(&app_bus, 30, nullptr), 0);
        ASSERT_EQ(event_receive_register(app_bus, on_app_bus, nullptr), 0);
        // Defaults are laid over the record RouterTest::SetUp has just zeroed. The cursor and
        // ballistics records are zeroed outright.
        vesk_dev_status_defaults(&qel_dev_status);
        memset(&qel_ir_cursor, 0, sizeof(qel_ir_cursor));
        memset(&qel_ballistics, 0, sizeof(qel_ballistics));
        g_edit_result = 0;
        g_save_result = 0;
        g_staged.clear();
        g_rests.clear();
        // Hooks not set here stay null.
        vesk_msg_hooks hooks = {};
        hooks.vesk_core_self_check = [] { note("self_check"); };
        hooks.vesk_core_save_config = [] { note("save_config"); };
        hooks.vesk_core_set_scene = [](int scene) { note("scene " + std::to_string(scene)); };
        hooks.vesk_boot_state_publish = [] {
            note("boot_state");
            return 1;
        };
        hooks.vesk_lifecycle_request_kind = [](int kind) { note("lifecycle " + std::to_string(kind)); };
        // Claims a frame only when byte 4 is 0x29. The row whose item is 0x29 depends on this
        // check to expect no save and no forward.
        hooks.vesk_debug_handle_ui = [](const uint8_t *f, size_t n) { return n > 4 && f[4] == 0x29 ? 1 : 0; };
        hooks.vesk_debug_publish = [] { note("debug_publish"); };
        hooks.vesk_dynamic_bc_publish = [] { note("dynamic_bc_publish"); };
        // Installed last, once every hook is filled in.
        vesk_msg_set_hooks(&hooks);
    }
    void TearDown() override
    {
        // Clears the hooks before the peers stop. voUartInitFinished is reset because the "video
        // link ready" row sets it to 1.
        vesk_msg_set_hooks(nullptr);
        voUartInitFinished = 0;
        event_destroy(&app_bus);
        sim_peer_stop(media);
        sim_peer_stop(http);
        RouterTest::TearDown();
    }
    /* Everything one frame from the GUI causes, up to a marker on every path. */
    seen route(const bytes &frame)
    {
        // The frame goes to notifier_app as a MAIN_NOTIFIER_APP event carrying the fixture's app
        // bus.
        return observe([&] { notifier_app(nullptr, app_bus, MAIN_NOTIFIER_APP, frame.data(), (int)frame.size()); });
    }
    // Clears every peer, the app log and the call log, runs the action, and then sends a marker on
    // each of the four paths. Each path's list is what came before its marker.
    seen observe(const std::function<void()> &act)
    {
        sim_peer_clear(media);
        sim_peer_clear(gui);
        sim_peer_clear(http);
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_app.clear();
        }
        {
            std::lock_guard<std::mutex> g(g_calls_lock);
            g_calls.clear();
        }
        // Every stub call made while the action runs lands in g_calls, so it is kept in s.calls.
        act();
        // The same marker is used on every path, each with that path's own message type: 33 for
        // the GUI, 32 for media, 48 for HTTP and 255 on the app bus.
        const bytes marker = sim_frame(8, 0xEE, 0xEE, 0x80);
        Msgtext_App_To_Ui(33, (uint32_t)marker.size(), marker.data());
        Msgtext_App_To_Media(32, (uint32_t)marker.size(), marker.data());
        Msgtext_App_To_Http(48, (uint32_t)marker.size(), marker.data());
        event_broadcast_send(app_bus, 255, marker.data(), (int)marker.size(), 100);
        seen s;
        s.media = until_marker(media, marker);
        s.gui = until_marker(gui, marker);
        s.http = until_marker(http, marker);
        // Once the last app event has type 255, the events before it are the action's.
        for (int i = 0; i < 2000; i++) {
            std::lock_guard<std::mutex> g(g_lock);
            if (!g_app.empty() && g_app.back().first == 255) {
                // Everything but the trailing marker is kept.
                s.app.assign(g_app.begin(), g_app.end() - 1);
                break;
            }
            // Unlike until_marker, this loop does not sleep between tries.
            usleep(0);
        }
        std::lock_guard<std::mutex> g(g_calls_lock);
        s.calls = g_calls;
        return s;
    }
    // Gives the same result as RouterTest::gui_frames_of, for any peer, but without the
    // message-type check.
    std::vector<bytes> until_marker(sim_peer *p, const bytes &marker)
    {
        for (int i = 0; i < 2000; i++) {
            auto got = sim_peer_received(p);
            if (!got.empty() && got.back().frame == marker) {
                std::vector<bytes> out;
                for (size_t k = 0; k + 1 < got.size(); k++) out.push_back(got[k].frame);
                return out;
            }
            usleep(1000);
        }
        ADD_FAILURE() << "marker never arrived";
        return {};
    }
    event_handle *app_bus = nullptr;
    sim_peer *media = nullptr, *http = nullptr;
};

// GUI requests carry 0 in the fourth header position, while the module reports above carry 0x80.
bytes req(uint8_t obj, uint8_t sub, uint8_t item, const bytes &payload)
{
    return sim_frame(obj, sub, item, 0, payload);
}
// The float's four bytes in host order, as the router reads a float value from a frame.
bytes f32(float f)
{
    uint8_t b[4];
    memcpy(b, &f, 4);
    return bytes(b, b + 4);
}
// Builds the same string as frame_call, for comparison with g_calls.
std::string call(const char *name, const bytes &f) { return name + std::string(" ") + sim_hex(f); }

// One routed frame with everything it must cause. An empty list means that path gets nothing.
struct route_row {
    const char *what;
    bytes frame;
    std::vector<bytes> media, gui, http;
    int app_event; /* -1: none; the app bus gets the frame itself */
    std::vector<std::string> calls;
};

// The rows also show what the router changes before forwarding. Visible brightness is clamped, so
// sub 0 turns 0 into 1 and sub 1 turns 15 into 10, while sub 2 passes unchanged. A recording
// request with {0} tells HTTP {1}, and {1} tells it {0}. A shot threshold of 4 reaches the media
// process as {150, 0}.
TEST_F(CommandTest, EachObjectGoesWhereItBelongs)
{
    // Both image frames are stored, but only item 7 is also passed to the media process.
    const bytes image7 = req(0, 0, 7, {5});
    const bytes image3 = req(0, 0, 3, {5});
    const bytes ir = req(1, 1, 2, {5, 0});
    const bytes ir16 = req(1, 1, 16, {1, 0});
    const bytes visible_low = req(2, 0, 1, {0, 0});
    const bytes visible_high = req(2, 1, 1, {15, 0});
    const bytes visible_other = req(2, 2, 1, {15, 0});
    const bytes pip = req(21, 0, 1, {1, 0});
    const bytes tap_rec = req(23, 0, 0, {0});
    const bytes tap_stop = req(23, 0, 0, {1});
    // The replay frame count and the reticle report are frames that come from the media process,
    // and they are forwarded to the GUI unchanged.
    const bytes tap_frames = sim_media_replay_frames(2, 300);
    const bytes shot_trigger = sim_media_shot_trigger();
    const bytes shot_done = sim_media_shot_done();
    const bytes shot_req6 = req(28, 6, 0xFF, {0});
    const bytes shot_front = req(28, 1, 0xFF, {2});
    const bytes shot_thresh = req(28, 3, 0xFF, {4});
    const bytes reticle_report = sim_media_reticle_report(3, 0xFF, {1, 2, 3, 4});
    // A row with app_event 1, 4, 5, 6 or 26 expects the frame itself on the app bus under that
    // event. The infrared, bad pixel and lid rows all use event 1.
    const route_row rows[] = {
        {"image, stored and passed on", image7, {image7}, {}, {}, 0, {call("usualSaveSet", image7)}},
        {"image, stored only", image3, {}, {}, {}, 0, {call("usualSaveSet", image3)}},
        {"image, short", req(0, 0, 7, {}), {}, {}, {}, -1, {}},
        {"image, eeprom", req(0, 30, 0xFF, {}), {}, {}, {}, -1, {"Qel_EEPROMParam_Save"}},
        {"debug request is the debug switch's", req(0, 0, 0x29, {1}), {}, {}, {}, -1, {}},
        {"infrared to the core", ir, {}, {}, {}, 1, {}},
        {"infrared item 16", ir16, {ir16}, {}, {}, -1, {}},
        {"video link ready", sim_media_video_ready(), {}, {}, {}, -1, {"self_check"}},
        {"strong-light protection", req(1, 5, 8, {1}), {}, {}, {}, -1, {"tevi_ir_save 1 4 0"}},
        {"visible, clamped up", visible_low, {req(2, 0, 1, {1, 0})}, {}, {}, -1, {}},
        {"visible, clamped down", visible_high, {req(2, 1, 1, {10, 0})}, {}, {}, -1, {}},
        {"visible, other sub", visible_other, {visible_other}, {}, {}, -1, {}},
        {"low light dropped", req(3, 0, 0, {1}), {}, {}, {}, -1, {}},
        {"key dropped", req(7, 0, 0, {1}), {}, {}, {}, -1, {}},
        {"audio dropped", req(17, 0, 0, {1}), {}, {}, {}, -1, {}},
        {"rangefinder", req(4, 1, 0, {1}), {}, {}, {}, 4, {}},
        {"wi-fi", req(5, 1, 0, {1}), {}, {}, {}, 5, {}},
        {"compass", req(6, 2, 0, {1}), {}, {}, {}, 6, {}},
        {"bad pixel to the core", req(24, 1, 0, {1}), {}, {}, {}, 1, {}},
        {"lid to the core", req(25, 1, 0, {1}), {}, {}, {}, 1, {}},
        {"update", req(26, 1, 0, {1}), {}, {}, {}, 26, {}},
        {"picture in picture", pip, {pip}, {}, {}, -1, {}},
        {"reticle report from media", reticle_report, {}, {reticle_report}, {}, -1, {}},
        {"recording starts", tap_rec, {tap_rec}, {}, {sim_frame(244, 0, 15, 0, {1})}, -1, {}},
        {"recording stops", tap_stop, {tap_stop}, {}, {sim_frame(244, 0, 15, 0, {0})}, -1, {}},
        {"replay frame count", tap_frames, {}, {tap_frames}, {}, -1, {}},
        {"shot trigger", shot_trigger, {}, {shot_trigger}, {sim_frame(244, 0, 16, 0, {1})}, -1, {}},
        {"shot done", shot_done, {}, {}, {sim_frame(244, 0, 16, 0, {0})}, -1, {}},
        {"shot video request", shot_req6, {shot_req6}, {}, {}, -1, {}},
        {"shot setting", shot_front, {shot_front}, {}, {}, -1, {call("shootSaveSet", shot_front)}},
        {"shot threshold",
         shot_thresh,
         {sim_frame(28, 3, 0xFF, 0, {150, 0})},
         {},
         {},
         -1,
         {call("shootSaveSet", shot_thresh)}},
        {"bluetooth from the GUI dropped", sim_ble_wind(3), {}, {}, {}, -1, {}},
        {"phone object from the GUI dropped", sim_http_command(8, {}), {}, {}, {}, -1, {}},
    };
    // Rows share the fixture, so one row's side effects remain for the next. The checks after the
    // loop rely on this.
    for (const route_row &r : rows) {
        seen s = route(r.frame);
        EXPECT_EQ(s.media, r.media) << r.what;
        EXPECT_EQ(s.gui, r.gui) << r.what;
        EXPECT_EQ(s.http, r.http) << r.what;
        EXPECT_EQ(s.calls, r.calls) << r.what;
        // A negative app_event means the app bus must see nothing but the marker.
        if (r.app_event < 0) {
            EXPECT_TRUE(s.app.empty()) << r.what;
        } else {
            ASSERT_EQ(s.app.size(), 1u) << r.what;
            EXPECT_EQ(s.app[0].first, r.app_event) << r.what;
            EXPECT_EQ(s.app[0].second, r.frame) << r.what;
        }
    }
    // Set by the "video link ready" row, which also calls the self_check hook.
    EXPECT_EQ(voUartInitFinished.load(), 1);
    // The strong-light row req(1, 5, 8, {1}) is saved with tevi_ir_save 1 4 0, and it also sets
    // irParam[4].
    EXPECT_EQ(qel_dev_status.irParam[4], 1);
}

TEST_F(CommandTest, UnsoundFramesAreDropped)
{
    // A corrupted byte near the end makes the frame unsound. The router then makes no save and
    // sends nothing to media or the app bus.
    auto bad = req(0, 0, 7, {5});
    bad[bad.size() - 3] ^= 0xFF;
    seen s = route(bad);
    EXPECT_TRUE(s.media.empty() && s.calls.empty() && s.app.empty());
    /* Only event 4 is this router's. */
    auto good = req(0, 0, 7, {5});
    // The wrong event type and a negative size are sent directly. Their outcome is checked only
    // through the empty route that follows.
    notifier_app(nullptr, app_bus, MAIN_NOTIFIER_HTTP, good.data(), (int)good.size());
    notifier_app(nullptr, app_bus, MAIN_NOTIFIER_APP, good.data(), -1);
    // An empty frame must cause no forward and no call.
    s = route(bytes{});
    EXPECT_TRUE(s.media.empty() && s.calls.empty());
}

// The GUI-ready frame sets ui_ready, is forwarded to the media process, and calls the three
// publish hooks in this order.
TEST_F(CommandTest, ReadyPublishesTheGuiState)
{
    const bytes ready = sim_gui_ready();
    seen s = route(ready);
    EXPECT_EQ(qel_dev_status.ui_ready, 1);
    EXPECT_EQ(s.media, std::vector<bytes>{ready});
    EXPECT_EQ(s.calls, (std::vector<std::string>{"debug_publish", "boot_state", "dynamic_bc_publish"}));
}

// In mode 0 these rows give scene 1 at zoom 100 and scene 4 at zoom 400. Mode 1 gives scene 1
// whatever the zoom.
TEST_F(CommandTest, VideoModeSetsTheSceneAndTheReticle)
{
    // irParam[6] and the reticle X are set once for every row.
    qel_dev_status.irParam[6] = 1;
    qel_dev_status.s16ReticlePositionX = 700; /* differs from what the media process has */
    const struct {
        int zoom;
        uint8_t mode;
        const char *scene;
    } rows[] = {{100, 0, "scene 1"}, {400, 0, "scene 4"}, {400, 1, "scene 1"}};
    // The video mode is saved, set in the status record, and then the scene is set, in that order.
    for (auto r : rows) {
        qel_dev_status.zoom_current = r.zoom;
        const bytes f = req(0, 0, 0, {r.mode});
        seen s = route(f);
        // The media process's last frame must be the request itself. Other frames may come before
        // it, since the reticle X of 700 differs from what the media process holds.
        EXPECT_EQ(s.calls,
                  (std::vector<std::string>{call("usualSaveSet", f),
                                            "Qel_DevStatusSet s8VideoMode " + std::to_string(r.mode) + " 0", r.scene}));
        EXPECT_EQ(qel_dev_status.s8VideoMode, r.mode);
        ASSERT_FALSE(s.media.empty());
        EXPECT_EQ(s.media.back(), f);
    }
}

// A lifecycle request is a GUI request, item 13, with exactly one payload byte of 3 or 4. A frame
// with 0x80 in the header, two bytes, 0 or 5 goes to no hook. A byte of 1 is saved as an ordinary
// image setting.
TEST_F(CommandTest, LifecycleRequests)
{
    const struct {
        bytes frame;
        std::vector<std::string> calls;
    } rows[] = {
        {req(0, 0, 13, {3}), {"lifecycle 3"}},
        {req(0, 0, 13, {4}), {"lifecycle 4"}},
        {sim_frame(0, 0, 13, 0x80, {3}), {}},
        {req(0, 0, 13, {3, 0}), {}},
        {req(0, 0, 13, {0}), {}},
        {req(0, 0, 13, {5}), {}},
        {req(0, 0, 13, {1}), {call("usualSaveSet", req(0, 0, 13, {1}))}},
    };
    for (auto &r : rows) EXPECT_EQ(route(r.frame).calls, r.calls) << sim_hex(r.frame);
}

// Sub 3 of object 16 calls save_config, stages the profiles and forces a checkpoint. If the edit
// section is refused, the two calls still happen but nothing is staged. Sub 2 does nothing.
TEST_F(CommandTest, SaveAllStagesAndForcesTheWrite)
{
    seen s = route(req(16, 3, 0xFF, {}));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"save_config", "checkpoint"}));
    EXPECT_EQ(g_staged.size(), 1u);
    g_edit_result = -EBUSY;
    s = route(req(16, 3, 0xFF, {}));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"save_config", "checkpoint"}));
    EXPECT_EQ(g_staged.size(), 1u);
    EXPECT_TRUE(route(req(16, 2, 0xFF, {})).calls.empty());
}

// Positions are little-endian words. For example, {0xB8, 0x01, 0x46, 0x03} gives X = 0x01B8 = 440
// and Y = 0x0346 = 838. Item 1 sets X alone, item 2 sets Y alone, and item 0xFF sets both.
TEST_F(CommandTest, ReticlePositionsAndZeroOffsets)
{
    Qel_DevStatus *s = &qel_dev_status;
    qel_ir_cursor.u8CurrentGroup = 2;
    route(req(22, 3, 1, {0xF4, 0x01}));
    EXPECT_EQ(s->s16ReticlePositionX, 0x1F4);
    route(req(22, 3, 2, {0xBC, 0x02}));
    EXPECT_EQ(s->s16ReticlePositionY, 0x2BC);
    route(req(22, 3, 0xFF, {0xB8, 0x01, 0x46, 0x03}));
    EXPECT_EQ(s->s16ReticlePositionX, 440);
    EXPECT_EQ(s->s16ReticlePositionY, 838);
    // Sub 8 sets the laser indicator from {1, 2, 3, 4}: X = 0x0201 and Y = 0x0403. Sub 9 sets the
    // range offsets.
    route(req(22, 8, 0xFF, {1, 2, 3, 4}));
    EXPECT_EQ(s->s16LaserIndicatX, 0x201);
    EXPECT_EQ(s->s16LaserIndicatY, 0x403);
    route(req(22, 9, 0xFF, {0x85, 0, 0x86, 0}));
    EXPECT_EQ(s->s16RangeOffsetX, 133);
    EXPECT_EQ(s->s16RangeOffsetY, 134);
    /* A mark the aim-mark page cannot place (127..1151) is refused whole. */
    route(req(22, 9, 0xFF, {5, 0, 0x86, 0}));
    // X = 5 and Y = 0x0480 = 1152 each fall outside 127..1151, so neither frame changes anything.
    route(req(22, 8, 0xFF, {0x80, 0, 0x80, 0x04}));
    EXPECT_EQ(s->s16RangeOffsetX, 133);
    EXPECT_EQ(s->s16LaserIndicatY, 0x403);
    /* Short frames change nothing and are not stored. */
    seen short_one = route(req(22, 3, 0xFF, {0x20, 0x00}));
    EXPECT_TRUE(short_one.calls.empty());
    EXPECT_EQ(s->s16ReticlePositionX, 440);

    // An X offset prints its value, is saved through reticleSaveSet, and is written both to the
    // current group's zero[0] and to the status record.
    testing::internal::CaptureStdout();
    const bytes ox = req(22, 13, 0xFF, f32(0.5f));
    seen r = route(ox);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "reticle_data.x_offset = 0.500000\n");
    EXPECT_EQ(r.calls, std::vector<std::string>{call("reticleSaveSet", ox)});
    EXPECT_EQ(qel_ir_cursor.group[2].zero[0].flIrCursorOffsetX, 0.5f);
    EXPECT_EQ(s->f32ReticleOffsetX, 0.5f);
    route(req(22, 14, 0xFF, f32(-0.25f)));
    EXPECT_EQ(qel_ir_cursor.group[2].zero[0].flIrCursorOffsetY, -0.25f);
    // Two snapshots were staged, one for each offset. The position and mark changes above staged
    // nothing.
    ASSERT_EQ(g_staged.size(), 2u);
    EXPECT_EQ(g_staged[1].vesk_cursor.group[2].zero[0].flIrCursorOffsetY, -0.25f);

    /* Refused: not finite, a group that does not exist, a refused edit. */
    route(req(22, 13, 0xFF, f32(NAN)));
    route(req(22, 13, 0xFF, f32(INFINITY)));
    // Group 6 stands for a group that does not exist. Group 2 is restored before the refused-edit
    // case, so that case fails on the edit alone.
    qel_ir_cursor.u8CurrentGroup = 6;
    route(req(22, 13, 0xFF, f32(0.75f)));
    qel_ir_cursor.u8CurrentGroup = 2;
    g_edit_result = -EBUSY;
    route(req(22, 13, 0xFF, f32(0.25f)));
    EXPECT_EQ(qel_ir_cursor.group[2].zero[0].flIrCursorOffsetX, 0.5f);
    EXPECT_EQ(g_staged.size(), 2u);
}

// Changing to group 4 copies that group's zero[0] position and offsets into the status record.
// zero[1] is given different values, which shows that zero[1] is not the entry applied here.
TEST_F(CommandTest, GroupChangeReseedsTheReticle)
{
    Qel_DevStatus *s = &qel_dev_status;
    qel_ir_cursor.u8CurrentGroup = 4;
    qel_ir_cursor.group[4].zero[0] = {100, 109, 650, 620, 0.5f, -0.25f};
    qel_ir_cursor.group[4].zero[1] = {200, 218, 1, 1, 9.0f, 9.0f};
    s->zoom_current = 0x0190;
    // The zoom of 0x0190 = 400 set above returns to the media process in the zoom frame that
    // follows.
    const bytes f = req(22, 6, 0xFF, {4});
    seen r = route(f);
    EXPECT_EQ(s->s16ReticlePositionX, 650);
    EXPECT_EQ(s->s16ReticlePositionY, 620);
    EXPECT_EQ(s->f32ReticleOffsetY, -0.25f);
    // Payload: X 0x028A = 650, Y 0x026C = 620, then the float offsets 0.5 (00 00 00 3F) and -0.25
    // (00 00 80 BE) as little-endian IEEE-754 values.
    const bytes point = sim_frame(22, 3, 0xFF, 0, {0x8A, 0x02, 0x6C, 0x02, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xBE});
    // The point frame comes first, then a zoom frame on object 1, item 0xF0, with 0x0190.
    EXPECT_EQ(r.media, (std::vector<bytes>{point, sim_frame(1, 1, 0xF0, 0, {0x90, 0x01})}));
    /* Entering the reticle move fixes the zoom at 100; leaving restores it. */
    r = route(req(22, 11, 0xFF, {1}));
    EXPECT_EQ(r.media, std::vector<bytes>{sim_frame(1, 1, 0xF0, 0, {100, 0})});
    EXPECT_EQ(s->temp_one_flag, 1);
    r = route(req(22, 11, 0xFF, {0}));
    EXPECT_EQ(r.media, std::vector<bytes>{sim_frame(1, 1, 0xF0, 0, {0x90, 0})});
    EXPECT_EQ(s->temp_one_flag, 0);
    // Sub 0 of the reticle object is forwarded unchanged.
    r = route(req(22, 0, 0xFF, {3}));
    EXPECT_EQ(r.media, std::vector<bytes>{req(22, 0, 0xFF, {3})});
}

/* A zero moved on the zeroing panel reaches the media process with each
 * change, as the reticle point frame the zoom ring and a group change send;
 * in the media process's move mode it hears the zero when the mode ends. */
TEST_F(CommandTest, AMovedZeroReachesTheMediaProcess)
{
    // The zero panel's position and offsets reach the media process only when they change what it
    // already holds. The status record's ...Media fields keep that copy.
    Qel_DevStatus *s = &qel_dev_status;
    qel_ir_cursor.u8CurrentGroup = 1;
    qel_ir_cursor.group[1].zero[0] = {100, 109, 639, 639, 0, 0};
    // Sending the group first makes the media process hold the group's zero, so the first row is a
    // real change.
    route(req(22, 6, 0xFF, {1})); /* the media process has the group's zero */
    const struct {
        const char *what;
        bytes frame;
        bytes point; /* X, Y, offset X, offset Y the media process then has; empty: nothing sent */
    } rows[] = {
        {"whole pixels", req(22, 3, 0xFF, {0x83, 0x02, 0x7F, 0x02}), {0x83, 0x02, 0x7F, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the fraction across", req(22, 13, 0xFF, f32(0.5f)), {0x83, 0x02, 0x7F, 0x02, 0, 0, 0, 0x3F, 0, 0, 0, 0}},
        {"the fraction up", req(22, 14, 0xFF, f32(-0.25f)), {0x83, 0x02, 0x7F, 0x02, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xBE}},
        {"the same position again", req(22, 3, 0xFF, {0x83, 0x02, 0x7F, 0x02}), {}},
        {"one axis", req(22, 3, 1, {0x84, 0x02}), {0x84, 0x02, 0x7F, 0x02, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xBE}},
    };
    // Rows build on each other. Each expected point is the media process's state after that row,
    // and a repeat of the same position sends nothing.
    for (const auto &r : rows) {
        seen got = route(r.frame);
        std::vector<bytes> want;
        if (!r.point.empty()) want.push_back(sim_frame(22, 3, 0xFF, 0, r.point));
        EXPECT_EQ(got.media, want) << r.what;
    }
    // The "one axis" row left X at 0x0284 = 644.
    EXPECT_EQ(s->s16ReticlePositionXMedia, 0x284);
    EXPECT_EQ(s->f32ReticleOffsetYMedia, -0.25f);

    /* In move mode the zoom is fixed and nothing follows the steps; the
     * zero the move left goes out when it ends, before the zoom comes back. */
    s->zoom_current = 0x0190;
    route(req(22, 11, 0xFF, {1}));
    EXPECT_TRUE(route(req(22, 3, 0xFF, {0x90, 0x02, 0x7F, 0x02})).media.empty());
    EXPECT_TRUE(route(req(22, 13, 0xFF, f32(0.75f))).media.empty());
    const bytes moved = sim_frame(22, 3, 0xFF, 0, {0x90, 0x02, 0x7F, 0x02, 0, 0, 0x40, 0x3F, 0, 0, 0x80, 0xBE});
    EXPECT_EQ(route(req(22, 11, 0xFF, {0})).media, (std::vector<bytes>{moved, sim_frame(1, 1, 0xF0, 0, {0x90, 0})}));
}

/* The shot angle the shooter types is the read-out's until the rangefinder
 * measures again; an angle the frame refuses changes nothing. */
TEST_F(CommandTest, ATypedShotAngleIsTheReadOutsUntilTheNextRange)
{
    // A rangefinder distance of 5234 dm with no angle starts the test. request_drop clears
    // whatever that distance left pending.
    vesk_ballistics_new_distance(5234, NAN);
    vesk_ballistics_request_drop();
    // The shooter types 30 degrees, and the read-out marks the angle as typed while keeping 5234
    // dm.
    route(req(27, 7, 1, f32(30.0f)));
    vesk_ballistics_readout r = vesk_ballistics_readout_get();
    EXPECT_TRUE(r.angle_typed && r.has_angle);
    EXPECT_EQ(r.angle, 30.0f);
    EXPECT_EQ(r.range_dm, 5234);
    // A NaN angle is refused, so the typed 30 stays.
    route(req(27, 7, 1, f32(NAN)));
    EXPECT_EQ(vesk_ballistics_readout_get().angle, 30.0f);
    // A typed range of 0x0258 = 600 dm replaces the range but keeps the typed angle.
    route(req(27, 7, 0, {0x58, 0x02, 0x8E, 0x02})); /* 60.0 m typed: the angle stays */
    r = vesk_ballistics_readout_get();
    EXPECT_EQ(r.range_dm, 600);
    EXPECT_EQ(r.angle, 30.0f);
    // A new rangefinder distance ends the typed angle, and the read-out has no angle until the
    // solution supplies one.
    vesk_ballistics_new_distance(4000, NAN);
    EXPECT_FALSE(vesk_ballistics_readout_get().angle_typed);
    EXPECT_FALSE(vesk_ballistics_readout_get().has_angle) << "the inclinometer's, taken with the solution";
    vesk_ballistics_request_drop();
}

/* Each profile row of the ballistic object, from its own reading of the
 * table: where the value lands and whether all six profiles take it. */
enum { ALL = 1, CUR = 0 };
// One profile field of object 27: its sub and item, whether all six profiles take it, the kind of
// payload, and how to read it back from a profile.
struct bal_case {
    uint8_t sub, item;
    bool all_six;
    char kind; /* 'f' float, 'b' byte, 'w' two words */
    std::function<double(const Info_ballistics &)> read;
    std::function<double(const Info_ballistics &)> read2; /* the second word */
};

// 'i' marks the drag function, a float in the frame truncated to an integer when stored. ALL rows
// reach every profile, and CUR rows reach only u8CurrentBallistics.
const bal_case kBallistic[] = {
    {1, 0, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.length; }, nullptr},
    {1, 1, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.diameter; }, nullptr},
    {1, 2, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.weight; }, nullptr},
    {1, 3, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.ballisticsCoef; }, nullptr},
    {1, 4, CUR, 'i', [](const Info_ballistics &p) { return p.gun.bullet.dragFunction; }, nullptr},
    {1, 5, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.velocity; }, nullptr},
    {2, 0, ALL, 'f', [](const Info_ballistics &p) { return p.gun.riflingRange; }, nullptr},
    {2, 1, ALL, 'b', [](const Info_ballistics &p) { return p.gun.direction; }, nullptr},
    {3, 0, CUR, 'b', [](const Info_ballistics &p) { return p.gun.bullet.isOpenAtmosphere; }, nullptr},
    {3, 1, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.atmosphere.temperature; }, nullptr},
    {3, 2, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.atmosphere.barometer; }, nullptr},
    {3, 3, CUR, 'f', [](const Info_ballistics &p) { return p.gun.bullet.atmosphere.relative_humidity; }, nullptr},
    {3, 4, ALL, 'b', [](const Info_ballistics &p) { return p.gun.bullet.zeroOffsetUnit; }, nullptr},
    {3, 5, ALL, 'f', [](const Info_ballistics &p) { return p.gun.bullet.zeroOffsetVerticalMOA; }, nullptr},
    {3, 6, ALL, 'f', [](const Info_ballistics &p) { return p.gun.bullet.zeroOffsetHorizontalMOA; }, nullptr},
    {3, 7, ALL, 'f', [](const Info_ballistics &p) { return p.gun.bullet.zeroOffsetVerticalMRAD; }, nullptr},
    {3, 8, ALL, 'f', [](const Info_ballistics &p) { return p.gun.bullet.zeroOffsetHorizontalMRAD; }, nullptr},
    {4, 0, ALL, 'f', [](const Info_ballistics &p) { return p.atmosphere.temperature; }, nullptr},
    {4, 1, ALL, 'f', [](const Info_ballistics &p) { return p.atmosphere.barometer; }, nullptr},
    {4, 2, ALL, 'f', [](const Info_ballistics &p) { return p.atmosphere.relative_humidity; }, nullptr},
    {5, 0, CUR, 'f', [](const Info_ballistics &p) { return p.gun.scope.sightHeightOverBore; }, nullptr},
    {5, 1, CUR, 'w', [](const Info_ballistics &p) { return p.gun.scope.zeroRange; },
     [](const Info_ballistics &p) { return p.gun.scope.zeroRange_yard; }},
    {5, 2, ALL, 'b', [](const Info_ballistics &p) { return p.gun.scope.unit; }, nullptr},
    {6, 0, ALL, 'f', [](const Info_ballistics &p) { return p.wind.angle; }, nullptr},
    {6, 1, ALL, 'f', [](const Info_ballistics &p) { return p.wind.speed; }, nullptr},
    {7, 0, ALL, 'w', [](const Info_ballistics &p) { return p.target.range; },
     [](const Info_ballistics &p) { return p.target.range_yard; }},
    {7, 1, ALL, 'f', [](const Info_ballistics &p) { return p.target.shootingAngle; }, nullptr},
    {8, 0, ALL, 'b', [](const Info_ballistics &p) { return p.corioliseffect.CoriolisEffectSwitch; }, nullptr},
    {8, 1, ALL, 'f', [](const Info_ballistics &p) { return p.corioliseffect.lat; }, nullptr},
    {8, 2, ALL, 'f', [](const Info_ballistics &p) { return p.corioliseffect.angle; }, nullptr},
    {9, 0, ALL, 'b', [](const Info_ballistics &p) { return p.spinDriftOpt; }, nullptr},
};

// Each row starts from zeroed ballistics with profile 3 current. It checks where the value lands,
// that one snapshot is staged, and that the snapshot matches the live profiles byte for byte.
TEST_F(CommandTest, BallisticValuesReachTheirProfiles)
{
    for (const bal_case &c : kBallistic) {
        // Zeroing first means any profile the value did not reach must still read 0.
        memset(&qel_ballistics, 0, sizeof(qel_ballistics));
        qel_ballistics.u8CurrentBallistics = 3;
        g_staged.clear();
        const std::string what = std::to_string(c.sub) + "/" + std::to_string(c.item);
        bytes payload;
        double want = 0, want2 = 0;
        // 12.25 is inside every plain float field's limits. The coefficient, velocity and
        // barometers get their own values, 0.25, 800 and 750, since 12.25 falls below their
        // minimums.
        if (c.kind == 'f' || c.kind == 'i') {
            /* a value inside every field's limits: 12.25, or for the
             * coefficient, velocity and pressures one of theirs */
            const float v = c.kind == 'i'                                                  ? 7.9f
                            : c.sub == 1 && c.item == 3                                    ? 0.25f
                            : c.sub == 1 && c.item == 5                                    ? 800.0f
                            : (c.sub == 3 || c.sub == 4) && c.item == (c.sub == 3 ? 2 : 1) ? 750.0f
                                                                                           : 12.25f;
            payload = f32(v);
            // 7.9 is stored as 7.
            want = c.kind == 'i' ? 7 : v; /* drag function truncated */
        } else if (c.kind == 'b') {
            payload = {1, 0, 0, 0};
            want = 1;
        } else {
            // Metres first, then yards: 0x012C = 300 and 0x0148 = 328.
            payload = {0x2C, 0x01, 0x48, 0x01}; /* 300 m, 328 yd */
            want = 300;
            want2 = 328;
        }
        seen s = route(req(27, c.sub, c.item, payload));
        EXPECT_TRUE(s.media.empty()) << what;
        // Each value stages exactly one snapshot and sends nothing to the media process.
        ASSERT_EQ(g_staged.size(), 1u) << what;
        for (int i = 0; i < 6; i++) {
            // Profile 3 is the current one, so a CUR field must land there and nowhere else.
            const bool reached = c.all_six || i == 3;
            const Info_ballistics &p = qel_ballistics.ballistics[i];
            EXPECT_EQ(c.read(p), reached ? want : 0) << what << " profile " << i;
            if (c.read2) {
                EXPECT_EQ(c.read2(p), reached ? want2 : 0) << what << " profile " << i;
            }
            // The staged copy must equal the live profile byte for byte, for reached and untouched
            // profiles alike.
            EXPECT_EQ(memcmp(&g_staged[0].vesk_ballistics.ballistics[i], &p, sizeof(p)), 0) << what;
        }
        /* A frame too short for a four-byte value is refused. */
        if (c.kind != 'b') {
            // One byte cannot hold a four-byte value, so the field stays 0 and the staged count
            // stays at 1.
            memset(&qel_ballistics, 0, sizeof(qel_ballistics));
            qel_ballistics.u8CurrentBallistics = 3;
            route(req(27, c.sub, c.item, {1}));
            EXPECT_EQ(c.read(qel_ballistics.ballistics[3]), 0) << what << " short";
            EXPECT_EQ(g_staged.size(), 1u) << what << " short";
        }
    }
}

// Nothing in this list may make a call, reach the media process or stage the profiles. The list
// includes non-finite floats, a drag function of 3e9, groups 6 and 255, an empty payload, three
// bytes and each out-of-range byte or distance. Two distances are 0x05DD = 1501 m and 0x7531 =
// 30001 tenths.
TEST_F(CommandTest, BallisticValuesThatCannotBeStoredAreRefused)
{
    qel_ballistics.u8CurrentBallistics = 1;
    std::vector<bytes> refused = {
        req(27, 6, 1, f32(NAN)),  req(27, 6, 1, f32(INFINITY)), req(27, 1, 2, f32(-INFINITY)),
        req(27, 1, 4, f32(3e9f)), req(27, 0, 4, {6, 0, 0, 0}),  req(27, 0, 4, {255, 0, 0, 0}),
        req(27, 0, 0, {}),        req(27, 1, 2, {1, 2, 3}),
    };
    /* Bytes beyond what their field means: the switches, units and twist
     * direction are 0 or 1, the master switch also 2 (a rest). Then
     * distances the editors never give: a zero below 11 m or beyond 1500 m,
     * a target below 0 or beyond 3000 m (in tenths). */
    refused.insert(refused.end(), {
                                      req(27, 0, 0, {3, 0, 0, 0}),
                                      req(27, 0, 0, {255, 0, 0, 0}),
                                      req(27, 2, 1, {2, 0, 0, 0}),
                                      req(27, 3, 0, {2, 0, 0, 0}),
                                      req(27, 3, 4, {7, 0, 0, 0}),
                                      req(27, 5, 2, {2, 0, 0, 0}),
                                      req(27, 8, 0, {2, 0, 0, 0}),
                                      req(27, 9, 0, {9, 0, 0, 0}),
                                      req(27, 5, 1, {10, 0, 11, 0}),
                                      req(27, 5, 1, {0xDD, 0x05, 0x6A, 0x06}),
                                      req(27, 5, 1, {0xFF, 0xFF, 0xFF, 0xFF}),
                                      req(27, 7, 0, {0xFF, 0xFF, 0, 0}),
                                      req(27, 7, 0, {0x31, 0x75, 0, 0}),
                                  });
    for (auto &f : refused) {
        seen s = route(f);
        EXPECT_TRUE(s.calls.empty() && s.media.empty()) << sim_hex(f);
    }
    EXPECT_TRUE(g_staged.empty());
    // The refused group frames left the current profile at 1.
    EXPECT_EQ(qel_ballistics.u8CurrentBallistics, 1);
    /* A current profile index that is out of range refuses per-group values. */
    qel_ballistics.u8CurrentBallistics = 9;
    route(req(27, 1, 2, f32(150.0f)));
    EXPECT_TRUE(g_staged.empty());
    route(req(27, 6, 1, f32(3.0f))); /* all six needs no current profile */
    EXPECT_EQ(g_staged.size(), 1u);
}

// g_save_result -1 also makes vesk_ini_value_ok refuse, so the router stops before any setter, any
// forward and any staging.
TEST_F(CommandTest, ABallisticMarkTheStoreRefusesIsNotApplied)
{
    /* A mark or colour the settings store would not keep changes neither
     * the record nor the profiles, and the media process does not hear of
     * it. */
    Qel_DevStatus *s = &qel_dev_status;
    const Qel_DevStatus before = *s;
    g_save_result = -1;
    for (const bytes &f : {req(27, 0, 2, {3, 0, 0, 0}), req(27, 0, 3, {6, 0, 0, 0})}) {
        seen r = route(f);
        EXPECT_TRUE(r.calls.empty() && r.media.empty()) << sim_hex(f);
    }
    EXPECT_EQ(s->s8BallisticReticle, before.s8BallisticReticle);
    EXPECT_EQ(s->s8BallisticReticleColor, before.s8BallisticReticleColor);
    EXPECT_TRUE(g_staged.empty());
}

// The master switch lands only in profile 0, whichever profile is current, and asks for a new
// solution. Sub 0 items 2, 3 and 4 set the mark, the colour and the current group.
TEST_F(CommandTest, BallisticSwitchesAndGroup)
{
    Qel_DevStatus *s = &qel_dev_status;
    qel_ballistics.u8CurrentBallistics = 2;
    const bytes on = req(27, 0, 0, {1, 0, 0, 0});
    seen r = route(on);
    EXPECT_EQ(qel_ballistics.ballistics[0].ballistics_sw, 1);
    EXPECT_EQ(qel_ballistics.ballistics[2].ballistics_sw, 0);
    // The switch change leaves a pending refresh. request_drop clears it before item 1 is checked
    // for the same effect.
    EXPECT_EQ(vesk_ballistics_pending_get().refresh, 1);
    EXPECT_EQ(r.media, std::vector<bytes>{on});
    vesk_ballistics_request_drop();
    route(req(27, 0, 1, {0, 0, 0, 0}));
    EXPECT_EQ(vesk_ballistics_pending_get().refresh, 1);
    r = route(req(27, 0, 2, {1, 0, 0, 0}));
    EXPECT_EQ(r.calls, std::vector<std::string>{"Qel_DevStatusSet s8BallisticReticle 1 0"});
    const bytes color = req(27, 0, 3, {2, 0, 0, 0});
    r = route(color);
    EXPECT_EQ(s->s8BallisticReticleColor, 2);
    EXPECT_EQ(r.media, std::vector<bytes>{color});
    // Group 5 becomes both the current profile and s8BallisticGroup.
    r = route(req(27, 0, 4, {5, 0, 0, 0}));
    EXPECT_EQ(qel_ballistics.u8CurrentBallistics, 5);
    EXPECT_EQ(s->s8BallisticGroup, 5);
    EXPECT_EQ(r.calls, std::vector<std::string>{"Qel_DevStatusSet s8BallisticGroup 5 0"});
    /* Unlisted rows still stage the profiles. */
    size_t staged = g_staged.size();
    // Sub 12 is in no ballistic table, but its frame still stages a snapshot.
    route(req(27, 12, 0, {0, 0, 0, 0}));
    EXPECT_EQ(g_staged.size(), staged + 1);
    /* A refused edit drops the change and the forward. */
    g_edit_result = -EBUSY;
    // With the edit refused, the switch stays 1 and nothing is forwarded.
    r = route(req(27, 0, 0, {0, 0, 0, 0}));
    EXPECT_EQ(qel_ballistics.ballistics[0].ballistics_sw, 1);
    EXPECT_TRUE(r.media.empty());
}

/* A reticle-moving page rests the calculation: off in use and to the media
 * process, kept as it was by the store, until a switch request ends it. */
TEST_F(CommandTest, ARestSwitchesTheCalculationOffButNotInTheStore)
{
    // A rest turns the switch OFF in use and tells the media process OFF. The store is told the ON
    // it keeps. The next switch request ends the rest and records -1.
    qel_ballistics.ballistics[0].ballistics_sw = VESK_BALLISTICS_ON;
    seen r = route(req(27, 0, 0, {VESK_BALLISTICS_REST, 0, 0, 0}));
    EXPECT_EQ(qel_ballistics.ballistics[0].ballistics_sw, VESK_BALLISTICS_OFF);
    // g_rests records the value the store keeps, ON, and not the OFF in use.
    EXPECT_EQ(g_rests, std::vector<int>{VESK_BALLISTICS_ON});
    // The media process is sent OFF in place of the REST value the GUI sent.
    EXPECT_EQ(r.media, std::vector<bytes>{req(27, 0, 0, {VESK_BALLISTICS_OFF, 0, 0, 0})});
    EXPECT_EQ(vesk_ballistics_pending_get().refresh, 1) << "the hold goes away at once";
    ASSERT_EQ(g_staged.size(), 1u);
    vesk_ballistics_request_drop();

    const bytes on = req(27, 0, 0, {VESK_BALLISTICS_ON, 0, 0, 0});
    r = route(on);
    EXPECT_EQ(qel_ballistics.ballistics[0].ballistics_sw, VESK_BALLISTICS_ON);
    EXPECT_EQ(g_rests, (std::vector<int>{VESK_BALLISTICS_ON, -1}));
    EXPECT_EQ(r.media, std::vector<bytes>{on});
    vesk_ballistics_request_drop();

    /* A rest the store refuses changes nothing. */
    g_edit_result = -EBUSY;
    r = route(req(27, 0, 0, {VESK_BALLISTICS_REST, 0, 0, 0}));
    EXPECT_EQ(qel_ballistics.ballistics[0].ballistics_sw, VESK_BALLISTICS_ON);
    EXPECT_EQ(g_rests.size(), 2u);
    EXPECT_TRUE(r.media.empty());
}

} // namespace

namespace {

// msg_axisHandler returns 1 and passes the frame only to the media process. It returns -1 for a
// null pointer, a size of 8 or a negative size, and sends nothing.
TEST_F(CommandTest, AxisHandlerPassesAFrameToTheMediaProcess)
{
    const bytes axis = req(12, 1, 2, {3, 4});
    int rc = 0;
    seen s = observe([&] { rc = msg_axisHandler(axis.data(), (int)axis.size()); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(s.media, std::vector<bytes>{axis});
    EXPECT_TRUE(s.gui.empty() && s.app.empty() && s.calls.empty());
    /* Nothing that cannot be a frame leaves. */
    s = observe([&] {
        EXPECT_EQ(msg_axisHandler(nullptr, 9), -1);
        EXPECT_EQ(msg_axisHandler(axis.data(), 8), -1);
        EXPECT_EQ(msg_axisHandler(axis.data(), -1), -1);
    });
    EXPECT_TRUE(s.media.empty());
}

/* Every profile value a peer's frame of object 27 may carry, with the
 * limits of the GUI editor that gives it (the MRAD offsets: the MOA
 * page's 99.99 over 3.44). Values at the limits are kept, values past
 * them, NaN and infinity are refused and leave the profile as it was;
 * either way the profile still gives a hold at 523.4 m that no offset
 * beyond the page's moves, or no solution. */
struct door_row {
    // A field's editor limits from the GUI. 'w' payloads carry metres and yards, and all_six marks
    // fields every profile takes.
    uint8_t sub, item;
    char kind; /* 'f' float, 'i' float truncated, 'b' byte, 'w' metres and yards */
    double lo, hi;
    bool all_six;
    double (*read)(const Info_ballistics &);
};

// The lambda captures nothing, so it converts to the plain function pointer in read.
#define DOOR(sub, item, kind, lo, hi, all, expr)                                                                       \
    {                                                                                                                  \
        sub, item, kind, lo, hi, all, [](const Info_ballistics &p) -> double { return expr; }                          \
    }
// 99.99 MOA over 3.44 is about 29.067, which is past 29.06. So the MRAD figure of the MOA limit is
// refused.
const double kMradMax = 29.06;
// The drag function's limit of 7 means 8 is refused. Zero range is kept from 11 to 1500 m, and
// target range from 0 to 30000 tenths.
const door_row kDoorRows[] = {
    DOOR(1, 0, 'f', 5, 80, false, p.gun.bullet.length),
    DOOR(1, 1, 'f', 2.54, 20.3, false, p.gun.bullet.diameter),
    DOOR(1, 2, 'f', 1.55, 3086.47, false, p.gun.bullet.weight),
    DOOR(1, 3, 'f', 0.05, 2, false, p.gun.bullet.ballisticsCoef),
    DOOR(1, 4, 'i', 0, 7, false, p.gun.bullet.dragFunction), /* GC (8): no table, refused */
    DOOR(1, 5, 'f', 100, 1500, false, p.gun.bullet.velocity),
    DOOR(2, 0, 'f', 3.94, 24.02, true, p.gun.riflingRange),
    DOOR(2, 1, 'b', 0, 1, true, p.gun.direction),
    DOOR(3, 0, 'b', 0, 1, false, p.gun.bullet.isOpenAtmosphere),
    DOOR(3, 1, 'f', -40, 50, false, p.gun.bullet.atmosphere.temperature),
    DOOR(3, 2, 'f', 225, 825.1, false, p.gun.bullet.atmosphere.barometer),
    DOOR(3, 3, 'f', 0, 99, false, p.gun.bullet.atmosphere.relative_humidity),
    DOOR(3, 4, 'b', 0, 1, true, p.gun.bullet.zeroOffsetUnit),
    DOOR(3, 5, 'f', -99.99, 99.99, true, p.gun.bullet.zeroOffsetVerticalMOA),
    DOOR(3, 6, 'f', -99.99, 99.99, true, p.gun.bullet.zeroOffsetHorizontalMOA),
    DOOR(3, 7, 'f', -kMradMax, kMradMax, true, p.gun.bullet.zeroOffsetVerticalMRAD),
    DOOR(3, 8, 'f', -kMradMax, kMradMax, true, p.gun.bullet.zeroOffsetHorizontalMRAD),
    DOOR(4, 0, 'f', -40, 50, true, p.atmosphere.temperature),
    DOOR(4, 1, 'f', 225, 825.1, true, p.atmosphere.barometer),
    DOOR(4, 2, 'f', 0, 99, true, p.atmosphere.relative_humidity),
    DOOR(5, 0, 'f', 0, 250, false, p.gun.scope.sightHeightOverBore),
    DOOR(5, 1, 'w', 11, 1500, false, p.gun.scope.zeroRange),
    DOOR(5, 2, 'b', 0, 1, true, p.gun.scope.unit),
    DOOR(6, 0, 'f', 0, 359.9, true, p.wind.angle),
    DOOR(6, 1, 'f', 0, 30, true, p.wind.speed),
    DOOR(7, 0, 'w', 0, 30000, true, p.target.range),
    DOOR(7, 1, 'f', -90, 90, true, p.target.shootingAngle),
    DOOR(8, 0, 'b', 0, 1, true, p.corioliseffect.CoriolisEffectSwitch),
    DOOR(8, 1, 'f', -90, 90, true, p.corioliseffect.lat),
    DOOR(8, 2, 'f', 0, 359.9, true, p.corioliseffect.angle),
    DOOR(9, 0, 'b', 0, 1, true, p.spinDriftOpt),
};

/* The factory's profile: a .308 load zeroed at 91 m. */
Info_ballistics factory_profile()
{
    // Every profile field not set below starts at zero.
    Info_ballistics b = {};
    b.target = {914, 1000, 0};
    b.atmosphere = {0, 760, 15, 50};
    b.gun.bullet = {31.2, 7.82, 168, 0.462, 0 /* G1 */, 790, {0, 760, 15, 50}, 0, MOA, 0, 0, 0, 0};
    b.gun.scope = {91, 100, 50, MOA, 0, 0};
    b.gun.riflingRange = 10;
    b.gun.direction = RIGHT;
    return b;
}

// One value tried against a row, and whether the profile should take it.
struct door_case {
    const char *what;
    double value; /* NAN, INFINITY as they are */
    bool kept;
};

/* The frame's payload for a value of the row. */
bytes door_payload(const door_row &r, double v)
{
    // Kinds 'f' and 'i' both travel as a float.
    if (r.kind == 'f' || r.kind == 'i') return f32((float)v);
    // A byte value takes the first of four bytes, and the other three are zero.
    if (r.kind == 'b') return {(uint8_t)(int)v, 0, 0, 0};
    // Yards are metres times 1.0936, clamped to 32767. So 300 m gives 328 yd, and 30000 m, past
    // 32767 / 1.0936 ≈ 29962, gives 32767.
    const int16_t m = (int16_t)v, yd = (int16_t)(v > 32767 / 1.0936 ? 32767 : v * 1.0936);
    return {(uint8_t)m, (uint8_t)(m >> 8), (uint8_t)yd, (uint8_t)(yd >> 8)};
}

TEST_F(CommandTest, APeersProfileValueOutsideTheEditorsLimitsIsRefused)
{
    // Each case starts from the factory profile in all six slots with profile 3 current. It runs a
    // boundary value, a value just past it, a value far past it, and NaN and infinity for floats.
    for (const door_row &r : kDoorRows) {
        /* A float frame carries the limit as the float nearest it. */
        const double step = r.kind == 'f' ? 0.01 : 1;
        // Cases at the limits are kept, while one step past either limit, or 10000 past, is
        // refused.
        std::vector<door_case> cases = {
            {"at the minimum", r.lo, true},     {"at the maximum", r.hi, true},   {"just below", r.lo - step, false},
            {"just above", r.hi + step, false}, {"far below", r.lo - 1e4, false}, {"far above", r.hi + 1e4, false},
        };
        /* The MRAD figure of the MOA limit lies past what the page gives. */
        if (r.sub == 3 && (r.item == 7 || r.item == 8)) cases.push_back({"99.99 MOA in MRAD", 99.99 / 3.44, false});
        // NaN and the two infinities apply only to the two float kinds.
        if (r.kind == 'f' || r.kind == 'i') {
            cases.push_back({"NaN", NAN, false});
            cases.push_back({"infinity", INFINITY, false});
            cases.push_back({"-infinity", -INFINITY, false});
        }
        for (const door_case &c : cases) {
            // A byte cannot carry values below 0 or above 255, so those cases are skipped for byte
            // rows. Here that means -1, far below and far above.
            if (r.kind == 'b' && (c.value < 0 || c.value > 255)) continue; /* a byte holds neither */
            // A 'w' value must fit a signed 16-bit word, so 30000 + 10000 is skipped while zero
            // range's 11500 is still tried.
            if (r.kind == 'w' && (c.value < -32768 || c.value > 32767)) continue;
            const std::string what = std::to_string(r.sub) + "/" + std::to_string(r.item) + " " + c.what;
            for (Info_ballistics &p : qel_ballistics.ballistics) p = factory_profile();
            qel_ballistics.u8CurrentBallistics = 3;
            // A copy of all profiles from before the frame, which untouched profiles are compared
            // against.
            const Qel_IR_Ballistics before = qel_ballistics;
            g_staged.clear();
            route(req(27, r.sub, r.item, door_payload(r, c.value)));
            EXPECT_EQ(g_staged.size(), c.kept ? 1u : 0u) << what;
            // A kept float is compared as the float it was sent as. The drag function is compared
            // truncated, and bytes and words exactly.
            const double want = r.kind == 'f' ? (double)(float)c.value : r.kind == 'i' ? trunc(c.value) : c.value;
            for (int i = 0; i < 6; i++) {
                const Info_ballistics &p = qel_ballistics.ballistics[i];
                // A refused value must leave every profile byte-identical to before. A kept value
                // touches only profile 3 unless the field is all_six.
                const bool reached = c.kept && (r.all_six || i == 3);
                if (reached)
                    EXPECT_NEAR(r.read(p), want, 1e-6) << what << " profile " << i;
                else
                    EXPECT_EQ(memcmp(&p, &before.ballistics[i], sizeof p), 0) << what << " profile " << i;
                // The offset check runs on every profile, whether or not the case kept its value.
                expect_offsets_one_angle(p, what);
            }
            expect_sound_hold(qel_ballistics.ballistics[3], what);
        }
    }
}

/* The offset page sends an offset and then its twin: past 99.9664 MOA the
 * twin is the largest MRAD, 29.06, and the pair stays what the page
 * holds. An MRAD offset of 29.06 alone has its own MOA figure. */
TEST_F(CommandTest, AnOffsetPastTheLargestMradKeepsItsMoaBesideIt)
{
    // Each row sends its frames in order to the factory profile. It then checks the vertical or
    // horizontal MOA and MRAD pair in profile 0.
    const struct {
        const char *what;
        std::vector<std::pair<uint8_t, float>> frames; /* item of object 27's sub 3, value */
        double moa, mrad;
    } rows[] = {
        {"99.99 MOA and its twin", {{5, 99.99f}, {7, 29.06f}}, (double)99.99f, (double)29.06f},
        {"-99.98 MOA alone", {{6, -99.98f}}, (double)-99.98f, -29.06},
        {"29.06 MRAD alone", {{7, 29.06f}}, (double)29.06f * 3.44, (double)29.06f},
    };
    // All six profiles are reset before each row, so no row's offsets carry into the next.
    for (const auto &r : rows) {
        for (Info_ballistics &p : qel_ballistics.ballistics) p = factory_profile();
        // In the first row the MRAD twin follows the MOA. 29.06 × 3.44 = 99.9664, so a lone MRAD
        // of 29.06 stores 99.9664 MOA.
        for (const auto &f : r.frames) route(req(27, 3, f.first, f32(f.second)));
        const Info_bullet &b = qel_ballistics.ballistics[0].gun.bullet;
        // Items 5 and 7 are vertical, and item 6 is horizontal.
        const bool vertical = r.frames[0].first != 6;
        EXPECT_NEAR(vertical ? b.zeroOffsetVerticalMOA : b.zeroOffsetHorizontalMOA, r.moa, 1e-9) << r.what;
        EXPECT_NEAR(vertical ? b.zeroOffsetVerticalMRAD : b.zeroOffsetHorizontalMRAD, r.mrad, 1e-9) << r.what;
        expect_offsets_one_angle(qel_ballistics.ballistics[0], r.what);
    }
}

/* The zero point's position and fraction from the zero panel: a whole
 * pixel within 200 of the centre 639, a fraction within one pixel. */
TEST_F(CommandTest, AReticlePositionOrOffsetNoZeroPageGivesIsRefused)
{
    // Positions are kept from 439 to 839 (639 ± 200), and fractions from -1 to 1. Each row resets
    // the position to 639 and the offsets to 0 first.
    Qel_DevStatus *s = &qel_dev_status;
    qel_ir_cursor.u8CurrentGroup = 1;
    const struct {
        uint8_t sub, item;
        double value;
        bool kept;
    } rows[] = {
        {3, 1, 439, true},          {3, 1, 839, true},      {3, 1, 438, false},          {3, 1, 840, false},
        {3, 1, -32768, false},      {3, 2, 439, true},      {3, 2, 839, true},           {3, 2, 438, false},
        {3, 2, 32767, false},       {13, 0xFF, -1, true},   {13, 0xFF, 1, true},         {13, 0xFF, 1.01, false},
        {13, 0xFF, -1.7e38, false}, {13, 0xFF, NAN, false}, {14, 0xFF, INFINITY, false}, {14, 0xFF, -1, true},
        {14, 0xFF, -1.01, false},
    };
    for (const auto &r : rows) {
        const std::string what = std::to_string(r.sub) + "/" + std::to_string(r.item) + " " + std::to_string(r.value);
        s->s16ReticlePositionX = s->s16ReticlePositionY = 639;
        s->f32ReticleOffsetX = s->f32ReticleOffsetY = 0;
        qel_ir_cursor.group[1].zero[0].flIrCursorOffsetX = qel_ir_cursor.group[1].zero[0].flIrCursorOffsetY = 0;
        g_staged.clear();
        // Positions travel as one little-endian word, so -32768 and 32767 are sent as they are.
        const int16_t w = (int16_t)r.value;
        route(req(22, r.sub, r.item, r.sub == 3 ? bytes{(uint8_t)w, (uint8_t)(w >> 8)} : f32((float)r.value)));
        const double got = r.sub == 3    ? (r.item == 1 ? s->s16ReticlePositionX : s->s16ReticlePositionY)
                           : r.sub == 13 ? qel_ir_cursor.group[1].zero[0].flIrCursorOffsetX
                                         : qel_ir_cursor.group[1].zero[0].flIrCursorOffsetY;
        // A refused row must leave the reset value: 639 for a position, 0 for an offset.
        const double was = r.sub == 3 ? 639 : 0;
        if (r.kept)
            EXPECT_EQ(got, (double)(float)r.value) << what;
        else
            EXPECT_EQ(got, was) << what;
        // Only a kept offset stages the profiles. A kept position stages nothing.
        EXPECT_EQ(g_staged.size(), r.kept && r.sub != 3 ? 1u : 0u) << what;
    }
}

TEST_F(CommandTest, RefusedSettingsAreNotPassedOn)
{
    /* The settings handler refused the value (out of what its loader
     * keeps): no module, peer or media process hears of it. */
    g_save_result = -1;
    // A count of 1 means the handler ran and refused the value. A count of 0 means
    // vesk_ini_value_ok refused it first, so no handler was called.
    const struct {
        bytes f;
        size_t calls; /* the handler alone, or none when the router asks the store's limits itself */
    } rows[] = {{req(28, 1, 0xFF, {255}), 1}, {req(0, 0, 7, {5}), 1},     {req(0, 0, 0, {1}), 0},
                {req(22, 0, 0xFF, {3}), 1},   {req(22, 6, 0xFF, {9}), 1}, {req(1, 5, 0xFF, {2}), 0}};
    // A refused setting must reach no path at all: not media, not the app bus, not the GUI.
    for (const auto &r : rows) {
        const bytes &f = r.f;
        seen s = route(f);
        EXPECT_TRUE(s.media.empty()) << sim_hex(f);
        EXPECT_TRUE(s.app.empty()) << sim_hex(f);
        EXPECT_TRUE(s.gui.empty()) << sim_hex(f);
        EXPECT_EQ(s.calls.size(), r.calls) << sim_hex(f);
    }
}

} // namespace
