// The phone and the wind meter as their peers see the scope: the phone's
// frames through the HTTP daemon's queue, the meter's through the BLE
// service's, the access point through the stand-in daemons (the board log
// records each start with the configuration it read) and the files the
// scope keeps.
#include <errno.h>

#include <string>
#include <vector>

#include "scope_e2e.h"

namespace {

const sim_head phone_result = {0xF4, 0x00, -1, 0x00};

struct PhoneWifi : ::testing::Test {
    sim_harness h;

    void SetUp() override
    {
        SCOPE_START(h, {"media", "gui", "http", "ble"});
        ASSERT_TRUE(h.boot_all_modules()) << h.why;
        ASSERT_TRUE(h.send("gui", sim_gui_ready()));
    }
    SCOPE_STOP_AT_END(h)

    scope_frame phone_answer(uint8_t cmd)
    {
        scope_frame f;
        sim_head head = phone_result;
        head.item = cmd;
        if (!h.take("http", head, SIM_REPLY_MS, &f)) return {};
        return f;
    }
};

TEST_F(PhoneWifi, ThePhoneRenamesTheAccessPointAndChangesItsPassphrase)
{
    /* A fresh unit without a serial number comes up with the default name
     * and the image's passphrase once the GUI switches it on. */
    ASSERT_TRUE(h.send("gui", sim_gui_request(5, 0, 0xFF, {1})));
    const std::string first = scope_wait_hostapd(h, 0, "VeskNV_SN_NuraxPRO520_LRF", "40715926");
    ASSERT_FALSE(first.empty()) << "hostapd starts: " << scope_hostapd_starts(h).size();
    EXPECT_EQ(sim_log_field(first, "file"), "/etc/wifi/hostapd_wpa2.conf");
    EXPECT_EQ(sim_log_field(first, "interface"), "wlan0");

    const size_t before = scope_hostapd_starts(h).size();
    const std::string name = "VeskNV_phone", pass = "phonepass1";
    ASSERT_TRUE(h.send("http", sim_http_command(0, scope_frame(name.begin(), name.end()))));
    ASSERT_TRUE(h.send("http", sim_http_command(2, scope_frame(pass.begin(), pass.end()))));
    std::string restarted = scope_wait_hostapd(h, before, name, pass);
    ASSERT_FALSE(restarted.empty()) << "no hostapd start with the phone's name and passphrase";
    const std::string conf = h.read("/etc/wifi/hostapd_wpa2.conf");
    EXPECT_NE(conf.find("\nssid=" + name + "\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\nwpa_passphrase=" + pass + "\n"), std::string::npos) << conf;
    EXPECT_NE(h.read("/etc/wifi/hostapd_none.conf").find("ssid=" + name + "\n"), std::string::npos);
    /* Every daemon start went through the DHCP daemon's file too. */
    bool dhcp = false;
    for (const std::string &line : h.board_log("config"))
        dhcp =
            dhcp || (sim_log_field(line, "name") == "udhcpd" && sim_log_field(line, "file") == "/etc/wifi/udhcpd.conf");
    EXPECT_TRUE(dhcp);

    /* A name that would carry a second line into the daemon's file is
     * refused, and the phone reads back what is in force. */
    const std::string evil = "x\nwpa_passphrase=12345678";
    ASSERT_TRUE(h.send("http", sim_http_command(0, scope_frame(evil.begin(), evil.end()))));
    ASSERT_TRUE(h.send("http", sim_http_command(1, {})));
    ASSERT_TRUE(h.send("http", sim_http_command(3, {})));
    EXPECT_EQ(phone_answer(1), sim_http_command(1, scope_frame(name.begin(), name.end())));
    EXPECT_EQ(phone_answer(3), sim_http_command(3, scope_frame(pass.begin(), pass.end())));
    /* The GUI heard each name in force: the unit's default one when it was
     * first given, the phone's when it came and again when read back. */
    for (const std::string &want : {std::string("VeskNV_SN_NuraxPRO520_LRF"), name, name}) {
        scope_frame report;
        ASSERT_TRUE(h.take("gui", sim_head{5, 5, 0xFF, 0x80}, SIM_REPLY_MS, &report)) << want;
        EXPECT_EQ(report, sim_frame(5, 5, 0xFF, 0x80, scope_frame(want.begin(), want.end())));
    }
    EXPECT_EQ(h.read("/etc/wifi/hostapd_wpa2.conf"), conf);

    /* Switched off: the daemons are stopped and stay down. */
    ASSERT_TRUE(h.send("gui", sim_gui_request(5, 0, 0xFF, {0})));
    EXPECT_TRUE(h.wait(SCOPE_AP_MS, [&] {
        std::string out;
        return h.run({"sh", "-c", "! pidof hostapd && ! pidof udhcpd"}, SIM_REPLY_MS, &out);
    }));
}

TEST_F(PhoneWifi, ALongestNameReachesTheGuiWholeAndARenameTheStoreRefusesIsAnsweredAndLogged)
{
    /* A name of 32 characters, the most the access point takes: accepted
     * without an answer, and the GUI hears it whole. */
    const std::string longest = "VeskNV_0123456789_0123456789_abc";
    ASSERT_EQ(longest.size(), 32u);
    ASSERT_TRUE(h.send("http", sim_http_command(0, scope_frame(longest.begin(), longest.end()))));
    scope_frame report;
    EXPECT_TRUE(h.wait(SIM_BOOT_MS, [&] {
        return h.take("gui", sim_head{5, 5, 0xFF, 0x80}, SIM_REPLY_MS, &report) &&
               report == sim_frame(5, 5, 0xFF, 0x80, scope_frame(longest.begin(), longest.end()));
    }));
    EXPECT_EQ(phone_answer(0), scope_frame{}) << "an accepted rename is not answered";

    /* The store takes names of letters, digits, '_' and '-' only: the phone
     * hears the refusal, the error log says why, the name stays. */
    const std::string spaced = "VeskNV phone";
    ASSERT_TRUE(h.send("http", sim_http_command(0, scope_frame(spaced.begin(), spaced.end()))));
    EXPECT_EQ(phone_answer(0), sim_http_command(0, {EINVAL}));
    std::vector<std::string> errors;
    EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] {
        errors = h.log_lines("errors", "refused the name \"" + spaced + "\"");
        return !errors.empty();
    }));
    for (const std::string &l : errors) EXPECT_NE(l.find("letters, digits"), std::string::npos) << l;
    ASSERT_TRUE(h.send("http", sim_http_command(1, {})));
    EXPECT_EQ(phone_answer(1), sim_http_command(1, scope_frame(longest.begin(), longest.end())));
}

