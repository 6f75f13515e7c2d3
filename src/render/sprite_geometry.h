// A sprite's transform header and the per-row span table it is projected into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/screen.h"

namespace hv {

inline constexpr int32_t kSpanRows = kScreenHeight;  // one span row per screen row
inline constexpr int16_t kSpanEmptyLeft = 32767;
inline constexpr int16_t kSpanEmptyRight = -32768;

struct Vertex3 {
    double x = 0, y = 0, z = 0;
};

// One screen row of a sprite: its edge crossings (texture positions 16.16; empty: xLeft 32767, xRight -32768), then
// what a draw reads with the ends, worked out from them: the pixels in the row (xRight - xLeft, 0 when empty), the
// 16.16 texture position at its first pixel and the step. A row's fields lie together, so a draw or a rebuild of a
// sprite's rows reads one run of memory.
struct SpanRow {
    int16_t xLeft = kSpanEmptyLeft;
    int16_t xRight = kSpanEmptyRight;
    int32_t uLeft = 0, vLeft = 0, uRight = 0, vRight = 0;
    int32_t length = 0, u = 0, v = 0, du = 0, dv = 0;
};

struct SpriteGeometry {
    int32_t vertexCount = 0;  // 4 quad, 3 triangle
    // Relative to the pivot, y up. Quad order: upper left, upper right, lower right, lower left (before rotation).
    Vertex3 vertices[4];
    int32_t width = 0, height = 0;
    int16_t texU[4] = {}, texV[4] = {};                   // texel column and row of each vertex
    int16_t screenX[4] = {}, screenY[4] = {};             // projected position of each vertex, y down
    double spare[2] = {};                                 // kept for the node save record; projection ignores them
    double depth = 0;                                     // distance term used with a camera
    int32_t rotationX = 0, rotationY = 0, rotationZ = 0;  // whole degrees
    int32_t scaleX = 0, scaleY = 0, scaleZ = 0;           // per mille
    double pivotX = 0, pivotY = 0;  // point of the image (pixels from its upper-left, y down) it turns and zooms about
    double spareDepth = 0;          // kept for the node save record; projection ignores it
    // When spanRowsKnown is 1, every row outside [spanFirst, spanLimit) holds an empty span and zero length, so a
    // rebuild or a draw need only visit those rows. A constructed geometry has an empty table (1, no rows); a zeroed
    // block reads 0: any row may hold a span. Kept with the header, which a frame's walk reads without the rows.
    int32_t spanRowsKnown = 1, spanFirst = 0, spanLimit = 0;
    // 1 + its place in the list of tables waiting to be built (SpriteTransformProjectDeferred); 0 when none waits.
    int32_t deferredSlot = 0;
    SpanRow spans[kSpanRows];
};

// The rows of the table that may hold a span: [*first, *limit) within [0, kSpanRows).
inline void SpanRowRange(const SpriteGeometry& g, int32_t* first, int32_t* limit) {
    const bool known = g.spanRowsKnown == 1 && g.spanFirst >= 0 && g.spanLimit <= kSpanRows;
    *first = known ? g.spanFirst : 0;
    *limit = known ? g.spanLimit : kSpanRows;
}

// What projection reads from a camera node: its current position and its rotation (whole degrees).
struct CameraView {
    int32_t x = 0, y = 0, z = 0;
    int32_t rotationX = 0, rotationY = 0, rotationZ = 0;
};

// Sets an upright quad of width x height around its centre, texture corners (0,0)..(w-1,h-1); 1.
int QuadInit(SpriteGeometry* geometry, int32_t height, int32_t width);
// Moves the pivot by an anchor word pair ("left"/"right"/"center" or a number; "top"/"bottom"/"middle" or a number)
// without moving the unrotated image. 0 for a null word or one longer than 15 characters.
int QuadSetAnchor(const char* horizontal, const char* vertical, SpriteGeometry* geometry, int32_t width,
                  int32_t height);
// Projects the quad for a sprite whose unrotated upper-left corner is at (x, y) and rebuilds the span table for
// `screenHeight` rows (at most 600). `screenWidth` is not used.
void SpriteTransformProject(const CameraView* camera, SpriteGeometry* geometry, int32_t screenWidth,
                            int32_t screenHeight, int32_t x, int32_t y);
void QuadBuildEdgeTable(SpriteGeometry* geometry, int32_t rows);

// The same projection with the span table built later: the corners (and so the sprite's bounds) are exact at once,
// the rows wait for BuildDeferredEdgeTable. Nothing may read the rows in between. A projection or build of the table
// meanwhile, or its release (ForgetDeferredEdgeTable), takes it back from the list. The list is the scene's, used
// under its lock; a table waits in it once, with the rows of its last projection.
void SpriteTransformProjectDeferred(const CameraView* camera, SpriteGeometry* geometry, int32_t screenWidth,
                                    int32_t screenHeight, int32_t x, int32_t y);
// How many places the list has (some may have been taken back).
size_t DeferredEdgeTableCount();
// Builds the table at place i if it still waits there, and takes it back. Places are independent: distinct ones may be
// built side by side.
void BuildDeferredEdgeTable(size_t i);
// Empties the list once every place has been built.
void ClearDeferredEdgeTables();
void ForgetDeferredEdgeTable(SpriteGeometry* geometry);
// Scan-converts the edge from endpoint i to endpoint j into the first `rows` rows of the table.
void EdgeScan(SpriteGeometry* geometry, int i, int j, int32_t rows);

// 4 x 4 matrices of doubles in rows; a point is the row vector (x, y, z, 1) on the left, translation in the last row.
using Mat4 = double[4][4];
void Mat4Identity(Mat4 m);
const double (*Mat4Copy(const Mat4 source, Mat4 destination))[4];
// result := B x A; returns A.
const double (*Mat4Multiply(const Mat4 a, Mat4 result, const Mat4 b))[4];
void Mat4Translate(Mat4 m, double tx, double ty, double tz);
void Mat4Scale(Mat4 m, double sx, double sy, double sz);
// Rotation about x, then y, then z (row vectors), degrees.
void Mat4RotateEuler(Mat4 m, double x, double y, double z);

}  // namespace hv
