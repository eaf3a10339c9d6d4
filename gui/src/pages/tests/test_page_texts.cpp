// Every window of the GUI in each of its three languages, as the shooter
// reads it: every label's text fits its label, stands clear of the texts
// beside it, and every widget's style is in the theme for its type (a
// missing one draws black text on the dark panels). The windows are those
// of the resources, so a new window is checked without a new row here;
// a few get the content that makes their longest texts first.
#include "menu_test.h"

#include <dirent.h>

#include <algorithm>
#include <map>

#include "media_files.h"
#include "media_replay.h"
#include "pages.h"

using namespace menu_test;
using sightui_test::in_gui_child;

namespace {

/* The window names of the resources, from the source tree: the cases are
 * listed when the test is built, maybe before the resources are. */
std::vector<std::string> resource_windows()
{
    std::vector<std::string> names;
    std::string dir = PAGE_TEXTS_UI_DIR;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string f = e->d_name;
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".xml") == 0) names.push_back(f.substr(0, f.size() - 4));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

/* Two photos and two videos side by side in the grid, each with the
 * longest name the media process gives a file (its replay frames carry 24
 * characters). */
void media_with_long_names()
{
    for (const char *stem : {"IMG_20261231_235959_0042", "IMG_20261231_235958_0041"}) {
        write_bytes(std::string("/usrdata/media/Picture/") + stem + ".bmp", sim_media_bmp(320, 256, 90, 40, 160));
        write_bytes(std::string("/usrdata/media/.thumbnails/") + stem + ".jpg", sim_media_jpeg(160, 128, 90, 40, 160));
    }
    for (const char *stem : {"VID_20261231_235959_0042", "VID_20261231_235958_0041"}) {
        write_file(std::string("/usrdata/media/Video/") + stem + ".mp4", sim_media_fixture_video(300, 300));
        write_bytes(std::string("/usrdata/media/.thumbnails/") + stem + ".jpg", sim_media_jpeg(160, 128, 40, 90, 160));
    }
}

/* What a window is opened with, where its bare opening would leave its
 * longest texts unshown: before it opens, and keys after. */
struct Content {
    std::function<void()> before;
    const char *keys;
};

const std::map<std::string, Content> &contents()
{
    static const std::map<std::string, Content> m = {
        /* The photos' grid (their names run wider than the videos') with
         * a file in focus: its name in the grid and in the details. */
        {"file_menu", {media_with_long_names, "],"}},
        {"file_image", {media_with_long_names, ""}},
        {"file_video", {media_with_long_names, ""}},
        /* A declination of 0, the longest reading with the sign. */
        {"magnetic_declination", {[] { stDevStatus.s16CompassMagnetic = 0; }, ""}},
    };
    return m;
}

struct Case {
    std::string window;
    Language language;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const std::string &w : resource_windows())
        for (const Language &l : k_languages) out.push_back({w, l});
    return out;
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.window << " in " << c.language.language; }

class PageTexts : public ::testing::TestWithParam<Case> {};

TEST_P(PageTexts, FitStandClearAndAreStyled)
{
    const Case c = GetParam();
    in_gui_child([&c] {
        private_root();
        use_language(c.language);
        auto content = contents().find(c.window);
        if (content != contents().end() && content->second.before) content->second.before();
        boot_to_home();
        if (c.window != "QZ_home_page_1") open(c.window.c_str());
        ASSERT_EQ(top(), c.window);
        if (content != contents().end()) press(content->second.keys);
        widget_t *win = navigator_find_window(c.window.c_str());
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(page_screenshot::clipped(win), "");
        EXPECT_EQ(page_screenshot::crowded(win), "");
        EXPECT_EQ(page_screenshot::unstyled(win), "");
    });
}

std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.window + "_" + info.param.language.language;
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, PageTexts, ::testing::ValuesIn(cases()), case_name);

TEST(PageTexts, TheResourcesHoldEveryPageOfTheNavigator)
{
    /* So the cases above are every page the shooter can meet. */
    std::vector<std::string> registered;
    for (size_t i = 0; i < pages_registry_count; i++) registered.push_back(pages_registry[i].name);
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(resource_windows(), registered) << PAGE_TEXTS_UI_DIR;
}

} // namespace