TEST_F(PhoneWifi, ThePhoneSetsTheClockAndAsksForTheDeviceInformation)
{
    const std::string when = "20240229235959";
    ASSERT_TRUE(h.send("http", sim_http_command(14, scope_frame(when.begin(), when.end()))));
    std::string rtc;
    ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] {
        for (const std::string &line : h.board_log("ioctl"))
            if (sim_log_field(line, "node") == "/dev/rtc0") rtc = line;
        return !rtc.empty();
    }));
    EXPECT_EQ(sim_log_field(rtc, "year"), "124");
    EXPECT_EQ(sim_log_field(rtc, "mon"), "1");
    EXPECT_EQ(sim_log_field(rtc, "mday"), "29");
    EXPECT_EQ(sim_log_field(rtc, "hour"), "23");
    EXPECT_EQ(sim_log_field(rtc, "min"), "59");
    EXPECT_EQ(sim_log_field(rtc, "sec"), "59");
    std::string sys;
    ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] {
        auto lines = h.board_log("settimeofday");
        if (!lines.empty()) sys = lines.back();
        return !sys.empty();
    }));
    EXPECT_EQ(sim_log_field(sys, "sec"), "1709251199");

    /* The thirty-first of April never reaches the clocks. */
    const std::string bad = "20240431120000";
    ASSERT_TRUE(h.send("http", sim_http_command(14, scope_frame(bad.begin(), bad.end()))));
    ASSERT_TRUE(h.send("http", sim_http_command(6, {})));
    scope_frame info = phone_answer(6);
    ASSERT_EQ(info.size(), 174u);
    EXPECT_TRUE(sim_frame_sound(info));
    EXPECT_EQ(std::string((const char *)&info[6 + 3 * 33]), "Nurax PRO 520 LRF");
    EXPECT_EQ(std::string((const char *)&info[6 + 4 * 33]), "v1.0.4");
    EXPECT_EQ(h.board_log("settimeofday").size(), 1u);
}

/* The app's clock text may carry a line end, a blank or more digits after
 * the time: the first fourteen characters are the time. A text without a
 * real time there sets no clock and is one line of the error log, its line
 * end escaped. */
TEST_F(PhoneWifi, TheClockIsReadFromTheFirstFourteenCharactersAndEachRefusalIsOneLine)
{
    const struct {
        std::string text;
        const char *shown; /* as the log file holds it (its escape of the escape's backslash too); null when set */
        const char *sec;   /* the system clock set, in seconds */
    } rows[] = {
        {"20240301000001\n", nullptr, "1709251201"}, /* 1 March 2024, 00:00:01 */
        {"20240301000002\r", nullptr, "1709251202"},
        {"20240301000003 ", nullptr, "1709251203"},
        {"202403010000045", nullptr, "1709251204"},
        /* A ';' inside, 30 February, thirteen digits. */
        {"2026021;0000000", "2026021;0000000"},
        {"20260230000000\n", "20260230000000\\\\x0A"},
        {"2026020100000\n", "2026020100000\\\\x0A"},
    };
    size_t set = h.board_log("settimeofday").size();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        ASSERT_TRUE(h.send("http", sim_http_command(14, scope_frame(r.text.begin(), r.text.end()))));
        if (r.shown != nullptr) {
            const std::string refusal = std::string("clock from the phone \"") + r.shown + "\" refused";
            std::vector<std::string> lines;
            EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] { return !(lines = h.log_lines("errors", refusal)).empty(); }));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("clock not set"), std::string::npos) << lines[0];
            continue;
        }
        std::vector<std::string> lines;
        ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] { return (lines = h.board_log("settimeofday")).size() > set; }));
        set = lines.size();
        EXPECT_EQ(sim_log_field(lines.back(), "sec"), r.sec);
    }
    /* A taken clock after the refusals shows they set nothing. */
    const std::string last = "20240301000005\r\n";
    ASSERT_TRUE(h.send("http", sim_http_command(14, scope_frame(last.begin(), last.end()))));
    std::vector<std::string> lines;
    ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] { return (lines = h.board_log("settimeofday")).size() > set; }));
    EXPECT_EQ(lines.size(), set + 1);
    EXPECT_EQ(sim_log_field(lines.back(), "sec"), "1709251205");
}

