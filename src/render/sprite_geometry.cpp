#include "render/sprite_geometry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace hv {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// Truncation toward zero into 16 bits; values that do not fit (and NaN) saturate, as the x87 store did with its
// "integer indefinite" value, instead of being undefined behaviour.
int16_t TruncToInt16(double value) {
    if (!(value > -32769.0)) return -32768;
    if (!(value < 32768.0)) return 32767;
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

int32_t ParseDecimal(const char* word) {
    errno = 0;
    long n = std::strtol(word, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// Sets a row's edge crossings, leaving what was worked out from them.
void SetEdges(SpanRow& s, int16_t xLeft, int16_t xRight, int32_t uLeft, int32_t vLeft, int32_t uRight, int32_t vRight) {
    s.xLeft = xLeft;
    s.xRight = xRight;
    s.uLeft = uLeft;
    s.vLeft = vLeft;
    s.uRight = uRight;
    s.vRight = vRight;
}

// Zeroes what a draw reads of a row besides its ends (an empty row's length and steps).
void ClearSteps(SpanRow& s) { s.length = s.u = s.v = s.du = s.dv = 0; }

// Empties the edge crossings of rows [first, limit).
void ClearSpans(SpriteGeometry* g, int32_t first, int32_t limit) {
    for (int32_t r = first; r < limit; ++r) SetEdges(g->spans[r], kSpanEmptyLeft, kSpanEmptyRight, 0, 0, 0, 0);
}

// The four edge scans of an upright quad (top and bottom edges level, the left and right ones plumb, the texture
// corners likewise in line, left of right) into a table whose rows below `rows` are empty, written in one pass with
// the values the scans leave: the top and bottom rows from the level edges, the rows between from the plumb ones
// (the left edge's texel column and the right's, one row position stepped as the edges step it). False for any
// other quad.
bool ScanUprightQuad(SpriteGeometry* g, int count, int32_t rows) {
    if (count != 4) return false;
    const int32_t yT = g->screenY[0], yB = g->screenY[2], xL = g->screenX[0], xR = g->screenX[1];
    if (g->screenY[1] != yT || g->screenY[3] != yB || g->screenX[3] != xL || g->screenX[2] != xR) return false;
    if (!(yT < yB) || !(xL < xR)) return false;
    const int16_t* tu = g->texU;
    const int16_t* tv = g->texV;
    if (tu[3] != tu[0] || tu[2] != tu[1] || tv[1] != tv[0] || tv[3] != tv[2]) return false;
    const int32_t uLeft = tu[0] * 65536, uRight = tu[1] * 65536;
    const int64_t n = static_cast<int64_t>(yB) - yT;
    const int64_t dvTex = static_cast<int64_t>(tv[2]) - tv[0];
    const int64_t vStep = std::llabs(n - dvTex) <= 1 ? 65536 : dvTex * 65536 / n;
    const int64_t vTop = static_cast<int64_t>(tv[0]) * 65536;
    const auto left = static_cast<int16_t>(xL), right = static_cast<int16_t>(xR);
    for (int32_t r = std::max<int32_t>(yT, 0), last = std::min<int32_t>(yB, rows); r < last; ++r) {
        const auto v = static_cast<int32_t>(vTop + vStep * (static_cast<int64_t>(r) - yT));
        SetEdges(g->spans[r], left, right, uLeft, v, uRight, v);
    }
    if (yB >= 0 && yB < rows) SetEdges(g->spans[yB], left, right, uLeft, tv[2] * 65536, uRight, tv[2] * 65536);
    return true;
}

}  // namespace

int QuadInit(SpriteGeometry* g, int32_t height, int32_t width) {
    const int32_t hw = width >> 1, hh = height >> 1;
    g->vertexCount = 4;
    g->width = width;
    g->height = height;
    g->vertices[0] = {static_cast<double>(-hw), static_cast<double>(hh), 0};
    g->vertices[1] = {static_cast<double>(hw), static_cast<double>(hh), 0};
    g->vertices[2] = {static_cast<double>(hw), static_cast<double>(-hh), 0};
    g->vertices[3] = {static_cast<double>(-hw), static_cast<double>(-hh), 0};
    const int16_t u1 = static_cast<int16_t>(width - 1), v1 = static_cast<int16_t>(height - 1);
    g->texU[0] = 0, g->texV[0] = 0;
    g->texU[1] = u1, g->texV[1] = 0;
    g->texU[2] = u1, g->texV[2] = v1;
    g->texU[3] = 0, g->texV[3] = v1;
    g->spare[0] = g->spare[1] = 0;
    g->rotationX = g->rotationY = g->rotationZ = 0;
    g->scaleX = 1000;
    g->scaleY = 1000;
    g->depth = 1000;
    g->spareDepth = 1000;
    g->pivotX = hw;
    g->pivotY = hh;
    return 1;
}

int QuadSetAnchor(const char* horizontal, const char* vertical, SpriteGeometry* g, int32_t width, int32_t height) {
    if (!horizontal || !vertical || !g) return 0;
    if (std::strlen(horizontal) > 15 || std::strlen(vertical) > 15) return 0;
    g->width = width;
    g->height = height;
    const double w = width, h = height;
    const double hw = width >> 1, hh = height >> 1;

    bool setH = true;
    double pivotX = 0, left = 0, right = 0;
    if (std::strncmp(horizontal, "left", 4) == 0) {
        pivotX = 0, left = 0, right = w;
    } else if (std::strncmp(horizontal, "right", 5) == 0) {
        pivotX = w, left = -w, right = 0;
    } else if (std::strncmp(horizontal, "center", 6) == 0) {
        pivotX = hw, left = -hw, right = hw;
    } else {
        const int32_t n = ParseDecimal(horizontal);
        if (n >= 0 && n <= width) {
            pivotX = n, left = -static_cast<double>(n), right = static_cast<double>(width) - n;
        } else {
            setH = false;
        }
    }
    if (setH) {
        g->pivotX = pivotX;
        g->vertices[0].x = g->vertices[3].x = left;
        g->vertices[1].x = g->vertices[2].x = right;
    }

    bool setV = true;
    double pivotY = 0, top = 0, bottom = 0;
    if (std::strncmp(vertical, "top", 3) == 0) {
        pivotY = 0, top = 0, bottom = -h;
    } else if (std::strncmp(vertical, "bottom", 6) == 0) {
        pivotY = h, top = h, bottom = 0;
    } else if (std::strncmp(vertical, "middle", 6) == 0) {
        pivotY = hh, top = hh, bottom = -hh;
    } else {
        const int32_t n = ParseDecimal(vertical);
        if (n >= 0 && n <= height) {
            pivotY = n, top = n, bottom = static_cast<double>(n) - height;
        } else {
            setV = false;
        }
    }
    if (setV) {
        g->pivotY = pivotY;
        g->vertices[0].y = g->vertices[1].y = top;
        g->vertices[2].y = g->vertices[3].y = bottom;
    }
    return 1;
}

void Mat4Identity(Mat4 m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

const double (*Mat4Copy(const Mat4 source, Mat4 destination))[4] {
    std::memcpy(destination, source, sizeof(double) * 16);
    return source;
}

const double (*Mat4Multiply(const Mat4 a, Mat4 result, const Mat4 b))[4] {
    double t[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += b[i][k] * a[k][j];
            t[i][j] = sum;
        }
    std::memcpy(result, t, sizeof t);
    return a;
}

void Mat4Translate(Mat4 m, double tx, double ty, double tz) {
    Mat4Identity(m);
    m[3][0] = tx;
    m[3][1] = ty;
    m[3][2] = tz;
}

void Mat4Scale(Mat4 m, double sx, double sy, double sz) {
    Mat4Identity(m);
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
}

void Mat4RotateEuler(Mat4 m, double x, double y, double z) {
    const double a = x * kDegreesToRadians, b = y * kDegreesToRadians, c = z * kDegreesToRadians;
    // Most sprites are not turned: cos(±0) is 1 and sin(±0) is that zero, without the library's work.
    const auto cosine = [](double t) { return t == 0 ? 1.0 : std::cos(t); };
    const auto sine = [](double t) { return t == 0 ? t : std::sin(t); };
    const double ca = cosine(a), sa = sine(a);
    const double cb = cosine(b), sb = sine(b);
    const double cc = cosine(c), sc = sine(c);
    double rx[4][4], ry[4][4], rz[4][4], rxy[4][4];
    Mat4Identity(rx);
    rx[1][1] = ca, rx[1][2] = -sa;
    rx[2][1] = sa, rx[2][2] = ca;
    Mat4Identity(ry);
    ry[0][0] = cb, ry[0][2] = sb;
    ry[2][0] = -sb, ry[2][2] = cb;
    Mat4Identity(rz);
    rz[0][0] = cc, rz[0][1] = -sc;
    rz[1][0] = sc, rz[1][1] = cc;
    // Row vectors: turning about x first means Rx on the left of the product.
    Mat4Multiply(ry, rxy, rx);
    Mat4Multiply(rz, m, rxy);
}

namespace {

struct DeferredTable {
    SpriteGeometry* geometry;  // null once taken back
    int32_t rows;
};

std::vector<DeferredTable>& DeferredTables() {
    static auto* const list = new std::vector<DeferredTable>;
    return *list;
}

// Projects the corners of the quad into screenX/screenY; false when the camera sits at a corner's depth, in which
// case the table has been emptied over `rows` already.
bool ProjectCorners(const CameraView* camera, SpriteGeometry* g, int32_t rows, int32_t x, int32_t y) {
    double rotX = g->rotationX, rotY = g->rotationY, rotZ = g->rotationZ;
    if (camera) {
        rotX -= camera->rotationX;
        rotY -= camera->rotationY;
        rotZ -= camera->rotationZ;
    }
    double r[4][4], s[4][4], t[4][4], rs[4][4], m[4][4];
    Mat4RotateEuler(r, rotX, rotY, rotZ);
    Mat4Scale(s, g->scaleX * 0.001, g->scaleY * 0.001, g->scaleZ * 0.001);
    if (camera) {
        Mat4Translate(t, static_cast<double>(x) - camera->x + g->pivotX, static_cast<double>(camera->y) - y - g->pivotY,
                      1000.0 - g->depth);
    } else {
        Mat4Translate(t, x + g->pivotX, -static_cast<double>(y) - g->pivotY, 1000.0);
    }
    Mat4Multiply(s, rs, r);
    Mat4Multiply(t, m, rs);

    const int count = g->vertexCount < 0 ? 0 : (g->vertexCount > 4 ? 4 : g->vertexCount);
    for (int i = 0; i < count; ++i) {
        const double px = g->vertices[i].x, py = g->vertices[i].y, pz = g->vertices[i].z;
        const double X = px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0];
        const double Y = px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1];
        const double Z = px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2];
        if (Z == 0.0) {
            // The camera sits exactly at the sprite's depth: there is no projection, so nothing is drawn.
            // Rows outside the known range are empty already; the range itself is kept (it still bounds the rows
            // below `rows`, whose spans are left as they were).
            int32_t first = 0, limit = 0;
            SpanRowRange(*g, &first, &limit);
            ClearSpans(g, first, limit < rows ? limit : rows);
            for (int32_t k = first; k < limit; ++k) ClearSteps(g->spans[k]);
            return false;
        }
        if (camera) {
            const double f = camera->z / Z;
            g->screenX[i] = TruncToInt16(f * X - (f - 1.0) * 400.0);
            g->screenY[i] = TruncToInt16(-f * Y - (f - 1.0) * 300.0);
        } else {
            g->screenX[i] = TruncToInt16(X * (1.0 / Z) * 1000.0);
            g->screenY[i] = TruncToInt16(-Y * (1.0 / Z) * 1000.0);
        }
    }
    return true;
}

int32_t TableRows(int32_t screenHeight) {
    return screenHeight < 0 ? 0 : (screenHeight > kSpanRows ? kSpanRows : screenHeight);
}

}  // namespace

