// The R interface of the clipped Voronoi cells.
#include "MeshKit/Voronoi.h"
#include "mesh_glue.h"

#include <cpp11.hpp>

#include <string>
#include <utility>
#include <vector>

namespace
{

/// 0-based sites of the domain's vertices (-1 for none) from 1-based rows.
std::vector<std::int32_t> readSiteOfVertex(const cpp11::integers& siteOfVertex,
                                           const std::int32_t vertexCount,
                                           const std::int32_t siteCount)
{
    std::vector<std::int32_t> out;
    // An empty input gives an empty vector, which is distinct from a full-length vector of -1
    // where each vertex was given as NA.
    if(siteOfVertex.size() == 0) return out;
    if(siteOfVertex.size() != vertexCount)
        throw std::invalid_argument("'siteOfVertex' must have one element per row of "
                                    "'domainPoints', or none");
    out.resize(static_cast<std::size_t>(vertexCount));
    for(R_xlen_t i = 0; i < siteOfVertex.size(); ++i)
    {
        const int s = siteOfVertex[i];
        // NA has to be tested first: R stores it as the smallest int, so the range test alone
        // would reject it.
        if(s != NA_INTEGER && (s < 1 || s > siteCount))
            throw std::invalid_argument("'siteOfVertex' element " +
                                        std::to_string(i + 1) +
                                        " is not a row of 'sitePoints'");
        // With 5 sites, row 1 becomes 0, row 5 becomes 4 and NA becomes -1.
        out[static_cast<std::size_t>(i)] = s == NA_INTEGER ? -1 : s - 1;
    }
    return out;
}

// Ring i owns the points from ringStart[i] up to but not including ringStart[i + 1], so ringStart
// needs one entry more than there are rings.
cpp11::writable::doubles_matrix<> ringMatrix(const MeshKit::VoronoiRings& r,
                                             const std::size_t ring)
{
    const std::int64_t b = r.ringStart[ring], e = r.ringStart[ring + 1];
    const int rows = static_cast<int>(e - b);
    cpp11::writable::doubles_matrix<> m(rows, 2);
    double* out = REAL(m.data());
    for(int i = 0; i < rows; ++i)
    {
        // R matrices are stored by column: with 4 rows, point 1 puts its x in out[1] and its y in
        // out[5].
        out[i] = r.x[static_cast<std::size_t>(b + i)];
        out[i + rows] = r.y[static_cast<std::size_t>(b + i)];
    }
    return m;
}

} // namespace

[[cpp11::register]] cpp11::writable::list trilace_voronoi_threads_cpp(
    cpp11::doubles_matrix<> sitePoints, cpp11::integers_matrix<> siteTriangles,
    cpp11::doubles_matrix<> domainPoints, cpp11::integers_matrix<> domainTriangles,
    cpp11::integers siteOfVertex, bool nested, int threads)
{
    const MeshKit::MeshView delaunay = glue::checkedMesh(sitePoints, siteTriangles);
    const MeshKit::MeshView domain = glue::checkedMesh(domainPoints, domainTriangles);
    const MeshKit::VoronoiRings rings = MeshKit::clippedVoronoi(
        delaunay, domain,
        readSiteOfVertex(siteOfVertex, domain.vertexCount(), delaunay.vertexCount()),
        glue::pool(threads, 2048));

    const R_xlen_t n = delaunay.vertexCount();
    cpp11::writable::list cells(n);
    cpp11::writable::doubles area(n);
    // This cursor runs once over all rings and is not reset per site, so the rings must come in
    // ascending order of ringSite; one out of order would stop it there and leave the later cells
    // empty.
    std::size_t ring = 0;
    const std::size_t ringCount = rings.ringSite.size();
    for(R_xlen_t s = 0; s < n; ++s)
    {
        area[s] = rings.siteArea[static_cast<std::size_t>(s)];
        // A site without rings keeps an empty list, so cells and area both stay indexed by site
        // row.
        cpp11::writable::list cell(static_cast<R_xlen_t>(0));
        while(ring < ringCount && rings.ringSite[ring] == s)
        {
            if(!nested)
            {
                cell.push_back(ringMatrix(rings, ring++));
                continue;
            }
            const std::int32_t polygon = rings.ringPolygon[ring];
            cpp11::writable::list members(static_cast<R_xlen_t>(0));
            // The site is compared too, so a polygon number shared by two neighbouring sites does
            // not merge their rings. For ringSite 0, 0, 0, 2 and ringPolygon 0, 0, 1, 1, site 0
            // gets two members lists of 2 and 1 rings, site 1 none and site 2 one; unnested, site
            // 0 holds three matrices directly.
            while(ring < ringCount && rings.ringSite[ring] == s &&
                  rings.ringPolygon[ring] == polygon)
                members.push_back(ringMatrix(rings, ring++));
            cell.push_back(members);
        }
        cells[s] = cell;
    }
    using namespace cpp11::literals;
    return cpp11::writable::list(
        {"cells"_nm = std::move(cells), "area"_nm = std::move(area)});
}

[[cpp11::register]] cpp11::writable::list trilace_voronoi_cpp(
    cpp11::doubles_matrix<> sitePoints, cpp11::integers_matrix<> siteTriangles,
    cpp11::doubles_matrix<> domainPoints, cpp11::integers_matrix<> domainTriangles,
    cpp11::integers siteOfVertex, bool nested)
{
    // Runs the threaded entry point with a thread count of 1, so both return the same list layout.
    return trilace_voronoi_threads_cpp(sitePoints, siteTriangles, domainPoints,
                                       domainTriangles, siteOfVertex, nested, 1);
}
