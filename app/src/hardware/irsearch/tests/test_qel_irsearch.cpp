// The phone's commands and the wind meter's frames as their peers see
// them: frames in through the app-bus callbacks, answers out through the
// real queues to peers that check them from the frame layout. The access
// point's board and persistence calls are the access point's test stand-ins.
#include "qel_irsearch.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <errno.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ballistic_fbc.h"
#include "ballistic_thread.h"
#include "frame_trailer.h"
#include "iniparser_handler.h"
#include "log_keep_terminal.h"
#include "peer_frames.h"
#include "peer_link_fixture.h"
#include "qel_dev_status.h"
#include "qel_wifi.h"
#include "qel_wifi_internal.h"
#include "sim_peer.h"
#include "vesk_msg.h"
#include "vesk_wallclock.h"

namespace {

using namespace std::string_literals;
typedef std::vector<uint8_t> Bytes;

int g_stages;
int g_stage_rc; /* the store's answer to the next staging */
int fake_run(const char *) { return 0; }
int fake_read_line(const char *, char *, size_t) { return -1; }
void fake_sleep(unsigned) {}
int fake_stage(const char *, const char *, uint64_t *out)
{
    if (g_stage_rc != 0) return g_stage_rc;
    *out = ++g_stages + 1;
    return 0;
}
int fake_stored(vesk_persist_wifi *out)
{
    memset(out, 0, sizeof *out);
    return 0;
}
uint64_t fake_durable(void) { return 1; }
const vesk_wifi_ops wifi_ops = {fake_run, fake_read_line, fake_sleep, fake_stage, fake_stored, fake_durable};

int g_imports, g_exports, g_import_rc;
int fake_import(void)
{
    g_imports++;
    return g_import_rc;
}
int fake_export(void)
{
    g_exports++;
    return 0;
}
int fake_storage(void)
{
    const uint8_t free_space[2] = {3, 25};
    return sendResultToHTTP(13, free_space, 2) == 1 ? 0 : -1;
}

void show_phone_result(void) { set_ballistics_result_from_mobile_app(&g_ballistics_result); }

Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

/* A frame with a length byte of our choosing, checksum and trailer sound. */
Bytes raw_frame(uint8_t l, uint8_t obj, uint8_t cmd, const Bytes &payload)
{
    Bytes f(6 + payload.size());
    f[0] = 0xAA;
    f[1] = l;
    f[2] = obj;
    f[4] = cmd;
    for (size_t i = 0; i < payload.size(); i++) f[6 + i] = payload[i];
    append_frame_trailer(f);
    return f;
}

class Phone : public PeerLinkTest {
protected:
    std::string board_log;

