// Match requests: a scene operation fills one request and applies its routine to every node whose path matches a
// pattern. The operations take the scene lock themselves; the matching walks expect it held.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct Surface;
struct AreaRecord;
struct ScriptContext;
struct ScriptBlock;
struct MatchRequest;

inline constexpr int kPatternSize = 128;  // pattern and alias fields; longer texts are refused

using RequestRoutine = int (*)(SceneNode* node, MatchRequest* request);

struct MatchRequest {
    int32_t layerId;
    int32_t timeMs;
    int32_t word1, word2;  // packed shake amplitudes, transition levels or two effect numbers
    int32_t x, y;
    int32_t width, height;
    int32_t trailCount;
    int32_t trailFactor;  // per mille
    int32_t code;         // shade or tone
    int32_t period;       // shake period or transition softness
    int32_t input;        // focus input code, or the block cursor offset of DrawEffect
    const char* value;
    const char* xText;
    const char* yText;
    const char* zText;
    const char* pointList;
    const char* chipLeft;
    const char* chipTop;
    const char* chipWidth;
    const char* chipHeight;
    const char* vertexX;
    const char* vertexY;
    const char* loopWord;
    const char* tempo;
    const char* keyword;
    const char* effectName;
    int32_t flag;
    int32_t recurse;  // reach children whatever their inherit flag
    ScriptContext* context;
    ScriptBlock* block;
    char pattern[kPatternSize];
    char alias[kPatternSize];
    Surface* image;
    AreaRecord* area;
    SceneNode* node;
    void* waited;  // NodeRoutine of a wait (see scene_node.h)
    RequestRoutine routine;
};

// Copies text into a pattern or alias field; 0 (field emptied) when it does not fit.
int RequestSetPattern(MatchRequest* request, const char* pattern);

int ApplyToMatching(SceneNode* first, MatchRequest* request);
int ApplyToMatchingLevel(SceneNode* first, MatchRequest* request);

// Request routines of the scene graph itself.
int ReturnZero(SceneNode* node, MatchRequest* request);
int ApplyDelete(SceneNode* node, MatchRequest* request);
int ApplyAlias(SceneNode* node, MatchRequest* request);
int ApplyHide(SceneNode* node, MatchRequest* request);
int ApplyDisable(SceneNode* node, MatchRequest* request);
int ApplyInheritFlag(SceneNode* node, MatchRequest* request);
int ApplyChoiceFlag(SceneNode* node, MatchRequest* request);
int ApplyRequestKeyword(SceneNode* node, MatchRequest* request);
// The request word "Erase".
int NodeErase(SceneNode* node);

// Request routines defined with the animators, setters, buttons, effects and media.
int StartMove(SceneNode*, MatchRequest*);
int StartBezierMove(SceneNode*, MatchRequest*);
int StartFade(SceneNode*, MatchRequest*);
int StartZoom(SceneNode*, MatchRequest*);
int StartRotate(SceneNode*, MatchRequest*);
int StartShake(SceneNode*, MatchRequest*);
int StartTransition(SceneNode*, MatchRequest*);
int ApplyChip(SceneNode*, MatchRequest*);
int ApplyEffect(SceneNode*, MatchRequest*);
int ApplySoundVolume(SceneNode*, MatchRequest*);
int ApplySoundPan(SceneNode*, MatchRequest*);
int ApplySoundFrequency(SceneNode*, MatchRequest*);
int ApplySoundLoop(SceneNode*, MatchRequest*);
int ApplyVertex(SceneNode*, MatchRequest*);
int ApplyShade(SceneNode*, MatchRequest*);
int ApplyTone(SceneNode*, MatchRequest*);
int ApplyComposite(SceneNode*, MatchRequest*);
int ApplyScrollbarBinding(SceneNode*, MatchRequest*);
int ApplyTrail(SceneNode*, MatchRequest*);
int ApplyImage(SceneNode*, MatchRequest*);
int ApplyStream(SceneNode*, MatchRequest*);
int ButtonUpdate(SceneNode*, MatchRequest*);
int ClearButtonActive(SceneNode*, MatchRequest*);
int TestActionRunning(SceneNode*, MatchRequest*);
int WaitForAction(const char* pattern, int32_t layerId, ScriptBlock* block, int32_t timeoutMs, uint32_t kind);

// Scene queries: the remaining and whole time (ms) of what the node at `path` plays or animates (0 when nothing),
// and the image a node holds under `name` (null when none).
int32_t QueryRemainTime(const char* path);
int32_t QueryDurationTime(const char* path);
Surface* FindNodeImage(const char* name, const char* creatorPath, int32_t layerId);

