/*
 * Installs option controls, then the catalogue and images, the reply dispatch, and finally the
 * reports and serial numbers.
 */
#include "shell/setup.h"

#include "catalogue/install.h"
#include "link/dispatch.h"
#include "serial/serial_number.h"
#include "shell/host.h"
#include "shell/option_controls.h"

namespace velcor {

void InstallSubsystems(Host& host) {
    InstallOptionControls(host);
    InstallCatalogueAndImages(host);
    InstallReplyDispatch(host);
    InstallReportsAndSerialNumbers(host);
}

}  // namespace velcor
