// The settings store on a unit's files: load with defaults and clamps, the
// setters' marking rules and refusals and the EEPROM record text.
#include "iniparser_handler.h"

#include <gtest/gtest.h>
#include <iniparser.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <float.h>
#include <limits.h>

#include <algorithm>
#include <functional>
#include <set>

#include "eeprom_defaults.h"
#include "log_keep_terminal.h"
#include "persist_unit_test.h"
#include "sim_factory.h"
#include "vesk_ini_text.h"
#include "vesk_log.h"
#include "vesk_persist.h"

namespace {

class Settings : public PersistUnitTest {
protected:
    uint64_t accepted(int store) { return persist_accepted(store); }
    std::string current_value(const char *key) { return current_ini_value(key); }
    Qel_DevStatus load_current(const std::string &ini)
    {
        write_text(dir.current_ini, ini);
        vesk_ini_configure_paths(dir.current_ini.c_str(), dir.authority_ini.c_str(), dir.eeprom.c_str());
        Qel_DevStatus s;
        EXPECT_EQ(Para_init(&s), 0);
        return s;
    }
    /* The settings file as the next save writes it, read back (null when
     * it cannot be); the caller frees it. */
    dictionary *written_settings()
    {
        char *text = NULL;
        size_t len = 0;
        if (vesk_ini_serialize(0, &text, &len) != 0) return nullptr;
        const std::string path = dir.current_ini + ".written";
        write_text(path, std::string(text, len));
        free(text);
        dictionary *written = iniparser_load(path.c_str());
        unlink(path.c_str());
        return written;
    }
};

TEST_F(Settings, LoadTakesTheFilesAndTheEepromCalibration)
{
    ASSERT_EQ(start(), 0);
    const Qel_DevStatus &s = qel_dev_status;
    EXPECT_EQ(s.s8ScreenBrightness, 4);
    EXPECT_EQ(s.s8Language, 1);
    EXPECT_EQ(s.irParam[0], 6);
    EXPECT_EQ(s.irParam[1], 5); /* missing key: default */
    EXPECT_EQ(s.reticleParam[5], 2);
    EXPECT_EQ(s.s16RangeOffsetX, 600);
    EXPECT_EQ(s.s16LaserIndicatY, 630);
    EXPECT_EQ(s.s16RangeMaxScale, 11000);
    EXPECT_FLOAT_EQ(s.f_zero_pitch, -0.5f);
    EXPECT_STREQ(s.sn, "SN-42");
    EXPECT_STREQ(s.pn, "PN-7");
    EXPECT_STREQ(g_stDeviceInfo.sn, "SN-42");
    EXPECT_EQ(s.s16ShotThreshold, 150);
    EXPECT_STREQ(s.version, "v1.0.4");
    EXPECT_EQ(vesk_ini_hardware_loaded(), 1);
    EXPECT_EQ(profiles.vesk_cursor.u8CurrentGroup, 2); /* from the reticle group index */
}

TEST_F(Settings, LoadedValuesAreClamped)
{
    struct Row {
        const char *ini;
        std::function<int(const Qel_DevStatus &)> get;
        int want;
    };
    const Row table[] = {
        {"[irparam]\ns8irenchance=0\n", [](const Qel_DevStatus &s) { return s.irParam[2]; }, 1},
        {"[irparam]\ns8irenchance=2\n", [](const Qel_DevStatus &s) { return s.irParam[2]; }, 2},
        {"[reticleparam]\ns8reticlegroupindex=6\n", [](const Qel_DevStatus &s) { return s.reticleParam[5]; }, 0},
        {"[reticleparam]\ns8reticlegroupindex=-1\n", [](const Qel_DevStatus &s) { return s.reticleParam[5]; }, 0},
        {"[reticleparam]\ns8reticlegroupindex=5\n", [](const Qel_DevStatus &s) { return s.reticleParam[5]; }, 5},
        {"[qeldevstatus]\nvesk_lrf_target=4\n", [](const Qel_DevStatus &s) { return (int)s.vesk_lrf_target; }, 1},
        {"[qeldevstatus]\nvesk_lrf_target=3\n", [](const Qel_DevStatus &s) { return (int)s.vesk_lrf_target; }, 3},
        {"[qeldevstatus]\nvesk_lrf_processing=2\n", [](const Qel_DevStatus &s) { return (int)s.vesk_lrf_processing; },
         0},
        {"[qeldevstatus]\nvesk_lrf_min_m=9\n", [](const Qel_DevStatus &s) { return (int)s.vesk_lrf_min_m; }, 0},
        {"[qeldevstatus]\nvesk_lrf_min_m=10\n", [](const Qel_DevStatus &s) { return (int)s.vesk_lrf_min_m; }, 10},
        {"[qeldevstatus]\nvesk_lrf_max_m=20001\n", [](const Qel_DevStatus &s) { return (int)s.vesk_lrf_max_m; }, 0},
        {"[qeldevstatus]\nvesk_lrf_max_m=20000\n", [](const Qel_DevStatus &s) { return (int)s.vesk_lrf_max_m; }, 20000},
        {"[qeldevstatus]\ns8shotfronttime=3\n", [](const Qel_DevStatus &s) { return (int)s.s8ShotFrontTime; }, 0},
        {"[qeldevstatus]\ns8shotbacktime=2\n", [](const Qel_DevStatus &s) { return (int)s.s8ShotBackTime; }, 2},
        {"[qeldevstatus]\ns8recoilsensitivity=5\n", [](const Qel_DevStatus &s) { return (int)s.s16ShotThreshold; },
         100},
        /* out of range: the default sensitivity 3, and its threshold */
        {"[qeldevstatus]\ns8recoilsensitivity=200\n", [](const Qel_DevStatus &s) { return (int)s.s16ShotThreshold; },
         150},
        {"[qeldevstatus]\ns8recoilsensitivity=0\n", [](const Qel_DevStatus &s) { return (int)s.s16ShotThreshold; },
         150},
        {"[qeldevstatus]\ns8screenbrightness=255\n", [](const Qel_DevStatus &s) { return (int)s.s8ScreenBrightness; },
         5},
        {"[compassparam]\nf32compassdeclination=nan\n", [](const Qel_DevStatus &s) { return (int)s.compassParam[0]; },
         0},
        {"[compassparam]\nf32compassdeclination=-3.75\n",
         [](const Qel_DevStatus &s) { return (int)(s.compassParam[0] * 100); }, -375},
    };
    for (const Row &r : table) {
        Qel_DevStatus s = load_current(r.ini);
        EXPECT_EQ(r.get(s), r.want) << r.ini;
    }
}

/* Every setter of the store against its loader. Each row is a setting's
 * range as the settings describe it: a value inside is stored and read back
 * unchanged by the loader; a value outside is refused by the setter (nothing
 * stored, nothing marked) and reset or truncated by the loader. */
struct limit_row {
    char setter; /* 'i' tevi_ir_save, 'r' tevi_reticle_save, 'c' tevi_compass_save, 'd' Qel_DevStatusSet */
    int index;   /* parameter index of the i, r and c setters */
    const char *key;
    int lo, hi;
    char zero; /* '=' as the range says, '+' 0 kept as well, '-' 0 refused */
};

const limit_row kLimits[] = {
    {'i', 0, "s8irbrightness", 1, 10, '='},
    {'i', 1, "s8ircontrast", 1, 10, '='},
    {'i', 2, "s8irenchance", 1, 5, '-'},
    {'i', 3, "s8irpolarity", 0, 4, '='},
    {'i', 4, "s8stronglightenable", 0, 1, '='},
    {'i', 5, "s8redhotvalue", 3, 3, '='}, /* nothing sets it: only its default */
    {'i', 6, "s8irscene", 1, 3, '='},
    {'r', 0, "s8reticlecolour", 0, 5, '='},
    {'r', 1, "s8reticleswitch", 0, 1, '='},
    {'r', 2, "s8reticletype", 0, 5, '='},
    {'r', 3, "s8reticlebright", 0, 4, '='},
    {'r', 4, "s8reticlemenuswitch", 0, 1, '='},
    {'r', 5, "s8reticlegroupindex", 0, 5, '='},
    {'r', 6, "s8reticlezeroindex", 0, 1, '='},
    /* the declination editor's sign and three digits of tenths; the
     * magnetometer's 16-bit offsets */
    {'c', 0, "f32compassdeclination", -999, 999, '='},
    {'c', 1, "f32ccompassyaw", -32768, 32767, '='},
    {'c', 2, "f32compasspitch", -32768, 32767, '='},
    {'c', 3, "f32compassroll", -32768, 32767, '='},
    {'d', 0, "s8videomode", 0, 3, '='},
    {'d', 0, "s8videoout", 0, 1, '='},
    {'d', 0, "s8screenbrightness", 1, 10, '='},
    {'d', 0, "s8screenhue", 0, 0, '='}, /* nothing sets it: only its default */
    {'d', 0, "s8language", 0, 2, '='},
    {'d', 0, "s8sorttype", 0, 3, '='}, /* the media list's four orders */
    {'d', 0, "s8shotvideoswitch", 0, 1, '='},
    {'d', 0, "s8shotfronttime", 0, 2, '='},
    {'d', 0, "s8shotbacktime", 0, 2, '='},
    {'d', 0, "s8recoilsensitivity", 1, 5, '='},
    {'d', 0, "s8rangetype", 0, 1, '='},
    {'d', 0, "vesk_lrf_target", 1, 3, '='},
    {'d', 0, "vesk_lrf_processing", 0, 1, '='},
    {'d', 0, "vesk_lrf_min_m", 10, 20000, '+'},
    {'d', 0, "vesk_lrf_max_m", 10, 20000, '+'},
    {'d', 0, "s8distanceuint", 0, 1, '='},
    {'d', 0, "s8compassswitch", 0, 1, '='},
    {'d', 0, "s8hottrack", 0, 1, '='},
    {'d', 0, "s8autoshutter", 0, 30, '='},
    {'d', 0, "s8ballisticreticle", 0, 2, '='},
    {'d', 0, "s8rangereticletype", 0, 2, '='},
    {'d', 0, "s8rangereticlecolor", 0, 2, '='},
    {'d', 0, "s8pipreticletype", 0, 2, '='},
    {'d', 0, "s8pipreticlecolor", 0, 2, '='},
    {'d', 0, "s8laserreticletype", 0, 2, '='},
    {'d', 0, "s8laserreticlecolor", 0, 2, '='},
    {'d', 0, "s8ballisticreticlecolor", 0, 5, '='},
    {'d', 0, "s8ballisticgroup", 0, 5, '='},
    {'d', 0, "s8wifiswitch", 0, 1, '='},
    {'d', 0, "s8micswitch", 0, 1, '='},
    {'d', 0, "s8watermarkclosed", 0, 1, '='},
    {'d', 0, "s8compassautoangleswitch", 0, 1, '='},
    {'d', 0, "vesk_debug", 0, 1, '='},
    /* on unless set off: read when the calculator runs, never into the record */
    {'d', 0, "vesk_dynamic_bc", 0, 1, '='},
};

bool row_keeps(const limit_row &r, int v)
{
    if (v == 0 && r.zero != '=') return r.zero == '+';
    return v >= r.lo && v <= r.hi;
}

/* The numbers worth trying on a row: both edges, just beyond them, and the
 * values a byte or a word field would wrap. */
std::vector<int> probes(const limit_row &r)
{
    std::vector<int> v = {r.lo, r.hi, 0, 1, -1, 255, 256, 65535, 65536};
    if (r.lo > INT_MIN) v.push_back(r.lo - 1);
    if (r.hi < INT_MAX) v.push_back(r.hi + 1);
    return v;
}

/* The settings read when they are used rather than into the record. */
bool unrecorded(const limit_row &r)
{
    return strcmp(r.key, "vesk_debug") == 0 || strcmp(r.key, "vesk_dynamic_bc") == 0;
}

/* Such a setting as the loaded current file gives it to its user. */
int read_unrecorded(const limit_row &r)
{
    if (strcmp(r.key, "vesk_dynamic_bc") == 0) return vesk_dynamic_bc_get();
    static int applied;
    applied = -1;
    vesk_ini_set_debug_apply([](int on) {
        applied = on;
        return 0;
    });
    vesk_ini_apply_debug();
    vesk_ini_set_debug_apply(NULL);
    return applied;
}

const char *row_section(const limit_row &r)
{
    return r.setter == 'i'   ? "irparam"
           : r.setter == 'r' ? "reticleparam"
           : r.setter == 'c' ? "compassparam"
                             : "qeldevstatus";
}

/* The record's value of the row's setting (NaN for none). */
double field_of(const limit_row &r, const Qel_DevStatus &s)
{
    switch (r.setter) {
    case 'i':
        return s.irParam[r.index];
    case 'r':
        return s.reticleParam[r.index];
    case 'c':
        return s.compassParam[r.index];
    default:
        for (const vesk_dev_field &f : vesk_dev_fields)
            if (strcmp(f.key, r.key) == 0) return vesk_dev_field_value(&s, &f);
        return NAN;
    }
}

/* What the row's loader makes of text stored under its key (of no key at
 * all for a null text: the default). */
double loaded(const limit_row &r, const char *text)
{
    Qel_DevStatus s;
    memset(&s, 0x5A, sizeof s);
    dictionary *d = dictionary_new(0);
    const std::string key = std::string(row_section(r)) + ":" + r.key;
    if (text != nullptr) {
        EXPECT_EQ(vesk_ini_dict_set(d, row_section(r), key.c_str(), text), 0);
    }
    switch (r.setter) {
    case 'i':
        tevi_ini_ir_callback(d, &s);
        break;
    case 'r':
        tevi_ini_reticle_callback(d, &s);
        break;
    case 'c':
        tevi_ini_compass_callback(d, &s);
        break;
    default:
        tevi_ini_callback(d, &s);
        break;
    }
    dictionary_del(d);
    return field_of(r, s);
}

TEST_F(Settings, EverySetterRefusesWhatItsLoaderWouldNotKeep)
{
    /* The loaders first, on dictionaries of their own (the settings read
     * when used are read from the loaded current file). */
    auto load = [&](const limit_row &r, const char *text) {
        if (!unrecorded(r)) return loaded(r, text);
        load_current(text != nullptr ? "[qeldevstatus]\n" + std::string(r.key) + "=" + text + "\n" : "");
        return (double)read_unrecorded(r);
    };
    for (const limit_row &r : kLimits) {
        /* Text that is no number, or none the field holds, loads as the
         * default, never as a part of it. */
        const double def = load(r, nullptr);
        for (const char *garbage : {"abc", "12abc", "", "nan", "inf", "-inf", "1e39", "0x"})
            EXPECT_EQ(load(r, garbage), def) << "loading " << r.key << "=" << garbage;
        if (r.setter == 'c') {
            const double kept[] = {(double)r.lo, (double)r.hi, -3.75};
            const double refused[] = {r.lo - 0.5, r.hi + 0.5, 1e9, -1e30};
            for (double v : kept) EXPECT_EQ(loaded(r, std::to_string(v).c_str()), (float)v) << r.key << "=" << v;
            for (double v : refused) EXPECT_EQ(loaded(r, std::to_string(v).c_str()), def) << r.key << "=" << v;
            continue;
        }
        EXPECT_EQ(load(r, "1.5"), def) << r.key << ": a whole number is stored";
        for (int v : probes(r))
            EXPECT_EQ(load(r, std::to_string(v).c_str()) == v, row_keeps(r, v)) << "loading " << r.key << "=" << v;
    }

    /* Then each setter on the running store. */
    ASSERT_EQ(start(), 0);
    for (const limit_row &r : kLimits) {
        if (r.setter == 'c') {
            for (float f : {(float)r.lo, (float)r.hi, r.lo - 0.5f, r.hi + 0.5f, -FLT_MAX, FLT_MAX, NAN, INFINITY}) {
                const std::string before = current_value(r.key);
                tevi_compass_save(f, r.index, 0);
                char stored[48];
                snprintf(stored, sizeof stored, "%.2f", f);
                if (f >= r.lo && f <= r.hi)
                    EXPECT_EQ(current_value(r.key), stored) << r.key << " " << f;
                else
                    EXPECT_EQ(current_value(r.key), before) << r.key << " " << f;
            }
            continue;
        }
        for (int v : probes(r)) {
            const std::string before = current_value(r.key);
            const uint64_t marked = accepted(0);
            if (r.setter == 'i') tevi_ir_save(v, r.index, 0);
            if (r.setter == 'r') tevi_reticle_save(v, r.index, 0);
            if (r.setter == 'd') Qel_DevStatusSet(r.key, v, 0);
            if (row_keeps(r, v)) {
                EXPECT_EQ(current_value(r.key), std::to_string(v)) << "setting " << r.key << "=" << v;
            } else {
                EXPECT_EQ(current_value(r.key), before) << "setting " << r.key << "=" << v;
                EXPECT_EQ(accepted(0), marked) << "setting " << r.key << "=" << v;
            }
        }
    }
}

/* Every EEPROM without a record loads the defaults; only one that reads
 * blank (erased or cleared) may take a new record, while a device that
 * cannot be read or holds text that is no record is kept. */
TEST_F(Settings, EmptyOrUnreadableEepromGivesTheDefaults)
{
    const struct {
        const char *what;
        bool exists;
        std::string bytes;
        int writable;
    } rows[] = {
        {"cleared", true, std::string(4096, '\0'), 1},
        {"erased", true, std::string(4096, '\xFF'), 1},
        {"another section only", true, "[other]\nx=1\n", 0},
        {"missing", false, "", 0},
        {"failing reads", false, "dir", 0},
        {"garbled", true, "[info]\nsn=SN1\n\x01\x02 not a line of a record\n", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        unlink(dir.eeprom.c_str());
        rmdir(dir.eeprom.c_str());
        if (row.exists) {
            write_text(dir.eeprom, row.bytes);
        } else if (row.bytes == "dir") {
            ASSERT_EQ(mkdir(dir.eeprom.c_str(), 0755), 0); /* opens, but every read fails */
        }
        Qel_DevStatus s = load_current("[qeldevstatus]\n");
        expect_eeprom_defaults(s);
        EXPECT_EQ(vesk_ini_hardware_loaded(), row.writable);
    }
    rmdir(dir.eeprom.c_str());
}

/* A load with the log running, so that a refusal's line can be read back
 * from the log files. */
class LoadRefusals : public Settings {
protected:
    static vesk_log_to_folder log;
    static void SetUpTestSuite() { ASSERT_EQ(log.start(), 0); }
    static void TearDownTestSuite() { log.stop(); }
    static std::string logged() { return log.logged(); }
    static size_t wait_logged(const std::string &needle, size_t n) { return log.wait_logged(needle, n); }
    /* The one line of a part the loader leaves protected, as the log
     * writes it (a backslash doubled). */
    std::string protected_part(const std::string &why) const
    {
        std::string shown;
        for (char c : why) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return "tevi_init_config_value: cannot load " + dir.eeprom +
               ", using empty hardware dict: the EEPROM holds no record the loader can read: " + shown +
               "; the part is protected and left as it is";
    }
};
vesk_log_to_folder LoadRefusals::log;

/* Every field of the EEPROM record against its limits, written here from
 * the screens and the calculator: the range and laser marks where the
 * aim-mark page can put them (127..1151), the zoom ring's converter counts
 * (1000..12000), inclinometer zeros within a quarter turn (pitch) or half a
 * turn (heading, roll); serial and part numbers as their lines hold them.
 * Each record ends in erased or cleared bytes, as the part holds it after a
 * record shorter than itself. A refused value loads as the default with
 * one log line naming the key, the value and the store, and the record
 * written back holds the default. */
TEST_F(LoadRefusals, EveryEepromFieldIsHeldToItsLimits)
{
    const struct {
        const char *key, *text;
        const char *loaded; /* as the record is written back */
    } rows[] = {
        {"s16rangeoffsetx", "127", "127"},
        {"s16rangeoffsetx", "126", nullptr},
        {"s16rangeoffsetx", "99999", nullptr},
        {"s16rangeoffsetx", "abc", nullptr},
        {"s16rangeoffsety", "1151", "1151"},
        {"s16rangeoffsety", "1152", nullptr},
        {"s16rangeoffsety", "32767", nullptr},
        {"s16rangeoffsety", "nan", nullptr},
        {"s16laserindicatx", "-1", nullptr},
        {"s16laserindicaty", "700.5", nullptr},
        {"s16laserindicaty", "700", "700"},
        {"s16rangeminscale", "1000", "1000"},
        {"s16rangeminscale", "999", nullptr},
        {"s16rangemaxscale", "12000", "12000"},
        {"s16rangemaxscale", "12001", nullptr},
        {"s16rangemaxscale", "-40000", nullptr},
        {"f_zero_pitch", "-90.000000", "-90.000000"},
        {"f_zero_pitch", "90.1", nullptr},
        {"f_zero_pitch", "1e30", nullptr},
        {"f_zero_pitch", "inf", nullptr},
        {"f_zero_pitch", "nan", nullptr},
        {"f_zero_azimuth", "180", "180.000000"},
        {"f_zero_azimuth", "180.05", nullptr},
        {"f_zero_azimuth", "6000", nullptr},
        {"f_zero_slant", "-180", "-180.000000"},
        {"f_zero_slant", "-181", nullptr},
        {"f_zero_slant", "1.5x", nullptr},
        {"sn", "VK-2026_01", "VK-2026_01"},
        {"sn", "VK 2026/01", "VK 2026/01"},
        {"pn", "Rev.C, 2026", "Rev.C, 2026"},
    };
    Qel_DevStatus defaults;
    vesk_dev_status_defaults(&defaults);
    int n = 0;
    for (const auto &r : rows) {
        const std::string line = std::string(r.key) + "=" + r.text;
        SCOPED_TRACE(line);
        const char fill = n++ % 2 ? '\0' : '\xFF';
        std::string bytes = "[info]\n" + line + "\n";
        bytes.resize(4096, fill);
        write_text(dir.eeprom, bytes);
        Qel_DevStatus s = load_current("[qeldevstatus]\n");
        EXPECT_EQ(vesk_ini_hardware_loaded(), 1) << "the record is read, and may be written";
        const vesk_dev_field *f = vesk_eeprom_field(r.key);
        ASSERT_NE(f, nullptr);
        char *text = NULL;
        size_t len = 0;
        ASSERT_EQ(vesk_eeprom_serialize(&s, &text, &len), 0);
        const std::string record(text, len);
        free(text);
        char *want_text = NULL;
        ASSERT_EQ(vesk_eeprom_serialize(&defaults, &want_text, &len), 0);
        std::string want(want_text, len);
        free(want_text);
        const std::string refusal = std::string("info:") + r.key + " = \"" + std::string(r.text).substr(0, 40) +
                                    "\" in " + dir.eeprom + " refused";
        if (r.loaded != nullptr) {
            /* The line as the record writes it, the other fields at their defaults. */
            const size_t at = want.find("\n" + std::string(r.key) + "=") + 1;
            want.replace(at, want.find('\n', at) - at, std::string(r.key) + "=" + r.loaded);
            EXPECT_EQ(record, want);
            EXPECT_EQ(log.count(refusal), 0u);
        } else {
            EXPECT_EQ(record, want) << "the default, not the value or a part of it";
            EXPECT_EQ(wait_logged(refusal, 1), 1u) << logged();
        }
    }
}

/* The record is the [info] section. A part whose keys stand under another
 * section or none, or whose [info] holds none of them, holds a calibration
 * written some other way: it boots protected, with one line naming why, a
 * save leaves its bytes as they are and the calibration fields the save
 * carried go back to what the boot loaded, with a line saying so. So
 * does a part holding a key the record has not, or one of its keys twice:
 * the record written back would lose them. A record ended by erased or
 * cleared bytes, in any case of its keys, with CRLF lines or over two
 * [info] sections, still loads and takes the save. */
TEST_F(LoadRefusals, AnEepromWhoseRecordIsNotUnderInfoIsProtectedAndLeftAsItIs)
{
    const std::string keys = "pn=VK-520-LRF-01\nsn=SN2026\ns16rangeoffsetx=700\ns16laserindicatx=650\n"
                             "s16rangeminscale=1100\nf_zero_pitch=5.0\n";
    const char *none = "[info] holds none of its keys";
    const struct {
        const char *what;
        std::string text;
        char fill;
        const char *why; /* null: the record is read */
    } rows[] = {
        {"another section", "[calib]\n" + keys, '\xFF', "its key \"calib:pn\" stands outside [info]"},
        {"no section at all", keys, '\0', "its key \":pn\" stands outside [info]"},
        {"an empty [info] before it", "[info]\n[calib]\n" + keys, '\xFF', "its key \"calib:pn\" stands outside [info]"},
        {"[info] with other keys", "[info]\nmodel=520\n[calib]\n" + keys, '\0',
         "its key \"calib:pn\" stands outside [info]"},
        {"split over two sections", "[info]\nsn=SN2026\n[calib]\nf_zero_pitch=5.0\n", '\xFF',
         "its key \"calib:f_zero_pitch\" stands outside [info]"},
        {"[info] with none of its keys", "[info]\nmodel=520\n", '\xFF', none},
        {"other keys only", "[other]\nx=1\n", '\0', none},
        {"under [info], erased after", "[info]\n" + keys, '\xFF', nullptr},
        {"under [INFO], cleared after", "[INFO]\n" + keys, '\0', nullptr},
        /* the record is written back with its own keys once each: any
         * other key, or the first of a key given twice, would be lost */
        {"other keys beside, under [notes]", "[info]\n" + keys + "[notes]\nx=1\n", '\xFF',
         "its key \"notes:x\" is none of the record's"},
        {"another key under [info]", "[info]\n" + keys + "model=520\n", '\0',
         "its key \"info:model\" is none of the record's"},
        {"a key twice", "[info]\nsn=SN2025\n" + keys, '\xFF', "its key \"sn\" stands twice"},
        {"a key twice, in [info] twice and in odd case", "[info]\n" + keys + "[Info]\n  SN = SN2025\n", '\xFF',
         "its key \"sn\" stands twice"},
        {"under [INFO] with CRLF lines",
         "[INFO]\r\nPN=VK-520-LRF-01\r\nSn=SN2026\r\ns16rangeoffsetx=700\r\n"
         "f_zero_pitch=5.0\r\n",
         '\xFF', nullptr},
        {"[info] twice, each key once", "[info]\npn=VK-520-LRF-01\nsn=SN2026\n[info]\ns16rangeoffsetx=700\n",
         '\0', nullptr},
        {"a line the parser refuses", "[info]\n" + keys + "not a line of a record\n", '\xFF',
         "the parser refuses its line 8 \"not a line of a record\""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::string part = r.text;
        part.resize(4096, r.fill);
        write_text(dir.eeprom, part);
        const std::string protected_line = protected_part(r.why != nullptr ? r.why : "");
        const std::string refused_save = "f_zero_pitch 1 not saved: the EEPROM could not be read at boot and is "
                                         "protected; 0 stays in use, as loaded at boot";
        /* Counted before the boot: the logger writes from its own thread,
         * so this boot's line may already be in the files once it starts. */
        const size_t lines_before = log.count(protected_line), saves_before = log.count(refused_save);
        testing::internal::CaptureStderr();
        const int started = start();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(started, 0);
        /* The one line is the log's: neither the parser nor the loader
         * writes lines of their own about the part. */
        EXPECT_EQ(err.find("iniparser"), std::string::npos) << err;
        EXPECT_EQ(err.find(dir.eeprom), std::string::npos) << err;
        EXPECT_EQ(vesk_ini_hardware_loaded(), r.why == nullptr ? 1 : 0);
        EXPECT_EQ(std::string(qel_dev_status.sn), r.why == nullptr ? "SN2026" : "");

        /* The tool's save of a new zero pitch. */
        vesk_dev_set(qel_dev_status.f_zero_pitch, 1.0f);
        Qel_EEPROMParam_Save();
        EXPECT_EQ(vesk_persist_flush(2000), 0);
        if (r.why != nullptr) {
            EXPECT_EQ(wait_logged(protected_line, lines_before + 1), lines_before + 1) << logged();
            EXPECT_EQ(wait_logged(refused_save, saves_before + 1), saves_before + 1) << logged();
            EXPECT_EQ(read_text(dir.eeprom), part) << "the part is left byte for byte";
            EXPECT_EQ(vesk_dev_get(qel_dev_status.f_zero_pitch), 0.0f) << "the value in use, as a read gives it";
            EXPECT_STREQ(qel_dev_status.pn, "");
        } else {
            const std::string written = read_text(dir.eeprom);
            EXPECT_NE(written.find("[info]\npn=VK-520-LRF-01\nsn=SN2026\ns16rangeoffsetx=700\n"), std::string::npos)
                << written;
            EXPECT_NE(written.find("f_zero_pitch=1.000000\n"), std::string::npos) << written;
            EXPECT_EQ(vesk_dev_get(qel_dev_status.f_zero_pitch), 1.0f);
        }
        vesk_persist_stop(2000);
    }
    EXPECT_EQ(log.count("holds no record the loader can read"), 12u) << "one line per protected boot: " << logged();
    EXPECT_EQ(log.count(" not saved: "), 12u) << "one per refused save, of the one field it carried: " << logged();
}

/* A part's record with the serial and part number lines given, every
 * other line as the unit writes it, the zero pitch as given. */
std::string record_with(const std::string &pn_line, const std::string &sn_line, const std::string &pitch = "0.000000")
{
    return "[info]\n" + pn_line + "\n" + sn_line +
           "\ns16rangeoffsetx=700\ns16rangeoffsety=639\ns16laserindicatx=650\ns16laserindicaty=639\n"
           "s16rangeminscale=1100\ns16rangemaxscale=12000\nf_zero_azimuth=0.000000\nf_zero_pitch=" +
           pitch + "\nf_zero_slant=0.000000\n";
}

/* A serial or part number the part holds (an earlier firmware's PC link
 * took any part number, a factory programmer may write anything) is the
 * unit's identity: it loads as its line holds it, byte for byte after the
 * '=' ('#' and ';' are no comment, quotes no quoting, blanks, '.', '/' and
 * UTF-8 are its own, 127 bytes whole), and the next calibration write and
 * the boot after it give it back unchanged. Blanks around the '=' and a
 * carriage return before the line end belong to the line. A value the
 * loader would read otherwise than its line holds it leaves the part
 * protected, with one line saying why, and the write leaves its bytes. */
TEST_F(LoadRefusals, SerialAndPartNumbersStayAsTheirLinesHoldThem)
{
    std::string long127, cyrillic;
    for (int i = 0; i < 127; i++) long127 += "AB#;= '\"x"[i % 9];
    for (int i = 0; i < 17; i++) cyrillic += "Ж";
    const struct {
        const char *what;
        std::string pn_line, sn_line;
        std::string pn, sn;  /* as loaded, read and written back */
        const char *info_sn; /* the phone's device information, when cut */
        const char *why;     /* null: the record is read */
    } rows[] = {
        {"a part number with '#'", "pn=NV-520#A", "sn=SN2026", "NV-520#A", "SN2026", nullptr, nullptr},
        {"';' and a comment's look", "pn=NV;520 # rev B", "sn=SN2026", "NV;520 # rev B", "SN2026", nullptr, nullptr},
        {"quotes and '='", "pn=\"NV-520\"", "sn='VK'=7", "\"NV-520\"", "'VK'=7", nullptr, nullptr},
        {"a serial number with a blank", "pn=NV-520", "sn=VK 2026", "NV-520", "VK 2026", nullptr, nullptr},
        {"'.' and '/'", "pn=NV-520", "sn=VK.2026/7", "NV-520", "VK.2026/7", nullptr, nullptr},
        {"UTF-8, cut whole for the phone", "pn=Прицел-520", "sn=A" + cyrillic, "Прицел-520", "A" + cyrillic,
         "AЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ", nullptr},
        {"blanks around '=', CRLF, a blank last", "pn \t=  NV-520#A\r", "  SN = VK 2026 \r", "NV-520#A", "VK 2026 ",
         nullptr, nullptr},
        {"tabs after '='", "pn=\tNV-520", "sn= \t\tVK\t2026", "NV-520", "VK\t2026", nullptr, nullptr},
        {"empty, and a lone '#'", "pn=", "sn=#", "", "#", nullptr, nullptr},
        {"a backslash last", "pn=NV\\", "sn=VK\\", "NV\\", "VK\\", nullptr, nullptr},
        {"127 bytes", "pn=" + long127, "sn=" + long127, long127, long127, nullptr, nullptr},
        {"a part number of 128 bytes", "pn=" + long127 + "x", "sn=SN2026", "", "", nullptr,
         "its pn is 128 bytes long, longer than the record's 127"},
        {"a serial number of 300 bytes", "pn=NV", "sn=" + std::string(300, 'S'), "", "", nullptr,
         "its sn is 300 bytes long, longer than the record's 127"},
        {"a carriage return of its own", "pn=NV", "sn=VK\r\r", "", "", nullptr,
         "its sn ends in a carriage return, which its line cannot hold"},
        /* the parser would read the mark's line as part of the comment */
        {"a line ending in a backslash", "pn=NV", "sn=VK\n; note \\", "", "", nullptr,
         "its line \"; note \\\" ends in '\\', which joins the next line to it"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::string part = record_with(r.pn_line, r.sn_line);
        part.resize(4096, '\0');
        write_text(dir.eeprom, part);
        const std::string line = protected_part(r.why != nullptr ? r.why : "");
        const size_t before = log.count(line);
        ASSERT_EQ(start(), 0);
        EXPECT_EQ(vesk_ini_hardware_loaded(), r.why == nullptr ? 1 : 0);
        EXPECT_EQ(std::string(qel_dev_status.pn), r.pn);
        EXPECT_EQ(std::string(qel_dev_status.sn), r.sn);
        vesk_device_info info;
        vesk_device_info_copy(&info);
        EXPECT_EQ(std::string(info.sn), r.info_sn != nullptr ? r.info_sn : r.sn.substr(0, 32));
        EXPECT_EQ(std::string(info.pn), r.pn.substr(0, 32));

        /* The tool's calibration write: a new zero pitch, saved. */
        vesk_dev_set(qel_dev_status.f_zero_pitch, 1.0f);
        Qel_EEPROMParam_Save();
        EXPECT_EQ(vesk_persist_flush(2000), 0);
        const std::string written = read_text(dir.eeprom);
        vesk_persist_stop(2000);
        if (r.why != nullptr) {
            EXPECT_EQ(wait_logged(line, before + 1), before + 1) << logged();
            EXPECT_EQ(written, part) << "the part is left byte for byte";
            continue;
        }
        EXPECT_EQ(written.substr(0, written.find('\0')), record_with("pn=" + r.pn, "sn=" + r.sn, "1.000000"));
        ASSERT_EQ(start(), 0) << "the boot after the write";
        EXPECT_EQ(vesk_ini_hardware_loaded(), 1);
        EXPECT_EQ(std::string(qel_dev_status.pn), r.pn);
        EXPECT_EQ(std::string(qel_dev_status.sn), r.sn);
        EXPECT_EQ(qel_dev_status.s16RangeOffsetX, 700) << "the line after a number's stands";
        EXPECT_EQ(vesk_dev_get(qel_dev_status.f_zero_pitch), 1.0f);
        vesk_persist_stop(2000);
    }
}

/* A setting the screens cannot give, or no number at all, loads as its
 * default, and the log says once which key of which file held what. */
TEST_F(LoadRefusals, ASettingRefusedAtLoadIsLoggedOnce)
{
    Qel_DevStatus s = load_current("[irparam]\ns8irbrightness=99\n[qeldevstatus]\ns8language=abc\ns8videomode=300\n"
                                   "[compassparam]\nf32compassdeclination=1e39\n");
    EXPECT_EQ(s.irParam[0], 5);
    EXPECT_EQ(s.s8Language, 0);
    EXPECT_EQ(s.s8VideoMode, 0) << "300 is refused, not wrapped to 44";
    EXPECT_EQ(s.compassParam[0], 0.0f);
    for (const std::string &line :
         {"irparam:s8irbrightness = \"99\" in " + dir.current_ini + " refused; loading \"5\"",
          "qeldevstatus:s8language = \"abc\" in " + dir.current_ini + " refused; loading \"0\"",
          "qeldevstatus:s8videomode = \"300\" in " + dir.current_ini + " refused; loading \"0\"",
          "compassparam:f32compassdeclination = \"1e39\" in " + dir.current_ini + " refused; loading \"0\""})
        EXPECT_EQ(wait_logged(line, 1), 1u) << line << "\n" << logged();
}

/* The parser keeps the last of a key given twice and the next save writes
 * only that one: one error line per repeat names the key and both values
 * (as the parser reads them), the last is loaded and written back. Keys
 * are the same in any case; the same key in another section, a comment
 * line, or a key that comes once are no repeat. */
TEST_F(LoadRefusals, AKeyGivenTwiceIsLoggedWithBothValuesAndTheLastLoaded)
{
    const struct {
        const char *what;
        std::string ini;
        std::vector<std::pair<const char *, const char *>> repeats; /* earlier, later */
    } cases[] = {
        {"twice", "[qeldevstatus]\ns8language=1\ns8videomode=3\ns8language=2\n", {{"1", "2"}}},
        {"thrice", "[qeldevstatus]\ns8language=0\ns8language=1\ns8language=2\n", {{"0", "1"}, {"1", "2"}}},
        {"in other cases, blanks and comments",
         "[QelDevStatus]\nS8Language = 0 ; English\n[qeldevstatus]\r\n  s8language=\"2\"\r\n",
         {{"0", "2"}}},
        {"across a continued line", "[qeldevstatus]\ns8videomode=3\\\ns8language=1\ns8language=2\n", {}},
        {"in two sections", "[irparam]\ns8language=1\n[qeldevstatus]\ns8language=2\n", {}},
        {"commented out", "[qeldevstatus]\n;s8language=1\n# s8language=0\ns8language=2\n", {}},
    };
    size_t lines = log.count(" stands twice in ");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, size_t>> want;
        for (const auto &r : c.repeats) {
            const std::string line = std::string("qeldevstatus:s8language stands twice in ") + dir.current_ini +
                                     " (\"" + r.first + "\", then \"" + r.second + "\"): the last is loaded";
            want.push_back({line, log.count(line) + 1});
        }
        const Qel_DevStatus s = load_current(c.ini);
        EXPECT_EQ(s.s8Language, 2) << "the last is loaded";
        for (const auto &w : want) EXPECT_EQ(wait_logged(w.first, w.second), w.second) << w.first << "\n" << logged();
        lines += c.repeats.size();
        dictionary *written = written_settings();
        ASSERT_NE(written, nullptr);
        EXPECT_STREQ(iniparser_getstring(written, "qeldevstatus:s8language", "(missing)"), "2");
        iniparser_freedict(written);
    }
    EXPECT_EQ(wait_logged(" stands twice in ", lines), lines) << logged();
}

/* Every key the settings file holds has a row of limits: a key added to
 * the record without one would load whatever the file says. */
TEST(SettingsLimits, EveryKeyOfTheSettingsFileHasItsLimits)
{
    std::vector<std::pair<std::string, std::string>> keys = {{"qeldevstatus", "vesk_debug"},
                                                             {"qeldevstatus", "vesk_dynamic_bc"}};
    for (const vesk_ini_key_row &k : vesk_ir_keys) keys.push_back({"irparam", k.key});
    for (const vesk_ini_key_row &k : vesk_reticle_keys) keys.push_back({"reticleparam", k.key});
    for (const vesk_ini_key_row &k : vesk_compass_keys) keys.push_back({"compassparam", k.key});
    for (const vesk_dev_field &f : vesk_dev_fields) keys.push_back({"qeldevstatus", f.key});
    for (const auto &k : keys) {
        size_t rows = 0;
        for (const limit_row &r : kLimits) rows += k.first == row_section(r) && k.second == r.key;
        EXPECT_EQ(rows, 1u) << k.first << ":" << k.second;
        EXPECT_EQ(vesk_ini_value_ok(k.first.c_str(), k.second.c_str(), 100000), 0) << k.first << ":" << k.second;
    }
}

/* The settings file as a unit writes it: the factory's template, then
 * every setting given through its door, serialised. Each key written has
 * its row of limits, and each row of the table here is a key written: a key
 * written without a row would load as whatever the file says. */
TEST_F(Settings, EveryKeyTheSettingsFileIsWrittenWithHasItsRow)
{
    std::string error;
    ASSERT_EQ(sim_factory_image(dir.root + "/usrdata", &error), 0) << error;
    write_text(dir.current_ini, read_text(dir.image_ini));
    ASSERT_EQ(start(), 0);
    for (int i = 0; i < VESK_IR_PARAM_COUNT; i++) tevi_ir_save(vesk_ir_keys[i].def, i, 0);
    for (int i = 0; i < VESK_RETICLE_PARAM_COUNT; i++) tevi_reticle_save(vesk_reticle_keys[i].def, i, 0);
    for (int i = 0; i < VESK_COMPASS_PARAM_COUNT; i++) tevi_compass_save(1.5f, i, 0);
    for (const vesk_dev_field &f : vesk_dev_fields) Qel_DevStatusSet(f.key, (int)f.def, 0);
    Qel_DevStatusSet("vesk_debug", 1, 0);
    ASSERT_EQ(vesk_dynamic_bc_set(0), 0);

    char *text = NULL;
    size_t len = 0;
    ASSERT_EQ(vesk_ini_serialize(0, &text, &len), 0);
    const std::string written(text, len);
    free(text);
    std::set<std::string> keys, rows;
    std::string section;
    for (size_t at = 0; at < written.size();) {
        size_t nl = written.find('\n', at);
        if (nl == std::string::npos) nl = written.size();
        const std::string line = written.substr(at, nl - at);
        at = nl + 1;
        const size_t eq = line.find('=');
        if (line.size() > 2 && line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (eq != std::string::npos) {
            std::string key = line.substr(0, eq);
            key.erase(key.find_last_not_of(' ') + 1);
            keys.insert(section + ":" + key);
            int lo = 0, hi = 0;
            EXPECT_EQ(vesk_ini_limits_of(section.c_str(), key.c_str(), &lo, &hi), 0) << section << ":" << key;
        }
    }
    for (const limit_row &r : kLimits) rows.insert(std::string(row_section(r)) + ":" + r.key);
    EXPECT_EQ(keys, rows) << written;
}

/* Each setting at its limits, just past them, far past them and as no
 * number at all, as the settings file holds it at boot: what lies within
 * loads as stored; anything else loads as the default (a number past the
 * enhancement's levels as its lowest level), with one error line naming
 * the key, the value and the file, and the file written next holds what
 * was loaded. */
TEST_F(LoadRefusals, EverySettingPastItsLimitsLoadsItsDefaultLoggedAndWrittenBack)
{
    for (const limit_row &r : kLimits) {
        const std::string section = row_section(r), key = r.key;
        const bool used_later = unrecorded(r);
        if (used_later) load_current("");
        const double def = used_later ? read_unrecorded(r) : loaded(r, nullptr);
        std::vector<std::string> texts = {"abc"};
        for (long v : {(long)r.lo, (long)r.hi, (long)r.lo - 1, (long)r.hi + 1, (long)r.hi + 100000})
            if (std::find(texts.begin(), texts.end(), std::to_string(v)) == texts.end())
                texts.push_back(std::to_string(v));
        for (const std::string &text : texts) {
            SCOPED_TRACE(section + ":" + key + "=" + text);
            char *end = nullptr;
            const long v = strtol(text.c_str(), &end, 10);
            const bool number = *end == '\0';
            const bool kept = number && (r.setter == 'c' ? v >= r.lo && v <= r.hi : row_keeps(r, (int)v));
            const double want = kept ? v : number && r.zero == '-' ? r.lo : def;
            testing::internal::CaptureStderr();
            Qel_DevStatus s = load_current("[" + section + "]\n" + key + "=" + text + "\n");
            const int used = used_later ? read_unrecorded(r) : -1;
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(used_later ? used : field_of(r, s), want);

            dictionary *written = written_settings();
            ASSERT_NE(written, nullptr);
            char want_text[32];
            snprintf(want_text, sizeof want_text, "%g", want);
            EXPECT_STREQ(iniparser_getstring(written, (section + ":" + key).c_str(), "(missing)"),
                         kept ? text.c_str() : want_text);
            iniparser_freedict(written);

            const std::string line = section + ":" + key + " = \"" + text + "\" in " + dir.current_ini +
                                     " refused; loading \"" + want_text + "\"";
            /* The group index's own line, on standard error (an error line of the log on the unit). */
            const std::string note = "reticle group index " + text + " out of range";
            if (kept)
                EXPECT_EQ(log.count(section + ":" + key + " = \"" + text + "\""), 0u);
            else if (number && key == "s8reticlegroupindex")
                EXPECT_EQ(vesk_log_to_folder::occurrences(err, note), 1u) << err;
            else
                EXPECT_EQ(wait_logged(line, 1), 1u) << line << "\n" << logged();
        }
    }
}

/* The settings file is written back from what was loaded: a value refused
 * at boot is held there as the default it loaded, so the next save never
 * writes the refused text again. Values that were taken stay as stored. */
TEST_F(Settings, ARefusedSettingIsWrittenBackAsTheDefaultItLoaded)
{
    const struct {
        const char *section, *key, *stored;
        const char *written; /* what the next save writes */
    } rows[] = {
        {"qeldevstatus", "s8language", "99", "0"},
        {"qeldevstatus", "s8ballisticreticle", "abc", "0"},
        {"qeldevstatus", "s8ballisticgroup", "200", "0"},
        {"qeldevstatus", "s8videomode", "3", "3"},
        {"qeldevstatus", "s8recoilsensitivity", "1e9", "3"},
        {"irparam", "s8irbrightness", "11", "5"},
        {"irparam", "s8ircontrast", "10", "10"},
        {"reticleparam", "s8reticlegroupindex", "9", "0"},
        {"compassparam", "f32compassdeclination", "1e39", "0"},
        {"compassparam", "f32compasspitch", "40000", "0"},
        {"compassparam", "f32compassroll", "-12.5", "-12.5"},
    };
    std::string ini;
    for (const char *section : {"qeldevstatus", "irparam", "reticleparam", "compassparam"}) {
        ini += std::string("[") + section + "]\n";
        for (const auto &r : rows)
            if (strcmp(r.section, section) == 0) ini += std::string(r.key) + " = " + r.stored + "\n";
    }
    load_current(ini);

    dictionary *written = written_settings();
    ASSERT_NE(written, nullptr);
    for (const auto &r : rows) {
        const std::string key = std::string(r.section) + ":" + r.key;
        EXPECT_STREQ(iniparser_getstring(written, key.c_str(), "(missing)"), r.written) << key << " = " << r.stored;
    }
    iniparser_freedict(written);

    char *text = NULL;
    size_t len = 0;

    /* The file as written loads to the same record, without a refusal. */
    const Qel_DevStatus first = load_current(ini);
    ASSERT_EQ(vesk_ini_serialize(0, &text, &len), 0);
    const Qel_DevStatus again = load_current(std::string(text, len));
    free(text);
    EXPECT_EQ(memcmp(&first, &again, sizeof first), 0);
}

/* What follows a record: erased or cleared bytes (and blanks) leave it
 * readable; more text after the fill makes the part unreadable, so the
 * unit's calibration is never overwritten with defaults. */
TEST_F(Settings, ARecordEndsAtTheFirstErasedOrClearedByte)
{
    const std::string record = "[info]\nsn=VK-7\ns16rangeoffsetx=700\n";
    const struct {
        const char *what;
        std::string bytes;
        bool read;
    } rows[] = {
        {"erased after", record + std::string(4096 - record.size(), '\xFF'), true},
        {"cleared after", record + std::string(4096 - record.size(), '\0'), true},
        {"no fill", record, true},
        {"blanks, then erased", record + "  \n" + std::string(2000, '\xFF'), true},
        {"erased, then a cleared tail", record + std::string(100, '\xFF') + std::string(100, '\0'), true},
        {"text after the fill", record + std::string(100, '\xFF') + "sn=VK-8\n" + std::string(100, '\xFF'), false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        write_text(dir.eeprom, r.bytes);
        Qel_DevStatus s = load_current("[qeldevstatus]\n");
        EXPECT_EQ(vesk_ini_hardware_loaded(), r.read ? 1 : 0);
        EXPECT_STREQ(s.sn, r.read ? "VK-7" : "");
        EXPECT_EQ(s.s16RangeOffsetX, r.read ? 700 : 639);
    }
}

TEST_F(Settings, EmptyDictionaryLoadersGiveTheBuiltInDefaults)
{
    dictionary *d = dictionary_new(0);
    Qel_DevStatus s;
    memset(&s, 0, sizeof s);
    tevi_ini_ir_callback(d, &s);
    tevi_ini_reticle_callback(d, &s);
    tevi_ini_compass_callback(d, &s);
    tevi_ini_devinfo_callback(d, &s);
    tevi_ini_callback(d, &s);
    dictionary_del(d);
    Qel_DevStatus want;
    vesk_dev_status_defaults(&want);
    EXPECT_EQ(memcmp(&s, &want, sizeof s), 0);
}

TEST_F(Settings, SetterMarksOnlyWhenTheTextChanges)
{
    ASSERT_EQ(start(), 0);
    struct Row {
        std::function<void()> call;
        int store;
        bool marks;
        const char *why;
    };
    const Row rows[] = {
        {[] { Qel_DevStatusSet("s8Language", 1, 0); }, 0, false, "same text as stored"},
        {[] { Qel_DevStatusSet("S8LANGUAGE", 2, 0); }, 0, true, "new value, key in capitals"},
        {[] { Qel_DevStatusSet("s8language", 2, 0); }, 0, false, "repeat"},
        {[] { tevi_ir_save(7, 0, 0); }, 0, true, "ir parameter"},
        {[] { tevi_ir_save(7, 7, 0); }, 0, false, "ir index out of range"},
        {[] { tevi_reticle_save(6, 5, 0); }, 0, false, "profile group 6"},
        {[] { tevi_reticle_save(2, 6, 0); }, 0, false, "zero slot 2"},
        {[] { tevi_reticle_save(3, 5, 0); }, 0, true, "profile group 3"},
        {[] { tevi_compass_save(NAN, 0, 0); }, 0, false, "not a number"},
        {[] { tevi_compass_save(INFINITY, 1, 0); }, 0, false, "infinite"},
        {[] { tevi_compass_save(2.5f, 0, 0); }, 0, true, "declination"},
        {[] { tevi_compass_save(2.501f, 0, 0); }, 0, false, "same text at two decimals"},
        {[] { Qel_DevStatusSet(std::string(64, 'k').c_str(), 1, 0); }, 0, false, "key of 64 characters"},
        {[] { Qel_DevStatusSet("s8BallisticGroup", 6, 0); }, 0, false, "ballistic group 6"},
        {[] { Qel_DevStatusSet("s8language", 2, 1); }, 1, true, "defaults dictionary"},
    };
    for (const Row &r : rows) {
        uint64_t before[2] = {accepted(0), accepted(1)};
        r.call();
        EXPECT_EQ(accepted(r.store), before[r.store] + (r.marks ? 1 : 0)) << r.why;
        EXPECT_EQ(accepted(1 - r.store), before[1 - r.store]) << r.why;
    }
    EXPECT_EQ(current_value("s8language"), "2");
    EXPECT_EQ(current_value("f32compassdeclination"), "2.50");
}

TEST_F(Settings, ZeroOverStoredDoubleZeroIsAChange)
{
    write_text(dir.current_ini, "[qeldevstatus]\ns8hottrack = 00\n");
    ASSERT_EQ(start(), 0);
    uint64_t before = accepted(0);
    Qel_DevStatusSet("s8HotTrack", 0, 0);
    EXPECT_EQ(accepted(0), before + 1);
    EXPECT_EQ(current_value("s8hottrack"), "0");
}

TEST_F(Settings, SetterOnAFileWithoutItsSectionAddsTheSection)
{
    write_text(dir.current_ini, "[qeldevstatus]\ns8language = 1\n");
    ASSERT_EQ(start(), 0);
    tevi_ir_save(4, 1, 0);
    ASSERT_EQ(vesk_persist_flush(3000), 0);
    dictionary *d = iniparser_load(dir.current_ini.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(iniparser_getint(d, "irparam:s8ircontrast", -1), 4);
    EXPECT_EQ(iniparser_getint(d, "qeldevstatus:s8language", -1), 1);
    iniparser_freedict(d);
}

TEST_F(Settings, RefusedOrFailedSetterChangesNothingAndEndsItsSection)
{
    // Not started: every edit is refused.
    vesk_ini_configure_paths(dir.current_ini.c_str(), dir.authority_ini.c_str(), dir.eeprom.c_str());
    Qel_DevStatus s;
    ASSERT_EQ(Para_init(&s), 0);
    testing::internal::CaptureStderr();
    tevi_ir_save(9, 0, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tevi_ir_save: rejected, persistence not accepting edits"),
              std::string::npos);
    EXPECT_EQ(current_value("s8irbrightness"), "6");
    EXPECT_EQ(vesk_dynamic_bc_set(0), -ENODEV);

    // Started, but the dictionaries are gone: the setter fails inside its
    // section; a leaked section would keep the worker off store 0.
    ASSERT_EQ(start(), 0);
    vesk_ini_configure_paths((dir.root + "/none.ini").c_str(), NULL, NULL);
    EXPECT_EQ(tevi_init_config_value(&s), -ENOENT);
    testing::internal::CaptureStderr();
    tevi_ir_save(9, 0, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tevi_ir_save: rejected, dictionary not loaded"),
              std::string::npos);
    EXPECT_EQ(vesk_dynamic_bc_set(0), -ENODEV);
    vesk_ini_configure_paths(dir.current_ini.c_str(), NULL, NULL);
    ASSERT_EQ(tevi_init_config_value(&s), 0);
    tevi_ir_save(9, 0, 0);
    EXPECT_EQ(vesk_persist_flush(2000), 0);
    EXPECT_NE(read_text(dir.current_ini).find("s8irbrightness"), std::string::npos);
}

TEST_F(Settings, DynamicCoefficientOption)
{
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(vesk_dynamic_bc_get(), 1); /* no entry: on */
    EXPECT_EQ(vesk_dynamic_bc_set(2), -EINVAL);
    EXPECT_EQ(vesk_dynamic_bc_set(0), 0);
    EXPECT_EQ(vesk_dynamic_bc_get(), 0);
    EXPECT_EQ(current_value("vesk_dynamic_bc"), "0");
    uint64_t before = accepted(0);
    EXPECT_EQ(vesk_dynamic_bc_set(0), 0);
    EXPECT_EQ(accepted(0), before);
    EXPECT_EQ(vesk_dynamic_bc_set(1), 0);
    EXPECT_EQ(vesk_dynamic_bc_get(), 1);
}

TEST_F(Settings, EepromRecordTextHasTheFixedForm)
{
    Qel_DevStatus s;
    vesk_dev_status_defaults(&s);
    strcpy(s.pn, "PN-1");
    strcpy(s.sn, "SN-2");
    s.f_zero_pitch = -1.5f;
    char *text = NULL;
    size_t n = 0;
    ASSERT_EQ(vesk_eeprom_serialize(&s, &text, &n), 0);
    EXPECT_EQ(std::string(text, n), "[info]\npn=PN-1\nsn=SN-2\ns16rangeoffsetx=639\ns16rangeoffsety=639\n"
                                    "s16laserindicatx=639\ns16laserindicaty=639\ns16rangeminscale=1000\n"
                                    "s16rangemaxscale=12000\nf_zero_azimuth=0.000000\nf_zero_pitch=-1.500000\n"
                                    "f_zero_slant=0.000000\n");
    free(text);
}

/* The record is written from whatever the status holds: a serial number
 * the record's rule takes is written byte for byte; one it refuses (the
 * store never stages such a record) still stays one value on one line, and
 * the lines after it stand. */
TEST_F(Settings, SerialNumberTextCannotBreakTheEepromRecord)
{
    const struct {
        const char *sn;
        const char *reads_back;
    } rows[] = {
        {"SN;comment", "SN;comment"},
        {"SN#2", "SN#2"},
        {"\"quoted\"", "\"quoted\""},
        {"ok-SN_1.2/3 x", "ok-SN_1.2/3 x"},
        {"SN-1\n[info]\ns16rangeoffsetx=1", "SN-1_[info]_s16rangeoffsetx=1"},
        {" padded ", "_padded "},
        {"AB 12\r", "AB 12_"},
    };
    for (const auto &r : rows) {
        Qel_DevStatus s;
        vesk_dev_status_defaults(&s);
        snprintf(s.sn, sizeof s.sn, "%s", r.sn);
        s.s16RangeOffsetX = 600;
        char *text = NULL;
        size_t n = 0;
        ASSERT_EQ(vesk_eeprom_serialize(&s, &text, &n), 0);
        write_text(dir.eeprom, std::string(text, n));
        free(text);
        Qel_DevStatus back = load_current("[qeldevstatus]\n");
        EXPECT_EQ(vesk_ini_hardware_loaded(), 1) << r.sn;
        EXPECT_STREQ(back.sn, r.reads_back) << r.sn;
        EXPECT_EQ(back.s16RangeOffsetX, 600) << r.sn;
        EXPECT_STREQ(back.pn, "") << r.sn;
    }
}

} // namespace
