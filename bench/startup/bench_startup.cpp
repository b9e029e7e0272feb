// bench_startup RUNS GESTIONE BARE FOLDER...: whole processes on the offscreen platform, from launch
// to the first paint of their window (each prints its CLOCK_MONOTONIC time then and ends), and to
// their exit. Each round runs the bare window and then the program on each folder, so all share the
// machine's state; the first round only warms the caches. Prints medians in ms.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Milliseconds on CLOCK_MONOTONIC, the same clock the child processes print, so times from both
// sides can be subtracted.
static double nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Milliseconds from just before fork to the child's first paint, and to the parent seeing it exit.
struct Times
{
    double painted, exited;
};

// Runs argv[0] by path, since execv does no PATH search, with stdout sent into a pipe. It reads
// until the pipe closes, then waits for the child. A failed pipe, a non-zero exit, or output
// without "painted " ends the whole benchmark.
static Times runOnce(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    const double start = nowMs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double exited = nowMs() - start;
    const size_t at = text.find("painted ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        std::fprintf(stderr, "%s: stato %d, uscita \"%s\"\n", argv.back().c_str(), status, text.c_str());
        std::exit(1);
    }
    // The child prints an absolute monotonic time after "painted "; the word's 8 characters are
    // skipped and start is subtracted, giving a duration.
    return {std::strtod(text.c_str() + at + 8, nullptr) - start, exited};
}

// Sorts its own copy; with an even count it averages the two middle values, so 10, 12, 14, 20
// gives 13.
static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "uso: %s RUNS GESTIONE BARE CARTELLA...\n", argv[0]);
        return 2;
    }
    // runs is at least 1; the loop makes runs+1 rounds and drops round 0, which only warms the
    // caches.
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string gestione = argv[2], bare = argv[3];
    const std::vector<std::string> folders(argv + 4, argv + argc);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("GESTIONE_BENCH_EXIT_AFTER_PAINT", "1", 1);

    // Index 0 collects the bare window's times, and index i those of the i-th folder.
    std::vector<std::vector<Times>> times(folders.size() + 1);
    for (int round = 0; round <= runs; ++round) {
        std::vector<Times> t{runOnce({bare})};
        for (const std::string &folder : folders)
            t.push_back(runOnce({gestione, "--cartella", folder}));
        if (round > 0)
            for (size_t i = 0; i < t.size(); ++i)
                times[i].push_back(t[i]);
    }
    // Gathers one field, chosen by member pointer, from every kept Times of one program.
    auto column = [&](size_t i, double Times::*field) {
        std::vector<double> v;
        for (const Times &t : times[i])
            v.push_back(t.*field);
        return v;
    };
    const double floorPaint = median(column(0, &Times::painted));
    const double floorExit = median(column(0, &Times::exited));
    std::printf("%-28s %12s %8s %14s\n", "", "alla pittura", "rapporto", "all'uscita");
    for (size_t i = 0; i < times.size(); ++i) {
        // Shows the folder's last path component; without a '/', find_last_of returns npos, npos +
        // 1 wraps to 0, and the whole name is shown.
        const std::string name = i == 0
            ? "finestra Qt vuota (minimo)"
            : "Gestione, " + folders[i - 1].substr(folders[i - 1].find_last_of('/') + 1);
        const std::vector<double> paint = column(i, &Times::painted);
        const double p = median(paint), e = median(column(i, &Times::exited));
        // Each ratio divides a median by the bare window's median, the floor.
        std::printf("%-28s %9.1f ms %7.2fx %11.1f ms %6.2fx   (pittura min %.1f, max %.1f)\n", name.c_str(),
                    p, p / floorPaint, e, e / floorExit, *std::min_element(paint.begin(), paint.end()),
                    *std::max_element(paint.begin(), paint.end()));
    }
    return 0;
}
