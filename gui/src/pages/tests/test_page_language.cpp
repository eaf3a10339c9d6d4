// Every window of the GUI in each of its three languages, with the content
// that shows units (a range and a hold on the home page, the ballistic
// pages, the recording lengths, the Coriolis latitude, file sizes): each
// text a shooter reads comes from that language's resources, or is a
// number, a name or a value the user gave. A Russian or Chinese screen
// shows no English unit, and Chinese texts carry full-width punctuation.
#include "menu_test.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "media_files.h"
#include "media_replay.h"
#include "pages.h"
#include "ui_model.h"

using namespace menu_test;
using sightui_test::in_gui_child;

namespace {

/* ---- the language resources, read from the source tree ---- */

std::string xml_unescape(std::string s)
{
    static const std::pair<const char *, const char *> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto &e : entities)
        for (size_t at = 0; (at = s.find(e.first, at)) != std::string::npos; at += strlen(e.second))
            s.replace(at, strlen(e.first), e.second);
    return s;
}

/* key -> text of one language's resource file. */
std::map<std::string, std::string> strings_of(const std::string &locale)
{
    std::ifstream in(std::string(PAGE_LANGUAGE_STRINGS_DIR) + "/" + locale + ".xml");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::map<std::string, std::string> out;
    const std::string open = "<string name=\"";
    for (size_t at = 0; (at = text.find(open, at)) != std::string::npos;) {
        size_t key_end = text.find('"', at + open.size());
        size_t value = text.find('>', key_end) + 1;
        size_t value_end = text.find("</string>", value);
        if (key_end == std::string::npos || value_end == std::string::npos) break;
        out[xml_unescape(text.substr(at + open.size(), key_end - at - open.size()))] =
            xml_unescape(text.substr(value, value_end - value));
        at = value_end;
    }
    return out;
}

std::string locale_of(const Language &l) { return std::string(l.language) + "_" + l.country; }

/* ---- the judge ---- */

/* UTF-8 to code points (a broken byte stands for itself). */
std::vector<uint32_t> code_points(const std::string &s)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

bool is_letter(uint32_t cp)
{
    return (cp < 0x80 && isalpha((int)cp)) || (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) ||
           (cp >= 0x400 && cp <= 0x4FF) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF);
}

bool latin_letter(char c) { return isalpha((unsigned char)c) != 0; }

/* The text with every occurrence of a resource text blanked out, the
 * longest first; a text of Latin letters only where it stands as a word
 * (an "X" of the resources does not excuse the x of an English "mix"). */
std::string blank_resources(std::string text, const std::vector<std::string> &values)
{
    for (const std::string &v : values) {
        bool latin_word = std::all_of(v.begin(), v.end(), latin_letter);
        for (size_t at = 0; (at = text.find(v, at)) != std::string::npos;) {
            size_t end = at + v.size();
            if (latin_word &&
                ((at > 0 && latin_letter(text[at - 1])) || (end < text.size() && latin_letter(text[end])))) {
                at++;
                continue;
            }
            text.replace(at, v.size(), " ");
            at++;
        }
    }
    return text;
}

/* The unit words of the English screens: none of them may stand in a text
 * of another language unless that language's resources keep it. */
const std::set<std::string> &english_units()
{
    static const std::set<std::string> u = {"m",    "mm",  "yd", "mil", "MIL", "s",   "gr",    "in/turn",
                                            "mmHg", "m/s", "MB", "G",   "min", "pix", "pixel", "N",
                                            "S",    "E",   "W",  "NE",  "NW",  "SE",  "SW"};
    return u;
}

/* Latin words (letters and the slash of a compound unit) of a text. */
std::vector<std::string> latin_words(const std::string &text)
{
    std::vector<std::string> out;
    std::string word;
    for (size_t i = 0; i <= text.size(); i++) {
        char c = i < text.size() ? text[i] : ' ';
        if (latin_letter(c) || (c == '/' && !word.empty() && i + 1 < text.size() && latin_letter(text[i + 1])))
            word += c;
        else if (!word.empty())
            out.push_back(word), word.clear();
    }
    return out;
}

struct Resources {
    std::string language;
    std::set<std::string> texts;      /* every value */
    std::vector<std::string> longest; /* the same, longest first */
};

