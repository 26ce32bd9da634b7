// The SSE2 writers of 16-bit frames (pipeline_write_spans.h).
#include "gs/pipeline_write_spans.h"

namespace console::gs::pipeline {

FrameWriterFns FrameWriters16(int depth, int eq, bool blend, bool dither, bool masked)
{
    return FrameWriters<kFrame16>(depth, eq, blend, dither, masked);
}

}  // namespace console::gs::pipeline
