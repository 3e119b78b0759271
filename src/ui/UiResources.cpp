#include "UiResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterUiPictures() {
    Q_INIT_RESOURCE(ui);
}

void InitUiResources() {
    static const bool done = (RegisterUiPictures(), true);
    (void)done;
}
