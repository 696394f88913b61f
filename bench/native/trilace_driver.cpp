// The Trilace engine alone (no R) on a bench input file: Delaunay of the
// points, or with edges the constrained triangulation (points and edges), and
// the whole pipeline as triangulate() runs it (erase outside and holes, hole
// seeds). Prints "method wall-seconds cpu-seconds triangles" lines.
//
//   trilace_driver FILE [repetitions]
#include "Trilace/Pipeline.h"
#include "points_file.h"

#include <cstdio>

namespace
{

Trilace::PipelineInput pipelineInput(const BenchInput& in)
{
    Trilace::PipelineInput input;
    input.points.reserve(in.x.size());
    for(std::size_t i = 0; i < in.x.size(); ++i)
        input.points.push_back(Trilace::V2d<double>::make(in.x[i], in.y[i]));
    for(std::size_t i = 0; i < in.from.size(); ++i)
        input.edges.push_back(Trilace::Edge(Trilace::VertexIndex(in.from[i]),
                                            Trilace::VertexIndex(in.to[i])));
    for(std::size_t i = 0; i < in.holeX.size(); ++i)
        input.holes.push_back(Trilace::V2d<double>::make(in.holeX[i], in.holeY[i]));
    if(!input.edges.empty()) input.eraseMode = Trilace::EraseMode::OuterAndHoles;
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    if(argc < 2)
    {
        std::fprintf(stderr, "usage: trilace_driver FILE [repetitions]\n");
        return 2;
    }
    const BenchInput in = readBenchInput(argv[1]);
    const int reps = repsFrom(argc, argv);
    const Trilace::PipelineInput base = pipelineInput(in);
    std::size_t triangles = 0;
    // The triangulation itself: points (and constraint edges) in, the
    // super-triangle still in place, as CGAL's triangulations are timed.
    const Timing core = medianSeconds(reps,
                                      [&]
                                      {
                                          Trilace::Pipeline p(base);
                                          p.validate();
                                          p.triangulatePoints();
                                          p.insertConstraints();
                                          triangles = p.mesh.triangles.size();
                                      });
    printTiming(in.from.empty() ? "trilace_delaunay" : "trilace_constrained_delaunay",
                core, triangles);
    const Timing whole = medianSeconds(reps,
                                       [&]
                                       {
                                           Trilace::Pipeline p(base);
                                           p.run();
                                           triangles = p.mesh.triangles.size();
                                       });
    printTiming("trilace_pipeline", whole, triangles);
    return 0;
}