void SpriteTransformProject(const CameraView* camera, SpriteGeometry* g, int32_t /*screenWidth*/, int32_t screenHeight,
                            int32_t x, int32_t y) {
    if (!g) return;
    ForgetDeferredEdgeTable(g);
    const int32_t rows = TableRows(screenHeight);
    if (ProjectCorners(camera, g, rows, x, y)) QuadBuildEdgeTable(g, rows);
}

void SpriteTransformProjectDeferred(const CameraView* camera, SpriteGeometry* g, int32_t /*screenWidth*/,
                                    int32_t screenHeight, int32_t x, int32_t y) {
    if (!g) return;
    const int32_t rows = TableRows(screenHeight);
    std::vector<DeferredTable>& list = DeferredTables();
    const size_t at = static_cast<size_t>(g->deferredSlot) - 1;
    bool waiting = g->deferredSlot > 0 && at < list.size() && list[at].geometry == g;
    if (waiting && list[at].rows != rows) {
        // Tables of other heights keep rows the shorter one leaves alone: the waiting one is built first.
        BuildDeferredEdgeTable(at);
        waiting = false;
    }
    if (!ProjectCorners(camera, g, rows, x, y)) {
        if (waiting) list[at].geometry = nullptr;
        g->deferredSlot = 0;
        return;
    }
    if (waiting) {
        list[at].rows = rows;
        return;
    }
    try {
        list.push_back(DeferredTable{g, rows});
    } catch (...) {
        g->deferredSlot = 0;
        QuadBuildEdgeTable(g, rows);  // no room to wait: built now
        return;
    }
    g->deferredSlot = static_cast<int32_t>(list.size());
}

