// The sound system, main-processor side: virtual channels, positional sound
// and the sound banks, talking to the sound module (server 0x1234).
#include "ZevEngine2/PS2/Sound.h"

#include <ee/sif.h>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/PS2/Platform.h"
#include "ZevEngine2/PS2/iop/IOPSound.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/modelfile.h"

// The sound module's image, held in the program and sent to the I/O
// processor by LoadIRX.
CONSOLE_MODULE_IMAGE(sndman, "ZevSound", 51161);

// Mirrors the pause state last asked of the module. PauseAll and UnPauseAll test it first, so a
// repeated call sends nothing.
bool SoundSystem::paused;
// Height of the bank stack: the top bank is numbanksloaded - 1, and only that one can be released
// on the module.
int SoundSystem::numbanksloaded;

namespace {

// The speed of sound in world units per second, and the fastest approach or
// retreat still given a doppler pitch.
constexpr float SPEED_OF_SOUND = 107.61781f;
// Kept below SPEED_OF_SOUND so that the doppler divisor, SPEED_OF_SOUND - speed, stays positive:
// at the limit it is about 1.076, which gives a factor of about 100.
constexpr float DOPPLER_MAX_SPEED = 106.54164f;
constexpr int BIND_TRIES = 1000;

// The one client record and the module's argument, reply and batch buffers.
// All are read and written through the uncached view.
sceSifClientData sndmod_cd;
// The alignment is the main processor's cache line, so the start of the buffer does not share a
// line with data used through the cache. WaitForCall must come before a write here, since an
// asynchronous call may still be using the buffer.
alignas(64) u8 soundargs[SOUND_BUFFER_SIZE];
alignas(64) volatile int soundret;
alignas(64) u8 soundqueue[SOUND_BUFFER_SIZE];
alignas(64) SOUNDINFO soundqueueret;
// Set by the end function of a batch and cleared before the next one is sent; volatile because
// that function runs outside the normal flow. Update takes over the voice masks only when it is 1.
volatile int queuedatafresh;

void SmallDelay()
{
    ee_spin(1000);
}

// The bind fills in serve once the server exists; a zeroed client record therefore counts as no
// module.
bool Bound()
{
    return sndmod_cd.serve != nullptr;
}

// Every call first waits for the one in flight: one client record.
void WaitForCall()
{
    while (sceSifCheckStatRpc(&sndmod_cd))
        SmallDelay();
}

// End function of a batch: its info reply has landed.
void QueueDataCallback(void*)
{
    queuedatafresh = 1;
}

// A blocking command; false when the module is not there or the call fails.
bool Call(int command, const void* args, int size, int* reply)
{
    // *reply is written only on success, so callers preset it to the value they want to see after
    // a failure.
    if (!Bound())
        return false;
    WaitForCall();
    // Commands without arguments pass null and size 0, so the copy has to be skipped for them.
    if (size > 0)
        memcpy(EE_UNCACHED(soundargs), args, size_t(size));
    // Mode 0 blocks until the module has answered, so soundret is complete when it is read below.
    if (sceSifCallRpc(&sndmod_cd, u32(command), 0, EE_UNCACHED(soundargs), size,
                      const_cast<int*>(EE_UNCACHED(&soundret)), 4, nullptr, nullptr) < 0)
        return false;
    *reply = *EE_UNCACHED(&soundret);
    return true;
}

// For commands that take one bank number. A failed call gives 0, which the caller cannot tell from
// a reply of 0.
int CallBank(int command, int bank)
{
    u16 arg = u16(bank);
    int reply = 0;
    return Call(command, &arg, 2, &reply) ? reply : 0;
}

// Scales 0..1 to the 14-bit volume word. 0.5 gives 8192; 1.0 would give 16384, one past the range,
// so it is capped at 0x3FFF.
u16 FlatVolume(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return u16(std::min(int(v * 16384.0f), 0x3FFF));
}

// The key record stores its floats as plain bytes that may lie at any address; copying them avoids
// a misaligned float load.
float ReadKeyFloat(const char (&bytes)[4])
{
    float f;
    memcpy(&f, bytes, 4);
    return f;
}

}  // namespace

// ---------------------------------------------------------------- channels

float vchannel::CalcVolume(float d) const
{
    float v;
    // Interpolates only beyond maxVolAt and when the two distances are in rising order, so the
    // divisor is never zero. With the default range of 0 to 80 and volumes 1 to 0, d = 20 gives 1
    // - 20 / 80 = 0.75.
    if (maxVolAt < d && maxVolAt < minVolAt) {
        v = maxVol - (maxVol - minVol) * (d - maxVolAt) / (minVolAt - maxVolAt);
        if (v < minVol)
            v = minVol;
        if (v > maxVol)
            v = maxVol;
    } else {
        // Covers distances up to maxVolAt, and ranges that are empty or reversed: these switch
        // from maxVol to minVol at minVolAt with no slope.
        v = minVolAt <= d ? minVol : maxVol;
    }
    // Volume is applied before the clamp, so a channel volume above 1 carries further: 0.25
    // attenuated with volume 2 plays at 0.5.
    return std::clamp(v * volume, 0.0f, 1.0f);
}

