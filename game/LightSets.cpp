// The lighting sets and the wind.
#include "game/LightSets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/light.h"
#include "ZevEngine2/particle.h"
#include "ZevEngine2/PS2/Vector.h"
#include "ZevEngine2/Utilities/StreamerFile.h"
#include "game/Backdrop.h"
#include "game/MAIN.h"
#include "game/QuadTree.h"
#include "game/Rain.h"

// Turns the lighting text, the time of day and the weather into the colours, light angles and fog
// the world uses. ReadLightingSets parses the text into lightsets through GetPrefs, and this has
// to happen before the sets are blended or shown. SetupWorldLights then asks WorldLightSet for a
// mix of neighbouring times of day, shifted by rain and fog, and passes it to the world, while
// SetGlobalLights shows one set unmixed. WindUpdate separately drives the wind from two slow
// waves, and DaylightSet builds a set without any text.
LightSet lightsets[NUM_LIGHTSETS];
// The order matters: GetPrefs stores a set at the index of its name, and WorldLightSet counts on 0
// to 3 being the dry times of day and 4 to 7 the same times in rain.
const char* const lightset_names[NUM_LIGHTSETS] = {
    "[night]",       "[dawn]",        "[day]",         "[evening]", "[rainynight]",
    "[rainydawn]",   "[rainyday]",    "[rainyevening]", "[interior]",
};

// The random offset is drawn once at start-up, so the wind begins at a different point of its
// wave.
SinTriple windStr = {0.026041668f, 300.0f, 300.0f * randf()};
SinTriple windAng = {3.14159265f, 3600.0f, 3600.0f * randf()};

namespace {

constexpr float kDegrees = 0.017453294f;
constexpr float kFogScale = 0.3125f;
constexpr float kTwoPi = 6.28318531f;

// "r,g,b[,a]": fewer than three numbers leave the colour alone.
bool ReadColour(const char* value, Colour& c, int defaultAlpha)
{
    // An omitted fourth number keeps the default alpha. The %i format also takes hexadecimal with
    // 0x, and reads a leading zero as octal.
    int r, g, b, a = defaultAlpha;
    if (sscanf(value, "%i,%i,%i,%i", &r, &g, &b, &a) < 3)
        return false;
    c = Colour(u8(r), u8(g), u8(b), u8(a));
    return true;
}

bool ReadPair(const char* value, float* out)
{
    float x, y;
    if (sscanf(value, "%f,%f", &x, &y) < 2)
        return false;
    out[0] = x;
    out[1] = y;
    return true;
}

bool IsColour(const Parser& p)
{
    return strcasecmp(p.token, "colour") == 0 || strcasecmp(p.token, "color") == 0;
}

// The fraction is cut off, not rounded, and w is expected within 0 to 1: 100 and 201 at 0.5 give
// 150.
u8 Mix(u8 a, u8 b, float w)
{
    return u8(float(a) * (1.0f - w) + float(b) * w);
}

float Mix(float a, float b, float w)
{
    return a * (1.0f - w) + b * w;
}

}  // namespace

