// Routines of the scene graph that are not built yet, each with a body that does nothing: a request routine handles
// no node (0), a step or reset changes nothing (0), a query finds nothing. The code that builds one of them removes
// its body here, so a routine that is missing or defined twice fails the link.
#include "scene/match_request.h"
#include "scene/node_kinds.h"
#include "scene/scene_node.h"

namespace hv {

// animators, the rule-image transition and the afterimage trail
int FadeStep(SceneNode*) { return 0; }
int MoveStep(SceneNode*) { return 0; }
int ZoomStep(SceneNode*) { return 0; }
int RotateStep(SceneNode*) { return 0; }
int ShakeStep(SceneNode*) { return 0; }
int MaskTransitionStep(SceneNode*) { return 0; }
int FadeReset(SceneNode*) { return 0; }
int MoveReset(SceneNode*) { return 0; }
int ZoomReset(SceneNode*) { return 0; }
int RotateReset(SceneNode*) { return 0; }
int ShakeReset(SceneNode*) { return 0; }
int MaskTransitionReset(SceneNode*) { return 0; }
int NodeDrawTrail(SceneNode*) { return 0; }
int StartMove(SceneNode*, MatchRequest*) { return 0; }
int StartBezierMove(SceneNode*, MatchRequest*) { return 0; }
int StartFade(SceneNode*, MatchRequest*) { return 0; }
int StartZoom(SceneNode*, MatchRequest*) { return 0; }
int StartRotate(SceneNode*, MatchRequest*) { return 0; }
int StartShake(SceneNode*, MatchRequest*) { return 0; }
int StartTransition(SceneNode*, MatchRequest*) { return 0; }
int ApplyTrail(SceneNode*, MatchRequest*) { return 0; }

// request words
int NodeRequestCommon(SceneNode*, const char*) { return 0; }
int SpriteNodeRequest(SceneNode*, const char*) { return 0; }
int ProcessNodeRequest(SceneNode*, const char*) { return 0; }

// buttons
int ButtonUpdate(SceneNode*, MatchRequest*) { return 0; }
int ClearButtonActive(SceneNode*, MatchRequest*) { return 0; }

// scrollbars
int ScrollbarFree(ScrollbarRecord**) { return 0; }
int ApplyScrollbarBinding(SceneNode*, MatchRequest*) { return 0; }
double QueryScrollbarValue(const char*) { return 0.0; }

// position words
int NodeParsePosition(const char*, const char*, SceneNode*) { return 0; }

// setters
int ApplyChip(SceneNode*, MatchRequest*) { return 0; }
int ApplyEffect(SceneNode*, MatchRequest*) { return 0; }
int ApplySoundVolume(SceneNode*, MatchRequest*) { return 0; }
int ApplySoundPan(SceneNode*, MatchRequest*) { return 0; }
int ApplySoundFrequency(SceneNode*, MatchRequest*) { return 0; }
int ApplySoundLoop(SceneNode*, MatchRequest*) { return 0; }
int ApplyVertex(SceneNode*, MatchRequest*) { return 0; }
int ApplyShade(SceneNode*, MatchRequest*) { return 0; }
int ApplyTone(SceneNode*, MatchRequest*) { return 0; }
int ApplyComposite(SceneNode*, MatchRequest*) { return 0; }
int ApplyImage(SceneNode*, MatchRequest*) { return 0; }
int ApplyStream(SceneNode*, MatchRequest*) { return 0; }

// waits and scene queries
int TestActionRunning(SceneNode*, MatchRequest*) { return 0; }
int WaitForAction(const char*, int32_t, ScriptBlock*, int32_t, uint32_t) { return 0; }
int32_t QueryRemainTime(const char*) { return 0; }
int32_t QueryDurationTime(const char*) { return 0; }
Surface* FindNodeImage(const char*, const char*, int32_t) { return nullptr; }

}  // namespace hv
