// The fourteen script commands of TramuXM. Each command object reads its
// argument words and runs the object's operation of the same name.
#include <new>

#include "player/tramuxm.h"

namespace {

// Argument words: two bits per argument, first argument lowest.
constexpr unsigned char kArgsNone = 0;
constexpr unsigned char kArgInt = 1;
constexpr unsigned char kArgFloat = 2;
constexpr unsigned char kArgObject = 3;
// Packs the argument kinds into one word, so args(kArgInt, kArgObject) is 1 | 3 << 2 = 13. Leaving
// out the second kind puts 0 in its bits, which makes a one-argument word equal to the kind
// itself.
constexpr unsigned char args(unsigned char first, unsigned char second = 0) {
    return static_cast<unsigned char>(first | (second << 2));
}

// Result words.
constexpr uint16_t kResultNone = 0;
constexpr uint16_t kResultInt = 1;
constexpr uint16_t kResultFloat = 2;
constexpr uint16_t kResultValue = 4;  // whatever value the operation sets

using Operation = void (*)(TramuXM& player, const KYR_ArgWord* words, KYR_Value* result);

class PlayerCommand : public KYR_Command {
public:
    // Keeps the name as a pointer without copying it, so the text must outlive the command; the
    // string literals in kCommands do.
    PlayerCommand(const char* name, unsigned char argumentWord, uint16_t resultWord, Operation operation)
        : KYR_Command(argumentWord), name_(name), operation_(operation) {
        resultType = resultWord;
    }

    // The two exec forms divide the commands by resultType: this one runs those that give a
    // result, the other those that give none. A call through the form that does not match does
    // nothing.
    void exec(KYR_Object* object, _kyrmemptr arguments, KYR_Value* result) override {
        if (resultType != kResultNone) run(object, arguments, result);
    }
    void exec(KYR_Object* object, _kyrmemptr arguments) override {
        if (resultType == kResultNone) run(object, arguments, nullptr);
    }
    char* getName() override { return const_cast<char*>(name_); }

private:
    // Checks once what the operations rely on, since they index words and write through result
    // without testing either. A call that fails a check returns before the player is touched.
    void run(KYR_Object* object, _kyrmemptr arguments, KYR_Value* result) {
        if (object == nullptr) return;
        if (argumentTypes != kArgsNone && arguments.words == nullptr) return;
        if (resultType != kResultNone && result == nullptr) return;
        // An unchecked downcast: the commands may only be run on a TramuXM.
        TramuXM& player = *static_cast<TramuXM*>(object);
        player.releaseReplacedSong();
        operation_(player, arguments.words, result);
    }

    const char* name_;
    Operation operation_;
};

// The operation is a plain function pointer, so only a lambda without captures fits; all it needs
// must come through its parameters.
struct CommandEntry {
    const char* name;
    unsigned char argumentWord;
    uint16_t resultWord;
    Operation operation;
};

// Within a row, the words read must agree with the argument word: args(kArgInt, kArgObject) goes
// with w[0].i and w[1].object. A row with kResultNone is handed a null result and must not use it.
// The order of the rows is the order of the commands in the list.
const CommandEntry kCommands[] = {
    {"operator", args(kArgInt, kArgObject), kResultValue,
     [](TramuXM& p, const KYR_ArgWord* w, KYR_Value* r) { p.kyrOperator(w[0].i, w[1].object, r); }},
    {"loadLocal", args(kArgObject), kResultInt,
     [](TramuXM& p, const KYR_ArgWord* w, KYR_Value* r) { r->initInt(p.loadLocal(w[0].object)); }},
    {"load", args(kArgObject), kResultInt,
     [](TramuXM& p, const KYR_ArgWord* w, KYR_Value* r) { r->initInt(p.load(w[0].object)); }},
    {"play", kArgsNone, kResultNone, [](TramuXM& p, const KYR_ArgWord*, KYR_Value*) { p.play(); }},
    {"stop", kArgsNone, kResultNone, [](TramuXM& p, const KYR_ArgWord*, KYR_Value*) { p.stop(); }},
    {"getOrder", kArgsNone, kResultInt,
     [](TramuXM& p, const KYR_ArgWord*, KYR_Value* r) { r->initInt(p.getOrder()); }},
    {"getRow", kArgsNone, kResultInt,
     [](TramuXM& p, const KYR_ArgWord*, KYR_Value* r) { r->initInt(p.getRow()); }},
    {"getTime", kArgsNone, kResultInt,
     [](TramuXM& p, const KYR_ArgWord*, KYR_Value* r) { r->initInt(p.getTime()); }},
    {"free", kArgsNone, kResultNone, [](TramuXM& p, const KYR_ArgWord*, KYR_Value*) { p.free(); }},
    {"pause", args(kArgInt), kResultNone,
     [](TramuXM& p, const KYR_ArgWord* w, KYR_Value*) { p.pause(w[0].i); }},
    {"init", args(kArgInt, kArgInt), kResultNone,
     [](TramuXM& p, const KYR_ArgWord* w, KYR_Value*) { p.init(w[0].i, w[1].i); }},
    {"render", args(kArgObject), kResultNone,
     [](TramuXM& p, const KYR_ArgWord* w, KYR_Value*) { p.render(w[0].object); }},
    {"setVolume", args(kArgFloat), kResultNone,
     [](TramuXM& p, const KYR_ArgWord* w, KYR_Value*) { p.setVolume(w[0].f); }},
    {"getVolume", kArgsNone, kResultFloat,
     [](TramuXM& p, const KYR_ArgWord*, KYR_Value* r) { r->initFloat(p.getVolume()); }},
};

}  // namespace

// A fresh list on every call: fourteen new commands, the entries after them
// null. The host owns the commands; the list record goes back with KYR_Exit.
__KYR_CommandList* TramuXM::kyrGetCommandList() {
    auto* list = new (std::nothrow) __KYR_CommandList();
    if (list == nullptr) return nullptr;
    for (const CommandEntry& entry : kCommands) {
        auto* command = new (std::nothrow) PlayerCommand(entry.name, entry.argumentWord, entry.resultWord, entry.operation);
        if (command == nullptr) {
            // The count goes up only once a command is stored, so it covers exactly those to
            // delete: if the fourth allocation fails, count is 3 and entries 0 to 2 are deleted.
            for (uint32_t i = 0; i < list->count; ++i) delete list->commands[i];
            delete list;
            return nullptr;
        }
        // The list's array needs room for one entry per row of kCommands.
        list->commands[list->count++] = command;
    }
    return list;
}
