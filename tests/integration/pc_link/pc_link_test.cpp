// The PC or factory tool end to end: the simulated tool on /dev/ttyS2
// reads the scope's identity and battery voltage and writes a new serial
// number, which the information page shows at once and, from the EEPROM
// record, after the next boot; a clock write reaches both clocks, except
// while a shot video records, and a time no calendar has is refused,
// logged and answered with the time the clocks keep.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "home_road.h"
#include "pc_tool.h"
#include "scope_e2e.h"
#include "sim_iio.h"

namespace {

pc_tool_bytes text(const std::string &s) { return pc_tool_bytes(s.begin(), s.end()); }

bool ask(pc_tool *tool, const pc_tool_bytes &request, pc_tool_reply *reply)
{
    return pc_tool_ask(tool, request, SIM_REPLY_MS, reply);
}

/* The battery voltage the tool reads, in hundredths of a volt. */
int voltage(pc_tool *tool)
{
    pc_tool_reply r;
    if (!ask(tool, pc_tool_request(0x0F, 0, 0, 1), &r) || r.data.size() != 2) return -1;
    return r.data[0] | (r.data[1] << 8);
}

/* The factory image with an EEPROM record that names the unit; in a kept
 * folder (a boot after a restart) when dir is given, with the EEPROM's
 * bytes handed over when given (a kept folder keeps its own otherwise). */
bool boot(sim_harness &h, const std::string &dir, bool keep, const std::string &eeprom_kept = "")
{
    sim_options options;
    options.media_bytes = 256ull << 20;
    options.dir = dir;
    options.keep = keep;
    if (!eeprom_kept.empty()) options.files.push_back({SIM_EEPROM, eeprom_kept, 0644});
    if (dir.empty()) {
        HomeRoadImage image;
        image.ballistics = false;
        options.files = home_road_image(image, &h.why);
        if (options.files.empty()) return false;
        std::string eeprom = "[info]\npn=VK-520-LRF-01\nsn=SN20261234\ns16rangeoffsetx=639\ns16rangeoffsety=639\n"
                             "s16laserindicatx=639\ns16laserindicaty=639\ns16rangeminscale=1000\n"
                             "s16rangemaxscale=12000\nf_zero_azimuth=0.000000\nf_zero_pitch=0.000000\n"
                             "f_zero_slant=0.000000\n";
        eeprom.resize(4096, '\0');
        options.files.push_back({SIM_EEPROM, eeprom, 0644});
    }
    return h.create(options) && h.start_peer("media") && h.start_sightd() && h.start_sightui() &&
           h.wait_top("QZ_home_page_1");
}

/* From the home page to the information page (settings row 8). */
bool to_information_page(sim_harness &h)
{
    if (!h.key("ok", "long") || !h.wait_top("main_menu")) return false;
    for (int i = 1; i < 6; i++)
        if (!h.key("down")) return false;
    if (!h.key("ok") || !h.wait_top("setting_menu")) return false;
    for (int i = 1; i < 8; i++)
        if (!h.key("down")) return false;
    return h.key("ok") && h.wait_top("Info_menu");
}

TEST(PcLink, TheToolReadsTheUnitAndItsNewSerialNumberIsShownNowAndAfterABoot)
{
    std::string dir, eeprom;
    {
        sim_harness h;
        ASSERT_TRUE(boot(h, "", true)) << h.why;
        dir = sim_dir(h.sb);
        pc_tool *tool = sim_pc_tool(h);
        ASSERT_NE(tool, nullptr) << h.why;

        pc_tool_reply r;
        ASSERT_TRUE(ask(tool, pc_tool_request(0x00, 0x1A, 1, 1), &r));
        EXPECT_EQ(r.frame, (pc_tool_bytes{0x55, 0x10, 0x00, 0x1A, 0x01, 0x81, 'S', 'N', '2', '0', '2', '6', '1', '2',
                                          '3', '4', 0x36, 0xEB, 0xAA}));
        /* The sandbox's battery starts at 8.00 V; a new voltage is read
         * live. */
        EXPECT_NEAR(voltage(tool), 800, 10);
        ASSERT_EQ(sim_adc_set_battery(h.sb, 7.2), 0);
        EXPECT_TRUE(h.wait(SIM_BOOT_MS, [&] { return abs(voltage(tool) - 720) <= 10; })) << voltage(tool);

        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(0x00, 0x1A, 1, 0, text("VK-2026-0099"))));
        ASSERT_TRUE(ask(tool, pc_tool_request(0x00, 0x1A, 1, 1), &r));
        EXPECT_EQ(r.data, text("VK-2026-0099"));
        EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] {
            return h.read(SIM_EEPROM).find("sn=VK-2026-0099\n") != std::string::npos;
        })) << h.read(SIM_EEPROM).c_str();
        /* The access point takes a name of its own that carries the whole
         * number, shorter words around it keeping it within 32 characters. */
        EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] {
            return h.read("/etc/wifi/hostapd_wpa2.conf").find("\nssid=VeskNV_VK-2026-0099_LRF\n") != std::string::npos;
        })) << h.read("/etc/wifi/hostapd_wpa2.conf");
        EXPECT_EQ(pc_tool_stray(tool), 0u) << "every byte the scope wrote was a sound reply";
        /* The information page shows the new number at once. */
        ASSERT_TRUE(to_information_page(h)) << h.why;
        std::string tree;
        EXPECT_TRUE(
            h.wait_tree([](const std::string &t) { return sim_tree_widget(t, "SN_value").text == "VK-2026-0099"; },
                        SIM_REPLY_MS, &tree))
            << tree;
        EXPECT_EQ(sim_tree_widget(tree, "PN_value").text, "VK-520-LRF-01");
        eeprom = h.read(SIM_EEPROM);
        sim_kill(h.sb, h.sightui, SIGKILL);
        ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] { return h.ended(h.sightui); }));
        h.sightui = -1;
        scope_stop_sightd(h);
    }
    sim_harness again;
    ASSERT_TRUE(boot(again, dir, false, eeprom)) << again.why;
    ASSERT_TRUE(to_information_page(again)) << again.why;
    std::string tree;
    EXPECT_TRUE(
        again.wait_tree([](const std::string &t) { return sim_tree_widget(t, "SN_value").text == "VK-2026-0099"; },
                        SIM_REPLY_MS, &tree))
        << tree;
    scope_stop_sightd(again);
    const std::string rm = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