    void SetUp() override
    {
        memset(&qel_dev_status, 0, sizeof qel_dev_status);
        memset(&qel_ballistics, 0, sizeof qel_ballistics);
        g_stages = g_imports = g_exports = g_import_rc = g_stage_rc = 0;
        vesk_wifi_set_ops(&wifi_ops);
        const vesk_irsearch_calls calls = {fake_import, fake_export, fake_storage, show_phone_result};
        vesk_irsearch_set_calls(&calls);
        char dir[] = "/tmp/phone-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        board_log = std::string(dir) + "/board.log";
        setenv("VESK_BOARD_LOG", board_log.c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
        PeerLinkTest::SetUp();
    }
    void TearDown() override
    {
        PeerLinkTest::TearDown();
        vesk_wifi_set_ops(nullptr);
        vesk_irsearch_set_calls(nullptr);
        unlink(board_log.c_str());
        rmdir(board_log.substr(0, board_log.rfind('/')).c_str());
    }
    void phone(const Bytes &frame) { notifier_irsearch(nullptr, nullptr, 244, frame.data(), (int)frame.size()); }
    void meter(const Bytes &frame) { notifier_bluetooth(nullptr, nullptr, 29, frame.data(), (int)frame.size()); }
    std::vector<Bytes> frames_before_marker(sim_peer *peer)
    {
        return vesk_frames_before_marker(peer, peer == http ? SIM_PEER_HTTP : SIM_PEER_GUI);
    }
    std::vector<std::string> settimeofday_lines()
    {
        std::vector<std::string> out;
        std::ifstream in(board_log);
        for (std::string line; std::getline(in, line);)
            if (line.find("call=settimeofday") != std::string::npos) out.push_back(line);
        return out;
    }
};

TEST(PhoneFrame, LengthRules)
{
    const struct {
        uint8_t l;
        size_t payload;
        int rc;
    } rows[] = {
        {6, 0, 0}, {7, 1, 0}, {245, 239, 0}, {246, 240, -1}, {255, 249, -1}, {5, 0, -1}, {0, 0, -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(int(r.l));
        Bytes f = raw_frame(r.l, 244, 0, Bytes(r.payload, 'x'));
        vesk_phone_command c;
        ASSERT_EQ(vesk_phone_command_parse(f.data(), (int)f.size(), &c), r.rc);
        if (r.rc != 0) continue;
        EXPECT_EQ(c.length, r.payload);
        EXPECT_EQ(std::string(c.payload), std::string(r.payload, 'x')) << "terminated";
    }
    /* A length byte claiming more than the bytes there are. */
    Bytes f = raw_frame(20, 244, 0, Bytes(4, 'x'));
    vesk_phone_command c;
    EXPECT_EQ(vesk_phone_command_parse(f.data(), (int)f.size(), &c), -1);
    EXPECT_EQ(vesk_phone_command_parse(f.data(), 8, &c), -1);
}

TEST_F(Phone, NetworkNameAndPassphrase)
{
    /* 40 characters: refused by the access point, nothing goes back. */
    phone(sim_http_command(0, text_bytes(std::string(40, 'N'))));
    EXPECT_EQ(g_stages, 0);
    EXPECT_TRUE(frames_before_marker(http).empty());
    EXPECT_TRUE(frames_before_marker(gui).empty());

    phone(sim_http_command(0, text_bytes("VeskNV_phone")));
    EXPECT_EQ(g_stages, 1);
    EXPECT_STREQ(qel_dev_status.wifi_ssid, "VeskNV_phone");
    phone(sim_http_command(2, text_bytes("phonepass")));
    EXPECT_EQ(g_stages, 2);
    EXPECT_STREQ(qel_dev_status.wifi_password, "phonepass");
    /* A payload that fills the buffer to its last byte is refused before it
     * reaches the access point. */
    phone(raw_frame(246, 244, 2, Bytes(240, 'p')));
    EXPECT_EQ(g_stages, 2);
    EXPECT_TRUE(frames_before_marker(http).empty());
}

/* What the phone sends is printed on the line that names it, escaped as
 * the log escapes a message, so no text of the phone's stands in the log as
 * a line of its own. */
TEST_F(Phone, ThePhonesTextStaysOnItsOwnLine)
{
    const struct {
        uint8_t cmd;
        std::string text;
        const char *printed;
    } rows[] = {
        {0, "Scope\nrtc time_set_successful!", "notifier_irsearch: set ssid = Scope\\x0Artc time_set_successful!\n"},
        {14, "99999999999999\r\nsys time_set_successful!\x1b[2J",
         "notifier_irsearch: set time is 99999999999999\\x0Asys time_set_successful!\\x1B[2J\n"},
        {0, "back\\slash", "notifier_irsearch: set ssid = back\\\\slash\n"},
        /* The whole text, a NUL inside it too. */
        {0, "GoodName\0Evil"s, "notifier_irsearch: set ssid = GoodName\\x00Evil\n"},
        {14, "2024\0"s + "0229235959", "notifier_irsearch: set time is 2024\\x000229235959\n"},
    };
    for (const auto &r : rows) {
        testing::internal::CaptureStdout();
        phone(sim_http_command(r.cmd, text_bytes(r.text)));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, strlen(r.printed)), r.printed) << out;
        EXPECT_EQ(out.find("\nrtc time"), std::string::npos) << out;
        EXPECT_EQ(out.find("\nsys time"), std::string::npos) << out;
    }
}

TEST_F(Phone, DeviceInformationSendsTheFreeSpaceThenTheRecord)
{
    snprintf(g_stDeviceInfo.sn, sizeof g_stDeviceInfo.sn, "SN0042");
    snprintf(g_stDeviceInfo.product_name, sizeof g_stDeviceInfo.product_name, "Nurax PRO 520 LRF");
    phone(sim_http_command(6, {}));
    auto got = frames_before_marker(http);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], sim_frame(244, 0, 13, 0, {3, 25}));
    ASSERT_EQ(got[1].size(), 174u);
    EXPECT_TRUE(sim_frame_sound(got[1]));
    EXPECT_EQ(got[1][2], 244);
    EXPECT_EQ(got[1][4], 6);
    const Bytes record((const uint8_t *)&g_stDeviceInfo, (const uint8_t *)&g_stDeviceInfo + 165);
    EXPECT_EQ(Bytes(got[1].begin() + 6, got[1].begin() + 6 + 165), record);
    EXPECT_EQ(std::string((const char *)&got[1][6]), "SN0042");
    EXPECT_EQ(std::string((const char *)&got[1][6 + 3 * 33]), "Nurax PRO 520 LRF");

    /* Without the free-space call, the record still goes. */
    vesk_irsearch_set_calls(nullptr);
    phone(sim_http_command(6, {}));
    got = frames_before_marker(http);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][4], 6);
}

