// The thread pool: how it cuts a range into blocks, that every item is done
// once, that a worker's exception reaches the caller, and that the routines
// using it give the same bytes for any number of threads.
#include "MeshKit/FiniteElements.h"
#include "MeshKit/Interpolation.h"
#include "MeshKit/Projector.h"
#include "MeshKit/Raster.h"
#include "MeshKit/ThreadPool.h"
#include "meshkit_meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

using MeshKit::Block;
using MeshKit::ThreadPool;

TEST(ThreadPool, CutsContiguousBlocksDifferingByAtMostOne)
{
    struct Case
    {
        std::int64_t count;
        int threads;
        std::int64_t grain;
        int blocks;
    };
    // The expected count is the smaller of the thread count and the item count divided by the
    // grain, rounded up. For 10 items, 3 threads and grain 4 that is min(3, 3) = 3, where rounding
    // down would give 2; grain 5 gives 2 blocks, and grain 100 still leaves one.
    const Case cases[] = {{0, 4, 1, 0},    {1, 4, 1, 1},  {3, 4, 1, 3},
                          {10, 3, 1, 3},   {10, 3, 4, 3}, {10, 3, 5, 2},
                          {10, 3, 100, 1}, {7, 1, 1, 1},  {1000003, 7, 1, 7}};
    for(const Case& c : cases)
    {
        const ThreadPool pool(c.threads, c.grain);
        ASSERT_EQ(pool.blockCount(c.count), c.blocks) << c.count << " " << c.threads;
        // Carries the end of one block to the start of the following one, so a gap or an overlap
        // fails at the block where it occurs. Ten items in 3 blocks must have sizes of 3 or 4
        // adding up to 10. With no items the loop is skipped, so nothing is divided by zero
        // blocks.
        std::int64_t next = 0;
        for(int b = 0; b < c.blocks; ++b)
        {
            const Block block = MeshKit::blockOf(c.count, c.blocks, b);
            EXPECT_EQ(block.begin, next);
            EXPECT_GE(block.size(), c.count / c.blocks);
            EXPECT_LE(block.size(), c.count / c.blocks + 1);
            next = block.end;
        }
        EXPECT_EQ(next, c.count);
    }
}

TEST(ThreadPool, DoesEveryItemOnceOnSeveralThreads)
{
    const std::int64_t count = 100000;
    // One int per item, not vector<bool>: blocks on different threads increment neighbouring items
    // without a lock, which would be a data race on bits packed into one word. The vector ran
    // likewise has one slot per block.
    std::vector<int> done(count, 0);
    std::vector<std::thread::id> ran(4);
    ThreadPool(4).forEachBlock(count,
                               [&](const Block& block)
                               {
                                   ran[block.index] = std::this_thread::get_id();
                                   for(std::int64_t k = block.begin; k < block.end; ++k)
                                       ++done[k];
                               });
    for(std::int64_t k = 0; k < count; ++k)
        ASSERT_EQ(done[k], 1) << k;
    EXPECT_EQ(ran[0], std::this_thread::get_id()) << "block 0 runs on the caller";
    EXPECT_NE(ran[1], ran[0]);
    EXPECT_NE(ran[3], ran[2]);
}

TEST(ThreadPool, NoItemsCallsNothing)
{
    std::atomic<int> calls(0);
    ThreadPool(3).forEachBlock(0, [&](const Block&) { ++calls; });
    EXPECT_EQ(calls.load(), 0);
}

TEST(ThreadPool, RethrowsTheLowestFailingBlocksExceptionAfterAllFinish)
{
    std::atomic<int> finished(0);
    // Blocks 1 and 2 throw types that do not derive from each other, so a pool that passed on the
    // exception of block 2 would miss the handler below and fail the test. The local counter is
    // captured by reference and read after the catch, so the pool may rethrow only once blocks 0
    // and 3 are done.
    const auto work = [&](const Block& block)
    {
        if(block.index == 1) throw std::runtime_error("block 1");
        if(block.index == 2) throw std::logic_error("block 2");
        ++finished;
    };
    try
    {
        ThreadPool(4).forEachBlock(400, work);
        FAIL() << "no exception";
    }
    catch(const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "block 1");
    }
    EXPECT_EQ(finished.load(), 2) << "blocks 0 and 3 still ran to the end";
}