// The one shape of the scene operations: the request (filled by the caller) gets the pattern and the routine, and the
// routine runs on every matching node of the layer under the scene lock. 0 for a missing or empty pattern, a pattern
// that does not fit its field, or a null routine; else 1. With `wait` (the animations), after the lock is released
// the operation waits for the started action as the wait word says (TRUE, or a number of ms; request->timeMs is the
// animation's time); with needsMatch it returns 0 when the routine handled no node.
struct SceneWait {
    uint32_t kind;  // the code of the step routine that runs the action (kCodeMoveStep, ...)
    const char* word;
    ScriptBlock* block;
    bool needsMatch;
};
int SceneApplyRequest(const char* pattern, int32_t layerId, MatchRequest* request, RequestRoutine routine,
                      const SceneWait* wait = nullptr);

// Scene operations: (pattern, layer, inputs) -> 0/1, thin wrappers that fill a request for SceneApplyRequest.
int SceneMove(const char* pattern, int32_t layerId, int32_t timeMs, const char* x, const char* y, const char* z,
              const char* tempo, const char* wait, ScriptBlock* block);
int SceneBezierMove(const char* pattern, int32_t layerId, int32_t timeMs, const char* points, const char* tempo,
                    const char* wait, ScriptBlock* block);
int SceneFade(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo,
              const char* wait, ScriptBlock* block);
int SceneZoom(const char* pattern, int32_t layerId, int32_t timeMs, const char* x, const char* y, const char* tempo,
              const char* wait, ScriptBlock* block);
int SceneRotate(const char* pattern, int32_t layerId, int32_t timeMs, const char* x, const char* y, const char* z,
                const char* tempo, const char* wait, ScriptBlock* block);
// start and end amplitudes packed x << 16 | y; period in ms per swing (at most 1000).
int SceneShake(const char* pattern, int32_t layerId, int32_t timeMs, int32_t startPacked, int32_t endPacked,
               int32_t period, const char* tempo, const char* wait, ScriptBlock* block);
int SceneDrawTransition(const char* pattern, int32_t layerId, int32_t timeMs, int32_t startLevel, int32_t endLevel,
                        int32_t softness, const char* ruleName, const char* tempo, const char* wait,
                        ScriptBlock* block);
int SceneSetChip(const char* pattern, int32_t layerId, const char* left, const char* top, const char* width,
                 const char* height);
int SceneRequest(const char* pattern, int32_t layerId, const char* keyword);
int SceneDrawEffect(const char* pattern, int32_t layerId, int32_t timeMs, int32_t number1, int32_t number2,
                    const char* effectName, const char* option, ScriptBlock* block, int32_t blockOffset);
int SceneSetVolume(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo);
int SceneSetPan(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo);
int SceneSetFrequency(const char* pattern, int32_t layerId, int32_t timeMs, const char* value, const char* tempo);
int SceneSetLoop(const char* pattern, int32_t layerId, const char* loopWord);
int SceneHideNodes(const char* pattern, int32_t layerId);
int SceneSetInherit(const char* pattern, int32_t layerId, int32_t flag);
int SceneSetChoiceFlag(const char* pattern, int32_t layerId, int32_t flag);
int SceneSetVertex(const char* pattern, int32_t layerId, const char* x, const char* y);
int SceneSetShade(const char* pattern, int32_t layerId, const char* word);
int SceneSetTone(const char* pattern, int32_t layerId, const char* word);
int SceneDisable(const char* pattern, int32_t layerId);
int SceneSetComposite(const char* pattern, int32_t layerId, int32_t x, int32_t y, Surface* image);
int SceneSetScrollbar(const char* pattern, int32_t layerId, const char* targetPath);
int SceneSetBlur(const char* pattern, int32_t layerId, int32_t flag, int32_t count, int32_t factor, int32_t lagMs);
int SceneSetImage(const char* pattern, int32_t layerId, Surface* image);
int SceneSetStream(const char* pattern, int32_t layerId, int32_t positionMs);
int SceneDelete(const char* pattern, int32_t layerId);
int SceneSetAlias(const char* alias, int32_t layerId, const char* targetPattern);
int SceneSetNextFocus(const char* nodePath, const char* direction, const char* targetPath, int32_t layerId);
int SceneClearButtonStates();
int SceneButtonInput(int32_t layerId, const char* path, ScriptBlock* block, int32_t pressed);

// Shade and tone keyword code: byte sum, bytes from 0x5A up counting 32 less; 0 for an empty or null word.
int32_t ShadeWordCode(const char* word);

}  // namespace hv