/* The phone's doors with the logger running: a refused text is an error
 * line naming it. */
class PhoneLogged : public Phone {
protected:
    static vesk_log_to_folder log;
    static void SetUpTestSuite()
    {
        Phone::SetUpTestSuite();
        if (HasFatalFailure()) return;
        ASSERT_EQ(log.start(), 0);
    }
    static void TearDownTestSuite() { log.stop(); }
    static size_t logged(const std::string &needle)
    {
        size_t n = 0;
        for (int i = 0; i < 300 && n == 0; i++) {
            const std::string all = log.logged();
            for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) n++;
            if (n == 0) usleep(10000);
        }
        return n;
    }
    /* The log holds needle once, on a line that also holds end: a line end
     * in the text did not split it. */
    static bool one_line(const std::string &needle, const std::string &end)
    {
        if (logged(needle) != 1) return false;
        std::istringstream all(log.logged());
        for (std::string line; std::getline(all, line);)
            if (line.find(needle) != std::string::npos) return line.find(end) != std::string::npos;
        return false;
    }
};
vesk_log_to_folder PhoneLogged::log;

/* The phone reads silence after a new name or passphrase as success: every
 * refusal is answered with its result (0 for a name, 2 for a passphrase)
 * and errno, save a length outside the limits, which the app checks itself,
 * counting characters (a Cyrillic letter is one, of two bytes). Each
 * refusal is one line of the log; the value in force stays. */
