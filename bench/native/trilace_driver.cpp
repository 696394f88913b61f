// The Trilace engine alone (no R) on a bench input file: Delaunay of the
// points, or with edges the constrained triangulation (points and edges), and
// the whole pipeline as triangulate() runs it (erase outside and holes, hole
// seeds), then that pipeline stage by stage, to say where its time goes.
// Prints "method wall-seconds cpu-seconds triangles" lines.
//
//   trilace_driver FILE [repetitions]
#include "Trilace/Pipeline.h"
#include "points_file.h"

#include <cstdio>
#include <vector>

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

/// Median wall and CPU seconds of each stage of the pipeline over `reps`
/// runs, and the triangles after it.
void printStages(const Trilace::PipelineInput& base, const int reps)
{
    typedef void (*Stage)(Trilace::Pipeline&);
    const struct
    {
        const char* name;
        Stage run;
    } stages[] = {
        {"trilace_stage_validate", [](Trilace::Pipeline& p) { p.validate(); }},
        {"trilace_stage_points", [](Trilace::Pipeline& p) { p.triangulatePoints(); }},
        {"trilace_stage_constraints",
         [](Trilace::Pipeline& p) { p.insertConstraints(); }},
        {"trilace_stage_removed",
         [](Trilace::Pipeline& p) { p.chooseRemovedTriangles(); }},
        {"trilace_stage_refine_finalize",
         [](Trilace::Pipeline& p)
         {
             p.refine();
             p.finalize();
         }},
    };
    const std::size_t n = sizeof stages / sizeof stages[0];
    std::vector<std::vector<double>> wall(n), cpu(n);
    std::vector<std::size_t> triangles(n);
    for(int r = 0; r < reps; ++r)
    {
        Trilace::Pipeline p(base);
        for(std::size_t k = 0; k < n; ++k)
        {
            const Timing t = secondsOf([&] { stages[k].run(p); });
            wall[k].push_back(t.wall);
            cpu[k].push_back(t.cpu);
            triangles[k] = p.mesh.triangles.size();
        }
    }
    for(std::size_t k = 0; k < n; ++k)
        printTiming(stages[k].name, Timing{median(wall[k]), median(cpu[k])},
                    triangles[k]);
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
    printStages(base, reps);
    return 0;
}