/* A sign byte and tenths of a degree, as the tool writes a zero angle. */
pc_tool_bytes angle(int tenths)
{
    return {(uint8_t)(tenths < 0), (uint8_t)(abs(tenths) & 0xFF), (uint8_t)(abs(tenths) >> 8)};
}

/* The PC link answers once all of sightd's modules are up. */
pc_tool *link_up(sim_harness &h)
{
    pc_tool *tool = sim_pc_tool(h);
    const pc_tool_bytes probe = pc_tool_request(0x00, 0x1A, 0, 1, {0});
    if (tool == nullptr || !h.wait(SIM_REPLY_MS, [&] { return pc_tool_ask(tool, probe, 250, nullptr); }))
        return nullptr;
    return tool;
}

/* A zero pitch and a range-mark offset no unit can have are refused and the
 * tool is told what the unit keeps; ranging then still gives the hold-over
 * of a level scope, not "no solution". */
TEST(PcLink, AZeroOrAMarkNoUnitCanHaveIsRefusedAndTheHoldStays)
{
    HomeRoad road;
    ASSERT_TRUE(road.start(HomeRoadImage{}, 1ull << 30)) << road.why;
    pc_tool *tool = link_up(road);
    ASSERT_NE(tool, nullptr) << road.why;
    const pc_tool_bytes read_pitch = pc_tool_request(6, 1, 2, 1);
    pc_tool_reply before, r;
    ASSERT_TRUE(ask(tool, read_pitch, &before));
    ASSERT_TRUE(ask(tool, pc_tool_request(6, 1, 2, 0, angle(60000)), &r)) << "the tool is told";
    EXPECT_EQ(r.data, before.data);
    ASSERT_TRUE(ask(tool, read_pitch, &r));
    EXPECT_EQ(r.data, before.data);
    ASSERT_TRUE(ask(tool, pc_tool_request(0x16, 9, 1, 0, {0xFF, 0x7F}), &r)) << "the tool is told";
    EXPECT_EQ(r.data, (pc_tool_bytes{0x7F, 0x02})) << "the mark stays at 639";
    ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(0, 0x1E, 0, 0))); /* save the EEPROM */
    ASSERT_TRUE(ask(tool, read_pitch, &r));

    ASSERT_TRUE(road.lrf_command("range 523.4"));
    ASSERT_TRUE(road.key("range"));
    std::string dump;
    EXPECT_TRUE(road.wait_tree(
        [](const std::string &t) {
            return sim_tree_widget(t, "label_RngeValue").text == "523.4 m" &&
                   sim_tree_widget(t, "label_MOA_V").text == "4.49";
        },
        10000 * SIM_SLOW, &dump))
        << dump;
    const std::string eeprom = road.read(SIM_EEPROM);
    EXPECT_EQ(eeprom.find("6000"), std::string::npos) << eeprom;
    EXPECT_EQ(eeprom.find("32767"), std::string::npos) << eeprom;
}

