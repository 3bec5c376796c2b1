// The compiled part of the tramuxm package: a Player over the C library's
// tramuxm_player, rendering straight into NumPy arrays with the GIL released.
//
// Every call into the library releases the GIL first, then takes the
// player's own locks: the library lets one thread at a time use a player
// (but for the controls it lets through while another thread renders), while
// Python lets any thread call any object, so two threads sharing a Player
// wait for each other instead of corrupting it. Players share nothing, so
// threads with a player each render side by side.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tramuxm/tramuxm.h"

namespace py = pybind11;

// Arguments are taken as they come and checked by the binding itself, for
// messages that say what is wrong with them, and records are built in
// Python; these wrappers only give both the names of their types in the
// signatures that help() shows.
#define TRAMUXM_SHOWN_AS(Type, shown)                              \
    struct Type {                                                 \
        py::object value;                                         \
        operator py::handle() const { return value; }             \
        PyObject* ptr() const { return value.ptr(); }             \
        template <typename T>                                     \
        T cast() const {                                          \
            return value.cast<T>();                               \
        }                                                         \
    };                                                            \
    namespace pybind11::detail {                                  \
    template <>                                                   \
    struct type_caster<Type> {                                    \
        PYBIND11_TYPE_CASTER(Type, const_name(shown));            \
        bool load(handle source, bool) {                          \
            value.value = reinterpret_borrow<object>(source);     \
            return true;                                          \
        }                                                         \
        static handle cast(const Type& from, return_value_policy, handle) { return from.value.inc_ref(); } \
    };                                                            \
    }
// The expansion opens namespace pybind11::detail, so these lines must stay at global scope, ahead
// of the unnamed namespace. Each caster's load accepts whatever object it is given, so pybind11
// itself turns no such argument away; a function that takes one of these types has to check it, as
// integerArgument, numberArgument and readSource do.
TRAMUXM_SHOWN_AS(Int, "int")
TRAMUXM_SHOWN_AS(Float, "float")
TRAMUXM_SHOWN_AS(OptionalFloat, "Optional[float]")
TRAMUXM_SHOWN_AS(OptionalInt, "Optional[int]")
TRAMUXM_SHOWN_AS(Source, "Union[str, os.PathLike, bytes, Buffer, Module]")
TRAMUXM_SHOWN_AS(ModuleSource, "Union[str, os.PathLike, bytes, Buffer]")
TRAMUXM_SHOWN_AS(FrameBuffer, "Union[numpy.ndarray, Buffer]")
TRAMUXM_SHOWN_AS(InfoRecord, "Info")
TRAMUXM_SHOWN_AS(PositionRecord, "Position")
TRAMUXM_SHOWN_AS(CellRecord, "Cell")
TRAMUXM_SHOWN_AS(Stems, "Tuple[numpy.ndarray, numpy.ndarray]")
TRAMUXM_SHOWN_AS(SubsongList, "List[Subsong]")
TRAMUXM_SHOWN_AS(InstrumentList, "List[Instrument]")
TRAMUXM_SHOWN_AS(EventList, "List[Event]")
TRAMUXM_SHOWN_AS(IntList, "List[int]")
TRAMUXM_SHOWN_AS(DetailsRecord, "Details")
TRAMUXM_SHOWN_AS(ChannelStateRecord, "ChannelState")
TRAMUXM_SHOWN_AS(ClippedS16, "Tuple[numpy.ndarray, Clipping]")
TRAMUXM_SHOWN_AS(OptionalStr, "Optional[str]")
TRAMUXM_SHOWN_AS(FloatFrames, "Union[numpy.ndarray, Buffer]")
#undef TRAMUXM_SHOWN_AS

