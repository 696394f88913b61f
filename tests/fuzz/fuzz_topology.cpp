// libFuzzer harness, R-free: bytes -> a mesh view of any shape (corners out
// of range or NA, too few columns, repeated corners, overlapping or
// duplicated triangles, coordinates on a small lattice or any finite double)
// -> the mesh check, then the topology (neighbours, edges, boundary rings)
// and the Voronoi cells of its vertices clipped to it. A refused input
// (MeshKit::InputError) is fine; a crash, a sanitizer report or a broken
// invariant is not:
// - neighbours are symmetric and each edge lists the triangles it names;
// - boundary rings are simple, made of vertex rows, and every boundary edge
//   is walked once;
// - Voronoi rings are closed and belong to sites that exist.
#include "MeshKit/Topology.h"
#include "MeshKit/Voronoi.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

void require(const bool holds)
{
    if(!holds) std::abort();
}

double coordinate(FuzzedDataProvider& in)
{
    if(in.ConsumeIntegralInRange(0, 9) == 0)
    {
        const double v = in.ConsumeFloatingPointInRange<double>(-1e6, 1e6);
        return std::isfinite(v) ? v : 0;
    }
    return in.ConsumeIntegralInRange(-4, 4) * 0.5;
}

int corner(FuzzedDataProvider& in, const int n)
{
    switch(in.ConsumeIntegralInRange(0, 15))
    {
    case 0:
        return MeshKit::naInteger;
    case 1:
        return in.ConsumeIntegralInRange(-2, n + 2);
    default:
        return in.ConsumeIntegralInRange(1, std::max(n, 1));
    }
}

void checkTopology(const MeshKit::MeshView& mesh, const MeshKit::Topology& topo)
{
    const std::int32_t m = mesh.triangleCount();
    require(topo.across.size() == std::size_t(m) * 3);
    for(std::size_t s = 0; s < topo.across.size(); ++s)
    {
        const std::int32_t t = topo.across[s];
        if(t == MeshKit::noTriangle) continue;
        require(t >= 0 && t < m);
        bool back = false;
        for(int k = 0; k < 3; ++k)
            back = back || topo.across[std::size_t(t) * 3 + k] == std::int32_t(s / 3);
        require(back);
    }
    std::size_t boundary = 0;
    for(const MeshKit::MeshEdge& e : topo.edges)
    {
        require(e.from < e.to && e.from >= 0 && e.to < mesh.vertexCount());
        require(e.left != MeshKit::noTriangle || e.right != MeshKit::noTriangle);
        boundary += e.left == MeshKit::noTriangle || e.right == MeshKit::noTriangle;
    }
    std::size_t ringEdges = 0;
    for(const MeshKit::Ring& r : MeshKit::boundaryRings(mesh, topo))
    {
        std::vector<std::int32_t> sorted = r.vertices;
        std::sort(sorted.begin(), sorted.end());
        require(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
        require(sorted.front() >= 0 && sorted.back() < mesh.vertexCount());
        require(r.vertices.front() == sorted.front());
        ringEdges += r.vertices.size();
    }
    // Rings of two edges (a walk back and forth) are dropped, nothing else.
    require(ringEdges <= boundary);
}

/// Equal to the bit, NaN included.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           (a.empty() ||
            std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void checkVoronoi(const MeshKit::MeshView& mesh)
{
    std::vector<std::int32_t> siteOfVertex(std::size_t(mesh.vertexCount()));
    for(std::size_t v = 0; v < siteOfVertex.size(); ++v)
        siteOfVertex[v] = std::int32_t(v);
    // The mesh stands in for the sites' Delaunay triangulation: a wrong
    // site graph may give wrong cells, never a read out of range.
    const MeshKit::VoronoiRings cells =
        MeshKit::clippedVoronoi(mesh, mesh, siteOfVertex);
    require(cells.siteArea.size() == std::size_t(mesh.vertexCount()));
    for(std::size_t k = 0; k < cells.ringSite.size(); ++k)
    {
        require(cells.ringSite[k] >= 0 && cells.ringSite[k] < mesh.vertexCount());
        const std::int64_t b = cells.ringStart[k], e = cells.ringStart[k + 1];
        require(e - b >= 4);
        require(cells.x[std::size_t(b)] == cells.x[std::size_t(e - 1)]);
        require(cells.y[std::size_t(b)] == cells.y[std::size_t(e - 1)]);
    }
    // Blocks of one triangle and one site each: the same bytes.
    const MeshKit::VoronoiRings split =
        MeshKit::clippedVoronoi(mesh, mesh, siteOfVertex, MeshKit::ThreadPool(3, 1));
    require(sameBits(split.x, cells.x) && sameBits(split.y, cells.y) &&
            split.ringStart == cells.ringStart && split.ringSite == cells.ringSite &&
            split.ringPolygon == cells.ringPolygon &&
            sameBits(split.siteArea, cells.siteArea));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, const std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int n = in.ConsumeIntegralInRange(0, 24);
    const int m = in.ConsumeIntegralInRange(0, 32);
    const int pointColumns = in.ConsumeIntegralInRange(0, 15) == 0 ? 1 : 2;
    const int triangleColumns = in.ConsumeIntegralInRange(0, 15) == 0 ? 2 : 3;
    std::vector<double> points(std::size_t(n) * std::size_t(pointColumns));
    for(double& v : points)
        v = coordinate(in);
    std::vector<int> triangles(std::size_t(m) * std::size_t(triangleColumns));
    for(int& v : triangles)
        v = corner(in, n);
    const MeshKit::MeshView mesh{{points.data(), n, pointColumns},
                                 {triangles.data(), m, triangleColumns}};
    try
    {
        MeshKit::checkMesh(mesh);
        checkTopology(mesh, MeshKit::buildTopology(mesh));
    }
    catch(const MeshKit::InputError&)
    {
        return 0;
    }
    checkVoronoi(mesh);
    return 0;
}
