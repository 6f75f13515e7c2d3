// Scene nodes and layers: every thing the engine shows, plays or runs for a script is a named node in the tree of one
// layer (the name space of one script context). All routines here expect the scene lock held by the caller unless their
// comment says they take it themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/animator_blocks.h"

namespace hv {

struct Surface;
struct Sprite;
struct SpriteGeometry;
struct SoundChannel;
struct MovieObject;
struct TextLayout;
struct ScrollbarRecord;
struct AreaRecord;
struct ScreenBuffer;
struct ProcessAttachment;
struct CameraRecord;
struct SceneNode;

inline constexpr int kNodeNameSize = 128;       // name, scope, alias: at most 127 bytes and a NUL
inline constexpr int kNodeStatementSize = 512;  // creating statement
inline constexpr int kNodeEffectNameSize = 64;

// Per-frame and state routines of the slots. Results: 1 changed, 0 unchanged, or one of the state codes below.
using NodeRoutine = int (*)(SceneNode* node);
// Request-word handler: (node, keyword).
using NodeRequestRoutine = int (*)(SceneNode* node, const char* keyword);
// Offscreen drawing of mask textures: (own screen buffer, parent's screen buffer or null).
using NodeCustomDrawRoutine = int (*)(ScreenBuffer* own, const ScreenBuffer* parent);
// Draws the node's sprite: (sprite, the node's screen buffer as mask, its transition block as rule, its effect state).
// The default is NodeSpriteDraw (the renderer's SpriteDraw); a rule transition installs NodeSpriteDrawRule.
using SpriteDrawSlot = int (*)(Sprite* sprite, const ScreenBuffer* mask, TransitionBlock* rule, void* effectState);
// Effect end: flag 1 removes the effect at once.
using EffectEndRoutine = int (*)(SceneNode* node, int flag);

// State codes returned by slot routines.
inline constexpr int kNodeIdle = -1;
inline constexpr int kNodeErased = -2;
inline constexpr int kNodeHidden = -3;
inline constexpr int kNodeTextTyping = -4;
inline constexpr int kNodeTextFinished = -5;
inline constexpr int kNodeEffectWaiting = -6;

// Button state bits.
inline constexpr int32_t kButtonMouseOver = 0x10;
inline constexpr int32_t kButtonMouseLeft = 0x100;
inline constexpr int32_t kButtonPressed = 0x1000;
inline constexpr int32_t kButtonClicked = 0x10000;

// One zeroed heap block per node; fields in the order of the node save record's source.
struct SceneNode {
    char name[kNodeNameSize];
    char scope[kNodeNameSize];
    char alias[kNodeNameSize];  // global over the current display list; empty when unset
    char statement[kNodeStatementSize];
    int32_t hidden;
    int32_t locked;
    int32_t active;
    int32_t shown;
    int32_t disused;
    int32_t choice;
    int32_t buttonActive;
    int32_t buttonState;
    uint32_t nameCode;  // unsigned byte sum of name
    int32_t zOrder;
    uint32_t creationNo;
    uint32_t lastUpdate;  // host clock ms
    uint32_t savedId;
    uint32_t savedFocusUp, savedFocusDown, savedFocusLeft, savedFocusRight;
    int32_t reservedWord;
    int32_t inherit;
    int32_t saveable;
    int32_t layerId;
    uint32_t* glyphIds;  // ends with 0, owned
    int32_t cutTop, cutBottom;
    int32_t parentOffsetX, parentOffsetY, parentOffsetZ;
    int32_t posX, posY, posZ;

    FadeBlock fade;
    MoveBlock move;
    ZoomBlock zoom;
    RotateBlock rotate;
    ShakeBlock shake;
    TransitionBlock transition;
    TrailBlock trail;

    // Attachments; each record names its owner, and only the owner frees it (children borrow area, screen buffer and
    // camera from their parent).
    AreaRecord* area;
    ScreenBuffer* screenBuffer;
    Surface* image;
    Sprite* sprite;
    TextLayout* textWindow;  // the text window of a text node
    SoundChannel* sound;
    MovieObject* movie;
    ProcessAttachment* process;
    CameraRecord* camera;
    ScrollbarRecord* scrollbar;

    NodeRoutine fadeSlot;
    NodeRoutine zoomSlot;
    NodeRoutine moveSlot;
    NodeRoutine rotateSlot;
    NodeRoutine shakeSlot;
    NodeRoutine maskSlot;
    NodeRoutine movieSlot;
    NodeRoutine textSlot;
    NodeRoutine drawSlot;
    NodeRoutine enterSlot;
    NodeRequestRoutine requestSlot;
    NodeCustomDrawRoutine customDrawSlot;
    SpriteDrawSlot spriteDrawSlot;

    char effectName[kNodeEffectNameSize];
    void* effectState;
    NodeRoutine effectUpdate;
    EffectEndRoutine effectEnd;

    SceneNode* focusUp;
    SceneNode* focusDown;
    SceneNode* focusLeft;
    SceneNode* focusRight;