Resources resources_of(const Language &l)
{
    Resources r;
    r.language = l.language;
    for (const auto &kv : strings_of(locale_of(l)))
        if (kv.second.find_first_not_of(' ') != std::string::npos) r.texts.insert(kv.second);
    r.longest.assign(r.texts.begin(), r.texts.end());
    std::stable_sort(r.longest.begin(), r.longest.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    return r;
}

/* ASCII marks a Chinese text writes full-width; a colon between two digits
 * is a clock's and stays. */
std::string ascii_marks(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (strchr("?,:;!()", c) == nullptr) continue;
        bool between_digits =
            i > 0 && i + 1 < text.size() && isdigit((unsigned char)text[i - 1]) && isdigit((unsigned char)text[i + 1]);
        if (c == ':' && between_digits) continue;
        out += c;
    }
    if (text.find("...") != std::string::npos) out += "...";
    return out;
}

/* What is wrong with one shown text in a language, "" for nothing. */
std::string judge(const std::string &text, const Resources &r)
{
    /* The colon of a clock or the point of a number whose fields stand in
     * labels of their own is a part of that number. */
    if (text.find_first_not_of(":./-") == std::string::npos) return "";
    if (r.texts.count(text) != 0) return r.language == "zh" && !ascii_marks(text).empty() ? "ASCII marks" : "";
    std::string out;
    if (r.language != "en")
        for (const std::string &w : latin_words(text))
            if (english_units().count(w) != 0 && r.texts.count(w) == 0) out += "English unit \"" + w + "\"; ";
    std::string rest = blank_resources(text, r.longest);
    for (uint32_t cp : code_points(rest))
        if (is_letter(cp)) {
            out += "words not from the resources: \"" + rest + "\"; ";
            break;
        }
    if (r.language == "zh") {
        std::string marks = ascii_marks(text);
        if (!marks.empty()) out += "ASCII marks \"" + marks + "\" where full-width ones belong; ";
    }
    return out;
}

/* Widgets that show a name or a value the user or the device gave, and
 * how much of the text that is: all of it, or its first character. */
struct NameWidget {
    const char *name; /* a trailing '*' matches any ending */
    bool first_character_only;
};

const NameWidget k_name_widgets[] = {
    {"PRODUCT_value", false}, /* the product's name */
    {"PN_value", false},      /* part and serial numbers, versions */
    {"SN_value", false},
    {"FPA2_value", false},
    {"SW_value", false},
    {"lable_menu_WIFI_name", false}, /* the network the shooter named */
    {"label_FileName*", false},      /* file names */
    {"label_File_Name_value", false},
    {"label_video_name", false},
    {"label_Type_value", false},     /* BMP or MP4, the file's format */
    {"label_model_setval", false},   /* drag models G1 ... G8 */
    {"label_language_state", false}, /* each language in its own words */
    {"label_group_value", true},     /* the zero group's letter, A to F */
    {"label_reticle_group_sel", false},
};

const NameWidget *name_widget(const char *name)
{
    if (name == nullptr) return nullptr;
    for (const NameWidget &n : k_name_widgets) {
        size_t len = strlen(n.name);
        bool prefix = n.name[len - 1] == '*';
        if (prefix ? strncmp(name, n.name, len - 1) == 0 : strcmp(name, n.name) == 0) return &n;
    }
    return nullptr;
}

bool shown(widget_t *w)
{
    for (; w != nullptr; w = w->parent)
        if (!w->visible) return false;
    return true;
}

bool shows_text(widget_t *w)
{
    return w->vt != nullptr &&
           (strcmp(w->vt->type, WIDGET_TYPE_LABEL) == 0 || strcmp(w->vt->type, "hscroll_label") == 0);
}

void judge_tree(widget_t *w, const Resources &r, std::string *out)
{
    if (!w->visible) return;
    if (shows_text(w) && shown(w)) {
        char text[256];
        widget_get_text_utf8(w, text, sizeof text);
        std::string t = text;
        const NameWidget *n = name_widget(w->name);
        if (n != nullptr && n->first_character_only && !t.empty()) t = t.substr(1);
        std::string fault = n != nullptr && !n->first_character_only ? "" : judge(t, r);
        if (!t.empty() && !fault.empty())
            *out += std::string("\"") + (w->name != nullptr ? w->name : "") + "\" \"" + text + "\": " + fault + "\n";
    }
    WIDGET_FOR_EACH_CHILD_BEGIN(w, child, i)
    judge_tree(child, r, out);
    WIDGET_FOR_EACH_CHILD_END();
}

