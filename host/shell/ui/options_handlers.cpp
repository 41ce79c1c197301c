/*
 * Binds the window's eight lock-byte cell handlers, named through LockPanelName for bits 0 to 7,
 * and the lock-bit view menu handler to the host's functions.
 */
#include "shell/ui/options_handlers.h"

#include <QString>

#include "shell/host.h"
#include "shell/option_controls.h"
#include "shell/ui/MainEFM_X4.h"

namespace velcor::ui {

void InstallOptionHandlers(TEFMProgrammer& window) {
    Host& host = window.host();
    for (int bit = 0; bit < 8; ++bit)
        window.setHandler(QString("%1Click").arg(LockPanelName(bit)), [&host, bit] { RdLockBClick(host, bit); });
    window.setHandler("ViewLockBitsetting1Click", [&host] { ViewLockBitsetting1Click(host); });
}

}  // namespace velcor::ui
