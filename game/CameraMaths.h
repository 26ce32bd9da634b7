// Small geometry the camera files share: angles of a facing, the view
// orientation from two angles, frames and the ground.
#pragma once

#include <cmath>

#include "ZevEngine2/Zev.h"
#include "ZevEngine2/PS2/Vector.h"

namespace camera {

constexpr float kPi = 3.14159265f;
// Marks a smoothed look point that has not been set yet.
constexpr float kNoLookPoint = -200000.0f;

// RotX(pitch) × RotY(yaw), each angle wrapped first.
inline Matrix Orientation(float pitch, float yaw)
{
    return RotX(FixAng(pitch)) * RotY(FixAng(yaw));
}

// The heading of a facing measured from the z axis.
inline float Yaw(const VectorXYZ& z)
{
    return ArcTan2(z[0], z[2]);
}

// The pitch of a facing in the level cameras' convention (positive: up).
inline float Pitch(const VectorXYZ& z)
{
    return -ArcSin(VectorX(z[1]));
}

// d expressed in the frame whose rotation rows are m's: d × transpose.
inline VectorDir IntoRotation(const Matrix& m, const VectorXYZ& d)
{
    return VectorDir(Dot(d, m.x.xyz()), Dot(d, m.y.xyz()), Dot(d, m.z.xyz()));
}

// The point of the line through `from` along the unit direction z nearest to p.
inline VectorPos NearestOnLine(const VectorPos& from, const VectorDir& z, const VectorPos& p)
{
    return from + z * Dot(VectorDir(p - from), z);
}

// The on-foot camera never passes through the one it follows: nearer to the
// upright line through the look point than `reach` on the ground it is held
// over his head, on a dome kClearOver above the look point where it stands
// on the line (the look point is at his eyes, his crown a little above them,
// and the picture's near plane a tenth of a unit before the eye).  Standing,
// his body keeps within kClearAcross of the line.
constexpr float kClearAcross = 0.2f;
constexpr float kClearOver = 0.3f;
inline VectorPos OverHisHead(VectorPos p, const VectorPos& look, float reach = kClearAcross)
{
    const float dx = p[0] - look[0], dz = p[2] - look[2];
    const float across = dx * dx + dz * dz;
    if (across >= reach * reach)
        return p;
    const float top = look[1] - kClearOver * std::sqrt(1.0f - across / (reach * reach));
    if (p[1] > top)
        p[1] = top;
    return p;
}

// The near distance at which the whole near-plane rectangle (half extents
// tx and ty per unit ahead) lies within `radius` of the eye: a camera drawn
// with it never shows the inside of what its collision sphere keeps out.
inline float NearWithin(float radius, float tx, float ty)
{
    return radius / VectorDir(1.0f, tx, ty).Length();
}

// The frame the on-foot camera follows a character in: his own while he
// stands, but while his frame is tipped over (thrown down, or leaning back to
// aim at a flier overhead) the upright frame of his heading at the same
// place, so that the look point stays at eye height above where he is instead
// of turning with him into the floor.
constexpr float kUprightY = 0.98f;   // his up row within about 11 degrees of upright
inline Matrix UprightFrame(const Matrix& m)
{
    if (m.y[1] > kUprightY)
        return m;
    // Tipped forward or back the x row keeps the heading, rolled sideways
    // the z row does: the flatter of the two gives it.
    VectorDir ahead(m.z[0], 0.0f, m.z[2]);
    const VectorDir fromSide(-m.x[2], 0.0f, m.x[0]);
    if (fromSide.LengthSq() > ahead.LengthSq())
        ahead = fromSide;
    Matrix u = LookAlong(ahead);
    u.SetTrans(m.GetTrans());
    return u;
}

inline float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace camera