/* Every open window, the top one and those showing around it. */
std::string foreign_texts(const Resources &r)
{
    std::string out;
    WIDGET_FOR_EACH_CHILD_BEGIN(window_manager(), win, i)
    judge_tree(win, r, &out);
    WIDGET_FOR_EACH_CHILD_END();
    return out;
}

/* ---- the windows and their content ---- */

void write_bytes(const std::string &path, const std::vector<uint8_t> &b)
{
    write_file(path, std::string(b.begin(), b.end()));
}

/* A photo and a video on the card: their sizes, lengths and names. */
void media_files()
{
    write_bytes("/usrdata/media/Picture/IMG_20261231_235959_0042.bmp", sim_media_bmp(320, 256, 90, 40, 160));
    write_bytes("/usrdata/media/.thumbnails/IMG_20261231_235959_0042.jpg", sim_media_jpeg(160, 128, 90, 40, 160));
    write_file("/usrdata/media/Video/VID_20261231_235959_0042.mp4", sim_media_fixture_video(300, 300));
    write_bytes("/usrdata/media/.thumbnails/VID_20261231_235959_0042.jpg", sim_media_jpeg(160, 128, 40, 90, 160));
}

/* The ballistic box on, with Coriolis, the compass and yards where a page
 * shows them. */
void units_shown()
{
    info[0].ballistics_sw = 1;
    info[0].corioliseffect.CoriolisEffectSwitch = 1;
    info[0].corioliseffect.lat = -45;
    info[0].wind.speed = 3.5f;
    stDevStatus.s8ReticleMenuSwitch = 1;
    stDevStatus.s8CompassSwitch = 1;
}

/* What a window is shown with: before the home page opens, frames sightd
 * and the rangefinder send then (a window they open is the one judged),
 * and keys after the window opened. */
struct Content {
    std::function<void()> before;
    std::vector<bytes> frames;
    const char *keys;
};

const std::map<std::string, Content> &contents()
{
    /* A range of 523.4 m solved with a hold and an angle. */
    static const std::vector<bytes> ranged = {sightui_test::lrf_result(0, 0, 0, {5234}),
                                              sightui_test::ballistic_result(4.49f, -0.32f, 523.4f, 30.0f)};
    static const std::map<std::string, Content> m = {
        {"QZ_home_page_1", {units_shown, ranged, ""}},
        /* Three targets offered for the choice. */
        {"vesk_lrf_select", {units_shown, {sightui_test::lrf_result(0, 0x81, 3, {1500, 2250, 4010})}, ""}},
        {"file_menu", {media_files, {}, "],"}},
        {"file_image", {media_files, {}, ""}},
        {"file_video", {media_files, {}, ""}},
        {"ballistic_coriolis", {units_shown, {}, ""}},
        {"ballistic_menu", {units_shown, {}, ""}},
    };
    return m;
}

class PageLanguage : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PageLanguage, EveryTextIsTheLanguagesOwn)
{
    const WindowCase c = GetParam();
    const Resources r = resources_of(c.language);
    ASSERT_FALSE(r.texts.empty()) << locale_of(c.language);
    in_gui_child([&] {
        private_root();
        use_language(c.language);
        auto content = contents().find(c.window);
        bool has = content != contents().end();
        if (has && content->second.before) content->second.before();
        boot_to_home();
        if (has)
            for (const bytes &f : content->second.frames) sightui_test::deliver(f);
        if (top() != c.window) open(c.window.c_str());
        ASSERT_EQ(top(), c.window);
        if (has) press(content->second.keys);
        awtk_test_step(100);
        EXPECT_EQ(foreign_texts(r), "");
    });
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, PageLanguage, ::testing::ValuesIn(window_cases(PAGE_LANGUAGE_UI_DIR)),
                         window_case_name);

/* The home page stays open under the settings menu: a language chosen
 * there reaches its units, letters and read-outs at once. */
