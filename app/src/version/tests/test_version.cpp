/*
 * Checks the version helpers against fixed expectations. The program line's format and the
 * executable's base name are covered, as is the rule that appending or replacing a label's line in
 * a version file adds exactly one line, with a line end in the text written as '?'. It also checks
 * that component lines printed to stdout show their value escaped, and the in-place trim of one
 * character at both ends. The file tests work in a fresh mkdtemp folder and remove the file and
 * folder at the end.
 */
#include "version.h"
#include "vesk_version.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

// The whole file as one string, so an expectation compares every byte, line ends included.
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Version, ProgramLineNamesTheExecutableAndFollowsTheFormat)
{
    char line[VESK_VERSION_LINE_MAX];
    // The base name of "./x" is "x", so the expected line holds "<x>" between the tab and the
    // build fields.
    vesk_version_program_line(line, sizeof line, "APP", vesk_version_basename("./x"));
    std::string expect = std::string("APP:\t <x>\t (") + vesk_build_date() + "," + vesk_build_time() + ") [" +
                         vesk_build_revision() + "] on {" + vesk_build_branch() + "}";
    EXPECT_EQ(line, expect);
    EXPECT_STREQ(vesk_version_basename("/usrdata/bin/sightd"), "sightd");
    EXPECT_STREQ(vesk_version_basename("sightd"), "sightd");
}

TEST(Version, AppendWritesOneLineAndCannotBeMadeToForgeAnother)
{
    char dir[] = "/tmp/vesk-version-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/apps.version";
    ASSERT_EQ(vesk_version_append(path.c_str(), "APP:\t <a>"), 0);
    // The value holds a line feed and shell text; the expectation shows that only the line feed
    // changes (to '?') and the backticks stay, so the file still gains one line.
    ASSERT_EQ(vesk_version_append(path.c_str(), "UI:\t <b\nSN:\t <forged>`rm -rf /`"), 0);
    EXPECT_EQ(slurp(path), "APP:\t <a>\nUI:\t <b?SN:\t <forged>`rm -rf /`\n");
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Version, AComponentsTextIsPrintedOnItsOwnLine)
{
    /* The console is the log: a line end in the text a peer gave (the
     * core's firmware, a serial number) is printed escaped. */
    testing::internal::CaptureStdout();
    version_component_print("FPA1", "fpa1", "fw\nAPP: forged");
    version_component_print("SN", "sn", "A1\r\nPN: forged");
    const std::string out = testing::internal::GetCapturedStdout();
    char line[VESK_VERSION_LINE_MAX];
    // The expected line is built from the value as the log escapes it, with the line feed written
    // as "\x0A".
    vesk_version_component_line(line, sizeof line, "FPA1", "fpa1", "fw\\x0AAPP: forged");
    std::string want = std::string(line) + "\n";
    // For "\r\n" the expectation keeps only the line feed, escaped; the carriage return does not
    // appear.
    vesk_version_component_line(line, sizeof line, "SN", "sn", "A1\\x0APN: forged");
    want += std::string(line) + "\n";
    EXPECT_EQ(out, want);
}

TEST(Version, ReplaceTakesTheLabelsLinesAndKeepsTheRest)
{
    char dir[] = "/tmp/vesk-version-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/apps.version";
    /* No file yet: the line is the file. */
    ASSERT_EQ(vesk_version_replace(path.c_str(), "SN", "SN:\t <sn>\t [A1]"), 0);
    EXPECT_EQ(slurp(path), "SN:\t <sn>\t [A1]\n");
    ASSERT_EQ(vesk_version_append(path.c_str(), "UI:\t <qel_menu>"), 0);
    // "SNX" begins with "SN" but is another label; the replace of "SN" below must leave its line
    // alone.
    ASSERT_EQ(vesk_version_append(path.c_str(), "SNX:\t <other>"), 0);
    ASSERT_EQ(vesk_version_replace(path.c_str(), "SN", "SN:\t <sn>\t [B2\nPN: forged]"), 0);
    EXPECT_EQ(slurp(path), "SN:\t <sn>\t [B2?PN: forged]\nUI:\t <qel_menu>\nSNX:\t <other>\n");
    // A label with no line yet gets its line at the end of the file.
    ASSERT_EQ(vesk_version_replace(path.c_str(), "PN", "PN:\t <pn>\t [P]"), 0);
    EXPECT_EQ(slurp(path), "SN:\t <sn>\t [B2?PN: forged]\nUI:\t <qel_menu>\nSNX:\t <other>\nPN:\t <pn>\t [P]\n");
    EXPECT_EQ(vesk_version_replace(path.c_str(), "", "x"), -EINVAL);
    unlink(path.c_str());
    rmdir(dir);
}

// Each row gives the input, the character to trim, the text expected and its length; "--a-b" shows
// that an inner '-' stays, and "xxx" trims to empty.
TEST(Version, TrimTable)
{
    struct Row {
        const char *in;
        char ch;
        const char *out;
        int len;
    } rows[] = {
        {"  ab  ", ' ', "ab", 2}, {"xxx", 'x', "", 0}, {"abc", ' ', "abc", 3},
        {"--a-b", '-', "a-b", 3}, {"", '-', "", 0},
    };
    for (const Row &r : rows) {
        char buf[16];
        strcpy(buf, r.in);
        EXPECT_EQ(rm_start_end_ch(buf, (int)strlen(r.in), r.ch), r.len) << r.in;
        EXPECT_STREQ(buf, r.out) << r.in;
    }
    // A null buffer gives 0 whatever the length.
    EXPECT_EQ(rm_start_end_ch(nullptr, 4, ' '), 0);
}

} // namespace
