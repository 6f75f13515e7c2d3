// Draw routines of effects that show their node as a set of piece sprites.
#include "render/effects.h"

namespace hv {
namespace {

// The node's opacity is written into each present piece before drawing, so a piece's own value is
// lost, even when the node's is 0. Empty slots are skipped. Opacity 255 picks drawFull, any other
// non-zero value drawPartial.
int DrawPieces(const Sprite* sprite, const ScreenBuffer* mask, Sprite* const* pieces, int count) {
    if (!sprite || !pieces) return 1;
    for (int i = 0; i < count; ++i) {
        Sprite* piece = pieces[i];
        if (!piece) continue;
        piece->opacity = sprite->opacity;
        if (piece->opacity == 0) continue;
        SpriteDrawRoutine draw = piece->opacity == 255 ? piece->drawFull : piece->drawPartial;
        if (draw) draw(piece, mask);
    }
    return 1;
}

}  // namespace

int ContainerDraw300(Sprite* sprite, const ScreenBuffer* mask, PieceSet300* state) {
    // A null state becomes a null piece list, which DrawPieces answers with 1.
    return DrawPieces(sprite, mask, state ? state->pieces : nullptr, kContainerPieces300);
}

int ContainerDraw2048(Sprite* sprite, const ScreenBuffer* mask, PieceSet2048* state) {
    return DrawPieces(sprite, mask, state ? state->pieces : nullptr, kContainerPieces2048);
}

}  // namespace hv
