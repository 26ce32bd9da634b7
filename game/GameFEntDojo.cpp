// Dojo training: a 60-second session of rounds of dummies in the dojo,
// counting the blows the player lands with the session's special attack.
// The session always ends won; whether the attack is kept depends on the
// hits.
#include "game/GameFEnt.h"

#include <algorithm>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/BadGuy.h"
#include "game/GameFlow.h"
#include "game/HUD.h"
#include "game/LevelEntity.h"
#include "game/QuadTree.h"

namespace {

constexpr int kInteriorSlot = 195;
// Sixty seconds at 60 frames a second.
constexpr int kSessionFrames = 3600;
constexpr u32 kMapClock = 2;
constexpr u16 kDummyNode = 512;
// Placement nodes are numbered from one above this, so four dummies use 0x8001 to 0x8004. A fifth
// would land on kFixedNode.
constexpr u16 kPlacementNode = 0x8000;
constexpr u16 kFixedNode = 0x8005;
constexpr float kLineStep = 0.625f;
constexpr float kDropHeight = 1.25f;

Name nameDojo("DojoTrainingModeController",
              &DojoTrainingModeController::staticmh);

// Every session but the first trains on the same rounds.
constexpr sDojoTrainRound kFinishRounds[4] = {{0, 4, 10, 0}, {1, 1, 15, 1}, {0, 4, 20, 0}, {1, 2, 30, 0}};
// A macro, because an array member cannot be initialized from another array; the four rounds have
// to be written out as elements.
#define FINISH_ROUNDS {kFinishRounds[0], kFinishRounds[1], kFinishRounds[2], kFinishRounds[3]}

void PauseFor(UIPauseScreenMode screen, sDojoRoundStats* stats)
{
    SetDojoRoundStats(stats);
    SetPauseScreenMode(screen);
    world.mode = WORLD_MODE_PAUSED;
}

// Gives the position of the highest set bit: 0x20 becomes 5 and 0x200 becomes 9. Both 0 and 1 give
// 0.
int BitNumber(u16 bit)
{
    int n = 0;
    while (bit > 1) {
        bit >>= 1;
        n++;
    }
    return n;
}

}  // namespace

// The challenge value is the index, so the order of the rows matters. Each ability is a single
// bit, as it is both turned into a bit number and set or cleared in the player's mask.
const sDojoTrainSession cTrainSession[NUM_TRAIN_SESSIONS] = {
    {0x1, 6, "RUNNING ATTACK", {{0, 4, 4, 0}, {1, 1, 15, 1}, {0, 4, 8, 2}, {1, 2, 30, 0}}},
    {0x10, 3, "SWEEP-KICK FINISH", FINISH_ROUNDS},
    {0x20, 3, "SPIN UPPERCUT FINISH", FINISH_ROUNDS},
    {0x40, 3, "SPIN JUMP-KICK FINISH", FINISH_ROUNDS},
    {0x80, 3, "DROP-KICK FINISH", FINISH_ROUNDS},
    {0x100, 3, "DOUBLE PUNCH FINISH", FINISH_ROUNDS},
    {0x200, 3, "WINDMILL KICK FINISH", FINISH_ROUNDS},
    {0x2, 3, "BACK ATTACK", FINISH_ROUNDS},
    {0x4, 3, "GROUND ATTACK", FINISH_ROUNDS},
};

intptr_t DojoTrainingModeController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<DojoTrainingModeController>();
    return static_cast<DojoTrainingModeController*>(o)->mh(msg, data);
}

const sDojoTrainSession& DojoTrainingModeController::Session() const
{
    // A challenge value past the table trains the nearest session there is.
    return cTrainSession[std::clamp(challenge, 0, NUM_TRAIN_SESSIONS - 1)];
}

// The challenge must be read first, since Session() picks its row by it. The attack is granted
// here so that the player can train with it; FinishMission may take it back. The model must be
// found before InitRound, which places nothing without it.
void DojoTrainingModeController::StartMission()
{
    challenge = g_pgcTest != nullptr ? g_pgcTest->iChallengeValue : 0;
    const sDojoTrainSession& s = Session();
    stats.goalType = u16(BitNumber(s.ability));
    round = 0;
    stats.numHits = 0;
    stats.numGoal = s.numGoal;
    if (g_pgcTest != nullptr)
        g_pgcTest->stats.fightAbility |= s.ability;
    PauseFor(UI_DojoRoundScreen, &stats);
    pIntMF = g_GlobalMFI.GetMF(kInteriorSlot, false);
    InitRound();
}