    SceneNode* parent;
    SceneNode* prev;
    SceneNode* next;
    SceneNode* firstChild;
};

struct SceneLayer {
    int32_t nodeCount;  // nodes ever created below the root; never decremented
    int32_t layerId;    // -1: the record is free
    SceneNode root;     // named "ROOT"
    SceneLayer* next;
    SceneLayer* prev;
};

// Layers. AddLayer and RemoveLayer take the scene lock themselves.
int AddLayer(int32_t layerId);
int RemoveLayer(int32_t layerId);
SceneLayer* FindLayer(int32_t layerId);  // null for -1 or an unknown id
SceneNode* LayerRoot(int32_t layerId);
SceneNode* LayerFirstNode(int32_t layerId);
int SetLayerFirstNode(int32_t layerId, SceneNode* node);
int IsRootNode(const SceneNode* node);
int32_t NodeRootId(const SceneNode* node);

// Tree.
SceneNode* CreateNodeByPath(int32_t layerId, const char* path);
SceneNode* AppendSiblingNode(SceneNode* node);
SceneNode* AppendChildNode(SceneNode* parent);
void InitNode(SceneNode* node);
SceneNode* FindNodeByPath(SceneNode* first, const char* path);
SceneNode* FindSibling(SceneNode* first, const char* level);
SceneNode* FindNodeByAlias(const char* text);
int NodeFullPath(const SceneNode* node, char* buffer, size_t size);
int DeleteNode(int32_t layerId, SceneNode* node);
void DeleteChildNodes(SceneNode* first);
void NodeDestroy(SceneNode* node);
void NodeDetachAll(SceneNode* node);
void NodeDropReferencesTo(SceneNode* holder, SceneNode* dying);
uint32_t NodeNameCode(const char* name);

// Persistent codes of slot routines (saves and waits): 0 for null or an unlisted routine, null for 0 or an unlisted code.
enum NodeRoutineCode : uint32_t {
    kCodeNodeStateIdle = 0x1001,
    kCodeNodeStateErase = 0x1002,
    kCodeNodeStateHidden = 0x1003,
    kCodeNodeStateTextDone = 0x1004,
    kCodeNodeDrawSprite = 0x2001,
    kCodeNodeTextUpdate = 0x2002,
    kCodeNodeDrawChild = 0x2003,
    kCodeMoveStep = 0x3001,
    kCodeFadeStep = 0x3002,
    kCodeZoomStep = 0x3003,
    kCodeRotateStep = 0x3004,
    kCodeShakeStep = 0x3005,
    kCodeMaskTransitionStep = 0x3006,
    kCodeNodeEnterDefault = 0x4001,
    kCodeAnyAction = 0x5001,  // a wait kind only: any action
    kCodeMovieFrameUpdate = 0x6001,
};
uint32_t NodeCallbackToCode(NodeRoutine routine);
NodeRoutine NodeCodeToCallback(uint32_t code);

// Fixed state routines.
int NodeStateIdle(SceneNode* node);      // -1
int NodeStateErase(SceneNode* node);     // shown := 1, -2
int NodeStateHidden(SceneNode* node);    // shown := 1, -3
int NodeStateTextDone(SceneNode* node);  // shown := 1, -5
// Default draw routine: the sprite through spriteDrawSlot when the node is active.
int NodeDrawSprite(SceneNode* node);
// Draw routine of mask textures: customDrawSlot with the node's and its parent's screen buffer.
int NodeDrawChild(SceneNode* node);
// The sprite-draw slot routines: SpriteDraw, and SpriteDrawRule through the block's rule map and ramp.
int NodeSpriteDraw(Sprite* sprite, const ScreenBuffer* mask, TransitionBlock* rule, void* effectState);
int NodeSpriteDrawRule(Sprite* sprite, const ScreenBuffer* mask, TransitionBlock* rule, void* effectState);
// Enter routine: drawSlot := NodeDrawSprite (NodeStateIdle with a custom draw), an erased text slot types again.
int NodeEnterDefault(SceneNode* node);

// The animators' step routines (the slots of a running animation), their resets (node teardown) and the afterimage
// trail's draw; the text window's and the movie's slots are the subsystems' own (scene/scene_links.h).
int FadeStep(SceneNode* node);
int MoveStep(SceneNode* node);
int ZoomStep(SceneNode* node);
int RotateStep(SceneNode* node);
int ShakeStep(SceneNode* node);
int MaskTransitionStep(SceneNode* node);
int FadeReset(SceneNode* node);
int MoveReset(SceneNode* node);
int ZoomReset(SceneNode* node);
int RotateReset(SceneNode* node);
int ShakeReset(SceneNode* node);
int MaskTransitionReset(SceneNode* node);
int NodeDrawTrail(SceneNode* node);
// Frees the trail's copies and resets every animator block (node teardown).
void NodeResetAnimators(SceneNode* node);
// The request words of the node kinds (the request slot).
int NodeRequestCommon(SceneNode* node, const char* keyword);
int SpriteNodeRequest(SceneNode* node, const char* keyword);
int ProcessNodeRequest(SceneNode* node, const char* keyword);

}  // namespace hv
