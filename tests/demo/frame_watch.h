// The pictures of a watched row: the rules that need pixels, and contact
// sheets.  The row is played with --gs-pixels-for-kept, and the watch keeps
// (draws) a stretch of kKept + kDrawnBefore fields every kStretchEvery
// fields (every N with FRAME_WATCH_EVERY=N in the environment), the first a
// moment into the row.  Over each stretch:
//
//   flicker      over four pictures in a row while the camera stands still,
//                a large part of the screen (kFlickerShare of its blocks)
//                changes from one picture to the next, back and again;
//   sky-in-room  in a room, the sky shows: the sky's dome is given a colour
//                nothing else has (kSkyKey) while the row is in a room, and
//                more than kSkyShare of it on the screen is sky seen through
//                the room (once for each room).
//
// Reports go through the FieldWatch.  A run that writes pictures of its own
// (a frame log, dumps) keeps them as they are: the watch then judges none.
// With a contact sheet asked for
// (Sheet), every Nth field of the run from the row's start is also kept and
// put, a quarter of its size and labelled with its field number, into one
// picture written at the end.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace demo_test {

class FieldWatch;

// A stretch: kKept fields kept, and the kDrawnBefore before them that
// --gs-pixels-for-kept draws too (it draws from twelve fields ahead).
constexpr uint32_t kKept = 6;
constexpr uint32_t kDrawnBefore = 8;
constexpr uint32_t kStretchEvery = 500;
constexpr double kFlickerShare = 0.01;
// The share of the screen the sky may take in a room: none but a few
// pixels at the edges of what is drawn.
constexpr double kSkyShare = 0.002;

class FrameWatch final : public console::host::VideoSink {
public:
    explicit FrameWatch(FieldWatch& reports) : reports_(reports) {}

    // Each picture goes on to `next` too (null: none).
    void PassOn(console::host::VideoSink* next) { next_ = next; }
    // Keeps every `every`th field from the row's start in a contact sheet
    // written to `png` by Close.
    void Sheet(const std::string& png, uint32_t every);
    // The row starts: the stretches count from here.
    void Start(uint32_t field);
    // After each field (the sky's key colour).
    void Field(uint32_t field);
    // Whether the picture of `field` is wanted (--gs-pixels-for-kept).
    bool Kept(uint64_t field) const;
    // The GS refused the picture of `field` (it would show what a field
    // without pixels drew): the stretch it belongs to is not judged.
    void Unjudged(uint64_t field);
    void Present(const console::host::RgbaImage& image, uint32_t field, uint64_t vtime) override;
    // Writes the contact sheet; false with a message on stderr.
    bool Close();

private:
    // The pictures are judged unless they go on elsewhere (the run's own
    // frame log or dumps, whose pictures the watch leaves as they are).
    bool Judging() const { return started_ && next_ == nullptr; }
    bool InStretch(uint64_t field) const;
    void Judge();
    void Thumb(const console::host::RgbaImage& image, uint32_t field);

    FieldWatch& reports_;
    console::host::VideoSink* next_ = nullptr;
    uint32_t start_ = 0;
    bool started_ = false;
    uint32_t stretch_ = 0;      // the first field of the stretch under way or next
    uint32_t unjudged_ = 0;     // a stretch whose pictures the GS refused
    // The pictures of the stretch under way: each block's mean brightness,
    // and whether the camera stood still since the stretch's first field.
    std::vector<std::vector<uint8_t>> blocks_;
    std::vector<std::array<float, 12>> cameras_;   // the camera at each
    uint64_t version_ = 0;
    std::set<const void*> skyRooms_;   // rooms whose sky has been reported
    bool keyed_ = false;
    // The contact sheet.
    std::string sheet_;
    uint32_t every_ = 0;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> thumbs_;
    uint32_t thumbW_ = 0, thumbH_ = 0;
};

}  // namespace demo_test