// Only fills in fields and sends nothing to the module. The stream banks are made later by Init,
// when calls can be answered.
SoundSystem::SoundSystem(u32 prestreambanksize_, int prestreambanks, bool isstereo)
{
    for (int i = 0; i < SOUND_VCHANNELS; i++) {
        vchannel& c = vchannels[i];
        c.state = VCHAN_FREE;
        c.flags = 0;
        c.curhwchannel = 0;
        c.volume = 1.0f;
        c.pitch = 256;
        c.curbank = c.bankindex = 0;
        c.delay = 0;
        // Counts start at 64, 128 and so on up to 16384. None is zero, so a zeroed handle does not
        // match slot 0 at the start.
        c.curcount = u16(64 * (i + 1));
        c.ppos = nullptr;
        c.pos = VectorPos::zero();
        c.dist = 0.0f;
        c.minVol = 0.0f;
        c.minVolAt = 80.0f;
        c.maxVol = 1.0f;
        c.maxVolAt = 0.0f;
        // vchannelsallocated holds each slot number exactly once. Allocating and freeing only move
        // the border or swap entries, which keeps it so.
        vchannelsallocated[i] = u16(i);
    }
    numvchannelsallocated = 0;
    activehwchannels[0] = activehwchannels[1] = 0;
    memset(bankflags, 0, sizeof bankflags);
    prestreambanksize = prestreambanksize_;
    totalprestreambanks = prestreambanks;
    freeprestreambanks = 0;
    queuesize = 0;
    flags = isstereo ? SOUNDSYS_STEREO : 0;
}

// Expects the module to hold no banks yet: CreateStreamBank and FreeStreamBank recognise the
// pre-made banks by their numbers, which run from 0 up to totalprestreambanks.
void SoundSystem::Init()
{
    numbanksloaded = 0;
    paused = false;
    memset(bankflags, 0, sizeof bankflags);
    freeprestreambanks = 0;
    for (int i = 0; i < totalprestreambanks; i++) {
        int bank = AllocateStreamBank(prestreambanksize);
        if (bank < 0)
            break;
        // Replaces the flags set by AllocateStreamBank, dropping SNDBANK_INUSE so that
        // CreateStreamBank can hand the bank out. SNDBANK_PERMANENT makes the unload paths refuse
        // it.
        bankflags[bank] = SNDBANK_PERMANENT | SNDBANK_STREAM;
        freeprestreambanks++;
    }
}

// Takes the first free entry past the used ones and resets the settings a previous user may have
// changed. The reuse count is left alone, as it was already raised when the slot was freed.
int SoundSystem::AllocChannel(bool held)
{
    if (numvchannelsallocated >= SOUND_VCHANNELS) {
        printf("Virtual sound channel allocation failed.\n");
        return -1;
    }
    int slot = vchannelsallocated[numvchannelsallocated++];
    vchannel& c = vchannels[slot];
    c.state = VCHAN_IDLE;
    c.flags = held ? VCHAN_HELD : 0;
    c.volume = 1.0f;
    c.pitch = 256;
    c.delay = 0;
    c.ppos = nullptr;
    c.obj = nullptr;
    c.minVol = 0.0f;
    c.minVolAt = 80.0f;
    c.maxVol = 1.0f;
    c.maxVolAt = 0.0f;
    // Slot 5 with count 384 gives 384 * 4096 + 5 = 1572869. The largest 16-bit count still fits a
    // positive int, so a handle is never negative and -1 stays free to mean failure; its low 12
    // bits name no slot, so ChannelValid rejects it.
    return slot | (int(c.curcount) << 12);
}

// Takes the slot out of the used list (the last used entry takes its
// place); its handle dies.
void SoundSystem::FreeSlot(int slot)
{
    vchannel& c = vchannels[slot];
    c.obj = nullptr;
    c.state = VCHAN_FREE;
    // Raising the count is what makes old handles fail ChannelValid; it wraps at 16 bits.
    c.curcount++;
    for (int i = 0; i < numvchannelsallocated; i++) {
        if (vchannelsallocated[i] == slot) {
            numvchannelsallocated--;
            // With used slots 7, 3, 9, freeing 7 leaves 9, 3 in use and puts 7 at the front of the
            // free part. The order of the used slots changes, so loops that free while walking
            // must allow for it.
            vchannelsallocated[i] = vchannelsallocated[numvchannelsallocated];
            vchannelsallocated[numvchannelsallocated] = u16(slot);
            break;
        }
    }
}