namespace {

// channelArgument accepts 0 up to one less than this, and its message spells the range out as
// 0..31, so the two have to change together.
constexpr int kMaxChannels = 32;
// 1048576 frames, the upper limit of the block property, whose error message repeats the number in
// digits.
constexpr int kLargestBlock = 1 << 20;
// 86400 seconds, the number the fade setter's message gives.
constexpr double kLongestFadeSeconds = 24.0 * 60 * 60;
// Frame counts beyond this are refused before any array is made.
constexpr int64_t kMostFrames = int64_t{1} << 53;

// The Python classes of the records and the error (tramuxm._records),
// looked up once when the module is imported. Never freed: they must outlive
// every Player, whatever order the interpreter tears things down in.
struct Records {
    // The order of these members matters: the module's initialiser fills them by position, from
    // Error to ChannelState. A member added or moved here needs the same change there, or a record
    // would be built with another record's class.
    py::object error, info, position, cell, subsong, sample, instrument, event, details, clipping, channelState;
};
Records* records = nullptr;

// Builds the Python exception from a library code and throws it as a C++ exception that pybind11
// hands back to the interpreter. It creates Python objects, so the caller must hold the GIL; that
// is why the lambdas run under a player's locks return their codes instead of raising them.
[[noreturn]] void raiseCode(int code, py::object filename = py::none(), int systemError = 0) {
    // The exception instance is made here, not by PyErr_SetObject, so that its constructor gets
    // the code, the text, the file name and the system error as four separate arguments. A
    // systemError of 0 means there is none and becomes None.
    py::object error = records->error(code, tramuxm_error_text(code), filename,
                                      systemError != 0 ? py::object(py::int_(systemError)) : py::none());
    PyErr_SetObject(records->error.ptr(), error.ptr());
    throw py::error_already_set();
}

// Library results share one number line: negative values are error codes, while 0 and above are
// success, a count or a flag. Taking int64_t lets frame counts pass through unshortened; only a
// negative value is narrowed to int. It may raise, so it is called after the lock and the released
// GIL are behind, around the call to locked, rendering or control.
void check(int64_t result) {
    if (result < 0) raiseCode(static_cast<int>(result));
}

// Module texts (bytes in the module's code page) as str.
py::str decodeText(const char* text, size_t size, int codePage) {
    // One byte of either code page becomes at most three bytes of UTF-8, and one more is kept for
    // the closing zero: a text of 22 bytes gets a buffer of 67.
    std::string out(3 * size + 1, '\0');
    const long length =
        tramuxm_text_to_utf8(text, static_cast<long>(size), codePage, out.data(), static_cast<long>(out.size()));
    // Cuts the buffer to the bytes written. A negative result, an error, gives an empty string
    // here instead of an exception, so a caller that wants bad arguments reported must check them
    // first, as decode_text does with its code page.
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return py::str(out);
}

// The bare class name for the "not ..." part of a TypeError, such as list for a list.
std::string typeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

class Player {
public:
    // The rate is expected to be in range already: the binding checks it before it makes a Player.
    // A null handle is therefore reported as a lack of memory, which Python sees as MemoryError.
    explicit Player(int rate) : rate_(rate) {
        handle_ = tramuxm_create(rate);
        if (handle_ == nullptr) throw std::bad_alloc();
    }
    // Takes no lock. A method that is running holds a reference to its Python object, and a
    // BlockIterator holds one through its owner, so no other thread can be inside this player when
    // it is destroyed.
    ~Player() { tramuxm_destroy(handle_); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Runs f(handle) without the GIL, holding both of the player's locks.
    template <typename F>
    auto locked(F&& f) -> decltype(f(static_cast<tramuxm_player*>(nullptr))) {
        // The GIL is given up before any mutex is waited for. A thread that waited for a mutex
        // while holding the GIL would block the mutex's holder, which needs the GIL to finish.
        // Destruction runs in reverse, so the mutexes are free again before this thread waits for
        // the GIL. The function passed in runs without the GIL and must not touch Python objects;
        // the same goes for rendering and control.
        py::gil_scoped_release release;
        // The result is a plain C++ value, so it can be returned through the end of the GIL's
        // release. Callers then check it with the GIL held.
        return lockedWithoutGil(f);
    }
    // The same, where the GIL is released already.
    template <typename F>
    auto lockedWithoutGil(F&& f) -> decltype(f(static_cast<tramuxm_player*>(nullptr))) {
        // This order matters beyond avoiding deadlock. While a render holds mutex_, a caller waits
        // here without holding controlMutex_, so mutes and seeks still get through. Taken the
        // other way round, one waiting caller would hold up every control until the render ended.
        std::lock_guard<std::mutex> lock(mutex_);
        std::lock_guard<std::mutex> controls(controlMutex_);
        return f(handle_);
    }
    // A render: only the first lock, so that the controls go on meanwhile.
    template <typename F>
    auto rendering(F&& f) -> decltype(f(static_cast<tramuxm_player*>(nullptr))) {
        // Declared before the lock for the same reason as in locked: the mutex is released first
        // and the GIL taken back afterwards.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        return f(handle_);
    }
    // A control the library lets run while another thread renders (a mute, a
    // seek, a factor, an event taken): only the second lock, which no render
    // holds, so it never waits for one.
    template <typename F>
    auto control(F&& f) -> decltype(f(static_cast<tramuxm_player*>(nullptr))) {
        // Even a wait for controlMutex_ alone must happen without the GIL, since a thread inside
        // locked may hold that mutex for as long as its library call takes.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> controls(controlMutex_);
        return f(handle_);
    }

    int rate() const { return rate_; }

    // The settings, as last set (the library keeps them over a reload).
    int repeat = 0;
    // The property getters answer from these fields and make no library call, so they do not wait
    // for a render. A setter writes its field after check has passed, with the GIL held, so a
    // refused value leaves the old one in place.
    double volume = 1.0;
    int stereo = 100;
    double fade = 0.0;
    int block = 1024;
    double tempo = 1.0;
    double pitch = 1.0;

private:
    // Owned by this object: made in the constructor, destroyed in the destructor, and not
    // copyable, so it cannot be destroyed twice.
    tramuxm_player* handle_ = nullptr;
    // Every call takes mutex_ and then controlMutex_, but for renders (mutex_
    // only) and the controls that are safe beside a render (controlMutex_
    // only): renders wait for each other and for everything else but those
    // controls; the controls wait for everything but renders.
    std::mutex mutex_;
    // A function run under either mutex must not call locked, rendering or control again on the
    // same player: std::mutex is not recursive, and the thread would wait for itself.
    std::mutex controlMutex_;
    int rate_;
};

// A module loaded once, held by any number of players, which playing never
// changes; players in any threads may share it.
class Module {
public:
    // Takes over the reference that loading returned; the destructor gives it back. The handle
    // must not be null, which loadModule makes sure of.
    explicit Module(tramuxm_module* handle) : handle_(handle) {}
    ~Module() { tramuxm_module_release(handle_); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    tramuxm_module* handle() const { return handle_; }

private:
    tramuxm_module* handle_;
};

// Reads a module source without the GIL: a path through readPath(path,
// &errno), bytes or a buffer through readBytes(data, size). Either returns 0
// or a library code, raised here as tramuxm.Error.
template <typename ReadPath, typename ReadBytes>
void readSource(py::handle source, const char* kinds, ReadPath readPath, ReadBytes readBytes) {
    // The path branch is tried before the buffer branch, so an object that offers both is read as
    // a path. Both callbacks run with the GIL released and must not touch Python objects or
    // release the GIL a second time.
    const py::module_ os = py::module_::import("os");
    if (py::isinstance<py::str>(source) || py::isinstance(source, os.attr("PathLike"))) {
        // os.fsencode accepts str and PathLike objects alike and gives the bytes the file system
        // uses, so names that are not valid Unicode survive the trip.
        const std::string path = py::bytes(os.attr("fsencode")(source));
        // The library gets a C string, which ends at the first zero byte. Without this test a path
        // holding one would be cut short and could name a different file.
        if (path.find('\0') != std::string::npos) throw py::value_error("the path contains a NUL character");
        int systemError = 0;
        int code;
        {
            py::gil_scoped_release release;
            code = readPath(path.c_str());
            // Read before the GIL is taken back, because taking it may make system calls that
            // overwrite errno.
            systemError = errno;  // why a file cannot be read
        }
        // errno means something only when opening failed; for another code it may be left over
        // from an earlier call, so 0 is passed and the exception carries no system error. The path
        // goes back through os.fsdecode so that the exception shows a str even when a PathLike was
        // given.
        if (code != TRAMUXM_OK) raiseCode(code, os.attr("fsdecode")(source), code == TRAMUXM_ERROR_OPEN ? systemError : 0);
        return;
    }
    if (!PyObject_CheckBuffer(source.ptr())) {
        throw py::type_error(std::string(kinds) + ", not " + typeName(source));
    }
    // A buffer that is not contiguous (a strided view) is copied to bytes first.
    py::object holder = py::reinterpret_borrow<py::object>(source);
    // Once filled, the view pins the exporter's memory: a bytearray, for example, refuses to be
    // resized until the view is released. That is what keeps the data pointer valid while other
    // Python threads run.
    Py_buffer view;
    // Any contiguous layout will do here, since the module is read as a plain run of bytes. A
    // failure leaves a Python error set, which has to be cleared before the fallback calls into
    // Python again.
    if (PyObject_GetBuffer(holder.ptr(), &view, PyBUF_ANY_CONTIGUOUS) != 0) {
        PyErr_Clear();
        // tobytes gathers the elements of a strided view into a new bytes object in their logical
        // order; for data[::2] that is every second byte. holder keeps the copy alive while it is
        // read.
        holder = py::module_::import("builtins").attr("memoryview")(source).attr("tobytes")();
        if (PyObject_GetBuffer(holder.ptr(), &view, PyBUF_ANY_CONTIGUOUS) != 0) throw py::error_already_set();
    }
    // An empty buffer may report a null address. This byte gives the library a valid pointer to go
    // with the size 0, so that an empty source is judged as a module with no data and not as a
    // missing argument.
    static const unsigned char kNothing = 0;
    const void* data = view.buf != nullptr ? view.buf : &kNothing;
    const size_t size = static_cast<size_t>(view.len);
    int code;
    {
        // The scope ends before the view is released, because PyBuffer_Release needs the GIL.
        py::gil_scoped_release release;
        code = readBytes(data, size);
    }
    // Released before the code is looked at: raiseCode throws, and a view still held then would
    // keep the source locked against changes.
    PyBuffer_Release(&view);
    if (code != TRAMUXM_OK) raiseCode(code);
}

// Serves both the constructor and Player.load. A Module is handed to the player without reading
// anything; any other source is read into this one player by readSource.
void load(Player& player, Source source) {
    if (py::isinstance<Module>(source)) {
        // The raw handle stays valid during the call because source holds a reference to the
        // Python Module. Afterwards the player relies on the library's own hold on the module, so
        // the Python object may go away.
        tramuxm_module* module = source.cast<Module&>().handle();
        check(player.locked([&](tramuxm_player* p) { return tramuxm_use_module(p, module); }));
        return;
    }
    // readSource has released the GIL by the time it calls these, so they take the locks through
    // lockedWithoutGil. The file is read with both locks held: renders and controls on this player
    // wait until the load is over, while other players go on.
    readSource(
        source, "a module source is a path (str or os.PathLike), bytes, a buffer or a tramuxm.Module",
        [&](const char* path) { return player.lockedWithoutGil([&](tramuxm_player* p) { return tramuxm_load_file(p, path); }); },
        [&](const void* data, size_t size) {
            return player.lockedWithoutGil([&](tramuxm_player* p) { return tramuxm_load_memory(p, data, size); });
        });
}

std::unique_ptr<Module> loadModule(ModuleSource source) {
    // Set from inside the callbacks, which can return only a code. No player is involved, so no
    // lock is needed.
    tramuxm_module* loaded = nullptr;
    readSource(
        source, "a module is read from a path (str or os.PathLike), bytes or a buffer",
        [&](const char* path) {
            int error = 0;
            loaded = tramuxm_module_load_file(path, &error);
            return error;
        },
        [&](const void* data, size_t size) {
            int error = 0;
            loaded = tramuxm_module_load_memory(data, size, &error);
            return error;
        });
    // Catches the case of no module and no error code. A Module made from a null handle would pass
    // it on to players later.
    if (loaded == nullptr) raiseCode(TRAMUXM_ERROR_MEMORY);
    return std::make_unique<Module>(loaded);
}

// Any Python number as a double, or a TypeError naming `what`.
double numberArgument(py::handle value, const char* what) {
    // Takes a float or anything that converts to one, such as an int or a NumPy scalar. The value
    // -1.0 is both a legal result and the error mark, so the error indicator has to be asked as
    // well; without that, -1.0 itself would be refused as not a number.
    const double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be a number, not " + typeName(value));
    }
    return number;
}

// A non-negative, finite number of seconds, or a ValueError naming `what`.
double secondsArgument(py::handle value, const char* what, bool infinityAllowed = false) {
    const double seconds = numberArgument(value, what);
    // NaN is tested by name because it compares false with everything and would slip past seconds
    // < 0. Infinity passes only where the caller allows it, as seek does to mean the end of the
    // song.
    if (std::isnan(seconds) || seconds < 0 || (!infinityAllowed && std::isinf(seconds))) {
        throw py::value_error(std::string(what) + " must be a finite number of seconds, 0 or more, not " +
                              std::string(py::repr(value)));
    }
    return seconds;
}

long long integerArgument(py::handle value, const char* what) {
    // Accepts whatever implements __index__, NumPy integers included, and refuses floats, so 2.0
    // raises a TypeError and is not quietly cut to 2.
    if (!PyIndex_Check(value.ptr())) throw py::type_error(std::string(what) + " must be an int, not " + typeName(value));
    int overflow = 0;
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    // A Python int has no size limit. Overflow is reported through the flag, so 2**70 raises a
    // ValueError with its own text instead of wrapping to some small number that could pass a
    // range check.
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) throw py::value_error(std::string(what) + " is out of range: " + std::string(py::repr(value)));
    return number;
}

// Checks against the fixed range, not against the channels the loaded module has, so a channel
// above those but below 32 gets past this function.
int channelArgument(py::handle value) {
    const long long channel = integerArgument(value, "channel");
    if (channel < 0 || channel >= kMaxChannels) {
        throw py::value_error("channel must be 0..31, not " + std::to_string(channel));
    }
    return static_cast<int>(channel);
}

// The frames that `seconds` or `frames` ask for; -1 for neither (the rest of
// the song).
int64_t framesAsked(const Player& player, py::handle seconds, py::handle frames) {
    // Both given is refused even if they would agree. Neither given leaves -1, which framesComing
    // reads as the rest of the song.
    if (!seconds.is_none() && !frames.is_none()) throw py::type_error("give seconds or frames, not both");
    int64_t count = -1;
    if (!seconds.is_none()) {
        // Rounded to the nearest frame: 0.5 seconds at 44100 Hz are 22050 frames, and 0.00001
        // seconds (0.441 of a frame) are none.
        const double exact = std::round(secondsArgument(seconds, "seconds") * player.rate());
        // Compared while still a double, since converting a double too large for int64_t is
        // undefined. Up to 2^53 a double holds each whole number exactly, so the conversion below
        // loses nothing.
        if (exact > static_cast<double>(kMostFrames)) throw py::value_error("seconds is too long to render at once");
        count = static_cast<int64_t>(exact);
    } else if (!frames.is_none()) {
        const long long number = integerArgument(frames, "frames");
        if (number < 0) throw py::value_error("frames must be 0 or more, not " + std::to_string(number));
        if (number > kMostFrames) throw py::value_error("frames is too many to render at once");
        count = number;
    }
    return count;
}

// How many frames a render of `asked` (-1: the rest) gives from here.
int64_t framesComing(Player& player, int64_t asked) {
    tramuxm_position position{};
    check(player.locked([&](tramuxm_player* p) { return tramuxm_get_position(p, &position); }));
    const int64_t end = position.end_frame;
    // A negative end frame means that the song repeats for ever. There is no rest to measure then,
    // so a render without a length is refused, and one with a length gets all it asks for.
    if (end < 0) {
        if (asked < 0) {
            throw py::value_error("the song repeats for ever (repeat is -1): give seconds or frames");
        }
        return asked;
    }
    // At frame 900 of a song that ends at 1000, 100 frames are left: asking for 256 or for the
    // rest gives 100, asking for 64 gives 64. A position at or past the end gives 0 and so an
    // empty array.
    const int64_t left = end > position.frame ? end - position.frame : 0;
    return asked < 0 || asked > left ? left : asked;
}

// The first `got` frames of an array made for more (a view, no copy).
py::array firstFrames(py::array array, int64_t got, int axis = 0) {
    // The usual case, where everything expected was rendered. A shortened result is a view and
    // keeps the whole larger array in memory as long as it lives.
    if (got == array.shape(axis)) return array;
    const py::slice all(0, array.shape(0), 1);
    const py::slice head(0, static_cast<py::ssize_t>(got), 1);
    if (axis == 0) return array[py::make_tuple(head)];
    // For the stems, whose axis 0 is the channel and axis 1 the frame: all channels are kept and
    // each is cut to the same length.
    return array[py::make_tuple(all, head)];
}

template <typename T>
py::array_t<T> framesArray(int64_t frames) {
    // Two values a frame, left then right. The contents are uninitialised until a render fills
    // them, which is why results are cut to the frames actually written.
    return py::array_t<T>(std::vector<py::ssize_t>{static_cast<py::ssize_t>(frames), 2});
}

// The frames asked for, rendered as T by render(handle, to, count): the
// first frames it gives.
template <typename T, typename Render>
py::array renderFrames(Player& player, OptionalFloat seconds, OptionalInt frames, Render render) {
    // The arguments are checked and the length is settled first, so a bad argument raises before
    // anything is allocated or the playback position moves.
    const int64_t count = framesComing(player, framesAsked(player, seconds, frames));
    py::array_t<T> out = framesArray<T>(count);
    // Fetched while the GIL is held, since it goes through the array object. The render then
    // writes to plain memory that no other thread knows of yet.
    T* to = out.mutable_data();
    const int64_t got = player.rendering([&](tramuxm_player* p) { return render(p, to, count); });
    // A negative result is an error code and must be raised before got is used as a length.
    check(got);
    return firstFrames(out, got);
}

py::array renderFloat(Player& player, OptionalFloat seconds, OptionalInt frames) {
    return renderFrames<float>(player, seconds, frames, tramuxm_render_float);
}

py::array renderS16(Player& player, OptionalFloat seconds, OptionalInt frames) {
    return renderFrames<int16_t>(player, seconds, frames, tramuxm_render_s16);
}

// The same frames as int16, and what clipped.
ClippedS16 renderS16Clipping(Player& player, OptionalFloat seconds, OptionalInt frames) {
    // Filled by the library during the render through the captured reference. It starts at zero,
    // so the record holds defined values whatever the library writes.
    tramuxm_clipping clipping{};
    py::array out = renderFrames<int16_t>(player, seconds, frames, [&](tramuxm_player* p, int16_t* to, int64_t count) {
        return tramuxm_render_s16_clipping(p, to, count, &clipping);
    });
    return ClippedS16{py::make_tuple(out, records->clipping(clipping.samples, clipping.peak))};
}

tramuxm_info infoOf(Player& player) {
    tramuxm_info info{};
    check(player.locked([&](tramuxm_player* p) { return tramuxm_get_info(p, &info); }));
    return info;
}

Stems renderStems(Player& player, OptionalFloat seconds, OptionalInt frames) {
    // The channel count sizes both the stem array and the list of pointers. It is also passed to
    // the render, so the library knows how many pointers it was given.
    const int channels = infoOf(player).channels;
    const int64_t count = framesComing(player, framesAsked(player, seconds, frames));
    py::array_t<float> mix = framesArray<float>(count);
    py::array_t<float> stems(std::vector<py::ssize_t>{channels, static_cast<py::ssize_t>(count), 2});
    std::vector<float*> stemFrames(static_cast<size_t>(channels));
    // mutable_data(c) is the address of frame 0 of channel c. In an array of shape (channels,
    // count, 2) the channels lie 2 * count floats apart, so each stem is one unbroken run that the
    // library can write straight through.
    for (int c = 0; c < channels; ++c) stemFrames[static_cast<size_t>(c)] = stems.mutable_data(c);
    float* mixFrames = mix.mutable_data();
    const int64_t got = player.rendering([&](tramuxm_player* p) {
        return tramuxm_render_stems(p, mixFrames, stemFrames.data(), channels, count);
    });
    check(got);
    // Mix and stems come from one render and are cut to the same got, so frame n of a stem belongs
    // to frame n of the mix.
    return Stems{py::make_tuple(firstFrames(mix, got), firstFrames(stems, got, 1))};
}

// Whether a buffer holds frames of two samples of one kind ('f': float32,
// 'h': int16, of that many bytes, in native or little-endian order): shape
// (n, 2), or flat and interleaved.
bool holdsFrames(const Py_buffer& view, char kind, Py_ssize_t itemsize) {
    // By the buffer protocol a missing format stands for unsigned bytes, so a raw byte buffer is
    // refused here and not taken for samples.
    const std::string format = view.format != nullptr ? view.format : "B";
    const std::string sample(1, kind);
    const bool ofKind = (format == sample || format == "<" + sample || format == "=" + sample) && view.itemsize == itemsize;
    // Two dimensions need a second one of exactly 2; one dimension needs whole frames; any other
    // number of dimensions is refused. For float32 a flat buffer of 24 bytes is 3 frames, while
    // one of 20 bytes ends in half a frame and does not pass.
    return ofKind && (view.ndim == 2 ? view.shape[1] == 2 : view.ndim == 1 && view.len % (2 * itemsize) == 0);
}

int64_t renderInto(Player& player, FrameBuffer out) {
    Py_buffer view;
    // The frames are written straight into the caller's memory, so unlike in readSource there is
    // no fallback to a copy: the caller would not see what was written to it.
    if (PyObject_GetBuffer(out.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        throw py::type_error("render_into takes a writable, C-contiguous float32 or int16 buffer, not " + typeName(out));
    }
    const bool isFloat = holdsFrames(view, 'f', 4);
    const bool isShort = holdsFrames(view, 'h', 2);
    if (!isFloat && !isShort) {
        // Each way out after a successful PyObject_GetBuffer must release the view, or the
        // caller's array would stay pinned.
        PyBuffer_Release(&view);
        throw py::type_error("render_into takes float32 or int16 frames, two values a frame (such as shape (n, 2))");
    }
    void* to = view.buf;
    // An array of shape (1024, 2) holds 8192 bytes as float32 and 4096 as int16; divided by 8 or
    // by 4 both give 1024 frames.
    const int64_t count = view.len / (2 * static_cast<int64_t>(view.itemsize));
    // The view is still held here, so the memory cannot be freed or resized while the GIL is
    // released. Its contents are not protected: another thread that reads the array meanwhile may
    // see a half-written block.
    const int64_t got = player.rendering([&](tramuxm_player* p) -> int64_t {
        return isFloat ? tramuxm_render_float(p, static_cast<float*>(to), count)
                       : tramuxm_render_s16(p, static_cast<int16_t*>(to), count);
    });
    // Released before check, which may throw.
    PyBuffer_Release(&view);
    check(got);
    return got;
}

// The module's message (its instrument names, a line each), as UTF-8.
py::str messageOf(Player& player) {
    std::string text;
    // Length and text are fetched under one lock, so no other thread can load a different module
    // between the two calls and make the buffer too small.
    check(player.locked([&](tramuxm_player* p) -> long {
        const long length = tramuxm_get_message(p, nullptr, 0);
        if (length < 0) return length;
        // One byte more than the reported length, for the closing zero. The resize below drops it
        // again, so that it does not end up in the Python string.
        text.assign(static_cast<size_t>(length) + 1, '\0');
        const long written = tramuxm_get_message(p, text.data(), static_cast<long>(text.size()));
        text.resize(written >= 0 ? static_cast<size_t>(written) : 0);
        return written;
    }));
    return py::str(text);
}

InfoRecord infoRecord(Player& player) {
    const tramuxm_info info = infoOf(player);
    // The arguments go in by position and must follow the field order of tramuxm._records.Info.
    // Name and tracker are raw bytes and need the module's code page, whereas messageOf already
    // gives UTF-8 text. The record is put together from several locked calls, not from one.
    return InfoRecord{records->info(decodeText(info.name, std::strlen(info.name), info.code_page),
                         decodeText(info.tracker, std::strlen(info.tracker), info.code_page),
                         info.channels, info.orders, info.restart, info.patterns, info.instruments, info.samples,
                         info.linear != 0, info.speed, info.bpm, info.pass_frames, info.pass_seconds, messageOf(player),
                         info.pass_cut != 0, info.code_page)};
}

// The order table: the pattern each order plays.
IntList orderList(Player& player) {
    const int orders = infoOf(player).orders;
    // Collected in a plain vector, because the lambda runs without the GIL and cannot append to a
    // Python list. subsongList, instrumentList, effectList and takeEvents work in the same two
    // steps.
    std::vector<int> patterns(static_cast<size_t>(orders));
    check(player.locked([&](tramuxm_player* p) {
        for (int i = 0; i < orders; ++i) {
            const int pattern = tramuxm_get_order(p, i);
            // A negative value is an error code. Returning it ends the loop and lets check raise
            // it once the GIL is back.
            if (pattern < 0) return pattern;
            patterns[static_cast<size_t>(i)] = pattern;
        }
        return 0;
    }));
    py::list out;
    for (const int pattern : patterns) out.append(pattern);
    return IntList{out};
}

PositionRecord positionRecord(Player& player) {
    tramuxm_position position{};
    check(player.locked([&](tramuxm_player* p) { return tramuxm_get_position(p, &position); }));
    return PositionRecord{records->position(position.order, position.row, position.tick, position.frame,
                                            position.seconds, position.end_frame, position.speed, position.bpm)};
}

// The rows of the pattern an order plays, or a ValueError for an order outside the song.
int patternRows(Player& player, py::handle orderValue) {
    const long long order = integerArgument(orderValue, "order");
    // An order that does not fit an int is turned into the library's own argument error without a
    // call. Narrowed first, 2^32 would become 0 and pass for the first order.
    const int rows = order < 0 || order > std::numeric_limits<int>::max()
                         ? TRAMUXM_ERROR_ARGUMENT
                         : player.locked([&](tramuxm_player* p) { return tramuxm_get_pattern_rows(p, static_cast<int>(order)); });
    // Only the argument error is turned into a ValueError that names the valid range; other codes
    // go on to check and come out as tramuxm.Error.
    if (rows == TRAMUXM_ERROR_ARGUMENT) {
        throw py::value_error("order " + std::to_string(order) + " is outside the song's " +
                              std::to_string(infoOf(player).orders) + " orders");
    }
    check(rows);
    return rows;
}

int rowArgument(Player& player, py::handle order, py::handle rowValue) {
    // The order is checked before the row, so when both are wrong the message is about the order.
    const int rows = patternRows(player, order);
    const long long row = integerArgument(rowValue, "row");
    if (row < 0 || row >= rows) {
        throw py::value_error("row " + std::to_string(row) + " is outside the pattern's " + std::to_string(rows) + " rows");
    }
    return static_cast<int>(row);
}

CellRecord cellRecord(Player& player, Int order, Int row, Int channelValue) {
    const int rowNumber = rowArgument(player, order, row);
    // Narrowing is harmless here, because rowArgument has already refused an order that is
    // negative, too large for an int or outside the song.
    const int orderNumber = static_cast<int>(integerArgument(order, "order"));
    const long long channel = integerArgument(channelValue, "channel");
    // Checked against the channels the module really has, a tighter limit than the 0..31 of
    // channelArgument.
    const int channels = infoOf(player).channels;
    if (channel < 0 || channel >= channels) {
        throw py::value_error("channel " + std::to_string(channel) + " is outside the module's " +
                              std::to_string(channels) + " channels");
    }
    tramuxm_cell cell{};
    check(player.locked([&](tramuxm_player* p) {
        return tramuxm_get_cell(p, orderNumber, rowNumber, static_cast<int>(channel), &cell);
    }));
    return CellRecord{records->cell(cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter)};
}

// The cells of the pattern an order plays: (rows, channels, 5) of note,
// instrument, volume, effect, parameter.
py::array patternArray(Player& player, Int order) {
    const int rows = patternRows(player, order);
    const int orderNumber = static_cast<int>(integerArgument(order, "order"));
    const int channels = infoOf(player).channels;
    // The last axis has the five fields in the order of values below, which is also the order the
    // docstring of Player.pattern promises.
    py::array_t<int16_t> cells(std::vector<py::ssize_t>{rows, channels, 5});
    int16_t* to = cells.mutable_data();
    // The whole pattern is copied under one lock, so its cells come from the same module even if
    // another thread is waiting to load a new one.
    check(player.locked([&](tramuxm_player* p) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < channels; ++c) {
                tramuxm_cell cell{};
                if (const int code = tramuxm_get_cell(p, orderNumber, r, c, &cell)) return code;
                const int values[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter};
                // The pointer simply moves on, which matches the array's C order: rows outermost,
                // then channels, then fields. With 4 channels, the cell at row 2, channel 1 starts
                // at element (2 * 4 + 1) * 5 = 45.
                for (int v = 0; v < 5; ++v) *to++ = static_cast<int16_t>(values[v]);
            }
        }
        return 0;
    }));
    return cells;
}

