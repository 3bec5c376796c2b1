// TramuXM: the script class that plays XM modules. A script sets the mixer up
// (init), loads a module through a host "File" (load, loadLocal), plays it and
// renders it block by block into a host float array (render).
//
// All TramuXM objects of a process share one play context (one engine, one
// mixer): play on any object makes its song current; stop or free on any
// object that holds a song stops the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/context.h"
#include "host/kyr.h"

struct Song;

class TramuXM : public KYR_Object {
public:
    Song* song;           // the module read by the last successful load
    int32_t initialised;  // set by the first init, cleared by free
    int32_t playing;      // render mixes only while set
    float volume;         // gain applied by render

    TramuXM();
    ~TramuXM() override;

    // Records are zero-filled on allocation, the inherited class id included.
    // Yields null (and no object) when memory runs out.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* pointer);

    const char* kyrClassName() override;
    KYR_Object* kyrNewObject() override;
    __KYR_CommandList* kyrGetCommandList() override;

    void init(int32_t rate, int32_t blockSize);
    int32_t loadLocal(KYR_Object* name);
    int32_t load(KYR_Object* name);
    void play();
    void stop();
    int32_t getOrder();
    int32_t getRow();
    int32_t getTime();
    void free();
    void pause(int32_t flag);
    void render(KYR_Object* array);
    void setVolume(float value);
    float getVolume();

    // Releases a song replaced by a later load once the engine no longer plays
    // it. Every command runs this first.
    void releaseReplacedSong();

private:
    enum class OpenMode { Local, Logic };
    int32_t loadFromHost(KYR_Object* name, OpenMode mode);

    Song* replacedSong;  // replaced by a later load while it was still the engine's current song
    // What the last play of the song left for its next play (the shared
    // context holds it while this object's song is the last one played).
    SongMemory songMemory;
};

// The plug-in's link to its host, set by KYR_Init.
extern KYR_Host* hostObject;