void SoundSystem::FreeChannel(int chan)
{
    if (!ChannelValid(chan))
        return;
    vchannel& c = vchannels[chan & 0xFFF];
    // curhwchannel is still needed to queue the stop, so the slot stays in the used list. The
    // handle dies now through the raised count, and clearing VCHAN_HELD lets Update free the slot.
    if (c.flags & VCHAN_STOP) {
        // The voice still has to be stopped by the next Update, which then
        // frees the slot.
        c.obj = nullptr;
        c.state = VCHAN_IDLE;
        c.flags &= u8(~VCHAN_HELD);
        c.curcount++;
        return;
    }
    FreeSlot(chan & 0xFFF);
}

// Only records the request. Volume, pitch, delay and position set after this but before the next
// Update still apply to the start.
void SoundSystem::Play(int chan, unsigned short bank, unsigned short index)
{
    if (!ChannelValid(chan))
        return;
    vchannel& c = vchannels[chan & 0xFFF];
    c.state = VCHAN_IDLE;
    c.curbank = bank;
    c.bankindex = index;
    c.flags |= VCHAN_START;
}

void SoundSystem::Stop(int chan)
{
    if (!ChannelValid(chan))
        return;
    vchannel& c = vchannels[chan & 0xFFF];
    // A start that has not reached the module is simply dropped; only a channel whose voice was
    // already started needs a stop command.
    c.flags &= u8(~VCHAN_START);
    if (c.flags & VCHAN_STOP)
        return;
    // The flag must be set before FreeChannel is called below, because FreeChannel looks at it to
    // decide whether the slot can go at once.
    if (c.state == VCHAN_STARTED || c.state == VCHAN_PLAYING)
        c.flags |= VCHAN_STOP;
    if (c.flags & VCHAN_HELD)
        c.state = VCHAN_IDLE;
    else
        FreeChannel(chan);
}

// A pending start counts as playing and a pending stop does not, so the answer follows Play and
// Stop at once, before Update has told the module.
bool SoundSystem::IsPlaying(int chan)
{
    if (!ChannelValid(chan))
        return false;
    const vchannel& c = vchannels[chan & 0xFFF];
    if (c.state == VCHAN_IDLE)
        return (c.flags & VCHAN_START) != 0;
    return (c.flags & VCHAN_STOP) == 0;
}

void SoundSystem::SetPitch(int chan, float p, float randP)
{
    if (!ChannelValid(chan))
        return;
    if (randP > 0.0f)
        p += randP * (2.0f * randf() - 1.0f);
    vchannel& c = vchannels[chan & 0xFFF];
    // The pitch word holds 0..255.996; a negative factor plays nothing.
    c.pitch = u16(std::clamp(p * 256.0f, 0.0f, 65535.0f));
    c.flags |= VCHAN_PITCHCHANGED;
}

void SoundSystem::SetVolume(int chan, float v, float randV)
{
    if (!ChannelValid(chan))
        return;
    if (randV > 0.0f)
        v += randV * (2.0f * randf() - 1.0f);
    vchannel& c = vchannels[chan & 0xFFF];
    // Only the lower end is clipped here. Values above 1 are kept because CalcVolume multiplies
    // them by the attenuation before it clamps.
    c.volume = v < 0.0f ? 0.0f : v;
    c.flags |= VCHAN_VOLUMECHANGED;
}

void SoundSystem::SetHoldStatus(int chan, bool held)
{
    if (!ChannelValid(chan))
        return;
    vchannel& c = vchannels[chan & 0xFFF];
    c.flags = u8(held ? c.flags | VCHAN_HELD : c.flags & ~VCHAN_HELD);
}

void SoundSystem::SetDoppler(int chan, bool on)
{
    if (!ChannelValid(chan))
        return;
    vchannel& c = vchannels[chan & 0xFFF];
    // VCHAN_DOPPLERFIRST lasts for one UpdateChannel, which records a first distance for the next
    // frame to measure speed against. It is read only along with VCHAN_DOPPLER, so it need not be
    // cleared when doppler is turned off.
    c.flags = u8(on ? c.flags | VCHAN_DOPPLER | VCHAN_DOPPLERFIRST : c.flags & ~VCHAN_DOPPLER);
}

u32 SoundSystem::GetPlayingAddress(int chan)
{
    if (!ChannelValid(chan))
        return 0;
    const vchannel& c = vchannels[chan & 0xFFF];
    if (c.state == VCHAN_STARTED)
        WaitForCall();  // the batch that started the voice reports its address
    if (c.state != VCHAN_STARTED && c.state != VCHAN_PLAYING)
        return 0;
    // The reply has one address per voice, so the channel's voice number is the index.
    return EE_UNCACHED(&soundqueueret)->playaddr[c.curhwchannel];
}

void SoundSystem::SetPosition(int chan, const VectorPos& p)
{
    if (!ChannelValid(chan))
        return;
    vchannel& c = vchannels[chan & 0xFFF];
    c.obj = nullptr;
    c.pos = p;
    c.ppos = &c.pos;
}

void SoundSystem::SetPosition(int chan, Object* o)
{
    if (!ChannelValid(chan))
        return;
    vchannel& c = vchannels[chan & 0xFFF];
    c.obj = o;
    // The position is copied into the channel, so ppos never points into the object and stays
    // usable after the object dies.
    if (o)
        c.pos = o->GetWorldPos();
    c.ppos = &c.pos;
}