SubsongList subsongList(Player& player) {
    std::vector<tramuxm_subsong> found;
    check(player.locked([&](tramuxm_player* p) {
        const int count = tramuxm_count_subsongs(p);
        if (count < 0) return count;
        // Sized before the loop, so each entry can be filled in place by the library. Count and
        // entries are read under the same lock and belong to the same module.
        found.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (const int code = tramuxm_get_subsong(p, i, &found[static_cast<size_t>(i)])) return code;
        }
        return 0;
    }));
    py::list out;
    for (const tramuxm_subsong& s : found) {
        out.append(records->subsong(s.start_order, s.pass_frames, s.pass_seconds));
    }
    return SubsongList{out};
}

void selectSubsong(Player& player, Int which) {
    const long long subsong = integerArgument(which, "subsong");
    // The count is fetched first so that a wrong number gets a ValueError with the valid range.
    // The selection is a second locked call, and its own result is checked as well.
    const int count = player.locked([](tramuxm_player* p) { return tramuxm_count_subsongs(p); });
    check(count);
    if (subsong < 0 || subsong >= count) {
        throw py::value_error("subsong " + std::to_string(subsong) + " is outside the module's " +
                              std::to_string(count) + " subsongs");
    }
    check(player.locked([&](tramuxm_player* p) { return tramuxm_select_subsong(p, static_cast<int>(subsong)); }));
}