namespace
{

// Compares bit patterns rather than values: 0.0 and -0.0 count as different, and a NaN matches the
// same NaN, which == would reject. The sizes come first so that memcmp does not read past the
// shorter vector.
bool sameBytes(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

/// Blocks of one item (grain 1) on a mesh with clockwise triangles and an
/// unused vertex; queries on edges and corners, outside and NaN.
TEST(ThreadPool, RoutinesGiveTheSameBytesForAnyThreadCount)
{
    const meshkit_test::TestMesh owner = meshkit_test::squareMesh(9);
    const MeshKit::MeshView mesh = owner.view();
    std::vector<double> qx, qy;
    // 43 columns of 32 points, 1376 queries in all. Sixteenths and eighths are exact in binary, so
    // points can fall exactly on mesh lines; the shift of 0.01 in each third column takes y off
    // the eighths.
    for(int i = -3; i < 40; ++i)
        for(int j = -2; j < 30; ++j)
        {
            qx.push_back(i / 16.0);
            qy.push_back(j / 8.0 + (i % 3 == 0 ? 0.01 : 0));
        }
    qx[7] = std::numeric_limits<double>::quiet_NaN();
    const std::int64_t q = static_cast<std::int64_t>(qx.size());
    std::vector<double> v(2 * static_cast<std::size_t>(mesh.vertexCount()));
    for(std::size_t k = 0; k < v.size(); ++k)
        v[k] = std::sin(0.37 * k);
    const MeshKit::VertexValues values{v.data(), mesh.vertexCount(), 2};
    std::vector<double> gx, gy;
    for(int i = -2; i < 25; ++i)
        gx.push_back(0.1 * i);
    for(int j = -2; j < 35; ++j)
        gy.push_back(0.1 * j);
    const MeshKit::GridAxes axes{gx.data(), static_cast<std::int64_t>(gx.size()),
                                 gy.data(), static_cast<std::int64_t>(gy.size())};
    std::vector<double> weights(static_cast<std::size_t>(mesh.triangleCount()));
    // Weights cycle through 0.5, 1.5, 2.5 and 3.5, so a triangle paired with its neighbour's
    // weight would change the sums.
    for(std::size_t t = 0; t < weights.size(); ++t)
        weights[t] = 0.5 + (t % 4);

    struct Result
    {
        std::vector<std::int32_t> located;
        std::vector<double> interpolated, grid, nearestGrid;
        MeshKit::ProjectorColumns projector;
        MeshKit::FiniteElementMatrices fem;
        MeshKit::SparseMatrix g2;
    };
    const auto run = [&](const int threads)
    {
        const MeshKit::ThreadPool pool(threads);
        Result r;
        // -2 is not a triangle index and marks a query that no callback reached; the count after
        // the first run relies on it differing from noTriangle as well.
        r.located.assign(q, -2);
        const MeshKit::Locator locator(mesh);
        // Each query writes the slot of its own index, so the blocks need no lock and the order in
        // which they finish leaves no trace.
        MeshKit::locateEach(locator, qx.data(), qy.data(), q, pool,
                            [&](const MeshKit::QueryPoint& p, const std::int32_t t,
                                const MeshKit::Block&) { r.located[p.index] = t; });
        r.interpolated.assign(2 * q, -1);
        MeshKit::Interpolator(mesh).interpolate(values, qx.data(), qy.data(), q,
                                                r.interpolated.data(), pool);
        r.grid.assign(2 * axes.cellCount(), -1);
        MeshKit::interpolateGrid(mesh, axes, values, false, -7, r.grid.data(), pool);
        r.nearestGrid.assign(2 * axes.cellCount(), -1);
        MeshKit::interpolateGrid(mesh, axes, values, true, -7, r.nearestGrid.data(),
                                 pool);
        r.projector = MeshKit::projectorOf(mesh, qx.data(), qy.data(), q, pool);
        r.fem = MeshKit::assembleFiniteElements(mesh, weights.data(), pool);
        r.g2 = MeshKit::secondOrderStiffness(r.fem, pool);
        return r;
    };
    // The run with one thread is the reference for the others, so this test shows agreement
    // between thread counts, not that the values themselves are right.
    const Result one = run(1);
    EXPECT_EQ(std::count(one.located.begin(), one.located.end(), -2), 0);
    // Makes sure that more than 137 of the 1376 queries miss the mesh, so that the outside case is
    // really compared.
    EXPECT_GT(std::count(one.located.begin(), one.located.end(), MeshKit::noTriangle),
              q / 10);
    for(const int threads : {2, 3, 7})
    {
        const Result r = run(threads);
        EXPECT_EQ(r.located, one.located) << threads;
        EXPECT_TRUE(sameBytes(r.interpolated, one.interpolated)) << threads;
        EXPECT_TRUE(sameBytes(r.grid, one.grid)) << threads;
        EXPECT_TRUE(sameBytes(r.nearestGrid, one.nearestGrid)) << threads;
        EXPECT_EQ(r.projector.start, one.projector.start) << threads;
        EXPECT_EQ(r.projector.query, one.projector.query) << threads;
        EXPECT_TRUE(sameBytes(r.projector.weight, one.projector.weight)) << threads;
        EXPECT_EQ(r.projector.inside, one.projector.inside) << threads;
        EXPECT_EQ(r.fem.pattern.columnStart, one.fem.pattern.columnStart) << threads;
        EXPECT_EQ(r.fem.pattern.rows, one.fem.pattern.rows) << threads;
        EXPECT_TRUE(sameBytes(r.fem.mass, one.fem.mass)) << threads;
        EXPECT_TRUE(sameBytes(r.fem.stiffness, one.fem.stiffness)) << threads;
        EXPECT_TRUE(sameBytes(r.fem.lumpedMass, one.fem.lumpedMass)) << threads;
        EXPECT_EQ(r.g2.pattern.columnStart, one.g2.pattern.columnStart) << threads;
        EXPECT_EQ(r.g2.pattern.rows, one.g2.pattern.rows) << threads;
        EXPECT_TRUE(sameBytes(r.g2.values, one.g2.values)) << threads;
    }
}
