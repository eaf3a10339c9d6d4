// The logger takes the process's standard output and error for its records;
// a test or fuzz program that starts it in its own process must still
// report on the terminal, so it takes both back.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vesk_log.h"

/* vesk_log_start, then standard output and error (descriptors and streams)
 * given back as they were: vesk_log_start's result. */
inline int vesk_log_start_keeping_terminal(vesk_log_role role, const vesk_log_config *config)
{
    FILE *out = stdout, *err = stderr;
    const int out_fd = dup(STDOUT_FILENO), err_fd = dup(STDERR_FILENO);
    const int rc = vesk_log_start(role, config);
    fflush(stdout);
    stdout = out;
    stderr = err;
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    close(out_fd);
    close(err_fd);
    return rc;
}

/* The logger writing its Media log files into a fresh folder of its own,
 * for a test that reads back the lines a module logged. */
struct vesk_log_to_folder {
    std::string root;

    /* 0, or -1 when the folder or the logger could not be made. */
    int start()
    {
        char tmpl[] = "/tmp/vesk-test-log-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return -1;
        root = tmpl;
        vesk_log_config cfg;
        memset(&cfg, 0, sizeof cfg);
        snprintf(cfg.vesk_media_root, sizeof cfg.vesk_media_root, "%s", tmpl);
        snprintf(cfg.vesk_socket_path, sizeof cfg.vesk_socket_path, "%s/log.sock", tmpl);
        cfg.vesk_require_vfat = 0;
        return vesk_log_start_keeping_terminal(VESK_LOG_APP, &cfg) == 0 ? 0 : -1;
    }
    /* Every log file's text so far. */
    std::string logged() const
    {
        std::string all;
        const std::string folder = root + "/VeskLogs";
        DIR *d = opendir(folder.c_str());
        if (d == nullptr) return all;
        while (struct dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(folder + "/" + e->d_name, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        closedir(d);
        return all;
    }
    /* How often text holds needle. */
    static size_t occurrences(const std::string &text, const std::string &needle)
    {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
        return n;
    }
    /* How often the log files hold needle so far. */
    size_t count(const std::string &needle) const { return occurrences(logged(), needle); }
    /* Waits until the log holds needle n times (the logger writes from its
     * own thread); how often it does. */
    size_t wait_logged(const std::string &needle, size_t n) const
    {
        size_t seen = 0;
        for (int i = 0; i < 300 && (seen = count(needle)) < n; i++) usleep(10 * 1000);
        return seen;
    }
    /* Stops the logger and removes the folder. */
    void stop()
    {
        vesk_log_stop();
        if (root.empty()) return;
        const std::string rm = "rm -rf '" + root + "'";
        if (system(rm.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", root.c_str());
        root.clear();
    }
};