TEST_F(PhoneLogged, EveryRefusalOfANameOrPassphraseButItsLengthIsAnswered)
{
    enum { NAME = 0, PASSPHRASE = 2 };
    const struct {
        uint8_t cmd;
        std::string value;
        int store_rc;
        int answer;      /* the errno sent back; 0: none */
        const char *log; /* the refusal's line; null when taken */
    } rows[] = {
        /* Lengths the app would not send: no answer. */
        {NAME, std::string(40, 'N'), 0, 0, "refused a name of 40 characters (40 bytes): length 1..32"},
        {NAME, "", 0, 0, "refused a name of 0 characters (0 bytes): length 1..32"},
        {NAME, sim_repeat(33, "\u042F"), 0, 0, "refused a name of 33 characters (66 bytes): length 1..32"},
        {PASSPHRASE, "1234567", 0, 0, "refused a passphrase of 7 characters (7 bytes): length 8..16"},
        {PASSPHRASE, std::string(17, 'p'), 0, 0, "refused a passphrase of 17 characters (17 bytes): length 8..16"},
        {PASSPHRASE, sim_repeat(17, "\u0436"), 0, 0, "refused a passphrase of 17 characters (34 bytes): length 8..16"},
        /* Characters the access point cannot hold: answered. */
        {NAME, "\u041F\u0440\u0438\u0432\u0435\u0442", 0, EINVAL,
         "refused the name \"\u041F\u0440\u0438\u0432\u0435\u0442\": a name holds only"},
        {NAME, sim_repeat(20, "\u042F"), 0, EINVAL, "refused the name \"\u042F\u042F\u042F"},
        {NAME, "Scope\n", 0, EINVAL, "refused the name \"Scope\\\\x0A\": a name holds only"},
        {NAME, "x\nwpa_passphrase=12345678", 0, EINVAL, "refused the name \"x\\\\x0Awpa_passphrase=12345678\""},
        {PASSPHRASE, "\u043F\u0430\u0440\u043E\u043B\u044C12", 0, EINVAL,
         "refused a passphrase of 8 characters (14 bytes): a passphrase holds printable ASCII"},
        {PASSPHRASE, sim_repeat(16, "\u0436"), 0, EINVAL,
         "refused a passphrase of 16 characters (32 bytes): a passphrase"},
        {PASSPHRASE, "12345678\n", 0, EINVAL, "refused a passphrase of 9 characters (9 bytes): a passphrase"},
        /* A NUL is one of the text's characters, not its end: refused as
         * the access point cannot hold it, whatever the text's length. */
        {NAME, "GoodName\0Evil"s, 0, EINVAL, "refused the name \"GoodName\\\\x00Evil\": it holds a NUL"},
        {NAME, "GoodName\0"s, 0, EINVAL, "refused the name \"GoodName\\\\x00\": it holds a NUL"},
        {NAME, "\0"s, 0, EINVAL, "refused the name \"\\\\x00\": it holds a NUL"},
        {NAME, std::string(20, 'N') + '\0' + std::string(19, 'M'), 0, EINVAL,
         "refused the name \"NNNNNNNNNNNNNNNNNNNN\\\\x00MMMMMMMMMMMMMMMMMMM\": it holds a NUL"},
        {PASSPHRASE, "phonepass\0x"s, 0, EINVAL, "refused a passphrase of 11 bytes: it holds a NUL"},
        {PASSPHRASE, "\0"s + "phonepass", 0, EINVAL, "refused a passphrase of 10 bytes: it holds a NUL"},
        /* The store's rule and its state: answered. */
        {NAME, "VeskNV phone", -EINVAL, EINVAL, "refused the name \"VeskNV phone\": a name holds only"},
        {NAME, "Vesk.NV", -EINVAL, EINVAL, "refused the name \"Vesk.NV\": a name holds only"},
        {NAME, "VeskNV_busy", -EBUSY, EBUSY, "refused the name \"VeskNV_busy\": the store is saving"},
        {PASSPHRASE, "phonepass_busy", -EBUSY, EBUSY, "refused a passphrase of 14 characters (14 bytes): the store"},
        {PASSPHRASE, "phonepass_io", -EIO, EIO, "refused a passphrase of 12 characters (12 bytes)"},
        /* Taken: no answer, the new value in force. */
        {NAME, "VeskNV_ok", 0, 0, nullptr},
        {NAME, "VeskNV_0123456789_0123456789_abc", 0, 0, nullptr}, /* 32: the longest a name may be */
        {NAME, "A", 0, 0, nullptr},
        {PASSPHRASE, "phonepass", 0, 0, nullptr},
        {PASSPHRASE, "with blanks ok", 0, 0, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value);
        memset(&qel_dev_status, 0, sizeof qel_dev_status);
        snprintf(qel_dev_status.wifi_ssid, sizeof qel_dev_status.wifi_ssid, "VeskNV_before");
        snprintf(qel_dev_status.wifi_password, sizeof qel_dev_status.wifi_password, "pass_before");
        char *in_force = r.cmd == NAME ? qel_dev_status.wifi_ssid : qel_dev_status.wifi_password;
        const std::string before = in_force;
        g_stage_rc = r.store_rc;
        const int stages = g_stages;
        phone(sim_http_command(r.cmd, text_bytes(r.value)));
        std::vector<Bytes> answers = frames_before_marker(http);
        if (r.answer != 0) {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0], sim_http_command(r.cmd, {(uint8_t)r.answer}));
        } else {
            EXPECT_TRUE(answers.empty());
        }
        if (r.log != nullptr) {
            EXPECT_EQ(in_force, before) << "the value in force stays";
            EXPECT_EQ(g_stages, stages);
            EXPECT_TRUE(frames_before_marker(gui).empty()) << "the GUI keeps showing the name in force";
            EXPECT_TRUE(one_line(r.log, r.answer != 0 ? "(rc=-" : "length")) << log.logged();
        } else {
            EXPECT_EQ(in_force, r.value);
            EXPECT_EQ(g_stages, stages + 1);
            frames_before_marker(gui);
        }
    }
}

/* The first fourteen characters are the time: digits naming a real date
 * and time set both clocks whatever follows them; any other text sets
 * neither and is one line of the log, a line end in it escaped. */