// Returns false if the source is absent or holds no unindented line. Each pass of the outer loop
// handles one heading or one item with its indented lines. Items are written into the current set
// as they are read, so sets filled before the parse stops keep their values.
bool GetPrefs(StreamerSource& source)
{
    if (!source.Exists()) {
        printf("LightSets: the lighting sets cannot be read; they are not used\n");
        return false;
    }
    Parser p(source);
    LightSet* set = nullptr;
    int light = 0;
    // Kept outside the loop, so a light without an ang line takes the angles of the light before
    // it.
    float ang[2] = {0.0f, 0.0f};
    bool anyRoot = false;
    bool more = p.Next();
    while (more) {
        // Indented lines with no item above them, and empty ones, are passed over.
        if (!p.root || p.token[0] == 0) {
            more = p.Next();
            continue;
        }
        anyRoot = true;
        if (p.token[0] == '[') {
            for (int i = 0; i < NUM_LIGHTSETS; i++)
                if (strcasecmp(p.token, lightset_names[i]) == 0)
                    set = &lightsets[i];
            // Lights are numbered by their order within a set, so the count restarts at each
            // heading.
            light = 0;
            more = p.Next();
            continue;
        }
        // An item: its indented lines follow.
        char item[64];
        strcpy(item, p.token);
        // Defaults are renewed for each item, so a fog without near or far lines gets 75,0 and
        // 1500,100 rather than the previous fog's values.
        Colour colour(255, 255, 255, 128);
        float sat[2] = {0.75f, 1.0f}, nearv[2] = {75.0f, 0.0f}, farv[2] = {1500.0f, 100.0f};
        int sky = LSC_SKY;
        const bool isLight = strcasecmp(item, "light") == 0, isAmbient = strcasecmp(item, "ambient") == 0,
                   isFog = strcasecmp(item, "fog") == 0, isSky = strcasecmp(item, "sky") == 0;
        int single = -1;
        if (strcasecmp(item, "dynamic_shadow") == 0)
            single = LSC_DYNSHADOW;
        else if (strcasecmp(item, "static_shadow") == 0)
            single = LSC_STATSHADOW;
        else if (strcasecmp(item, "splash") == 0)
            single = LSC_SPLASH;
        if (!isLight && !isAmbient && !isFog && !isSky && single < 0)
            return true;   // the sets end here
        // The next unindented line ends the loop but stays in the parser, so the outer loop
        // handles it without reading on. At the end of the text more is false, and the item just
        // gathered is still stored below.
        while ((more = p.Next()) && (!p.root || p.token[0] == 0)) {
            if (p.token[0] == 0)
                continue;
            if (IsColour(p)) {
                if (isLight) {
                    // A light given three numbers gets alpha 0, where the other items get 128.
                    ReadColour(p.value, colour, 0);
                } else if (isSky) {
                    Colour c;
                    // A sixth sky colour lands on the fog colour's slot.
                    if (ReadColour(p.value, c, 128) && set != nullptr && sky < 13)
                        set->colours[sky++] = c;
                } else if (single >= 0) {
                    if (set != nullptr)
                        ReadColour(p.value, set->colours[single], 128);
                } else {
                    ReadColour(p.value, colour, 128);
                }
            } else if (isLight && strcasecmp(p.token, "ang") == 0) {
                ReadPair(p.value, ang);
            } else if (isFog && strcasecmp(p.token, "sat") == 0) {
                ReadPair(p.value, sat);
            } else if (isFog && strcasecmp(p.token, "near") == 0) {
                ReadPair(p.value, nearv);
            } else if (isFog && strcasecmp(p.token, "far") == 0) {
                ReadPair(p.value, farv);
            }
        }
        // Items ahead of the first recognised heading are read but have nowhere to go.
        if (set == nullptr)
            continue;
        if (isLight) {
            // A fourth light and more are read and dropped.
            if (light < 3) {
                set->colours[light] = colour;
                // Angles are written in degrees and kept in radians.
                set->lightang[light] = {ang[0] * kDegrees, ang[1] * kDegrees};
            }
            light++;
        } else if (isAmbient) {
            set->colours[LSC_AMBIENT] = colour;
        } else if (isFog) {
            set->colours[LSC_FOG] = colour;
            set->fogsat[0] = sat[0];
            set->fogsat[1] = sat[1];
            // Distances are scaled on storing: the default near of 75 becomes 23.4375 and the
            // default far of 1500 becomes 468.75.
            set->fognear[0] = nearv[0] * kFogScale;
            set->fognear[1] = nearv[1] * kFogScale;
            set->fogfar[0] = farv[0] * kFogScale;
            set->fogfar[1] = farv[1] * kFogScale;
        }
    }
    if (!anyRoot)
        printf("LightSets: the lighting sets name no set or item; they are not used\n");
    return anyRoot;
}

