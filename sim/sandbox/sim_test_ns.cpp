// Linked into every test program: before main, while the process still has
// one thread, it takes a System V IPC namespace and a /tmp of its own, so
// that whatever a test makes there or leaves behind (a queue it opened, a
// folder it did not remove, a file the code under test writes at a fixed
// path) goes with the process, as root or as an ordinary user. The source
// and build trees stay where they lie, also in a clone under /tmp. With
// VESK_KEEP_SANDBOX set /tmp stays the host's, so that kept folders outlive
// the test. A process that cannot take its namespaces fails its tests and
// says why, instead of leaving things on the host.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_ns.h"

namespace {

/* Plain storage: written before the program's other globals are made. */
char g_ns_error[512];

bool under_tmp(const std::string &path) { return path.rfind("/tmp/", 0) == 0; }

/* Makes path and its parents inside the fresh /tmp. */
bool make_path(const std::string &path)
{
    for (size_t at = 5; at != std::string::npos; at = path.find('/', at + 1))
        if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) return false;
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string fail(const char *what, int err) { return std::string(what) + ": " + strerror(err); }

std::string private_tmp()
{
    /* Opened before /tmp is covered: the trees are bound back from these. */
    std::vector<std::pair<std::string, int>> keep;
    for (const char *tree : {SIM_TEST_SOURCE_DIR, SIM_TEST_BINARY_DIR}) {
        const std::string path = tree;
        if (!under_tmp(path)) continue;
        bool inside_kept = false;
        for (const auto &k : keep) inside_kept |= path.rfind(k.first + "/", 0) == 0 || path == k.first;
        if (inside_kept) continue;
        int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail(path.c_str(), errno);
        keep.emplace_back(path, fd);
    }
    std::string error;
    if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0)
        error = fail("making the mounts private", errno);
    else if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        error = fail("a tmpfs on /tmp", errno);
    for (const auto &k : keep) {
        const std::string from = "/proc/self/fd/" + std::to_string(k.second);
        if (error.empty() && !make_path(k.first)) error = fail(k.first.c_str(), errno);
        if (error.empty() && mount(from.c_str(), k.first.c_str(), NULL, MS_BIND | MS_REC, NULL) != 0)
            error = fail(("binding " + k.first).c_str(), errno);
        close(k.second);
    }
    return error;
}

/* First of the program's constructors, before any of them can start a
 * thread (a process with threads cannot take a user namespace). */
__attribute__((constructor(101))) void enter_test_namespaces()
{
    const char *keep = getenv("VESK_KEEP_SANDBOX");
    const bool keep_tmp = keep != NULL && *keep != '\0' && strcmp(keep, "0") != 0;
    std::string error;
    int rc = sim_private_ns(CLONE_NEWIPC | (keep_tmp ? 0 : CLONE_NEWNS));
    if (rc != 0)
        error = "a private IPC and mount namespace (are unprivileged user namespaces allowed?): " +
                std::string(strerror(-rc));
    else if (!keep_tmp)
        error = private_tmp();
    snprintf(g_ns_error, sizeof g_ns_error, "%s", error.c_str());
}

class NamespaceCheck : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(g_ns_error[0], '\0') << "the test's own namespaces: " << g_ns_error; }
};

::testing::Environment *const g_check = ::testing::AddGlobalTestEnvironment(new NamespaceCheck);

} // namespace
