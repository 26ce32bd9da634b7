// The GPS map screen: the loaded city's streets as bands over a dark ground,
// a cursor the stick moves, six zoom steps and a line naming the street under
// the cursor with its distance.  Opened over the frozen game like the other
// screens; Select closes it.
#include "game/userintf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ZevEngine2/World.h"
#include "ZevEngine2/PS2/Bezier.h"
#include "ZevEngine2/PS2/Font.h"
#include "ZevEngine2/PS2/Platform.h"
#include "ZevEngine2/PS2/Render.h"
#include "ZevEngine2/PS2/Render2D.h"
#include "game/CityObjects.h"
#include "game/GameFlow.h"
#include "game/HUD.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/ProgramImages.h"
#include "game/QuadTree.h"
#include "game/Road.h"
#include "game/fbfx.h"

// Runs a street map as a menu callback: an update turns pad input into a centre, a cursor and a
// scale, then draws ground, roads, symbols and texts in that order. The view is limited to the
// loaded part of the world, and roads and symbols go through the same limiting so that they line
// up. The symbol pass also works out the world point under the cursor and the target text, which
// the text pass reads afterwards. That world point is carried into the next frame, where zooming
// pivots on it and the target test compares against it.
const float aMapScalePresets[NUM_MAP_ZOOMS] = {1000.0f, 820.0f, 640.0f, 460.0f, 280.0f, 100.0f};

// Rows are found by nLevel, not by index; missions 3 and 6, for example, have none and get the
// fallback colour in DrawMapIcons. The row with -1 must stay last, since the search stops only
// there or on a match.
const LevInfo aLevels[12] = {
    {0, 16, 128, 16, "The E.O.D. Station", nullptr},
    {1, 16, 128, 16, nullptr, "Tovin's Dojo"},
    {2, 0, 0, 0, nullptr, nullptr},
    {4, 16, 128, 16, "Race to the Red Lantern Bar!", "Red Lantern Bar"},
    {5, 128, 16, 16, nullptr, "Evil Thug"},
    {7, 128, 16, 16, nullptr, "Evil Thug"},
    {8, 16, 128, 16, "Drive to Dynasty Imports.", "Dynasty Imports"},
    {9, 16, 128, 16, "Drive to Dynasty Imports.", "Dynasty Imports"},
    {10, 0, 0, 0, nullptr, nullptr},
    {11, 0, 0, 0, nullptr, nullptr},
    {12, 128, 16, 16, nullptr, "Brusko"},
    {-1, 0, 0, 0, nullptr, nullptr},
};

// Texel rectangles in the icon texture, as x, y, width and height. The far edge is x plus width,
// so Map_Square runs from 32 to 63.
const Rect Map_Triangle{0, 0, 31, 31}, Map_Square{32, 0, 31, 31}, Map_Fist{0, 32, 31, 31},
    Map_Wheel{32, 32, 31, 31}, Map_Gun{64, 32, 31, 31}, Map_Cursor{0, 65, 62, 62};