size_t DeferredEdgeTableCount() { return DeferredTables().size(); }

void BuildDeferredEdgeTable(size_t i) {
    DeferredTable& entry = DeferredTables()[i];
    SpriteGeometry* g = entry.geometry;
    if (!g) return;
    entry.geometry = nullptr;
    g->deferredSlot = 0;
    QuadBuildEdgeTable(g, entry.rows);
}

void ClearDeferredEdgeTables() { DeferredTables().clear(); }

void ForgetDeferredEdgeTable(SpriteGeometry* g) {
    if (!g || g->deferredSlot <= 0) return;
    std::vector<DeferredTable>& list = DeferredTables();
    const size_t at = static_cast<size_t>(g->deferredSlot) - 1;
    // A copied header carries another table's place: only the table named there is taken back.
    if (at < list.size() && list[at].geometry == g) list[at].geometry = nullptr;
    g->deferredSlot = 0;
}

void QuadBuildEdgeTable(SpriteGeometry* g, int32_t rows) {
    ForgetDeferredEdgeTable(g);
    if (rows < 0) rows = 0;
    if (rows > kSpanRows) rows = kSpanRows;
    // Only rows inside the known range can hold anything; the rest are empty with zero length already.
    int32_t oldFirst = 0, oldLimit = 0;
    SpanRowRange(*g, &oldFirst, &oldLimit);
    ClearSpans(g, oldFirst, oldLimit < rows ? oldLimit : rows);
    if (g->texV[3] != g->texV[0] && g->screenY[0] == g->screenY[1] && g->screenY[1] == g->screenY[2] &&
        g->screenY[2] == g->screenY[3]) {
        return;  // the lengths of the old range are left as they were, so the range stands
    }
    const int count = g->vertexCount < 0 ? 0 : (g->vertexCount > 4 ? 4 : g->vertexCount);
    if (!ScanUprightQuad(g, count, rows)) {
        for (int i = 0; i < count; ++i) EdgeScan(g, i, i + 1 == count ? 0 : i + 1, rows);
    }

    // The edges wrote rows between the highest and lowest vertex only; rows of the old range at or below `rows` were
    // not cleared and keep their spans.
    int32_t newFirst = kSpanRows, newLimit = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t y = g->screenY[i];
        const int32_t lo = y < 0 ? 0 : (y > rows ? rows : y), hi = y + 1 > rows ? rows : y + 1;
        if (lo < newFirst) newFirst = lo;
        if (hi > newLimit) newLimit = hi;
    }
    if (oldLimit > rows) {
        const int32_t keptFirst = oldFirst > rows ? oldFirst : rows;
        if (keptFirst < newFirst) newFirst = keptFirst;
        if (oldLimit > newLimit) newLimit = oldLimit;
    }
    if (newLimit <= newFirst) newFirst = newLimit = 0;
    // Lengths are worked out again over both ranges: the old rows may have emptied, the new ones filled.
    int32_t first = newFirst, limit = newLimit;
    if (oldFirst < oldLimit) {
        first = newFirst < newLimit ? std::min(oldFirst, newFirst) : oldFirst;
        limit = newFirst < newLimit ? std::max(oldLimit, newLimit) : oldLimit;
    }
    // Neighbouring rows mostly share their extent and texture spans (all rows of an upright quad do), so the steps
    // of the last row worked out are reused while those stay the same.
    int32_t lastLength = 0, lastDu = 0, lastDv = 0;
    int64_t lastUSpan = 0, lastVSpan = 0;
    // Each row's entries are written once (an empty row's as zeros).
    for (int32_t r = first; r < limit; ++r) {
        SpanRow& s = g->spans[r];
        if (s.xLeft >= s.xRight) {
            ClearSteps(s);
            continue;
        }
        const int32_t length = s.xRight - s.xLeft;
        s.length = length;
        s.u = s.uLeft;
        s.v = s.vLeft;
        const int64_t uSpan = static_cast<int64_t>(s.uRight) - s.uLeft;
        const int64_t vSpan = static_cast<int64_t>(s.vRight) - s.vLeft;
        if (length != lastLength || uSpan != lastUSpan || vSpan != lastVSpan) {
            int32_t du = static_cast<int32_t>(uSpan / length);
            const int64_t texels = uSpan >> 16;
            if (du != 65536 && (length == g->width || length == g->width - 1) &&
                (texels == g->width || texels == g->width - 1)) {
                du = 65536;
            }
            lastLength = length, lastUSpan = uSpan, lastVSpan = vSpan;
            lastDu = du;
            lastDv = static_cast<int32_t>(vSpan / length);
        }
        s.du = lastDu;
        s.dv = lastDv;
    }
    g->spanRowsKnown = 1;
    g->spanFirst = newFirst;
    g->spanLimit = newLimit;
}

