// The executable of this build folder run as a child process with a deadline:
// standard output and error go to files, the user folder is a folder of the
// test's own (no rule hooks, no settings), and a child that outlives its
// deadline is killed and counts as failed, so that no run holds the tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hm::app::tool_process {

namespace fs = std::filesystem;
using ChildClock = std::chrono::steady_clock;

inline std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One child: hollenmark with `args`, its output in `stem`.out and `stem`.err.
class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& stem, const fs::path& user)
        : out_(stem.string() + ".out"), err_(stem.string() + ".err") {
        const std::string exe = fs::absolute("hollenmark").string();
        std::vector<std::string> words{exe};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_words{"HOLLENMARK_USER_DIR=" + user.string(), "SPDLOG_LEVEL=info"};
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (!v.starts_with("HOLLENMARK_USER_DIR=") && !v.starts_with("SPDLOG_LEVEL=")) env_words.emplace_back(v);
        }
        std::vector<char*> envp;
        for (std::string& w : env_words) envp.push_back(w.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_GT(pid_, 0) << "could not start " << exe;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { (void)wait_until(ChildClock::now()); }

    // The exit status once the child has ended by `deadline`; past it the
    // child is killed and the answer is none.
    std::optional<int> wait_until(ChildClock::time_point deadline) {
        if (status_ || pid_ <= 0) return status_;
        for (;;) {
            int raw = 0;
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                return status_;
            }
            if (ChildClock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &raw, 0);
                pid_ = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Sends the child a signal; 0 when it was sent.
    int signal(int sig) const { return pid_ > 0 ? ::kill(pid_, sig) : -1; }

    // Waits (until `deadline`) for `part` in the child's standard error.
    bool wait_for_error_text(std::string_view part, ChildClock::time_point deadline) const {
        while (ChildClock::now() < deadline) {
            if (err().find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string out() const { return file_text(out_); }
    std::string err() const { return file_text(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct ToolRun {
    int status = -1;  // -1: killed at its deadline
    std::string out;
    std::string err;
};

// One run to its end, at most `limit` long.
inline ToolRun run_tool(const std::vector<std::string>& args, const fs::path& stem, const fs::path& user,
                        std::chrono::seconds limit) {
    Child child(args, stem, user);
    const std::optional<int> status = child.wait_until(ChildClock::now() + limit);
    return ToolRun{status.value_or(-1), child.out(), child.err()};
}

}  // namespace hm::app::tool_process