namespace {

// Depth of the view for one unit of its width: a view 460 units wide shows about 340.7 units of
// depth.
constexpr float kMapAspect = 0.740741f;
// Turns world units into the miles that are printed: 1000 units read as 1.99 mi.
constexpr float kMilesPerUnit = 0.00198839f;
constexpr u32 kTopZ = 0xFFFFFF;
const Colour kGround(0, 12, 28, 128);

// Labels only. UI_NoData keeps the generic menu from making them selectable, so the buttons they
// name are read in GPSMenuCode.
const UISetup GPSItems[] = {
    {"MOVE", UI_NoData, nullptr, UI_GPSGuide, 0, 0, 0},   {"ZOOM +", UI_NoData, nullptr, UI_GPSGuide, 0, 0, 0},
    {"ZOOM -", UI_NoData, nullptr, UI_GPSGuide, 0, 0, 0}, {"ROUTE", UI_NoData, nullptr, UI_GPSGuide, 0, 0, 0},
    {"GOTO", UI_NoData, nullptr, UI_GPSGuide, 0, 0, 0},
};
// The 5 has to match the number of entries in GPSItems, because setting up and printing both loop
// on it.
const UIColSetup GPSColumns[] = {{64.0f, 116.0f, 32.0f, 5, GPSItems}};
// With false no item becomes selectable, so the generic menu's cursor finds no column here and the
// d-pad is free to pan the map.
const UIMenuSetup GPSMenuColumns[] = {{&GPSColumns[0], false}};

// The view the map shows for a wanted width and centre: the width limited to
// the loaded cells, the centre moved so that the whole view lies inside them.
struct MapView
{
    float width, depth;
    VectorPos centre;
    Cuboid box;
};
// Takes the smallest of the wanted width, the loaded width and the width whose depth still fits.
// With 600 by 370.37 units loaded and an aspect of 0.740741, a wanted 1000 becomes 500, because
// the depth is what runs out first.
MapView ClampView(float scale, float aspect, VectorPos centre)
{
    const Cuboid loaded = world.LoadedExtent();
    const float bw = std::max(0.0f, loaded.max[0] - loaded.min[0]);
    const float bd = std::max(0.0f, loaded.max[2] - loaded.min[2]);
    MapView v;
    v.width = std::min({scale, bw, bd / aspect});
    v.depth = v.width * aspect;
    const float hx = v.width * 0.5f, hz = v.depth * 0.5f;
    // The inner max keeps the upper bound from falling below the lower one, which rounding could
    // cause when the view fills the whole loaded width; std::clamp is undefined for reversed
    // bounds.
    const float cx = std::clamp(centre[0], loaded.min[0] + hx, std::max(loaded.min[0] + hx, loaded.max[0] - hx));
    const float cz = std::clamp(centre[2], loaded.min[2] + hz, std::max(loaded.min[2] + hz, loaded.max[2] - hz));
    v.centre = VectorPos(cx, 0.0f, cz);
    // The height range is made huge so that height never decides whether something is on the map.
    v.box = Cuboid(VectorPos(cx - hx, -1.0e6f, cz - hz), VectorPos(cx + hx, 1.0e6f, cz + hz));
    return v;
}

float HorizontalDistance(const VectorPos& a, const VectorPos& b)
{
    // Height is left out, so a target on a bridge straight above counts as distance 0.
    return ee::hypot(a[0] - b[0], a[2] - b[2]);
}

// Without a player object the origin stands in, so callers need no null test of their own.
VectorPos PlayerPosition()
{
    return dace != nullptr ? VectorPos(dace->GetWorldMatrix().GetTrans()) : VectorPos(0.0f, 0.0f, 0.0f);
}

}  // namespace

const UIScreenSetup GPSMenu = {::GPSMenuCode, "[GPS]", 32.0f, 32.0f, 1, GPSMenuColumns};

// The screen table holds a plain function pointer, which cannot point at a member function, so
// this passes the call on to the one UI object.
void GPSMenuCode(UIMenu* menu, UIItem* item, UIAction action, void* data)
{
    UI.GPSMenuCode(menu, item, action, data);
}

// ---------------------------------------------------------------- roads

void DrawStripRoad(Render2D& r2d, const Matrix& map, const RoadSeg& seg, float minWidth, float maxWidth,
                   float pixelsPerUnit, Colour colour)
{
    if (seg.type == nullptr)
        return;
    // The cross-section runs from a negative x at point 0 to a positive x at iRightEdge; the
    // larger of the two distances from the centre line is the half width. Edges at -3 and 3.5 give
    // 3.5.
    const float hw = std::max(seg.type->vXSect[seg.type->iRightEdge][0], -seg.type->vXSect[0][0]);
    // Both limits are inclusive, so a road of exactly 3.0 passes in two neighbouring bands and the
    // one drawn later covers the other.
    if (hw < minWidth || hw > maxWidth)
        return;
    Bezier curve = RoadCurve(seg);
    Bezier b0, b1;
    curve.Split(b0, b1);
    // Splitting gives two curves of four control points that share the middle one, so b1.c0 is
    // left out and seven remain. The band follows these control points rather than sampled points
    // of the curve, which is closer than the four unsplit ones would be.
    const Vector* pts[7] = {&b0.c0, &b0.c1, &b0.c2, &b0.c3, &b1.c1, &b1.c2, &b1.c3};
    float px[7], py[7];
    for (int i = 0; i < 7; i++) {
        const VectorPos s = map * VectorPos((*pts[i])[0], (*pts[i])[1], (*pts[i])[2]);
        px[i] = s[0];
        py[i] = s[1];
    }
    float nx[7], ny[7];
    for (int k = 0; k < 6; k++) {
        const float dx = px[k + 1] - px[k], dy = py[k + 1] - py[k];
        const float len = ee::hypot(dx, dy);
        // Coincident points (a very short road at this scale) give no side.
        const float f = len > 0.0f ? hw * pixelsPerUnit / len : 0.0f;
        // The segment turned by a right angle and scaled to the half width in pixels. A step of
        // (3, 4) with a half width of 10 pixels gives f = 2 and the offset (8, -6), which is again
        // 10 long.
        nx[k] = dy * f;
        ny[k] = -dx * f;
    }
    // The last point starts no segment, so it borrows the side of the one that ends there.
    nx[6] = nx[5];
    ny[6] = ny[5];
    r2d.SetColour(colour);
    r2d.Begin(PRIM_TRISTRIP);
    for (int i = 0; i < 7; i++) {
        // One vertex on either side of the centre line per point: 14 vertices make a strip of 12
        // triangles.
        r2d.SetVertex(px[i] + nx[i], py[i] + ny[i], kTopZ);
        r2d.SetVertex(px[i] - nx[i], py[i] - ny[i], kTopZ);
    }
    r2d.End();
    // The low three bits are the primitive type. DrawSpriteRot ORs its own type into prim_reg, so
    // bits left over from a strip would turn it into another primitive.
    r2d.prim_reg &= ~7u;
}

