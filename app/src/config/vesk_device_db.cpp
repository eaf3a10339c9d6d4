// The profile database. The column tables below are the schema as stored;
// verification, reading and the commit statement all walk them.
#include "vesk_device_db.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <sqlite3.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "vesk_limits.h"
#include "vesk_log.h"
#include "vesk_profile_fields.h"

// One column of a table as stored: its position, name, declared type, NOT NULL flag and
// primary-key flag. Of these fields, this file reads only column_name (through init_names), so a
// change to the others alters no check here.
typedef struct {
    int index;
    const char *column_name;
    const char *column_type;
    char is_notnull;
    char is_primary_key;
} TABLE_COLUMN_INFO;

// The schema of zero_point in column order. The all-null entry ends the list and is not counted:
// ZERO_POINT_COLUMNS is 9, the entries before it.
static const TABLE_COLUMN_INFO zero_point_columns[] = {
    {0, "id", "int", 1, 1},       {1, "device_id", "int", 1, 0}, {2, "index_show", "int", 1, 0},
    {3, "distance", "int", 1, 0}, {4, "x", "int", 1, 0},         {5, "y", "int", 1, 0},
    {6, "remark", "text", 0, 0},  {7, "remark2", "text", 0, 0},  {8, "remark3", "text", 0, 0},
    {0, NULL, NULL, 0, 0},
};

/* The "ballistics" columns after "id" and "device_id" are the profile's
 * fields, each at the position its row of vesk_profile_fields names. */
typedef struct {
    const vesk_profile_field *field[VESK_PF_DB_COLUMNS]; /* null for "id" and "device_id" */
    const char *name[VESK_PF_DB_COLUMNS];
} ballistics_columns;

// Built at compile time from vesk_profile_fields. Fields with a negative db_column have no column
// and are skipped. A field placed at 0 or 1 would overwrite "id" or "device_id", and a position no
// field fills keeps a null name.
static constexpr ballistics_columns make_ballistics_columns()
{
    ballistics_columns c{};
    c.name[0] = "id";
    c.name[1] = "device_id";
    for (const vesk_profile_field &f : vesk_profile_fields) {
        if (f.db_column < 0) continue;
        c.field[f.db_column] = &f;
        c.name[f.db_column] = f.db_name;
    }
    return c;
}

// The one ballistics schema read by verify (names), ballistics_row (fields by position) and
// update_profile (the SET list).
static constexpr ballistics_columns ballistics_table = make_ballistics_columns();
static const char *const *const ballistics_names = ballistics_table.name;
#define BALLISTICS_COLUMNS VESK_PF_DB_COLUMNS
#define ZERO_POINT_COLUMNS 9
/* The columns that place a row (device_id; and index_show of a zero
 * point): a row without them belongs nowhere, so the file is refused
 * whole. A NULL anywhere after them is one value lost, not the row: it
 * loads as its field's default, as text or a number beyond the limits
 * does, and every other value of the file stays. */
#define BALLISTICS_LAST_KEY 1
// Index of the last key column in each row: device_id is 1 in ballistics, and index_show is 2 in
// zero_point. not_null and the IS NULL checks in verify walk positions 1 up to this index and skip
// "id" at 0.
#define ZERO_POINT_LAST_KEY 2

// The one connection this file keeps open. vesk_device_db_handle points at it only while it is
// open and verified.
static __sql_db g_db;
__sql_db *vesk_device_db_handle; /* null when closed */
// Non-empty only after a failed ROLLBACK has closed the connection. It keeps the file's path so
// the next commit can reopen it, and a successful open, close or reopen clears it.
static char g_reopen_path[1024];

/* ---- wrapper ---------------------------------------------------------- */

int vesk_device_db_errno(int code)
{
    // Extended result codes are on (see sql_db_open), so the low byte is masked off to get the
    // primary code. For example, SQLITE_IOERR_WRITE (778) masks to SQLITE_IOERR (10) and falls to
    // -EIO, and SQLITE_BUSY_SNAPSHOT (517) masks to 5 and gives -EBUSY.
    switch (code & 0xFF) {
    case SQLITE_NOMEM:
        return -ENOMEM;
    case SQLITE_FULL:
        return -ENOSPC;
    case SQLITE_READONLY:
        return -EROFS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ABORT:
        return -EINVAL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return -EBUSY;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return -EACCES;
    default:
        return -EIO;
    }
}

// The errno for the connection's last failed call. It is only meaningful straight after that
// failure, before any other statement runs.
static int last_errno(const __sql_db *h) { return vesk_device_db_errno(sqlite3_extended_errcode(h->db)); }