TEST(PageLanguage, ALanguageChosenLaterReachesTheHomePagesUnits)
{
    const Resources ru = resources_of(k_languages[1]), zh = resources_of(k_languages[2]);
    in_gui_child([&] {
        private_root();
        use_language(k_languages[0]);
        units_shown();
        boot_to_home();
        sightui_test::deliver(sightui_test::lrf_result(0, 0, 0, {5234}));
        sightui_test::deliver(sightui_test::ballistic_result(4.49f, -0.32f, 523.4f, 30.0f));
        ASSERT_EQ(locale_info_change(locale_info(), "ru", "RU"), RET_OK);
        awtk_test_pump();
        EXPECT_EQ(foreign_texts(ru), "");
        EXPECT_EQ(node("label_RngeValue").text, "523.4 \u043c");
        ASSERT_EQ(locale_info_change(locale_info(), "zh", "CN"), RET_OK);
        awtk_test_pump();
        EXPECT_EQ(foreign_texts(zh), "");
        EXPECT_EQ(node("label_distance_ballistic").text, "523.4\u7c73");
    });
}

/* The judge itself, on texts the screens showed before their units and
 * marks came from the resources, and on texts they show now. */
TEST(PageLanguage, TheJudgeTellsForeignTextsFromTheLanguagesOwn)
{
    const Resources en = resources_of(k_languages[0]), ru = resources_of(k_languages[1]),
                    zh = resources_of(k_languages[2]);
    const struct {
        const Resources *r;
        const char *text;
        bool fine;
    } rows[] = {
        {&en, "523.4 m", true},
        {&en, "0.00 MIL", true},
        {&en, "Formatting, the scope restarts...", true},
        {&ru, "0.00 mil", false},                     /* beside "МИЛ" in the hold box */
        {&ru, "0.00 \xD0\x9C\xD0\x98\xD0\x9B", true}, /* 0.00 МИЛ */
        {&ru, "523.4 m", false},
        {&ru, "in/turn", false},
        {&ru, "N", false},
        {&ru, "5s", false},
        {&ru, "X:639", true}, /* the axes keep their Latin letters */
        {&ru, "MOA", true},
        {&zh, "mmHg", false},
        {&zh, "gr", false},
        {&zh, "\xE6\xA0\xBC\xE5\xBC\x8F\xE5\x8C\x96\xE5\xAD\x98\xE5\x82\xA8?", false}, /* 格式化存储? */
        {&zh, "\xE7\x94\xB5\xE9\x87\x8F\xE4\xBD\x8E:", false},                         /* 电量低: */
        {&zh, "\xE7\x94\xB5\xE9\x87\x8F\xE4\xBD\x8E\xEF\xBC\x9A\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x85\xB3\xE6\x9C\xBA",
         true},                            /* 电量低：正在关机 */
        {&zh, "523.4 \xE7\xB1\xB3", true}, /* 523.4 米 */
        {&zh, "00:12", true},
        {&zh,
         "1\xEF\xBC\x9A"
         "523.4 \xE7\xB1\xB3",
         true}, /* 1：523.4 米 */
        {&zh, "1: 523.4 \xE7\xB1\xB3", false},
        {&zh, "Mix", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(judge(row.text, *row.r).empty(), row.fine)
            << row.r->language << " \"" << row.text << "\": " << judge(row.text, *row.r);
}

/* A text the three languages do not all hold falls back to its key on one
 * screen; a Chinese text with ASCII marks shows them on every screen. */
TEST(PageLanguage, TheResourcesHoldTheSameKeysAndChineseMarksAreFullWidth)
{
    std::map<std::string, std::string> en = strings_of("en_US");
    ASSERT_FALSE(en.empty());
    for (const Language &l : k_languages) {
        std::map<std::string, std::string> s = strings_of(locale_of(l));
        for (const auto &kv : en) EXPECT_EQ(s.count(kv.first), 1u) << kv.first << " missing in " << locale_of(l);
        for (const auto &kv : s) EXPECT_EQ(en.count(kv.first), 1u) << kv.first << " only in " << locale_of(l);
        if (strcmp(l.language, "zh") != 0) continue;
        for (const auto &kv : s) EXPECT_EQ(ascii_marks(kv.second), "") << kv.first << " \"" << kv.second << "\"";
    }
}

} // namespace
