#include <errno.h>
#include <stdio.h>

#include "vesk_log.h"
#include "vesk_msg.h"
#include "vesk_msgq_client.h"

static int length_ok(const uint8_t *frame, uint32_t length)
{
    return length <= VESK_FRAME_MAX && (frame != NULL || length == 0);
}

static void print_bytes(const char *format, const uint8_t *frame, uint32_t length)
{
    for (uint32_t i = 0; frame != NULL && i < length; i++) printf(format, frame[i]);
    printf("\n");
}

/* Queue 12345 is shared by every reader, and each reader takes only its own
 * records. One that stops reading (a media process told the power goes
 * off, an HTTP daemon or BLE service that is not running or comes up late:
 * nothing starts or watches them) leaves its records there until the queue
 * is full, and then the frames of every other peer fail. Room is made from
 * the records of the peer that has stopped reading, never from one that
 * reads, so a peer that drains loses nothing:
 * - a record that finds the queue full takes out the oldest record of the
 *   peer that fills it;
 * - while the queue is more than half full, a record for the HTTP daemon
 *   or the BLE service first takes out that peer's own oldest when its
 *   records would hold more than half the queue. An absent phone peer (the
 *   usual case on a unit) so never fills the queue: the GUI's frames go in
 *   at the first try, and a peer that comes up late finds its most recent
 *   reports.
 * The GUI's records are never taken (the boot push waits for it), nor the
 * media process's before the queue is full or for a record of its own (its
 * boot settings wait for it). Every record dropped is counted, and said as
 * an error once per run of drops: a peer that stopped reading is a fault,
 * and what it lost belongs in the shooter's log. */
typedef struct {
    long mtype;
    const char *name;
    int dropping;     /* in a run of drops (said when it began) */
    uint64_t dropped; /* records dropped over the program's run */
} vesk_msg_peer;

static vesk_msg_peer s_peers[] = {
    {MSG_TYPE_FOR_MEDIA, "media process", 0, 0},
    {MSG_TYPE_FOR_HTTPD, "HTTP daemon", 0, 0},
    {MSG_TYPE_FOR_BLE, "BLE service", 0, 0},
};
#define PEER_COUNT (sizeof s_peers / sizeof s_peers[0])

/* A reader takes each record as it comes, so at most the few sent since it
 * last ran wait for it: a quarter of the queue waiting is a peer that has
 * stopped. */
static int has_stopped(const vesk_msg_backlog *b, unsigned capacity, long for_mtype, int full)
{
    if (!full) return b->mtype == for_mtype && (b->waiting + 1) * 2 > capacity;
    if (b->mtype == MSG_TYPE_FOR_MEDIA && for_mtype == MSG_TYPE_FOR_MEDIA) return 0;
    return b->waiting >= 2 && b->waiting * 4 >= capacity;
}

int vesk_msg_room_from(const vesk_msg_backlog *peers, size_t n, unsigned capacity, long for_mtype, int full)
{
    int pick = -1;
    for (size_t i = 0; peers != NULL && i < n; i++) {
        const vesk_msg_backlog *b = &peers[i];
        if (!has_stopped(b, capacity, for_mtype, full)) continue;
        /* The one that fills the queue most; of two alike, the one whose
         * records have waited longest. */
        if (pick < 0 || b->waiting > peers[pick].waiting ||
            (b->waiting == peers[pick].waiting && b->first < peers[pick].first))
            pick = (int)i;
    }
    return pick;
}

static vesk_msg_peer *peer_of(long mtype)
{
    for (vesk_msg_peer &p : s_peers)
        if (p.mtype == mtype) return &p;
    return NULL;
}

/* Takes out the peer's oldest record, counted: 1 when there was one. */
static int drop_oldest(vesk_msg_peer *peer)
{
    const int id = Qel_MsgEvent_SendQueue();
    if (id < 0 || vesk_msgq_drop_oldest(id, peer->mtype) != 0) return 0;
    const uint64_t dropped = __atomic_add_fetch(&peer->dropped, 1, __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&peer->dropping, 1, __ATOMIC_RELAXED) == 0)
        vesk_log_printf(VESK_LOG_ERROR, "ipc",
                        "%s is not reading its records: dropping its oldest to keep room (%llu dropped so far)",
                        peer->name, (unsigned long long)dropped);
    return 1;
}

/* Before a record for a peer: a run of its drops is over once none of its
 * records waits (a peer kept at half the queue is still in its run), and
 * what it cost is said once. Outside a run this costs nothing. */