// ------------------------------------------------------------- the batch

void SoundSystem::QueueCommand(u8 command, const u16* values, int count)
{
    int size = 2 + 2 * count;
    if (queuesize + size > SOUND_BUFFER_SIZE) {
        SendBatch();
        WaitForCall();  // the buffer is the call's until its reply
    }
    u8* q = EE_UNCACHED(soundqueue) + queuesize;
    q[0] = command;
    q[1] = u8(2 * count);
    if (count > 0)  // a command without values may come with none (null)
        memcpy(q + 2, values, size_t(2 * count));
    queuesize += size;
}

void SoundSystem::QueueStop(int voice)
{
    u16 v[1] = {u16(voice)};
    QueueCommand(ZEVSOUND_STOP, v, 1);
}

void SoundSystem::QueueVolume(int voice, u16 left, u16 right)
{
    u16 v[3] = {u16(voice), left, right};
    QueueCommand(ZEVSOUND_VOLUME, v, 3);
}

void SoundSystem::QueuePitch(int voice, u16 factor)
{
    u16 v[2] = {u16(voice), factor};
    QueueCommand(ZEVSOUND_PITCH, v, 2);
}

// Sends the batch with an info reply (asynchronous); the next call of any
// command waits for it.
void SoundSystem::SendBatch()
{
    int size = queuesize;
    // Emptied even when there is no module, so that commands queued without one are dropped rather
    // than piling up.
    queuesize = 0;
    if (!Bound())
        return;
    WaitForCall();
    // Cleared after the wait, when the earlier batch's end function can no longer set it, and
    // before the call that may set it again. If the call fails it stays 0 and Update keeps its old
    // voice masks.
    queuedatafresh = 0;
    sceSifCallRpc(&sndmod_cd, ZEVSOUND_BATCH_INFO, SIF_RPCM_NOWAIT, EE_UNCACHED(soundqueue), size,
                  EE_UNCACHED(&soundqueueret), SOUND_INFO_REPLY_SIZE, QueueDataCallback, nullptr);
}

// Voices 0..23 are bits of the first word and 24..47 of the second: voice 30 is bit 6 of word 1.
bool SoundSystem::VoiceActive(int voice) const
{
    return (activehwchannels[voice / 24] >> (voice % 24)) & 1;
}

// The first voice free on core 0, else on core 1, marked in use; -1 when all
// 48 are busy.
int SoundSystem::TakeVoice()
{
    for (int voice = 0; voice < 48; voice++) {
        if (!VoiceActive(voice)) {
            // Marking the voice here keeps two starts in one Update from getting the same voice,
            // before the module's next reply replaces the masks.
            activehwchannels[voice / 24] |= 1u << (voice % 24);
            return voice;
        }
    }
    return -1;
}

// Refreshes the stored position while the object lives; after that it returns the last one known.
// The channel must be positional, as ppos is dereferenced.
VectorPos SoundSystem::ChannelPosition(vchannel& c)
{
    if (c.obj && !c.obj->IsDead())
        c.pos = c.obj->GetWorldPos();
    return *c.ppos;
}

