// The parameter records of set-up file entities.
//
// A placeholder node of a set-up file names its entity kind in `extra` (0..46)
// and, in `extra2`, where its record lies from the start of the file's data.
// The records are read where they lie, so every layout is fixed to the byte:
// little-endian, the gaps are padding, and a record holding an Extent or an
// ExtentSpawn starts on a 16-byte boundary (it is read with 16-byte
// transfers).  The loader (GameController::LoadEntity) copies some of them,
// keeps others in place, and reads the rest once.
#pragma once

#include <cmath>
#include <cstddef>

#include "ZevEngine2/Zev.h"
#include "ZevEngine2/ExtentSpawn.h"
#include "ZevEngine2/particle.h"
#include "ZevEngine2/PS2/Extent.h"
#include "game/CityLights.h"
#include "game/CityObjects.h"
#include "game/TestPart.h"
#include "game/Water.h"

// A spline of the same file: its offset from the file's data; negative none.
struct SplineRef
{
    // An offset stays four bytes wide whatever the size of a pointer, so the record layout does
    // not depend on the build. Test the sign before adding the offset to the start of the data: 0
    // counts as an offset, not as "none".
    s32 offset;
};
// Every record below that holds a spline reference counts on these four bytes; a wider type here
// would shift all the fields after it.
static_assert(sizeof(SplineRef) == 4);

// A figure's aggression as a record gives it (`badass`), held within 0..1,
// the range every chance and wait scaled by it is made for; a value that is
// no number counts as 0.5, as a figure starts.
inline float RecordAggro(float badass)
{
    // This test has to come first. Both comparisons in the next statement are false for a NaN, so
    // it would fall through them and be returned unchanged.
    if (std::isnan(badass))
        return 0.5f;
    // Below the range gives 0, above it gives 1, and the rest passes through: -0.25 becomes 0,
    // 1.75 becomes 1, 0.3 stays 0.3. An infinity ends at the limit on its side.
    return badass < 0.0f ? 0.0f : badass > 1.0f ? 1.0f : badass;
}

// Another node of the same file by index; negative none.
struct ObjectRef
{
    // Index 0 is a real node, so a zero-filled reference points at the first node rather than at
    // nothing. Code that builds a record itself has to store a negative value to mean "none".
    s32 index;
};
// GroupCamera_params lays four of these side by side, from 64 to 79, so a change of size here
// would move everything behind them.
static_assert(sizeof(ObjectRef) == 4);

// The entity kinds, the `extra` word of a placeholder node.
enum EntityType {
    // The values count up from 0 and are the numbers stored in the files, so the order is part of
    // the file format. Inserting a name in the middle would renumber every kind after it;
    // ENT_ENEMYGENSHOOTER, fifth in the list, is 4.
    ENT_FIXEDCAMERA, ENT_PATHCAMERA, ENT_ORBITINGCAMERA, ENT_WALLSPLINE, ENT_ENEMYGENSHOOTER,
    ENT_DACEMODETRIGGER, ENT_CINEMATRIGGER, ENT_CONTROLLERCOMBAT, ENT_ENEMYGENFIGHTER, ENT_GENERICCHARACTER,
    ENT_GENERICPARTICLE, ENT_INTERACTIVEOBJECT, ENT_ENEMYWAVETRIGGER, ENT_ENEMYGENRUNNER, ENT_EXTERIORSPECIFIC,
    // This row runs from 15 to 20. The number above each struct further down is its value here, so
    // ENT_STEAMBURST, the fourth name of the row, is 18 and belongs to SteamBurst_params.
    ENT_ENEMYGENGUARD, ENT_ENEMYGENMUTANT, ENT_STEAMGENERATOR, ENT_STEAMBURST, ENT_OBJECTINFO, ENT_TORCH,
    ENT_GROUPCAMERA, ENT_TASKINITCAMERA, ENT_DACECAMTRIGGER, ENT_SOUNDAMBIENT, ENT_VEHICLE,
    ENT_SPLINEOBJECTMOVER, ENT_TUNNELCAMERA, ENT_TUNNELGRATE, ENT_TARGETMOVING, ENT_TARGETINNOCENT,
    ENT_TIMEOFDAY, ENT_WATERPATCH, ENT_GUNPICKUP, ENT_FREEWAYSIGN, ENT_AIRPLANE, ENT_MISSIONSPLINE,
    // The driving course kinds are not contiguous: the gate is 39 and the pedestrian 40, while the
    // breakable prop is 45 and the drone car 46. A range test from 39 to 46 would also take in
    // kinds 41 to 44.
    ENT_MANNEQUINSHOOTER, ENT_TARGETSTATIC, ENT_DRVCRSEGATE, ENT_DRVCRSEPED, ENT_AVOIDOBSTACLE,
    ENT_EXTERIORINTERACTIVEOBJECT, ENT_EXTCROWNVIC, ENT_RADARSPLINE, ENT_RACECOURSEDESTRUCTABLE,
    ENT_RACECOURSEDRONECAR,
    // One past the last kind, so it serves as the length of tables indexed by kind. It is not
    // itself a kind: an `extra` value has to be below it before it can index such a table.
    ENT_NUMBER,
};
// Catches a name added or dropped, which would also change the length of rgEntityParamSize. Two
// names swapped would still pass, since the count stays 47.
static_assert(ENT_NUMBER == 47);

// The size of each kind's record, by kind.
extern const u16 rgEntityParamSize[ENT_NUMBER];

// A spline reference in a kind's record: the kind and the field's offset.
struct EntitySplineField
{
    // One row stands for one field, not one kind, so a kind with several splines has several rows:
    // EnemyGenShooter_params has references at 8, 12 and 192. A SplineRef added or moved in a
    // record needs its row here changed with it.
    u8 kind;
    // A byte would be too narrow: cam_path in PathCamera_params lies at 272, beyond the 255 a u8
    // can hold.
    u16 offset;
};
// Every spline reference of every kind's record.
extern const EntitySplineField rgEntitySplineFields[];
// The array above is declared without a length, so code that sees just this header cannot take its
// sizeof; it needs this count to bound a loop.
extern const int nEntitySplineFields;

