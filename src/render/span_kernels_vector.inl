// Vector forms of the span kernels over a traits type V (V::T a register of V::kWidth pixels). Included inside an
// unnamed namespace after span_kernels_scalar.inl, which supplies the tails. Pixels are processed V::kWidth at a
// time from d[0]; kWidth is even, so the pairs stay those of the plain loops.
//
// Blends use d + (((s - d) * w) >> 8) == (d * (256 - w) + s * w) >> 8, which holds for all bytes and weights up to
// 255 and keeps every intermediate within an unsigned 16-bit lane.

template <class V, int B>
inline typename V::T VecWhole(typename V::T d, typename V::T s) {
    if constexpr (B == kBlendAlpha) return s;
    else if constexpr (B == kBlendAdd) return V::AddSat8(d, s);
    else return V::SubSat8(d, s);
}

template <class V, int B>
inline typename V::T VecWeighted(typename V::T d, typename V::T dl, typename V::T dh, typename V::T sl,
                                 typename V::T sh, typename V::T wl, typename V::T wh) {
    using T = typename V::T;
    if constexpr (B == kBlendAlpha) {
        const T c256 = V::Set16(256);
        const T rl = V::Srl16(V::Add16(V::Mul16(dl, V::Sub16(c256, wl)), V::Mul16(sl, wl)), 8);
        const T rh = V::Srl16(V::Add16(V::Mul16(dh, V::Sub16(c256, wh)), V::Mul16(sh, wh)), 8);
        return V::Pack16(rl, rh);
    } else {
        const T t = V::Pack16(V::Srl16(V::Mul16(sl, wl), 8), V::Srl16(V::Mul16(sh, wh), 8));
        if constexpr (B == kBlendAdd) return V::AddSat8(d, t);
        else return V::SubSat8(d, t);
    }
}

template <class V, int B, bool A, bool M, bool P>
void VecKernel(uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n, const SpanParams& p) {
    using T = typename V::T;
    constexpr int W = V::kWidth;
    int32_t i = 0;
    if constexpr (!A && !M && !P) {
        if constexpr (B == kBlendAlpha) {
            __builtin_memcpy(d, s, static_cast<size_t>(n) * 4);
            return;
        }
        for (; i + W <= n; i += W) V::Store(d + i, VecWhole<V, B>(V::Load(d + i), V::Load(s + i)));
        ScalarSpan<B, A, M, P>(d, s, m, i, n, p);
        return;
    }
    const T zero = V::Zero();
    const T op16 = V::Set16(static_cast<int16_t>(p.opacity));
    const T bgrMask = V::Set32(0x00FFFFFF);
    for (; i + W <= n; i += W) {
        const T s4 = V::Load(s + i);
        const T d4 = V::Load(d + i);
        T m4 = zero, skip = zero, whole = zero;
        const T a32 = V::Srl32(s4, 24);
        if constexpr (A) {
            const T z = V::Eq32(a32, zero);
            skip = V::And(z, V::PairSwap(z));
        }
        if constexpr (M) {
            m4 = V::Load(m + i);
            const T bgr = V::And(m4, bgrMask);
            const T z = V::Eq32(bgr, zero);
            skip = V::Or(skip, V::And(z, V::PairSwap(z)));
            if constexpr (!A && !P) {
                const T f = V::Eq32(bgr, bgrMask);
                whole = V::And(f, V::PairSwap(f));
            }
        }
        if constexpr (A && !M && !P) {
            const T f = V::Eq32(a32, V::Set32(255));
            whole = V::And(f, V::PairSwap(f));
        }
        if (V::AllSet(skip)) continue;
        const T wholeRes = VecWhole<V, B>(d4, s4);
        if (V::AllSet(whole)) {
            V::Store(d + i, wholeRes);
            continue;
        }
        const T sl = V::Lo8(s4, zero), sh = V::Hi8(s4, zero);
        const T dl = V::Lo8(d4, zero), dh = V::Hi8(d4, zero);
        T wl = zero, wh = zero;
        if constexpr (A) {
            wl = V::BroadcastAlpha16(sl);
            wh = V::BroadcastAlpha16(sh);
        }
        if constexpr (M) {
            const T ml = V::Lo8(m4, zero), mh = V::Hi8(m4, zero);
            if constexpr (A) {
                wl = V::Srl16(V::Mul16(wl, ml), 8);
                wh = V::Srl16(V::Mul16(wh, mh), 8);
            } else {
                wl = ml;
                wh = mh;
            }
        }
        if constexpr (P) {
            if constexpr (A || M) {
                wl = V::Srl16(V::Mul16(wl, op16), 8);
                wh = V::Srl16(V::Mul16(wh, op16), 8);
            } else {
                wl = wh = op16;
            }
        }
        const T r = VecWeighted<V, B>(d4, dl, dh, sl, sh, wl, wh);
        V::Store(d + i, V::Select(whole, wholeRes, V::Select(skip, d4, r)));
    }
    ScalarSpan<B, A, M, P>(d, s, m, i, n, p);
}

template <class V>
void VecSmoothKernel(uint32_t* d, const uint32_t* s, const uint32_t*, int32_t n, const SpanParams& p) {
    using T = typename V::T;
    constexpr int W = V::kWidth;
    const T zero = V::Zero();
    const T four = V::Set16(4), max255 = V::Set16(255);
    int32_t i = 0;
    for (; i + W <= n; i += W) {
        const T s4 = V::Load(s + i);
        const T d4 = V::Load(d + i);
        const T a32 = V::Srl32(s4, 24);
        const T f = p.dvNonZero ? V::Eq32(a32, V::Set32(251)) : V::Gt32(a32, V::Set32(250));
        const T whole = V::And(f, V::PairSwap(f));
        if (V::AllSet(whole)) {
            V::Store(d + i, s4);
            continue;
        }
        const T sl = V::Lo8(s4, zero), sh = V::Hi8(s4, zero);
        const T dl = V::Lo8(d4, zero), dh = V::Hi8(d4, zero);
        const T wl = V::Min16(V::Add16(V::BroadcastAlpha16(sl), four), max255);
        const T wh = V::Min16(V::Add16(V::BroadcastAlpha16(sh), four), max255);
        const T r = VecWeighted<V, kBlendAlpha>(d4, dl, dh, sl, sh, wl, wh);
        V::Store(d + i, V::Select(whole, s4, r));
    }
    ScalarSmoothSpan(d, s, i, n, p);
}

template <class V>
struct VecMakerFor {
    template <int B, bool A, bool M, bool P>
    struct Maker {
        static constexpr SpanKernel kernel = VecKernel<V, B, A, M, P>;
    };
};