// Step 4 of Update for one used slot.  *freed is set when the slot was
// freed (its start was dropped).
void SoundSystem::UpdateChannel(int slot, int nframes, const Matrix& inv, bool* freed)
{
    vchannel& c = vchannels[slot];
    bool positional = c.ppos != nullptr;
    bool delaying = false;
    if (c.flags & VCHAN_START) {
        // With a delay of 3 and two frames per Update, the first call leaves 1 and waits, and the
        // second reaches 0 and starts the voice.
        if (c.delay != 0)
            c.delay = u16(std::max(int(c.delay) - nframes, 0));
        if (c.delay != 0) {
            delaying = true;
        } else {
            int voice = TakeVoice();
            if (voice < 0) {
                printf("Hardware sound channel allocation failed.\n");
                // A channel that is not held ends with its sound, which
                // never began: free it, or it would stay allocated for good.
                if (!(c.flags & VCHAN_HELD)) {
                    FreeSlot(slot);
                    *freed = true;
                    return;
                }
                c.flags &= u8(~VCHAN_START);
            } else {
                c.curhwchannel = u16(voice);
                // A positional voice starts silent; its real volume is worked out below and queued
                // behind the play command in the same batch.
                u16 level = positional ? 0 : FlatVolume(c.volume);
                u16 play[6] = {c.curbank, c.bankindex, u16(voice), c.pitch, level, level};
                QueueCommand(ZEVSOUND_PLAY, play, 6);
                // Gives doppler a starting distance. The distance measured further down in this
                // same call is equal, so the speed is 0 and the pitch is the channel's own.
                if (positional && (c.flags & VCHAN_DOPPLER))
                    c.dist = Length(inv * ChannelPosition(c));
                c.state = VCHAN_STARTED;
            }
        }
    } else if (c.state == VCHAN_STARTED) {
        // The voice was started by an earlier Update. Update tests only VCHAN_PLAYING channels for
        // having ended, so a new voice gets this extra frame before the masks are believed.
        c.state = VCHAN_PLAYING;
    }

    bool sounding = c.state == VCHAN_STARTED || c.state == VCHAN_PLAYING;
    if (positional) {
        // When the object is gone the sound is muted, not stopped. Clearing positional sends it
        // through the plain volume path below, and the channel ends normally when its voice does.
        if (c.obj && c.obj->IsDead()) {
            c.obj = nullptr;
            c.ppos = nullptr;
            c.volume = 0.0f;
            c.flags |= VCHAN_VOLUMECHANGED;
            positional = false;
        } else if (sounding) {
            // Moves the position into the listener's frame, where its length is the distance and
            // its first component drives the panning.
            VectorPos p = inv * ChannelPosition(c);
            float d = Length(p);
            float v = c.CalcVolume(d);
            if (flags & SOUNDSYS_STEREO) {
                u32 lr = SFXCalcVolumeStereo(p, v);
                QueueVolume(c.curhwchannel, u16(lr), u16(lr >> 16));
            } else {
                QueueVolume(c.curhwchannel, FlatVolume(v), FlatVolume(v));
            }
            if (c.flags & VCHAN_DOPPLER) {
                if (c.flags & VCHAN_DOPPLERFIRST) {
                    QueuePitch(c.curhwchannel, 0);
                } else if (nframes > 0) {
                    // Positive when the sound comes closer. Going from 100 to 99 units in two
                    // frames is 1 / (2 / 60) = 30 units per second; at pitch 256 this gives 256 *
                    // 107.6 / 77.6, or 354.
                    float speed = (c.dist - d) / (float(nframes) / 60.0f);
                    if (speed < -DOPPLER_MAX_SPEED || speed > DOPPLER_MAX_SPEED) {
                        QueuePitch(c.curhwchannel, 0);
                    } else {
                        float f = float(c.pitch) * SPEED_OF_SOUND / (SPEED_OF_SOUND - speed);
                        QueuePitch(c.curhwchannel, u16(std::clamp(f, 0.0f, 65535.0f)));
                    }
                }
                // Stored even when the speed was out of range or no frames had passed, so the next
                // frame measures only its own movement.
                c.dist = d;
            }
        }
    }

    if (sounding) {
        // Positional channels have already had their volume queued above, with c.volume included,
        // and doppler channels likewise their pitch; this serves the others.
        if ((c.flags & VCHAN_VOLUMECHANGED) && !positional)
            QueueVolume(c.curhwchannel, FlatVolume(c.volume), FlatVolume(c.volume));
        if ((c.flags & VCHAN_PITCHCHANGED) && (!positional || !(c.flags & VCHAN_DOPPLER)))
            QueuePitch(c.curhwchannel, c.pitch);
    }
    // Clears the change marks and doppler's first-frame mark, even for a silent channel: the play
    // command carries the current pitch, and the volume goes with it or right behind it. A start
    // is kept only while its delay runs.
    c.flags &= u8(VCHAN_DOPPLER | VCHAN_HELD | (delaying ? VCHAN_START : 0));
}

void SoundSystem::Update(int nframes, const Matrix& listener)
{
    Matrix inv = ScaledInverse(listener);

    // Must come first: it brings in the last batch's reply, and only after it may the batch buffer
    // be filled again.
    WaitForCall();
    if (queuedatafresh) {
        const SOUNDINFO* info = EE_UNCACHED(&soundqueueret);
        // Replacing the masks is what releases voices whose sounds have ended. With no fresh reply
        // the old masks stay, so those voices remain in use.
        activehwchannels[0] = info->activemask[0];
        activehwchannels[1] = info->activemask[1];
    }
    queuesize = 0;

    // Voices that have finished, and stops asked for.  A free moves the last
    // used slot into the freed place, so the pass starts over after one.
    for (int i = 0; i < numvchannelsallocated;) {
        int slot = vchannelsallocated[i];
        vchannel& c = vchannels[slot];
        bool freed = false;
        if (c.state == VCHAN_PLAYING && !VoiceActive(c.curhwchannel)) {
            // The voice ended by itself, so there is nothing left to stop.
            c.flags &= u8(~VCHAN_STOP);
            if (c.flags & VCHAN_HELD) {
                c.state = VCHAN_IDLE;
            } else {
                FreeSlot(slot);
                freed = true;
            }
        }
        if (!freed && (c.flags & VCHAN_STOP)) {
            // The voice's bit in the masks stays set, so it is not given to a new sound in this
            // Update. Stops are queued before the starts below, while curhwchannel still names the
            // old voice.
            QueueStop(c.curhwchannel);
            c.flags &= u8(~VCHAN_STOP);
            if (!(c.flags & VCHAN_HELD)) {
                FreeSlot(slot);
                freed = true;
            }
        }
        // Starting over is harmless here: channels already passed have had their stop flag
        // cleared, so no stop is queued twice, and each restart leaves one used slot fewer.
        i = freed ? 0 : i + 1;
    }

    // Unlike the pass above, this one must not start over, as a second visit would count a delay
    // down twice and move a just started channel to VCHAN_PLAYING too soon.
    for (int i = 0; i < numvchannelsallocated;) {
        bool freed = false;
        UpdateChannel(vchannelsallocated[i], nframes, inv, &freed);
        if (!freed)
            i++;  // else the last used slot now sits at i
    }

    // Sent even when no command was queued, because its reply is what reports which voices still
    // sound.
    SendBatch();
}

