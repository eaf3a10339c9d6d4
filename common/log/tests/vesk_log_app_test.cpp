// The app role running: barriers, the log socket as a GUI peer sees it,
// captured standard output and error, and the IPC trace. Each case runs in
// its own child with its own logger and folder.
#include "log_test_support.h"

#include <sys/socket.h>
#include <sys/un.h>

namespace {
using namespace vesk_log_test;

/* A packet laid out byte by byte from the wire description. */
std::string packet(uint16_t kind, uint16_t stream, uint64_t epoch, const std::string &line = "",
                   uint32_t magic = 0x5645534B, uint16_t version = 1, int32_t len_override = -1)
{
    // A 28-byte header in host byte order: magic at 0, version at 4, kind at 6, stream at 8, bytes
    // 10 to 15 left zero, epoch at 16 and text length at 24, followed by the text.
    std::string p(28, '\0');
    // len_override declares a length other than the text's, so a packet can claim more bytes than
    // it carries, as the 5000 of the too-long row does.
    uint32_t len = len_override >= 0 ? (uint32_t)len_override : (uint32_t)line.size();
    memcpy(&p[0], &magic, 4);
    memcpy(&p[4], &version, 2);
    memcpy(&p[6], &kind, 2);
    memcpy(&p[8], &stream, 2);
    memcpy(&p[16], &epoch, 8);
    memcpy(&p[24], &len, 4);
    return p + line;
}

enum { CONTROL = 1, LINE = 2, CUTOFF = 3, CUTOFF_ACK = 4 };

/* The GUI side of the log socket, played by the test. */
struct FakeGui {
    // Stays -1 when the socket could not be made or connect failed; each test asserts on it before
    // use.
    int fd = -1;
    explicit FakeGui(const std::string &path)
    {
        // SOCK_SEQPACKET keeps each send a single packet, so every packet() reaches the logger
        // with its own boundaries.
        fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        if (connect(fd, (const struct sockaddr *)&addr, sizeof(addr)) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~FakeGui()
    {
        if (fd >= 0) close(fd);
    }
    bool send_raw(const std::string &p) { return send(fd, p.data(), p.size(), MSG_NOSIGNAL) == (ssize_t)p.size(); }
    /* The next packet within timeout_ms, or an empty string. */
    std::string receive(int timeout_ms)
    {
        // SO_RCVTIMEO bounds the recv, 2000 ms becoming 2 s and 0 us; a timeout, an error or a
        // closed peer all give an empty string.
        struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char buf[9000];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, (size_t)n) : std::string();
    }
};

// Reads 8 bytes at off in host byte order, as packet() wrote them; the callers check the packet's
// size first.
uint64_t u64_at(const std::string &p, size_t off)
{
    uint64_t v = 0;
    memcpy(&v, p.data() + off, 8);
    return v;
}

uint16_t u16_at(const std::string &p, size_t off)
{
    uint16_t v = 0;
    memcpy(&v, p.data() + off, 2);
    return v;
}

/* A FLUSH that the fake GUI acknowledges: everything it sent before is in. */
int flush_with(FakeGui &gui)
{
    // The 3000 ms deadline outlasts the 2000 ms the GUI waits for the cut-off, so a missing
    // cut-off shows here as -EPROTO rather than as a barrier time-out.
    uint64_t ticket = 0;
    int rc = vesk_log_request(VESK_LOG_FLUSH, vesk_mono_ms() + 3000, &ticket);
    if (rc != 0) return rc;
    std::string cutoff = gui.receive(2000);
    // The cut-off must be a bare 28-byte header carrying this barrier's ticket at offset 16.
    if (cutoff.size() != 28 || u64_at(cutoff, 16) != ticket) return -EPROTO;
    // Only this acknowledgement lets the poll below report the flush done; until then it returns
    // 0.
    if (!gui.send_raw(packet(CUTOFF_ACK, 0, ticket))) return -EPIPE;
    while ((rc = vesk_log_poll(ticket)) == 0) usleep(2000);
    return rc;
}

/* Asks for a barrier and waits for its end; returns the final poll result. */
int barrier(vesk_log_barrier_kind kind, int timeout_ms = 3000)
{
    // The deadline is absolute on the monotonic clock; polling every 2 ms until the result is
    // nonzero, the tests expect 1 for a barrier that completed.
    uint64_t ticket = 0;
    int rc = vesk_log_request(kind, vesk_mono_ms() + (uint64_t)timeout_ms, &ticket);
    if (rc != 0) return rc;
    while ((rc = vesk_log_poll(ticket)) == 0) usleep(2000);
    return rc;
}

vesk_log_stats stats()
{
    vesk_log_stats st;
    vesk_log_get_stats(&st);
    return st;
}

TEST(Barrier, RequestAndPollFollowTheTicketRules)
{
    TempDir dir;
    in_child([&] {
        uint64_t ticket = 0;
        // Before the logger starts, any barrier request is refused with -ENODEV.
        EXPECT_EQ(vesk_log_request(VESK_LOG_FLUSH, 0, &ticket), -ENODEV);
        start_logger(dir, VESK_LOG_APP);
        // A null ticket, an unknown kind and ticket 0 are each refused with -EINVAL.
        EXPECT_EQ(vesk_log_request(VESK_LOG_FLUSH, 0, nullptr), -EINVAL);
        EXPECT_EQ(vesk_log_request((vesk_log_barrier_kind)3, 0, &ticket), -EINVAL);
        EXPECT_EQ(vesk_log_poll(0), -EINVAL);

        /* Held pending by a GUI that never acknowledges its cut-off. */
        FakeGui gui(dir / "log.sock");
        ASSERT_GE(gui.fd, 0);
        ASSERT_TRUE(eventually([] { return stats().vesk_peer_connected == 1; }));
        // With a GUI connected, a flush waits for a cut-off acknowledgement that this GUI never
        // sends, so it stays pending until its 200 ms deadline; tickets start at 1.
        ASSERT_EQ(vesk_log_request(VESK_LOG_FLUSH, vesk_mono_ms() + 200, &ticket), 0);
        EXPECT_EQ(ticket, 1u);
        uint64_t second = 0;
        // Only one barrier is pending at a time: a second request gets -EBUSY and takes no ticket
        // number, as the 4 expected further down shows.
        EXPECT_EQ(vesk_log_request(VESK_LOG_PAUSE_MEDIA, vesk_mono_ms() + 200, &second), -EBUSY);
        EXPECT_EQ(vesk_log_poll(ticket), 0);
        EXPECT_EQ(vesk_log_poll(ticket + 1), -ESTALE);
        ASSERT_TRUE(eventually([&] { return vesk_log_poll(ticket) != 0; }));
        // Once a poll has reported the end, the ticket is forgotten and later polls see -ESTALE.
        EXPECT_EQ(vesk_log_poll(ticket), -ESTALE) << "the time-out ended it";

        /* A caller that stops polling does not hold off the next barrier
         * beyond its deadline. */
        ASSERT_EQ(vesk_log_request(VESK_LOG_FLUSH, vesk_mono_ms() + 100, &ticket), 0);
        EXPECT_EQ(vesk_log_request(VESK_LOG_FLUSH, vesk_mono_ms() + 100, &second), -EBUSY);
        // Sleeping past the 100 ms deadline without polling; the next request must still be
        // accepted, and the abandoned ticket goes stale.
        usleep(150 * 1000);
        ASSERT_EQ(vesk_log_request(VESK_LOG_FLUSH, vesk_mono_ms() + 100, &second), 0);
        EXPECT_EQ(vesk_log_poll(ticket), -ESTALE);
        ASSERT_TRUE(eventually([&] { return vesk_log_poll(second) != 0; }));

        /* A resume cancels a pending pause. */
        ASSERT_EQ(vesk_log_request(VESK_LOG_PAUSE_MEDIA, vesk_mono_ms() + 3000, &second), 0);
        EXPECT_EQ(second, 4u);
        EXPECT_EQ(vesk_log_poll(second), 0);
        // Resuming while the pause is pending withdraws it: its ticket goes stale at once, and 120
        // ms later the media is still not paused.
        vesk_log_resume_media();
        EXPECT_EQ(vesk_log_poll(second), -ESTALE);
        usleep(120 * 1000);
        EXPECT_EQ(stats().vesk_media_paused, 0);
        vesk_log_stop();
    });
}

TEST(Barrier, FlushMakesWhatWasLoggedDurableAndPauseHoldsTheFilesClosed)
{
    TempDir dir;
    in_child([&] {
        start_logger(dir, VESK_LOG_APP);
        ASSERT_EQ(vesk_debug_set(1), 0);
        vesk_log_printf(VESK_LOG_ERROR, "b.err", "before flush");
        vesk_log_printf(VESK_LOG_DETAIL, "b.det", "detail before flush");
        fprintf(stdout, "unfinished output");
        // A result of 1 means the records are already durable, so the files can be read right
        // after it.
        ASSERT_EQ(barrier(VESK_LOG_FLUSH), 1);
        EXPECT_EQ(lines_with(dir, "errors0.log", "before flush").size(), 1u);
        EXPECT_EQ(lines_with(dir, "app0.log", "detail before flush").size(), 1u);
        std::vector<std::string> out = lines_with(dir, "app0.log", "unfinished output");
        ASSERT_EQ(out.size(), 1u) << "a barrier flushes the stitch at once";
        // Output without a line feed is written at the barrier as one line flagged partial instead
        // of waiting for more text.
        EXPECT_EQ(field_of(out[0], "flags"), "partial");

        ASSERT_EQ(barrier(VESK_LOG_PAUSE_MEDIA), 1);
        EXPECT_EQ(stats().vesk_media_paused, 1);
        // Snapshots taken while paused; the five errors logged below reach both the errors and app
        // streams, yet neither file may change.
        std::string errors = read_file(dir / "VeskLogs/errors0.log");
        std::string app = read_file(dir / "VeskLogs/app0.log");
        for (int i = 0; i < 5; i++) vesk_log_printf(VESK_LOG_ERROR, "b.err", "while paused %d", i);
        EXPECT_EQ(barrier(VESK_LOG_FLUSH), 1);
        // The flush completes during the pause but writes nothing; the 150 ms gives any late write
        // time to show.
        usleep(150 * 1000);
        EXPECT_EQ(read_file(dir / "VeskLogs/errors0.log"), errors);
        EXPECT_EQ(read_file(dir / "VeskLogs/app0.log"), app);

        vesk_log_resume_media();
        // The writer takes up the resume, so the paused flag is awaited rather than read at once.
        ASSERT_TRUE(eventually([] { return stats().vesk_media_paused == 0; }));
        vesk_log_printf(VESK_LOG_ERROR, "b.err", "after resume");
        ASSERT_EQ(barrier(VESK_LOG_FLUSH), 1);
        EXPECT_EQ(lines_with(dir, "errors0.log", "after resume").size(), 1u);
        EXPECT_EQ(lines_with(dir, "errors0.log", "while paused").size(), 0u);
        /* Five lines to each of two streams were lost while paused: counted and reported. */
        vesk_log_stats st = stats();
        // Each of the five paused errors was dropped once per stream, giving 5 for errors and 5
        // for app.
        EXPECT_EQ(st.vesk_sink_drops[VESK_LOG_ERRORS_STREAM], 5u);
        EXPECT_EQ(st.vesk_sink_drops[VESK_LOG_APP_STREAM], 5u);
        // The drop report lands on a later writer pass, so each try logs a nudge and flushes again
        // until the delta=5 total=5 line is there.
        ASSERT_TRUE(eventually([&] {
            vesk_log_printf(VESK_LOG_ERROR, "b.err", "nudge");
            barrier(VESK_LOG_FLUSH);
            return lines_with(dir, "errors0.log", "origin=app stage=sink stream=errors delta=5 total=5").size() == 1;
        }));
        vesk_log_stop();
    });
}

TEST(Barrier, RemovedFileIsReopenedWithTheReasonLogged)
{
    TempDir dir;
    in_child([&] {
        start_logger(dir, VESK_LOG_APP);
        vesk_log_printf(VESK_LOG_ERROR, "m", "first");
        ASSERT_EQ(barrier(VESK_LOG_FLUSH), 1);
        // Removing the file behind the logger's back; the next barrier's health check must notice
        // the change and reopen the file.
        ASSERT_EQ(unlink((dir / "VeskLogs/errors0.log").c_str()), 0);
        /* A new barrier runs the health check at once. */
        ASSERT_EQ(barrier(VESK_LOG_FLUSH), 1);
        // The reopen report can land after the barrier that found the change, hence repeated
        // flushes until it is present.
        ASSERT_TRUE(eventually([&] {
            barrier(VESK_LOG_FLUSH);
            return !lines_with(dir, "errors0.log", "reopened after external change").empty();
        }));
        std::vector<std::string> report = lines_with(dir, "errors0.log", "reopened after external change");
        // The report names the file, the reason and a change count of 1, tagged logger.media at
        // level E.
        EXPECT_EQ(message_of(report[0]), "reopened after external change object=errors0.log reason=unlinked changes=1");
        EXPECT_EQ(field_of(report[0], "tag"), "logger.media");
        EXPECT_EQ(field_of(report[0], "level"), "E");
        vesk_log_printf(VESK_LOG_ERROR, "m", "second");
        ASSERT_EQ(barrier(VESK_LOG_FLUSH), 1);
        EXPECT_EQ(lines_with(dir, "errors0.log", "second").size(), 1u);
        vesk_log_stop();
    });
}

/* At rest the writer sleeps until the next work due by time, the card
 * check seconds away. The first line handed to it wakes it: an error is on
 * the card within a pass, not at the next check. */
TEST(IdleWriter, TheFirstLineLoggedWakesIt)
{
    TempDir dir;
    in_child([&] {
        start_logger(dir, VESK_LOG_APP);
        /* A barrier checks the card and syncs the files: nothing is due
         * for seconds after it, and the writer's next passes find nothing. */
        ASSERT_EQ(barrier(VESK_LOG_FLUSH), 1);
        // 300 ms lets the writer settle into its long sleep before the line arrives.
        usleep(300 * 1000);
        vesk_log_printf(VESK_LOG_ERROR, "idle", "first line at rest");
        /* Many passes, yet well before the card check would wake it. */
        EXPECT_TRUE(eventually([&] { return lines_with(dir, "errors0.log", "first line at rest").size() == 1; }, 2500))
            << "the line waited for the writer's next check";
        vesk_log_stop();
    });
}

TEST(LogSocket, PeerPacketsLandByStreamAndEpoch)
{
    TempDir dir;
    in_child([&] {
        start_logger(dir, VESK_LOG_APP);
        struct stat sb;
        ASSERT_EQ(stat((dir / "log.sock").c_str(), &sb), 0);
        EXPECT_TRUE(S_ISSOCK(sb.st_mode));
        EXPECT_EQ(sb.st_mode & 0777, 0600u);
        ASSERT_EQ(vesk_debug_set(1), 0);
        FakeGui gui(dir / "log.sock");
        ASSERT_GE(gui.fd, 0);
        const std::string g = "mono_ms=1 src=gui tag=x flags=none | ";
        // Each row is one packet and the one file its text must appear in, exactly once; a null
        // file means none of the three. The control packet opens epoch 7, so the epoch-6 line is
        // dropped while the stream-2 error from epoch 3 still lands. Stream 0 is refused from the
        // peer, as are a wrong magic, a wrong version, a length beyond the text and a 20-byte
        // packet shorter than the header.
        struct Row {
            // The whole-buffer row is exactly 8448 bytes of text, ending in its line feed. The
            // past-the-buffer row is 8452 bytes with its line feed at byte 8451, beyond 8448, so
            // it is refused. Of the two-line row only "one" is kept.
            std::string pkt;
            const char *file; /* where its text lands, null for nowhere */
            const char *text;
        } rows[] = {
            {packet(CONTROL, 0, 7), "gui0.log", "gui connected epoch=7"},
            {packet(LINE, 1, 7, g + "gui detail\n"), "gui0.log", "gui detail"},
            {packet(LINE, 1, 6, g + "older period\n"), nullptr, "older period"},
            {packet(LINE, 2, 3, g + "gui error\n"), "errors0.log", "gui error"},
            {packet(LINE, 0, 7, g + "app stream\n"), nullptr, "app stream"},
            {packet(LINE, 1, 7, g + "bad magic\n", 0x12345678), nullptr, "bad magic"},
            {packet(LINE, 1, 7, g + "bad version\n", 0x5645534B, 2), nullptr, "bad version"},
            {packet(LINE, 1, 7, g + "too long\n", 0x5645534B, 1, 5000), nullptr, "too long"},
            {packet(LINE, 1, 7).substr(0, 20), nullptr, nullptr},
            {packet(LINE, 1, 7, g + "one\nforged line\n"), "gui0.log", "one"},
            {packet(LINE, 1, 7, g + "no line feed"), "gui0.log", "no line feed"},
            /* A line that fills the line buffer lands whole; one that runs
             * into the packet's padding, its line feed there, is refused. */
            {packet(LINE, 1, 7, g + "whole buffer" + std::string(8448 - g.size() - 13, 'w') + "\n"), "gui0.log",
             "whole buffer"},
            {packet(LINE, 1, 7, g + "past the buffer" + std::string(8452 - g.size() - 17, 'p') + "\ny"), nullptr,
             "past the buffer"},
        };
        // All packets go out before the flush, whose cut-off acknowledgement follows them on the
        // socket, so every packet has been handled by the time flush_with returns 1.
        for (const Row &r : rows) ASSERT_TRUE(gui.send_raw(r.pkt));
        ASSERT_EQ(flush_with(gui), 1);
        for (const Row &r : rows) {
            if (r.text == nullptr) continue;
            for (const char *file : {"gui0.log", "errors0.log", "app0.log"}) {
                // 1 in the row's file and 0 in the other two, so a line that also lands in a
                // second file fails.
                size_t expect = r.file != nullptr && strcmp(file, r.file) == 0 ? 1 : 0;
                EXPECT_EQ(lines_with(dir, file, r.text).size(), expect) << r.text << " in " << file;
            }
        }
        EXPECT_TRUE(lines_with(dir, "gui0.log", "forged line").empty());
        // Every stored GUI line ends in a line feed, including the one sent without one.
        for (const std::string &line : slot_lines(dir, "gui0.log")) EXPECT_EQ(line.back(), '\n');

        /* With debug mode off the GUI's detail stays out; its errors do not. */
        ASSERT_EQ(vesk_debug_set(0), 0);
        ASSERT_TRUE(gui.send_raw(packet(LINE, 1, 7, g + "detail while off\n")));
        // This error carries epoch 0, below the connected epoch 7, and still lands.
        ASSERT_TRUE(gui.send_raw(packet(LINE, 2, 0, g + "error while off\n")));
        ASSERT_EQ(flush_with(gui), 1);
        EXPECT_TRUE(lines_with(dir, "gui0.log", "detail while off").empty());
        EXPECT_EQ(lines_with(dir, "errors0.log", "error while off").size(), 1u);
        vesk_log_stop();
    });
}

TEST(LogSocket, FlushWaitsForTheGuiToAcknowledgeItsCutoff)
{
    TempDir dir;
    in_child([&] {
        start_logger(dir, VESK_LOG_APP);
        ASSERT_EQ(vesk_debug_set(1), 0);
        FakeGui gui(dir / "log.sock");
        ASSERT_GE(gui.fd, 0);
        ASSERT_TRUE(gui.send_raw(packet(CONTROL, 0, 1)));
        uint64_t ticket = 0;
        ASSERT_EQ(vesk_log_request(VESK_LOG_FLUSH, vesk_mono_ms() + 5000, &ticket), 0);
        std::string cutoff = gui.receive(2000);
        ASSERT_EQ(cutoff.size(), 28u);
        // The cut-off is a header-only packet of kind CUTOFF at offset 6, with the ticket at
        // offset 16.
        EXPECT_EQ(u16_at(cutoff, 6), CUTOFF);
        EXPECT_EQ(u64_at(cutoff, 16), ticket);
        usleep(150 * 1000);
        EXPECT_EQ(vesk_log_poll(ticket), 0) << "done before the GUI caught up";
        ASSERT_TRUE(gui.send_raw(packet(LINE, 1, 1, "gui | sent before the ack\n")));
        ASSERT_TRUE(gui.send_raw(packet(CUTOFF_ACK, 0, ticket + 5)));
        usleep(150 * 1000);
        EXPECT_EQ(vesk_log_poll(ticket), 0) << "an acknowledgement of another ticket";
        ASSERT_TRUE(gui.send_raw(packet(CUTOFF_ACK, 0, ticket)));
        int rc;
        while ((rc = vesk_log_poll(ticket)) == 0) usleep(2000);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(lines_with(dir, "gui0.log", "sent before the ack").size(), 1u);

        /* A GUI that goes away no longer holds a barrier up. */
        close(gui.fd);
        gui.fd = -1;
        // Once the logger sees the peer gone, a flush completes without any cut-off exchange.
        ASSERT_TRUE(eventually([] { return stats().vesk_peer_connected == 0; }));
        EXPECT_EQ(barrier(VESK_LOG_FLUSH), 1);
        vesk_log_stop();
    });
}

TEST(Capture, StandardOutputAndErrorBecomeLines)
{
    TempDir dir;
    in_child([&] {
        struct stat before;
        // Standard output's identity before the logger takes it, compared with the one after stop.
        ASSERT_EQ(fstat(STDOUT_FILENO, &before), 0);
        start_logger(dir, VESK_LOG_APP);
        struct stat null_st;
        struct stat fd1;
        ASSERT_EQ(stat("/dev/null", &null_st), 0);
        ASSERT_EQ(fstat(STDOUT_FILENO, &fd1), 0);
        EXPECT_EQ(fd1.st_rdev, null_st.st_rdev) << "a child process writes nowhere";
        printf("hidden while debug is off\n");
        ASSERT_EQ(vesk_debug_set(1), 0);
        // errno is set before the write and checked after it, so the captured write must leave
        // errno untouched.
        errno = EXDEV;
        // The \r before the line feed is stripped, leaving the message exactly "out a".
        printf("out a\r\nout b\n");
        EXPECT_EQ(errno, EXDEV);
        // The two writes make one line with flags none, since only the second ends it; the third
        // has no line feed and is written flagged partial at a barrier.
        fprintf(stderr, "err %s", "started ");
        fprintf(stderr, "and finished\n");
        fprintf(stderr, "left open");
        ASSERT_TRUE(eventually([&] {
            barrier(VESK_LOG_FLUSH);
            return !lines_with(dir, "errors0.log", "left open").empty();
        }));
        EXPECT_TRUE(lines_with(dir, "app0.log", "hidden").empty());
        std::vector<std::string> a = lines_with(dir, "app0.log", "out a");
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(message_of(a[0]), "out a");
        EXPECT_EQ(field_of(a[0], "tag"), "stdout");
        EXPECT_EQ(field_of(a[0], "level"), "D");
        EXPECT_EQ(lines_with(dir, "app0.log", "out b").size(), 1u);
        std::vector<std::string> e = lines_with(dir, "errors0.log", "err started");
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(message_of(e[0]), "err started and finished");
        EXPECT_EQ(field_of(e[0], "flags"), "none");
        EXPECT_EQ(field_of(e[0], "tag"), "stderr");
        std::vector<std::string> open_line = lines_with(dir, "errors0.log", "left open");
        EXPECT_EQ(field_of(open_line[0], "flags"), "partial");
        // Read before stop, because the count is compared with what console.txt received.
        const uint64_t console_drops = stats().vesk_console_drops;
        vesk_log_stop();
        struct stat after;
        ASSERT_EQ(fstat(STDOUT_FILENO, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "stop gives standard output back";
        std::string console = read_file(dir / "console.txt");
        /* The console echoes each write as it came, and never makes a writer
         * wait: a write that meets the echo thread at its lock too long is
         * not echoed but counted (a slow machine's scheduler can do that). */
        size_t echoed = 0;
        for (const char *chunk : {"err started \n", "and finished\n", "left open\n"})
            echoed += console.find(chunk) != std::string::npos;
        // Each of the three stderr writes is either echoed or counted, so together they make 3;
        // standard output is never echoed.
        EXPECT_EQ(echoed + console_drops, 3u) << console;
        EXPECT_EQ(console.find("out a"), std::string::npos);
    });
}

TEST(IpcTrace, CompassFramesFoldIntoOneSummary)
{
    TempDir dir;
    in_child([&] {
        start_logger(dir, VESK_LOG_APP);
        // Byte 2 of this frame is the 06 that the summary shows as sub=06. The frame is traced
        // before debug is on, and its 01 at byte 6 must not appear among the hex lines.
        uint8_t compass[12] = {0xAA, 9, 6, 0, 0, 0x80, 1, 2, 3, 4, 0xEB, 0xAA};
        vesk_log_ipc("ipc.media_to_app", compass, sizeof(compass), 0);
        ASSERT_EQ(vesk_debug_set(1), 0);
        // Of ten frames of one sub, the first is logged in full as hex. The other nine fold into
        // one summary that keeps the last frame for each value of byte 4 (0, 1, 2): i=9 with rc
        // -11, then i=7 and i=8.
        for (int i = 0; i < 10; i++) {
            compass[4] = (uint8_t)(i % 3);
            compass[6] = (uint8_t)i;
            // errno is checked after each call to show that tracing leaves it as it was.
            errno = ENOSPC;
            vesk_log_ipc("ipc.app_to_gui", compass, sizeof(compass), i == 9 ? -11 : 0);
            EXPECT_EQ(errno, ENOSPC);
        }
        // A frame of another sub is logged in full, and the 2-byte call logs just those two bytes.
        uint8_t other[10] = {0xAA, 7, 4, 0, 1, 0, 0, 0, 0xEB, 0xAA};
        vesk_log_ipc("ipc.app_to_gui", other, sizeof(other), 0);
        vesk_log_ipc("ipc.gui_to_app", other, 2, 0);
        ASSERT_EQ(barrier(VESK_LOG_FLUSH), 1);
        std::vector<std::string> lines = lines_with(dir, "app0.log", "");
        std::vector<std::string> hex, summary;
        for (const std::string &l : lines) {
            std::string m = message_of(l);
            if (m.rfind("n=", 0) == 0) hex.push_back(m);
            if (m.rfind("summary", 0) == 0) summary.push_back(m);
        }
        ASSERT_EQ(hex.size(), 3u);
        EXPECT_EQ(hex[0], "n=12 rc=0 hex=AA 09 06 00 00 80 00 02 03 04 EB AA");
        EXPECT_EQ(hex[1], "n=10 rc=0 hex=AA 07 04 00 01 00 00 00 EB AA");
        EXPECT_EQ(hex[2], "n=2 rc=0 hex=AA 07");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0], "summary sub=06 frames=9 last="
                              "[00 n=12 rc=-11: AA 09 06 00 00 80 09 02 03 04 EB AA] "
                              "[01 n=12 rc=0: AA 09 06 00 01 80 07 02 03 04 EB AA] "
                              "[02 n=12 rc=0: AA 09 06 00 02 80 08 02 03 04 EB AA]");
        vesk_log_stats st = stats();
        EXPECT_EQ(st.vesk_suppressed_records, 1u);
        vesk_log_stop();
    });
}

} // namespace
