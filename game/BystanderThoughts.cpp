// The pedestrian's mind: one thought about an object or a place, played out
// each frame, chained as it runs out, and handed to the random-crime
// spawner when it is a crime that has reached its victim; the object
// actions that set thoughts; and the changes into and out of a runner.
#include "game/Bystander.h"

#include <cmath>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/EntParams.h"
#include "game/GameAudio.h"
#include "game/GameFlow.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/cardrivr.h"

namespace {

// A placeholder position: wherever it is passed along with an object, SetThought ignores it and
// takes the object's own position.
const VectorPos kOrigin(0.0f, 0.0f, 0.0f);

// The runner a pedestrian becomes: walking, oblivious, fighting, 100 strong.
const EnemyGenRunner_params kDefaultRunnerParams = [] {
    // Value-initialised, so a field not named below reads as zero. MorphIntoRunner takes just
    // init_strength, caronly and oblivious from this record; its shoot, command and fight chances
    // come in as arguments.
    EnemyGenRunner_params p{};
    p.character = 0;
    p.id = -101;
    p.weapon = 0;
    p.caronly = 0;
    p.walking = 1;
    p.oblivious = 1;
    p.shoot = 0.0f;
    p.command = 0.0f;
    p.fight = 1.0f;
    p.init_strength = 100;
    p.badass = 1.0f;
    p.handweapon = 0;
    return p;
}();

}  // namespace

const EnemyGenRunner_params& DefaultRunnerParams() { return kDefaultRunnerParams; }

// Also polled by EndOfThought, so a random mission becoming active both blocks new criminal
// thoughts and ends one already under way.
bool RandomCrimesPossible()
{
    const GameController* gc = g_pgcTest;
    return gc != nullptr && gc->prms != nullptr && !gc->bRandomMissionActive;
}

void Bystander::AttemptCrime(bool ac)
{
    // The two flags move together. SetThought refuses a criminal thought while CrimeBeingAttempted
    // is set, so a path that ends a crime has to pass false here or further crimes stay blocked.
    attemptingcrime = ac;
    CrimeBeingAttempted = ac;
}

// Returns false on a refusal, with the old thought, object and expiry still in place. Terror is
// refused to a pedestrian already wary, scared, terrified or surrendering, so fear winds down
// through its stages instead of starting over.
bool Bystander::SetThought(ThoughtType newthought, Object* obj, VectorPos pos, float time)
{
    // 1.
    if (newthought != Thought_None) {
        bored = false;
        if (morphstate != Morph_None)
            return false;
    } else if (thought == Thought_None) {
        // Bored needs none on top of none: the first change to Thought_None leaves the flag alone,
        // and the repeat made by ProcessThought sets it.
        bored = true;
    }
    // 2.
    if (CriminalThought(thought))
        AttemptCrime(false);
    // 3.
    if (CriminalThought(newthought)) {
        // Tested after the old crime's claim was released in step 2, so a pedestrian going from
        // one crime to another is not refused because of his own claim.
        if (!RandomCrimesPossible() || CrimeBeingAttempted)
            return false;
        AttemptCrime(true);
    }
    // 4.
    if (newthought == Thought_Terrified &&
        (thought == Thought_Wary || thought == Thought_Scared || thought == Thought_Terrified ||
         thought == Thought_Surrender))
        return false;
    // 5.
    if (newthought == Thought_Angry && randf() < 0.5f) {
        // Half of the angry ones will try a carjacking, at a random moment within the thought's
        // span: with time 900 and a roll of 0.5, 450 after now. ProcessThought checks both values
        // once he is within reach.
        commitcrime = true;
        crimetime = float(world.time) + time * randf();
    }
    // 6.
    thought = newthought;
    if (obj != nullptr) {
        thoughtobj = obj;
        thoughtpos = obj->GetWorldPos();
    } else {
        thoughtobj = nullptr;
        thoughtpos = pos;
    }
    // 7.
    thoughttime = float(world.time) + time;
    return true;
}