void EdgeScan(SpriteGeometry* g, int i, int j, int32_t rows) {
    const int32_t yi = g->screenY[i], yj = g->screenY[j];
    if ((yi < 0 && yj < 0) || (yi >= rows && yj >= rows)) return;
    if (yi == yj) {
        SpanRow& s = g->spans[yi];
        for (int e : {i, j}) {
            const int16_t x = g->screenX[e];
            if (x < s.xLeft) {
                s.xLeft = x;
                s.uLeft = g->texU[e] * 65536;
                s.vLeft = g->texV[e] * 65536;
            }
            if (x > s.xRight) {
                s.xRight = x;
                s.uRight = g->texU[e] * 65536;
                s.vRight = g->texV[e] * 65536;
            }
        }
        return;
    }
    const int top = yi < yj ? i : j, bottom = yi < yj ? j : i;
    const int32_t yS = g->screenY[top], yE = g->screenY[bottom];
    const int64_t n = yE - yS;
    const int64_t dvTex = static_cast<int64_t>(g->texV[bottom]) - g->texV[top];
    const int64_t xStep = (static_cast<int64_t>(g->screenX[bottom]) - g->screenX[top]) * 65536 / n;
    const int64_t uStep = (static_cast<int64_t>(g->texU[bottom]) - g->texU[top]) * 65536 / n;
    int64_t vStep = dvTex * 65536 / n;
    if (uStep == 0 && std::llabs(n - dvTex) <= 1) vStep = 65536;
    int64_t x = static_cast<int64_t>(g->screenX[top]) * 65536;
    int64_t u = static_cast<int64_t>(g->texU[top]) * 65536;
    int64_t v = static_cast<int64_t>(g->texV[top]) * 65536;
    // Rows above the table are stepped over in one go; the result is the same as stepping each of them.
    int32_t row = yS;
    if (row < 0) {
        const int64_t skip = -static_cast<int64_t>(row);
        x += xStep * skip, u += uStep * skip, v += vStep * skip;
        row = 0;
    }
    const int32_t last = yE < rows ? yE : rows;
    for (; row < last; ++row) {
        SpanRow& s = g->spans[row];
        const int16_t column = static_cast<int16_t>(x >> 16);
        if (column < s.xLeft) {
            s.xLeft = column;
            s.uLeft = static_cast<int32_t>(u);
            s.vLeft = static_cast<int32_t>(v);
        }
        if (column > s.xRight) {
            s.xRight = column;
            s.uRight = static_cast<int32_t>(u);
            s.vRight = static_cast<int32_t>(v);
        }
        x += xStep, u += uStep, v += vStep;
    }
}

}  // namespace hv
