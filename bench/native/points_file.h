// The bench drivers' shared input: a text file of points and 0-based edges,
//
//   n m k
//   x y        (n lines of points)
//   a b        (m lines of edges)
//   x y        (k lines of hole seeds)
//
// and a timer that reports the median of repeated runs.
#ifndef BENCH_POINTS_FILE_H
#define BENCH_POINTS_FILE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

struct BenchInput
{
    std::vector<double> x, y;
    std::vector<int> from, to;
    std::vector<double> holeX, holeY;
};

inline BenchInput readBenchInput(const char* path)
{
    std::FILE* f = std::fopen(path, "r");
    if(!f) throw std::runtime_error(std::string("cannot open ") + path);
    BenchInput in;
    std::size_t n = 0, m = 0, k = 0;
    if(std::fscanf(f, "%zu %zu %zu", &n, &m, &k) != 3)
        throw std::runtime_error("bad header");
    in.x.resize(n);
    in.y.resize(n);
    for(std::size_t i = 0; i < n; ++i)
        if(std::fscanf(f, "%lf %lf", &in.x[i], &in.y[i]) != 2)
            throw std::runtime_error("bad point");
    in.from.resize(m);
    in.to.resize(m);
    for(std::size_t i = 0; i < m; ++i)
        if(std::fscanf(f, "%d %d", &in.from[i], &in.to[i]) != 2)
            throw std::runtime_error("bad edge");
    in.holeX.resize(k);
    in.holeY.resize(k);
    for(std::size_t i = 0; i < k; ++i)
        if(std::fscanf(f, "%lf %lf", &in.holeX[i], &in.holeY[i]) != 2)
            throw std::runtime_error("bad hole");
    std::fclose(f);
    return in;
}

/// Median seconds of `reps` runs of `run`: wall clock, and the process's CPU
/// time (on a machine shared with other work the CPU time is the steadier).
struct Timing
{
    double wall;
    double cpu;
};

/// The middle value (the upper of the two middle ones for an even count).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Wall and CPU seconds of one run of `run`.
template <typename Run>
Timing secondsOf(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    run();
    const std::clock_t cpuStop = std::clock();
    const auto stop = std::chrono::steady_clock::now();
    return Timing{std::chrono::duration<double>(stop - start).count(),
                  double(cpuStop - cpuStart) / CLOCKS_PER_SEC};
}

template <typename Run>
Timing medianSeconds(const int reps, Run run)
{
    std::vector<double> wall, cpu;
    for(int r = 0; r < reps; ++r)
    {
        const Timing t = secondsOf(run);
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    return Timing{median(wall), median(cpu)};
}

/// One result line: method, wall and CPU seconds, triangles or faces.
inline void printTiming(const char* method, const Timing& t, const std::size_t count)
{
    std::printf("%s %.6f %.6f %zu\n", method, t.wall, t.cpu, count);
}

inline int repsFrom(const int argc, char** argv)
{
    return argc >= 3 ? std::max(1, std::atoi(argv[2])) : 3;
}

#endif
