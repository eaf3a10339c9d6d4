// The host board layer: what it answers and what it writes to the board log,
// read back the way the simulated peers and the integration tests read it.
#include "vesk_board.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/input.h>
#include <linux/magic.h>
#include <linux/rtc.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The key=value words of one board log line.
typedef std::map<std::string, std::string> Fields;

// Splits on whitespace and keeps each word that holds '='; the key ends at the first '=', so a
// value may hold more of them. A word without '=' is dropped, and a repeated key keeps its last
// value.
Fields parse_line(const std::string &line)
{
    Fields fields;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

// nftw callback; with FTW_DEPTH a folder's entries are removed before the folder itself.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

class BoardTest : public ::testing::Test {
protected:
    // Each test gets its own root under TMPDIR (or /tmp), with the hardware, serial switch and
    // clock nodes as empty files and the key device as a FIFO. The two variables point the board
    // layer at this root and at its log.
    void SetUp() override
    {
        const char *tmp = getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-board-XXXXXX";
        // mkdtemp writes the generated name into root's own characters, which the string's buffer
        // allows.
        ASSERT_NE(mkdtemp(&root[0]), nullptr);
        ASSERT_EQ(mkdir((root + "/dev").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/dev/input").c_str(), 0755), 0);
        for (const char *node : {"/dev/hardware", "/dev/uart_switch", "/dev/rtc0"})
            close(open((root + node).c_str(), O_CREAT | O_WRONLY, 0644));
        // node() opens this FIFO read-write and non-blocking, which on Linux returns at once
        // without a second end.
        ASSERT_EQ(mkfifo((root + "/dev/input/event0").c_str(), 0644), 0);
        log = root + "/board.log";
        setenv("VESK_BOARD_ROOT", root.c_str(), 1);
        setenv("VESK_BOARD_LOG", log.c_str(), 1);
    }

    // Every descriptor a test opened is closed before the tree goes; FTW_PHYS keeps nftw from
    // following a link out of root.
    void TearDown() override
    {
        for (int fd : fds) close(fd);
        unsetenv("VESK_BOARD_ROOT");
        unsetenv("VESK_BOARD_LOG");
        nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // The descriptor is recorded for TearDown even when it is -1, since the failed expectation
    // lets the test go on.
    int node(const char *inside)
    {
        int fd = open((root + inside).c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(fd, 0) << inside;
        fds.push_back(fd);
        return fd;
    }

    // Every line of the board log in file order; empty when nothing was logged yet.
    std::vector<std::string> lines()
    {
        std::ifstream in(log);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }

    // The newest line's fields, or an empty map when the log has no line.
    Fields last()
    {
        std::vector<std::string> all = lines();
        return all.empty() ? Fields() : parse_line(all.back());
    }

    // The temporary folder that stands for the board's file system.
    std::string root;
    std::string log;
    // Descriptors that TearDown closes.
    std::vector<int> fds;
};

// --- ioctl on the power-control device and the serial switch ---

enum ArgKind { POINTER_TO_INT, VALUE, NULL_ARG };

// One ioctl row: the node, the request, how the argument is passed, the value, the expected rc and
// errno, the request as logged in hex, and one more "key=value" the line must hold.
struct IoctlCase {
    const char *node;
    unsigned long request;
    ArgKind kind;
    int value;
    int rc;
    int error;
    // Laid out as _IOW builds it: 0x40081703 is direction write (0x4 in the top bits), size 8,
    // type 0x17 and nr 3.
    const char *req_hex;
    const char *field; /* "key=value" expected in the line */
};

std::ostream &operator<<(std::ostream &out, const IoctlCase &c)
{
    return out << c.node << " req " << c.req_hex << " " << c.field;
}

// Each row of ioctl_cases runs as its own test with a fresh root.
class BoardIoctl : public BoardTest, public ::testing::WithParamInterface<IoctlCase> {};

TEST_P(BoardIoctl, AnswersAndLogsOneLine)
{
    const IoctlCase &c = GetParam();
    int fd = node(c.node);
    int value = c.value;
    // Either a pointer to a local copy of the value, the value itself cast into the pointer (as
    // the serial switch rows pass it), or null.
    void *arg = c.kind == POINTER_TO_INT ? (void *)&value : c.kind == VALUE ? (void *)(intptr_t)c.value : nullptr;
    // A preset that no call sets proves that a successful call leaves errno as it was.
    errno = 1234;
    int rc = vesk_board_ioctl(fd, c.request, arg);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(errno, c.rc < 0 ? c.error : 1234) << "errno is the call's error, or kept on success";

    // One call writes exactly one line.
    ASSERT_EQ(lines().size(), 1u);
    Fields f = last();
    EXPECT_EQ(f["call"], "ioctl");
    EXPECT_EQ(f["node"], c.node);
    EXPECT_EQ(f["req"], c.req_hex);
    EXPECT_EQ(f["pid"], std::to_string(getpid()));
    EXPECT_EQ(f["rc"], std::to_string(c.rc));
    EXPECT_EQ(f["errno"], std::to_string(c.rc < 0 ? c.error : 0));
    std::string field = c.field;
    size_t eq = field.find('=');
    EXPECT_EQ(f[field.substr(0, eq)], field.substr(eq + 1));
}

// Nr 3, 9 and 10 with size 8 are taken on the hardware node and nr 4 is refused. Nr 10 with size 4
// is refused too, so the size is part of the check. A null pointer gives EFAULT and logs
// value=null. The serial switch takes only its own nr, and reading the clock is refused.
const IoctlCase ioctl_cases[] = {
    {"/dev/hardware", VESK_BOARD_HW_REQUEST(3), POINTER_TO_INT, 1, 0, 0, "0x40081703", "value=1"},
    {"/dev/hardware", VESK_BOARD_HW_REQUEST(9), POINTER_TO_INT, 1, 0, 0, "0x40081709", "value=1"},
    {"/dev/hardware", VESK_BOARD_HW_REQUEST(10), POINTER_TO_INT, 1, 0, 0, "0x4008170a", "value=1"},
    {"/dev/hardware", VESK_BOARD_HW_REQUEST(10), POINTER_TO_INT, 0, 0, 0, "0x4008170a", "nr=10"},
    {"/dev/hardware", VESK_BOARD_HW_REQUEST(4), POINTER_TO_INT, 1, -1, ENOTTY, "0x40081704", "value=1"},
    {"/dev/hardware", _IOW(0x17, 10, int), POINTER_TO_INT, 1, -1, ENOTTY, "0x4004170a", "size=4"},
    {"/dev/hardware", VESK_BOARD_HW_REQUEST(10), NULL_ARG, 0, -1, EFAULT, "0x4008170a", "value=null"},
    {"/dev/uart_switch", VESK_BOARD_UART_SWITCH, VALUE, 2, 0, 0, "0x40047501", "value=2"},
    {"/dev/uart_switch", VESK_BOARD_UART_SWITCH, VALUE, 0, 0, 0, "0x40047501", "type=0x75"},
    {"/dev/uart_switch", _IOW('u', 2, int), VALUE, 2, -1, ENOTTY, "0x40047502", "arg=0x2"},
    {"/dev/rtc0", RTC_RD_TIME, NULL_ARG, 0, -1, ENOTTY, "0x80247009", "dir=R"},
};

INSTANTIATE_TEST_SUITE_P(Nodes, BoardIoctl, ::testing::ValuesIn(ioctl_cases));

TEST_F(BoardTest, PowerValueReadsAsTheLogSays)
{
    // The simulated rangefinder decides from these fields alone.
    int fd = node("/dev/hardware");
    int on = 1;
    // The expected nr of 10 ties VESK_BOARD_HW_LRF_LASER_POWER to request 10.
    ASSERT_EQ(vesk_board_ioctl(fd, VESK_BOARD_HW_REQUEST(VESK_BOARD_HW_LRF_LASER_POWER), &on), 0);
    Fields f = last();
    EXPECT_EQ(f["dir"], "W");
    EXPECT_EQ(f["type"], "0x17");
    EXPECT_EQ(f["nr"], "10");
    EXPECT_EQ(f["size"], "8");
    EXPECT_EQ(f["value"], "1");
    // rfind with position 0 tests that the line begins with "t=".
    EXPECT_EQ(lines().back().rfind("t=", 0), 0u);
}

// A pipe lies outside root, so its request goes to the real ioctl, and FIONREAD then reports the 3
// bytes written; its node is logged with a "pipe:" prefix.
TEST_F(BoardTest, UnknownNodeGetsTheRealCall)
{
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    fds.push_back(pipefd[0]);
    fds.push_back(pipefd[1]);
    ASSERT_EQ(write(pipefd[1], "abc", 3), 3);
    int pending = 0;
    ASSERT_EQ(vesk_board_ioctl(pipefd[0], FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 3);
    Fields f = last();
    EXPECT_EQ(f["node"].rfind("pipe:", 0), 0u);
    EXPECT_NE(f["arg"], "");

    errno = 0;
    // A request the hardware node does not take fails with ENOTTY.
    EXPECT_EQ(vesk_board_ioctl(node("/dev/hardware"), TCGETS, &pending), -1);
    EXPECT_EQ(errno, ENOTTY);
}

TEST_F(BoardTest, NodeNamesAreEscaped)
{
    // The space and the backslash are logged as \x20 and \x5c, so the node field stays one word
    // for parse_line.
    close(open((root + "/dev/odd name\\1").c_str(), O_CREAT | O_WRONLY, 0644));
    int value = 1;
    vesk_board_ioctl(node("/dev/odd name\\1"), VESK_BOARD_HW_REQUEST(3), &value);
    EXPECT_EQ(last()["node"], "/dev/odd\\x20name\\x5c1");

    struct Row {
        const char *text;
        size_t size;
        const char *out;
    } rows[] = {
        {"plain", 64, "plain"}, {"a b", 64, "a\\x20b"}, {"\t\n", 64, "\\x09\\x0a"},
        {"\xff", 64, "\\xff"},  {"ab cd", 6, "ab"}, /* an escape that does not fit is left out whole */
        {"abc", 3, "ab"},
    };
    for (const Row &r : rows) {
        char out[64];
        // The return is the length written. In "ab cd" with size 6, "\x20" needs 4 bytes after
        // "ab" plus the NUL, 7 in all, so it is dropped whole and the output ends at "ab".
        size_t n = vesk_board_log_escape(out, r.size, r.text);
        EXPECT_STREQ(out, r.out) << r.text;
        EXPECT_EQ(n, strlen(r.out));
    }
}

// --- the real-time clock ---

struct RtcCase {
    // In struct rtc_time's terms: years since 1900 and months from 0.
    int year, mon, mday, hour, min, sec;
    int rc;
};

std::ostream &operator<<(std::ostream &out, const RtcCase &c)
{
    // Printed as a calendar date, so 124 and 1 read as 2024-2.
    return out << c.year + 1900 << "-" << c.mon + 1 << "-" << c.mday << " " << c.hour << ":" << c.min << ":" << c.sec;
}

class BoardRtc : public BoardTest, public ::testing::WithParamInterface<RtcCase> {};

TEST_P(BoardRtc, ChecksTheCalendarAndLogsEveryField)
{
    const RtcCase &c = GetParam();
    struct rtc_time tm = {};
    tm.tm_year = c.year;
    tm.tm_mon = c.mon;
    tm.tm_mday = c.mday;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    errno = 0;
    // A refused date sets EINVAL, yet the line below is checked in every case, so a refused date
    // is logged as well.
    EXPECT_EQ(vesk_board_ioctl(node("/dev/rtc0"), RTC_SET_TIME, &tm), c.rc);
    if (c.rc < 0) {
        EXPECT_EQ(errno, EINVAL);
    }
    Fields f = last();
    EXPECT_EQ(f["req"], "0x4024700a");
    EXPECT_EQ(f["year"], std::to_string(c.year));
    EXPECT_EQ(f["mon"], std::to_string(c.mon));
    EXPECT_EQ(f["mday"], std::to_string(c.mday));
    EXPECT_EQ(f["hour"], std::to_string(c.hour));
    EXPECT_EQ(f["min"], std::to_string(c.min));
    EXPECT_EQ(f["sec"], std::to_string(c.sec));
    // The test leaves these three at 0, and the line logs them as given.
    EXPECT_EQ(f["wday"], "0");
    EXPECT_EQ(f["yday"], "0");
    EXPECT_EQ(f["isdst"], "0");
}

// Leap years: 2024 (124) and 2000 (100) have a 29 February, 2023 and 2100 (200) do not. The rows
// after them refuse month 12, 31 April, day 0, hour 24, minute 60, second 60 and the year 1969
// (69).
const RtcCase rtc_cases[] = {
    {124, 1, 29, 13, 5, 9, 0},    /* 2024-02-29 13:05:09 */
    {123, 0, 1, 0, 0, 0, 0},      /* 2023-01-01 00:00:00 */
    {199, 11, 31, 23, 59, 59, 0}, /* 2099-12-31 23:59:59 */
    {123, 1, 29, 0, 0, 0, -1},    /* 2023 is no leap year */
    {100, 1, 29, 0, 0, 0, 0},     /* 2000 is */
    {200, 1, 29, 0, 0, 0, -1},    /* 2100 is not */
    {124, 12, 1, 0, 0, 0, -1},    {124, 3, 31, 0, 0, 0, -1}, {124, 0, 0, 0, 0, 0, -1}, {124, 0, 1, 24, 0, 0, -1},
    {124, 0, 1, 0, 60, 0, -1},    {124, 0, 1, 0, 0, 60, -1}, {69, 0, 1, 0, 0, 0, -1},
};

INSTANTIATE_TEST_SUITE_P(Dates, BoardRtc, ::testing::ValuesIn(rtc_cases));

TEST_F(BoardTest, RtcWithoutTimeIsAFault)
{
    errno = 0;
    // Without a time the call fails with EFAULT and logs fields=null.
    EXPECT_EQ(vesk_board_ioctl(node("/dev/rtc0"), RTC_SET_TIME, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(last()["fields"], "null");
}

// --- the key device ---

bool bit(const unsigned char *bitmap, int n) { return bitmap[n / 8] & (1u << (n % 8)); }

TEST_F(BoardTest, KeyDeviceHasKeysOneToEight)
{
    int fd = node("/dev/input/event0");
    unsigned char keys[96];
    // The 0xAA fill shows that every one of the 96 bytes is written; bit n lives in byte n/8 at
    // bit n%8.
    memset(keys, 0xAA, sizeof keys);
    ASSERT_EQ(vesk_board_ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys), 96);
    for (int code = 0; code < 96 * 8; code++) EXPECT_EQ(bit(keys, code), code >= 1 && code <= 8) << "code " << code;
    Fields f = last();
    EXPECT_EQ(f["ev"], "1");
    EXPECT_EQ(f["len"], "96");
    EXPECT_EQ(f["rc"], "96");
    EXPECT_EQ(f["dir"], "R");

    // A larger buffer gets the bitmap the device has and nothing past it.
    unsigned char big[128];
    memset(big, 0xAA, sizeof big);
    // With 128 bytes the call still returns 96 and byte 96 keeps its fill: the copy stops at the
    // device's own bitmap.
    ASSERT_EQ(vesk_board_ioctl(fd, EVIOCGBIT(EV_KEY, sizeof big), big), 96);
    EXPECT_EQ(big[96], 0xAA);

    unsigned char types[4];
    // The event-type bitmap has EV_SYN, EV_KEY and EV_REP only.
    ASSERT_EQ(vesk_board_ioctl(fd, EVIOCGBIT(0, sizeof types), types), 4);
    for (int type = 0; type < 32; type++)
        EXPECT_EQ(bit(types, type), type == EV_SYN || type == EV_KEY || type == EV_REP) << "type " << type;

    unsigned char rel[8];
    ASSERT_EQ(vesk_board_ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel), 8);
    for (unsigned char b : rel) EXPECT_EQ(b, 0);

    errno = 0;
    // A bitmap of EV_REP is not answered.
    EXPECT_EQ(vesk_board_ioctl(fd, EVIOCGBIT(EV_REP, 8), rel), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(BoardTest, KeyRepeatIsLogged)
{
    int fd = node("/dev/input/event0");
    // EVIOCSREP takes the delay and then the period, both logged; reading them back with EVIOCGREP
    // is refused.
    unsigned int rep[2] = {500, 200};
    ASSERT_EQ(vesk_board_ioctl(fd, EVIOCSREP, rep), 0);
    Fields f = last();
    EXPECT_EQ(f["delay"], "500");
    EXPECT_EQ(f["period"], "200");
    EXPECT_EQ(f["req"], "0x40084503");

    errno = 0;
    EXPECT_EQ(vesk_board_ioctl(fd, EVIOCGREP, rep), -1);
    EXPECT_EQ(errno, EINVAL);
}

// --- the system clock ---

TEST_F(BoardTest, SettimeofdayIsLoggedNotApplied)
{
    struct timeval before;
    gettimeofday(&before, nullptr);
    // Applied, one day after the epoch would move the clock back; the later check that time did
    // not go backwards shows it was only logged.
    struct timeval tv = {86400, 5};
    errno = 77;
    EXPECT_EQ(vesk_board_settimeofday(&tv), 0);
    EXPECT_EQ(errno, 77);
    struct timeval after;
    gettimeofday(&after, nullptr);
    EXPECT_GE(after.tv_sec, before.tv_sec);
    Fields f = last();
    EXPECT_EQ(f["call"], "settimeofday");
    EXPECT_EQ(f["sec"], "86400");
    EXPECT_EQ(f["usec"], "5");
    EXPECT_EQ(f["rc"], "0");

    // A microsecond field of 1000000 is out of range: EINVAL, logged in the errno field.
    struct timeval bad = {1, 1000000};
    EXPECT_EQ(vesk_board_settimeofday(&bad), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(last()["errno"], std::to_string(EINVAL));

    // A null time is accepted with rc 0 and logged as tv=null.
    EXPECT_EQ(vesk_board_settimeofday(nullptr), 0);
    EXPECT_EQ(last()["tv"], "null");
}

// --- the Media file system ---

TEST_F(BoardTest, OrdinaryFileSystemIsReportedAsItIs)
{
    int fd = node("/dev/hardware");
    struct statfs real, board;
    ASSERT_EQ(fstatfs(fd, &real), 0);
    ASSERT_EQ(vesk_board_fstatfs(fd, &board), 0);
    EXPECT_EQ(board.f_type, real.f_type);
    Fields f = last();
    EXPECT_EQ(f["call"], "fstatfs");
    EXPECT_EQ(f["media"], "0");
    EXPECT_EQ(f["node"], "/dev/hardware");

    errno = 0;
    // A bad descriptor gives EBADF and still logs a line with rc -1.
    EXPECT_EQ(vesk_board_fstatfs(-1, &board), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(last()["rc"], "-1");
}

void write_text(const char *path, const std::string &text) { std::ofstream(path) << text; }

/* Whoever may (root, or a test already in a user namespace of its own)
 * takes a mount namespace; anyone else first a user namespace that maps the
 * own ids, so that files can be made in the new mount. The first way also
 * works where the child has threads (a sanitizer's), the second does not. */
bool own_mount_namespace()
{
    if (unshare(CLONE_NEWNS) == 0) return true;
    // Root that cannot take a mount namespace gains nothing from a user namespace.
    if (geteuid() == 0) return false;
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied; each
    // map sends its own id to itself.
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    return true;
}

TEST_F(BoardTest, MediaMountIsFat)
{
    std::string media = root + "/usrdata/media";
    ASSERT_EQ(mkdir((root + "/usrdata").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(media.c_str(), 0755), 0);
    // A folder that is not a mount of its own is not the Media partition.
    int plain = open(media.c_str(), O_RDONLY | O_DIRECTORY);
    fds.push_back(plain);
    struct statfs st;
    ASSERT_EQ(vesk_board_fstatfs(plain, &st), 0);
    EXPECT_NE(st.f_type, VESK_BOARD_FAT_MAGIC);

    // The mount happens in a child with mount namespaces of its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Status 77 means no namespace or mount could be had; the parent tells it apart from a
        // failed check.
        if (!own_mount_namespace()) _exit(77);
        // Making every mount private keeps the tmpfs out of the parent's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", media.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        int dir = open(media.c_str(), O_RDONLY | O_DIRECTORY);
        int file = open((media + "/VeskLogs").c_str(), O_CREAT | O_RDWR, 0644);
        int above = open((root + "/usrdata").c_str(), O_RDONLY | O_DIRECTORY);
        struct statfs a, b, c;
        // The mount itself and a file in it report the FAT magic with the same block count; the
        // folder above does not.
        if (vesk_board_fstatfs(dir, &a) != 0 || a.f_type != VESK_BOARD_FAT_MAGIC) _exit(1);
        if (vesk_board_fstatfs(file, &b) != 0 || b.f_type != VESK_BOARD_FAT_MAGIC || b.f_blocks != a.f_blocks) _exit(2);
        if (vesk_board_fstatfs(above, &c) != 0 || c.f_type == VESK_BOARD_FAT_MAGIC) _exit(3);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 77) << "no mount namespace for the test on this machine";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> all = lines();
    // The parent's plain-folder line comes first, then the child's three in call order. 0x4d44 is
    // the kernel's MSDOS_SUPER_MAGIC.
    ASSERT_EQ(all.size(), 4u);
    Fields media_line = parse_line(all[1]);
    EXPECT_EQ(media_line["node"], "/usrdata/media");
    EXPECT_EQ(media_line["media"], "1");
    EXPECT_EQ(media_line["f_type"], "0x4d44");
    EXPECT_EQ(parse_line(all[2])["node"], "/usrdata/media/VeskLogs");
    EXPECT_EQ(parse_line(all[3])["media"], "0");
}

// --- one log, many writers ---

TEST_F(BoardTest, ConcurrentProcessesNeverTearALine)
{
    // Six processes each log 300 calls to one file. 1800 whole lines, each starting with "t=",
    // with every pid's values running 0 to 299 in order, show that no line was torn or split.
    const int writers = 6;
    const int each = 300;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; w++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int fd = open((root + "/dev/hardware").c_str(), O_RDWR);
            for (int i = 0; i < each; i++) {
                int value = i;
                vesk_board_ioctl(fd, VESK_BOARD_HW_REQUEST(9), &value);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), (size_t)writers * each);
    // The first use of a pid makes its entry 0, so each writer's values are expected from 0.
    std::map<std::string, int> next; /* per writer, values arrive in order */
    for (const std::string &line : all) {
        Fields f = parse_line(line);
        ASSERT_EQ(line.rfind("t=", 0), 0u) << line;
        ASSERT_EQ(f["errno"], "0") << line;
        ASSERT_EQ(f["value"], std::to_string(next[f["pid"]]++)) << line;
    }
    // All six writers' pids appear.
    EXPECT_EQ(next.size(), (size_t)writers);
}

} // namespace