void Draw2DRoadStrips(Render2D& r2d, const Cuboid& area, const Matrix& map, float minWidth, float maxWidth,
                      float pixelsPerUnit, Colour colour)
{
    Cuboid flat = area;
    flat.min[1] = flat.max[1] = 0.0f;
    // The tree is searched by node and the roads of a node found are not tested one by one, so
    // some may reach outside the area.
    for (Visible2D v(flat, QN_ROADSEGS); *v; ++v) {
        const QuadNode* node = *v;
        for (int i = 0; i < node->nRoadSegs; i++)
            DrawStripRoad(r2d, map, node->roadsegs[i], minWidth, maxWidth, pixelsPerUnit, colour);
    }
}

void UserInterface::DrawMapScreenMap(Render2D& r2d, float* scale, float aspect, VectorPos* centre, Rectf& rect)
{
    const MapView v = ClampView(*scale, aspect, *centre);
    *centre = v.centre;
    // Writes the limited width back, so that later zooming starts from what is really shown. A
    // difference of up to 2.5 units is left alone: 460 stays 460 when 459 fits, but becomes 400
    // when only 400 fits.
    if (v.width < *scale - 2.5f)
        *scale = v.width;
    // With nothing loaded the width is 0, and the division for ppu below must not be reached.
    if (v.width <= 0.0f)
        return;
    const Matrix frame(Vector(-1.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f, 0.0f),
                       Vector(v.centre, 1.0f));
    const Rect r{s16(rect.x), s16(rect.y), s16(rect.w), s16(rect.h)};
    const Matrix map = CalcMapMatrix(r, frame, VectorDir(v.width * 0.5f, 0.0f, v.depth * 0.5f));
    // Sets only the thickness of the bands; their positions come from the matrix. In a view 100
    // units wide a half width of 3.8 becomes 12.16 pixels on either side.
    const float ppu = 320.0f / v.width;

    r2d.SetTextureOff();
    r2d.SetAlpha(ALPHA_BLEND);
    // Narrow roads fade in while zooming closer: none at 900 units and above, half at 850, full
    // from about 800 down.
    const int a = std::clamp(int((900.0f - v.width) * 2.56f), 0, 256);
    if (a >= 5) {
        // Fades by mixing towards the ground colour (0, 12, 28) instead of lowering the alpha, so
        // overlapping bands do not add up to brighter spots. At a = 128 the red 0x40 becomes 32.
        // The numbers have to follow kGround if that changes.
        auto mix = [a](int road, int ground) { return u8((road * a + ground * (256 - a)) / 256); };
        Draw2DRoadStrips(r2d, v.box, map, 0.0f, 3.0f, ppu, Colour(mix(0x40, 0), mix(0x40, 12), mix(0x50, 28), 128));
    }
    Draw2DRoadStrips(r2d, v.box, map, 3.0f, 3.8f, ppu, Colour(0x60, 0x60, 0x70, 128));
    // Widest roads come last so that they lie over the narrower ones at crossings.
    Draw2DRoadStrips(r2d, v.box, map, 3.8f, 100.0f, ppu, Colour(0x80, 0x80, 0x90, 128));
}

// ---------------------------------------------------------------- symbols