// Splits the volume between the sides by p[0] divided by the squared distance. For p = (2, 0, 0)
// and volume 1 the pan is 2 / 4 = 0.5, so left is 0.25, or 4096, and right 0.75, or 12288. A sound
// at the listener itself has no direction and is centred, at 8192 a side.
u32 SoundSystem::SFXCalcVolumeStereo(const VectorPos& p, float vol)
{
    float h = std::min(vol, 1.0f) / 2.0f;
    float s = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    float pan = s == 0.0f ? 0.0f : std::clamp(p[0] / s, -1.0f, 1.0f);
    float left = std::clamp((1.0f - pan) * h, 0.0f, 1.0f);
    float right = std::clamp((1.0f + pan) * h, 0.0f, 1.0f);
    u32 l = std::min(u32(int(left * 16384.0f)) & 0xFFFF, 0x3FFFu);
    u32 r = std::min(u32(int(right * 16384.0f)) & 0xFFFF, 0x3FFFu);
    return l | r << 16;
}

// Frees held channels too, and all handles die. The used list needs no reordering: setting its
// count to zero turns every entry into a free one.
void SoundSystem::StopAll()
{
    WaitForCall();
    queuesize = 0;
    for (int i = 0; i < numvchannelsallocated; i++) {
        vchannel& c = vchannels[vchannelsallocated[i]];
        // An idle channel with VCHAN_STOP set still has a sounding voice whose stop was never
        // sent, so the flag is tested along with the state.
        if (c.state == VCHAN_STARTED || c.state == VCHAN_PLAYING || (c.flags & VCHAN_STOP))
            QueueStop(c.curhwchannel);
        c.flags = 0;
        c.obj = nullptr;
        c.state = VCHAN_FREE;
        c.curcount++;
    }
    numvchannelsallocated = 0;
    // The module's pause goes with the sounds, so the two stay in step.
    if (paused)
        QueueCommand(ZEVSOUND_RESUME, nullptr, 0);
    SendBatch();
    activehwchannels[0] = activehwchannels[1] = 0;
    paused = false;
}

void SoundSystem::PauseAll()
{
    if (paused)
        return;
    paused = true;
    int reply;
    Call(ZEVSOUND_PAUSE, nullptr, 0, &reply);
}

void SoundSystem::UnPauseAll()
{
    if (!paused)
        return;
    paused = false;
    int reply;
    Call(ZEVSOUND_RESUME, nullptr, 0, &reply);
}

// ------------------------------------------------------------------ banks

unsigned short SoundSystem::LoadSoundBank(const char* filename, bool permanent, u16 wanted)
{
    int reply = -1;
    // A null name is given a length that makes the request too big, so the size tests below turn
    // it into an ordinary failure without touching the pointer.
    size_t len = filename ? strlen(filename) : SOUND_BUFFER_SIZE;
    // The name, then the count wanted when there is one.
    char request[SOUND_BUFFER_SIZE];
    // The name goes with its terminator: five letters and a count make 5 + 1 + 2 = 8 bytes. With
    // wanted 0 the second copy below has length 0 and the request ends after the name.
    const size_t size = len + 1 + (wanted > 0 ? 2 : 0);
    if (size <= sizeof request) {
        memcpy(request, filename, len + 1);
        memcpy(request + len + 1, &wanted, size - len - 1);
    }
    if (size > sizeof request || !Call(ZEVSOUND_LOADBANK, request, int(size), &reply) || reply < 0 ||
        u16(reply) >= SOUND_MAX_BANKNUMBERS) {
        printf(" ZEVSOUND_LOADBANK failed\n");
        return 0xFFFF;
    }
    u16 bank = u16(reply);
    bankflags[bank] = u8((permanent ? SNDBANK_PERMANENT : 0) | SNDBANK_INUSE);
    numbanksloaded = bank + 1;  // a new bank is the top of the stack
    return bank;
}

