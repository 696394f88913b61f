// The harness runs the driver's own pipeline (src/Trilace/Pipeline.h) stage by
// stage; these are the names it and the invariants use for it.
#ifndef TRILACE_FUZZ_PIPELINE_H
#define TRILACE_FUZZ_PIPELINE_H

#include "Trilace/Pipeline.h"

namespace trilacefuzz
{

typedef Trilace::Triangulation<double> Mesh;
typedef Trilace::V2d<double> Point;
typedef Trilace::PipelineInput PipelineInput;
typedef Trilace::Pipeline Pipeline;

} // namespace trilacefuzz

#endif