void UserInterface::DrawSpriteRot(Render2D& r2d, VectorXY Pos, VectorXY Dir, VectorXY Ctr, const Rectf& Icon,
                                  Colour col)
{
    // Dir is where the texture's x axis points on screen, and its length is also the sprite's
    // scale. (1, 0) draws it upright at full size.
    const float dx = Dir[0], dy = Dir[1];
    const float px = -dy, py = dx;   // texture y on screen
    // Steps back from Pos by the pivot Ctr, given in texels, to find the first corner. Pos (100,
    // 100), Dir (1, 0) and Ctr (16, 16) put it at (84, 84).
    const float x0 = Pos[0] - (dx * Ctr[0] + px * Ctr[1]), y0 = Pos[1] - (dy * Ctr[0] + py * Ctr[1]);
    const float x1 = x0 + dx * Icon.w, y1 = y0 + dy * Icon.w;
    const float x2 = x1 + px * Icon.h, y2 = y1 + py * Icon.h;
    const float x3 = x0 + px * Icon.h, y3 = y0 + py * Icon.h;
    // The drawer's texel form puts the coordinates on texel centres.
    const float u0 = Icon.x, v0 = Icon.y, u1 = Icon.x + Icon.w, v1 = Icon.y + Icon.h;
    Vertex2Dtex fan[4];
    // The corners must go round the outline in order, as a fan is built from the first one.
    const float c[4][4] = {{x0, y0, u0, v0}, {x1, y1, u1, v0}, {x2, y2, u1, v1}, {x3, y3, u0, v1}};
    for (int i = 0; i < 4; i++) {
        fan[i].x = c[i][0];
        fan[i].y = c[i][1];
        fan[i].u = c[i][2];
        fan[i].v = c[i][3];
    }
    r2d.SetTextureMode(TEXMODE_MODULATE);
    r2d._Draw(r2d.prim_reg | PRIM_TME | PRIM_FST | u32(PRIM_TRIFAN), 0.0f, 0.0f, kTopZ, col, fan, 4);
    r2d.prim_reg &= ~7u;
}

// A triangle wave over 32 counts: 64 at 0, 0 at 16, 32 at 24. Added to a table colour of at most
// 128 it stays within a byte.
int TargetPulse(int Counter)
{
    return 4 * std::abs(16 - Counter % 32);
}

float MapSymbolScale(float width)
{
    // Full size up to a view of 320 units, 0.8 at 400, and no smaller than 0.7 from about 457 on.
    return std::clamp(320.0f / width, 0.7f, 1.0f);
}

