// Vector form of the rule kernels over a traits type V (V::T a register of V::kWidth pixels). Included inside an
// unnamed namespace after rule_kernels_scalar.inl, which supplies the tails.
//
// Every weight and product stays within an unsigned 16-bit lane: (opacity x r) >> 8 and the later products of bytes
// are those of the plain loop, and the alpha blend uses d + (((s - d) x w) >> 8) == (d x (256 - w) + s x w) >> 8.

template <class V, int B, bool A, bool M>
void VecRuleKernel(uint32_t* d, const uint32_t* s, const uint32_t* m, const uint8_t* r, int32_t n, uint32_t opacity) {
    using T = typename V::T;
    constexpr int W = V::kWidth;
    const T zero = V::Zero();
    const T op16 = V::Set16(static_cast<int16_t>(opacity));
    const T c256 = V::Set16(256);
    const T c255 = V::Set16(255);
    const T low = V::Set32(255);
    int32_t i = 0;
    for (; i + W <= n; i += W) {
        const T r32 = V::LoadBytes32(r + i);
        if (V::AllZero(r32)) continue;  // weight 0 everywhere: nothing changes
        const T s4 = V::Load(s + i);
        const T d4 = V::Load(d + i);
        const T rr = V::Replicate8(r32);
        const T sl = V::Lo8(s4, zero), sh = V::Hi8(s4, zero);
        T wl = V::Srl16(V::Mul16(V::Lo8(rr, zero), op16), 8);
        T wh = V::Srl16(V::Mul16(V::Hi8(rr, zero), op16), 8);
        if constexpr (M) {
            const T mr = V::Replicate8(V::And(V::Load(m + i), low));
            wl = V::Srl16(V::Mul16(V::Lo8(mr, zero), wl), 8);
            wh = V::Srl16(V::Mul16(V::Hi8(mr, zero), wh), 8);
        }
        if constexpr (A) {
            wl = V::Srl16(V::Mul16(V::BroadcastAlpha16(sl), wl), 8);
            wh = V::Srl16(V::Mul16(V::BroadcastAlpha16(sh), wh), 8);
        } else {
            wl = V::Srl16(V::Mul16(c255, wl), 8);
            wh = V::Srl16(V::Mul16(c255, wh), 8);
        }
        const T dl = V::Lo8(d4, zero), dh = V::Hi8(d4, zero);
        T out;
        if constexpr (B == 0) {
            const T rl = V::Srl16(V::Add16(V::Mul16(dl, V::Sub16(c256, wl)), V::Mul16(sl, wl)), 8);
            const T rh = V::Srl16(V::Add16(V::Mul16(dh, V::Sub16(c256, wh)), V::Mul16(sh, wh)), 8);
            out = V::Pack16(rl, rh);
        } else {
            const T t = V::Pack16(V::Srl16(V::Mul16(sl, wl), 8), V::Srl16(V::Mul16(sh, wh), 8));
            out = B == 1 ? V::AddSat8(d4, t) : V::SubSat8(d4, t);
        }
        V::Store(d + i, out);
    }
    ScalarRuleSpan<B, A, M>(d, s, m, r, i, n, opacity);
}

template <class V>
struct VecRuleMakerFor {
    template <int B, bool A, bool M>
    struct Maker {
        static constexpr RuleSpanKernel kernel = VecRuleKernel<V, B, A, M>;
    };
};