TEST_F(PhoneLogged, TheFirstFourteenDigitsOfARealTimeSetTheClock)
{
    const struct {
        std::string text;
        const char *shown; /* as the log file holds it (its escape of the escape's backslash too); null when set */
        int y, mo, d, h, mi, s;
    } rows[] = {
        {"20240229235959", nullptr, 2024, 2, 29, 23, 59, 59},
        {"20000229000000", nullptr, 2000, 2, 29, 0, 0, 0},
        {"20991231235959", nullptr, 2099, 12, 31, 23, 59, 59},
        /* What the app's text may carry after the time. */
        {"20240301000001\n", nullptr, 2024, 3, 1, 0, 0, 1},
        {"20240301000002\r", nullptr, 2024, 3, 1, 0, 0, 2},
        {"20240301000003\r\n", nullptr, 2024, 3, 1, 0, 0, 3},
        {"20240301000004 ", nullptr, 2024, 3, 1, 0, 0, 4},
        {"202403010000050", nullptr, 2024, 3, 1, 0, 0, 5},
        {"20240301000006123456", nullptr, 2024, 3, 1, 0, 0, 6},
        {"20240301000007;x", nullptr, 2024, 3, 1, 0, 0, 7},
        {"20240301000008\0"s, nullptr, 2024, 3, 1, 0, 0, 8}, /* a NUL there is as any other byte */
        /* No real time in the first fourteen. */
        {"20230229120000", "20230229120000"},
        {"21000229000000", "21000229000000"},
        {"20260230000000", "20260230000000"},
        {"20260230000001\n", "20260230000001\\\\x0A"},
        {"20260228256161", "20260228256161"},
        {"20241301000000", "20241301000000"},
        {"20240100000000", "20240100000000"},
        {"20240431000000", "20240431000000"},
        {"20240101240000", "20240101240000"},
        {"20240101006000", "20240101006000"},
        {"20240101000060", "20240101000060"},
        {"19691231235959", "19691231235959"},
        {"21000101000000", "21000101000000"},
        {"2026021;0000000", "2026021;0000000"}, /* read up to the ';' this was 1 February */
        {"2026021;000000", "2026021;000000"},
        {"2026020100000;", "2026020100000;"},
        {" 2026020100000", " 2026020100000"},
        {"2026-2-01 0000", "2026-2-01 0000"},
        {"2026020100001", "2026020100001"}, /* thirteen */
        {"2026020100002\n", "2026020100002\\\\x0A"},
        {"2026020100003\r\nsys time_set_successful!", "2026020100003\\\\x0Asys time_set_successful!"},
        {"", ""},
        /* A NUL is no end of the text: inside the fourteen it is no digit. */
        {"2024022\0"s + "9235959", "2024022\\\\x009235959"},
        {"\0"s + "20240229235959", "\\\\x0020240229235959"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        const size_t before = settimeofday_lines().size();
        phone(sim_http_command(14, text_bytes(r.text)));
        auto lines = settimeofday_lines();
        ASSERT_EQ(lines.size(), before + (r.shown == nullptr ? 1 : 0));
        if (r.shown == nullptr) {
            struct tm want = vesk_wallclock_fields(r.h, r.mi, r.s, r.y, r.mo, r.d);
            EXPECT_NE(lines.back().find(" sec=" + std::to_string((long long)timegm(&want)) + " "), std::string::npos)
                << lines.back();
            continue;
        }
        /* One line names the text and ends as the refusal ends. */
        const std::string refusal = std::string("clock from the phone \"") + r.shown + "\" refused";
        EXPECT_TRUE(one_line(refusal, "clock not set")) << log.logged();
    }
}

TEST_F(Phone, ProfilesFromAndToThePhone)
{
    qel_ballistics.ballistics[0].ballistics_sw = 1;
    qel_ballistics.ballistics[3].target.range = 4321;
    g_ballistics_result.moaV = 1.25;
    g_ballistics_result.moaH = -0.5;
    vesk_ballistics_request_drop();
    phone(sim_http_command(8, {}));
    EXPECT_EQ(g_imports, 1);
    auto got = frames_before_marker(gui);
    ASSERT_EQ(got.size(), 7u) << "the zero store and six profiles";
    EXPECT_EQ(got[0][2], 16);
    EXPECT_EQ(got[0].size(), 9u + 220u);
    for (int i = 1; i <= 6; i++) {
        EXPECT_EQ(got[i][2], 16);
        EXPECT_EQ(got[i].size(), 9u + 248u);
    }
    Info_ballistics p3;
    memcpy(&p3, &got[4][6], sizeof p3);
    EXPECT_EQ(p3.target.range, 4321);
    /* The phone's hold is for the phone's distance: the scope's is solved
     * again for its own read-out with the imported profiles. */
    EXPECT_EQ(vesk_ballistics_pending_get().refresh, 1);

    /* A failed import shows nothing. */
    g_import_rc = -1;
    phone(sim_http_command(8, {}));
    EXPECT_TRUE(frames_before_marker(gui).empty());

    phone(sim_http_command(9, {}));
    EXPECT_EQ(g_exports, 1);
    /* Commands without an action here, other objects and events. */
    for (uint8_t cmd : {4, 5, 7, 10, 11, 12, 13, 15, 200}) phone(sim_http_command(cmd, {1}));
    const Bytes other = sim_frame(5, 0, 0, 0, {1});
    notifier_irsearch(nullptr, nullptr, 244, other.data(), (int)other.size());
    const Bytes ssid = sim_http_command(0, text_bytes("VeskNV_other_event"));
    notifier_irsearch(nullptr, nullptr, 29, ssid.data(), (int)ssid.size());
    EXPECT_EQ(g_stages, 0);
    EXPECT_TRUE(frames_before_marker(http).empty());
    EXPECT_TRUE(frames_before_marker(gui).empty());
}

TEST_F(Phone, BluetoothStateAndWindSpeed)
{
    qel_dev_status.wind_speed_now = 7;
    const Bytes connected = sim_ble_state(1);
    meter(connected);
    EXPECT_EQ(qel_dev_status.wind_speed_now, 0) << "cleared even when connected";
    meter(sim_ble_wind(0x0105));
    EXPECT_EQ(qel_dev_status.wind_speed_now, 261);
    meter(sim_frame(29, 3, 0xFF, 0, {9, 9}));
    EXPECT_EQ(qel_dev_status.wind_speed_now, 261);
    meter(sim_frame(29, 2, 0xFF, 0, {9}));
    EXPECT_EQ(qel_dev_status.wind_speed_now, 261) << "one byte is no speed";
    auto got = frames_before_marker(gui);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], connected);
    EXPECT_EQ(got[1], (Bytes{0xAA, 0x08, 0x00, 0x00, 0x26, 0x80, 0x05, 0x01, 0x5E, 0xEB, 0xAA}));
}