// MapExt must be the limited view the roads were drawn with, or the symbols slip against the
// streets. Leaves CurseScreen, CurseWorld, CurseDist and the target text behind for the cursor
// beams and MapInfoText.
void UserInterface::DrawMapIcons(Cuboid& MapExt, Rectf& DrawRect, int Counter)
{
    GameController* gc = g_pgcTest;
    const VectorPos& mn = MapExt.min;
    const VectorPos& mx = MapExt.max;
    const float ew = mx[0] - mn[0], ed = mx[2] - mn[2];
    if (ew <= 0.0f || ed <= 0.0f)
        return;
    auto screen = [&](const VectorPos& p) {
        // World z grows up the screen while pixel rows grow downwards, hence the 1 minus.
        return VectorXY(DrawRect.x + DrawRect.w * (p[0] - mn[0]) / ew, DrawRect.y + DrawRect.h * (1.0f - (p[2] - mn[2]) / ed));
    };
    auto onMap = [&](const VectorPos& p) {
        // Tests height 0 rather than the point's own height.
        return p[0] >= mn[0] && p[0] <= mx[0] && 0.0f >= mn[1] && 0.0f <= mx[1] && p[2] >= mn[2] && p[2] <= mx[2];
    };
    const Rectf tri{float(Map_Triangle.x), float(Map_Triangle.y), float(Map_Triangle.w), float(Map_Triangle.h)};

    Render2D r2d;
    r2d.Open(therenderer);
    auto edgeArrow = [&](const VectorPos& p, Colour col) {
        const VectorPos c = MapExt.Centre();
        float ddx = p[0] - c[0], ddz = p[2] - c[2];
        const float ex = ew * 0.5f, ez = ed * 0.5f;
        // Shortens the offset to the map's edge, first in x and then in z, scaling both parts so
        // that the direction is kept. With half extents 100 and 74, (200, 200) becomes (100, 100)
        // and then (74, 74).
        if (ddx > ex || ddx < -ex) {
            const float f = (ddx > ex ? ex : -ex) / ddx;
            ddx *= f;
            ddz *= f;
        }
        if (ddz > ez || ddz < -ez) {
            const float f = (ddz > ez ? ez : -ez) / ddz;
            ddx *= f;
            ddz *= f;
        }
        const float l = ee::hypot(ddx, ddz);
        if (l <= 0.0f)
            return;
        // Turns the icon so that its top faces the point. For a point due east Dir is (0, 1), the
        // texture's y runs to the left and its top therefore to the right.
        DrawSpriteRot(r2d, screen(VectorPos(c[0] + ddx, 0.0f, c[2] + ddz)), VectorXY(ddz / l, ddx / l),
                      VectorXY(16.0f, 24.0f), tri, col);
    };

    const LevInfo* row = nullptr;
    if (gc != nullptr)
        for (const LevInfo* l = aLevels; l->nLevel != -1; l++)
            if (l->nLevel == gc->i16CurrMission) {
                row = l;
                break;
            }
    // Cleared on every pass, so the street name comes back once the cursor leaves the target.
    zsTargetInfo = nullptr;
    r2d.SetTexture(&IconsMapTexture(), TEXMODE_MODULATE);
    r2d.SetAlpha(ALPHA_BLEND);

    const VectorPos player = PlayerPosition();
    const Colour white(255, 255, 255, 128);
    if (onMap(player)) {
        const Matrix m = dace != nullptr ? dace->GetWorldMatrix() : Matrix(true);
        const float s = MapSymbolScale(ew);
        const float l = ee::hypot(m.x[0], m.x[2]);
        // Built from the player's own x axis, with z negated for the screen. If that axis stands
        // upright it has no direction on the map and the arrow is drawn unturned.
        const VectorXY dir = l > 0.0f ? VectorXY(m.x[0] / l * s, -m.x[2] / l * s) : VectorXY(s, 0.0f);
        DrawSpriteRot(r2d, screen(player), dir, VectorXY(16.0f, 24.0f), tri, white);
    } else {
        edgeArrow(player, white);
    }

    MapDisplay* hud = gc != nullptr ? gc->pmd : nullptr;
    const bool hasTarget = hud != nullptr && ((hud->flags & 1) || hud->rcoTarget.p != nullptr);
    if (hasTarget) {
        // A fixed target point wins over a target object. The object is only followed when
        // hasTarget has already found it non-null.
        const VectorPos target = (hud->flags & 1) ? hud->vpStaticTarget : hud->rcoTarget->GetWorldPos();
        TargetDist = HorizontalDistance(player, target);
        // Compares in pixels, so the catch radius is the same at any zoom: in a view of 320 units
        // on 640 pixels, 16 pixels are 8 units. CurseWorld is not yet updated here and still holds
        // the earlier cursor point.
        if (row != nullptr && HorizontalDistance(target, CurseWorld) * DrawRect.w / ew < 16.0f)
            zsTargetInfo = const_cast<char*>(row->zsTargetInfo);
        const int k = TargetPulse(Counter);
        const int r = row != nullptr ? row->TargetR : 16, g = row != nullptr ? row->TargetG : 127,
                  b = row != nullptr ? row->TargetB : 16;
        const Colour col(u8(r + k), u8(g + k), u8(b + k), 120);
        if (onMap(target)) {
            const Rectf sq{float(Map_Square.x), float(Map_Square.y), float(Map_Square.w), float(Map_Square.h)};
            DrawSpriteRot(r2d, screen(target), VectorXY(1.0f, 0.0f), VectorXY(16.0f, 16.0f), sq, col);
        } else {
            edgeArrow(target, col);
        }
    }

    const Colour yellow(255, 255, 64, 128);
    if (gc != nullptr) {
        const Rectf fist{float(Map_Fist.x), float(Map_Fist.y), float(Map_Fist.w), float(Map_Fist.h)};
        for (int i = 0; i < 4; i++) {
            const VectorPos& p = gc->rvpSubGames[i];
            // The first all-zero entry ends the list, so used entries must stand together at the
            // front.
            if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f)
                break;
            if (onMap(p))
                DrawSpriteRot(r2d, screen(p), VectorXY(1.0f, 0.0f), VectorXY(16.0f, 16.0f), fist, yellow);
        }
        const Rectf gun{float(Map_Gun.x), float(Map_Gun.y), float(Map_Gun.w), float(Map_Gun.h)};
        for (int i = 0; i < 8; i++) {
            Object* o = gc->rvpSubMissionTargets[i];
            // Likewise, the first null ends the list.
            if (o == nullptr)
                break;
            const VectorPos p = o->GetWorldPos();
            if (onMap(p))
                DrawSpriteRot(r2d, screen(p), VectorXY(1.0f, 0.0f), VectorXY(16.0f, 16.0f), gun, yellow);
        }
    }

    CurseScreen = VectorXY(DrawRect.x + MapCursor[0], DrawRect.y + MapCursor[1]);
    const Rectf cur{float(Map_Cursor.x), float(Map_Cursor.y), float(Map_Cursor.w), float(Map_Cursor.h)};
    DrawSpriteRot(r2d, CurseScreen, VectorXY(1.0f, 0.0f), VectorXY(32.0f, 32.0f), cur, white);
    // The inverse of screen(): with 320 units across 640 pixels, a cursor at 152 lies 76 units
    // from the left edge.
    CurseWorld[0] = mn[0] + ew * MapCursor[0] / DrawRect.w;
    CurseWorld[2] = mx[2] - ed * MapCursor[1] / DrawRect.h;
    CurseDist = HorizontalDistance(player, CurseWorld);
    r2d.Close(therenderer);
    r2d.texture = nullptr;
}