InstrumentList instrumentList(Player& player) {
    const tramuxm_info info = infoOf(player);
    py::list out;
    for (int i = 0; i < info.instruments; ++i) {
        // Room for 22 characters and a closing zero. Being zero-filled, it decodes to an empty
        // string if nothing is written to it.
        char name[23] = {};
        std::vector<tramuxm_sample> samples;
        // One lock per instrument, not one for the whole list: name and samples of an instrument
        // belong together, and a waiting thread can get in between two instruments.
        check(player.locked([&](tramuxm_player* p) {
            // The result is the instrument's number of sample slots, and the call fills in the
            // name as well. The list can end up shorter than this count, so a sample's place in it
            // need not be its slot number.
            const int count = tramuxm_get_instrument(p, i, name);
            if (count < 0) return count;
            for (int s = 0; s < count; ++s) {
                tramuxm_sample sample{};
                // A slot without sample data is no sample.
                if (tramuxm_get_sample(p, i, s, &sample) == TRAMUXM_OK) samples.push_back(sample);
            }
            return 0;
        }));
        py::list sampleRecords;
        for (const tramuxm_sample& s : samples) {
            sampleRecords.append(records->sample(decodeText(s.name, std::strlen(s.name), info.code_page), s.length,
                                                 s.loop_start, s.loop_length,
                                                 s.loop_mode, s.bits, s.volume, s.finetune, s.panning, s.relative_note));
        }
        out.append(records->instrument(decodeText(name, std::strlen(name), info.code_page), py::tuple(sampleRecords)));
    }
    return InstrumentList{out};
}