static void sql_error(const __sql_db *h, const char *func, int line, const char *sql, const char *msg)
{
    printf("%s exec sql: %s\n", h->filename, sql);
    fprintf(stderr, "\033[1;32m%s.%d: %s, SQL error: %s\033[0m\n", func, line, __FILE__, msg ? msg : "");
}

/* How long a statement waits for another connection's lock. */
#define VESK_DB_BUSY_MS 1000

// On failure sqlite3_open_v2 may still hand back a connection that holds an error message, so the
// code closes it and leaves h->db null. The handle is zeroed first, so the transaction depth
// starts at 0.
int sql_db_open(__sql_db *h, const char *path, int flags)
{
    memset(h, 0, sizeof *h);
    snprintf(h->filename, sizeof h->filename, "%s", path);
    if (sqlite3_open_v2(path, &h->db, flags, NULL) != SQLITE_OK) {
        printf("Can't open database: %s\n", h->db ? sqlite3_errmsg(h->db) : "out of memory");
        sqlite3_close(h->db);
        h->db = NULL;
        return -1;
    }
    // With this on, vesk_device_db_errno receives extended codes and needs the 0xFF mask.
    sqlite3_extended_result_codes(h->db, 1);
    /* A reader of the file (a copy over USB, a tool) holds its lock for a
     * moment: wait for it rather than fail the store's write. */
    sqlite3_busy_timeout(h->db, VESK_DB_BUSY_MS);
    return 0;
}

int sql_db_close(__sql_db *h)
{
    // Closing an already closed handle succeeds. On failure h->db stays set, so the caller can
    // still call sqlite3_close_v2 on it.
    if (h->db == NULL) return 0;
    if (sqlite3_close(h->db) != SQLITE_OK) {
        fprintf(stderr, "sql_db_close: %s: %s\n", h->filename, sqlite3_errmsg(h->db));
        return -1;
    }
    h->db = NULL;
    h->transactions = 0;
    return 0;
}

int sql_db_exec(__sql_db *h, const char *sql, int (*row)(void *, int, char **, char **), void *arg)
{
    char *msg = NULL;
    // The error text from sqlite3_exec is preferred. When it is absent, the connection's message
    // is used. Either way msg is freed, and sqlite3_free(NULL) does nothing.
    if (sqlite3_exec(h->db, sql, row, arg, &msg) != SQLITE_OK) {
        sql_error(h, __func__, __LINE__, sql, msg ? msg : sqlite3_errmsg(h->db));
        sqlite3_free(msg);
        return -1;
    }
    return 0;
}

int sql_db_get_table(__sql_db *h, const char *sql, char ***result, int *rows, int *columns)
{
    char *msg = NULL;
    // *result is nulled on failure, so a later sqlite3_free_table on it does nothing.
    if (sqlite3_get_table(h->db, sql, result, rows, columns, &msg) != SQLITE_OK) {
        sql_error(h, __func__, __LINE__, sql, msg ? msg : sqlite3_errmsg(h->db));
        sqlite3_free(msg);
        *result = NULL;
        return -1;
    }
    return 0;
}

// Transactions nest by count, and only the outermost begin sends SQL. For example, begin then
// begin leaves depth 2 with one BEGIN IMMEDIATE. IMMEDIATE takes the write lock at once, so a busy
// file fails here and not partway through the updates.
int sql_db_begin(__sql_db *h)
{
    if (h->transactions == 0 && sql_db_exec(h, "BEGIN IMMEDIATE", NULL, NULL) != 0) return -1;
    h->transactions++;
    return 0;
}

// Commit with no open transaction does nothing. Inner commits only decrement the depth. At depth 1
// a failed COMMIT leaves the depth at 1, so the caller's rollback still runs.
int sql_db_commit(__sql_db *h)
{
    if (h->transactions == 0) return 0;
    if (h->transactions == 1 && sql_db_exec(h, "COMMIT", NULL, NULL) != 0) return -1;
    h->transactions--;
    return 0;
}

// The depth is reset before the SQL runs, so even a failed ROLLBACK leaves the count at 0.
int sql_db_rollback(__sql_db *h)
{
    h->transactions = 0;
    return sql_db_exec(h, "ROLLBACK", NULL, NULL);
}

// Takes ownership of a string from sqlite3_mprintf, which is null when memory runs out, and frees
// it after running it.
static int exec_fmt(__sql_db *h, char *sql)
{
    if (sql == NULL) return -1;
    int rc = sql_db_exec(h, sql, NULL, NULL);
    sqlite3_free(sql);
    return rc;
}