/* A new unit's EEPROM part is erased; sightd takes it for a blank part and
 * writes the tool's first record on it, and the unit kept for its next run
 * boots with that record. */
TEST(PcLink, ANewUnitsPartIsErasedAndAKeptUnitBootsWithItsRecord)
{
    std::string dir;
    {
        sim_harness h;
        sim_options options;
        options.keep = true;
        SCOPE_START(h, {"media", "gui"}, options);
        EXPECT_EQ(h.read(SIM_EEPROM), std::string(SIM_EEPROM_BYTES, '\xFF'));
        ASSERT_TRUE(h.boot_all_modules()) << h.why;
        dir = sim_dir(h.sb);
        pc_tool *tool = link_up(h);
        ASSERT_NE(tool, nullptr) << h.why;
        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(0x00, 0x1A, 1, 0, text("VK-2026-0042"))));
        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(6, 1, 3, 0, angle(15))));
        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(0x16, 9, 1, 0, {0xBC, 0x02}))); /* 700 */
        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(0, 0x1E, 0, 0)));
        EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] {
            const std::string e = h.read(SIM_EEPROM);
            return e.find("sn=VK-2026-0042\n") != std::string::npos &&
                   e.find("s16rangeoffsetx=700\n") != std::string::npos &&
                   e.find("f_zero_slant=1.500000\n") != std::string::npos;
        })) << h.read(SIM_EEPROM);
        scope_stop_sightd(h);
    }
    sim_harness again;
    sim_options options;
    options.dir = dir;
    SCOPE_START(again, {"media", "gui"}, options);
    ASSERT_TRUE(again.boot_all_modules()) << again.why;
    pc_tool *tool = link_up(again);
    ASSERT_NE(tool, nullptr) << again.why;
    pc_tool_reply r;
    ASSERT_TRUE(ask(tool, pc_tool_request(0x00, 0x1A, 1, 1), &r));
    EXPECT_EQ(r.data, text("VK-2026-0042"));
    ASSERT_TRUE(ask(tool, pc_tool_request(6, 1, 3, 1), &r));
    EXPECT_EQ(r.data, angle(15));
    ASSERT_TRUE(ask(tool, pc_tool_request(0x16, 9, 1, 1), &r));
    EXPECT_EQ(r.data, (pc_tool_bytes{0xBC, 0x02}));
    scope_stop_sightd(again);
    const std::string rm = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