int ButtonGlyphRow(char letter)
{
    // Gives the top texel row of the glyph. Some glyphs answer to two letters, and an unknown
    // letter gets the glyph at row 0.
    switch (letter) {
    case 's': return 31;
    case 'c': case 'o': return 62;
    case 'x': return 93;
    case 'a': case 't': return 125;
    default: return 0;
    }
}

void UserInterface::DrawButtonIcons(float xOffs, float yOffs, float* Pos, char* Buttons, int nButtons)
{
    if (nButtons <= 0)
        return;
    Render2D r2d;
    r2d.Open(therenderer);
    r2d.SetTexture(&IconsButtonsTexture(), TEXMODE_DECAL);
    r2d.SetAlpha(ALPHA_BLEND);
    r2d.SetAntiAlias(true);
    r2d.SetAlphaTest(ALPHATEST_GREATER, 0, ALPHAFAIL_KEEP);
    for (int i = 0; i < nButtons; i++) {
        // Pos holds x and y in pairs, so it needs 2 * nButtons floats; button 1 reads Pos[2] and
        // Pos[3].
        const float x = xOffs + Pos[2 * i], y = yOffs + Pos[2 * i + 1];
        const float r = float(ButtonGlyphRow(Buttons[i]));
        r2d.DrawSprite(Rectf{x, y, 28.0f, 28.0f}, Rectf{0.0f, r, 28.0f, 28.0f}, kTopZ);
    }
    r2d.Close(therenderer);
    r2d.texture = nullptr;
}

// ---------------------------------------------------------------- the screen

void UserInterface::MapInfoText(UIMenu* menu)
{
    char line[128];
    if (zsTargetInfo != nullptr) {
        snprintf(line, sizeof line, "|%s > %.2f mi|", zsTargetInfo, TargetDist * kMilesPerUnit);
    } else {
        // Off the roads LastStreetID is kept, so the line goes on naming the last street the
        // cursor touched.
        if (const RoadSeg* seg = FindRoadSeg(CurseWorld))
            LastStreetID = seg->id;
        int len = 0;
        const char* name = LastStreetID >= 0 ? world.GetRoadName(len, LastStreetID) : nullptr;
        // The name is printed by its length, and an empty one stands in when there is no street
        // yet.
        snprintf(line, sizeof line, "|%.*s > %.2f mi|", name != nullptr ? len : 0, name != nullptr ? name : "",
                 CurseDist * kMilesPerUnit);
    }
    if (g_pGUIFont == nullptr)
        return;
    Render2D r2d;
    r2d.Open(therenderer);
    r2d.SetColour(Colour(0, 12, 28, u8(menu->Alpha * 128.0f)));
    g_pGUIFont->Print(r2d, 176.0f + menu->OffsX, 32.0f + menu->OffsY, 0.0f, line, -1);
    snprintf(line, sizeof line, "|Press SELECT to continue | zoom %dx|", ZoomLevel + 1);
    g_pGUIFont->Print(r2d, 32.0f + menu->OffsX, 408.0f + menu->OffsY, 0.0f, line, -1);
    r2d.Close(therenderer);
}

