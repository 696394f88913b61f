// Work on a finished mesh split across threads: a range of items cut into
// contiguous blocks, one per thread, block 0 on the calling thread. The cut
// depends only on the item count and the block count, and every block writes
// its own slice of the output, so results are the same bytes whatever the
// number of threads. Worker threads must not call R: callers hand them raw
// pointers taken beforehand.
//
// The threads live for one forEachBlock() call. Starting one costs tens of
// microseconds, far below any job worth splitting, and no thread outlives
// the call, so there is nothing to stop when R unloads the package.
#ifndef MESHKIT_THREADPOOL_H
#define MESHKIT_THREADPOOL_H

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace MeshKit
{

/// Items [begin, end) of a range, the `index`-th of its blocks.
struct Block
{
    std::int64_t begin = 0;
    std::int64_t end = 0;
    int index = 0;

    std::int64_t size() const { return end - begin; }
};

/// Block b of `blocks` equal parts (sizes differing by at most one) of
/// [0, count).
inline Block blockOf(const std::int64_t count, const int blocks, const int b)
{
    const std::int64_t base = count / blocks, extra = count % blocks;
    const std::int64_t begin = b * base + std::min<std::int64_t>(b, extra);
    return {begin, begin + base + (b < extra ? 1 : 0), b};
}

class ThreadPool
{
public:
    /// Up to `threads` threads (at least one: the caller's); a block gets at
    /// least `grain` items, so small jobs are not split at all.
    explicit ThreadPool(const int threads = 1, const std::int64_t grain = 1)
        : m_threads(std::max(threads, 1)), m_grain(std::max<std::int64_t>(grain, 1))
    {
    }

    int threads() const { return m_threads; }

    /// How many blocks forEachBlock() cuts `count` items into: 0 for none.
    int blockCount(const std::int64_t count) const
    {
        if(count <= 0) return 0;
        const std::int64_t byGrain = (count + m_grain - 1) / m_grain;
        return static_cast<int>(std::min<std::int64_t>(m_threads, byGrain));
    }

    /// Calls work(block) once for every block of [0, count), in parallel,
    /// and returns when all are done. An exception from any block is
    /// rethrown here once every thread has stopped (that of the lowest
    /// block when several throw).
    template <typename Work>
    void forEachBlock(const std::int64_t count, Work&& work) const
    {
        const int blocks = blockCount(count);
        if(blocks == 0) return;
        std::vector<std::exception_ptr> failure(static_cast<std::size_t>(blocks));
        const auto run = [&](const int b)
        {
            try
            {
                work(blockOf(count, blocks, b));
            }
            catch(...)
            {
                failure[b] = std::current_exception();
            }
        };
        std::vector<std::thread> workers;
        workers.reserve(static_cast<std::size_t>(blocks - 1));
        for(int b = 1; b < blocks; ++b)
        {
            try
            {
                workers.emplace_back(run, b);
            }
            catch(const std::system_error&)
            {
                // No thread to be had: the caller does the block itself.
                run(b);
            }
        }
        run(0);
        for(std::thread& worker : workers)
            worker.join();
        for(const std::exception_ptr& e : failure)
            if(e) std::rethrow_exception(e);
    }

private:
    int m_threads;
    std::int64_t m_grain;
};

} // namespace MeshKit

#endif