TEST_F(Phone, TheMetersWindSpeedIsShownAndLeavesTheHoldOverAlone)
{
    Info_ballistics b = {};
    b.ballistics_sw = 1;
    b.target.range = 6000;
    b.wind = {90, 2};
    b.atmosphere = {0, 760, 15, 0};
    b.gun.bullet = {31.2, 7.82, 175, 0.243, G7, 792.48, {0, 760, 15, 0}, 0, MOA, 0, 0, 0, 0};
    b.gun.scope = {100, 109, 38.1, MOA, 0.25, 0.25};
    b.gun.riflingRange = 10;
    b.gun.direction = RIGHT;
    for (Info_ballistics &p : qel_ballistics.ballistics) p = b;
    vesk_ballistics_readout_set(6000);
    auto hold = [&]() {
        vesk_ballistics_request(VESK_BALLISTICS_RECALC);
        EXPECT_EQ(vesk_ballistics_cycle(0.0f, 0.0f), 1);
        for (const Bytes &f : frames_before_marker(gui))
            if (f.size() == 29 && f[2] == 0x1B) {
                float h;
                memcpy(&h, &f[10], 4);
                return h;
            }
        ADD_FAILURE() << "no hold-over";
        return 0.0f;
    };
    const float profile_wind = hold();
    ASSERT_GT(fabsf(profile_wind), 0.1f) << "the profile's 2 m/s moves the bullet";
    for (char wind_switch : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "wind switch " << int(wind_switch));
        qel_dev_status.s8WindBalSwitch = wind_switch;
        for (const Bytes &frame : {sim_ble_wind(3), sim_ble_wind(12), sim_ble_state(0)}) {
            meter(frame);
            EXPECT_EQ(vesk_ballistics_pending_get().refresh, 0) << "a reading raises no recalculation";
            /* Shown: the speed, or the state as it came. */
            auto shown = frames_before_marker(gui);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0] == frame || shown[0][4] == 0x26) << sim_hex(shown[0]);
            EXPECT_FLOAT_EQ(hold(), profile_wind);
        }
    }
}

} // namespace
