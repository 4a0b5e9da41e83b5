// list_run.cpp - patches every file of a list in one process.
#include "list_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>

#include "exit_status.h"
#include "list_workers.h"
#include "messages.h"
#include "name_list.h"
#include "rewrite_file.h"
#include "platform/file_access.h"
#include "platform/file_turns.h"

namespace {

// A dry run's report has a line for every entry, so that it lines up with the list.
void report_nameless(const command_line& cl, const list_entry& entry) {
    if (cl.pass == rewrite_pass::dry_run) report_unread_entry(entry.name);
}

// A line that is valid UTF-8 and also the console's code page may mean either name; the
// disk says which, and when it holds both, neither is patched.
rewrite_result rewrite_entry(const command_line& cl, const list_entry& entry, sharing_wait sharing) {
    const std::string* name = &entry.name;
    if (!entry.code_page_reading.empty()) {
        const bool as_utf8 = name_exists(entry.name.c_str());
        const bool as_code_page = name_exists(entry.code_page_reading.c_str());
        if (as_utf8 && as_code_page) {
            say_line_names_two_files(entry.name, entry.code_page);
            if (cl.pass == rewrite_pass::dry_run) report_unread(entry.name);
            return rewrite_result::cant_open;
        }
        if (as_code_page) name = &entry.code_page_reading;
    }
    rewrite_request request;
    request.file_name = name->c_str();
    request.resolution = target_of(cl);
    request.form = message_form::named;
    request.scope = cl.scope;
    request.missing = cl.missing;
    request.pass = cl.pass;
    request.sharing = sharing;
    return set_resolution(request);
}

bool run_entry(const command_line& cl, entry_kind kind, const list_entry& entry, sharing_wait sharing) {
    switch (kind) {
    case entry_kind::name:
        return exit_status_for(rewrite_entry(cl, entry, sharing)) == exit_ok;
    case entry_kind::has_nul:
        say_entry_has_nul(cl.list_name, cl.nul_separated, entry.number, entry.name);
        report_nameless(cl, entry);
        return false;
    case entry_kind::too_long:
        say_entry_too_long(cl.list_name, cl.nul_separated, entry.number, entry.name);
        report_nameless(cl, entry);
        return false;
    }
    return false;
}

// A run on one thread answers at once where another program holds the file, as a run with
// -f does.
bool run_entry_here(const command_line& cl, entry_kind kind, const list_entry& entry) {
    return run_entry(cl, kind, entry, sharing_wait::answer_at_once);
}

// Under -j another program's hold may be as short as the lock, and is waited out as the lock
// is.
bool run_entry_with_jobs(const command_line& cl, entry_kind kind, const list_entry& entry) {
    return run_entry(cl, kind, entry, sharing_wait::wait_out);
}

// A run with -j starts on this thread, so that a short list costs what it costs without -j.
// Turns of 100 us or more wait on their storage, where several at once go faster: the workers
// start once such turns have taken 3 ms here, or after one turn of 1 ms, and then as fast as
// turns wait for them. Quicker turns gain only what the cores give, less the handing over,
// which a busy machine makes slower: the workers start after 20 ms of them.
constexpr int64_t waiting_alone_ns = 3000000;
constexpr int64_t quick_alone_ns = 20000000;
constexpr int64_t slow_turn_ns = 1000000;
constexpr int64_t waiting_turn_ns = 100000;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each entry's turn: at once on this thread, or handed to the workers, whose lines come out
// in the same order. A run whose workers are all gone, or whose memory ran out for handing an
// entry over, goes on on this thread.
struct list_run {
    const command_line& cl;
    list_workers& pool;
    list_workers* workers;   // the pool, while it takes turns
    entry_fn here;           // with -j's waits under -j
    unsigned jobs_to_start;  // -j's count while the workers are yet to start; 0 for none
    int64_t alone_ns;        // what the turns here have taken
    uint64_t alone_turns;
    bool list_open;
    tally counted;
    bool progress;  // standard error is a terminal, which keeps a status line
    progress_clock clock;
};

// Checked after every entry, which costs a read of the clock: a turn takes far longer.
void show_progress(list_run& run) {
    if (!run.progress) return;
    const int64_t now = now_ns();
    if (!progress_due(run.clock, now)) return;
    tally t = run.counted;
    if (run.workers != nullptr) add(t, written_so_far(*run.workers));
    say_progress(t, now - run.clock.started_ns);
}

// A worker holds one descriptor at a time: where the process may open few (ulimit -n), more
// workers would find files that a run on one thread opens "Can't open". A list not yet open
// needs one more. With room for one worker or none, this thread goes on alone.
void start_workers(list_run& run, bool slow) {
    const unsigned asked = run.jobs_to_start;
    run.jobs_to_start = 0;
    const unsigned for_list = run.list_open ? 0 : 1;
    const unsigned spare = descriptors_to_spare(asked + for_list);
    const unsigned jobs = spare > for_list ? std::min(asked, spare - for_list) : 0;
    // Two workers may be handed one file, under two names or one name twice; each waits its
    // turn at the open, and only then for another program, as a run on one thread would.
    if (jobs < 2 || !take_turns_at_files(jobs)) return;
    if (start_list_workers(run.cl, jobs, run_entry_with_jobs, slow, run.pool))
        run.workers = &run.pool;
    else
        stop_taking_turns();
}

void go_on_alone(list_run& run) {
    add(run.counted, finish_list_workers(*run.workers));
    run.workers = nullptr;
}

void take(list_run& run, entry_kind kind, const list_entry& entry) {
    if (run.workers != nullptr) {
        if (hand_out(*run.workers, kind, entry)) return;
        go_on_alone(run);
    }
    if (run.jobs_to_start == 0) {
        count(run.counted, run.here(run.cl, kind, entry));
        return;
    }
    const int64_t start = now_ns();
    count(run.counted, run.here(run.cl, kind, entry));
    const int64_t took = now_ns() - start;
    run.alone_ns += took;
    ++run.alone_turns;
    const bool waiting = took >= slow_turn_ns || run.alone_ns >= int64_t(run.alone_turns) * waiting_turn_ns;
    if (took >= slow_turn_ns || run.alone_ns >= (waiting ? waiting_alone_ns : quick_alone_ns))
        start_workers(run, waiting);
}

// Names kept back for a batch go out before the list is waited for: a writer that waits for
// a name's line before it writes the next one gets it.
void hand_out_before_read(void* context) {
    list_run& run = *static_cast<list_run*>(context);
    if (run.workers != nullptr) hand_out_kept(*run.workers);
}

// Where the workers hold memory that the name needs, they give it back first.
next_name_outcome next_entry(list_run& run, name_list& list, list_entry& entry) {
    if (run.workers == nullptr) return next_name(list, entry);
    try {
        return next_name(list, entry);
    } catch (const std::bad_alloc&) {
    }
    go_on_alone(run);
    return next_name(list, entry);
}

// Reads the list and takes each entry; false when the list could not be read to its end.
bool take_list(list_run& run, bool stdin_closed, int& error) {
    const command_line& cl = run.cl;
    if (cl.list_name == "-" && stdin_closed) {
        // The null device stands in for it; reading that would look like an empty list, and
        // a pipeline whose producer never ran would look as if it had worked.
        error = EBADF;
        return false;
    }
    hand_out_before_read(&run);
    name_list list{};
    if (!open_name_list(cl.list_name.c_str(), cl.nul_separated ? list_separator::nul : list_separator::line, list)) {
        error = errno;
        return false;
    }
    run.list_open = true;
    list.before_read = hand_out_before_read;
    list.before_read_context = &run;
    // One name at a time: nothing of a file outlives its turn but the count.
    bool read = true;
    list_entry entry;
    for (bool more = true; more; show_progress(run)) {
        switch (next_entry(run, list, entry)) {
        case next_name_outcome::name:
            take(run, entry_kind::name, entry);
            break;
        case next_name_outcome::has_nul:
            take(run, entry_kind::has_nul, entry);
            break;
        case next_name_outcome::too_long:
            take(run, entry_kind::too_long, entry);
            break;
        case next_name_outcome::end:
            more = false;
            break;
        case next_name_outcome::failed:
            error = errno;
            read = false;
            more = false;
            break;
        }
    }
    close_name_list(list);
    run.list_open = false;
    return read;
}

}  // namespace

int rewrite_listed(const command_line& cl, bool stdin_closed) {
    list_workers workers;
    // With -j 1 this thread is the one: a worker would only add the handing over.
    const entry_fn here = cl.jobs > 0 ? run_entry_with_jobs : run_entry_here;
    list_run run{cl, workers, nullptr, here, cl.jobs > 1 ? cl.jobs : 0, 0, 0, false, {}, false, {}};
    // Before any worker starts: the workers' lines then go out above the status line.
    run.progress = keep_progress_line();
    if (run.progress) run.clock = start_progress_clock(now_ns());
    if (cl.has_file) {
        const list_entry file{cl.file_name, 0, {}, 0};
        take(run, entry_kind::name, file);
        show_progress(run);
    }
    int error = 0;
    const bool list_read = take_list(run, stdin_closed, error);
    if (run.workers != nullptr) go_on_alone(run);
    stop_taking_turns();
    if (run.progress) erase_progress_line();
    // After every line of the files before it, as a run on one thread writes it.
    if (!list_read) say_list_unreadable(cl.list_name, error);
    say_summary(run.counted);
    return run.counted.not_set == 0 && list_read ? exit_ok : exit_failed;
}