// A w of 0 gives a and 1 gives b. Angles are mixed as plain numbers, with no wrap, so -3 and 3
// meet at 0 rather than going the short way round.
LightSet BlendLightSets(const LightSet& a, const LightSet& b, float w)
{
    LightSet r;
    for (int i = 0; i < 3; i++) {
        r.lightang[i].a0 = Mix(a.lightang[i].a0, b.lightang[i].a0, w);
        r.lightang[i].a1 = Mix(a.lightang[i].a1, b.lightang[i].a1, w);
    }
    for (int i = 0; i < 2; i++) {
        r.fognear[i] = Mix(a.fognear[i], b.fognear[i], w);
        r.fogfar[i] = Mix(a.fogfar[i], b.fogfar[i], w);
        r.fogsat[i] = Mix(a.fogsat[i], b.fogsat[i], w);
    }
    for (int i = 0; i < 13; i++)
        r.colours[i] = Colour(Mix(a.colours[i].r, b.colours[i].r, w), Mix(a.colours[i].g, b.colours[i].g, w),
                              Mix(a.colours[i].b, b.colours[i].b, w), Mix(a.colours[i].a, b.colours[i].a, w));
    return r;
}

LightSet WorldLightSet(unsigned timeOfDay, float rain, float fog)
{
    // Only the fraction of the day is kept, so a time beyond DAY_FRAMES wraps. 0 falls on the
    // night set, 0.25 on dawn, 0.5 on day and 0.75 on evening.
    float f = float(timeOfDay) / float(KVWorld::DAY_FRAMES);
    f -= float(int(f));
    streetLight = f < 0.25f || f > 0.75f ? 1 : 0;
    const float s = f * 4.0f;
    // The day is cut into quarters, each running from one set to the next, with evening leading
    // back to night. At f = 0.3, s is 1.2, so i is 1, j is 2 and w is 0.2: four fifths dawn and
    // one fifth day.
    const int i = std::min(int(s), 3), j = (i + 1) % 4;
    const float w = s - float(i);
    LightSet ls = BlendLightSets(lightsets[i], lightsets[j], w);
    // The rainy sets are mixed at the same time of day first, then weighed in by the rain; dry
    // weather skips the extra blends.
    if (rain != 0.0f)
        ls = BlendLightSets(ls, BlendLightSets(lightsets[4 + i], lightsets[4 + j], w), rain);
    const Colour fc = ls.colours[LSC_FOG];
    // Lights, ambient and sky drift towards the fog colour; the slots after them keep theirs.
    for (int k = 0; k <= 8; k++) {
        Colour& c = ls.colours[k];
        c = Colour(Mix(c.r, fc.r, fog), Mix(c.g, fc.g, fog), Mix(c.b, fc.b, fog), Mix(c.a, fc.a, fog));
    }
    // Around dawn and dusk the main light fades into the ambient.
    const float t = std::min(8.0f * std::min(std::fabs(f - 0.25f), std::fabs(f - 0.75f)), 1.0f);
    Colour& amb = ls.colours[LSC_AMBIENT];
    Colour& l0 = ls.colours[0];
    // What the main light loses goes in part to the ambient. At f = 0.25, t is 0: the light is
    // black and the ambient gains half of it. At f = 0.3125, t is 0.5 and the ambient gains a
    // quarter. The ambient must be worked out before l0 is dimmed, as it needs the full colour.
    const float half = (1.0f - t) * 0.5f;
    amb = Colour(u8(std::min(255.0f, float(amb.r) + float(l0.r) * half)),
                 u8(std::min(255.0f, float(amb.g) + float(l0.g) * half)),
                 u8(std::min(255.0f, float(amb.b) + float(l0.b) * half)),
                 u8(std::min(255.0f, float(amb.a) + float(l0.a) * half)));
    l0 = Colour(u8(float(l0.r) * t), u8(float(l0.g) * t), u8(float(l0.b) * t), u8(float(l0.a) * t));
    // One light serves as sun and moon. Its angle jumps half a turn when streetLight changes, at
    // 0.25 and 0.75, just where t has faded it to black, so the jump isn't seen. Moving either
    // threshold alone would expose it.
    ls.lightang[0].a0 = -kTwoPi * f + (streetLight ? -1.5707963f : 1.5707963f);
    ls.lightang[0].a1 = -1.3962634f;
    return ls;
}