// Float frames (full scale 1.0) as the little-endian bytes of 16-bit, 24-bit or float samples.
py::bytes convertFrames(FloatFrames frames, Int formatValue, bool swap) {
    const long long format = integerArgument(formatValue, "format");
    // Two samples a frame: 2 * 2 bytes, 2 * 3 bytes and 2 * 4 bytes. The 0 marks a format that is
    // not known, which is refused before the buffer is even looked at.
    const int64_t bytesPerFrame = format == TRAMUXM_FORMAT_S16 ? 4 : format == TRAMUXM_FORMAT_S24 ? 6
                                  : format == TRAMUXM_FORMAT_F32 ? 8 : 0;
    if (bytesPerFrame == 0) throw py::value_error("format must be FORMAT_S16, FORMAT_S24 or FORMAT_F32, not " + std::to_string(format));
    Py_buffer view;
    if (PyObject_GetBuffer(frames.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        throw py::type_error("convert_frames takes a C-contiguous float32 buffer of frames, not " + typeName(frames));
    }
    if (!holdsFrames(view, 'f', 4)) {
        PyBuffer_Release(&view);
        throw py::type_error("convert_frames takes float32 frames, two values a frame (such as shape (n, 2))");
    }
    // Eight bytes are one frame of two float32 values; holdsFrames has made sure that no half
    // frame is left over.
    const int64_t count = view.len / 8;
    // Made at its final size with uninitialised contents and filled in place, which saves a copy.
    // Writing into a bytes object is allowed only as long as nothing else can see it, which holds
    // until this function returns.
    py::bytes out = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, count * bytesPerFrame));
    if (!out) {
        PyBuffer_Release(&view);
        throw py::error_already_set();
    }
    const float* from = static_cast<const float*>(view.buf);
    char* to = PyBytes_AS_STRING(out.ptr());
    int64_t written;
    {
        // No player takes part, so there is no mutex to hold. The view keeps the source in place,
        // and out is known to this thread alone.
        py::gil_scoped_release release;
        written = tramuxm_convert_frames(from, count, static_cast<int>(format), swap ? TRAMUXM_CONVERT_SWAP : 0, to);
    }
    PyBuffer_Release(&view);
    check(written);
    return out;
}

DetailsRecord detailsRecord(Player& player) {
    tramuxm_details d{};
    check(player.locked([&](tramuxm_player* p) { return tramuxm_get_details(p, &d); }));
    return DetailsRecord{records->details(d.version, d.pass_rows, d.exact_tempo_seconds, d.end_order, d.end_row,
                                          d.endless_loop != 0)};
}

// The effects the patterns of the order table use, as the library's codes.
IntList effectList(Player& player) {
    std::vector<int> codes;
    check(player.locked([&](tramuxm_player* p) {
        // The first call, without a buffer, only counts the codes; the second fills a buffer of
        // just that size. Both run under one lock, so the count still fits.
        const int count = tramuxm_get_effects(p, nullptr, 0);
        if (count < 0) return count;
        codes.resize(static_cast<size_t>(count));
        return tramuxm_get_effects(p, codes.data(), count);
    }));
    py::list out;
    for (const int code : codes) out.append(code);
    return IntList{out};
}

ChannelStateRecord channelState(Player& player, Int channel) {
    const int number = channelArgument(channel);
    tramuxm_channel_state c{};
    check(player.locked([&](tramuxm_player* p) { return tramuxm_get_channel_state(p, number, &c); }));
    // Gathered into a tuple first and spread out with * in the call. The 24 values are matched by
    // position, so their order has to stay that of tramuxm._records.ChannelState.
    py::tuple fields = py::make_tuple(
        c.sounding != 0, c.note, c.instrument, c.sample, c.key_off != 0, c.period, c.period_offset, c.frequency,
        c.volume, c.volume_offset, c.panning, c.volume_envelope_tick, c.volume_envelope, c.panning_envelope_tick,
        c.panning_envelope, c.fadeout, c.final_volume, c.final_panning, c.gain_left, c.gain_right, c.sample_point,
        c.sample_fraction, c.direction, c.global_volume);
    return ChannelStateRecord{records->channelState(*fields)};
}