int sql_db_attach(__sql_db *h, const char *path, const char *schema)
{
    // %q doubles quotes inside the path literal, and %w quotes the schema name as an identifier.
    return exec_fmt(h, sqlite3_mprintf("ATTACH DATABASE '%q' AS %w", path, schema));
}

int sql_db_detach(__sql_db *h, const char *schema)
{
    return exec_fmt(h, sqlite3_mprintf("DETACH DATABASE %w", schema));
}

// Returns the table count (0 or 1), or -1 when the query fails or does not give exactly one value.
// t[0] holds the column header, so the value is t[1].
int sql_db_table_exists(__sql_db *h, const char *name)
{
    char *sql = sqlite3_mprintf("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='%q'", name);
    if (sql == NULL) return -1;
    char **t = NULL;
    int rows = 0, cols = 0;
    int rc = sql_db_get_table(h, sql, &t, &rows, &cols);
    sqlite3_free(sql);
    if (rc != 0) return -1;
    int n = rows == 1 && cols == 1 && t[1] ? atoi(t[1]) : -1;
    sqlite3_free_table(t);
    return n;
}

// A step of -1 copies every page in one call. The step's own result is not read, because
// sqlite3_backup_finish reports any error the step hit.
static int backup(sqlite3 *to, sqlite3 *from)
{
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (b == NULL) return -1;
    sqlite3_backup_step(b, -1);
    return sqlite3_backup_finish(b) == SQLITE_OK ? 0 : -1;
}

