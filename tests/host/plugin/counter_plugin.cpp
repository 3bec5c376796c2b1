// A tiny plug-in for the host tests: registers the class "Counter" with the
// commands "add" (int argument) and "get" (int result), and reports its
// start, its end and the deletion of its commands through the host.
#include "host/kyr.h"

namespace {

KYR_Host* host = nullptr;
KYR_Object* counterTemplate = nullptr;
__KYR_CommandList* commandList = nullptr;

void say(const char* text) {
    if (host != nullptr) host->kyrPrint(const_cast<char*>(text));
}

class Counter : public KYR_Object {
public:
    int total = 0;
    ~Counter() override { say("Counter deleted\n"); }
    const char* kyrClassName() override { return "Counter"; }
    KYR_Object* kyrNewObject() override {
        Counter* counter = new Counter;
        counter->classId = classId;
        return counter;
    }
    __KYR_CommandList* kyrGetCommandList() override;
};

class AddCommand : public KYR_Command {
public:
    AddCommand() : KYR_Command(1) { resultType = 0; }
    ~AddCommand() override { say("add deleted\n"); }
    char* getName() override { return const_cast<char*>("add"); }
    void exec(KYR_Object* object, _kyrmemptr arguments) override {
        static_cast<Counter*>(object)->total += arguments.words[0].i;
    }
};

class GetCommand : public KYR_Command {
public:
    GetCommand() : KYR_Command(0) { resultType = 1; }
    ~GetCommand() override { say("get deleted\n"); }
    char* getName() override { return const_cast<char*>("get"); }
    void exec(KYR_Object* object, _kyrmemptr, KYR_Value* result) override {
        result->initInt(static_cast<Counter*>(object)->total);
    }
};

__KYR_CommandList* Counter::kyrGetCommandList() {
    __KYR_CommandList* list = new __KYR_CommandList();
    list->count = 2;
    list->commands[0] = new AddCommand;
    list->commands[1] = new GetCommand;
    return list;
}

}  // namespace

extern "C" KYR_EXPORT unsigned KYR_Init(KYR_Host* h) {
    host = h;
    say("Counter init\n");
    counterTemplate = new Counter;
    commandList = counterTemplate->kyrGetCommandList();
    return host->kyrRegisterClass(counterTemplate, 1, commandList);
}

extern "C" KYR_EXPORT void KYR_Exit() {
    say("Counter exit\n");
    delete counterTemplate;
    counterTemplate = nullptr;
    delete commandList;  // the record only: the commands are the host's
    commandList = nullptr;
}
