// The plug-in's entry points: the host calls KYR_Init once after loading the
// library and KYR_Exit once before unloading it.
#include <new>

#include "host/kyr.h"
#include "player/tramuxm.h"

KYR_Host* hostObject = nullptr;

namespace {
KYR_Object* templateObject = nullptr;
__KYR_CommandList* commandList = nullptr;
}  // namespace

extern "C" unsigned KYR_Init(KYR_Host* host) {
    hostObject = host;
    templateObject = new TramuXM;  // class id: the host gives the template its own
    commandList = templateObject != nullptr ? templateObject->kyrGetCommandList() : nullptr;
    if (host == nullptr || templateObject == nullptr || commandList == nullptr) return 0;
    return host->kyrRegisterClass(templateObject, 1, commandList);
}

extern "C" void KYR_Exit() {
    if (templateObject != nullptr) {
        delete templateObject;
        templateObject = nullptr;
    }
    // Only the list record: its commands belong to the host.
    delete commandList;
    commandList = nullptr;
}
