// Where the spiral and the ripple take each pixel from. Included inside an unnamed namespace by the plain fills and
// by their AVX2 forms (for the tails), so that each file has a private copy compiled for its own instruction set.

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

// The ripple's source for (c, r) at `distance` from the centre in direction `angle`; false when it lies outside.
inline bool RippleSource(int32_t c, int32_t r, float distance, uint8_t angle, int32_t phase, int32_t frequency,
                         int32_t amplitude, int32_t sourceWidth, int32_t sourceHeight, int32_t* sx, int32_t* sy) {
    const double wave = (static_cast<double>(distance) - phase) * frequency;
    const auto index = static_cast<uint32_t>(static_cast<int64_t>(wave)) & 255;
    const float t = g_effectTables.sine[index] * static_cast<float>(amplitude);
    const auto col = static_cast<int32_t>(g_effectTables.cosine[angle] * t + static_cast<float>(c));
    const auto row = static_cast<int32_t>(static_cast<float>(r) - g_effectTables.sine[angle] * t);
    if (!(col >= 0 && col < sourceWidth && row >= 0 && row < sourceHeight)) return false;
    *sx = col;
    *sy = row;
    return true;
}
