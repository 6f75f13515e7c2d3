// Where the spiral takes each pixel from. Included inside an unnamed namespace by the plain fill and by its AVX2
// form (for the tails), so that each file has a private copy compiled for its own instruction set.

// The spiral's source for (c, r) of weight w; false when it lies outside the source.
inline bool SpiralSource(int32_t c, int32_t r, float w, float turn, int32_t centreX, int32_t centreY, float sourceWidth,
                         float sourceHeight, int32_t* sx, int32_t* sy) {
    const auto dx = static_cast<float>(c - centreX), dy = static_cast<float>(r - centreY);
    const auto cx = static_cast<float>(centreX), cy = static_cast<float>(centreY);
    const auto phi = static_cast<uint32_t>(static_cast<int32_t>(turn * w));
    const float cs = g_effectTables.cosine[phi & 255], sn = g_effectTables.sine[phi & 255];
    const float x = cx + dx * cs - dy * sn;
    const float y = cy + dx * sn + dy * cs;
    if (!(x >= 0.0f && x < sourceWidth && y >= 0.0f && y < sourceHeight)) return false;
    *sx = static_cast<int32_t>(x);
    *sy = static_cast<int32_t>(y);
    return true;
}
