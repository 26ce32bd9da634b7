// The SSE2 writers of 32-bit frames (pipeline_write_spans.h).
#include "gs/pipeline_write_spans.h"

namespace console::gs::pipeline {

FrameWriterFns FrameWriters32(int depth, int eq, bool blend, bool dither, bool masked)
{
    return FrameWriters<kFrame32>(depth, eq, blend, dither, masked);
}

WriteFn PlainQuadWrite32()
{
    return WriteSpanQuads<kFrame32, kNoDepth, kNoBlend, false, false>;
}

}  // namespace console::gs::pipeline