/* Through the real store: a name or passphrase refused for its characters
 * or the store's rule is answered (result 0 or 2, errno 22); one refused
 * for a length the app checks itself (name 1..32, passphrase 8..16
 * characters) is not. Each refusal is one line of the error log, and the
 * phone reads back the values in force. */
TEST_F(PhoneWifi, EveryRefusalOfANameOrPassphraseButItsLengthIsAnswered)
{
    const struct {
        uint8_t cmd;
        std::string value;
        bool answered;
        std::string log; /* the refusal's line */
    } rows[] = {
        {0, std::string(40, 'N'), false, "refused a name of 40 characters (40 bytes): length 1..32"},
        {0, sim_repeat(33, "\u042F"), false, "refused a name of 33 characters (66 bytes): length 1..32"},
        {2, "1234567", false, "refused a passphrase of 7 characters (7 bytes): length 8..16"},
        {2, sim_repeat(17, "\u0436"), false, "refused a passphrase of 17 characters (34 bytes): length 8..16"},
        {0, "\u041F\u0440\u0438\u0432\u0435\u0442", true,
         "refused the name \"\u041F\u0440\u0438\u0432\u0435\u0442\": a name holds only"},
        {0, sim_repeat(20, "\u042F"), true, "refused the name \"" + sim_repeat(20, "\u042F") + "\": a name holds only"},
        {0, "Scope\n", true, "refused the name \"Scope\\\\x0A\": a name holds only"},
        {0, "VeskNV.phone", true, "refused the name \"VeskNV.phone\": a name holds only"},
        {2, "\u043F\u0430\u0440\u043E\u043B\u044C12", true,
         "refused a passphrase of 8 characters (14 bytes): a passphrase holds printable ASCII"},
        {2, "12345678\n", true, "refused a passphrase of 9 characters (9 bytes): a passphrase holds printable ASCII"},
    };
    /* The passphrase read back marks where the answers to a command end. */
    auto answers_then_passphrase = [&](uint8_t cmd, scope_frame *passphrase) {
        if (!h.send("http", sim_http_command(3, {})) ||
            !h.take("http", sim_head{0xF4, 0x00, 3, 0x00}, SIM_REPLY_MS, passphrase))
            *passphrase = {};
        sim_head head = phone_result;
        head.item = cmd;
        return h.take_all("http", head);
    };
    scope_frame in_force;
    answers_then_passphrase(0, &in_force);
    ASSERT_FALSE(in_force.empty());
    for (const auto &r : rows) {
        SCOPED_TRACE(r.value);
        ASSERT_TRUE(h.send("http", sim_http_command(r.cmd, scope_frame(r.value.begin(), r.value.end()))));
        scope_frame passphrase;
        const std::vector<scope_frame> answers = answers_then_passphrase(r.cmd, &passphrase);
        EXPECT_EQ(passphrase, in_force) << "the passphrase in force stays";
        if (r.answered)
            EXPECT_EQ(answers, std::vector<scope_frame>{sim_http_command(r.cmd, {EINVAL})});
        else
            EXPECT_TRUE(answers.empty());
        std::vector<std::string> lines;
        EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] { return !(lines = h.log_lines("errors", r.log)).empty(); }));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(r.answered ? "(rc=-22)" : "length"), std::string::npos) << lines[0];
    }
}

TEST_F(PhoneWifi, TheWindMetersStateReachesTheGuiAndItsSpeedTheWindReport)
{
    ASSERT_TRUE(h.send("ble", sim_ble_state(1)));
    ASSERT_TRUE(h.send("ble", sim_ble_wind(7)));
    scope_frame state, wind;
    ASSERT_TRUE(h.take("gui", sim_head{0x1D, 0x01, 0xFF, 0x00}, SIM_REPLY_MS, &state));
    EXPECT_EQ(state, sim_ble_state(1));
    ASSERT_TRUE(h.take("gui", sim_head{0x00, 0x00, 0x26, 0x80}, SIM_REPLY_MS, &wind));
    EXPECT_EQ(wind, sim_frame(0, 0, 0x26, 0x80, {7, 0}));
}

} // namespace