// A factor 0.25..4 (tempo or pitch), or a ValueError naming `what`.
double factorArgument(py::handle value, const char* what) {
    const double factor = numberArgument(value, what);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(factor >= 0.25 && factor <= 4.0)) {
        throw py::value_error(std::string(what) + " must be a factor 0.25..4, not " + std::string(py::repr(value)));
    }
    return factor;
}

// The events of the frames handed out so far, oldest first, taken from the queue.
EventList takeEvents(Player& player) {
    std::vector<tramuxm_event> taken;
    // Taken under the control lock alone, so a thread can collect events while another renders.
    // Events that arrive during the loop may be picked up as well.
    check(player.control([&](tramuxm_player* p) {
        tramuxm_event event{};
        int got;
        while ((got = tramuxm_poll_event(p, &event)) == 1) taken.push_back(event);
        // The loop ends on 0 when the queue is empty or on a negative code; check lets the first
        // pass and raises the second. Events already taken are lost to the caller if it raises.
        return got;
    }));
    py::list out;
    for (const tramuxm_event& e : taken) out.append(records->event(e.kind, e.order, e.row, e.frame));
    return EventList{out};
}

// The song in blocks of at most `frames` frames, until it ends.
struct BlockIterator {
    py::object owner;  // keeps the Player alive
    // Points into the object that owner refers to, so it stays valid as long as the iterator
    // exists. The two have to be set together, as blocks does.
    Player* player;
    // The argument as it was given, so each block converts it afresh on its way through
    // renderFloat.
    OptionalInt frames;
};