// Answers whether the thought is over but leaves it set, so ProcessThought can still choose what
// follows it. It can send a message and release the crime claim, so it is more than a query.
bool Bystander::EndOfThought()
{
    // Comes before the kNever test, so even a crime without an expiry ends when random crimes stop
    // being possible.
    if (CriminalThought(thought) && !RandomCrimesPossible()) {
        if (thought == Thought_Carjack && thoughtobj != nullptr && thoughtobj->type == OBJT_VEHICLE &&
            thoughtobj->id != -1) {
            SpecialMessage m(SMSG_CD_SET_DRIVE, nullptr, 5);
            thoughtobj->SendMessage(OM_SPECIAL, &m);
        }
        return true;
    }
    // A thought with this expiry does not run out by time; something else must replace it.
    if (thoughttime == kNever)
        return false;
    if (thoughttime < float(world.time)) {
        if (CriminalThought(thought))
            AttemptCrime(false);
        return true;
    }
    return false;
}

// Returns -1 on the frame a crime is handed over and 0 otherwise. Distances are compared squared:
// 0.390625 is 0.625 units, 2.44140625 is 1.5625 and 9.765625 is 3.125.
int Bystander::ProcessThought()
{
    // Common part.
    if (thoughtobj != nullptr && thoughtobj->IsDead())
        SetThought(Thought_None, nullptr, kOrigin, 0.0f);
    // The position follows a moving object each frame; without an object it stays at the place
    // SetThought was given.
    if (thoughtobj != nullptr)
        thoughtpos = thoughtobj->GetWorldPos();
    const VectorPos own = GetWorldPos();
    const VectorDir rel = thoughtpos - own;
    const float d2 = rel.LengthSq();
    const float dl = std::sqrt(d2);
    // At zero distance there is no direction: the zero vector is kept to avoid dividing by zero,
    // and turnAround then sees no object ahead.
    const VectorDir to = dl > 0.0f ? VectorDir(rel / dl) : rel;
    VectorDir fwd(mat.z[0], mat.z[1], mat.z[2]);
    if (fwd.Length() > 0.0f)
        fwd = fwd / fwd.Length();

    auto calmDown = [this]() {
        SetThought(Thought_SlowDown, nullptr, kOrigin, 180.0f);
        return 0;
    };
    // Blends only on a change, since this runs every frame and would otherwise restart the same
    // animation.
    auto blend = [this](u16 a, int n) {
        if (mode2 != a)
            BlendToAnim(a, n);
    };
    // Answers whether the standing started this frame.
    auto standAt = [this](u16 a, int n) {
        // The look-around and special idles count as standing too, so they are not cut back to the
        // plain idle on the next frame.
        const bool already = a == IDLE_ANI
                                 ? (mode2 == IDLE_ANI || mode2 == IDLE_LOOKAROUND_ANI || mode2 == IDLE_SPECIAL_ANI)
                                 : mode2 == a;
        if (already)
            return false;
        SetAction(Action_Stand);
        SetStandAni(a);
        BlendToAnim(a, n);
        return true;
    };
    auto approach = [&]() {
        // Nearer than 3.125 units the current gait is left as it is.
        if (d2 > 9.765625f)
            blend(RUN_ANI, 10);
    };
    auto turnAround = [&]() {
        // Turns back only when the object lies ahead. The 60-unit wait stops the path from
        // flipping again on the next frames, while he is still facing it.
        if (turnaroundtime < float(world.time) && Dot(to, fwd) > 0.0f) {
            path = path.Flip();
            turnaroundtime = float(world.time) + 60.0f;
        }
    };
    // The crime goes to the spawner, with this pedestrian as perpetrator.
    auto handOver = [this](Object* victim, int crime) {
        GameController* gc = g_pgcTest;
        if (gc != nullptr && gc->prms != nullptr && gc->prms->messagehandler != nullptr) {
            SpecialMessage m(SMSG_EV_ENABLE_RANDOM_CRIME, this, victim, crime);
            gc->prms->messagehandler(gc->prms, OM_SPECIAL, &m);
        }
        // The claim is released whether or not there was a handler to take the message, so the
        // next crime is not held up.
        AttemptCrime(false);
        return -1;
    };

    // Asked once, before the switch, because of its side effects; the cases below share the
    // answer.
    const bool ended = EndOfThought();
    switch (thought) {
    case Thought_None:
        // Thought_None is renewed after 300 idle units, which is what makes him bored: set at
        // 1000, it is renewed on the first frame past 1300.
        if (thoughttime + 300.0f < float(world.time))
            SetThought(Thought_None, nullptr, kOrigin, 0.0f);
        return 0;
    case Thought_SlowDown:
        if (ended) {
            // SlowDown is the last link of the calming chain. Terrified leads to Scared, Scared to
            // Wary for 7200, and Wary through calmDown to 180 of walking, then none.
            endpath = true;
            SetThought(Thought_None, nullptr, kOrigin, 0.0f);
            return 0;
        }
        blend(WALK_ANI, 15);
        return 0;
    case Thought_Lost:
        if (ended)
            return calmDown();
        // standAt is true just on the frame the standing starts, so the one-in-fifty roll is made
        // once per stop, not every frame, and only while the voice stream is idle.
        if (standAt(IDLE_ANI, 5) && JBNPCVO.state == StreamJukebox::STOPPED && RandomN(50) == 0) {
            if (rand() & 1)
                Say(PVO_Chatter_1 + RandomN(3));
            else
                Say(PVO_Bored_1 + RandomN(2));
        }
        return 0;
    case Thought_Wary:
        if (ended)
            return calmDown();
        if (mode2 != WALK_ANI && mode2 != RUN_ANI)
            BlendToAnim(d2 < 39.0625f ? RUN_ANI : WALK_ANI, 10);
        // Two thresholds keep the gait from flickering: he runs inside 4.6875 units, walks beyond
        // 7.8125, and in between keeps what he has. Starting from another animation, 6.25 units
        // decides.
        if (d2 < 21.97265625f)
            blend(RUN_ANI, 10);
        else if (d2 > 61.03515625f)
            blend(WALK_ANI, 15);
        turnAround();
        return 0;
    case Thought_Scared:
        if (ended) {
            // A local handle carries the object over, because SetThought rewrites thoughtobj.
            RCptr<Object> o = thoughtobj;
            SetThought(Thought_Wary, o, thoughtpos, 7200.0f);
            return 0;
        }
        blend(RUN_ANI, 10);
        turnAround();
        return 0;
    case Thought_Terrified:
        if (ended) {
            RCptr<Object> o = thoughtobj;
            SetThought(Thought_Scared, o, thoughtpos, 600.0f);
            return 0;
        }
        if (mode2 != SHOCKED_ANI && mode2 != DUCK_ANI && mode2 != DUCK_IDLE_ANI)
            BlendToAnim(DUCK_ANI, 5);
        turnAround();
        return 0;
    case Thought_Angry:
        if (ended)
            return calmDown();
        if (d2 < 1.1962890625f) {
            if (commitcrime && crimetime < float(world.time)) {
                Object* carobj = nullptr;
                if (thoughtobj != nullptr) {
                    // The object may be someone riding in a vehicle, in which case the vehicle is
                    // the one to take.
                    if (thoughtobj->parent != nullptr && thoughtobj->parent->type == OBJT_VEHICLE)
                        carobj = thoughtobj->parent;
                    else if (thoughtobj->type == OBJT_VEHICLE)
                        carobj = thoughtobj;
                }
                // Cleared even when no vehicle is found, so one roll gives one attempt; after that
                // he just stands angry.
                commitcrime = false;
                if (carobj != nullptr)
                    CarjackObject(carobj);
            } else {
                standAt(ANGRY_ANI, 5);
            }
        } else if (mode2 != RUN_ANI && mode2 != ANGRY_ANI) {
            BlendToAnim(RUN_ANI, 10);
        }
        return 0;
    case Thought_Interested:
    case Thought_Greet:
        if (ended)
            return calmDown();
        if (d2 < 0.390625f) {
            // Spoken on arrival only, since standAt stays false while he remains standing.
            if (standAt(IDLE_ANI, 10))
                Say(thought == Thought_Greet ? PVO_Greeting : PVO_Cool);
        } else if (d2 < 2.44140625f) {
            blend(WALK_ANI, 15);
        } else {
            blend(RUN_ANI, 10);
        }
        return 0;
    case Thought_Chase:
        if (ended)
            return calmDown();
        if (d2 < 0.390625f)
            blend(WALK_ANI, 5);
        else
            approach();
        return 0;
    case Thought_Carjack: {
        if (ended)
            return calmDown();
        // Between 1.5625 and 3.125 units approach does nothing, so he comes on at the gait he
        // already has.
        if (!(d2 < 2.44140625f)) {
            approach();
            return 0;
        }
        Object* carobj = thoughtobj;
        if (carobj == nullptr || carobj->type != OBJT_VEHICLE)
            return 0;
        Vehicle* v = static_cast<Vehicle*>(carobj);
        Object* driver = v->rcoDriver.p;
        if (driver == nullptr)
            return 0;
        // Id -1 marks the player. He is told to get out once, and this case then waits, frame
        // after frame, for the driver to change or the thought to end.
        if (driver->id == -1) {
            if (!tolddacetogetout) {
                if (driver == dace)
                    dace->GetOut();
                tolddacetogetout = true;
            }
            return 0;
        }
        SpecialMessage hold(SMSG_CD_HOLD, nullptr, 1);
        driver->SendMessage(OM_SPECIAL, &hold);
        // The crime is handed over only once he has really started getting in; a failure calms him
        // down instead.
        if (!StartGettingIn(v))
            return calmDown();
        Say(PVO_Carjack);
        return handOver(v, 9);
    }
    case Thought_Fight:
    case Thought_Rob:
        if (ended)
            return calmDown();
        if (d2 < 0.390625f) {
            Say(PVO_PickFight);
            return handOver(thoughtobj, thought == Thought_Fight ? 39 : 38);
        }
        approach();
        return 0;
    case Thought_Mug:
        if (ended)
            return calmDown();
        if (d2 < 0.390625f) {
            Say(PVO_Mugger);
            const bool player = thoughtobj != nullptr && thoughtobj->id == -1;
            // The player as victim gives crime 6; anyone else gives 4 or 5 at random.
            return handOver(thoughtobj, player ? 6 : 4 + (rand() & 1));
        }
        approach();
        return 0;
    case Thought_Deal:
    case Thought_Prop:
        if (ended)
            return calmDown();
        if (d2 < 0.390625f) {
            Say(PVO_PickFight);
            return handOver(thoughtobj, thought == Thought_Deal ? 11 : 12);
        }
        // Unlike the fight and mugging cases, nothing here moves him toward the object: the crime
        // happens only if the distance closes some other way.
        return 0;
    case Thought_Surrender: {
        if (ended) {
            RCptr<Object> o = thoughtobj;
            SetThought(Thought_Scared, o, kOrigin, 600.0f);
            return 0;
        }
        if (standAt(GIVEUP_ANI, 5))
            SayEither(PVO_Bummer, PVO_Surprise);
        // Surrender lasts only while someone holds him at aim. Once the player or character no
        // longer targets him, or there is no object, he becomes scared before the time is up.
        bool heldup = false;
        if (Object* o = thoughtobj) {
            if (o->id == -1)
                heldup = static_cast<Dace*>(o)->target.p == this;
            else if (o->type == OBJT_CHARACTER)
                heldup = static_cast<BadGuy*>(o)->target.p == this && !(o->flags & 0x70000000u);
        }
        if (!heldup) {
            RCptr<Object> o = thoughtobj;
            SetThought(Thought_Scared, o, kOrigin, 600.0f);
        }
        return 0;
    }
    case Thought_StareDown:
        if (ended)
            return calmDown();
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Actions

bool Bystander::GreetObject(Object* obj) { return SetThought(Thought_Greet, obj, kOrigin, 900.0f); }

bool Bystander::FleeObject(Object* obj) { return SetThought(Thought_Scared, obj, kOrigin, 1800.0f); }

bool Bystander::RogueAction(ThoughtType t, Object* obj)
{
    // Comes first, so a refused thought leaves his path and action untouched.
    if (!SetThought(t, obj, kOrigin, 1800.0f))
        return false;
    // Saves the path he was on before this one is ended.
    prevpath = path;
    endpath = true;
    SetAction(Action_Rogue);
    return true;
}

bool Bystander::ChaseObject(Object* obj) { return RogueAction(Thought_Chase, obj); }
bool Bystander::FightObject(Object* obj) { return RogueAction(Thought_Fight, obj); }
bool Bystander::RobObject(Object* obj) { return RogueAction(Thought_Rob, obj); }
bool Bystander::MugObject(Object* obj) { return RogueAction(Thought_Mug, obj); }
bool Bystander::DealObject(Object* obj) { return RogueAction(Thought_Deal, obj); }
bool Bystander::PropObject(Object* obj) { return RogueAction(Thought_Prop, obj); }

// True means that the thought was taken, not that a driver was told anything: an empty car, the
// player's car and an object that is no vehicle return true as well.
bool Bystander::CarjackObject(Object* obj)
{
    if (!RogueAction(Thought_Carjack, obj))
        return false;
    if (obj == nullptr || obj->type != OBJT_VEHICLE)
        return true;
    Object* driver = static_cast<Vehicle*>(obj)->rcoDriver.p;
    if (driver == nullptr || driver->id == -1)
        return true;
    // A point around the car, its height unchanged: a roll of 0 gives -251.46, 0.5 gives no offset
    // and 1 gives 251.46, for x and z separately.
    const VectorPos p = obj->GetWorldPos() +
                        VectorDir(randf() * 502.92f - 251.46f, 0.0f, randf() * 502.92f - 251.46f);
    SpecialMessage m(SMSG_CD_SET_DRIVE, nullptr, 6, &p);
    // The message points at the local p, which is valid only until this function returns.
    driver->SendMessage(OM_SPECIAL, &m);
    return true;
}

// ---------------------------------------------------------------------------
// Changes of kind

Enemy* Bystander::MorphIntoRunner(int newid, float shoot, float command, float fight, int enemymode,
                                  Object* /*newtarget*/, bool provoked)
{
    // 1. The head looks straight ahead again.
    if (neck.joint != nullptr && neck.joint->blendAnim != nullptr) {
        Object* j = neck.joint;
        BlendAnimation* ba = j->blendAnim;
        Matrix rest = static_cast<Matrix>(ba->baseKey.ang);
        // Only the rotation goes back to rest; the joint's own position is kept, or the head would
        // leave the neck.
        rest.w = j->mat.w;
        j->mat = rest;
        ba->SetPoseBlend(0.0f);
    }
    // 2.
    const auto h = Name::Find("RunnerEnemy");
    // Both early returns leave the pedestrian in the world, with only his head reset. After
    // success he has been deleted, and the caller must go on with the returned runner.
    if (h == nullptr)
        return nullptr;
    Enemy* enemy = CreatedObject<Enemy>(h(reinterpret_cast<Object*>(mdlfile), OM_CREATE, nullptr));
    if (enemy == nullptr)
        return nullptr;
    // 3, 4.
    enemy->BodySnatch(this);
    // Drops bit 8 of the character id: 0x103 becomes 0x003.
    enemy->charid = s16(charid & ~0x100);
    world.AddObject(enemy, nullptr);
    // 5.
    const int id = newid != -1 ? newid : world.FindUnusedID(-150, -101, -150);
    enemy->id = s16(id);
    enemy->flags |= 0x20u;
    // 6.
    enemy->fatigue = 1.0f;
    enemy->provoked = provoked;
    enemy->BadGuy::aggro = aggro;
    // A zero shooting chance means no shooting weapon (-1); any other value gives weapon 4.
    enemy->shootweapontype = s16(shoot != 0.0f ? 4 : -1);
    enemy->fightweapontype = 0;
    enemy->strength = enemy->initialstrength = float(kDefaultRunnerParams.init_strength);
    // 7. A walker keeps walking, a runner keeps running.
    if (enemymode == -1 && mode == 0 && (mode2 == WALK_ANI || mode2 == RUN_ANI || mode2 == JOG_ANI)) {
        enemy->mode = 4;
        // Jogging counts as running here: only the walk animation gets the walking pace.
        if (mode2 == WALK_ANI) {
            enemy->SetAnim(u16(BadGuyAnims::WALK_ANI));
            enemy->movespeed = Enemy::MOVE_WALK;
        } else {
            enemy->SetAnim(u16(BadGuyAnims::SPRINT_ANI));
            enemy->movespeed = Enemy::MOVE_SPRINT;
        }
    }
    // 8.
    enemy->gameeventobj = gameeventobj;
    enemy->caronly = kDefaultRunnerParams.caronly != 0;
    enemy->oblivious = kDefaultRunnerParams.oblivious != 0;
    enemy->shootingchance = shoot;
    enemy->fightingchance = fight;
    enemy->commandeeringchance = command;
    enemy->tintset = tintset;
    // 9, 10.
    if (mdlfile != nullptr)
        g_GlobalMFI.IncrementRef(mdlfile);
    // Comes last, since the steps above still read this pedestrian's fields, and after the extra
    // model reference taken for the runner.
    Delete();
    return enemy;
}

Bystander* MorphEnemyIntoBystander(Enemy* e, Object* scarer)
{
    if (e == nullptr)
        return nullptr;
    // 1.
    const auto h = Name::Find("Bystander");
    if (h == nullptr)
        return nullptr;
    Bystander* b = CreatedObject<Bystander>(h(nullptr, OM_CREATE, nullptr));
    if (b == nullptr)
        return nullptr;
    // 2.
    if (e->mdlfile != nullptr && e->mdlfile->nodes != nullptr)
        e->mdlfile->GetHierarchyTo(b, e->index, 0x88);
    b->AllocBlendAnimHierarchy(0x88);
    // The world matrix, not the local one, so he appears where the enemy stood even if that one
    // was attached to a parent.
    b->mat = e->GetWorldMatrix();
    // 3.
    b->charid = s16(e->charid & ~0x100);
    // 4.
    world.SetTimer(b, AnimTime(60u << 8), nullptr);
    world.AddObject(b, nullptr);
    b->fScale = 1.0f;
    // 5.
    if (scarer != nullptr) {
        // Without a scarer no thought is set here, and inpossession is left as creation made it.
        b->SetThought(Bystander::Thought_Scared, scarer, VectorPos(0.0f, 0.0f, 0.0f), 1200.0f);
        b->inpossession = false;
    }
    // 6.
    if (e->tintset >= 0)
        SetTintSet(b, e->tintset, true);
    // 7.
    if (e->mdlfile != nullptr)
        g_GlobalMFI.IncrementRef(e->mdlfile);
    // The enemy goes only after its tint and model have been read, so callers must drop their
    // pointer to it. On the early null returns it still exists.
    e->Delete();
    return b;
}