// Sets up the current round: the count of dummies still to fall, then the dummies themselves at
// spots chosen by setupType.
void DojoTrainingModeController::InitRound()
{
    const sDojoTrainRound& rr = Session().round[std::clamp(round, 0, 3)];
    targets = rr.number;
    const char* kind = rr.type == 0 ? "BoardDummy" : rr.type == 1 ? "WoodDummy" : nullptr;
    auto creator = Name::Find(kind);
    if (pIntMF == nullptr || !pIntMF->HasData() || creator == nullptr)
        return;
    // Type 0 is node 512 and type 1 is node 513. If the node is missing, the dummy is still made,
    // without that hierarchy.
    const NODE* model = pIntMF->FindNodeById1(0, u16(kDummyNode + rr.type));
    Object* player = PlayerObject();
    for (int i = 0; i < rr.number; i++) {
        VectorPos at;
        if (rr.setupType == 2) {
            if (player == nullptr)
                break;
            // Fans the dummies out in a line centred on the player, along the third axis: i of 0,
            // 1, 2, 3 gives offsets of 0, +0.625, -0.625 and +1.25.
            const int k = (i + 1) / 2;
            at = player->GetWorldPos();
            at[2] += (i & 1) ? k * kLineStep : -k * kLineStep;
        } else {
            const u16 id = rr.setupType == 1 ? kFixedNode : u16(kPlacementNode + i + 1);
            const NODE* spot = pIntMF->FindNodeById1(0, id);
            if (spot == nullptr)
                break;
            at = spot->Pos();
        }
        auto* d = CreatedObject<TrainingDummy>(creator(reinterpret_cast<Object*>(pIntMF), OM_CREATE, nullptr));
        if (d == nullptr)
            break;
        if (model != nullptr)
            pIntMF->GetHierarchyTo(d, u16(model - pIntMF->nodes), 0);
        d->mat = Matrix(true);
        // Applied to both kinds of spot, the player's place and the model's nodes.
        at[1] -= kDropHeight;
        d->mat.SetTrans(at);
        d->fStrength = float(rr.strength);
        d->FindShadows();
        world.AddObject(d, nullptr);
        // Sent last, when the dummy has its place and strength and is in the world.
        SendSpecial(d, SMSG_MODE_START, this);
    }
}

// The win is reported whatever the score. With a goal of 3, two hits lose the attack granted at
// the start and three keep it; a challenge below curFightChallenge keeps it in either case.
void DojoTrainingModeController::FinishMission()
{
    PauseFor(UI_DojoSummaryScreen, &stats);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
    if (g_pgcTest != nullptr && stats.numHits < stats.numGoal &&
        u32(challenge) >= g_pgcTest->stats.curFightChallenge)
        g_pgcTest->stats.fightAbility &= ~u32(Session().ability);
}

void DojoTrainingModeController::AbortMission()
{
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

int DojoTrainingModeController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        music.Start();
        return 0;
    case OM_FRAME:
        if (g_pgcTest != nullptr) {
            g_pgcTest->UpdateDisplayParams(0.0f, 1, 0.0f, 1);
            // The round is set to -1 before finishing, so later frames with the clock still at 0
            // do not finish again, and a dummy that falls afterwards starts no new round.
            if (round >= 0 && g_pgcTest->iTimeDisplay == 0) {
                round = -1;
                FinishMission();
            }
        }
        music.Frame();
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
    auto& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    case SMSG_MODE_START:
        if (!ModeMayStart())
            return 0;
        StartMission();
        if (g_pgcTest != nullptr) {
            if (g_pgcTest->pmd != nullptr)
                g_pgcTest->pmd->flags |= kMapClock;
            // Must be set in the same message that starts the session: round is already 0, and a
            // frame that found the clock at 0 would end it at once.
            g_pgcTest->iTimeDisplay = kSessionFrames;
        }
        return 0;
    case SMSG_MODE_END:
        AbortMission();
        return 0;
    case SMSG_MODE_FINISHED:
        FinishMission();
        return 0;
    case SMSG_EV_TARGET_DOWN:
        // A blow counts only when its attack is the one being trained. It is then used up here,
        // and the 1 tells the sender so; other blows are forwarded.
        if (int(m.param[0]) == Session().ability) {
            stats.numHits++;
            AddScreenText(Session().cAttackName, STP_CENTER);
            return 1;
        }
        break;
    case SMSG_EV_KNOCKED_DOWN:
        // The count drops only for an object whose id is not -1, as the earlier tests cut the
        // decrement off. After the fourth round, (3 + 1) % 4 goes back to round 0, so rounds
        // repeat until the clock runs out.
        if (m.obj != nullptr && m.obj->id != -1 && --targets <= 0 && round >= 0) {
            round = (round + 1) % 4;
            InitRound();
        }
        break;
    case SMSG_EV_TARGET_DONE:
        PauseFor(UI_DojoRoundScreen, &stats);
        stats.numHits = 0;
        stats.numGoal = Session().numGoal;
        break;
    case SMSG_EV_PLAYER_GUN_JUMP:
    case SMSG_EV_PLAYER_GUN_MODE:
        // The music hears of the event first, and the controller above still receives it through
        // the forwarding below.
        music.Event(m.submsg);
        break;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}
