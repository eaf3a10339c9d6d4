// The phone's answers as the HTTP daemon receives them. The phone reads
// silence after a command as success, so every answer sightd owes it must
// arrive: also when the media process has stopped reading the records
// sightd keeps sending it on the same queue, and also when the phone's text
// holds a NUL, which no store of the access point takes.
#include <errno.h>

#include <string>
#include <vector>

#include "scope_e2e.h"

namespace {

/* A phone result of this command: AA n+6 F4 00 cmd 00 ... */
sim_head phone_result(uint8_t cmd) { return sim_head{0xF4, 0x00, cmd, 0x00}; }

scope_frame text(const std::string &s) { return scope_frame(s.begin(), s.end()); }

/* Lines of the error log on the card that hold match. */
size_t errors_holding(const sim_harness &h, const std::string &match) { return h.log_lines("errors", match).size(); }

/* The log writer writes in batches: waits until at least n lines hold
 * match, then counts them. */
size_t errors_reaching(const sim_harness &h, const std::string &match, size_t n)
{
    h.wait(SIM_REPLY_MS, [&] { return errors_holding(h, match) >= n; });
    return errors_holding(h, match);
}

struct StoppedMedia : ::testing::Test {
    sim_harness h;

    void SetUp() override
    {
        /* No media process reads its records. */
        SCOPE_START(h, {"gui", "http", "ble"});
        ASSERT_TRUE(h.boot_all_modules()) << h.why;
        ASSERT_TRUE(h.send("gui", sim_gui_ready()));
        /* A name in force, for the phone to read back. */
        ASSERT_TRUE(h.send("http", sim_http_command(0, text("VeskNV_phone"))));
    }
    SCOPE_STOP_AT_END(h)

    /* Visible-camera requests, which sightd passes on to the media process
     * alone: they keep its queue full. Spaced as the GUI would send them, so
     * they never fill sightd's own event bus and push out the phone's
     * commands. */
    void keep_full(int n)
    {
        for (int i = 0; i < n; i++) {
            ASSERT_TRUE(h.send("gui", sim_gui_request(2, 0, 0xFF, {5})));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

TEST_F(StoppedMedia, EveryAnswerReachesThePhoneAndTheLossIsSaidOnce)
{
    /* The queue fills with the media process's records until a frame for
     * another peer needs room. */
    keep_full(40);
    ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] {
        keep_full(1);
        return errors_holding(h, "media process is not reading") > 0;
    })) << "the queue never filled";

    /* Three names the store refuses: three answers. */
    for (const char *name : {"Vesk NV 1", "Vesk NV 2", "Vesk NV 3"}) {
        keep_full(3);
        ASSERT_TRUE(h.send("http", sim_http_command(0, text(name))));
    }
    const auto refused = h.wait_frames("http", phone_result(0), 3);
    ASSERT_EQ(refused.size(), 3u);
    for (const auto &f : refused) EXPECT_EQ(f, sim_http_command(0, {EINVAL}));
    EXPECT_EQ(errors_reaching(h, "refused the name \"Vesk NV ", 3), 3u);

    /* Four name and passphrase requests: four of each. */
    for (int i = 0; i < 4; i++) {
        keep_full(3);
        ASSERT_TRUE(h.send("http", sim_http_command(1, {})));
        keep_full(3);
        ASSERT_TRUE(h.send("http", sim_http_command(3, {})));
    }
    EXPECT_EQ(h.wait_frames("http", phone_result(1), 4).size(), 4u);
    EXPECT_EQ(h.wait_frames("http", phone_result(3), 4).size(), 4u);

    /* The phone daemon read: nothing of its was dropped. The media process
     * lost records in one run, said once. */
    EXPECT_EQ(errors_holding(h, "HTTP daemon is not reading"), 0u);
    EXPECT_EQ(errors_holding(h, "media process is not reading"), 1u);
    EXPECT_EQ(errors_holding(h, "reads again"), 0u);

    /* It reads again: its backlog drains, and the next frame for it says
     * what the run cost, once. */
    ASSERT_TRUE(h.start_peer("media")) << h.why;
    ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] {
        keep_full(1);
        return errors_holding(h, "media process reads again") > 0;
    }));
    keep_full(5);
    ASSERT_TRUE(h.send("http", sim_http_command(1, {})));
    EXPECT_EQ(h.wait_frames("http", phone_result(1), 5).size(), 5u);
    EXPECT_EQ(errors_holding(h, "media process reads again"), 1u);
    EXPECT_EQ(errors_holding(h, "media process is not reading"), 1u);
}

struct PhoneText : ::testing::Test {
    sim_harness h;

    void SetUp() override
    {
        SCOPE_START(h, {"media", "gui", "http", "ble"});
        ASSERT_TRUE(h.boot_all_modules()) << h.why;
        ASSERT_TRUE(h.send("gui", sim_gui_ready()));
    }
    SCOPE_STOP_AT_END(h)
};

TEST_F(PhoneText, ANulInsideANameOrPassphraseIsRefusedAndAnswered)
{
    const char *const files[] = {"/etc/wifi/hostapd_wpa2.conf", "/etc/wifi/hostapd_none.conf"};
    /* A name in force, and the files that hold it once it is durable. */
    ASSERT_TRUE(h.send("http", sim_http_command(0, text("VeskNV_phone"))));
    ASSERT_TRUE(h.send("http", sim_http_command(1, {})));
    const auto named = h.wait_frames("http", phone_result(1), 1);
    ASSERT_EQ(named.size(), 1u);
    const std::string name(named[0].begin() + 6, named[0].end() - 3);
    ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] { return h.read(files[0]).find("ssid=" + name + "\n") != std::string::npos; }))
        << h.read(files[0]);
    std::vector<std::string> before;
    for (const char *f : files) before.push_back(h.read(f));

    const struct {
        uint8_t cmd;
        std::string value;
        const char *logged; /* the error line's text, as the log file escapes it */
    } rows[] = {
        {0, std::string("GoodName\0Evil", 13), "refused the name \"GoodName\\\\x00Evil\": it holds a NUL (rc=-22)"},
        {2, std::string("phonepass\0x", 11), "refused a passphrase of 11 bytes: it holds a NUL (rc=-22)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.logged);
        const size_t answers = h.frames("http", phone_result(r.cmd)).size();
        ASSERT_TRUE(h.send("http", sim_http_command(r.cmd, text(r.value))));
        const auto got = h.wait_frames("http", phone_result(r.cmd), answers + 1);
        ASSERT_EQ(got.size(), answers + 1);
        EXPECT_EQ(got.back(), sim_http_command(r.cmd, {EINVAL}));
        EXPECT_EQ(errors_reaching(h, r.logged, 1), 1u);
    }
    /* One error line for each: nothing else said a word of the texts. */
    EXPECT_EQ(errors_holding(h, "GoodName"), 1u);
    EXPECT_EQ(errors_holding(h, "refused a passphrase"), 1u);

    /* The phone reads back what is in force; the files are as they were. */
    ASSERT_TRUE(h.send("http", sim_http_command(1, {})));
    const auto again = h.wait_frames("http", phone_result(1), 2);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1], named[0]);
    for (size_t i = 0; i < 2; i++) EXPECT_EQ(h.read(files[i]), before[i]) << files[i];
}

} // namespace