void SetGlobalLights(int n)
{
    // The unsigned comparison also turns away negative numbers, so a bad index leaves the world's
    // colours alone.
    if (unsigned(n) < unsigned(NUM_LIGHTSETS))
        world.SetColours(lightsets[n]);
}

void SetupWorldLights()
{
    world.SetColours(WorldLightSet(world.time_of_day, gRain.GetDensity(), WeatherFog()));
}

float SinTriple::Evaluate(float t) const
{
    // The weights add up to 1, so the result stays within the amplitude. The waves at three and
    // seven times the speed make it less regular than a single sine.
    const float p = (t + offset) / period;
    return amplitude * (0.6f * ee::sin(FixAng(p)) + 0.3f * ee::sin(FixAng(3.0f * p)) +
                        0.1f * ee::sin(FixAng(7.0f * p)));
}

void WindUpdate(float t)
{
    const VectorDir w = WindGet();
    constexpr float kStep = 0.000347137f;
    // Clamping 0 into a band around the present height moves it towards 0 by at most kStep and
    // stops there without overshooting: 0.001 becomes about 0.00065, while 0.0002 becomes 0.
    const float y = std::clamp(0.0f, w[1] - kStep, w[1] + kStep);
    const float strength = windStr.Evaluate(t);
    const float angle = FixAng(windAng.Evaluate(t));
    // The strength can be negative, which blows the wind the opposite way along the same angle.
    WindSet(VectorDir(ee::sin(angle) * strength, y, ee::cos(angle) * strength));
}

float WeatherFog()
{
    return gWeather.vFog;
}

void ReadLightingSets()
{
    // The text comes from a block in memory, so no file has to be opened.
    StreamerBlock text(Korvalis_new, Korvalis_newSize);
    GetPrefs(text);
}
LightSet DaylightSet()
{
    LightSet ls{};
    // The sun high in the south-west, a cool fill light from the opposite
    // side and a faint one from below.
    ls.lightang[0] = {-1.1f, 0.6f};
    // Angles here are already in radians.
    ls.lightang[1] = {0.5f, -2.5f};
    ls.lightang[2] = {1.2f, 2.0f};
    // Fog far out in clear weather, nearer in foggy.
    ls.fognear[0] = 120.0f;
    // These distances go in as they are, without the kFogScale that GetPrefs applies.
    ls.fognear[1] = 20.0f;
    ls.fogfar[0] = 900.0f;
    ls.fogfar[1] = 200.0f;
    ls.fogsat[0] = 0.7f;
    ls.fogsat[1] = 1.0f;
    // Entries follow the slot order of colours, with the three lights first, so they can't be
    // rearranged freely.
    const Colour c[13] = {
        Colour(200, 190, 165, 128),   // sun
        Colour(60, 70, 90, 128),      // fill
        Colour(25, 25, 30, 128),      // from below
        Colour(80, 80, 90, 128),      // ambient
        Colour(55, 90, 170, 128),     // sky overhead
        Colour(105, 140, 195, 128),   // sky 20 degrees up
        Colour(150, 175, 205, 128),   // sky 10 degrees up
        Colour(190, 200, 210, 128),   // horizon
        Colour(255, 240, 200, 128),   // around the sun
        Colour(0, 0, 0, 0),
        Colour(30, 30, 40, 72),       // live objects' shadows
        Colour(30, 30, 40, 64),       // the city's shadows
        Colour(100, 110, 130, 128),   // rain splashes (as the rain option has them)
    };
    std::memcpy(ls.colours, c, sizeof c);
    return ls;
}