static void end_run_once_drained(vesk_msg_peer *peer)
{
    if (__atomic_load_n(&peer->dropping, __ATOMIC_RELAXED) == 0) return;
    const int id = Qel_MsgEvent_SendQueue();
    if (id < 0 || vesk_msgq_waiting(id, peer->mtype) != 0) return;
    if (__atomic_exchange_n(&peer->dropping, 0, __ATOMIC_RELAXED) == 0) return;
    vesk_log_printf(VESK_LOG_ERROR, "ipc", "%s reads again: %llu of its records dropped so far", peer->name,
                    (unsigned long long)__atomic_load_n(&peer->dropped, __ATOMIC_RELAXED));
}

/* More records than a queue of the usual 16 KiB holds many times over. */
#define LOOK_MAX 256

/* What the queue holds of each peer whose records may be taken: 0, or -1
 * when it cannot be looked into (then no room is made: better a frame
 * refused than one taken from a peer that reads). */
static int look(int id, vesk_msg_backlog out[PEER_COUNT], unsigned *capacity)
{
    static int said;
    size_t used = 0, limit = 0;
    long types[LOOK_MAX];
    const int n = vesk_msgq_fill(id, &used, &limit) == 0 ? vesk_msgq_waiting_types(id, types, LOOK_MAX) : -1;
    if (n < 0) {
        if (__atomic_exchange_n(&said, 1, __ATOMIC_RELAXED) == 0)
            vesk_log_printf(VESK_LOG_ERROR, "ipc",
                            "cannot look into the queue to its peers (errno %d): no room is made", errno);
        return -1;
    }
    *capacity = (unsigned)(limit / MSGQ_TEXT_SIZE);
    for (size_t i = 0; i < PEER_COUNT; i++) out[i] = {s_peers[i].mtype, 0, 0};
    for (int k = 0; k < n; k++)
        for (size_t i = 0; i < PEER_COUNT; i++)
            if (out[i].mtype == types[k] && out[i].waiting++ == 0) out[i].first = (unsigned)k;
    return 0;
}

/* The peer the last look found filling the queue (its mtype in the low
 * byte, the limiter time until which the verdict holds above): a queue that
 * a stopped peer keeps full takes from it without a look for every frame. */
static uint64_t s_filler;
#define FILLER_HOLD_MS 1000u

int vesk_msg_make_room(long for_mtype)
{
    const int id = Qel_MsgEvent_SendQueue();
    if (id < 0) return 0;
    const uint64_t now = vesk_msgq_clock_ms();
    const uint64_t seen = __atomic_load_n(&s_filler, __ATOMIC_RELAXED);
    vesk_msg_peer *filler = (seen >> 8) > now ? peer_of((long)(seen & 0xFF)) : NULL;
    if (filler != NULL) {
        /* A media process that fills the queue keeps its backlog: its new
         * records are refused. */
        if (filler->mtype == MSG_TYPE_FOR_MEDIA && for_mtype == MSG_TYPE_FOR_MEDIA) return 0;
        if (drop_oldest(filler)) return 1;
    }
    vesk_msg_backlog backlog[PEER_COUNT];
    unsigned capacity = 0;
    if (look(id, backlog, &capacity) != 0) return 0;
    const int i = vesk_msg_room_from(backlog, PEER_COUNT, capacity, for_mtype, 1);
    if (i < 0) return 0;
    __atomic_store_n(&s_filler, (uint64_t)s_peers[i].mtype | (now + FILLER_HOLD_MS) << 8, __ATOMIC_RELAXED);
    return drop_oldest(&s_peers[i]);
}

/* Before a record for the HTTP daemon or the BLE service. */
static void keep_room_for(vesk_msg_peer *peer)
{
    const int id = Qel_MsgEvent_SendQueue();
    size_t used = 0, limit = 0;
    if (id < 0 || vesk_msgq_fill(id, &used, &limit) != 0) return;
    if (used + MSGQ_TEXT_SIZE <= limit / 2) return;
    /* A peer that reads mostly has nothing waiting: nothing to look for. */
    if (vesk_msgq_waiting(id, peer->mtype) != 1) return;
    vesk_msg_backlog backlog[PEER_COUNT];
    unsigned capacity = 0;
    if (look(id, backlog, &capacity) != 0) return;
    const int i = vesk_msg_room_from(backlog, PEER_COUNT, capacity, peer->mtype, 0);
    if (i >= 0) (void)drop_oldest(&s_peers[i]);
}

/* Tries of a record that finds the queue full: a frame for another peer
 * may take the room made for it before it goes in. */
#define ROOM_TRIES 3