// Replaces the main database of h with the whole content of from_path. The source is opened
// read-only and waits up to VESK_DB_BUSY_MS for another connection's lock.
int sql_db_load(__sql_db *h, const char *from_path)
{
    sqlite3 *from = NULL;
    if (sqlite3_open_v2(from_path, &from, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        sqlite3_close(from);
        return -1;
    }
    sqlite3_busy_timeout(from, VESK_DB_BUSY_MS);
    int rc = backup(h->db, from);
    sqlite3_close(from);
    return rc;
}

// The reverse of sql_db_load: copies h's main database over to_path, creating the file if it does
// not exist.
int sql_db_save(__sql_db *h, const char *to_path)
{
    sqlite3 *to = NULL;
    if (sqlite3_open_v2(to_path, &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK) {
        sqlite3_close(to);
        return -1;
    }
    sqlite3_busy_timeout(to, VESK_DB_BUSY_MS);
    int rc = backup(to, h->db);
    sqlite3_close(to);
    return rc;
}

/* ---- verification ----------------------------------------------------- */

/* Runs sql (freed here) and hands back its table; maps a failed statement. */
static int table_of(__sql_db *h, char *sql, char ***t, int *rows, int *cols)
{
    // A null sql means sqlite3_mprintf ran out of memory.
    if (sql == NULL) return -ENOMEM;
    int rc = sql_db_get_table(h, sql, t, rows, cols) == 0 ? 0 : last_errno(h);
    sqlite3_free(sql);
    return rc;
}

/* One value of a pragma, compared as text. */
static int expect_single(__sql_db *h, const char *sql, const char *want, int mismatch)
{
    char **t = NULL;
    int rows = 0, cols = 0;
    // Copied through mprintf so that table_of can free it like every other statement.
    int rc = table_of(h, sqlite3_mprintf("%s", sql), &t, &rows, &cols);
    if (rc < 0) return rc;
    if (rows != 1 || cols != 1 || t[1] == NULL || strcmp(t[1], want) != 0) rc = mismatch;
    sqlite3_free_table(t);
    return rc;
}

static int set_pragmas(__sql_db *h)
{
    // journal_mode answers with the mode now in force, so anything but "delete" means the switch
    // did not take.
    int rc = expect_single(h, "PRAGMA journal_mode=DELETE;", "delete", -EIO);
    if (rc < 0) return rc;
    if (sql_db_exec(h, "PRAGMA synchronous=EXTRA;", NULL, NULL) != 0) return last_errno(h);
    return expect_single(h, "PRAGMA synchronous;", "3", -EIO);
}

/* A count query (sql freed here) that must give want; -EINVAL otherwise,
 * -EIO when it does not give exactly one value. */
static int expect_count(__sql_db *h, char *sql, long long want)
{
    char **t = NULL;
    int rows = 0, cols = 0;
    int rc = table_of(h, sql, &t, &rows, &cols);
    if (rc < 0) return rc;
    // A query that does not give exactly one value gives -EIO. A well-formed count that differs
    // from want gives -EINVAL, the code for a file whose content is refused.
    if (rows != 1 || cols != 1 || t[1] == NULL)
        rc = -EIO;
    else if (atoll(t[1]) != want)
        rc = -EINVAL;
    sqlite3_free_table(t);
    return rc;
}

static int check_columns(__sql_db *h, const char *table, const char *const *names, int count)
{
    char **t = NULL;
    int rows = 0, cols = 0;
    // The result has 6 columns (cid, name, type, notnull, dflt_value, pk) after one header row, so
    // column i's name is at t[(i + 1) * 6 + 1]; for i = 0 that is t[7]. Extra columns after count
    // are allowed, but fewer give -EINVAL.
    int rc = table_of(h, sqlite3_mprintf("PRAGMA table_info(%s);", table), &t, &rows, &cols);
    if (rc < 0) return rc;
    if (cols != 6 || rows < count) rc = -EINVAL;
    for (int i = 0; rc == 0 && i < count; i++) {
        const char *name = t[(i + 1) * cols + 1]; /* cid, name, type, notnull, dflt, pk */
        if (name == NULL || strcmp(name, names[i]) != 0) rc = -EINVAL;
    }
    sqlite3_free_table(t);
    return rc;
}

static const char *zero_point_names[ZERO_POINT_COLUMNS];

// Fills the zero_point names from the schema table. verify runs it on each call before
// check_columns reads the names.
static void init_names(void)
{
    for (int i = 0; i < ZERO_POINT_COLUMNS; i++) zero_point_names[i] = zero_point_columns[i].column_name;
}

// Checks run in order and the first failure returns: file integrity, the three tables, column
// names and order, no NULL key, device_id an integer in 1..VESK_PROFILE_COUNT, exactly one
// ballistics row per device, sane zero-point keys, no duplicate (device_id, index_show), and
// VESK_ZERO_COUNT slots 0..VESK_ZERO_COUNT-1 for each device. Rows with index_show at or past
// VESK_ZERO_COUNT pass verification.
static int verify(__sql_db *h)
{
    init_names();
    int rc = expect_single(h, "PRAGMA integrity_check;", "ok", -EINVAL);
    if (rc < 0) return rc;
    static const char *const tables[] = {"device", "ballistics", "zero_point"};
    for (const char *name : tables) {
        rc = expect_count(
            h, sqlite3_mprintf("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%q';", name), 1);
        if (rc < 0) return rc;
    }
    rc = check_columns(h, "ballistics", ballistics_names, BALLISTICS_COLUMNS);
    if (rc == 0) rc = check_columns(h, "zero_point", zero_point_names, ZERO_POINT_COLUMNS);
    for (int i = 1; rc == 0 && i <= BALLISTICS_LAST_KEY; i++)
        rc = expect_count(
            h, sqlite3_mprintf("SELECT count(*) FROM \"%w\" WHERE \"%w\" IS NULL;", "ballistics", ballistics_names[i]),
            0);
    for (int i = 1; rc == 0 && i <= ZERO_POINT_LAST_KEY; i++)
        rc = expect_count(
            h, sqlite3_mprintf("SELECT count(*) FROM \"%w\" WHERE \"%w\" IS NULL;", "zero_point", zero_point_names[i]),
            0);
    if (rc == 0)
        rc = expect_count(h,
                          sqlite3_mprintf("SELECT count(*) FROM ballistics WHERE typeof(device_id) <> 'integer' OR "
                                          "device_id NOT BETWEEN 1 AND %d;",
                                          VESK_PROFILE_COUNT),
                          0);
    // The two counts together ask for VESK_PROFILE_COUNT rows with VESK_PROFILE_COUNT distinct
    // device_ids, so every device has exactly one row.
    if (rc == 0) rc = expect_count(h, sqlite3_mprintf("SELECT count(*) FROM ballistics;"), VESK_PROFILE_COUNT);
    if (rc == 0)
        rc = expect_count(h, sqlite3_mprintf("SELECT count(DISTINCT device_id) FROM ballistics;"), VESK_PROFILE_COUNT);
    if (rc == 0)
        rc = expect_count(h,
                          sqlite3_mprintf("SELECT count(*) FROM zero_point WHERE typeof(device_id) <> 'integer' OR "
                                          "typeof(index_show) <> 'integer' OR device_id NOT BETWEEN 1 AND %d OR "
                                          "index_show < 0;",
                                          VESK_PROFILE_COUNT),
                          0);
    if (rc == 0)
        rc = expect_count(h,
                          sqlite3_mprintf("SELECT count(*) FROM (SELECT 1 FROM zero_point GROUP BY device_id, "
                                          "index_show HAVING count(*) > 1);"),
                          0);
    // There is one query per device. Since duplicates were refused above, a count of
    // VESK_ZERO_COUNT means each slot from 0 to VESK_ZERO_COUNT-1 is present once.
    for (int d = 1; rc == 0 && d <= VESK_PROFILE_COUNT; d++)
        rc = expect_count(h,
                          sqlite3_mprintf("SELECT count(*) FROM zero_point WHERE device_id = %d AND index_show BETWEEN "
                                          "0 AND %d;",
                                          d, VESK_ZERO_COUNT - 1),
                          VESK_ZERO_COUNT);
    return rc;
}

/* ---- reading ---------------------------------------------------------- */

/* A whole decimal number: optional '-', digits, nothing after. */
static int parse_whole(const char *text, long *out)
{
    // Accepts "-12" as -12. It refuses "", "-", "12 ", "+3" and "1.0", and NULL as well.
    if (text == NULL) return 0;
    const char *p = text + (*text == '-');
    if (*p == '\0') return 0;
    for (const char *c = p; *c; c++)
        if (*c < '0' || *c > '9') return 0;
    *out = strtol(text, NULL, 10);
    return 1;
}

// Each row carries its column names. Checking them here ties a value's position to the schema that
// verify checked, even if the row callbacks run without verify.
static int row_names_match(int n, char **names, const char *const *want, int count)
{
    if (n < count) return 0;
    for (int i = 0; i < count; i++)
        if (names[i] == NULL || strcmp(names[i], want[i]) != 0) return 0;
    return 1;
}

static int not_null(char **values, int last)
{
    for (int i = 1; i <= last; i++)
        if (values[i] == NULL) return 0;
    return 1;
}

/* The number a column's text is: all of it a decimal number. */
static int column_number(const char *text, double *out)
{
    // strtod skips leading whitespace, and the loop below skips trailing spaces. So " 1.5  " reads
    // as 1.5, "1e3" as 1000, and "12abc" or "" is refused.
    if (text == NULL) return 0;
    char *end = NULL;
    const double v = strtod(text, &end);
    if (end == text) return 0;
    while (*end == ' ') end++;
    if (*end != '\0') return 0;
    *out = v;
    return 1;
}

typedef struct {
    vesk_persist_profiles *out;
    const char *store; /* the file, for the log */
    // Set by a row callback when a row cannot be placed. It lets read_rows tell that abort apart
    // from an SQL failure.
    int bad;
} read_ctx;

/* A stored value the load replaced: on the console, and as an error in the
 * shooter's log (kept whether or not debug mode is on). */
static void db_refusal(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void db_refusal(const char *format, ...)
{
    // A longer message is cut to 511 characters.
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    printf("%s\n", line);
    vesk_log_printf(VESK_LOG_ERROR, "persist.db", "%s", line);
}

/* A column's value within [lo, hi], or `def` with one log line that names
 * the field, the value and the store: garbage, NULL, NaN or a value no editor
 * gives would reach the solver and be written back at the next commit. */
static double column_value(const read_ctx *ctx, const char *what, int device, const char *text, double lo, double hi,
                           double def, bool *refused)
{
    double v = 0;
    *refused = !(column_number(text, &v) && vesk_in_limits(v, lo, hi));
    if (!*refused) return v;
    if (text == NULL)
        db_refusal("vesk_device_db_open: %s of device %d is NULL in %s; using %g", what, device, ctx->store, def);
    else
        db_refusal("vesk_device_db_open: %s of device %d is '%s' in %s, outside %g..%g; using %g", what, device, text,
                   ctx->store, lo, hi, def);
    return def;
}

static int zero_point_row(void *arg, int n, char **values, char **names)
{
    read_ctx *ctx = (read_ctx *)arg;
    long device = 0, slot = 0;
    // A row without a usable device_id or index_show ends the whole read: returning 1 aborts
    // sqlite3_exec, and read_rows then gives -EINVAL.
    if (!row_names_match(n, names, zero_point_names, ZERO_POINT_COLUMNS) ||
        !not_null(values, ZERO_POINT_LAST_KEY) || !parse_whole(values[1], &device) || device < 1 ||
        device > VESK_PROFILE_COUNT || !parse_whole(values[2], &slot) || slot < 0) {
        ctx->bad = 1;
        return 1;
    }
    // Slots past the array are skipped without a word. verify allows such rows.
    if (slot >= VESK_ZERO_COUNT) return 0;
    Qel_Cursor_Zero *z = &ctx->out->vesk_cursor.group[device - 1].zero[slot];
    for (const vesk_zero_field &f : vesk_zero_fields) {
        char what[48];
        snprintf(what, sizeof what, "zero_point.%s of zero %ld", f.db_name, slot);
        bool refused = false;
        const double v = column_value(ctx, what, (int)device, values[f.db_column], f.lo, f.hi, f.def, &refused);
        // Each zero field is written at its byte offset in Qel_Cursor_Zero. memcpy makes no
        // alignment assumption, and the cast to short drops any fraction, so 12.9 stores 12.
        unsigned char *at = (unsigned char *)z + f.offset;
        if (f.type == VESK_PF_F32) {
            const float x = (float)v;
            memcpy(at, &x, sizeof x);
        } else {
            const short x = (short)v;
            memcpy(at, &x, sizeof x);
        }
    }
    return 0;
}

/* One angle in both fields of each offset: the field of the unit in force
 * stands, its twin follows. A twin refused above follows without a word;
 * a pair written apart, or with a 0 (no offset to the solver, which then
 * stays none), is logged once. */
static void agree_offsets(const read_ctx *ctx, int device, Info_ballistics *b, const bool *refused)
{
    // Offset unit 1 selects the MRAD fields as the ones in force, and any other value selects MOA.
    const bool mrad = vesk_pf_get(b, &vesk_profile_fields[VESK_PF_OFFSET_UNIT]) == 1;
    for (vesk_pf_id id : {VESK_PF_OFFSET_VERTICAL_MOA, VESK_PF_OFFSET_HORIZONTAL_MOA}) {
        const vesk_profile_field *moa = &vesk_profile_fields[id];
        const vesk_profile_field *in_force = mrad ? vesk_pf_twin(moa) : moa;
        const vesk_profile_field *twin = vesk_pf_twin(in_force);
        const double v = vesk_pf_get(b, in_force), t = vesk_pf_get(b, twin);
        // A twin that was stored (not refused) as exactly 0 means no offset. The field in force is
        // then set to 0 even if it held a value.
        const bool none = !refused[twin->id] && t == 0;
        vesk_pf_set_offset(b, in_force, none ? 0.0 : v);
        if (refused[in_force->id] || refused[twin->id]) continue;
        // Both fields are compared again after vesk_pf_set_offset. A move beyond 1e-5 in either
        // means the stored pair did not describe one angle, and it is logged with the values now
        // in use.
        if (fabs(vesk_pf_get(b, in_force) - v) > 1e-5 || fabs(vesk_pf_get(b, twin) - t) > 1e-5)
            db_refusal("vesk_device_db_open: ballistics.%s %f and %s %f of device %d in %s are not one angle; using %f "
                       "and %f",
                       in_force->db_name, v, twin->db_name, t, device, ctx->store, vesk_pf_get(b, in_force),
                       vesk_pf_get(b, twin));
    }
}

static int ballistics_row(void *arg, int n, char **values, char **names)
{
    read_ctx *ctx = (read_ctx *)arg;
    long device = 0;
    if (!row_names_match(n, names, ballistics_names, BALLISTICS_COLUMNS) ||
        !not_null(values, BALLISTICS_LAST_KEY) || !parse_whole(values[1], &device) || device < 1 ||
        device > VESK_PROFILE_COUNT) {
        ctx->bad = 1;
        return 1;
    }
    Info_ballistics *b = &ctx->out->vesk_ballistics.ballistics[device - 1];
    // The profile is cleared, and every column from position 2 on is then set, each to its stored
    // value or its field's default.
    memset(b, 0, sizeof *b);
    bool refused[VESK_PF_COUNT] = {};
    // Starts at 2, after id and device_id, whose field entries are null.
    for (int i = 2; i < BALLISTICS_COLUMNS; i++) {
        const vesk_profile_field *f = ballistics_table.field[i];
        /* The altitude's column may be NULL: a file that never wrote it. */
        if (values[i] == NULL && i == BALLISTICS_COLUMNS - 1) {
            vesk_pf_set(b, f, f->def);
            continue;
        }
        char what[48];
        snprintf(what, sizeof what, "ballistics.%s", f->db_name);
        vesk_pf_set(b, f, column_value(ctx, what, (int)device, values[i], f->lo, f->hi, f->def, &refused[f->id]));
    }
    // Runs after every column is set, because it reads the offset unit and both fields of each
    // offset pair.
    agree_offsets(ctx, (int)device, b, refused);
    return 0;
}

static int read_rows(__sql_db *h, const char *sql, int (*row)(void *, int, char **, char **), read_ctx *ctx)
{
    // A row callback's abort shows as a failed exec. ctx->bad tells that case (-EINVAL) apart from
    // a database error (mapped errno).
    if (sql_db_exec(h, sql, row, ctx) == 0) return 0;
    return ctx->bad ? -EINVAL : last_errno(h);
}

static int read_profiles(__sql_db *h, const Qel_DevStatus *status, vesk_persist_profiles *out)
{
    // out is cleared first, so zero-point slots and profiles that no row fills stay zero.
    memset(out, 0, sizeof *out);
    int group = status->reticleParam[VESK_RETICLE_GROUP_INDEX];
    // A group index out of range is not fatal: it is logged and replaced by 0.
    if (group < 0 || group >= VESK_PROFILE_COUNT) {
        db_refusal("vesk_device_db_open: reticle group index %d out of range [0,%d); using group 0", group,
                   VESK_PROFILE_COUNT);
        group = 0;
    }
    out->vesk_cursor.u8CurrentGroup = (uint8_t)group;
    read_ctx ctx = {out, h->filename, 0};
    // zero_point is read before ballistics, and a failure in the first skips the second.
    int rc = read_rows(h, "SELECT * FROM zero_point;", zero_point_row, &ctx);
    if (rc == 0) rc = read_rows(h, "SELECT * FROM ballistics;", ballistics_row, &ctx);
    // The current profile always follows the current group, even when a read failed.
    out->vesk_ballistics.u8CurrentBallistics = out->vesk_cursor.u8CurrentGroup;
    return rc;
}

/* ---- public ----------------------------------------------------------- */

static int exists(const char *path)
{
    struct stat st;
    // Gives the stat errno, for example -ENOENT for a missing file. The open below does not pass
    // SQLITE_OPEN_CREATE either, so a missing file is never created.
    return stat(path, &st) == 0 ? 0 : -errno;
}

static int open_checked(__sql_db *h, const char *path, int flags)
{
    int rc = exists(path);
    if (rc < 0) return rc;
    if (sql_db_open(h, path, flags) != 0) return -EIO;
    return 0;
}

int vesk_device_db_open(const char *path, const Qel_DevStatus *status, vesk_persist_profiles *out)
{
    if (path == NULL || status == NULL || out == NULL) return -EINVAL;
    if (vesk_device_db_handle != NULL) return -EBUSY;
    int rc = open_checked(&g_db, path, SQLITE_OPEN_READWRITE);
    if (rc < 0) return rc;
    rc = set_pragmas(&g_db);
    if (rc == 0) rc = verify(&g_db);
    if (rc == 0) rc = read_profiles(&g_db, status, out);
    if (rc < 0) {
        sql_db_close(&g_db);
        return rc;
    }
    vesk_device_db_handle = &g_db;
    // A successful open replaces any reopen still pending from a failed ROLLBACK.
    g_reopen_path[0] = '\0';
    return 0;
}

int vesk_device_db_validate(const char *path)
{
    if (path == NULL) return -EINVAL;
    __sql_db h;
    int rc = open_checked(&h, path, SQLITE_OPEN_READONLY);
    if (rc < 0) return rc;
    rc = verify(&h);
    if (sql_db_close(&h) != 0) {
        // sqlite3_close_v2 lets the connection close once whatever holds it open is released.
        sqlite3_close_v2(h.db);
        if (rc == 0) rc = -EIO;
    }
    return rc;
}

int vesk_device_db_close(void)
{
    // Cleared even when nothing is open, so a pending reopen is dropped too.
    g_reopen_path[0] = '\0';
    if (vesk_device_db_handle == NULL) return 0;
    if (sql_db_close(vesk_device_db_handle) != 0) return -EIO;
    vesk_device_db_handle = NULL;
    return 0;
}

static int reopen(void)
{
    // When this environment variable is set, reopen fails at once. The caller then takes its path
    // for a failed reopen.
    if (getenv("VESK_DEVICE_DB_TEST_FAIL_REOPEN_PRAGMAS") != NULL) return -EIO;
    if (open_checked(&g_db, g_reopen_path, SQLITE_OPEN_READWRITE) < 0) return -EIO;
    if (set_pragmas(&g_db) < 0) {
        sql_db_close(&g_db);
        return -EIO;
    }
    vesk_device_db_handle = &g_db;
    g_reopen_path[0] = '\0';
    return 0;
}

// One UPDATE for every column from position 2 on. %f writes six decimals, so 0.0000004 is stored
// as 0.000000. Integer fields are cast to int before printing.
static int update_profile(__sql_db *h, const Info_ballistics *b, int device)
{
    sqlite3_str *s = sqlite3_str_new(h->db);
    sqlite3_str_appendall(s, "UPDATE ballistics SET ");
    for (int i = 2; i < BALLISTICS_COLUMNS; i++) {
        const vesk_profile_field *f = ballistics_table.field[i];
        if (i > 2) sqlite3_str_appendall(s, ", ");
        if (f->type == VESK_PF_F32 || f->type == VESK_PF_F64)
            sqlite3_str_appendf(s, "%s = %f", f->db_name, vesk_pf_get(b, f));
        else
            sqlite3_str_appendf(s, "%s = %d", f->db_name, (int)vesk_pf_get_int(b, f));
    }
    sqlite3_str_appendf(s, " where device_id = %d;", device);
    // sqlite3_str_finish returns null when an append ran out of memory.
    char *sql = sqlite3_str_finish(s);
    if (sql == NULL) return -ENOMEM;
    int rc = sql_db_exec(h, sql, NULL, NULL);
    sqlite3_free(sql);
    if (rc != 0) {
        printf("vesk_device_db_commit: UPDATE ballistics device %d failed: %s\n", device, sqlite3_errmsg(h->db));
        return -EIO;
    }
    return 0;
}

static int update_zero(__sql_db *h, const Qel_Cursor_Zero *z, int device, int slot)
{
    // The columns filled here are the ones listed in zero_point_columns. remark, remark2 and
    // remark3 are declared text but receive numbers.
    char *sql =
        sqlite3_mprintf("UPDATE zero_point SET distance = %d, remark = %d, x = %d, y = %d, remark2 = %f, "
                        "remark3 = %f where device_id = %d AND index_show = %d;",
                        z->u16IrCursorDistance, z->u16IrCursorDistanceYD, z->s8IrCursorCurrentX, z->s8IrCursorCurrentY,
                        (double)z->flIrCursorOffsetX, (double)z->flIrCursorOffsetY, device, slot);
    if (sql == NULL) return -ENOMEM;
    int rc = sql_db_exec(h, sql, NULL, NULL);
    sqlite3_free(sql);
    if (rc != 0) {
        printf("vesk_device_db_commit: UPDATE zero_point device %d index %d failed: %s\n", device, slot,
               sqlite3_errmsg(h->db));
        return -EIO;
    }
    return 0;
}

// Writes every profile and every zero slot in one IMMEDIATE transaction, so the file has either
// all of the snapshot or none of it. If nothing is open but a reopen is pending, that reopen is
// tried first. Otherwise it returns -ENOTCONN.
int vesk_device_db_commit(const vesk_persist_profiles *snapshot)
{
    if (snapshot == NULL) return -EINVAL;
    if (vesk_device_db_handle == NULL && (g_reopen_path[0] == '\0' || reopen() < 0)) return -ENOTCONN;
    __sql_db *h = vesk_device_db_handle;
    if (h->db == NULL) return -ENOTCONN;
    if (sql_db_begin(h) != 0) {
        printf("vesk_device_db_commit: BEGIN IMMEDIATE failed: %s\n", sqlite3_errmsg(h->db));
        return -EIO;
    }
    int rc = 0;
    // Each loop stops at the first failed update, and the rest are skipped.
    for (int p = 0; rc == 0 && p < VESK_PROFILE_COUNT; p++)
        rc = update_profile(h, &snapshot->vesk_ballistics.ballistics[p], p + 1);
    for (int g = 0; rc == 0 && g < VESK_PROFILE_COUNT; g++)
        for (int z = 0; rc == 0 && z < VESK_ZERO_COUNT; z++)
            rc = update_zero(h, &snapshot->vesk_cursor.group[g].zero[z], g + 1, z);
    if (rc == 0 && sql_db_commit(h) != 0) {
        printf("vesk_device_db_commit: COMMIT failed: %s\n", sqlite3_errmsg(h->db));
        rc = -EIO;
    }
    if (rc == 0) return 0;
    // After a successful ROLLBACK the file is unchanged and the connection stays open. The first
    // error is returned.
    if (sql_db_rollback(h) == 0) return rc;
    printf("vesk_device_db_commit: ROLLBACK failed after error %d: %s\n", rc, sqlite3_errmsg(h->db));
    // A failed ROLLBACK leaves the connection's state unknown, so it is closed and opened again.
    // The path is saved first, because closing drops nothing but the handle and the reopen reads
    // the saved path.
    snprintf(g_reopen_path, sizeof g_reopen_path, "%s", h->filename);
    if (sql_db_close(h) != 0) sqlite3_close_v2(h->db);
    h->db = NULL;
    vesk_device_db_handle = NULL;
    // If the reopen succeeds the original error is returned. If it fails, the handle stays null
    // and g_reopen_path stays set, so the next commit tries again at its first check.
    if (reopen() == 0) return rc;
    printf("vesk_device_db_commit: reopen after failed ROLLBACK also failed; will retry on the next commit "
           "attempt\n");
    return -EIO;
}
