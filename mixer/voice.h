// One mixer voice: a sample played at a fixed-point position and step, with
// two ramped output volumes.
#pragma once

#include <cstdint>

struct Sample;

enum VoiceDirection : int32_t {
    kForward = 1,
    kBackward = 2,  // only inside a ping-pong loop
};

struct Voice {
    int32_t index;        // the voice's own number 0..255
    int32_t frequency;    // Hz, before the 100 Hz floor; for inspection
    int32_t finalVolume;  // 255 = full
    int32_t finalPan;     // 0..255
    uint32_t startOffset; // point at which the next trigger starts
    const Sample* sample; // null: silent, skipped by the mixer
    int32_t targetVolume0;  // first float of each frame (grows toward pan 255)
    int32_t targetVolume1;  // second float (grows toward pan 0)
    uint32_t samplePosition;
    uint32_t samplePositionFraction;
    uint32_t stepFraction;
    uint32_t step;
    int32_t direction;
    int32_t lastTargetVolume0;
    int32_t lastTargetVolume1;
    int32_t rampVolume0;  // current volume * 256
    int32_t rampVolume1;
    float rampStep0;
    float rampStep1;
    int32_t rampFramesLeft;
};

constexpr int kVoiceCount = 256;  // records held
constexpr int kMixedVoices = 64;  // records mixed

// The mixed voices come in pairs: voice n and its partner kPartnerDistance
// away. Channel c plays on voice c; a new note while that voice still sounds
// moves to the partner, and the old note fades out on the voice it leaves.
// So everything a channel plays is on the pair of voice c.
constexpr int kPartnerDistance = kMixedVoices / 2;
constexpr int partnerOf(int voice) { return voice < kPartnerDistance ? voice + kPartnerDistance : voice - kPartnerDistance; }
// The pair of a voice (bit n: voice n).
constexpr uint64_t voicePair(int voice) { return (uint64_t{1} << voice) | (uint64_t{1} << partnerOf(voice)); }
