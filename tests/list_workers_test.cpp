// list_workers_test.cpp - the workers of -j over entries whose turns are quick, slow, or run out
// of memory, checked line by line against the order of the list.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/list_workers.h"
#include "platform/message.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// What a turn of the fake does, by the first letter of its entry's name: q quick; s sleeps
// 200 ms; m prints a line, then runs out of memory the first time a worker does it; w runs
// out of memory on any thread but the calling one. Each prints its name when it is done, and is set
// unless its number is a multiple of 3.
constexpr size_t most_entries = 20000;
std::atomic<int> attempts[most_entries];
std::atomic<uint64_t> done_order[most_entries];
std::atomic<uint64_t> done_so_far;
std::thread::id calling_thread;

bool fake_turn(const command_line&, entry_kind, const list_entry& e) {
    const size_t i = size_t(e.number);
    const int attempt = attempts[i]++;
    switch (e.name[0]) {
    case 's':
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        break;
    case 'm':
        print_message("tamrik: %s: a line of an attempt that ran out\n", e.name.c_str());
        if (attempt == 0 && std::this_thread::get_id() != calling_thread) throw std::bad_alloc();
        break;
    case 'w':
        if (std::this_thread::get_id() != calling_thread) throw std::bad_alloc();
        break;
    }
    print_message("tamrik: %s\n", e.name.c_str());
    done_order[i] = ++done_so_far;
    return i % 3 != 0;
}

// Runs f with standard error sent to a file; what arrived there.
std::string stderr_of(const std::function<void()>& f) {
    const scratch_dir dir;
    const std::string path = dir.file("err");
#ifdef _WIN32
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, file);
    f();
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(file);
#else
    const int saved = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, 2);
    close(file);
    f();
    dup2(saved, 2);
    close(saved);
#endif
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// As list_run takes entries: handed to the workers while they take them, then on this thread.
tally run_entries(const std::vector<std::string>& names, unsigned jobs) {
    const command_line cl{};
    list_workers w;
    bool with_workers = start_list_workers(cl, jobs, fake_turn, false, w);
    EXPECT_TRUE(with_workers);
    tally counted;
    const auto add = [&counted](const tally& t) {
        counted.set += t.set;
        counted.not_set += t.not_set;
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const list_entry e{names[i], i, {}, 0};
        if (with_workers && hand_out(w, entry_kind::name, e)) continue;
        if (with_workers) add(finish_list_workers(w));
        with_workers = false;
        count(counted, fake_turn(cl, entry_kind::name, e));
    }
    if (with_workers) add(finish_list_workers(w));
    return counted;
}

struct workers_case {
    const char* name;
    std::vector<std::string> kinds;  // the entries' first letters, in runs: "q*3000" is 3000 q
};

std::vector<std::string> entries_of(const workers_case& c) {
    std::vector<std::string> names;
    for (const std::string& run : c.kinds) {
        const size_t star = run.find('*');
        const size_t times = star == std::string::npos ? 1 : std::stoul(run.substr(star + 1));
        for (size_t k = 0; k < times; ++k) names.push_back(run.substr(0, 1) + std::to_string(names.size()));
    }
    return names;
}

// Every case with 1, 8 and 64 workers: the lines are those of the turns that were done, once
// each and in the list's order, none of an attempt that ran out, and the count is right.
TEST(list_workers_test, lines_in_the_list_order_whatever_the_turns_do) {
    const std::vector<workers_case> cases = {
        {"no entry", {}},
        {"one entry, shorter than any batch", {"q"}},
        {"a few, shorter than a batch", {"q*3"}},
        {"quick ones, the batches grown, the last one short", {"q*5001"}},
        {"a slow one in the middle of a grown batch", {"q*3000", "s", "q*3000"}},
        {"slow ones apart, the batches cut and grown again", {"s", "q*2000", "s", "q*2000", "s"}},
        {"memory runs out on a worker, now and then", {"q*500", "m", "q*300", "m", "m", "q*1000", "m"}},
        {"memory runs out on every worker: the calling thread does the rest", {"q*700", "w*40", "q*1500"}},
    };
    calling_thread = std::this_thread::get_id();
    for (const workers_case& c : cases) {
        for (const unsigned jobs : {1u, 8u, 64u}) {
            SCOPED_TRACE(std::string(c.name) + ", -j " + std::to_string(jobs));
            const std::vector<std::string> names = entries_of(c);
            ASSERT_LE(names.size(), most_entries);
            for (size_t i = 0; i < names.size(); ++i) attempts[i] = 0, done_order[i] = 0;
            done_so_far = 0;
            tally counted;
            const std::string err = stderr_of([&] { counted = run_entries(names, jobs); });
            std::string expected;
            unsigned long long set = 0;
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i][0] == 'm') expected += "tamrik: " + names[i] + ": a line of an attempt that ran out\n";
                expected += "tamrik: " + names[i] + "\n";
                if (i % 3 != 0) ++set;
            }
            EXPECT_EQ(err, as_stderr_text(expected));
            EXPECT_EQ(counted.set, set);
            EXPECT_EQ(counted.not_set, names.size() - set);
            // Done once, or again where an attempt ran out: then once more at most on a worker,
            // and once on the calling thread.
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i][0] == 'q' || names[i][0] == 's') {
                    EXPECT_EQ(attempts[i], 1) << names[i];
                }
                if (names[i][0] == 'm') {
                    EXPECT_LE(attempts[i], 2) << names[i];
                }
            }
            // While a slow one sleeps, the other workers go on with the turns after it.
            for (size_t i = 0; jobs > 1 && i + 1 < names.size(); ++i) {
                if (names[i][0] != 's') continue;
                size_t done_ahead = 0;
                for (size_t k = i + 1; k < names.size(); ++k)
                    if (done_order[k] < done_order[i]) ++done_ahead;
                EXPECT_GT(done_ahead, 0u) << names[i];
            }
        }
    }
}

}  // namespace