/* A part whose bytes are no record the loader can read is protected: a
 * damaged record, or a whole calibration written under [calib] instead of
 * [info]. The unit boots with the defaults and says why; the tool reads
 * the serial number the unit goes on with (none), a zero pitch it writes
 * is refused and answered with the zero in use, a mark written to memory
 * goes back where the part's boot left it when the save is refused, every
 * refusal is an error line, and the part keeps its bytes. */
TEST(PcLink, APartTheLoaderCannotReadIsProtectedAndKeepsItsBytes)
{
    std::string damaged(SIM_EEPROM_BYTES, 'x');
    for (size_t i = 0; i < damaged.size(); i += 7) damaged[i] = '\xFF';
    std::string calib = "[calib]\npn=VK-520-LRF-01\nsn=SN20261234\ns16rangeoffsetx=700\ns16rangeoffsety=610\n"
                        "s16laserindicatx=650\ns16laserindicaty=640\ns16rangeminscale=1100\ns16rangemaxscale=11000\n"
                        "f_zero_azimuth=0.000000\nf_zero_pitch=5.0\nf_zero_slant=0.000000\n";
    calib.resize(SIM_EEPROM_BYTES, '\xFF');
    std::string longer = "[info]\npn=" + std::string(128, 'P') + "\nsn=SN20261234\nf_zero_pitch=5.0\n";
    longer.resize(SIM_EEPROM_BYTES, '\0');
    std::string refused = "[info]\npn=VK-520-LRF-01\nsn=SN20261234\nnot a line of a record\nf_zero_pitch=5.0\n";
    refused.resize(SIM_EEPROM_BYTES, '\xFF');
    const struct {
        const char *what;
        std::string part;
        const char *why;
    } rows[] = {
        {"damaged", damaged, "more text follows the erased or cleared bytes after it"},
        {"under [calib]", calib, "its key \"calib:pn\" stands outside [info]"},
        {"a part number longer than the record's", longer, "its pn is 128 bytes long, longer than the record's 127"},
        {"a line the parser refuses", refused, "the parser refuses its line 4 \"not a line of a record\""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        sim_harness h;
        sim_options options;
        options.files.push_back({SIM_EEPROM, row.part, 0644});
        SCOPE_START(h, {"media", "gui"}, options);
        ASSERT_TRUE(h.boot_all_modules()) << h.why;
        pc_tool *tool = link_up(h);
        ASSERT_NE(tool, nullptr) << h.why;
        EXPECT_FALSE(h.log_lines("errors", std::string("holds no record the loader can read: ") + row.why).empty());

        pc_tool_reply r;
        ASSERT_TRUE(ask(tool, pc_tool_request(0x00, 0x1A, 1, 1), &r));
        EXPECT_EQ(r.data, text("")) << "no serial number: the part's is not known";
        ASSERT_TRUE(ask(tool, pc_tool_request(6, 1, 2, 0, angle(10)), &r)) << "the tool is told";
        EXPECT_EQ(r.data, angle(0)) << "the zero in use, not the one refused";
        ASSERT_TRUE(ask(tool, pc_tool_request(6, 1, 2, 1), &r));
        EXPECT_EQ(r.data, angle(0));

        const pc_tool_bytes read_x = pc_tool_request(0x16, 9, 1, 1);
        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(0x16, 9, 1, 0, {0xBC, 0x02}))); /* 700 */
        ASSERT_TRUE(ask(tool, read_x, &r));
        EXPECT_EQ(r.data, (pc_tool_bytes{0xBC, 0x02})) << "held in memory until the save";
        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(0, 0x1E, 0, 0)));
        ASSERT_TRUE(ask(tool, read_x, &r));
        EXPECT_EQ(r.data, (pc_tool_bytes{0x7F, 0x02})) << "639, as the boot loaded it, not the refused value";

        for (const char *line :
             {"f_zero_pitch 1 not written: the EEPROM could not be read at boot and is protected",
              "s16rangeoffsetx 700 not saved: the EEPROM could not be read at boot and is protected; 639 stays in use"})
            EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] { return !h.log_lines("errors", line).empty(); })) << line;
        EXPECT_EQ(h.read(SIM_EEPROM), row.part) << "the part keeps its bytes";
        /* The boot said so in one line: neither the parser nor the loader
         * adds lines of their own. */
        EXPECT_EQ(h.log_lines("errors", SIM_EEPROM).size(), 1u);
        EXPECT_EQ(h.log_lines("errors", "iniparser:").size(), 0u);
        scope_stop_sightd(h);
        EXPECT_EQ(h.read(SIM_EEPROM), row.part) << "and after the stop's flush";
    }
}