unsigned short SoundSystem::LoadSoundBank(const void* data, u32 size, bool permanent)
{
    FlushCache(0);  // the module pulls the file from memory
    u32 args[2] = {ee_addr(EE_PHYS(data)), size};
    int reply = -1;
    if (!Call(ZEVSOUND_LOADBANK_EE, args, 8, &reply) || reply < 0 || u16(reply) >= SOUND_MAX_BANKNUMBERS) {
        printf("ZEVSOUND_LOADBANK failed\n");
        return 0xFFFF;
    }
    u16 bank = u16(reply);
    bankflags[bank] = u8((permanent ? SNDBANK_PERMANENT : 0) | SNDBANK_INUSE);
    numbanksloaded = bank + 1;
    return bank;
}

int SoundSystem::UnloadSoundBank(int bank)
{
    if (bank < 0 || bank >= numbanksloaded)
        return 0;
    if (bankflags[bank] & SNDBANK_PERMANENT)
        return 0;
    // Only the top of the stack can be released, so a lower bank is just marked. It keeps its
    // number and its sound RAM until the banks above it are gone.
    if (bank != numbanksloaded - 1) {
        bankflags[bank] &= u8(~SNDBANK_INUSE);
        return 1;
    }
    CallBank(ZEVSOUND_UNLOADBANK, bank);
    int count = 0;
    // The new height is asked of the module rather than assumed. If the module kept the bank, the
    // count does not drop and the test below stops the chain.
    if (Call(ZEVSOUND_NUMBANKS, nullptr, 0, &count))
        numbanksloaded = std::clamp(count, 0, SOUND_MAX_BANKNUMBERS);
    bankflags[bank] = 0;
    // Banks below that were only marked unused can go now.
    int below = bank - 1;
    if (below >= 0 && below == numbanksloaded - 1 && !(bankflags[below] & SNDBANK_INUSE)) {
        // With banks 0, 1 and 2 loaded and 1 marked unused, unloading 2 reaches bank 1 here and
        // unloads it too, then stops at 0 if that is in use. Permanent banks, including idle
        // pre-made stream banks, are refused by the function called.
        if (bankflags[below] & SNDBANK_STREAM)
            DestroyStreamBank(below);
        else
            UnloadSoundBank(below);
    }
    return 1;
}

void SoundSystem::UnloadAllSoundBanks()
{
    int n = 0;
    if (!Call(ZEVSOUND_NUMBANKS, nullptr, 0, &n))
        return;
    // Goes from the top down so that each bank is the top one when its turn comes. A permanent
    // bank stays, and those below it are then only marked unused.
    for (int i = std::min(n, SOUND_MAX_BANKNUMBERS) - 1; i >= 0; i--)
        UnloadSoundBank(i);
}

void SoundSystem::UnloadNonPermanentSoundBanks()
{
    while (numbanksloaded > 0) {
        int top = numbanksloaded - 1;
        // Stops at the first permanent or stream bank from the top, so ordinary banks beneath it
        // stay loaded.
        if (bankflags[top] & (SNDBANK_PERMANENT | SNDBANK_STREAM))
            break;
        UnloadSoundBank(top);
        // Without this check a bank that the module does not release would keep the loop running
        // forever.
        if (numbanksloaded > top)
            break;  // the module kept it
    }
}

int SoundSystem::AllocateStreamBank(u32 size)
{
    int reply = -1;
    if (!Call(ZEVSOUND_CREATESTREAM, &size, 4, &reply) || reply < 0 || reply >= SOUND_MAX_BANKNUMBERS)
        return -1;
    bankflags[reply] = SNDBANK_STREAM | SNDBANK_INUSE;
    numbanksloaded = reply + 1;
    return reply;
}

int SoundSystem::CreateStreamBank(u32 size)
{
    // Only an exact size match takes a pre-made bank; other sizes, or none left, get a new bank on
    // top of the stack.
    if (size == prestreambanksize && freeprestreambanks > 0) {
        for (int i = 0; i < totalprestreambanks && i < SOUND_MAX_BANKNUMBERS; i++) {
            if (!(bankflags[i] & SNDBANK_INUSE)) {
                bankflags[i] |= SNDBANK_INUSE;
                freeprestreambanks--;
                return i;
            }
        }
    }
    return AllocateStreamBank(size);
}

void SoundSystem::FreeStreamBank(int bank)
{
    if (bank < 0 || bank >= SOUND_MAX_BANKNUMBERS)
        return;
    if (bank < totalprestreambanks) {
        // The test keeps a bank freed twice from being counted twice in freeprestreambanks.
        if (bankflags[bank] & SNDBANK_INUSE) {
            bankflags[bank] &= u8(~SNDBANK_INUSE);
            freeprestreambanks++;
        }
        return;
    }
    DestroyStreamBank(bank);
}

