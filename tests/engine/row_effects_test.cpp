// A row's first tick: how a cell's note, instrument, volume column and effect
// change the channel, which cells start a note, and the first-tick part of
// every effect that has one; and when a set finetune and the portamento forms
// (3xy, 5xy, volume-column Fx) take hold.
#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.h"

namespace {

using RowEffectsTest = EngineTest;

// The first row leaves volume 16 and panning 0x40 behind, so a reset to the defaults shows. The
// second row's 3xy takes C-5 only as the glide's target: the channel keeps its old note,
// instrument, period and voice, and the missing instrument 2 does not silence it.
TEST_F(RowEffectsTest, PortaWithNoteAndInstrumentKeepsNoteAndRetargets) {
    build();
    set(0, 0, 0, {kC4, 1, 0x20, fx('8'), 0x40});
    set(0, 1, 0, {kC5, 2, 0, fx('3'), 0x10});  // instrument 2 does not exist
    play();
    rows(1);
    Voice* voiceBefore = channel().voice;
    tick();

    // Cell notes count from 1 and channel notes from 0, so kC4 reads back as 48. Instruments shift
    // the same way: the cell's 1 is the channel's 0.
    EXPECT_EQ(channel().note, 48);
    EXPECT_EQ(channel().instrument, 0);
    // Linear periods are 7680 - 64 * note: note 48 gives 4608 and C-5, note 60, gives 3840. The
    // sounding period and the note's own period part here, because the glide has yet to close the
    // gap.
    EXPECT_EQ(channel().period, 4608);
    EXPECT_EQ(channel().notePeriod, 3840);
    EXPECT_EQ(channel().tonePortaTarget, 3840);
    EXPECT_EQ(channel().tonePortaSpeed, 0x10);
    // The instrument number resets to the defaults of the old sample.
    EXPECT_EQ(channel().volume, 64);
    EXPECT_EQ(channel().pan, 128);
    // A triggered note moves the channel to another voice, so the clear flag and the unchanged
    // pointer together show that the old sample plays on.
    EXPECT_EQ(channel().updateFlags & kUpdateTrigger, 0);
    EXPECT_EQ(channel().voice, voiceBefore);

    tick();
    // The glide moves from the row's second tick on, by four period units for each unit of speed:
    // 0x10 * 4 = 64, which is one semitone on the linear table.
    EXPECT_EQ(channel().period, 4608 - 0x10 * 4);
}

// Row 1 carries 310 without a note, so it only stores the speed and the period stays at 4608. Row
// 2's 300 must then reuse that speed for its new target.
TEST_F(RowEffectsTest, TonePortaWithoutSpeedStillGlidesToTheNewNote) {
    build();
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    set(0, 1, 0, {0, 0, 0, fx('3'), 0x10});
    set(0, 2, 0, {kC5, 0, 0, fx('3'), 0x00});
    play();
    rows(2);
    Voice* voiceBefore = channel().voice;
    tick();
    EXPECT_EQ(channel().tonePortaTarget, 3840);
    EXPECT_EQ(channel().voice, voiceBefore);
    tick();
    EXPECT_EQ(channel().period, 4608 - 64);
}

// Effect 5 and the volume column's Fx take the new note as their target and
// do not restart the sample, whatever their speed parameter says.
TEST_F(RowEffectsTest, PortamentoFormsKeepTheSpeedAndNeverTrigger) {
    // The three numbers tell the two forms apart: whether the first tick moves the period at once,
    // whether the second tick glides, and whether the volume slides as well.
    struct Case {
        const char* what;
        NoteCell cell;
        int periodOnFirstTick, periodOnSecondTick, volumeOnSecondTick;
    };
    // In the first case the parameter 0x02 belongs to the volume slide, 64 - 2 = 62, and leaves
    // the glide's speed at 0x10. In the second the period already equals the target, so the second
    // tick has nothing left to glide.
    const Case cases[] = {
        // Under porta the period stays; the glide moves it by the old speed.
        {"5xy glides with the old speed and slides the volume", {kC5, 0, 0, fx('5'), 0x02}, 4608, 4608 - 64, 62},
        // Not porta: the note moved the period at once.
        {"volume column F0 keeps the old speed", {kC5, 0, 0xF0, 0, 0}, 3840, 3840, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, {kC4, 1, 0, 0, 0});
        set(0, 1, 0, {0, 0, 0, fx('3'), 0x10});
        set(0, 2, 0, c.cell);
        play();
        // Two rows go by first: one starts the note, the next stores speed 0x10 through 310. What
        // follows is the first tick of the row under test.
        rows(2);
        Voice* voiceBefore = channel().voice;
        tick();
        EXPECT_EQ(channel().updateFlags & kUpdateTrigger, 0);
        EXPECT_EQ(channel().voice, voiceBefore);
        EXPECT_EQ(channel().tonePortaTarget, 3840);
        EXPECT_EQ(channel().tonePortaSpeed, 0x10);
        EXPECT_EQ(channel().period, c.periodOnFirstTick);
        tick();
        EXPECT_EQ(channel().period, c.periodOnSecondTick);
        EXPECT_EQ(channel().volume, c.volumeOnSecondTick);
        rebuild();
    }
}

// Three rows build up the state and then clear it: a note with changed volume and panning, a
// key-off that starts the fade, and a lone instrument number. The last must restore volume,
// panning, key, fade and envelopes while the same voice goes on sounding.
TEST_F(RowEffectsTest, InstrumentWithoutNoteResetsButDoesNotRestart) {
    build();
    instrument().fadeout = 4096;
    instrument().vibratoRate = 8;
    instrument().vibratoSweep = 10;
    testsong::setVolumeEnvelope(song, {{0, 64}, {8, 0}});
    set(0, 0, 0, {kC4, 1, 0x20, fx('8'), 0x40});
    set(0, 1, 0, {kKeyOff, 0, 0, 0, 0});
    set(0, 2, 0, {0, 1, 0, 0, 0});
    play();
    rows(1);
    tick();
    EXPECT_EQ(channel().keyOff, 1);
    // The fade takes its first step on the tick of the key-off itself, so one tick already costs
    // one fadeout of 4096.
    EXPECT_EQ(channel().fadeLevel, 65536 - 4096);
    // The key-off row has had one of its six ticks; these five finish it, and the next tick starts
    // row 2.
    ticks(5);

    Voice* voiceBefore = channel().voice;
    tick();
    EXPECT_EQ(channel().volume, 64);
    EXPECT_EQ(channel().pan, 128);
    EXPECT_EQ(channel().keyOff, 0);
    EXPECT_EQ(channel().fadeLevel, 65536);
    EXPECT_EQ(channel().volumeEnvTime, 1);  // restarted and stepped once
    EXPECT_EQ(channel().volumeEnvPoint, 1);
    EXPECT_EQ(channel().volumeEnvLevel, 64);
    // The auto-vibrato restarts too and then steps once in the same tick: the phase goes from 0 by
    // the rate of 8, and the sweep counter from 0 to 1.
    EXPECT_EQ(channel().autoVibratoPhase, 8);
    EXPECT_EQ(channel().autoVibratoSweep, 1);
    EXPECT_EQ(channel().updateFlags & kUpdateTrigger, 0);
    EXPECT_EQ(channel().voice, voiceBefore);
}

// With no envelope to release, the key-off sets the envelope level itself to 0, so the sound ends
// on that tick without a fade. The voice's 127 beforehand is the final volume of a note at full
// volume 64.
TEST_F(RowEffectsTest, KeyOffWithoutVolumeEnvelopeSilencesAtOnce) {
    build();
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    set(0, 1, 0, {kKeyOff, 0, 0, 0, 0});
    play();
    rows(1);
    EXPECT_EQ(channel().voice->finalVolume, 127);
    tick();
    EXPECT_EQ(channel().volumeEnvLevel, 0);
    EXPECT_EQ(channel().voice->finalVolume, 0);
}

// The envelope falls from 64 to 0 over 10 ticks, with its sustain at point 0. It must stand still
// for the whole first row, and both the fall and the fade must begin on the key-off's first tick.
TEST_F(RowEffectsTest, KeyOffReleasesTheSustainAndStartsTheFade) {
    build();
    instrument().fadeout = 512;
    testsong::setVolumeEnvelope(song, {{0, 64}, {10, 0}}, kEnvelopeSustain, 0);
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    set(0, 1, 0, {kKeyOff, 0, 0, 0, 0});
    play();
    rows(1);
    // Held at the sustain point while the key is down.
    EXPECT_EQ(channel().volumeEnvTime, 0);
    EXPECT_EQ(channel().volumeEnvPoint, 0);
    EXPECT_EQ(channel().volumeEnvLevel, 64);
    EXPECT_EQ(channel().fadeLevel, 65536);

    tick();  // the key-off row leaves the sustain point on its first tick
    // The point index names the end of the segment being walked, so leaving point 0 makes it 1.
    // The level still reads 64 on this tick, and the first fall shows one tick later.
    EXPECT_EQ(channel().volumeEnvPoint, 1);
    EXPECT_EQ(channel().volumeEnvTime, 1);
    EXPECT_EQ(channel().volumeEnvLevel, 64);
    EXPECT_EQ(channel().fadeLevel, 65536 - 512);
    tick();
    // Levels are 16.16 fixed point. The slope is 64 * 65536 / 10 = 419430, truncated, so one step
    // leaves 3774874, and the shift by 16 gives 57.
    EXPECT_EQ(channel().volumeEnvLevel, (64 * 65536 - 419430) >> 16);
    EXPECT_EQ(channel().fadeLevel, 65536 - 1024);
}

// The offset sits beside the volume while the tremolo runs. A following row without tremolo folds
// it into the volume, 8 + 55 = 63, while a row that goes on with effect 7 leaves the volume at 8.
TEST_F(RowEffectsTest, TremoloOffsetStaysInTheVolumeWhenTheTremoloEnds) {
    struct Case {
        const char* what;
        NoteCell nextRow;
        int expectedVolume;
    };
    const Case cases[] = {
        {"row without tremolo keeps the last offset", {0, 0, 0, 0, 0}, 8 + 55},
        {"a continued tremolo does not", {0, 0, 0, fx('7'), 0}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        // Volume 8, tremolo speed 3, depth 15: phases 0, 3, 6, 9, 12 on ticks 1..5.
        set(0, 0, 0, {kC4, 1, 0x18, fx('7'), 0x3F});
        set(0, 1, 0, c.nextRow);
        play();
        rows(1);
        // This is the offset of the row's last tick, at phase 12. It has to be large, or the two
        // cases below could not be told apart.
        EXPECT_EQ(channel().volumeOffset, 55);
        tick();
        EXPECT_EQ(channel().volume, c.expectedVolume);
        rebuild();
    }
}

TEST_F(RowEffectsTest, FirstTickSettings) {
    using Read = std::function<int(const PlayContext&, Channel&)>;
    // Each reader fetches one value from either the channel or the context, so a single table can
    // check settings that live in different places.
    const Read volume = [](const PlayContext&, Channel& ch) { return ch.volume; };
    const Read pan = [](const PlayContext&, Channel& ch) { return ch.pan; };
    const Read globalVolume = [](const PlayContext& c, Channel&) { return c.engine.sequencer.globalVolume; };
    const Read speed = [](const PlayContext& c, Channel&) { return c.engine.sequencer.speed; };
    // A tick lasts 44100 * 2.5 / BPM frames: 110250 / 150 = 735 for F96, against 882 at the
    // default 125 BPM.
    const Read samplesPerTick = [](const PlayContext& c, Channel&) { return c.engine.sequencer.samplesPerTick; };
    const Read bpm = [](const PlayContext& c, Channel&) { return c.engine.sequencer.bpm; };
    const Read keyOff = [](const PlayContext&, Channel& ch) { return ch.keyOff; };
    const Read vibratoSpeed = [](const PlayContext&, Channel& ch) { return ch.vibratoSpeed; };
    const Read vibratoDepth = [](const PlayContext&, Channel& ch) { return ch.vibratoDepth; };
    const Read patternDelay = [](const PlayContext& c, Channel&) { return c.engine.sequencer.patternDelayTicks; };
    // One byte holds both waveforms: E4y writes the low four bits and E7y the high four, so E46
    // reads 0x06 and E75 reads 0x50.
    const Read waveform = [](const PlayContext&, Channel& ch) { return ch.waveformBits; };
    // Instrument 1's sample 0: slot 0.
    const Read finetune = [](const PlayContext& c, Channel&) { return c.engine.memory.finetunes[0]; };
    struct Case {
        const char* what;
        uint8_t volumeByte, effect, parameter;
        Read read;
        int expected;
    };
    // Slides start from the defaults, volume 64 and panning 128: 0x65 gives 64 - 5 = 59 and 0xD5
    // gives 128 - 5 = 123. Volume bytes 0x10 to 0x50 mean the byte less 0x10. EE3 counts 3 * 6 =
    // 18 extra ticks at speed 6. The last case sets both panning sources, and the effect's 0x20
    // wins because it is applied second.
    const Case cases[] = {
        {"C50 is full volume", 0, fx('C'), 0x50, volume, 64},
        {"C00 is silence", 0, fx('C'), 0x00, volume, 0},
        {"C7F is limited to 64", 0x20, fx('C'), 0x7F, volume, 64},
        {"8xx sets the panning", 0, fx('8'), 0x40, pan, 0x40},
        {"E8y sets the panning in steps of 16", 0, fx('E'), 0x83, pan, 48},
        {"G20 sets the global volume", 0, fx('G'), 0x20, globalVolume, 32},
        {"G7F is limited to 64", 0, fx('G'), 0x7F, globalVolume, 64},
        {"F03 sets the speed", 0, fx('F'), 0x03, speed, 3},
        {"F00 stores speed 0", 0, fx('F'), 0x00, speed, 0},
        {"F96 sets 150 BPM", 0, fx('F'), 0x96, bpm, 150},
        {"F96 gives 735 frames per tick", 0, fx('F'), 0x96, samplesPerTick, 735},
        {"K00 releases the key", 0, fx('K'), 0x00, keyOff, 1},
        {"K with any parameter too", 0, fx('K'), 0x37, keyOff, 1},
        {"EE3 delays by three rows of ticks", 0, fx('E'), 0xE3, patternDelay, 18},
        {"E4y sets the vibrato waveform", 0, fx('E'), 0x46, waveform, 0x06},
        {"E7y sets the tremolo waveform", 0, fx('E'), 0x75, waveform, 0x50},
        {"E5y sets the sample's finetune", 0, fx('E'), 0x5A, finetune, 10},
        {"volume column 0x10 is volume 0", 0x10, 0, 0, volume, 0},
        {"volume column 0x50 is volume 64", 0x50, 0, 0, volume, 64},
        {"volume column 0x55 does nothing", 0x55, 0, 0, volume, 64},
        {"volume column 0x05 does nothing", 0x05, 0, 0, volume, 64},
        {"volume slide down acts on the first tick", 0x65, 0, 0, volume, 59},
        {"fine volume slide down", 0x85, 0, 0, volume, 59},
        {"fine volume slide up stops at 64", 0x95, 0, 0, volume, 64},
        {"vibrato speed", 0xA7, 0, 0, vibratoSpeed, 7},
        {"vibrato depth", 0xB9, 0, 0, vibratoDepth, 9},
        {"set panning", 0xC4, 0, 0, pan, 64},
        {"panning slide left", 0xD5, 0, 0, pan, 123},
        {"panning slide right", 0xE5, 0, 0, pan, 133},
        {"volume column before the effect", 0xC4, fx('8'), 0x20, pan, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, {kC4, 1, c.volumeByte, c.effect, c.parameter});
        play();
        // One tick only: a second would let the slides of the later ticks blur what the first tick
        // did.
        tick();
        EXPECT_EQ(c.read(context, channel()), c.expected);
        rebuild();
    }
}

// The second row repeats the effect with a zero low digit and must move by the same amount again.
// The high digit still picks the effect, so only the amount comes from memory.
TEST_F(RowEffectsTest, EffectMemoriesApplyAlsoWithAZeroParameter) {
    using Read = int (*)(const Channel&);
    const Read period = [](const Channel& ch) { return ch.period; };
    const Read volume = [](const Channel& ch) { return ch.volume; };
    struct Case {
        const char* what;
        uint8_t volumeByte, effect, first, second;
        Read read;
        int afterFirst, afterSecond;
    };
    // E1y and E2y move four period units for each step, X1y and X2y one: E12 goes 4608 - 8 = 4600,
    // then 4592, and X13 goes 4608 - 3 = 4605, then 4602. Volume byte 0x30 starts the last two
    // cases at volume 32.
    const Case cases[] = {
        {"E1y fine portamento up", 0, fx('E'), 0x12, 0x10, period, 4600, 4592},
        {"E2y fine portamento down", 0, fx('E'), 0x22, 0x20, period, 4616, 4624},
        {"X1y extra fine portamento up", 0, fx('X'), 0x13, 0x10, period, 4605, 4602},
        {"X2y extra fine portamento down", 0, fx('X'), 0x23, 0x20, period, 4611, 4614},
        {"EAy fine volume slide up", 0x30, fx('E'), 0xA2, 0xA0, volume, 34, 36},
        {"EBy fine volume slide down", 0x30, fx('E'), 0xB2, 0xB0, volume, 30, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        set(0, 0, 0, {kC4, 1, c.volumeByte, c.effect, c.first});
        set(0, 1, 0, {0, 0, 0, c.effect, c.second});
        play();
        tick();
        EXPECT_EQ(c.read(channel()), c.afterFirst);
        // These ticks must leave the value alone. The fine slides act on the first tick of a row
        // only, so a drift here would show in the second expectation.
        ticks(5);
        tick();
        EXPECT_EQ(c.read(channel()), c.afterSecond);
        rebuild();
    }
}

// The note of the row that sets the finetune has its period already; the
// next note of that sample uses the new finetune, in any channel, and so does
// every later play in the same context until a play from the start. The song
// itself keeps the finetune it was loaded with.
TEST_F(RowEffectsTest, SetFinetuneHoldsFromTheNextNoteOfTheSampleInAnyChannel) {
    testsong::Layout layout;
    layout.channels = 2;
    build(layout);
    set(0, 0, 0, {kC4, 1, 0, fx('E'), 0x58});
    set(0, 1, 0, {kC4, 0, 0, 0, 0});
    set(0, 2, 1, {kC4, 1, 0, 0, 0});
    play();
    tick();
    EXPECT_EQ(context.engine.memory.finetunes[0], 8);
    // The new finetune goes into the engine's memory, not into the sample, which is why a play
    // from the start can undo it.
    EXPECT_EQ(sample().finetune, 0);
    EXPECT_EQ(channel().notePeriod, 4608);
    // One tick of row 0 is already gone, so this carries play past the first tick of row 1, where
    // the second note takes its period.
    rows(1);
    // On the linear table half the finetune is subtracted from the period: 8 / 2 = 4.
    EXPECT_EQ(channel().notePeriod, 4608 - 4);
    EXPECT_EQ(channel().period, 4608 - 4);
    rows(1);
    EXPECT_EQ(channel(1).notePeriod, 4608 - 4) << "another channel, the same sample";

    // Starting again reloads the finetunes, and the replaced cell no longer holds E58, so the note
    // comes out at the plain 4608.
    play();
    EXPECT_EQ(context.engine.memory.finetunes[0], 0) << "a play from the start takes the song's";
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    tick();
    EXPECT_EQ(channel().notePeriod, 4608);
}

// The silent stand-in of a slot without sample keeps its finetune 0: E5y on
// it is lost, and no other sample sees it.
TEST_F(RowEffectsTest, SetFinetuneOnAMissingSampleChangesNothing) {
    build();
    // Only C-4 is sent to the empty slot. C-5 keeps its mapping to the real sample, so row 1 can
    // show whether the finetune leaked.
    instrument().noteSampleMap[kC4 - 1] = 5;  // a slot without sample
    set(0, 0, 0, {kC4, 1, 0, fx('E'), 0x5F});
    set(0, 1, 0, {kC5, 1, 0, 0, 0});
    play();
    tick();
    // The bound is inclusive, so the check covers kSampleSlots + 1 entries. ASSERT stops at the
    // first wrong slot, and the message names it.
    for (int slot = 0; slot <= kSampleSlots; ++slot) ASSERT_EQ(context.engine.memory.finetunes[slot], 0) << slot;
    rows(1);
    // A leaked finetune of 15 would take another 15 / 2 = 7 off this period.
    EXPECT_EQ(channel().notePeriod, 4608 - 12 * 64);
}

TEST_F(RowEffectsTest, SetEnvelopePosition) {
    struct Case {
        const char* what;
        bool envelopeOn;
        uint8_t position;
        // These are the channel's envelope fields after the tick: `fixed` is the 16.16 value,
        // `level` the whole number used for the volume, and `ended` whether the last point was
        // reached.
        int time, point, fixed, level, ended;
    };
    // For L05 the value is 4194304 - 5 * 419430 = 2097154, which shifts down to 32. For a position
    // past the end the level is the last point's 0 while the fixed value stays at the first
    // point's 64 << 16, so the two need not agree once the envelope has ended.
    const Case cases[] = {
        // Segment 0 -> 10 falls by 419430 (truncated) per tick; tick 5 is half way.
        {"inside a segment", true, 5, 5, 1, 4194304 - 5 * 419430, 32, 0},
        {"beyond the last point stops there", true, 32, 1, 1, 64 << 16, 0, 1},
        {"without volume envelope nothing happens", false, 5, 0, 0, 0, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        if (c.envelopeOn) testsong::setVolumeEnvelope(song, {{0, 64}, {10, 0}});
        set(0, 0, 0, {kC4, 1, 0, fx('L'), c.position});
        play();
        tick();
        EXPECT_EQ(channel().volumeEnvTime, c.time);
        EXPECT_EQ(channel().volumeEnvPoint, c.point);
        EXPECT_EQ(channel().volumeEnvFixed, c.fixed);
        EXPECT_EQ(channel().volumeEnvLevel, c.level);
        EXPECT_EQ(channel().volumeEnvEnded, c.ended);
        rebuild();
    }
}

// Effect 9 counts in blocks of 256 samples. The offset is stored in the voice and used up by the
// next trigger, so 901 with a note reads position 256 and a start offset back at 0.
TEST_F(RowEffectsTest, SampleOffsetWaitsForTheNextTrigger) {
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('9'), 0x01});
    set(0, 1, 0, {0, 0, 0, fx('9'), 0x00});  // memory, no note: the offset waits
    set(0, 2, 0, {kC4, 0, 0, 0, 0});
    play();
    tick();
    EXPECT_EQ(channel().voice->samplePosition, 256u);
    EXPECT_EQ(channel().voice->startOffset, 0u);
    // A marker value: if the next row's 900 moved the position of the sounding voice, the 3 would
    // be gone.
    channel().voice->samplePosition = 3;
    ticks(5);

    tick();
    EXPECT_EQ(channel().voice->startOffset, 256u);
    EXPECT_EQ(channel().voice->samplePosition, 3u);
    ticks(5);

    Voice* voiceBefore = channel().voice;
    tick();
    // The trigger goes to another voice, and the offset left waiting in the old one must still
    // reach it.
    EXPECT_NE(channel().voice, voiceBefore);
    EXPECT_EQ(channel().voice->samplePosition, 256u);
}

// An offset equal to the sample's length leaves nothing to play. The row's note then does not
// trigger: the old voice keeps its sample and starts over from position 0.
TEST_F(RowEffectsTest, SampleOffsetBeyondTheSampleRewindsInsteadOfTriggering) {
    build();
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    set(0, 1, 0, {kC4, 1, 0, fx('9'), 0x02});  // 512: the sample's end
    play();
    rows(1);
    Voice* voiceBefore = channel().voice;
    voiceBefore->samplePosition = 100;
    tick();
    // Masking both flags and comparing with one checks two things at once: rewind is set and
    // trigger is not.
    EXPECT_EQ(channel().updateFlags & (kUpdateTrigger | kUpdateRewind), kUpdateRewind);
    EXPECT_EQ(channel().voice, voiceBefore);
    EXPECT_EQ(voiceBefore->samplePosition, 0u);
    EXPECT_EQ(voiceBefore->sample, &sample());
}

// A note before any instrument number plays instrument 1. A number beyond the song's instruments
// is still stored, as 1 counted from 0, but leads to the shared empty sample, which has no data,
// and to volume 0.
TEST_F(RowEffectsTest, InstrumentAndSampleSelection) {
    build();
    set(0, 0, 0, {kC4, 0, 0, 0, 0});  // no instrument yet: instrument 1
    set(0, 1, 0, {kC4, 2, 0, 0, 0});  // beyond the song's instruments
    play();
    tick();
    EXPECT_EQ(channel().voice->sample, &sample());
    ticks(5);
    tick();
    EXPECT_EQ(channel().instrument, 1);
    EXPECT_EQ(channel().voice->sample, &emptySample);
    EXPECT_EQ(emptySample.data, nullptr);
    EXPECT_EQ(channel().volume, 0);
}

TEST_F(RowEffectsTest, NoteMapEntryBeyondTheSlotsPlaysTheEmptySample) {
    build();
    // An instrument has slots 0 to 15, so 16 is the first index outside them. Entry 48 is the one
    // that C-4 looks up.
    instrument().noteSampleMap[48] = 16;
    set(0, 0, 0, {kC4, 1, 0, 0, 0});
    play();
    tick();
    EXPECT_EQ(channel().voice->sample, &emptySample);
}

TEST_F(RowEffectsTest, NotePeriods) {
    struct Case {
        const char* what;
        bool linear;
        int8_t relativeNote, finetune;
        uint8_t cellNote;
        int transposed, period;
    };
    // The finetune is halved by integer division, so -3 gives -1 and the period rises by 1 to
    // 4609. The transposed note is kept as an unsigned byte: 0 - 12 wraps to 244 and its linear
    // period turns negative. On the Amiga table an octave up halves the period, 1712 to 856.
    const Case cases[] = {
        {"C-4 on the linear table", true, 0, 0, kC4, 48, 4608},
        {"finetune -3 halves toward zero", true, 0, -3, kC4, 48, 4609},
        {"relative note -12 on C-0 wraps to 244", true, -12, 0, 1, 244, 7680 - 244 * 64},
        {"C-4 on the Amiga table", false, 0, 0, kC4, 48, 1712},
        {"relative note +12 on the Amiga table", false, 12, 0, kC4, 60, 856},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsong::Layout layout;
        layout.linearFrequencies = c.linear;
        build(layout);
        // Both values are set before play(), because starting play is what copies the finetune out
        // of the sample.
        sample().relativeNote = c.relativeNote;
        sample().finetune = c.finetune;
        set(0, 0, 0, {c.cellNote, 1, 0, 0, 0});
        play();
        tick();
        EXPECT_EQ(channel().transposedNote, c.transposed);
        EXPECT_EQ(channel().notePeriod, c.period);
        EXPECT_EQ(channel().period, c.period);
        rebuild();
    }
}

// The first tick works out the offset from the current phase but leaves the phase alone; the later
// ticks use the phase and then add the speed. So 4 shows after the second tick and takes effect on
// the third.
TEST_F(RowEffectsTest, VibratoSetsItsOffsetOnTheFirstTickWithoutAdvancing) {
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('4'), 0x4F});
    set(0, 1, 0, {0, 0, 0, fx('4'), 0x00});
    play();
    tick();
    EXPECT_EQ(channel().periodOffset, 0);
    EXPECT_EQ(channel().vibratoPhase, 0);
    tick();
    EXPECT_EQ(channel().vibratoPhase, 4);
    tick();  // phase 4: |sin| 97, depth 15: 45 cleared to 44
    EXPECT_EQ(channel().periodOffset, -44);
    // The phase moves on by 4 on each tick after the first: five such ticks bring it to 20.
    ticks(3);
    // The next row goes on from the phase reached (20), and holds it on its first tick.
    const int8_t phase = channel().vibratoPhase;
    tick();
    EXPECT_EQ(channel().vibratoPhase, phase);
    EXPECT_EQ(channel().vibratoSpeed, 4);
    EXPECT_EQ(channel().vibratoDepth, 15);
}

// Each count is one more than its digit, so T12 repeats every five ticks, and tick 5 is audible
// again. An offset of -64 cancels even full volume.
TEST_F(RowEffectsTest, TremorCountsTheFirstTick) {
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('T'), 0x12});  // 2 ticks on, 3 off
    play();
    const int expected[] = {0, 0, -64, -64, -64, 0};
    for (int t = 0; t < 6; ++t) {
        tick();
        EXPECT_EQ(channel().volumeOffset, expected[t]) << "tick " << t;
    }
}

// With no earlier parameter to fall back on, T00 does not become one tick on and one off; the
// channel stays silent through the row.
TEST_F(RowEffectsTest, TremorWithoutSettingsSilencesEveryTick) {
    build();
    set(0, 0, 0, {kC4, 1, 0, fx('T'), 0x00});
    play();
    for (int t = 0; t < 6; ++t) {
        tick();
        EXPECT_EQ(channel().volumeOffset, -64) << "tick " << t;
        EXPECT_EQ(channel().voice->finalVolume, 0) << "tick " << t;
    }
}

}  // namespace