/* The part's record as the unit writes it, with the serial and part
 * numbers and the zero pitch given. */
std::string record_of(const std::string &pn, const std::string &sn, const char *pitch)
{
    return "[info]\npn=" + pn + "\nsn=" + sn +
           "\ns16rangeoffsetx=700\ns16rangeoffsety=639\ns16laserindicatx=650\ns16laserindicaty=639\n"
           "s16rangeminscale=1100\ns16rangemaxscale=12000\nf_zero_azimuth=0.000000\nf_zero_pitch=" +
           pitch + "\nf_zero_slant=0.000000\n";
}

/* A part whose serial and part numbers hold what the PC link itself would
 * not take (a factory programmer or an earlier firmware wrote them): the
 * tool reads them byte for byte, and after its calibration write the part
 * holds them unchanged beside the new zero. */
TEST(PcLink, TheToolReadsAndKeepsTheNumbersThePartHolds)
{
    std::string long_pn;
    for (int i = 0; i < 127; i++) long_pn += "NV-520 #;=\"'"[i % 12];
    const struct {
        std::string pn, sn;
    } rows[] = {
        {"NV-520#A;\"rev\" 'B'", "VK 2026.7/1"},
        {long_pn, "Прицел №7"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pn);
        std::string part = record_of(row.pn, row.sn, "0.000000");
        part.resize(SIM_EEPROM_BYTES, '\xFF');
        sim_harness h;
        sim_options options;
        options.files.push_back({SIM_EEPROM, part, 0644});
        SCOPE_START(h, {"media", "gui"}, options);
        ASSERT_TRUE(h.boot_all_modules()) << h.why;
        pc_tool *tool = link_up(h);
        ASSERT_NE(tool, nullptr) << h.why;
        pc_tool_reply r;
        ASSERT_TRUE(ask(tool, pc_tool_request(0x00, 0x1A, 2, 1), &r));
        EXPECT_EQ(r.data, text(row.pn));
        ASSERT_TRUE(ask(tool, pc_tool_request(0x00, 0x1A, 1, 1), &r));
        EXPECT_EQ(r.data, text(row.sn));

        ASSERT_TRUE(pc_tool_send(tool, pc_tool_request(6, 1, 2, 0, angle(10)))); /* zero pitch 1.0 */
        const std::string want = record_of(row.pn, row.sn, "1.000000");
        std::string held;
        EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] {
            held = h.read(SIM_EEPROM);
            return held.substr(0, held.find('\0')) == want;
        })) << held.substr(0, held.find('\0'));
        EXPECT_TRUE(h.log_lines("errors", SIM_EEPROM).empty());
        scope_stop_sightd(h);
    }
}

/* The rtc ioctl lines in the board log that set this year (since 1900). */
size_t rtc_sets(sim_harness &h, int year)
{
    size_t n = 0;
    const std::string want = "year=" + std::to_string(year - 1900) + " ";
    for (const std::string &l : h.board_log("ioctl"))
        if (l.find("node=/dev/rtc0") != std::string::npos && l.find(want) != std::string::npos) n++;
    return n;
}

pc_tool_bytes date(int year, int month, int day, int hour, int minute, int second)
{
    return pc_tool_request(0x00, 0x1B, 0, 0,
                           {(uint8_t)(year & 0xFF), (uint8_t)(year >> 8), (uint8_t)month, (uint8_t)day, (uint8_t)hour,
                            (uint8_t)minute, (uint8_t)second});
}