int SoundSystem::DestroyStreamBank(int bank)
{
    if (bank < 0 || bank >= numbanksloaded)
        return 0;
    if (bankflags[bank] & SNDBANK_PERMANENT)
        return 0;
    if (bank != numbanksloaded - 1) {
        bankflags[bank] &= u8(~SNDBANK_INUSE);
        return 1;
    }
    if (Bound()) {
        // The argument buffer belongs to the call in flight, so it may be written only after this
        // wait.
        WaitForCall();
        u16* arg = reinterpret_cast<u16*>(EE_UNCACHED(soundargs));
        arg[0] = u16(bank);
        // Does not wait for the answer, so the stack height is lowered here by hand rather than
        // asked of the module as UnloadSoundBank does. The next call waits for this one to finish.
        sceSifCallRpc(&sndmod_cd, ZEVSOUND_DESTROYSTREAM, SIF_RPCM_NOWAIT, arg, 2,
                      const_cast<int*>(EE_UNCACHED(&soundret)), 4, nullptr, nullptr);
    }
    numbanksloaded--;
    bankflags[bank] = 0;
    int below = bank - 1;
    if (below >= 0 && !(bankflags[below] & SNDBANK_INUSE)) {
        if (bankflags[below] & SNDBANK_STREAM)
            DestroyStreamBank(below);
        else
            UnloadSoundBank(below);
    }
    return 1;
}

u32 SoundSystem::GetStreamBase(int bank)
{
    return u32(CallBank(ZEVSOUND_BANKBASE, bank));
}

int SoundSystem::GetSoundRAMFree()
{
    int reply = 0;
    return Call(ZEVSOUND_FREERAM, nullptr, 0, &reply) ? reply : 0;
}

int SoundSystem::GetSoundBankSize(int bank)
{
    return CallBank(ZEVSOUND_BANKSIZE, bank);
}

int SoundSystem::GetSoundBankFlags(int bank)
{
    return CallBank(ZEVSOUND_BANKFLAGS, bank);
}

int SoundSystem::GetSampleFlags(int bank, int sample)
{
    u16 args[2] = {u16(bank), u16(sample)};
    int reply = 0;
    return Call(ZEVSOUND_SAMPLEFLAGS, args, 4, &reply) ? reply : 0;
}

// ---------------------------------------------------------------- start-up

int SoundInit()
{
    if (LoadIRX(sndman, 51161, nullptr) < 0)
        printf("Can't load IOP sound module\n");
    // The module's RPC thread registers the server soon after it starts.  A
    // module that did not load never does: give up rather than wait forever.
    sndmod_cd = sceSifClientData{};
    queuedatafresh = 0;
    for (int tries = 0;; tries++) {
        // A bind that succeeds before the server is registered leaves serve null, and the loop
        // tries again after a short delay. On giving up serve is cleared, so Bound answers false
        // and later commands fail at once.
        if (tries == BIND_TRIES || sceSifBindRpc(&sndmod_cd, SOUND_RPC_SERVER, 0) < 0) {
            sndmod_cd.serve = nullptr;
            printf("bind error\n");
            return 0;
        }
        if (sndmod_cd.serve)
            break;
        SmallDelay();
    }
    int reply = 0;
    if (!Call(ZEVSOUND_INIT, nullptr, 0, &reply) || reply == 0)
        return 0;
    // Comes after the module's own initialisation, since it creates the stream banks through
    // module calls.
    sound.Init();
    return 1;
}

// Clearing serve makes Bound false. Clearing queuedatafresh keeps Update from taking voice masks
// out of a reply sent by the old module.
void SoundForgetModule()
{
    sndmod_cd = sceSifClientData{};
    queuedatafresh = 0;
}

// ------------------------------------------------------- animation sounds

void PlayAnimSoundKey(Object* obj, const Animation* anim, const AnimKeySound* key)
{
    // Not held, so the channel frees itself when the sound ends and the handle need not be kept.
    int c = sound.AllocChannel(false);
    if (!sound.ChannelValid(c))
        return;
    if (anim && anim->sndBank >= 0) {
        sound.Play(c, u16(anim->sndBank), key->sound);
        sound.SetVolume(c, 1.0f, 0.0f);
        vchannel* ch = sound.GetChannel(c);
        // Volumes in the key are percentages and distances are scaled by 0.8: a minVol of 50
        // becomes 0.5 and a minVolAt of 100 becomes 80 units.
        ch->minVol = ReadKeyFloat(key->minVol) * 0.01f;
        ch->minVolAt = ReadKeyFloat(key->minVolAt) * 0.8f;
        ch->maxVol = ReadKeyFloat(key->maxVol) * 0.01f;
        ch->maxVolAt = ReadKeyFloat(key->maxVolAt) * 0.8f;
        sound.SetPitch(c, ReadKeyFloat(key->pitch) * 0.01f, ReadKeyFloat(key->randPitch) * 0.01f);
        sound.SetVolume(c, 1.0f, ReadKeyFloat(key->randVol) * 0.01f);
    } else if (obj && obj->GetMF()) {
        // Without a bank in the animation the model's own bank is used, and the channel keeps the
        // defaults from AllocChannel: full volume at 0, fading to none at 80.
        sound.Play(c, u16(obj->GetMF()->soundbank), key->sound);
    } else {
        // No bank to play from: the channel would never be freed.
        sound.FreeChannel(c);
        return;
    }
    sound.SetPosition(c, obj);
}
