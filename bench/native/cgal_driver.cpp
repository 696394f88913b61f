// CGAL's Delaunay_triangulation_2 (points) or Constrained_Delaunay_triangulation_2
// (points and edges) on a bench input file, exact predicates and inexact
// constructions, the points inserted as one range (CGAL sorts them spatially).
// Prints "method wall-seconds cpu-seconds faces" lines.
//
//   cgal_driver FILE [repetitions]
#include "points_file.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <cstdio>
#include <utility>
#include <vector>

// Reads the input once, converts it to CGAL's types, then times complete builds of one
// triangulation and prints a single result line. The presence of edges picks the plain or the
// constrained branch. Both share the converted points and a face count that each timed run
// overwrites.
typedef CGAL::Exact_predicates_inexact_constructions_kernel K;
typedef K::Point_2 Point;
typedef CGAL::Delaunay_triangulation_2<K> DT;
// The tag lets constraints cross: CGAL adds a vertex at the crossing, with rounded coordinates.
typedef CGAL::Constrained_Delaunay_triangulation_2<K, CGAL::Default,
                                                   CGAL::Exact_predicates_tag>
    ConstrainedDelaunay;

int main(int argc, char** argv)
{
    if(argc < 2)
    {
        std::fprintf(stderr, "usage: cgal_driver FILE [repetitions]\n");
        return 2;
    }
    const BenchInput in = readBenchInput(argv[1]);
    const int reps = repsFrom(argc, argv);
    // Converted before the clock starts, so the timings leave out parsing and conversion.
    std::vector<Point> points;
    points.reserve(in.x.size());
    for(std::size_t i = 0; i < in.x.size(); ++i)
        points.emplace_back(in.x[i], in.y[i]);
    std::size_t faces = 0;
    if(in.from.empty())
    {
        const Timing s = medianSeconds(reps,
                                       [&]
                                       {
                                           // Built afresh inside the lambda, so no run starts from
                                           // an earlier one's triangles; its destruction is timed
                                           // too.
                                           DT dt;
                                           dt.insert(points.begin(), points.end());
                                           // Counts finite faces only: four corners of a square
                                           // give 2.
                                           faces = dt.number_of_faces();
                                       });
        printTiming("cgal_delaunay", s, faces);
        return 0;
    }
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    edges.reserve(in.from.size());
    // Each pair holds 0-based positions in `points`, the form insert_constraints expects.
    for(std::size_t i = 0; i < in.from.size(); ++i)
        edges.emplace_back(std::size_t(in.from[i]), std::size_t(in.to[i]));
    const Timing s =
        medianSeconds(reps,
                      [&]
                      {
                          ConstrainedDelaunay constrainedDelaunay;
                          constrainedDelaunay.insert_constraints(
                              points.begin(), points.end(), edges.begin(), edges.end());
                          faces = constrainedDelaunay.number_of_faces();
                      });
    printTiming("cgal_constrained_delaunay", s, faces);
    return 0;
}
