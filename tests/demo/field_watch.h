// The field watch: after every field of a watched row, rules a player would
// state about what he sees, checked from the game's state as a harness may
// read it: the world's lists of characters, cars and objects, the camera the
// last frame was drawn from, the sky's colours, the texts the fonts printed
// (Font::printtrace) and the lines the game wrote to the console.  A rule
// broken longer than it may be (a few fields for bodies and the camera, at
// once for texts and lines) gives one report, a line of the row's log,
//
//   watch RULE field=N what
//
// and no other for the same objects until the fault has cleared.  Only
// what is in view counts: objects not hidden, within kViewDistance of the
// eye and inside the view.  The rules (kRules):
//
//   above       a character or a car more than the highest throw above the
//               ground under it (kCharAbove, kCarAbove) for kBodyFields;
//               the flying opponents (the demons, the dragon) fly; and one
//               hanging from a car (at a door, in a seat) whose body is
//               drawn more than its own height over the car's roof, judged
//               by its body's root, as the car places its origin anywhere
//   below       one more than kBelow under the ground for kBodyFields
//   offcity     one standing where the city has no ground (the sea plane,
//               outside its cells) in an outdoor row, for kBodyFields
//   overlap     two characters closer than their collision radii together
//               (half each box's diagonal across the ground: its own box's,
//               or its torso's when it has none; two with boxes of their
//               own, as the walkers, where the boxes cross deeper than
//               kTouchDepth), or two cars' boxes (each as it stands,
//               turned and tipped) across each other deeper than
//               kTouchDepth, or a character standing inside a car's box
//               (kInCarDepth) unless a knock has him down, for
//               kBodyFields; a character seated in a car (within its box)
//               is the car's, and one held, arrested, down or killed, a foe
//               throwing the one his grapple caught, or the player shoving
//               a walker aside as he runs, is where the game puts it
//   eye-inside  the eye, or the near plane's rectangle before it, inside a
//               character's, a car's or an object's collision box (the
//               picture cut open there), for kEyeFields; a box the eye only
//               backs onto or passes beside is not seen into; or the eye
//               pressed against one face that fills the whole picture, met
//               within kFilledDepth through its corners and middle
//   eye-outside the eye outside the room's walls in a room row, for
//               kEyeFields
//   sunset      a night sky (the sun more than 12 degrees under the
//               horizon) whose dome holds a sunset's warm glow
//   texts       two texts drawn in boxes that cross, for kTextFields (a
//               score flying to its counter crosses others on its way);
//               the scores and the counter they fly into meet by design
//   shadow      a text lying further off its own shadow than the HUD drops
//               it (4 pixels right and down), so that it reads smeared
//   sign        the street sign naming one street twice, or its panel
//               shown empty for kSignFields
//   glyph       a text showing a mark where its string holds a space (a
//               scaled text's space reads into the glyph after it)
//   error       a line the game writes about a fault of its data or its
//               drawing (kErrorLines), once for each kind of line
//
// The pictures' rules (sky in a room, flicker) are the FrameWatch's.
// FIELD_WATCH_DUMP=N in the environment writes what the watch reads to the
// log every Nth field, to trace a report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class Font;
class Matrix;
class Object;
struct CollBox;

namespace demo_test {

// Every rule's name, in the order reports are listed.
extern const std::vector<std::string> kRules;

constexpr int kBodyFields = 8;
constexpr int kEyeFields = 3;
constexpr float kFilledDepth = 0.25f;
constexpr int kSignFields = 30;
constexpr int kTextFields = 6;
constexpr float kViewDistance = 40.0f;

// How deep two collision boxes, each under its world matrix, cross: 0 when
// they do not (meeting only at a face is not crossing).
float BoxesDepth(const Matrix& ma, const CollBox* ba, const Matrix& mb, const CollBox* bb);

class FieldWatch {
public:
    explicit FieldWatch(std::FILE* log);
    ~FieldWatch();
    FieldWatch(const FieldWatch&) = delete;
    FieldWatch& operator=(const FieldWatch&) = delete;

    // After each field.
    void Field(uint32_t field);
    // The watched run starts: what the console said before is left out.
    void Begin();
    // A row entered: what held in the last one is forgotten.
    void NewRow();
    // Writes the counts of lines seen more than once (at the process's end).
    void Close();

    // Writes a report now.
    void Report(const std::string& rule, const std::string& what);
    // A fault of `key` holds in this field: reported once it has held for
    // `fields` fields in a row (the pictures' rules report through it too).
    void Holds(const std::string& rule, const std::string& key, int fields, const std::string& what);

private:
    struct Text {
        const Font* font;
        std::string string;   // as drawn (a typed text's first characters)
        std::string whole;    // the whole string
        bool scaled;          // drawn through the font's matrix
        bool points;          // the points counter's number or a score flying to it
        unsigned alpha;
        float x0, y0, x1, y1;
    };
    static void Printed(const Font& font, const char* string, int len, uint32_t rgbaq, float x0, float y0, float x1,
                        float y1);

    void Bodies();
    void Eye();
    void Sky();
    void Texts(const std::vector<Text>& texts);
    void Sign();
    void Lines();

    std::FILE* log_;
    uint32_t field_ = 0;
    struct Held {
        uint32_t since, last;
        bool reported;
    };
    std::map<std::string, Held> held_;
    // Texts printed, by the frame they were drawn in.
    std::map<int, std::vector<Text>> texts_;
    uint32_t signPrinted_ = 0;   // the field a street name was last printed in
    // The view while the loading screen was last up or when a row was
    // entered (at first the one a row starts with), the last field it was
    // up, and whether no camera has looked anywhere else since.
    static constexpr float kRowStartView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float loadView_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t loadField_ = 0;
    bool loadViewHeld_ = true;
    std::string partial_;                  // a console line not yet ended
    std::map<std::string, int> lines_;     // error lines by their text, with how often
};

}  // namespace demo_test