/* Qel_SendMsgEvent, again after room was made in a full queue: 0, or -1
 * with errno. */
static int send_making_room(long mtype, uint8_t type, uint32_t length, const uint8_t *frame)
{
    for (int tries = 0;; tries++) {
        if (Qel_SendMsgEvent(mtype, type, MSGQ_COMMAND_BY_APP, frame, length) == 0) return 0;
        const int err = errno;
        if (err != EAGAIN || tries + 1 == ROOM_TRIES || !vesk_msg_make_room(mtype)) {
            errno = err;
            return -1;
        }
    }
}

/* 1 when the record for the HTTP daemon or the BLE service was queued. */
static int send_to_peer(vesk_msg_peer *peer, uint8_t type, uint32_t length, const uint8_t *frame)
{
    if (!length_ok(frame, length)) return 0;
    end_run_once_drained(peer);
    keep_room_for(peer);
    return send_making_room(peer->mtype, type, length, frame) == 0;
}

int Msgtext_App_To_Ui(uint8_t type, uint32_t length, const uint8_t *frame)
{
    int rc = -1;
    int err = EINVAL;
    if (length_ok(frame, length)) {
        rc = send_making_room(MSG_TYPE_FOR_QTMENU, type, length, frame);
        err = errno;
    }
    vesk_log_ipc(vesk_msg_tags[VESK_MSG_TO_GUI], frame, length, rc);
    vesk_msg_note_send(VESK_MSG_TO_GUI, type, frame, length, rc != 0, err);
    return rc == 0 ? 1 : -1;
}

int Msgtext_App_To_Media(uint8_t type, uint32_t length, const uint8_t *frame)
{
    int rc = -1;
    int err = EINVAL;
    if (length_ok(frame, length)) {
        end_run_once_drained(peer_of(MSG_TYPE_FOR_MEDIA));
        rc = send_making_room(MSG_TYPE_FOR_MEDIA, type, length, frame);
        err = errno;
    }
    /* A lost frame to the media process is an error the limiter counts,
     * not a line kept only in debug mode. */
    vesk_msg_note_send(VESK_MSG_TO_MEDIA, type, frame, length, rc != 0, err);
    if (rc == 0) return 1;
    printf("APP to Media Send failed");
    print_bytes("[%02x] ", frame, length > VESK_FRAME_MAX ? 0 : length);
    return -1;
}

int Msgtext_App_To_Http(uint8_t type, uint32_t length, const uint8_t *frame)
{
    if (send_to_peer(peer_of(MSG_TYPE_FOR_HTTPD), type, length, frame)) return 1;
    /* Items 2 and 3 carry the Wi-Fi name and passphrase. */
    if (frame != NULL && length > 4 && (frame[VESK_FRAME_OFF_ITEM] == 2 || frame[VESK_FRAME_OFF_ITEM] == 3)) {
        printf("APP to Http Send failed cmd=0x%02x len=%u (password payload redacted)\n", frame[VESK_FRAME_OFF_ITEM],
               length);
    } else {
        printf("APP to Http Send failed");
        print_bytes("[+%02x+] ", frame, length > VESK_FRAME_MAX ? 0 : length);
    }
    return -1;
}

/* The phone side's result frame, for either link peer. */
static int send_result(int (*sender)(uint8_t, uint32_t, const uint8_t *), uint8_t type, uint8_t cmd,
                       const uint8_t *data, size_t n)
{
    uint8_t frame[VESK_FRAME_BUILD_MAX];
    size_t size = vesk_frame_build(frame, sizeof(frame), SUB_NOTIFIER_HTTP, 0, cmd, VESK_FRAME_FLAG_REQUEST, data, n);
    if (size == 0) return -1;
    return sender(type, (uint32_t)size, frame);
}

int sendResultToHTTP(uint8_t cmd, const uint8_t *data, size_t n)
{
    return send_result(Msgtext_App_To_Http, MSGQ_COMMAND_APP_TO_HTTP, cmd, data, n);
}

int sendResultToBLE(uint8_t cmd, const uint8_t *data, size_t n)
{
    return send_result(Msgtext_App_To_BLE, MSGQ_COMMAND_APP_TO_BLE, cmd, data, n);
}

int Msgtext_App_To_BLE(uint8_t type, uint32_t length, const uint8_t *frame)
{
    if (send_to_peer(peer_of(MSG_TYPE_FOR_BLE), type, length, frame)) return 1;
    printf("APP to BLE Send failed");
    print_bytes("[+%02x+] ", frame, length > VESK_FRAME_MAX ? 0 : length);
    return -1;
}