// The zoom level a Circle (out) or Square (in) press aims at from the scale.
int NextZoomLevel(float scale, bool zoomIn)
{
    if (!zoomIn) {
        // A scale within 50 of a preset counts as being on it, so a press goes to the next one.
        // From 280 the test first holds at l = 4 (230 < 280) and gives level 3, which is 460.
        for (int l = 1; l < NUM_MAP_ZOOMS; l++)
            if (aMapScalePresets[l] - 50.0f < scale)
                return l - 1;
        return NUM_MAP_ZOOMS - 1;
    }
    // The same margin upwards, searched from the closest level: 460 is not below 330 but is below
    // 510, which gives level 4, 280. From 1000 no test holds and level 1 is left.
    for (int l = NUM_MAP_ZOOMS - 1; l >= 2; l--)
        if (scale < aMapScalePresets[l - 1] + 50.0f)
            return l;
    return 1;
}

void UserInterface::GPSMenuCode(UIMenu* menu, UIItem* item, UIAction action, void*)
{
    if (item != nullptr) {
        if (action == UI_Init)
            item->DrawBars = false;
        return;
    }
    if (action == UI_Init) {
        // Kept for UI_Exit, which puts it back.
        save_vsyncperdraw = vsyncperdraw;
        vsyncperdraw = 1;
        MapCenter = PlayerPosition();
        MapCenter[1] = 0.0f;
        ZoomLevel = 4;
        ZoomLeft = 0;
        MapScale = std::max(aMapScalePresets[4], 250.0f);
        MapCursor = Vector(152.0f, 96.0f, 0.0f, 0.0f);
        menu->AnalogDZone = 40;
        return;
    }
    if (action == UI_Exit) {
        vsyncperdraw = save_vsyncperdraw;
        CloseScreen();
        return;
    }
    if (action != UI_Update)
        return;

    // Only marks the menu; the generic menu closes it at its next Draw, so this frame is still
    // drawn in full.
    if (menu->HitPad & UIPAD_SELECT)
        menu->Exit = true;
    // Move: the stick moves the cursor, else the d-pad pans the map.
    if (menu->isAnalogPad) {
        // AnalogX is the negated deflection, so subtracting moves the cursor the way the stick is
        // pushed, by about 5.1 pixels a frame at full right.
        MapCursor[0] -= menu->AnalogX * 14.0f;
        MapCursor[1] -= menu->AnalogY * 14.0f;
    } else {
        const float dx = (menu->Pad & UIPAD_RIGHT) ? 1.0f : (menu->Pad & UIPAD_LEFT) ? -1.0f : 0.0f;
        const float dz = (menu->Pad & UIPAD_DOWN) ? -1.0f : (menu->Pad & UIPAD_UP) ? 1.0f : 0.0f;
        // The step is 1/80 of the scale, so panning looks equally fast at any zoom: 3.5 units at
        // 280.
        MapCenter[0] += dx * 0.0125f * MapScale;
        MapCenter[2] += dz * 0.0125f * MapScale;
    }
    // A cursor pushed past the edges scrolls the map instead.
    const float cx = std::clamp(MapCursor[0], 24.0f, 408.0f), cy = std::clamp(MapCursor[1], 24.0f, 296.0f);
    // Has to come before the cursor is limited below, since the overshoot is what scrolls. A
    // cursor at 420 is 12 past 408 and moves the centre 3 units at a scale of 280.
    MapCenter[0] -= (cx - MapCursor[0]) * MapScale / 1120.0f;
    MapCenter[2] += (cy - MapCursor[1]) * MapScale / 1120.0f;
    MapCursor[0] = cx;
    MapCursor[1] = cy;
    // Zoom.
    const float before = MapScale;
    if (ZoomLeft > 0) {
        MapScale += AutoZoomAdd;
        // The last step sets the preset exactly, which drops the rounding gathered by the
        // additions. Presses during a glide are not looked at.
        if (--ZoomLeft == 0)
            MapScale = aMapScalePresets[ZoomLevel];
    } else if (menu->HitPad & (UIPAD_CIRCLE | UIPAD_SQUARE)) {
        const int level = NextZoomLevel(MapScale, (menu->HitPad & UIPAD_CIRCLE) == 0);
        ZoomLevel = u8(level);
        const float change = aMapScalePresets[level] - MapScale;
        // One frame for every 45 units of change: 460 to 280 takes 4 frames of -45.
        ZoomLeft = u8(std::min(255.0f, std::fabs(change) / 45.0f));
        // A change below one step leaves the scale where it is.
        AutoZoomAdd = ZoomLeft > 0 ? change / float(ZoomLeft) : 0.0f;
        PlayUISample(1);
    }
    MapScale = std::clamp(MapScale, 100.0f, 1000.0f);
    // Keeps the point under the cursor in place while zooming. Going from 280 to 235 gives f of
    // about 0.16, so the centre moves 16% of the way towards that point; zooming out makes f
    // negative and moves it away.
    const float f = 1.0f - MapScale / before;
    MapCenter[0] += (CurseWorld[0] - MapCenter[0]) * f;
    MapCenter[2] += (CurseWorld[2] - MapCenter[2]) * f;

    // The map goes straight into the frame, under the symbols and texts.
    Render2D r2d;
    r2d.Open(therenderer);
    r2d.SetTextureOff();
    r2d.SetAlpha(ALPHA_BLEND);
    r2d.DrawRect(PixelX(0.0f).v, PixelY(0.0f).v, PixelX(640.0f).v, PixelY(512.0f).v, kGround, kTopZ);
    // Copies are needed because DrawMapScreenMap writes the limited centre and scale back into the
    // originals.
    const VectorPos oldCentre = MapCenter;
    const float oldScale = MapScale;
    Rectf rect{0.0f, 0.0f, 640.0f, 512.0f};
    DrawMapScreenMap(r2d, &MapScale, kMapAspect, &MapCenter, rect);
    if (MapScale == oldScale && !(MapCenter == oldCentre)) {
        // When the edge of the loaded area holds the centre back, the cursor takes over the
        // refused movement, so places near the edge can still be reached. A refused 3.5 units at
        // scale 280 moves it 5.4 pixels.
        CurseWorld[0] += oldCentre[0] - MapCenter[0];
        CurseWorld[2] += oldCentre[2] - MapCenter[2];
        MapCursor[0] += (oldCentre[0] - MapCenter[0]) * 432.0f / MapScale;
        MapCursor[1] += (MapCenter[2] - oldCentre[2]) * 432.0f / MapScale;
    }
    r2d.Close(therenderer);

    // Gives the same view the roads were drawn with, as limiting an already limited centre and
    // scale changes nothing.
    const MapView view = ClampView(MapScale, kMapAspect, MapCenter);
    Cuboid box = view.box;
    DrawMapIcons(box, rect, int(menu->Counter));

    if (menu->Pad & UIPAD_CROSS) {
        Render2D t;
        t.Open(therenderer);
        t.SetTextureOff();
        t.SetAlpha(ALPHA_BLEND);
        t.SetColour(Colour(192, 0, 0, 128));
        // Needs the CurseScreen that DrawMapIcons has just set. The two beams start beyond the
        // lower corners of the screen, so their blunt ends stay out of sight.
        const float sx = CurseScreen[0], sy = CurseScreen[1];
        t.Begin(PRIM_TRI);
        t.SetVertex(-16.0f, 496.0f, kTopZ);
        t.SetVertex(16.0f, 528.0f, kTopZ);
        t.SetVertex(sx, sy, kTopZ);
        t.SetVertex(656.0f, 496.0f, kTopZ);
        t.SetVertex(624.0f, 528.0f, kTopZ);
        t.SetVertex(sx, sy, kTopZ);
        t.End();
        t.prim_reg &= ~7u;
        t.Close(therenderer);
    }
    // The texts go over the map: the information lines and the legend.
    MapInfoText(menu);
    Render2D text;
    text.Open(therenderer);
    // The generic menu prints title and columns before it calls UI_Update, so the ground has
    // covered them by now and they are printed again here.
    if (g_pGUIHead != nullptr) {
        text.SetColour(Colour(0, 12, 32, u8(menu->Alpha * 128.0f)));
        g_pGUIHead->Print(text, menu->TitleX + menu->OffsX, menu->TitleY + menu->OffsY, 0.0f, menu->zsTitle, -1);
    }
    if (g_pGUIFont != nullptr)
        for (UIColumn* col = menu->pCol; col != nullptr; col = col->pNext)
            for (int i = 0; i < col->nItems; i++) {
                const UIItem& it = col->aItems[i];
                text.SetColour(Colour(0, 12, 28, u8(it.Alpha * menu->Alpha * 128.0f)));
                g_pGUIFont->Print(text, col->x0 + menu->OffsX, col->y0 + col->dy * float(i) + menu->OffsY, 0.0f,
                                  it.zsTitle != nullptr ? it.zsTitle : "", -1);
            }
    text.Close(therenderer);
}