// 0
struct FixedCamera_params
{
    // An Extent takes 64 bytes, so the four triggers fill 0 to 255 and each begins on a 16-byte
    // boundary, as the 16-byte transfers require.
    Extent trigger1;
    Extent trigger2;
    Extent trigger3;
    Extent trigger4;
    u8 transition_to;
    // A pad is named for the offset at which it starts, here and in the records below. These three
    // bytes take 257 up to 260, where the float can be aligned to four.
    u8 pad257[3];
    float yaw_range;
    float pitch_range;
    u8 tracking;
    u8 pad269[3];
    float dolly;
    float distance;
    u8 target_bias;
    // Pads the end from 281 to 288, a multiple of 16. The size then keeps the alignment of the
    // Extents when records are copied into an array.
    u8 pad281[7];
};
static_assert(sizeof(FixedCamera_params) == 288);
// 1
struct PathCamera_params
{
    // The record matches FixedCamera_params up to and including tracking at 268, and then the two
    // part ways. The kind has to be known before anything beyond that offset is read.
    Extent trigger1;
    Extent trigger2;
    Extent trigger3;
    Extent trigger4;
    u8 transition_to;
    u8 pad257[3];
    float yaw_range;
    float pitch_range;
    u8 tracking;
    // Takes offset 269, which is padding in the fixed camera's record, so a reader must not expect
    // a meaningful value there for kind 0.
    u8 camera_push;
    u8 pad270[2];
    // These four bytes push the later fields back: dolly lies at 280 here but at 272 in the fixed
    // camera's record, where this record has its path.
    SplineRef cam_path;
    float mount_distance;
    float dolly;
    float distance;
    u8 target_bias;
    u8 pad289[3];
    float path_bias;
    // The fields end at 296, which is a multiple of 8 but not of 16; eight more bytes bring the
    // size to 304, or 19 times 16.
    u8 pad296[8];
};
static_assert(sizeof(PathCamera_params) == 304);
// 2
struct OrbitingCamera_params
{
    Extent trigger1;
    Extent trigger2;
    Extent trigger3;
    Extent trigger4;
    // This extra byte comes first and moves transition_to to 257, where the fixed and path cameras
    // have it at 256. Reading this kind through either of their structs would take the offset type
    // for the transition.
    u8 offset_type;
    u8 transition_to;
    u8 pad258[2];
    float yaw_range;
    float pitch_range;
    u8 tracking;
    u8 pad269[3];
    SplineRef cam_orbit;
    float dolly;
    float distance;
    u8 target_bias;
    u8 pad285[3];
    float path_bias;
    // Twelve bytes from 292 to 304. The size ends up equal to that of PathCamera_params although
    // the fields differ, so a size check cannot tell the two kinds apart.
    u8 pad292[12];
};
static_assert(sizeof(OrbitingCamera_params) == 304);
// 3
struct WallSpline_params
{
    // The spline and the object reference are separate, and each can be absent on its own, marked
    // by a negative value.
    SplineRef spline;
    ObjectRef connectobject;
    u8 height;
    // Rounds 9 up to 12, because the two 32-bit references give the struct an alignment of four.
    // With no Extent inside, it needs no 16-byte boundary.
    u8 pad9[3];
};
static_assert(sizeof(WallSpline_params) == 12);
// 4
struct EnemyGenShooter_params
{
    // The character byte at 0 followed by the signed id at 2 also opens the generic character,
    // runner, guard, mutant and mannequin records. The fighter's record differs: its id lies at
    // 24.
    u8 character;
    u8 pad1[1];
    // Signed, so the bytes FF FF read as -1. The ids of SteamBurst_params and ObjectInfo_params
    // are unsigned and read the same bytes as 65535, which matters when ids of the two sorts are
    // compared.
    s16 id;
    u8 weapon;
    u8 pad5[3];
    SplineRef path_arrive;
    SplineRef path_move;
    float diverge_m;
    u8 endpoints;
    u8 behavior;
    u8 duck_fire;
    u8 pad23[1];
    u16 spawn_num;
    u8 first_init;
    // The small fields end at 27 and an Extent must start on a multiple of 16, so five bytes are
    // skipped to reach 32. A new byte field could take one of them if the pad shrinks by the same
    // amount.
    u8 pad27[5];
    Extent trigger_init;
    Extent trigger_init2;
    u8 triggermode;
    u8 pad161[3];
    float distance_init;
    // A full signed word here and in the mutant's record, but one unsigned byte in the fighter's
    // and the runner's. A negative value can be stored here and not there.
    s32 first_tint;
    u8 rnd_tint;
    u8 pad173[3];
    s32 init_strength;
    // The raw value from the file, which may lie outside 0..1 or be no number at all; RecordAggro
    // turns it into one that chances and waits can be scaled by.
    float badass;
    // Four bytes here against one in the fighter and mutant records, so shared code has to read
    // the field through the right struct and not by a common width.
    s32 init_wave;
    u8 hostage;
    u8 pad189[3];
    SplineRef hostage_path;
    u8 vo_bank;
    // Signed, unlike the bank byte before it: FF is -1 here, not 255. Going through a u8 on the
    // way would turn every negative pitch into a large positive one.
    s8 vo_pitch;
    u8 pad198[2];
    s32 hostage_tint;
    // Fills 204 to 208, which is 13 times 16.
    u8 pad204[4];
};
static_assert(sizeof(EnemyGenShooter_params) == 208);
// 5
struct DaceModeTrigger_params
{
    Extent trigger1;
    Extent trigger2;
    Extent trigger3;
    Extent trigger4;
    // The initializer works just when the program constructs a record; bytes read in place keep
    // what the file holds. Without it an empty-brace record would get index 0, which names the
    // first node. It does not alter the layout, so the offset checks still hold.
    ObjectRef teleport_to{-1};   // a record made here names no teleport target
    u8 dacemode;
    u8 task_exit;
    // The fields end at 262 and ten bytes complete 272, or 17 times 16.
    u8 pad262[10];
};
static_assert(sizeof(DaceModeTrigger_params) == 272);
// 6
struct CinemaTrigger_params
{
    Extent Trigger;
    u8 CinemaID;
    // A single byte of data follows the Extent, yet the record grows from 64 to 80, since its size
    // has to stay a multiple of 16.
    u8 pad65[15];
};
static_assert(sizeof(CinemaTrigger_params) == 80);
// 7
struct ControllerCombat_params
{
    // Four single bytes: this record has no padding, no byte order to respect and no alignment
    // need, so it can be read at any address.
    u8 active_ratio;
    u8 behavior;
    u8 init_active;
    u8 act_change;
};
static_assert(sizeof(ControllerCombat_params) == 4);
// 8
struct EnemyGenFighter_params
{
    u8 character;
    u8 style;
    // Moves the spline reference from 2 to 4, since a 32-bit field needs a multiple of four.
    u8 pad2[2];
    SplineRef path_arrive;
    u16 spawn_num;
    u8 first_init;
    u8 first_tint;
    u8 rnd_tint;
    // One byte, so at most 255, where the shooter and mutant records hold a signed 32-bit
    // strength. Widening it would use up the two pad bytes behind it and could move badass from
    // 16.
    u8 init_strength;
    u8 pad14[2];
    float badass;
    u8 boss;
    u8 init_stance;
    u8 init_wave;
    u8 pad23[1];
    // Far from the start of the record, unlike the other character generators, which have their id
    // at 2. Here offset 2 is padding.
    s16 id;
    u8 vo_bank;
    s8 vo_pitch;
    u8 weapon;
    u8 pad29[3];
};
static_assert(sizeof(EnemyGenFighter_params) == 32);
// 9
struct GenericCharacter_params
{
    u8 character;
    u8 pad1[1];
    s16 id;
};
static_assert(sizeof(GenericCharacter_params) == 4);
// 10 GenericParticle_params: declared with its users
static_assert(sizeof(GenericParticle_params) == 4);
// 11
struct InteractiveObject_params
{
    // Unsigned 16 bits, so 0 to 65535; a value with the top bit set must not pass through an s16,
    // or it turns negative.
    u16 Strength;
    u8 init_damaged;
    u8 Sliding;
    s16 id;
    u8 pickuptype;
    u8 pad7[1];
    s16 pickuplife;
    // A signed 16-bit number, while SoundAmbient_params stores its sound in 32 bits.
    s16 sound_id;
    u16 min_interval;
    // Takes 14 up to 16 so that the float is aligned to four; the record itself, with no Extent,
    // needs no more than that.
    u8 pad14[2];
    float dist_heard;
};
static_assert(sizeof(InteractiveObject_params) == 20);
// 12
struct EnemyWaveTrigger_params
{
    Extent trigger1;
    Extent trigger2;
    // With two Extents instead of four, the mode byte lies at 128. The shooter's record has its
    // own at 160, because 32 bytes of other fields come before the triggers there.
    u8 triggermode;
    u8 wave;
    u8 pad130[2];
    float delay;
    // Fills 136 to 144, which is nine times 16.
    u8 pad136[8];
};
static_assert(sizeof(EnemyWaveTrigger_params) == 144);
// 13
struct EnemyGenRunner_params
{
    u8 character;
    u8 pad1[1];
    s16 id;
    u8 weapon;
    u8 caronly;
    u8 walking;
    u8 oblivious;
    // The eight single-byte and 16-bit slots before this one add up to 8, so the three floats
    // follow at 8, 12 and 16 with no gap.
    float shoot;
    float command;
    float fight;
    u8 init_strength;
    u8 pad21[3];
    float badass;
    u8 handweapon;
    // Tints are single bytes here, as in the fighter's record; the shooter and mutant use 32 bits
    // for the first one.
    u8 first_tint;
    u8 rnd_tint;
    u8 pad31[1];
};
static_assert(sizeof(EnemyGenRunner_params) == 32);
// 14 ExteriorSpecific_params: declared with its users
static_assert(sizeof(ExteriorSpecific_params) == 20);
// 15
struct EnemyGenGuard_params
{
    u8 character;
    u8 pad1[1];
    s16 id;
    u8 style;
    u8 type;
    u8 gun;
    u8 pad7[1];
    SplineRef move_path;
    u8 first_init;
    // Three bytes bring 13 to 16, the first boundary where the Extent may start.
    u8 pad13[3];
    Extent init_trigger;
    float init_distance;
    s32 tint;
    float badass;
    float delay;
    u8 vo_bank;
    s8 vo_pitch;
    // The last field ends at 98, and 14 bytes of padding reach 112, which is seven times 16.
    u8 pad98[14];
};
static_assert(sizeof(EnemyGenGuard_params) == 112);
// 16
struct EnemyGenMutant_params
{
    u8 character;
    u8 pad1[1];
    s16 id;
    u8 first_init;
    u8 init_wave;
    // Ten bytes are skipped here, from 6 to 16, for the sake of the Extent's alignment.
    u8 pad6[10];
    Extent trigger_init;
    float distance_init;
    u16 spawn_num;
    u8 pad86[2];
    s32 first_tint;
    u8 rnd_tint;
    u8 appear;
    u8 pad94[2];
    // Both paths come after the trigger, at 96 and 100, whereas the shooter has them before its
    // triggers, at 8 and 12. The rows of rgEntitySplineFields therefore differ between the two
    // kinds.
    SplineRef path_arrive;
    SplineRef path_move;
    float diverge_m;
    s32 init_strength;
    float badass;
    // Fills 116 to 128, or eight times 16.
    u8 pad116[12];
};
static_assert(sizeof(EnemyGenMutant_params) == 128);
// 17
struct SteamGenerator_params
{
    // An ExtentSpawn takes 80 bytes, 16 more than an Extent, so the two cannot stand in for each
    // other: with an Extent here the rate would move from 80 to 64.
    ExtentSpawn rect;
    float puffsPerSec;
    float size;
    u8 pad88[8];
};
static_assert(sizeof(SteamGenerator_params) == 96);
// 18
struct SteamBurst_params
{
    ExtentSpawn rect;
    float puffsPerSec;
    // Lies at 84, where the steam generator's record has its size. The two steam records are both
    // 96 bytes and share their first 84, but mean different things from there on.
    float timer;
    float speed;
    u16 id;
    // Just two bytes are needed here, because the id ends at 94 and 96 is already a multiple of
    // 16.
    u8 pad94[2];
};
static_assert(sizeof(SteamBurst_params) == 96);
// 19
struct ObjectInfo_params
{
    u8 type;
    u8 pad1[1];
    u16 id;
    u8 hidden;
    u8 landable;
    // The eight user bytes run without a gap from 6 to 13, so number n lies at n + 5; user3, for
    // example, is at 8.
    u8 user1;
    u8 user2;
    u8 user3;
    u8 user4;
    u8 user5;
    u8 user6;
    u8 user7;
    u8 user8;
};
// Fourteen bytes, aligned to two: no field is wider than 16 bits. A 32-bit field added here would
// raise the alignment to four and the size to a multiple of it.
static_assert(sizeof(ObjectInfo_params) == 14);
// 20
struct Torch_params
{
    float size;
    u8 smoke;
    u8 pad5[3];
};
static_assert(sizeof(Torch_params) == 8);
// 21
struct GroupCamera_params
{
    // A single Extent here, then four node references from 64 to 79, so the camera settings start
    // at 80 and not at 256 as in the fixed camera's record. Each link may be negative, so each
    // needs its own test.
    Extent trigger1;
    ObjectRef link1;
    ObjectRef link2;
    ObjectRef link3;
    ObjectRef link4;
    u8 transition_to;
    u8 pad81[3];
    float yaw_range;
    float pitch_range;
    u8 tracking;
    u8 pad93[3];
    float dolly;
    float distance;
    u8 target_bias;
    u8 pad105[7];
};
static_assert(sizeof(GroupCamera_params) == 112);
// 22
struct TaskInitCamera_params
{
    u8 transition_to;
    u8 mode;
    u8 anim;
    u8 pad3[1];
    // The three mode bytes and one pad byte put the reference at 4. A negative offset here means
    // there is no arrival path to resolve.
    SplineRef arrive_path;
};
static_assert(sizeof(TaskInitCamera_params) == 8);
// 23
struct DaceCamTrigger_params
{
    Extent trigger1;
    Extent trigger2;
    Extent trigger3;
    Extent trigger4;
    // Both this record and DaceModeTrigger_params are 272 bytes and open with four Extents, but
    // offset 256 holds this byte here and a 32-bit node index there. The kind decides which struct
    // applies, since the size cannot.
    u8 cammode;
    u8 pad257[3];
    float distance;
    float yaw_offset;
    u8 pad268[4];
};
static_assert(sizeof(DaceCamTrigger_params) == 272);
// 24
struct SoundAmbient_params
{
    s32 sound;
    float delay_min;
    float delay_max;
    float dist_fade;
    float dist_cutoff;
};
static_assert(sizeof(SoundAmbient_params) == 20);
// 25
struct Vehicle_params
{
    u8 vehicle;
    u8 tint;
    s16 id;
    // Follows at 4 without padding, which gives six bytes in all. The alignment is two, so a copy
    // of this record may not be read as 32-bit words without care for its address.
    u16 init_strength;
};
static_assert(sizeof(Vehicle_params) == 6);
// 26
struct SplineObjectMover_params
{
    SplineRef move_path;
    float speed;
    float density;
    u8 init_distrib;
    // Takes 13 to 16, so the first of the four Extents is aligned and the other three follow at
    // 80, 144 and 208.
    u8 pad13[3];
    Extent trigger1;
    Extent trigger2;
    Extent trigger3;
    Extent trigger4;
    // The start of the enemy fields: 16 bytes of movement data and four times 64 for the triggers
    // make 272.
    float enemy_chance;
    u8 enemy_orient;
    u8 pad277[3];
    s32 enemy_stren;
    float enemy_badass;
    u16 enemy_count;
    u8 enemy_char;
    u8 enemy_char2;
    u8 enemy_char3;
    u8 enemy_weapon;
    // The count at 288 and the four bytes after it end at 294; two more align the 32-bit tint at
    // 296.
    u8 pad294[2];
    s32 enemy_tint;
    u8 enemy_rnd_tint;
    u8 enemy_vo_bank;
    s8 enemy_vo_pitch;
    u8 pad303[1];
};
// The path and orbiting camera records have this size too, so 304 bytes do not identify a record
// as a mover's.
static_assert(sizeof(SplineObjectMover_params) == 304);
// 27
struct TunnelCamera_params
{
    SplineRef cam_path;
    float distance_param;
    // Has the same signed 16-bit type as the id of TunnelGrate_params, so the two can be compared
    // without a change of sign.
    s16 grate_id;
    u8 pad10[2];
};
static_assert(sizeof(TunnelCamera_params) == 12);
// 28
struct TunnelGrate_params
{
    s16 id;
    u8 pad2[2];
    // At 4 and not at 0 as in the other mover records, since the id and its padding come first.
    SplineRef move_path;
    float speed;
    float damage;
};
static_assert(sizeof(TunnelGrate_params) == 16);
// 29
struct TargetMoving_params
{
    SplineRef move_path;
    u8 wave;
    u8 pad5[3];
    float speed;
    float delay;
};
static_assert(sizeof(TargetMoving_params) == 16);
// 30
struct TargetInnocent_params
{
    u8 wave;
    u8 pad1[3];
    float proximity;
    // Proximity ends at 8, and eight bytes of padding carry the Extent to 16.
    u8 pad8[8];
    Extent trigger;
    float delay;
    u8 pad84[12];
};
static_assert(sizeof(TargetInnocent_params) == 96);
// 31
struct TimeOfDay_params
{
    // Two independent bytes, so the record has neither padding nor a byte order.
    u8 hour;
    u8 minute;
};
static_assert(sizeof(TimeOfDay_params) == 2);
// 32 WaterPatch_params: declared with its users
static_assert(sizeof(WaterPatch_params) == 80);
// 33
struct GunPickup_params
{
    u8 type;
    u8 pad1[1];
    s16 lifetime;
};
static_assert(sizeof(GunPickup_params) == 4);
// 34 FreewaySign_params: declared with its users
static_assert(sizeof(FreewaySign_params) == 4);
// 35
struct Airplane_params
{
    s16 id;
    u8 pad2[2];
    SplineRef move_path;
    u8 planetype;
    u8 pad9[3];
    // Its four bytes fill 12 to 15 exactly, and that is what puts the first trigger on 16. A
    // narrower type would need a pad added behind it.
    s32 init_strength;
    Extent trigger1;
    Extent trigger2;
    Extent trigger3;
    Extent trigger4;
    float taxispeed;
    float takeoffspeed;
    float accel;
    // Fills 284 to 288, the size the fixed camera's record has as well.
    u8 pad284[4];
};
static_assert(sizeof(Airplane_params) == 288);
// 36
struct MissionSpline_params
{
    SplineRef mission_spline;
};
static_assert(sizeof(MissionSpline_params) == 4);
// 37
struct MannequinShooter_params
{
    u8 character;
    u8 pad1[1];
    s16 id;
    // Two fields take just four bytes, and the Extent cannot start before 16, so twelve bytes stay
    // empty.
    u8 pad4[12];
    Extent trigger_init;
    Extent trigger_init2;
    u8 triggermode;
    u8 pad145[3];
    float distance_init;
    SplineRef path_arrive;
    u8 fire;
    u8 pad157[3];
    float badass;
    s32 init_strength;
    // Fills 168 to 176, which is eleven times 16.
    u8 pad168[8];
};
static_assert(sizeof(MannequinShooter_params) == 176);
// 38
struct TargetStatic_params
{
    // Each field lies where TargetInnocent_params has it, and the sizes agree at 96. A change to
    // one of the two breaks that match unless the other gets it too.
    u8 wave;
    u8 pad1[3];
    float proximity;
    u8 pad8[8];
    Extent trigger;
    float delay;
    u8 pad84[12];
};
static_assert(sizeof(TargetStatic_params) == 96);
// 39
struct DrvCrseGate_params
{
    // DrvCrseGate refers to this record through its pdcgp pointer, so the memory behind that
    // pointer has to stay valid for as long as the gate reads it.
    u8 init_state;
    // One byte of state, then fifteen of padding, so that the Extent starts at 16.
    u8 pad1[15];
    Extent trigger;
    float delay;
    u8 startline;
    // Fills 85 to 96. The pad is long because the start line flag is a single byte.
    u8 pad85[11];
};
static_assert(sizeof(DrvCrseGate_params) == 96);
// 40
struct DrvCrsePed_params
{
    // The state, trigger and delay lie where the gate's record has them. From 84 on the two
    // differ: a flag byte there, a 32-bit spline offset here, so a shared reader has to stop after
    // the delay.
    u8 init_state;
    u8 pad1[15];
    Extent trigger;
    float delay;
    // Negative for a pedestrian that has no path to walk. Test it before turning the offset into a
    // spline.
    SplineRef move_path;
    float speed;
    u8 pad92[4];
};
static_assert(sizeof(DrvCrsePed_params) == 96);
// 41
struct AvoidObstacle_params
{
    SplineRef obstaclepath;
    ObjectRef connectobject;
};
static_assert(sizeof(AvoidObstacle_params) == 8);
// 42
struct ExteriorInteractiveObject_params
{
    // Two bytes aligned to two, unlike InteractiveObject_params, which has its strength at the
    // same place but goes on for 20.
    u16 strength;
};
static_assert(sizeof(ExteriorInteractiveObject_params) == 2);
// 43
struct ExtCrownVic_params
{
    u8 locked;
};
static_assert(sizeof(ExtCrownVic_params) == 1);
// 44
struct RadarSpline_params
{
    SplineRef radar_spline;
};
static_assert(sizeof(RadarSpline_params) == 4);
// 45
struct RaceCourseDestructable_params
{
    u8 objtype;
    u8 pad1[1];
    // DrvCrseProp holds its strength as a float, and each value from 0 to 65535 converts to one
    // without rounding.
    u16 strength;
};
static_assert(sizeof(RaceCourseDestructable_params) == 4);
// 46
struct RaceCourseDroneCar_params
{
    // The Extent comes first, so no padding is needed ahead of it, unlike in the gate and
    // pedestrian records, where a state byte precedes the trigger.
    Extent trigger;
    float speed;
    SplineRef move_path;
    // The path ends at 72, and eight bytes complete 80, or five times 16.
    u8 pad72[8];
};
static_assert(sizeof(RaceCourseDroneCar_params) == 80);
// Where each field lies.
static_assert(offsetof(FixedCamera_params, trigger1) == 0);
// The size checks alone would miss two fields of equal width changing places; these tie each field
// to its offset. Exchanging yaw_range and pitch_range, say, keeps 288 bytes but fails here.
static_assert(offsetof(FixedCamera_params, trigger2) == 64);
static_assert(offsetof(FixedCamera_params, trigger3) == 128);
static_assert(offsetof(FixedCamera_params, trigger4) == 192);
static_assert(offsetof(FixedCamera_params, transition_to) == 256);
static_assert(offsetof(FixedCamera_params, yaw_range) == 260);
static_assert(offsetof(FixedCamera_params, pitch_range) == 264);
static_assert(offsetof(FixedCamera_params, tracking) == 268);
static_assert(offsetof(FixedCamera_params, dolly) == 272);
static_assert(offsetof(FixedCamera_params, distance) == 276);
static_assert(offsetof(FixedCamera_params, target_bias) == 280);
static_assert(offsetof(PathCamera_params, trigger1) == 0);
static_assert(offsetof(PathCamera_params, trigger2) == 64);
static_assert(offsetof(PathCamera_params, trigger3) == 128);
static_assert(offsetof(PathCamera_params, trigger4) == 192);
static_assert(offsetof(PathCamera_params, transition_to) == 256);
static_assert(offsetof(PathCamera_params, yaw_range) == 260);
static_assert(offsetof(PathCamera_params, pitch_range) == 264);
static_assert(offsetof(PathCamera_params, tracking) == 268);
static_assert(offsetof(PathCamera_params, camera_push) == 269);
static_assert(offsetof(PathCamera_params, cam_path) == 272);
static_assert(offsetof(PathCamera_params, mount_distance) == 276);
static_assert(offsetof(PathCamera_params, dolly) == 280);
static_assert(offsetof(PathCamera_params, distance) == 284);
static_assert(offsetof(PathCamera_params, target_bias) == 288);
static_assert(offsetof(PathCamera_params, path_bias) == 292);
static_assert(offsetof(OrbitingCamera_params, trigger1) == 0);
static_assert(offsetof(OrbitingCamera_params, trigger2) == 64);
static_assert(offsetof(OrbitingCamera_params, trigger3) == 128);
static_assert(offsetof(OrbitingCamera_params, trigger4) == 192);
static_assert(offsetof(OrbitingCamera_params, offset_type) == 256);
static_assert(offsetof(OrbitingCamera_params, transition_to) == 257);
static_assert(offsetof(OrbitingCamera_params, yaw_range) == 260);
static_assert(offsetof(OrbitingCamera_params, pitch_range) == 264);
static_assert(offsetof(OrbitingCamera_params, tracking) == 268);
static_assert(offsetof(OrbitingCamera_params, cam_orbit) == 272);
static_assert(offsetof(OrbitingCamera_params, dolly) == 276);
static_assert(offsetof(OrbitingCamera_params, distance) == 280);
static_assert(offsetof(OrbitingCamera_params, target_bias) == 284);
static_assert(offsetof(OrbitingCamera_params, path_bias) == 288);
static_assert(offsetof(WallSpline_params, spline) == 0);
static_assert(offsetof(WallSpline_params, connectobject) == 4);
static_assert(offsetof(WallSpline_params, height) == 8);
static_assert(offsetof(EnemyGenShooter_params, character) == 0);
static_assert(offsetof(EnemyGenShooter_params, id) == 2);
static_assert(offsetof(EnemyGenShooter_params, weapon) == 4);
static_assert(offsetof(EnemyGenShooter_params, path_arrive) == 8);
static_assert(offsetof(EnemyGenShooter_params, path_move) == 12);
static_assert(offsetof(EnemyGenShooter_params, diverge_m) == 16);
static_assert(offsetof(EnemyGenShooter_params, endpoints) == 20);
static_assert(offsetof(EnemyGenShooter_params, behavior) == 21);
static_assert(offsetof(EnemyGenShooter_params, duck_fire) == 22);
static_assert(offsetof(EnemyGenShooter_params, spawn_num) == 24);
static_assert(offsetof(EnemyGenShooter_params, first_init) == 26);
static_assert(offsetof(EnemyGenShooter_params, trigger_init) == 32);
static_assert(offsetof(EnemyGenShooter_params, trigger_init2) == 96);
static_assert(offsetof(EnemyGenShooter_params, triggermode) == 160);
static_assert(offsetof(EnemyGenShooter_params, distance_init) == 164);
static_assert(offsetof(EnemyGenShooter_params, first_tint) == 168);
static_assert(offsetof(EnemyGenShooter_params, rnd_tint) == 172);
static_assert(offsetof(EnemyGenShooter_params, init_strength) == 176);
static_assert(offsetof(EnemyGenShooter_params, badass) == 180);
static_assert(offsetof(EnemyGenShooter_params, init_wave) == 184);
static_assert(offsetof(EnemyGenShooter_params, hostage) == 188);
static_assert(offsetof(EnemyGenShooter_params, hostage_path) == 192);
static_assert(offsetof(EnemyGenShooter_params, vo_bank) == 196);
static_assert(offsetof(EnemyGenShooter_params, vo_pitch) == 197);
static_assert(offsetof(EnemyGenShooter_params, hostage_tint) == 200);
static_assert(offsetof(DaceModeTrigger_params, trigger1) == 0);
static_assert(offsetof(DaceModeTrigger_params, trigger2) == 64);
static_assert(offsetof(DaceModeTrigger_params, trigger3) == 128);
static_assert(offsetof(DaceModeTrigger_params, trigger4) == 192);
// offsetof needs a standard-layout type to be portable. The default value on this member does not
// take that away, whereas a virtual method or a mix of public and private fields would.
static_assert(offsetof(DaceModeTrigger_params, teleport_to) == 256);
static_assert(offsetof(DaceModeTrigger_params, dacemode) == 260);
static_assert(offsetof(DaceModeTrigger_params, task_exit) == 261);
static_assert(offsetof(CinemaTrigger_params, Trigger) == 0);
static_assert(offsetof(CinemaTrigger_params, CinemaID) == 64);
static_assert(offsetof(ControllerCombat_params, active_ratio) == 0);
static_assert(offsetof(ControllerCombat_params, behavior) == 1);
static_assert(offsetof(ControllerCombat_params, init_active) == 2);
static_assert(offsetof(ControllerCombat_params, act_change) == 3);
static_assert(offsetof(EnemyGenFighter_params, character) == 0);
static_assert(offsetof(EnemyGenFighter_params, style) == 1);
static_assert(offsetof(EnemyGenFighter_params, path_arrive) == 4);
static_assert(offsetof(EnemyGenFighter_params, spawn_num) == 8);
static_assert(offsetof(EnemyGenFighter_params, first_init) == 10);
static_assert(offsetof(EnemyGenFighter_params, first_tint) == 11);
static_assert(offsetof(EnemyGenFighter_params, rnd_tint) == 12);
static_assert(offsetof(EnemyGenFighter_params, init_strength) == 13);
static_assert(offsetof(EnemyGenFighter_params, badass) == 16);
static_assert(offsetof(EnemyGenFighter_params, boss) == 20);
static_assert(offsetof(EnemyGenFighter_params, init_stance) == 21);
static_assert(offsetof(EnemyGenFighter_params, init_wave) == 22);
static_assert(offsetof(EnemyGenFighter_params, id) == 24);
static_assert(offsetof(EnemyGenFighter_params, vo_bank) == 26);
static_assert(offsetof(EnemyGenFighter_params, vo_pitch) == 27);
static_assert(offsetof(EnemyGenFighter_params, weapon) == 28);
static_assert(offsetof(GenericCharacter_params, character) == 0);
static_assert(offsetof(GenericCharacter_params, id) == 2);
// The struct comes from another header, so an edit made there fails here at compile time instead
// of misreading the files.
static_assert(offsetof(GenericParticle_params, part) == 0);
static_assert(offsetof(InteractiveObject_params, Strength) == 0);
static_assert(offsetof(InteractiveObject_params, init_damaged) == 2);
static_assert(offsetof(InteractiveObject_params, Sliding) == 3);
static_assert(offsetof(InteractiveObject_params, id) == 4);
static_assert(offsetof(InteractiveObject_params, pickuptype) == 6);
static_assert(offsetof(InteractiveObject_params, pickuplife) == 8);
static_assert(offsetof(InteractiveObject_params, sound_id) == 10);
static_assert(offsetof(InteractiveObject_params, min_interval) == 12);
static_assert(offsetof(InteractiveObject_params, dist_heard) == 16);
static_assert(offsetof(EnemyWaveTrigger_params, trigger1) == 0);
static_assert(offsetof(EnemyWaveTrigger_params, trigger2) == 64);
static_assert(offsetof(EnemyWaveTrigger_params, triggermode) == 128);
static_assert(offsetof(EnemyWaveTrigger_params, wave) == 129);
static_assert(offsetof(EnemyWaveTrigger_params, delay) == 132);
static_assert(offsetof(EnemyGenRunner_params, character) == 0);
static_assert(offsetof(EnemyGenRunner_params, id) == 2);
static_assert(offsetof(EnemyGenRunner_params, weapon) == 4);
static_assert(offsetof(EnemyGenRunner_params, caronly) == 5);
static_assert(offsetof(EnemyGenRunner_params, walking) == 6);
static_assert(offsetof(EnemyGenRunner_params, oblivious) == 7);
static_assert(offsetof(EnemyGenRunner_params, shoot) == 8);
static_assert(offsetof(EnemyGenRunner_params, command) == 12);
static_assert(offsetof(EnemyGenRunner_params, fight) == 16);
static_assert(offsetof(EnemyGenRunner_params, init_strength) == 20);
static_assert(offsetof(EnemyGenRunner_params, badass) == 24);
static_assert(offsetof(EnemyGenRunner_params, handweapon) == 28);
static_assert(offsetof(EnemyGenRunner_params, first_tint) == 29);
static_assert(offsetof(EnemyGenRunner_params, rnd_tint) == 30);
static_assert(offsetof(ExteriorSpecific_params, exttype) == 0);
static_assert(offsetof(ExteriorSpecific_params, color) == 4);
static_assert(offsetof(ExteriorSpecific_params, radius) == 8);
static_assert(offsetof(ExteriorSpecific_params, size) == 12);
static_assert(offsetof(ExteriorSpecific_params, strength) == 16);
static_assert(offsetof(EnemyGenGuard_params, character) == 0);
static_assert(offsetof(EnemyGenGuard_params, id) == 2);
static_assert(offsetof(EnemyGenGuard_params, style) == 4);
static_assert(offsetof(EnemyGenGuard_params, type) == 5);
static_assert(offsetof(EnemyGenGuard_params, gun) == 6);
static_assert(offsetof(EnemyGenGuard_params, move_path) == 8);
static_assert(offsetof(EnemyGenGuard_params, first_init) == 12);
static_assert(offsetof(EnemyGenGuard_params, init_trigger) == 16);
static_assert(offsetof(EnemyGenGuard_params, init_distance) == 80);
static_assert(offsetof(EnemyGenGuard_params, tint) == 84);
static_assert(offsetof(EnemyGenGuard_params, badass) == 88);
static_assert(offsetof(EnemyGenGuard_params, delay) == 92);
static_assert(offsetof(EnemyGenGuard_params, vo_bank) == 96);
static_assert(offsetof(EnemyGenGuard_params, vo_pitch) == 97);
static_assert(offsetof(EnemyGenMutant_params, character) == 0);
static_assert(offsetof(EnemyGenMutant_params, id) == 2);
static_assert(offsetof(EnemyGenMutant_params, first_init) == 4);
static_assert(offsetof(EnemyGenMutant_params, init_wave) == 5);
static_assert(offsetof(EnemyGenMutant_params, trigger_init) == 16);
static_assert(offsetof(EnemyGenMutant_params, distance_init) == 80);
static_assert(offsetof(EnemyGenMutant_params, spawn_num) == 84);
static_assert(offsetof(EnemyGenMutant_params, first_tint) == 88);
static_assert(offsetof(EnemyGenMutant_params, rnd_tint) == 92);
static_assert(offsetof(EnemyGenMutant_params, appear) == 93);
static_assert(offsetof(EnemyGenMutant_params, path_arrive) == 96);
static_assert(offsetof(EnemyGenMutant_params, path_move) == 100);
static_assert(offsetof(EnemyGenMutant_params, diverge_m) == 104);
static_assert(offsetof(EnemyGenMutant_params, init_strength) == 108);
static_assert(offsetof(EnemyGenMutant_params, badass) == 112);
static_assert(offsetof(SteamGenerator_params, rect) == 0);
static_assert(offsetof(SteamGenerator_params, puffsPerSec) == 80);
static_assert(offsetof(SteamGenerator_params, size) == 84);
static_assert(offsetof(SteamBurst_params, rect) == 0);
static_assert(offsetof(SteamBurst_params, puffsPerSec) == 80);
static_assert(offsetof(SteamBurst_params, timer) == 84);
static_assert(offsetof(SteamBurst_params, speed) == 88);
static_assert(offsetof(SteamBurst_params, id) == 92);
static_assert(offsetof(ObjectInfo_params, type) == 0);
static_assert(offsetof(ObjectInfo_params, id) == 2);
static_assert(offsetof(ObjectInfo_params, hidden) == 4);
static_assert(offsetof(ObjectInfo_params, landable) == 5);
static_assert(offsetof(ObjectInfo_params, user1) == 6);
static_assert(offsetof(ObjectInfo_params, user2) == 7);
static_assert(offsetof(ObjectInfo_params, user3) == 8);
static_assert(offsetof(ObjectInfo_params, user4) == 9);
static_assert(offsetof(ObjectInfo_params, user5) == 10);
static_assert(offsetof(ObjectInfo_params, user6) == 11);
static_assert(offsetof(ObjectInfo_params, user7) == 12);
static_assert(offsetof(ObjectInfo_params, user8) == 13);
static_assert(offsetof(Torch_params, size) == 0);
static_assert(offsetof(Torch_params, smoke) == 4);
static_assert(offsetof(GroupCamera_params, trigger1) == 0);
static_assert(offsetof(GroupCamera_params, link1) == 64);
static_assert(offsetof(GroupCamera_params, link2) == 68);
static_assert(offsetof(GroupCamera_params, link3) == 72);
static_assert(offsetof(GroupCamera_params, link4) == 76);
static_assert(offsetof(GroupCamera_params, transition_to) == 80);
static_assert(offsetof(GroupCamera_params, yaw_range) == 84);
static_assert(offsetof(GroupCamera_params, pitch_range) == 88);
static_assert(offsetof(GroupCamera_params, tracking) == 92);
static_assert(offsetof(GroupCamera_params, dolly) == 96);
static_assert(offsetof(GroupCamera_params, distance) == 100);
static_assert(offsetof(GroupCamera_params, target_bias) == 104);
static_assert(offsetof(TaskInitCamera_params, transition_to) == 0);
static_assert(offsetof(TaskInitCamera_params, mode) == 1);
static_assert(offsetof(TaskInitCamera_params, anim) == 2);
static_assert(offsetof(TaskInitCamera_params, arrive_path) == 4);
static_assert(offsetof(DaceCamTrigger_params, trigger1) == 0);
static_assert(offsetof(DaceCamTrigger_params, trigger2) == 64);
static_assert(offsetof(DaceCamTrigger_params, trigger3) == 128);
static_assert(offsetof(DaceCamTrigger_params, trigger4) == 192);
static_assert(offsetof(DaceCamTrigger_params, cammode) == 256);
static_assert(offsetof(DaceCamTrigger_params, distance) == 260);
static_assert(offsetof(DaceCamTrigger_params, yaw_offset) == 264);
static_assert(offsetof(SoundAmbient_params, sound) == 0);
static_assert(offsetof(SoundAmbient_params, delay_min) == 4);
static_assert(offsetof(SoundAmbient_params, delay_max) == 8);
static_assert(offsetof(SoundAmbient_params, dist_fade) == 12);
static_assert(offsetof(SoundAmbient_params, dist_cutoff) == 16);
static_assert(offsetof(Vehicle_params, vehicle) == 0);
static_assert(offsetof(Vehicle_params, tint) == 1);
static_assert(offsetof(Vehicle_params, id) == 2);
static_assert(offsetof(Vehicle_params, init_strength) == 4);
static_assert(offsetof(SplineObjectMover_params, move_path) == 0);
static_assert(offsetof(SplineObjectMover_params, speed) == 4);
static_assert(offsetof(SplineObjectMover_params, density) == 8);
static_assert(offsetof(SplineObjectMover_params, init_distrib) == 12);
static_assert(offsetof(SplineObjectMover_params, trigger1) == 16);
static_assert(offsetof(SplineObjectMover_params, trigger2) == 80);
static_assert(offsetof(SplineObjectMover_params, trigger3) == 144);
static_assert(offsetof(SplineObjectMover_params, trigger4) == 208);
static_assert(offsetof(SplineObjectMover_params, enemy_chance) == 272);
static_assert(offsetof(SplineObjectMover_params, enemy_orient) == 276);
static_assert(offsetof(SplineObjectMover_params, enemy_stren) == 280);
static_assert(offsetof(SplineObjectMover_params, enemy_badass) == 284);
static_assert(offsetof(SplineObjectMover_params, enemy_count) == 288);
static_assert(offsetof(SplineObjectMover_params, enemy_char) == 290);
static_assert(offsetof(SplineObjectMover_params, enemy_char2) == 291);
static_assert(offsetof(SplineObjectMover_params, enemy_char3) == 292);
static_assert(offsetof(SplineObjectMover_params, enemy_weapon) == 293);
static_assert(offsetof(SplineObjectMover_params, enemy_tint) == 296);
static_assert(offsetof(SplineObjectMover_params, enemy_rnd_tint) == 300);
static_assert(offsetof(SplineObjectMover_params, enemy_vo_bank) == 301);
static_assert(offsetof(SplineObjectMover_params, enemy_vo_pitch) == 302);
static_assert(offsetof(TunnelCamera_params, cam_path) == 0);
static_assert(offsetof(TunnelCamera_params, distance_param) == 4);
static_assert(offsetof(TunnelCamera_params, grate_id) == 8);
static_assert(offsetof(TunnelGrate_params, id) == 0);
static_assert(offsetof(TunnelGrate_params, move_path) == 4);
static_assert(offsetof(TunnelGrate_params, speed) == 8);
static_assert(offsetof(TunnelGrate_params, damage) == 12);
static_assert(offsetof(TargetMoving_params, move_path) == 0);
static_assert(offsetof(TargetMoving_params, wave) == 4);
static_assert(offsetof(TargetMoving_params, speed) == 8);
static_assert(offsetof(TargetMoving_params, delay) == 12);
static_assert(offsetof(TargetInnocent_params, wave) == 0);
static_assert(offsetof(TargetInnocent_params, proximity) == 4);
static_assert(offsetof(TargetInnocent_params, trigger) == 16);
static_assert(offsetof(TargetInnocent_params, delay) == 80);
static_assert(offsetof(TimeOfDay_params, hour) == 0);
static_assert(offsetof(TimeOfDay_params, minute) == 1);
// The bounds fill 0 to 63 and the spline follows at 64. The last two fields, at 76 and 78, are two
// bytes apart and end the record at 80.
static_assert(offsetof(WaterPatch_params, boundRect) == 0);
static_assert(offsetof(WaterPatch_params, boundSpline) == 64);
static_assert(offsetof(WaterPatch_params, width) == 68);
static_assert(offsetof(WaterPatch_params, waveHeight) == 72);
static_assert(offsetof(WaterPatch_params, sizeX) == 76);
static_assert(offsetof(WaterPatch_params, sizeY) == 78);
static_assert(offsetof(GunPickup_params, type) == 0);
static_assert(offsetof(GunPickup_params, lifetime) == 2);
static_assert(offsetof(FreewaySign_params, text) == 0);
static_assert(offsetof(Airplane_params, id) == 0);
static_assert(offsetof(Airplane_params, move_path) == 4);
static_assert(offsetof(Airplane_params, planetype) == 8);
static_assert(offsetof(Airplane_params, init_strength) == 12);
static_assert(offsetof(Airplane_params, trigger1) == 16);
static_assert(offsetof(Airplane_params, trigger2) == 80);
static_assert(offsetof(Airplane_params, trigger3) == 144);
static_assert(offsetof(Airplane_params, trigger4) == 208);
static_assert(offsetof(Airplane_params, taxispeed) == 272);
static_assert(offsetof(Airplane_params, takeoffspeed) == 276);
static_assert(offsetof(Airplane_params, accel) == 280);
static_assert(offsetof(MissionSpline_params, mission_spline) == 0);
static_assert(offsetof(MannequinShooter_params, character) == 0);
static_assert(offsetof(MannequinShooter_params, id) == 2);
static_assert(offsetof(MannequinShooter_params, trigger_init) == 16);
static_assert(offsetof(MannequinShooter_params, trigger_init2) == 80);
static_assert(offsetof(MannequinShooter_params, triggermode) == 144);
static_assert(offsetof(MannequinShooter_params, distance_init) == 148);
static_assert(offsetof(MannequinShooter_params, path_arrive) == 152);
static_assert(offsetof(MannequinShooter_params, fire) == 156);
static_assert(offsetof(MannequinShooter_params, badass) == 160);
static_assert(offsetof(MannequinShooter_params, init_strength) == 164);
static_assert(offsetof(TargetStatic_params, wave) == 0);
static_assert(offsetof(TargetStatic_params, proximity) == 4);
static_assert(offsetof(TargetStatic_params, trigger) == 16);
static_assert(offsetof(TargetStatic_params, delay) == 80);
static_assert(offsetof(DrvCrseGate_params, init_state) == 0);
static_assert(offsetof(DrvCrseGate_params, trigger) == 16);
static_assert(offsetof(DrvCrseGate_params, delay) == 80);
static_assert(offsetof(DrvCrseGate_params, startline) == 84);
static_assert(offsetof(DrvCrsePed_params, init_state) == 0);
static_assert(offsetof(DrvCrsePed_params, trigger) == 16);
static_assert(offsetof(DrvCrsePed_params, delay) == 80);
static_assert(offsetof(DrvCrsePed_params, move_path) == 84);
static_assert(offsetof(DrvCrsePed_params, speed) == 88);
static_assert(offsetof(AvoidObstacle_params, obstaclepath) == 0);
static_assert(offsetof(AvoidObstacle_params, connectobject) == 4);
static_assert(offsetof(ExteriorInteractiveObject_params, strength) == 0);
static_assert(offsetof(ExtCrownVic_params, locked) == 0);
static_assert(offsetof(RadarSpline_params, radar_spline) == 0);
static_assert(offsetof(RaceCourseDestructable_params, objtype) == 0);
static_assert(offsetof(RaceCourseDestructable_params, strength) == 2);
static_assert(offsetof(RaceCourseDroneCar_params, trigger) == 0);
static_assert(offsetof(RaceCourseDroneCar_params, speed) == 64);
static_assert(offsetof(RaceCourseDroneCar_params, move_path) == 68);