TEST(PcLink, TheClockIsSetExceptWhileAShotVideoRecords)
{
    sim_harness h;
    SCOPE_START(h, {"media", "gui", "http"});
    ASSERT_TRUE(h.boot_sightd()) << h.why;
    pc_tool *tool = sim_pc_tool(h);
    ASSERT_NE(tool, nullptr) << h.why;
    const pc_tool_bytes probe = pc_tool_request(0x00, 0x1A, 0, 1, {0});
    /* sightd opens /dev/ttyS2 after its boot push, once the modules before
     * the link have started; bytes sent before then are never read. */
    ASSERT_TRUE(h.wait(SIM_REPLY_MS, [&] { return pc_tool_ask(tool, probe, 250, nullptr); })) << "the link answers";

    ASSERT_TRUE(pc_tool_send(tool, date(2024, 2, 29, 23, 59, 59)));
    EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] { return rtc_sets(h, 2024) == 1; }));
    EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] { return !h.board_log("settimeofday").empty(); }));

    /* A shot video starts (the phone side hears of it once the state is
     * set), and the clock stays. */
    ASSERT_TRUE(h.send("media", sim_media_shot_trigger()));
    ASSERT_EQ(h.wait_frames("http", sim_head{0xF4, 0, 16}, 1).size(), 1u) << "the shot video started";
    ASSERT_TRUE(pc_tool_send(tool, date(2025, 1, 1, 0, 0, 0)));
    ASSERT_TRUE(ask(tool, probe, nullptr)); /* the date frame was handled before the probe */
    EXPECT_EQ(rtc_sets(h, 2025), 0u);

    /* A time no calendar has is refused outright: answered with the time
     * the clocks keep (the date write's layout), and logged. */
    ASSERT_TRUE(h.send("media", sim_media_shot_done()));
    ASSERT_EQ(h.wait_frames("http", sim_head{0xF4, 0, 16}, 2).size(), 2u) << "the shot video ended";
    const struct {
        int y, mo, d, h, mi, s;
        const char *logged;
    } refused[] = {
        {2026, 13, 1, 0, 0, 0, "date 2026-13-01 00:00:00 from the PC link refused"},
        {2026, 2, 30, 25, 61, 61, "date 2026-02-30 25:61:61 from the PC link refused"},
        {2026, 2, 29, 0, 0, 0, "date 2026-02-29 00:00:00 from the PC link refused"},
    };
    for (const auto &r : refused) {
        pc_tool_reply answer;
        /* The sandbox's system clock is the host's: the answer lies
         * between the host's time before the write and after it. */
        const time_t before = time(nullptr);
        ASSERT_TRUE(ask(tool, date(r.y, r.mo, r.d, r.h, r.mi, r.s), &answer)) << r.logged;
        const time_t after = time(nullptr);
        EXPECT_EQ(answer.object, 0x1B);
        ASSERT_EQ(answer.data.size(), 7u);
        struct tm kept = {};
        kept.tm_year = (answer.data[0] | (answer.data[1] << 8)) - 1900;
        kept.tm_mon = answer.data[2] - 1;
        kept.tm_mday = answer.data[3];
        kept.tm_hour = answer.data[4];
        kept.tm_min = answer.data[5];
        kept.tm_sec = answer.data[6];
        const time_t answered = timegm(&kept);
        EXPECT_TRUE(answered >= before && answered <= after) << r.logged << ": " << pc_tool_show(answer);
        EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] { return !h.log_lines("errors", r.logged).empty(); })) << r.logged;
    }
    ASSERT_TRUE(pc_tool_send(tool, date(2025, 1, 1, 0, 0, 0)));
    EXPECT_TRUE(h.wait(SIM_REPLY_MS, [&] { return rtc_sets(h, 2025) == 1; }));
    EXPECT_EQ(rtc_sets(h, 2026), 0u);
    scope_stop_sightd(h);
}

} // namespace