std::string describe(Player& player) {
    tramuxm_info info{};
    // The code is looked at directly and not passed to check, so a failure shows an empty name
    // instead of making repr() raise, for instance in the middle of a debugger's listing.
    const int code = player.locked([&](tramuxm_player* p) { return tramuxm_get_info(p, &info); });
    std::string name = code == TRAMUXM_OK ? std::string(decodeText(info.name, std::strlen(info.name), info.code_page)) : "";
    return "<tramuxm.Player '" + name + "' at " + std::to_string(player.rate()) + " Hz>";
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of tramuxm: a Player over the C library.";
    // Imported before anything is defined: if the Python half of the package is missing, importing
    // this module fails at once and not at the first record.
    const py::module_ defined = py::module_::import("tramuxm._records");
    // Filled by position, in the order in which Records declares its members.
    records = new Records{defined.attr("Error"),   defined.attr("Info"),   defined.attr("Position"),
                          defined.attr("Cell"),    defined.attr("Subsong"), defined.attr("Sample"),
                          defined.attr("Instrument"), defined.attr("Event"),  defined.attr("Details"),
                          defined.attr("Clipping"),   defined.attr("ChannelState")};

    m.attr("__version__") = tramuxm_version();
    m.attr("MIN_RATE") = TRAMUXM_MIN_RATE;
    m.attr("MAX_RATE") = TRAMUXM_MAX_RATE;
    m.attr("ERROR_ARGUMENT") = TRAMUXM_ERROR_ARGUMENT;
    m.attr("ERROR_NO_MODULE") = TRAMUXM_ERROR_NO_MODULE;
    m.attr("ERROR_OPEN") = TRAMUXM_ERROR_OPEN;
    m.attr("ERROR_SIGNATURE") = TRAMUXM_ERROR_SIGNATURE;
    m.attr("ERROR_CHANNELS") = TRAMUXM_ERROR_CHANNELS;
    m.attr("ERROR_SAMPLES") = TRAMUXM_ERROR_SAMPLES;
    m.attr("ERROR_TRUNCATED") = TRAMUXM_ERROR_TRUNCATED;
    m.attr("ERROR_SAMPLE_SIZE") = TRAMUXM_ERROR_SAMPLE_SIZE;
    m.attr("ERROR_MEMORY") = TRAMUXM_ERROR_MEMORY;
    m.attr("ERROR_POSITION") = TRAMUXM_ERROR_POSITION;

    m.def("error_text", &tramuxm_error_text, py::arg("code"), "The library's short English text for an error code.");
    m.def("decode_text", [](py::bytes text, int codePage) {
              const std::string bytes = text;
              // Checked here because decodeText turns a failed conversion into an empty string,
              // and a wrong code page would look like an empty text.
              if (codePage != TRAMUXM_CODE_PAGE_437 && codePage != TRAMUXM_CODE_PAGE_1252) {
                  throw py::value_error("code_page must be 437 or 1252, not " + std::to_string(codePage));
              }
              return decodeText(bytes.data(), bytes.size(), codePage);
          },
          py::arg("text"), py::arg("code_page") = TRAMUXM_CODE_PAGE_437,
          "Module text bytes in code page 437 or 1252 as str, as the tool shows them (a zero byte ends the text).");
    m.def("code_page_of_tracker", [](py::bytes tracker) {
              const std::string bytes = tracker;
              const int codePage = tramuxm_code_page_of_tracker(bytes.data(), static_cast<long>(bytes.size()));
              // The result is either a code page or a negative error code, so it has to be checked
              // before it is returned as a number.
              check(codePage);
              return codePage;
          },
          py::arg("tracker"), "The code page (437 or 1252) of the texts of a module whose header names this tracker.");
    m.attr("EVENT_ROW") = TRAMUXM_EVENT_ROW;
    m.attr("EVENT_ORDER") = TRAMUXM_EVENT_ORDER;
    m.attr("EVENT_PASS_END") = TRAMUXM_EVENT_PASS_END;
    m.attr("EVENT_SONG_END") = TRAMUXM_EVENT_SONG_END;
    m.def("effect_name", [](Int code) {
              const char* name = tramuxm_effect_name(static_cast<int>(integerArgument(code, "code")));
              // A null name becomes None; making a py::str from it directly would have no text to
              // read.
              return OptionalStr{name != nullptr ? py::object(py::str(name)) : py::object(py::none())};
          },
          py::arg("code"), "An effect code's name (\"tone portamento\", \"set volume\"), as Player.effects gives codes; "
          "None for one that does nothing.");
    m.def("convert_frames", &convertFrames, py::arg("frames"), py::arg("format") = TRAMUXM_FORMAT_S16,
          py::arg("swap") = false,
          "Float32 frames (full scale 1.0, such as render() gives) as the little-endian bytes of FORMAT_S16 (the "
          "integers of render_s16), FORMAT_S24 or FORMAT_F32 samples, on every machine; swap: the two values of "
          "each frame trade places.");
    m.attr("FORMAT_S16") = TRAMUXM_FORMAT_S16;
    m.attr("FORMAT_S24") = TRAMUXM_FORMAT_S24;
    m.attr("FORMAT_F32") = TRAMUXM_FORMAT_F32;
    m.attr("CODE_PAGE_437") = TRAMUXM_CODE_PAGE_437;
    m.attr("CODE_PAGE_1252") = TRAMUXM_CODE_PAGE_1252;

    py::class_<BlockIterator>(m, "BlockIterator", "The song in float32 blocks of shape (<= frames, 2), until it ends.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](BlockIterator& it) {
            // Passing the block size as frames, with no seconds, also makes this work for a song
            // that repeats for ever, where a render without a length is refused.
            py::array block = renderFloat(*it.player, OptionalFloat{py::none()}, it.frames);
            // With 2500 frames left and blocks of 1024 the iterator gives 1024, 1024 and 452
            // frames, and the fourth call finds none and stops. It reads the player's current
            // position each time, so a seek between two blocks moves the iteration too.
            if (block.shape(0) == 0) throw py::stop_iteration();
            return block;
        });

    py::class_<Module>(m, "Module", R"(A module loaded once, for any number of players (Player(module)).

``source`` is a path (str or os.PathLike), or the module's bytes in bytes or any
buffer. Playing never changes a module: players in any threads share it, and
it lives as long as a player holds it. Raises tramuxm.Error for a module that
cannot be read.)")
        .def(py::init(&loadModule), py::arg("source"));

    py::class_<Player>(m, "Player", R"(A module and its playback, mixing at ``rate`` Hz.

``source`` is a path (str or os.PathLike), the module's bytes in bytes or any
buffer (bytearray, memoryview, mmap, a NumPy array), copied as it is read, or a
tramuxm.Module that players share.
Raises tramuxm.Error (with the library's code) for a module that cannot be
read, ValueError for a rate outside MIN_RATE..MAX_RATE, TypeError for a source
of another kind.

Frames come as NumPy arrays of shape (n, 2), left then right. Rendering
releases the GIL, so threads with a player each render side by side. Threads
sharing a player take turns, except that mute, set_channel_volume, volume,
stereo, tempo, pitch, seek, seek_position and events go on while another
thread renders, taking effect at the next tick (a seek at the next render).)")
        .def(py::init([](Source source, Int rateValue) {
                 const long long rate = integerArgument(rateValue, "rate");
                 // Tested before the Player is made, so that a bad rate is a ValueError; the
                 // constructor would report any refusal by the library as a lack of memory.
                 if (rate < TRAMUXM_MIN_RATE || rate > TRAMUXM_MAX_RATE) {
                     throw py::value_error("rate must be " + std::to_string(TRAMUXM_MIN_RATE) + ".." +
                                           std::to_string(TRAMUXM_MAX_RATE) + " Hz, not " + std::to_string(rate));
                 }
                 auto player = std::make_unique<Player>(static_cast<int>(rate));
                 // If loading raises, the unique_ptr destroys the new player on the way out, so
                 // Python does not get a Player without a module.
                 load(*player, source);
                 return player;
             }),
             py::arg("source"), py::arg("rate") = 44100)
        .def("load", &load, py::arg("source"),
             "Loads another module in place of this one, ready to play from its start. The settings (repeat, "
             "volume, stereo, fade, block, mutes) stay; the subsong is the first again. A module that cannot be "
             "read raises tramuxm.Error and leaves the one loaded before.")
        .def_property_readonly("rate", &Player::rate, "The mixing rate in Hz.")
        .def("render", &renderFloat, py::arg("seconds") = py::none(), py::kw_only(), py::arg("frames") = py::none(),
             R"(Renders the next frames as float32, shape (n, 2), full scale 1.0.

With neither seconds nor frames: the rest of the song (one pass, or the passes
that repeat sets, and the fade). seconds are round(seconds * rate) frames.
Gives fewer frames where the song ends, and an empty (0, 2) array after it.)")
        .def("render_s16", &renderS16, py::arg("seconds") = py::none(), py::kw_only(), py::arg("frames") = py::none(),
             "The same frames as render(), as int16, rounded and clipped.")
        .def("render_s16_clipping", &renderS16Clipping, py::arg("seconds") = py::none(), py::kw_only(),
             py::arg("frames") = py::none(),
             "The same frames as render_s16(), and what clipped: (frames, tramuxm.Clipping(samples, peak)).")
        .def("render_stems", &renderStems, py::arg("seconds") = py::none(), py::kw_only(),
             py::arg("frames") = py::none(),
             R"(Renders the next frames as render() does, and in the same pass each channel alone.

Returns (mix, stems): mix of shape (n, 2), stems of shape (channels, n, 2).
Each stem is bit for bit what a render with every other channel muted gives;
a muted channel's stem is silent.)")
        .def("render_into", &renderInto, py::arg("out"),
             "Renders into a writable, C-contiguous float32 or int16 buffer of frames (such as an array of shape "
             "(n, 2)) as render() or render_s16() would; returns the frames written (fewer where the song ends).")
        .def("blocks", [](py::object self, Int frames) {
                 // Checked when blocks() is called, so a mistake shows up there and not at the
                 // first step of the loop. A size of 0 would give an empty block at once, which
                 // the iterator takes for the end of the song.
                 if (integerArgument(frames, "frames") < 1) throw py::value_error("frames must be 1 or more");
                 return BlockIterator{self, &self.cast<Player&>(), OptionalInt{frames.value}};
             },
             py::arg("frames") = 1024,
             "An iterator over the rest of the song in float32 blocks of shape (<= frames, 2).")
        .def("seek", [](Player& player, Float seconds) {
                 // The true lets infinity through, so seek(float("inf")) goes to the end. NaN and
                 // negative numbers are still refused.
                 const double at = secondsArgument(seconds, "seconds", true);
                 check(player.control([&](tramuxm_player* p) { return tramuxm_seek_seconds(p, at); }));
             },
             py::arg("seconds"),
             "Goes to frame round(seconds * rate), frame-exact: what renders next is what a render from the start "
             "gives from there. Beyond the end: to the end (a song repeating for ever: at most 24 hours on).")
        .def("seek_position", [](Player& player, Int order, Int row) {
                 const long long orderNumber = integerArgument(order, "order");
                 const long long rowNumber = integerArgument(row, "row");
                 // Both must fit an int before they are narrowed; otherwise a huge number could
                 // wrap round to a valid position.
                 const bool inRange = orderNumber >= 0 && orderNumber <= std::numeric_limits<int>::max() &&
                                      rowNumber >= 0 && rowNumber <= std::numeric_limits<int>::max();
                 // The library is asked first and the detailed checks come after a failure,
                 // because they take the render's lock. A seek that succeeds therefore does not
                 // wait for a render in another thread.
                 const int code = !inRange ? TRAMUXM_ERROR_ARGUMENT : player.control([&](tramuxm_player* p) {
                     return tramuxm_seek_position(p, static_cast<int>(orderNumber), static_cast<int>(rowNumber));
                 });
                 // Which of the two is out of range (this asks what a render in another thread may hold up).
                 if (code == TRAMUXM_ERROR_ARGUMENT) rowArgument(player, order, row);
                 // Reached with the argument error only if rowArgument found both numbers valid
                 // after all; it then raises the plain tramuxm.Error, as it does for a position
                 // that a pass does not play.
                 check(code);
             },
             py::arg("order"), py::arg("row") = 0,
             "Goes to where one pass of the song first plays row of order, frame-exact. tramuxm.Error with "
             "ERROR_POSITION when a pass never plays it.")
        .def("mute", [](Player& player, Int channel, bool muted) {
                 const int number = channelArgument(channel);
                 check(player.control([&](tramuxm_player* p) { return tramuxm_mute_channel(p, number, muted ? 1 : 0); }));
             },
             py::arg("channel"), py::arg("muted") = true,
             "Mutes (or with muted False unmutes) channel 0..31 from the next block mixed; its voices play on "
             "silently, so unmuting is seamless.")
        .def("set_channel_volume", [](Player& player, Int channel, Float value) {
                 const int number = channelArgument(channel);
                 const double volume = numberArgument(value, "volume");
                 // Tested as a double, with the negation refusing NaN as well; the value is
                 // narrowed to float afterwards.
                 if (!(volume >= 0.0 && volume <= 1.0)) {
                     throw py::value_error("a channel volume must be 0..1, not " + std::string(py::repr(value)));
                 }
                 check(player.control([&](tramuxm_player* p) {
                     return tramuxm_set_channel_volume(p, number, static_cast<float>(volume));
                 }));
             },
             py::arg("channel"), py::arg("volume"),
             "Sets a factor 0..1 (1 as loaded) on everything channel 0..31 plays, from its next tick; 0 gives exactly "
             "the frames of a mute.")
        .def_property("tempo", [](const Player& player) { return player.tempo; },
             [](Player& player, Float value) {
                 const double factor = factorArgument(value, "tempo");
                 // The library is told first and the field follows. If the call fails, check
                 // throws and the property goes on showing the factor still in force.
                 check(player.control([&](tramuxm_player* p) { return tramuxm_set_tempo_factor(p, factor); }));
                 player.tempo = factor;
             },
             "The tempo factor, 0.25..4 (1.0 as loaded): every tick lasts 1/tempo as long, the pitch stays. Passes, "
             "the end, seeks and events follow it.")
        .def_property("pitch", [](const Player& player) { return player.pitch; },
             [](Player& player, Float value) {
                 const double factor = factorArgument(value, "pitch");
                 check(player.control([&](tramuxm_player* p) { return tramuxm_set_pitch_factor(p, factor); }));
                 player.pitch = factor;
             },
             "The pitch factor, 0.25..4 (1.0 as loaded): every voice steps pitch times as fast, the tempo stays.")
        .def("events", &takeEvents,
             R"(The events of the frames rendered so far, oldest first, each taken once (a list of tramuxm.Event:
kind, order, row, frame). Each row and order that starts (EVENT_ROW, EVENT_ORDER), each pass's end
(EVENT_PASS_END) and the song's end (EVENT_SONG_END), at the output frame where it happens. The
latest 4096 are kept; a seek or a load empties them.)")
        .def_property("repeat", [](const Player& player) { return player.repeat; },
             [](Player& player, Int value) {
                 const long long count = integerArgument(value, "repeat");
                 if (count < -1 || count > std::numeric_limits<int>::max()) {
                     throw py::value_error("repeat must be -1 (for ever) or 0 or more, not " + std::to_string(count));
                 }
                 // Goes through locked and not control, so setting it waits for a render in
                 // progress. The same holds for fade and block.
                 check(player.locked([&](tramuxm_player* p) { return tramuxm_set_repeat(p, static_cast<int>(count)); }));
                 player.repeat = static_cast<int>(count);
             },
             "How often the song plays again after its first pass: 0 (the default) not at all, -1 for ever.")
        .def_property("volume", [](const Player& player) { return player.volume; },
             [](Player& player, Float value) {
                 const double volume = numberArgument(value, "volume");
                 // Finiteness is tested after narrowing because the library takes a float: 1e39 is
                 // a finite double but becomes infinite as a float. The first test refuses
                 // negative numbers and NaN.
                 if (!(volume >= 0) || !std::isfinite(static_cast<float>(volume))) {
                     throw py::value_error("volume must be a finite gain, 0 or more, not " + std::string(py::repr(value)));
                 }
                 check(player.control([&](tramuxm_player* p) { return tramuxm_set_volume(p, static_cast<float>(volume)); }));
                 player.volume = volume;
             },
             "The gain of the output (1.0 as loaded), rounded to float32.")
        .def_property("stereo", [](const Player& player) { return player.stereo; },
             [](Player& player, Int value) {
                 const long long percent = integerArgument(value, "stereo");
                 if (percent < 0 || percent > 200) {
                     throw py::value_error("stereo must be 0..200 percent, not " + std::to_string(percent));
                 }
                 // Uses the control lock, so like volume it can be changed while another thread
                 // renders.
                 check(player.control([&](tramuxm_player* p) { return tramuxm_set_stereo(p, static_cast<int>(percent)); }));
                 player.stereo = static_cast<int>(percent);
             },
             "The stereo width in percent, 0..200: 100 as the module pans, 0 mono.")
        .def_property("fade", [](const Player& player) { return player.fade; },
             [](Player& player, Float value) {
                 // Infinity is refused by secondsArgument already, so the next line only has to
                 // limit finite lengths.
                 const double seconds = secondsArgument(value, "fade");
                 if (seconds > kLongestFadeSeconds) throw py::value_error("fade must be at most 86400 seconds");
                 check(player.locked([&](tramuxm_player* p) { return tramuxm_set_fade(p, seconds); }));
                 player.fade = seconds;
             },
             "Seconds that play on after the passes, fading smoothly to silence (0: none; nothing while repeating "
             "for ever).")
        .def_property("block", [](const Player& player) { return player.block; },
             [](Player& player, Int value) {
                 const long long frames = integerArgument(value, "block");
                 if (frames < 1 || frames > kLargestBlock) {
                     throw py::value_error("block must be 1..1048576 frames, not " + std::to_string(frames));
                 }
                 check(player.locked([&](tramuxm_player* p) { return tramuxm_set_block(p, static_cast<int>(frames)); }));
                 player.block = static_cast<int>(frames);
             },
             "The frames mixed at a time (1024, as tramuxm render mixes). Volume ramps are rounded where blocks end, "
             "so other sizes differ by a hair.")
        .def_property_readonly("info", &infoRecord, "The module's facts (a tramuxm.Info).")
        .def_property_readonly("position", &positionRecord, "Where playback is (a tramuxm.Position).")
        .def("cell", &cellRecord, py::arg("order"), py::arg("row"), py::arg("channel"),
             "The cell of channel in row of the pattern that order plays (a tramuxm.Cell).")
        .def("pattern", &patternArray, py::arg("order"),
             "The cells of the pattern that order plays: int16, shape (rows, channels, 5) of note, instrument, "
             "volume, effect, parameter.")
        .def_property_readonly("details", &detailsRecord,
             "How the module is made and how one pass plays, beyond info (a tramuxm.Details; costs a pass of the "
             "song's timing).")
        .def_property_readonly("effects", &effectList,
             "The effects the patterns of the order table use, as codes in rising order (tramuxm.effect_name names "
             "them): the effect (0..35 for 0-9 and A-Z) times 16 plus the sub-effect of E and X, and 0x1000 plus "
             "the volume column's kind.")
        .def("step_tick", [](Player& player) {
                 const int ran = player.locked([](tramuxm_player* p) { return tramuxm_step_tick(p); });
                 // Negative is an error, 0 the end of the song and 1 a tick that ran. The error
                 // has to be raised first, or it would come back as False and look like the end.
                 check(ran);
                 return ran == 1;
             },
             "Tracing: plays on to the start of the next tick, without handing out frames, and runs it; position "
             "and channel_state() then tell that tick. True when a tick ran, False at the end. Frames rendered "
             "afterwards may differ by a hair from a render from the start; a seek gives those again.")
        .def("channel_state", &channelState, py::arg("channel"),
             "What channel 0..31 does now (a tramuxm.ChannelState): after step_tick(), what that tick set.")
        .def_property_readonly("orders", &orderList, "The order table: the pattern number each order plays.")
        .def("pattern_rows", [](Player& player, Int order) { return patternRows(player, order); }, py::arg("order"), "The rows of the pattern that order plays.")
        .def_property_readonly("subsongs", &subsongList,
             "The subsongs: a list of tramuxm.Subsong (start_order, pass_frames, pass_seconds). Each past the "
             "first costs a pass of it to find.")
        .def("passes_cut", [](Player& player, Int passes) {
                 const long long count = integerArgument(passes, "passes");
                 if (count < 1 || count > std::numeric_limits<int>::max()) {
                     throw py::value_error("passes must be 1 or more, not " + std::to_string(count));
                 }
                 // The answer is 1 or 0, or a negative code that check raises before the
                 // comparison. It runs under both locks, so controls on this player wait as well
                 // while the passes are worked out.
                 const int cut = player.locked([&](tramuxm_player* p) { return tramuxm_passes_cut(p, static_cast<int>(count)); });
                 check(cut);
                 return cut == 1;
             },
             py::arg("passes"),
             "Whether one of the first passes passes of the subsong playing is cut at 30 minutes (info.pass_cut "
             "tells of the first alone). Costs what finding the end of as many passes costs.")
        .def("select_subsong", &selectSubsong, py::arg("subsong"),
             "Plays subsong 0..len(subsongs)-1 from its start; passes, repeats, seeks and frame numbers are then its own.")
        .def_property_readonly("instruments", &instrumentList,
             "The instruments: a list of tramuxm.Instrument (name, samples).")
        .def("channel_level", [](Player& player, Int channel) {
                 const int number = channelArgument(channel);
                 float level = 0;
                 // The level is written through the captured reference while the locks are held
                 // and returned only if the call succeeded. It uses locked, so a level meter in
                 // another thread waits for the render in progress.
                 check(player.locked([&](tramuxm_player* p) { return tramuxm_get_channel_level(p, number, &level); }));
                 return level;
             },
             py::arg("channel"), "How loud channel 0..31 sounds now, 0 silent .. 1 full scale.")
        .def("__repr__", &describe);
}
