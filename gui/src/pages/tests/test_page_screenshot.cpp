// The screenshot helper itself: a screen equal to its reference passes, a
// changed pixel fails with the screen and a diff image written, a missing
// reference fails with the screen written, unresolved names what a page
// would draw as a placeholder, and the layout judgements find a text at
// its panel's edge, a page whose rows start lower than the first, and a
// box beneath a dialog that its panel cuts.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "awtk_host.h"
#include "page_screenshot.h"
#include "sightui_test.h"

using namespace sightui_test;

namespace {

std::string temp_dir(void)
{
    char tmpl[] = "/tmp/page-screenshot-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d != nullptr ? d : "/tmp";
}

/* A window with a red block on black. */
widget_t *open_block(void)
{
    widget_t *win = window_create(NULL, 0, 0, 1280, 1024);
    widget_t *box = view_create(win, 100, 100, 50, 40);
    widget_set_style_str(box, "normal:bg_color", "#FF0000");
    awtk_test_pump();
    return win;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

} // namespace

TEST(PageScreenshot, EqualScreenPassesAndChangedPixelFailsWithDiff)
{
    in_gui_child([] {
        std::string refs = temp_dir(), out = temp_dir();
        setenv("VESK_SCREENSHOT_OUT", out.c_str(), 1);
        widget_t *win = open_block();
        setenv("VESK_UPDATE_SCREENSHOTS", "1", 1);
        ASSERT_TRUE(page_screenshot::matches_in(refs, "block"));
        unsetenv("VESK_UPDATE_SCREENSHOTS");
        EXPECT_TRUE(page_screenshot::matches_in(refs, "block"));
        EXPECT_FALSE(exists(out + "/block.diff.png"));

        widget_move(widget_get_child(win, 0), 101, 100);
        awtk_test_pump();
        ::testing::AssertionResult r = page_screenshot::matches_in(refs, "block");
        EXPECT_FALSE(r);
        /* One column appears on the right, one goes on the left: 2 x 40. */
        EXPECT_NE(std::string(r.message()).find("80 pixels differ"), std::string::npos) << r.message();
        std::vector<uint8_t> diff;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(page_screenshot::read_png(out + "/block.diff.png", &diff, &w, &h));
        ASSERT_EQ(w, 1280u);
        auto px = [&](int x, int y) { return &diff[((size_t)y * w + x) * 4]; };
        EXPECT_EQ(px(100, 120)[0], 255);
        EXPECT_EQ(px(100, 120)[1], 0);
        EXPECT_EQ(px(150, 120)[0], 255);
        EXPECT_LT(px(120, 120)[0], 255) << "an equal pixel is drawn dimmed";
        EXPECT_TRUE(exists(out + "/block.png"));

        page_screenshot::options loose;
        loose.max_pixels = 80;
        EXPECT_TRUE(page_screenshot::matches_in(refs, "block", loose));
    });
}

TEST(PageScreenshot, MissingReferenceFailsAndKeepsTheScreen)
{
    in_gui_child([] {
        std::string refs = temp_dir(), out = temp_dir();
        setenv("VESK_SCREENSHOT_OUT", out.c_str(), 1);
        open_block();
        ::testing::AssertionResult r = page_screenshot::matches_in(refs, "nothing");
        EXPECT_FALSE(r);
        EXPECT_NE(std::string(r.message()).find("no reference"), std::string::npos) << r.message();
        EXPECT_TRUE(exists(out + "/nothing.png"));
    });
}

TEST(PageScreenshot, UnresolvedNamesMissingImagesAndTexts)
{
    in_gui_child([] {
        widget_t *win = window_create(NULL, 0, 0, 1280, 1024);
        widget_t *good = image_create(win, 0, 0, 10, 10);
        widget_set_name(good, "good");
        image_base_set_image(good, "ic_photo");
        widget_t *bad = image_create(win, 0, 0, 10, 10);
        widget_set_name(bad, "bad");
        image_base_set_image(bad, "no_such_icon");
        widget_t *title = label_create(win, 0, 0, 10, 10);
        widget_set_name(title, "title");
        widget_set_tr_text(title, "title_main_menu");
        widget_t *odd = label_create(win, 0, 0, 10, 10);
        widget_set_name(odd, "odd");
        widget_set_tr_text(odd, "no_such_key");
        widget_set_visible(odd, FALSE);
        EXPECT_EQ(page_screenshot::unresolved(win), "image \"no_such_icon\" of \"bad\"\n"
                                                    "text \"no_such_key\" of \"odd\"\n");
    });
}

namespace {

/* A named widget with a dark background, as a panel or box is drawn. */
widget_t *panel(widget_t *parent, const char *name, int x, int y, int w, int h)
{
    widget_t *p = view_create(parent, x, y, w, h);
    widget_set_name(p, name);
    widget_set_style_str(p, "normal:bg_color", "#101010");
    return p;
}

/* A left-aligned text in a label of its own height. */
widget_t *text(widget_t *parent, const char *name, const char *utf8, int x, int y, int w)
{
    widget_t *l = label_create(parent, x, y, w, 28);
    widget_set_name(l, name);
    widget_set_style_str(l, "normal:font_name", "Roboto_Regular");
    widget_set_style_str(l, "normal:font_size", "20");
    widget_set_style_str(l, "normal:text_align_h", "left");
    widget_set_text_utf8(l, utf8);
    return l;
}

} // namespace

TEST(PageScreenshot, TextsKeepAMarginInsideThePanelTheyLieOn)
{
    struct Row {
        int x;       /* of the text inside a 200-pixel panel */
        bool short_; /* of the margin */
    } rows[] = {{2, true}, {5, true}, {6, false}, {40, false}};
    for (const Row &r : rows) {
        in_gui_child([&r] {
            widget_t *win = window_create(NULL, 0, 0, 1280, 1024);
            widget_t *button = panel(win, "button", 100, 100, 200, 64);
            text(button, "label", "Format", r.x, 18, 150);
            awtk_test_pump();
            std::string found = page_screenshot::unpadded(win, 6);
            EXPECT_EQ(!found.empty(), r.short_) << r.x << ": " << found;
            if (r.short_) {
                std::string at = std::to_string(r.x);
                EXPECT_NE(found.find("\"label\" \"Format\" stands " + at + " px from the edge of \"button\""),
                          std::string::npos)
                    << found;
            }
        });
    }
}

TEST(PageScreenshot, PagedMenusStartEveryPageAtTheFirstPagesRow)
{
    for (int second_top : {0, 84}) {
        in_gui_child([second_top] {
            widget_t *win = window_create(NULL, 0, 0, 1280, 1024);
            widget_t *rows = view_create(win, 100, 120, 364, 400);
            widget_t *one = view_create(rows, 0, 0, 364, 400);
            widget_set_name(one, "view_page1");
            text(one, "a", "Video output", 16, 14, 240);
            widget_t *two = view_create(rows, 0, 0, 364, 400);
            widget_set_name(two, "view_page2");
            widget_set_visible(two, FALSE);
            text(two, "b", "Language", 16, 14 + second_top, 240);
            awtk_test_pump();
            EXPECT_EQ(page_screenshot::unaligned_pages(win),
                      second_top == 0 ? "" : "\"view_page2\" starts its rows at y 218, the first page at 134\n");
        });
    }
}

/* A dialog's panel over a box of the window beneath: covering it whole or
 * leaving it clear is sound; covering part of it shows the rest cut. */
TEST(PageScreenshot, PanelsOfADialogCutNothingBeneathAndKeepWhatMustShow)
{
    struct Row {
        int x, y, w, h; /* the dialog's panel */
        const char *cut;
        bool range_hidden;
    } rows[] = {
        {940, 560, 300, 404, "box \"Range\" (900,648,360,64) shows cut by the panel 940,560,300,404\n", true},
        {892, 556, 376, 404, "", true},
        {16, 568, 316, 404, "", false},
    };
    for (const Row &r : rows) {
        in_gui_child([&r] {
            widget_t *home = window_create(NULL, 0, 0, 1280, 1024);
            panel(home, "Range", 900, 648, 360, 64);
            /* Clear around its panels, as the zero and aim-mark pages. */
            widget_t *over = dialog_create(NULL, 0, 0, 1280, 1024);
            widget_use_style(over, "adjust");
            panel(over, "keys", r.x, r.y, r.w, r.h);
            awtk_test_pump();
            EXPECT_EQ(page_screenshot::cut_under(home, over), r.cut) << r.x;
            EXPECT_EQ(page_screenshot::hidden_under(home, over, {"Range"}).empty(), !r.range_hidden) << r.x;
        });
    }
}
